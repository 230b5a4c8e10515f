// The catalog format on its own: no dialog, and nothing on the screen, with
// what it meets handed to the report.
#include "catalog/catalog_format.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/term/console.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "support/file_test.h"
#include "support/harness.h"
#include "support/random_catalog.h"
#include "testing/catalog_text.h"

namespace {

// What the report was told, in order.
std::vector<std::string> told;
int nodesRead = 0;

void noteNode() { ++nodesRead; }
void noteIoError(int code) { told.push_back("io " + std::to_string(code)); }
void noteEndedEarly() { told.push_back("ended early"); }
void noteOutOfMemory() { told.push_back("out of memory"); }
void noteTrailerIgnored() { told.push_back("trailer ignored"); }
const CatalogFileReport kCountingReport = {noteNode, noteIoError, noteEndedEarly, noteOutOfMemory,
                                           noteTrailerIgnored};

class CatalogFormatTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        told.clear();
        nodesRead = 0;
    }
    // The screen as it stands, to see that nothing was drawn.
    std::vector<uint8_t> cells() const {
        std::vector<uint8_t> bytes(sizeof cellMemory);
        std::memcpy(bytes.data(), cellMemory, sizeof cellMemory);
        return bytes;
    }
};

const char kTwoVolumes[] =
    "24 100 0 FTTA:\r\n"
    "0 0 0 TFT\r\n"
    "A:\r\n"
    "32 5 33 TFFONE.TXT\r\n"
    "a comment\r\n"
    "24 200 0 FFFB:\r\n";

TEST_F(CatalogFormatTest, ReadingAndWritingDrawNothingAndReportWhatTheyMeet) {
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t memory;
        int nodes;
        std::vector<std::string> told;
        bool ioError, endedEarly, outOfMemory;
    };
    const Case cases[] = {
        {"a whole file", kTwoVolumes, 1 << 20, 4, {}, false, false, false},
        {"an unreadable number", "24 abc 0 FFFA:\r\n", 1 << 20, 1, {"io 106"}, true, false, false},
        {"a file that ends early", "24 100 0 FFTA:\r\n", 1 << 20, 1, {"ended early"}, false, true, false},
        // A trailer whose checksum is not that of the lines before it.
        {"a trailer that does not fit", std::string(kTwoVolumes) + "\x1A\r\nTAVIX-TRAILER 1 4 1\r\nN 1 a\r\nE 1 1\r\n",
         1 << 20, 4, {"trailer ignored"}, false, false, false},
        {"children below the entries", "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n32 1 1 FFTDEEP\r\n32 1 1 FFFX\r\n",
         1 << 20, 3, {"io 106"}, true, false, false},
        // The root and its text are charged first; four nodes and two texts
        // more would leave less than the threshold.
        {"too little memory", kTwoVolumes, NodeSize + TextSize + 2 * NodeSize + TextSize + kCatalogReadThreshold,
         2, {"out of memory"}, false, false, true},
    };
    for (const Case& c : cases) {
        told.clear();
        nodesRead = 0;
        dir.write("IN.CAT", c.bytes);
        resetProgramState("", c.memory);  // a message would wait for a key the script lacks
        newCatalog();
        const std::vector<uint8_t> before = cells();
        bool loaded = false;
        ASSERT_TRUE(runsToEnd([&] { loaded = loadCatalogFile("IN.CAT", catalogRoot, kCountingReport); })) << c.name;
        EXPECT_TRUE(loaded) << c.name;
        EXPECT_EQ(nodesRead, c.nodes) << c.name;
        EXPECT_EQ(told, c.told) << c.name;
        EXPECT_EQ(catalogIoError, c.ioError) << c.name;
        EXPECT_EQ(catalogEndedEarly, c.endedEarly) << c.name;
        EXPECT_EQ(outOfMemory, c.outOfMemory) << c.name;
        EXPECT_EQ(catalogTrailerIgnored, c.told == std::vector<std::string>{"trailer ignored"}) << c.name;
        EXPECT_EQ(peekIoResult(), kDosOk) << c.name << ": the code was taken";
        EXPECT_TRUE(cells() == before) << c.name << ": something was drawn\n" << screenDump();
    }
}

TEST_F(CatalogFormatTest, AFileThatDoesNotOpenLeavesItsCodeAndAWholeTreeSavesAsItWasRead) {
    newCatalog();
    EXPECT_FALSE(loadCatalogFile("NONE.CAT", catalogRoot, kCountingReport));
    EXPECT_EQ(takeIoResult(), kDosFileNotFound);
    EXPECT_TRUE(told.empty());

    dir.write("IN.CAT", kTwoVolumes);
    ASSERT_TRUE(loadCatalogFile("IN.CAT", catalogRoot));
    const std::vector<uint8_t> before = cells();
    EXPECT_TRUE(saveCatalogFile("OUT.CAT", catalogRoot, kCountingReport));
    EXPECT_EQ(dir.read("OUT.CAT"),
              "24      100 0 FTTA:\r\n0        0 0 TFT\r\nA:\r\n32        5 33 TFFONE.TXT\r\na comment\r\n"
              "24      200 0 FFFB:\r\n");
    EXPECT_FALSE(catalogIoError);
    EXPECT_TRUE(cells() == before);

    // A name that cannot be made (a folder of that name) is reported and
    // leaves nothing behind.
    dir.mkdir("DIR.CAT");
    EXPECT_FALSE(saveCatalogFile("DIR.CAT", catalogRoot, kCountingReport));
    EXPECT_TRUE(catalogIoError);
    EXPECT_EQ(told, std::vector<std::string>{"io 5"});
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DIR.CAT", "IN.CAT", "OUT.CAT"}));
}

// A node line in the writer's form is taken apart at once, any other one
// by the text file's readers field by field: every file must read alike
// both ways. A buffer of seven bytes never holds a node line whole, so that
// with it every line is read field by field.
TEST_F(CatalogFormatTest, NodeLinesReadAlikeTakenAtOnceOrFieldByField) {
    std::mt19937 random(20241225);
    int whole = 0, broken = 0;
    for (int round = 0; round < 400; ++round) {
        RandomCatalogFile file = makeRandomCatalog(random);
        dir.write("IN.CAT", file.bytes);
        std::string read[2];
        for (int way = 0; way < 2; ++way) {
            setTextBufferSize(way == 0 ? size_t{1} << 20 : 7);
            resetProgramData(1 << 20);
            told.clear();
            newCatalog();
            ASSERT_TRUE(loadCatalogFile("IN.CAT", catalogRoot, kCountingReport));
            describeCatalogTree(catalogRoot, read[way]);
            for (const std::string& t : told) read[way] += t + "\n";
            read[way] += std::to_string(catalogIoError) + std::to_string(catalogEndedEarly) +
                         std::to_string(outOfMemory) + std::to_string(catalogTrailerIgnored);
            whole += way == 0 && told.empty();
            broken += way == 0 && catalogIoError;
        }
        EXPECT_EQ(read[0], read[1]) << testing::PrintToString(file.bytes);
    }
    EXPECT_GT(whole, 100);
    EXPECT_GT(broken, 40);
}

}  // namespace
