// The catalog file streamed, held against the same file read into a tree:
// the same nodes in the same order with the same fields, long names and
// places, the same flags and the same report, whatever the file holds and
// however little memory there is.
#include "catalog/catalog_stream.h"

#include <random>
#include <string>
#include <vector>

#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/host/worker_thread.h"
#include "support/catalog_trailer_text.h"
#include "support/file_test.h"
#include "support/harness.h"
#include "support/random_catalog.h"

namespace {

std::vector<std::string> told;
void noteIoError(int code) { told.push_back("io " + std::to_string(code)); }
void noteEndedEarly() { told.push_back("ended early"); }
void noteOutOfMemory() { told.push_back("out of memory"); }
void noteTrailerIgnored() { told.push_back("trailer ignored"); }
const CatalogFileReport kReport = {nullptr, noteIoError, noteEndedEarly, noteOutOfMemory, noteTrailerIgnored};

// One node as a line: its level, fields, text and long name, and for an
// entry the volume and the directory node it lies in.
std::string nodeLine(int level, const NodeFields& node, const NodeFields& volume, const NodeFields& directory) {
    std::string line = std::to_string(level) + " " + std::string(node.name) + "|" + std::to_string(node.attr) + "|" +
                       std::to_string(node.size) + "|" + std::to_string(node.date) + "|";
    if (node.hasText) line += "T" + std::string(node.text);
    if (!node.longName.empty()) line += "|L" + std::string(node.longName);
    if (level == 3)
        line += " in " + std::string(volume.name) + " " + std::string(directory.text) + " " +
                std::string(directory.longName);
    return line + "\n";
}

// What reading the file into a tree gives: the nodes depth first, then the
// flags and the report.
std::string flagsAndReport() {
    std::string text = std::to_string(catalogIoError) + std::to_string(catalogEndedEarly) + std::to_string(outOfMemory) +
                       std::to_string(catalogTrailerIgnored);
    for (const std::string& t : told) text += ", " + t;
    return text;
}

std::string readAsTree(const char* name, uint64_t memory) {
    resetProgramData(memory);
    told.clear();
    newCatalog();
    EXPECT_TRUE(loadCatalogFile(name, catalogRoot, kReport));
    std::string nodes;
    if (!catalogIoError && !catalogEndedEarly && !outOfMemory)
        for (const CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
            nodes += nodeLine(1, fieldsOf(volume), {}, {});
            for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
                nodes += nodeLine(2, fieldsOf(dir), {}, {});
                for (const CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
                    nodes += nodeLine(3, fieldsOf(entry), fieldsOf(volume), fieldsOf(dir));
            }
        }
    return nodes + flagsAndReport();
}

struct Streamed {
    std::string nodes;
    int walks = 0;
    bool ended = false;
    uint32_t freeAtEnd = 0;
};

void beginWalk(void* context) {
    Streamed& s = *static_cast<Streamed*>(context);
    s.nodes.clear();
    ++s.walks;
}

bool takeNode(void* context, const StreamedNode& node) {
    static_cast<Streamed*>(context)->nodes += nodeLine(node.level, node.node, *node.volume, *node.directory);
    return true;
}

void endWalk(void* context) {
    Streamed& s = *static_cast<Streamed*>(context);
    s.ended = true;
    s.freeAtEnd = memoryFree();
}

Streamed stream(const char* name, uint64_t memory) {
    resetProgramData(memory);
    told.clear();
    Streamed s;
    const int64_t before = memoryBalance();
    EXPECT_TRUE(streamCatalogFile(name, {&s, beginWalk, takeNode, endWalk}, kReport));
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(memoryBalance(), before) << "every charge given back";
    EXPECT_EQ(peekIoResult(), kDosOk) << "every code taken";
    if (catalogIoError || catalogEndedEarly || outOfMemory) s.nodes.clear();
    s.nodes += flagsAndReport();
    return s;
}

// The trailer is read on a thread beside the walk, or, where none can be
// had, by the walk itself: the tests run both ways.
class CatalogStreamTest : public FolderTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        allowWorkerThreads(GetParam());
    }
    void TearDown() override {
        allowWorkerThreads(true);
        FolderTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(TrailerOnAThreadOrNot, CatalogStreamTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Beside" : "OnItsOwn"; });

TEST_P(CatalogStreamTest, TheStreamHandsOverWhatTheTreeReaderReadsAndMeetsWhatItMeets) {
    std::mt19937 random(1989);
    int whole = 0, withLongNames = 0, ignored = 0, outOfMemoryToo = 0;
    for (int round = 0; round < 300; ++round) {
        RandomCatalogFile file = makeRandomCatalog(random);
        dir.write("R.CAT", file.bytes);
        // Every other file looked through for its trailer in blocks of a
        // few bytes, as a large file is in blocks of 64 KB.
        setTrailerSearchBlock(round % 2 ? 1 + random() % 200 : size_t{64} << 10);
        // The memory for the whole of it; budgets that run out part of the
        // way; and those at the edge, where the last charge (the last long
        // name's, say) leaves just more than the threshold, or no more.
        readAsTree("R.CAT", 1 << 20);
        const uint64_t used = (uint64_t{1} << 20) - memoryFree();
        for (uint64_t memory : {uint64_t{1} << 20, uint64_t{600} + random() % 3000, used + kCatalogReadThreshold + 1,
                                used + kCatalogReadThreshold - random() % 4}) {
            std::string tree = readAsTree("R.CAT", memory);
            uint32_t treeFree = memoryFree();
            Streamed streamed = stream("R.CAT", memory);
            EXPECT_EQ(streamed.nodes, tree) << testing::PrintToString(file.bytes);
            // At its end the memory stands as after reading the tree.
            if (!outOfMemory && !catalogIoError && !catalogEndedEarly) {
                EXPECT_EQ(streamed.freeAtEnd, treeFree) << testing::PrintToString(file.bytes);
            }
            whole += told.empty();
            withLongNames += told.empty() && tree.find("|L") != std::string::npos;
            ignored += catalogTrailerIgnored;
            outOfMemoryToo += outOfMemory;
        }
    }
    setTrailerSearchBlock(size_t{64} << 10);
    // The files must reach every outcome, or the test proves little.
    EXPECT_GT(whole, 150);
    EXPECT_GT(withLongNames, 50);
    EXPECT_GT(ignored, 10);
    EXPECT_GT(outOfMemoryToo, 25);
}

// Four lines and a trailer of long names for two of them.
const std::string kLines =
    "24      100 0 FFTDOC:\r\n"
    "0        0 0 TFT\r\n"
    "DOC:\r\n"
    "32        1 4706 FTFREADME\r\n"
    "32        7 4706 FFFNOTES~1\r\n";
const std::vector<std::string> kRecords = {"N 3 ReadMe", "N 4 notes of the day.txt"};

TEST_P(CatalogStreamTest, AWholeCatalogIsWalkedOnceAndATrailerFoundElsewhereOrNotFittingAgain) {
    struct Case {
        const char* what;
        std::string bytes;
        int walks;
        bool longNames;
        bool ignored;
    };
    const Case cases[] = {
        {"without long names", kLines, 1, false, false},
        {"with long names", kLines + catalogTrailer(kLines, 4, kRecords), 1, true, false},
        // Its end not seen from the end of the file (blank lines after it):
        // found at the end of the node lines, and read in a second walk.
        {"the trailer not seen from the end", kLines + catalogTrailer(kLines, 4, kRecords) + std::string(300, '\n'), 2,
         true, false},
        // A trailer of other lines: found not to fit at the end of the walk
        // that used its long names, then walked again without them.
        {"a trailer that does not fit", kLines + catalogTrailer(kLines + "x", 4, kRecords), 2, false, true},
        // A trailer that gives no long name does not need the second walk.
        {"a trailer without long names that does not fit", kLines + catalogTrailer(kLines + "x", 4, {"V 1 0 ext4"}), 1,
         false, true},
    };
    for (const Case& c : cases) {
        dir.write("R.CAT", c.bytes);
        std::string tree = readAsTree("R.CAT", 1 << 20);
        Streamed streamed = stream("R.CAT", 1 << 20);
        EXPECT_EQ(streamed.nodes, tree) << c.what;
        EXPECT_EQ(streamed.walks, c.walks) << c.what;
        EXPECT_EQ(streamed.nodes.find("|LReadMe") != std::string::npos, c.longNames) << c.what;
        EXPECT_EQ(catalogTrailerIgnored, c.ignored) << c.what;
        EXPECT_EQ(told, c.ignored ? std::vector<std::string>{"trailer ignored"} : std::vector<std::string>{}) << c.what;
    }
}

// Long names enough for many batches of them, handed over in turn, taken
// back and filled again; the trailer whole, cut short near its end, and
// with too little memory for its last names.
TEST_P(CatalogStreamTest, ManyLongNamesComeOverInTurn) {
    const int kEntries = 30000;
    std::string lines = "24      100 0 FFTV:\r\n0        0 0 TFT\r\nV:\r\n";
    std::vector<std::string> records;
    for (int i = 0; i < kEntries; ++i) {
        lines += "32        1 4706 F" + std::string(i + 1 < kEntries ? "T" : "F") + "FE" + std::to_string(i) + "\r\n";
        if (i % 3 != 0) records.push_back("N " + std::to_string(i + 3) + " entry number " + std::to_string(i));
    }
    const std::string whole = lines + catalogTrailer(lines, kEntries + 2, records);
    dir.write("R.CAT", whole);
    std::string tree = readAsTree("R.CAT", 64 << 20);
    const uint64_t used = (uint64_t{64} << 20) - memoryFree();
    EXPECT_NE(tree.find("|Lentry number 29999 in V: V: "), std::string::npos);
    EXPECT_EQ(stream("R.CAT", 64 << 20).nodes, tree);
    // Just enough memory for the last long name, and just too little.
    for (uint64_t memory : {used + kCatalogReadThreshold + 1, used + kCatalogReadThreshold}) {
        tree = readAsTree("R.CAT", memory);
        EXPECT_EQ(stream("R.CAT", memory).nodes, tree) << memory;
    }
    EXPECT_TRUE(outOfMemory);
    // A name edited near the end: the trailer's own sum no longer fits, as
    // is found once all its names were handed over; walked again without.
    std::string edited = whole;
    edited[edited.rfind("entry number 29990")] = 'E';
    dir.write("R.CAT", edited);
    tree = readAsTree("R.CAT", 64 << 20);
    EXPECT_TRUE(catalogTrailerIgnored);
    Streamed streamed = stream("R.CAT", 64 << 20);
    EXPECT_EQ(streamed.nodes, tree);
    EXPECT_EQ(streamed.walks, 2);
    // Cut short, its end line lost: not seen from the end, found at the end
    // of the node lines, found not to fit, walked without: three walks.
    dir.write("R.CAT", whole.substr(0, whole.size() - 40));
    tree = readAsTree("R.CAT", 64 << 20);
    streamed = stream("R.CAT", 64 << 20);
    EXPECT_EQ(streamed.nodes, tree);
    EXPECT_EQ(streamed.walks, 3);
}

// The trailer of a large file, looked for before the walk: found where it
// is, so that the file is walked once, whether the lines before it are
// short, as nearly all are, or longer than the blocks read in looking.
TEST_P(CatalogStreamTest, TheTrailerOfALargeFileIsFoundBeforeItsWalk) {
    struct Case {
        int directories, entries;
        size_t pathLength;
    };
    for (const Case& c : {Case{40, 500, 20}, Case{3, 5, 100000}}) {
        std::string lines = "24      100 0 FFTV:\r\n";
        std::vector<std::string> records;
        int nodeLines = 1;
        for (int d = 0; d < c.directories; ++d) {
            lines += std::string("0        0 0 T") + (d + 1 < c.directories ? "T" : "F") + "T\r\n";
            ++nodeLines;
            lines += "V:\\" + std::string(c.pathLength, 'P') + std::to_string(d) + "\r\n";
            for (int e = 0; e < c.entries; ++e) {
                lines += "32        1 4706 F" + std::string(e + 1 < c.entries ? "T" : "F") + "FE" + std::to_string(e) + "\r\n";
                ++nodeLines;
                records.push_back("N " + std::to_string(nodeLines) + " entry " + std::to_string(d) + "." +
                                  std::to_string(e));
            }
        }
        dir.write("R.CAT", lines + catalogTrailer(lines, nodeLines, records));
        std::string tree = readAsTree("R.CAT", 256 << 20);
        EXPECT_NE(tree.find("|Lentry " + std::to_string(c.directories - 1) + "." + std::to_string(c.entries - 1) +
                            " in V: "),
                  std::string::npos)
            << c.pathLength;
        Streamed streamed = stream("R.CAT", 256 << 20);
        EXPECT_EQ(streamed.nodes, tree) << c.pathLength;
        EXPECT_EQ(streamed.walks, 1) << c.pathLength;
    }
}

TEST_P(CatalogStreamTest, AFileThatDoesNotOpenLeavesItsCodeAndNothingIsHandedOver) {
    told.clear();
    Streamed s;
    EXPECT_FALSE(streamCatalogFile("NONE.CAT", {&s, beginWalk, takeNode, endWalk}, kReport));
    EXPECT_EQ(takeIoResult(), kDosFileNotFound);
    EXPECT_EQ(s.walks, 0);
    EXPECT_TRUE(told.empty());
}

}  // namespace
