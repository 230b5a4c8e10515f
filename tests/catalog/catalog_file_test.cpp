#include "catalog/catalog_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sstream>
#include <vector>

#include "catalog/catalog_trailer.h"
#include "catalog/scratch_mount.h"
#include "platform/files/text_file.h"
#include "support/run_as_nobody.h"
#include "platform/files/dos_drives.h"
#include "platform/files/file_identity.h"
#include "platform/files/file_lock.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/term/key_codes.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "shell/main_menu.h"
#include "support/catalog_trailer_text.h"
#include "support/command_run.h"
#include "support/file_test.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

// --- building and describing trees ------------------------------------------

CatalogNode* appendChild(CatalogNode* parent, std::string_view name, int attr, double size, int date,
                         const char* text = nullptr) {
    CatalogNode* node = newNode();
    node->setName(name);
    node->attr = static_cast<uint8_t>(attr);
    node->size = size;
    node->date = static_cast<uint16_t>(date);
    if (text) setNodeText(node, text);
    node->parent = parent;
    CatalogNode** link = &parent->firstChild;
    while (*link) link = &(*link)->next;
    *link = node;
    return node;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 127 || c == '\\') {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string sizeText(double size) {
    if (size == std::floor(size) && std::fabs(size) < 1e18) return std::to_string(static_cast<long long>(size));
    std::ostringstream out;
    out.precision(17);
    out << size;
    return out.str();
}

// Every node below the root, depth first, one line each, indented by level;
// a wrong parent reference shows as "BAD PARENT".
// With `rounded`, sizes show as the whole numbers the file holds.
std::string dumpTree(const CatalogNode* root, bool rounded = false) {
    std::string out;
    std::function<void(const CatalogNode*, int)> walk = [&](const CatalogNode* node, int level) {
        for (const CatalogNode* child = node->firstChild; child; child = child->next) {
            out += std::string(static_cast<size_t>(level) * 2, ' ') + "[" + escaped(child->name()) + "] " +
                   std::to_string(child->attr) + " " + sizeText(rounded ? std::round(child->size) : child->size) + " " +
                   std::to_string(child->date);
            if (child->hasText()) out += " <" + escaped(child->textView()) + ">";
            if (child->hasLongName()) out += " {" + escaped(child->longName()) + "}";
            if (!child->fileSystemId().empty())
                out += " (" + escaped(child->fileSystemId()) + " " + std::to_string(child->inode()) + ")";
            else if (child->inode())
                out += " #" + std::to_string(child->inode());
            if (child->parent != node) out += " BAD PARENT";
            out += "\n";
            walk(child, level + 1);
        }
    };
    walk(root, 0);
    return out;
}

int depthBelow(const CatalogNode* node) {
    int deepest = 0;
    for (const CatalogNode* child = node->firstChild; child; child = child->next)
        deepest = std::max(deepest, 1 + depthBelow(child));
    return deepest;
}

// The example catalog: a volume WORK: with the directory nodes of WORK:\UTIL
// (made last, so first) and of WORK:, holding the examples of the format.
void buildExampleCatalog() {
    CatalogNode* work = appendChild(catalogRoot, "WORK:", 0x18, 362496, 0);
    CatalogNode* util = appendChild(work, "", 0, 0, 0, "WORK:\\UTIL");
    appendChild(util, "README.TXT", 0x20, 512, 33, "first comment");
    appendChild(util, "Z.COM", 0x21, 1024, 0x9041);  // bit 15 set: a negative number
    CatalogNode* top = appendChild(work, "", 0, 0, 0, "WORK:");
    appendChild(top, "UTIL", 0x10, -1, 4129);
}

const char kExampleFile[] =
    "24   362496 0 FFTWORK:\r\n"
    "0        0 0 TTT\r\n"
    "WORK:\\UTIL\r\n"
    "32      512 33 TTFREADME.TXT\r\n"
    "first comment\r\n"
    "33     1024 -28607 FFFZ.COM\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "16       -1 4129 FFFUTIL\r\n";

const char kExampleTree[] =
    "[WORK:] 24 362496 0\n"
    "  [] 0 0 0 <WORK:\\x5CUTIL>\n"
    "    [README.TXT] 32 512 33 <first comment>\n"
    "    [Z.COM] 33 1024 36929\n"
    "  [] 0 0 0 <WORK:>\n"
    "    [UTIL] 16 -1 4129\n";

// A message as the status line shows it: centred in 79 or 80 columns.
std::string centred(std::string text) {
    while (text.size() < 79) text = " " + text + " ";
    return text;
}

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

constexpr char kEndedEarly[] = " THE CATALOG FILE ENDED EARLY; WHAT WAS READ IS KEPT ";
constexpr char kNotEnoughMemory[] = " NOT ENOUGH MEMORY TO READ THIS CATALOG ";
constexpr char kCorrect[] = " Correct and press any key to continue ...";

class CatalogFileTest : public FolderTest {
protected:
    // A fresh program state with an empty catalog and the keys to come.
    void startWith(std::string_view keys, uint64_t memory = 256ull * 1024 * 1024) {
        resetProgramState(keys, memory);
        newCatalog();
    }

    // The read dialog run to its end on the given file bytes, with the name
    // taken by Enter and a key for any message.
    void readFileToEnd(const std::string& bytes, uint64_t memory = 256ull * 1024 * 1024) {
        dir.write("CATALOG.CAT", bytes);
        resetProgramState("{Enter}x", memory);
        newCatalog();
        ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); })) << screenDump();
    }

    // The status lines at the first wait for a key once the name was
    // entered: the message that the reading shows, or the menu line when it
    // shows none (the script then holds no key, so the dialog stops there).
    std::pair<std::string, std::string> messageReading(const std::string& bytes,
                                                       uint64_t memory = 256ull * 1024 * 1024) {
        dir.write("CATALOG.CAT", bytes);
        resetProgramState("{Enter}", memory);
        newCatalog();
        runsToEnd([] { readCatalog(17, 8); });
        return {trimmedRight(screenRow(23)), trimmedRight(screenRow(24))};
    }

};

// --- the format ----------------------------------------------------------------

TEST_F(CatalogFileTest, TheExampleCatalogIsWrittenLineForLineInTheFileFormat) {
    startWith("{Enter}");
    buildExampleCatalog();
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
    EXPECT_FALSE(changesMade);
    EXPECT_FALSE(catalogIoError);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"CATALOG.CAT"});
}

TEST_F(CatalogFileTest, TheExampleFileReadsBackAsTheExampleTree) {
    readFileToEnd(kExampleFile);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    EXPECT_EQ(currentCatalogName, "CATALOG.CAT");
    EXPECT_FALSE(catalogIoError);
    EXPECT_FALSE(catalogEndedEarly);
    EXPECT_FALSE(changesMade);
}

TEST_F(CatalogFileTest, ACatalogWrittenAndReadBackIsTheSameTree) {
    startWith("{Enter}");
    // Volumes with and without comments, one assigned to a path; names of 0
    // to 12 characters with blanks and code page 437 letters; every kind of
    // size and date; texts from empty to 80 characters.
    CatalogNode* a = appendChild(catalogRoot, "A:", 0x18, 1457664, 0, "the first diskette");
    CatalogNode* aTop = appendChild(a, "", 0, 0, 0, "A:");
    const double sizes[] = {0, 1, -1, 549755813888.0, 549755813887.0, 549755813889.0, 1099511640000.0,
                            9007199254740992.0, 123456789012.0};
    const int dates[] = {0, 1, 33, 0x1021, 32767, 0x8000, 0x9041, 0xFFFF, 0x7FFF};
    const char* names[] = {"", "X", "README.TXT", "ABCDEFGH.IJK", " LEAD", "TRAIL  ", "\x80\x9A\xAF\xE1.\xFE",
                           ("\xAF" "DELETED\xAE"), "a.b"};
    for (int i = 0; i < 9; ++i) {
        std::string comment = i % 3 == 0 ? std::string(static_cast<size_t>(i * 10), 'c') : std::string();
        appendChild(aTop, names[i], i * 29 + 1, sizes[i], dates[i], i % 3 == 0 ? comment.c_str() : nullptr);
    }
    appendChild(aTop, "SUB", 0x10, -1, 4129, std::string(80, 'z').c_str());
    CatalogNode* aSub = appendChild(a, "", 0, 0, 0, "A:\\SUB");
    appendChild(aSub, "ONE", 255, 7, 0x8001);
    appendChild(a, "", 0, 0, 0, "A:\\EMPTY.ARC");  // a directory without entries
    appendChild(catalogRoot, "C:\\UTIL:", 0x18, 0, 0);  // a volume without directories
    CatalogNode* w = appendChild(catalogRoot, "WORK:", 0x18, 362496, 0, "");
    CatalogNode* wTop = appendChild(w, "", 0, 0, 0, "WORK:");
    appendChild(wTop, "LAST.DAT", 0x20, 42, 33, "");
    std::string before = dumpTree(catalogRoot);

    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    ASSERT_FALSE(changesMade);
    typeKeys("{Enter}");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_FALSE(catalogIoError);
    EXPECT_FALSE(catalogEndedEarly);
    EXPECT_EQ(dumpTree(catalogRoot), before);
    // And the file written from what was read is the same file.
    std::string first = dir.read("CATALOG.CAT");
    typeKeys("{Enter}");
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), first);
}

TEST_F(CatalogFileTest, AnEmptyCatalogWritesAnEmptyFileWhichReadsAsAnEmptyCatalog) {
    startWith("{Enter}");
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), "");
    EXPECT_EQ(messageReading("").first, "") << "no message for an empty file";
    readFileToEnd("");
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_FALSE(catalogEndedEarly);
    readFileToEnd("\r\n  \r\n\n");
    EXPECT_EQ(catalogRoot->firstChild, nullptr) << "blank lines only: still empty";
    EXPECT_FALSE(catalogEndedEarly);
}

TEST_F(CatalogFileTest, LinesLongerThanTheirLimitsAreCutAndTheRestIsSkipped) {
    std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + std::string(100000, 'N');
    std::string longText = std::string(80, 't') + std::string(5000, 'u');
    readFileToEnd("24 0 0 TFT" + longName + "\r\n" + longText + "\r\n" +
                  "0 0 0 TFT\r\nV:\r\n32 5 33 FFF" + std::string(13, 'E') + "\r\n");
    EXPECT_EQ(dumpTree(catalogRoot), "[ABCDEFGHIJKL] 24 0 0 <" + std::string(80, 't') +
                                         ">\n"
                                         "  [] 0 0 0 <V:>\n"
                                         "    [EEEEEEEEEEEE] 32 5 33\n");
    EXPECT_FALSE(catalogIoError);
}

TEST_F(CatalogFileTest, LinesEndingInLineFeedsOrCarriageReturnsAloneAndBlankLinesBetweenNodeLinesReadTheSame) {
    // LF alone, CR alone (not a CR in the volume's name), and both mixed.
    std::string lf, cr, mixed;
    int line = 0;
    for (char c : std::string(kExampleFile)) {
        if (c == '\r') continue;
        lf += c;
        cr += c == '\n' ? '\r' : c;
        mixed += c != '\n' ? std::string(1, c) : ++line % 3 == 0 ? "\r" : line % 3 == 1 ? "\n" : "\r\n";
    }
    for (const std::string& bytes : {lf, cr, mixed}) {
        auto [row23, row24] = messageReading(bytes);
        EXPECT_EQ(row23, "") << escaped(bytes);
        readFileToEnd(bytes);
        EXPECT_EQ(dumpTree(catalogRoot), kExampleTree) << escaped(bytes);
        EXPECT_FALSE(catalogEndedEarly);
    }
    readFileToEnd("24 0 0 FFFWORK:\r0");
    EXPECT_TRUE(catalogEndedEarly) << "a line after the end, not a name with a CR in it";
    EXPECT_EQ(dumpTree(catalogRoot), "[WORK:] 24 0 0\n");
    // A name or comment that holds a CR (an archive's member names come from
    // outside) is written with "_" in its place, so that it reads back.
    startWith("{Enter}");
    appendChild(catalogRoot, "A\rB:", 0x18, 0, 0, "one\rtwo");
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), "24        0 0 TFFA_B:\r\none_two\r\n");
}

TEST_F(CatalogFileTest, ADirectoryPathIsReadAndWrittenWholeHoweverLongAndACommentIsCut) {
    std::string deep = "DEEP:";
    for (int i = 1; i <= 8; ++i) deep += "\\DIRNAME" + std::to_string(i);
    const std::string alpha1 = deep + "\\ALPHA1", alpha2 = deep + "\\ALPHA2";  // 84 characters
    const std::string far = "DEEP:" + std::string(5000, 'p');
    const std::string longComment = std::string(80, 'c') + "lost";
    const std::string file = "24 0 0 FFTDEEP:\r\n"
                             "0 0 0 TTT\r\n" + far + "\r\n"
                             "32 1 33 TFFFAR.TXT\r\n" + longComment + "\r\n"
                             "0 0 0 TTT\r\n" + alpha2 + "\r\n"
                             "32 2 33 FFFTWO.TXT\r\n"
                             "0 0 0 TFT\r\n" + alpha1 + "\r\n"
                             "32 1 33 FFFONE.TXT\r\n";
    readFileToEnd(file);
    ASSERT_FALSE(catalogIoError);
    EXPECT_EQ(dumpTree(catalogRoot), "[DEEP:] 24 0 0\n"
                                     "  [] 0 0 0 <" + escaped(far) + ">\n"
                                     "    [FAR.TXT] 32 1 33 <" + std::string(80, 'c') + ">\n"
                                     "  [] 0 0 0 <" + escaped(alpha2) + ">\n"
                                     "    [TWO.TXT] 32 2 33\n"
                                     "  [] 0 0 0 <" + escaped(alpha1) + ">\n"
                                     "    [ONE.TXT] 32 1 33\n");
    EXPECT_EQ(findDirectory(alpha1)->firstChild->name(), "ONE.TXT");
    // Each text is charged 81 bytes for every 80 characters begun.
    EXPECT_EQ(256ull * 1024 * 1024 - memoryFree(),
              8u * NodeSize + (1 + 63 + 1 + 2 + 2) * TextSize);  // root, far, comment, ALPHA2, ALPHA1
    useHeadlessConsole("{Enter}");
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    // Written, each path is its whole line, and the file reads back the same.
    std::string tree = dumpTree(catalogRoot);
    std::string written = dir.read("CATALOG.CAT");
    for (const std::string& path : {far, alpha2, alpha1})
        EXPECT_NE(written.find("\r\n" + path + "\r\n"), std::string::npos) << path.substr(0, 90);
    EXPECT_EQ(written.find("lost"), std::string::npos);
    readFileToEnd(written);
    EXPECT_EQ(dumpTree(catalogRoot), tree);
}

TEST_F(CatalogFileTest, ACatalogWithPathsCutTo80StillReadsAsItWasWritten) {
    // Written before paths were kept whole: ALPHA1 and ALPHA2 were both cut
    // to the same 80 characters. They read as two directory nodes with that
    // text, as they were.
    std::string cut = "DEEP:";
    for (int i = 1; i <= 8; ++i) cut += "\\DIRNAME" + std::to_string(i);
    cut += "\\AL";
    ASSERT_EQ(cut.size(), 80u);
    readFileToEnd("24 0 0 FFTDEEP:\r\n"
                  "0 0 0 TTT\r\n" + cut + "\r\n32 2 33 FFFTWO.TXT\r\n"
                  "0 0 0 TFT\r\n" + cut + "\r\n32 1 33 FFFONE.TXT\r\n");
    EXPECT_FALSE(catalogIoError);
    EXPECT_FALSE(catalogEndedEarly);
    EXPECT_EQ(dumpTree(catalogRoot), "[DEEP:] 24 0 0\n"
                                     "  [] 0 0 0 <" + escaped(cut) + ">\n"
                                     "    [TWO.TXT] 32 2 33\n"
                                     "  [] 0 0 0 <" + escaped(cut) + ">\n"
                                     "    [ONE.TXT] 32 1 33\n");
}

TEST_F(CatalogFileTest, APathLongerThanTheFreeMemoryPaysForIsTooLittleMemory) {
    // 3000 characters are charged 38 times 81 bytes: more than a budget of
    // 2000 holds, not more than one of 20000.
    const std::string bytes = "24 0 0 FFTV:\r\n0 0 0 TTT\r\nV:\\" + std::string(3000, 'p') +
                              "\r\n32 1 1 FFFF\r\n0 0 0 TFT\r\nV:\r\n32 1 1 FFFG\r\n";
    auto [row23, row24] = messageReading(bytes, 2000);
    EXPECT_EQ(row23, trimmedRight(centred(kNotEnoughMemory)));
    EXPECT_EQ(row24, std::string(15, ' ') + kCorrect);
    readFileToEnd(bytes, 2000);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(memoryFree(), 2000u - NodeSize - TextSize);
    readFileToEnd(bytes, 20000);
    EXPECT_FALSE(outOfMemory);
    EXPECT_EQ(catalogRoot->firstChild->firstChild->textView().size(), 3003u);
    EXPECT_EQ(catalogRoot->firstChild->firstChild->next->firstChild->name(), "G");
}

TEST_F(CatalogFileTest, LinesEndingInLineFeedsAloneAndBlankLinesBetweenNodeLinesReadTheSame) {
    std::string unix = kExampleFile;
    std::string out;
    for (char c : unix)
        if (c != '\r') out += c;
    readFileToEnd(out);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    readFileToEnd("\r\n\r\n24   362496 0 FFTWORK:\r\n\r\n   \r\n0 0 0 TFF\r\nWORK:\r\n");
    EXPECT_EQ(dumpTree(catalogRoot), "[WORK:] 24 362496 0\n  [] 0 0 0 <WORK:>\n");
}

// --- broken files ---------------------------------------------------------------

TEST_F(CatalogFileTest, LinesAfterTheListOfVolumesAreToldOfAndWhatWasReadIsKept) {
    // A next flag damaged from T to F ends the list of volumes early: the
    // volumes after it are not read. The user is told, as at any early end,
    // before a write could drop them unseen.
    std::string damaged = kExampleFile;
    damaged += "24 1000 0 FFFLOST:\r\n";
    const std::string cases[] = {
        damaged,
        "24 0 0 FFFA:\r\n24 0 0 FFFB:\r\n",
        "24 0 0 FFFA:\r\n\r\n  garbage\r\n",
    };
    for (const std::string& bytes : cases) {
        auto [row23, row24] = messageReading(bytes);
        EXPECT_EQ(row23, trimmedRight(centred(kEndedEarly))) << escaped(bytes);
        EXPECT_EQ(row24, std::string(15, ' ') + kCorrect);
        readFileToEnd(bytes);
        EXPECT_TRUE(catalogEndedEarly);
        EXPECT_FALSE(catalogIoError);
        EXPECT_EQ(dumpTree(catalogRoot).find("LOST"), std::string::npos);
        EXPECT_NE(catalogRoot->firstChild, nullptr) << "what was read is kept";
    }
    readFileToEnd(damaged);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    // Blank lines after the last volume are no lines left over.
    readFileToEnd(std::string(kExampleFile) + "\r\n  \r\n\n");
    EXPECT_FALSE(catalogEndedEarly);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
}

TEST_F(CatalogFileTest, ASizeNoFileOrVolumeCanHaveIsAReadError) {
    auto volumeOf = [](const std::string& size) { return "24 " + size + " 0 FFFV:\r\n"; };
    auto entryOf = [](const std::string& size) {
        return "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n32 " + size + " 33 FFFF.TXT\r\n";
    };
    // Every size this program writes: -1, whole byte counts of any file the
    // host can hold (up to 2^63 as a real number), free space up to 2^128.
    const std::string readable[] = {"-1", "0", "512", "9007199254740993", "9223372036854775808", "2e3", "-0"};
    for (const std::string& size : readable) {
        readFileToEnd(entryOf(size));
        EXPECT_FALSE(catalogIoError) << size;
        readFileToEnd(volumeOf(size));
        EXPECT_FALSE(catalogIoError) << size;
    }
    readFileToEnd(volumeOf("340282366920938463463374607431768211456"));  // 2^128 bytes free
    EXPECT_FALSE(catalogIoError);
    EXPECT_EQ(catalogRoot->firstChild->size, 0x1p128);

    const std::string broken[] = {"1e308", "-2", "-0.5", "0.5", "512.25", "1e19", "9223372036854777856"};
    for (const std::string& size : broken) {
        auto [row23, row24] = messageReading(entryOf(size));
        EXPECT_EQ(row23, trimmedRight(centred("UNRECOGNIZED ERROR"))) << size;
        readFileToEnd(entryOf(size));
        EXPECT_TRUE(catalogIoError) << size;
        EXPECT_EQ(catalogRoot->firstChild, nullptr) << size;
    }
    for (const char* size : {"1e39", "-3", "0.5", "1e308"}) {
        readFileToEnd(volumeOf(size));
        EXPECT_TRUE(catalogIoError) << size;
    }
}

TEST_F(CatalogFileTest, AnUnreadableNumberIsReportedAndThePartialCatalogDiscarded) {
    const std::string broken[] = {
        "24 abc 0 FFTWORK:\r\n",
        std::string(kExampleFile).substr(0, 60) + "x" + std::string(kExampleFile).substr(60),
        "24   362496 0 FFTWORK:\r\n0 0 0 TFT\r\nWORK:\r\n32 1e999 0 FFFBIG\r\n",
    };
    for (const std::string& bytes : broken) {
        auto [row23, row24] = messageReading(bytes);
        EXPECT_EQ(row23, trimmedRight(centred("UNRECOGNIZED ERROR"))) << escaped(bytes);
        EXPECT_EQ(row24, std::string(19, ' ') + kCorrect);
        readFileToEnd(bytes);
        EXPECT_EQ(catalogRoot->firstChild, nullptr) << escaped(bytes);
        EXPECT_TRUE(catalogIoError);
        EXPECT_EQ(currentCatalogName, "CATALOG.CAT");
        EXPECT_EQ(memoryFree(), 256u * 1024 * 1024 - NodeSize - TextSize) << "every node read was freed";
    }
}

TEST_F(CatalogFileTest, AFileThatEndsEarlyKeepsWhatWasReadMakesNoNodeOfTheMissingLinesAndSaysSoOnce) {
    const std::string example = kExampleFile;
    auto upTo = [&](const char* marker) { return example.substr(0, example.find(marker) + std::strlen(marker)); };
    struct Case {
        const char* name;
        std::string bytes;
        std::string tree;
        bool early;
    };
    const Case cases[] = {
        {"after a volume that promised children", "24   362496 0 FFTWORK:\r\n", "[WORK:] 24 362496 0\n", true},
        {"after a node that promised a next one", "24 0 0 FTFA:\r\n", "[A:] 24 0 0\n", true},
        {"after a directory's text line", upTo("UTIL\r\n"), "[WORK:] 24 362496 0\n  [] 0 0 0 <WORK:\\x5CUTIL>\n", true},
        {"inside a node line", upTo("32      512 3"), "[WORK:] 24 362496 0\n  [] 0 0 0 <WORK:\\x5CUTIL>\n", true},
        {"before the children flag", upTo("0        0 0 TT"), "[WORK:] 24 362496 0\n", true},
        {"where a text line is due", upTo("README.TXT\r\n"),
         "[WORK:] 24 362496 0\n  [] 0 0 0 <WORK:\\x5CUTIL>\n    [README.TXT] 32 512 33 <>\n", true},
        {"deep inside, with next flags open on every level", upTo("first comment\r\n"),
         "[WORK:] 24 362496 0\n  [] 0 0 0 <WORK:\\x5CUTIL>\n    [README.TXT] 32 512 33 <first comment>\n", true},
        {"at the very end, only without the last line end", example.substr(0, example.size() - 2), kExampleTree,
         false},
        {"a last text line without its line end", "24 0 0 TFFA:\r\ncomment", "[A:] 24 0 0 <comment>\n", false},
    };
    for (const Case& c : cases) {
        auto [row23, row24] = messageReading(c.bytes);
        if (c.early) {
            EXPECT_EQ(row23, trimmedRight(centred(kEndedEarly))) << c.name;
            EXPECT_EQ(row24, std::string(15, ' ') + kCorrect) << c.name;
        } else {
            EXPECT_EQ(row23, "") << c.name;
        }
        readFileToEnd(c.bytes);
        EXPECT_EQ(dumpTree(catalogRoot), c.tree) << c.name;
        EXPECT_EQ(catalogEndedEarly, c.early) << c.name;
        EXPECT_FALSE(catalogIoError) << c.name;
    }
}

TEST_F(CatalogFileTest, ChildrenBelowTheEntryLevelAreAReadErrorSoTheTreeKeepsItsFourLevels) {
    std::string nested;
    for (int i = 0; i < 200000; ++i) nested += "0 0 0 FFTN\r\n";  // would nest 200000 levels deep
    const std::string cases[] = {
        "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n32 1 1 FFTDEEP\r\n32 1 1 FFFX\r\n",
        nested,
    };
    for (const std::string& bytes : cases) {
        auto [row23, row24] = messageReading(bytes);
        EXPECT_EQ(row23, trimmedRight(centred("UNRECOGNIZED ERROR")));
        readFileToEnd(bytes);
        EXPECT_TRUE(catalogIoError);
        EXPECT_EQ(catalogRoot->firstChild, nullptr);
    }
}

// A catalog file as a careless or hostile writer might make it: node lines
// with odd numbers, names and texts of any length and bytes, either line
// end, blank lines, now and then children below an entry; then, for some,
// cut at a random byte or with a few bytes changed.
std::string randomCatalogFile(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto randomText = [&](int maxLength) {
        std::string text(static_cast<size_t>(pick(maxLength + 1)), ' ');
        for (char& c : text) c = pick(8) == 0 ? static_cast<char>(128 + pick(128)) : static_cast<char>(32 + pick(95));
        // Now and then a CR, which ends the line there.
        if (pick(150) == 0 && !text.empty()) text[static_cast<size_t>(pick(static_cast<int>(text.size())))] = '\r';
        return text;
    };
    // Sizes a file can have, and now and then one it cannot (a read error).
    const std::string sizes[] = {"-1", "0", "512", "549755813888", "2e3", "9223372036854775808", "99999999999"};
    const std::string badSizes[] = {"1.5", "-0.4", "12345678901234567890", "1e300", "-2"};
    auto size = [&] { return pick(150) == 0 ? badSizes[pick(5)] : sizes[pick(7)]; };
    std::string out;
    std::function<void(int)> list = [&](int level) {
        int count = 1 + pick(4);
        for (int i = 0; i < count; ++i) {
            bool text = pick(2) == 0;
            bool children = level < 3 ? pick(3) != 0 : pick(30) == 0;
            out += std::to_string(pick(300)) + " " + size() + " " + std::to_string(pick(110000) - 40000) +
                   " " + (text ? "T" : "F") + (i + 1 < count ? "T" : "F") + (children ? "T" : "F") +
                   randomText(pick(5) == 0 ? 40 : 12) + (pick(3) == 0 ? "\n" : "\r\n");
            if (text) out += randomText(pick(5) == 0 ? 120 : 80) + (pick(3) == 0 ? "\n" : "\r\n");
            if (pick(8) == 0) out += "\r\n";
            if (children && level < 4) list(level + 1);
        }
    };
    list(1);
    int damage = pick(4);
    if (damage == 1 && !out.empty()) out.resize(static_cast<size_t>(pick(static_cast<int>(out.size()))));
    if (damage == 2)
        for (int i = 0; i < 3 && !out.empty(); ++i) out[static_cast<size_t>(pick(static_cast<int>(out.size())))] = static_cast<char>(pick(256));
    return out;
}

TEST_F(CatalogFileTest, DamagedAndRandomFilesNeverCrashAndWhatReadsWritesBackToAFixedPoint) {
    std::mt19937 random(20240611);
    setTextBufferSize(7);  // refills everywhere
    int roundTrips = 0, errors = 0, endedEarly = 0;
    for (int round = 0; round < 160; ++round) {
        std::string bytes;
        if (round % 8 == 7) {  // plain random bytes
            bytes.resize(random() % 600);
            for (char& c : bytes) c = static_cast<char>(random() % 256);
        } else {
            bytes = randomCatalogFile(random);
        }
        readFileToEnd(bytes);
        ASSERT_LE(depthBelow(catalogRoot), 3) << escaped(bytes);
        EXPECT_EQ(dumpTree(catalogRoot).find("BAD PARENT"), std::string::npos);
        if (catalogIoError) {
            EXPECT_EQ(catalogRoot->firstChild, nullptr);
            ++errors;
            continue;
        }
        endedEarly += catalogEndedEarly;
        // What was read writes a file that reads back to the same tree, with
        // its sizes as whole numbers, and that writes the same file again.
        std::string tree = dumpTree(catalogRoot, true);
        useHeadlessConsole("{Enter}");  // only these keys: none left from the reading
        ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
        std::string written = dir.read("CATALOG.CAT");
        readFileToEnd(written);
        EXPECT_FALSE(catalogIoError) << escaped(bytes);
        EXPECT_FALSE(catalogEndedEarly) << escaped(bytes);
        EXPECT_EQ(dumpTree(catalogRoot), tree) << escaped(bytes);
        useHeadlessConsole("{Enter}");  // only these keys: none left from the reading
        ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
        EXPECT_EQ(dir.read("CATALOG.CAT"), written) << escaped(bytes);
        ++roundTrips;
    }
    // The generator must reach every outcome, or the test proves little.
    EXPECT_GT(roundTrips, 40);
    EXPECT_GT(errors, 10);
    EXPECT_GT(endedEarly, 5);
}

TEST_F(CatalogFileTest, TooLittleMemoryStopsTheReadingShowsItsMessageAndDiscardsThePart) {
    std::string bytes = "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < 100; ++i) bytes += "32 1 1 FTFF" + std::to_string(i) + "\r\n";
    bytes += "32 1 1 FFFLAST\r\n";
    const uint64_t budget = 2000;
    auto [row23, row24] = messageReading(bytes, budget);
    EXPECT_EQ(row23, trimmedRight(centred(kNotEnoughMemory)));
    EXPECT_EQ(row24, std::string(15, ' ') + kCorrect);
    readFileToEnd(bytes, budget);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(memoryFree(), budget - NodeSize - TextSize);
    // With room enough, the same file reads whole.
    readFileToEnd(bytes, 20000);
    EXPECT_EQ(catalogRoot->firstChild->firstChild->firstChild->name(), "F0");
    EXPECT_FALSE(outOfMemory);
}

// --- the trailer of long names ---------------------------------------------------

constexpr char kTrailerIgnored[] = " THE CATALOG FILE'S LONG NAMES DO NOT FIT IT; THEY ARE LEFT OUT ";

// The example catalog with long names on README.TXT, the UTIL entry and
// the UTIL directory node: the file as it must be written.
const std::vector<std::string> kExampleRecords = {"N 2 /util", "N 3 Read Me\\x0Afirst.txt", "N 6 util"};
const std::string kExampleWithLongNames = kExampleFile + catalogTrailer(kExampleFile, 6, kExampleRecords);
const char kExampleTreeWithLongNames[] =
    "[WORK:] 24 362496 0\n"
    "  [] 0 0 0 <WORK:\\x5CUTIL> {/util}\n"
    "    [README.TXT] 32 512 33 <first comment> {Read Me\\x0Afirst.txt}\n"
    "    [Z.COM] 33 1024 36929\n"
    "  [] 0 0 0 <WORK:>\n"
    "    [UTIL] 16 -1 4129 {util}\n";

void giveExampleLongNames() {
    CatalogNode* util = catalogRoot->firstChild->firstChild;
    setNodeLongName(util, "/util");
    setNodeLongName(util->firstChild, "Read Me\nfirst.txt");
    setNodeLongName(util->next->firstChild, "util");
}

TEST_F(CatalogFileTest, LongNamesGoInATrailerAfterTheCatalogLinesAndReadBack) {
    // The format's own example, checksums included: "Wikipedia" sums to
    // 11E60398 hex.
    EXPECT_EQ(textChecksumOf("Wikipedia"), 0x11E60398u);
    EXPECT_EQ(catalogTrailer("Wikipedia", 1, {}), "\x1A\r\nTAVIX-TRAILER 1 1 300286872\r\nE 0 " +
                                                    std::to_string(textChecksumOf("TAVIX-TRAILER 1 1 300286872\r\n")) +
                                                    "\r\n");
    startWith("{Enter}");
    buildExampleCatalog();
    giveExampleLongNames();
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(escaped(dir.read("CATALOG.CAT")), escaped(kExampleWithLongNames));
    // Read back with buffers that split every line somewhere.
    for (size_t size : {size_t{2}, size_t{5}, size_t{1} << 20}) {
        setTextBufferSize(size);
        readFileToEnd(kExampleWithLongNames);
        EXPECT_EQ(dumpTree(catalogRoot), kExampleTreeWithLongNames) << size;
        EXPECT_FALSE(catalogIoError || catalogEndedEarly || catalogTrailerIgnored || outOfMemory) << size;
    }
    // A catalog without a long name has no trailer: it is the file of old.
    startWith("{Enter}");
    buildExampleCatalog();
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
}

// A volume's identity and the inodes of the entries with comments go in
// the trailer beside the long names, each node's records together.
const std::vector<std::string> kExampleIdentityRecords = {"V 1 0 5a1c-77e0 \\x5C", "N 2 /util",
                                                          "N 3 Read Me\\x0Afirst.txt", "I 3 12", "N 6 util"};
const std::string kExampleWithIdentity = kExampleFile + catalogTrailer(kExampleFile, 6, kExampleIdentityRecords);

TEST_F(CatalogFileTest, AVolumesIdentityAndTheInodesOfEntriesWithCommentsGoInTheTrailer) {
    startWith("{Enter}");
    buildExampleCatalog();
    giveExampleLongNames();
    CatalogNode* volume = catalogRoot->firstChild;
    setVolumeIdentity(volume, "5a1c-77e0 \\", 0);  // any bytes; the top is the file system's root
    CatalogNode* readme = volume->firstChild->firstChild;
    setNodeInode(readme, 12);
    setNodeInode(readme->next, 13);                        // Z.COM: no comment, no record
    setNodeInode(volume->firstChild->next->firstChild, 14);  // the UTIL entry: none either
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(escaped(dir.read("CATALOG.CAT")), escaped(kExampleWithIdentity));
    readFileToEnd(kExampleWithIdentity);
    EXPECT_FALSE(catalogIoError || catalogEndedEarly || catalogTrailerIgnored || outOfMemory);
    std::string tree = kExampleTreeWithLongNames;
    tree.replace(tree.find('\n'), 0, " (5a1c-77e0 \\x5C 0)");
    tree.replace(tree.find("first.txt}") + 10, 0, " #12");
    EXPECT_EQ(dumpTree(catalogRoot), tree);
    // An identity alone needs the trailer too; and a folder's top inode.
    startWith("{Enter}");
    buildExampleCatalog();
    setVolumeIdentity(catalogRoot->firstChild, "uuid", 77);
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile + catalogTrailer(kExampleFile, 6, {"V 1 77 uuid"}));
    // Records that do not fit are passed over with the rest of the trailer,
    // identities and inodes with the long names.
    const std::vector<std::vector<std::string>> unfit = {
        {"N 3 a", "V 3 0 u", "N 3 b"},  // one node's records out of their order
        {"I 3 12", "I 3 13"},           // a tag twice for one node
        {"I 3 12", "N 3 a"},
        {"I 3 0"},                       // no inode
        {"V 1 0"},                       // no identity
        {"I 7 12"},                      // past the node lines
    };
    for (const std::vector<std::string>& records : unfit) {
        readFileToEnd(kExampleFile + catalogTrailer(kExampleFile, 6, records));
        EXPECT_TRUE(catalogTrailerIgnored) << records.front();
        EXPECT_EQ(dumpTree(catalogRoot), kExampleTree) << records.front();
    }
}

TEST_F(CatalogFileTest, AnyBytesOfALongNameReadBackExactly) {
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    const std::string names[] = {
        "new\nline", "car\rriage", "tab\there", "back\\slash", std::string("nul\0byte", 8), "\x1A",
        "bad\xFF\xFEutf8\xC3", "caf\xC3\xA9", " lead and trail ", std::string(255, '\xE9'), every, every + every,
        "E 0 1", "N 1 x", "TAVIX-TRAILER 1 1 1"};
    startWith("{Enter}");
    CatalogNode* v = appendChild(catalogRoot, "V:", 0x18, 0, 0);
    CatalogNode* top = appendChild(v, "", 0, 0, 0, "V:");
    int i = 0;
    for (const std::string& name : names) setNodeLongName(appendChild(top, "N" + std::to_string(i++), 0x20, 1, 33), name);
    const std::string before = dumpTree(catalogRoot);
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    const std::string file = dir.read("CATALOG.CAT");
    readFileToEnd(file);
    EXPECT_FALSE(catalogTrailerIgnored);
    EXPECT_EQ(dumpTree(catalogRoot), before);
    i = 0;
    for (const CatalogNode* e = catalogRoot->firstChild->firstChild->firstChild; e; e = e->next)
        EXPECT_EQ(e->longName(), names[i++]) << i;
}

TEST_F(CatalogFileTest, ATrailerThatDoesNotFitIsToldOnceAndPassedOverTheCatalogKeptWhole) {
    const std::string good = kExampleWithLongNames;
    std::string edited = kExampleFile;
    edited.replace(edited.find("512"), 3, "513");  // a size changed by hand, the trailer left as it was
    const std::string edited2 = edited + catalogTrailer(kExampleFile, 6, kExampleRecords);
    const std::string cutTail = good.substr(0, good.rfind("E 3 "));            // no end line
    const std::string cutInLine = good.substr(0, good.rfind("N 6 ") + 3);        // cut inside a record
    const std::string cutAfterMark = kExampleFile + std::string("\x1A\r\n");     // no header
    std::string recordEdited = good;
    recordEdited.replace(recordEdited.find("N 6 util"), 8, "N 6 utix");          // its end line's sum no more
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a catalog line edited", edited2},
        {"cut before its end line", cutTail},
        {"cut inside a record", cutInLine},
        {"cut after its mark", cutAfterMark},
        {"a record edited", recordEdited},
        {"another node count", kExampleFile + catalogTrailer(kExampleFile, 7, kExampleRecords)},
        {"another version", kExampleFile + catalogTrailer(kExampleFile, 6, kExampleRecords).replace(17, 1, "2")},
        {"the checksum of other lines", kExampleFile + catalogTrailer("other lines", 6, kExampleRecords)},
        {"ordinals out of order", kExampleFile + catalogTrailer(kExampleFile, 6, {"N 3 a", "N 2 b"})},
        {"an ordinal twice", kExampleFile + catalogTrailer(kExampleFile, 6, {"N 3 a", "N 3 b"})},
        {"an ordinal past the node lines", kExampleFile + catalogTrailer(kExampleFile, 6, {"N 7 a"})},
        {"an odd escape", kExampleFile + catalogTrailer(kExampleFile, 6, {"N 3 a\\q"})},
        {"a record without a tag", kExampleFile + catalogTrailer(kExampleFile, 6, {" 3 a"})},
        {"lines after the end", good + "N 2 late\r\n"},
        {"another end line", kExampleFile + catalogTrailer(kExampleFile, 6, {"N 3 a"}) + "E 1 0\r\n"},
    };
    for (const Case& c : cases) {
        auto [row23, row24] = messageReading(c.bytes);
        EXPECT_EQ(row23, trimmedRight(centred(kTrailerIgnored))) << c.what;
        EXPECT_EQ(row24, std::string(15, ' ') + kCorrect) << c.what;
        readFileToEnd(c.bytes);
        EXPECT_TRUE(catalogTrailerIgnored) << c.what;
        EXPECT_FALSE(catalogIoError || catalogEndedEarly || outOfMemory) << c.what;
        EXPECT_EQ(dumpTree(catalogRoot), c.bytes == edited2 ? std::string(kExampleTree).replace(
                                                                   std::string(kExampleTree).find("512"), 3, "513")
                                                             : std::string(kExampleTree))
            << c.what;
    }
    // What fits is read without a word: records of tags not known here are
    // passed over, and blank lines may end the file.
    const Case fitting[] = {
        {"a later record", kExampleFile + catalogTrailer(kExampleFile, 6, {"N 2 /util", "U 1 9d1c-0f3a 12", "N 3 Read Me\\x0Afirst.txt", "N 6 util"})},
        {"blank lines after", good + "\r\n\r\n"},
    };
    for (const Case& c : fitting) {
        auto [row23, row24] = messageReading(c.bytes);
        EXPECT_EQ(row24.find("Correct"), std::string::npos) << c.what << ": " << row23;
        readFileToEnd(c.bytes);
        EXPECT_FALSE(catalogTrailerIgnored) << c.what;
        EXPECT_EQ(dumpTree(catalogRoot), kExampleTreeWithLongNames) << c.what;
    }
    // A line after the list of volumes that is no trailer is an early end,
    // as ever.
    readFileToEnd(kExampleFile + std::string("\x1A more\r\n"));
    EXPECT_TRUE(catalogEndedEarly);
    EXPECT_FALSE(catalogTrailerIgnored);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
}

TEST_F(CatalogFileTest, LongNamesTheMemoryCannotPayForAreTooLittleMemory) {
    startWith("{Enter}");
    CatalogNode* v = appendChild(catalogRoot, "V:", 0x18, 0, 0);
    CatalogNode* top = appendChild(v, "", 0, 0, 0, "V:");
    for (int i = 0; i < 20; ++i) setNodeLongName(appendChild(top, "F" + std::to_string(i), 0x20, 1, 33), std::string(200, 'n'));
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    const std::string file = dir.read("CATALOG.CAT");
    // Room for the nodes and texts, not for 20 names of 201 bytes.
    const uint64_t budget = 2 * (NodeSize + TextSize) + 21 * NodeSize + kCatalogReadThreshold + 2000;
    auto [row23, row24] = messageReading(file, budget);
    EXPECT_EQ(row23, trimmedRight(centred(kNotEnoughMemory)));
    readFileToEnd(file, budget);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(memoryFree(), budget - NodeSize - TextSize);
    readFileToEnd(file, budget + 20 * longNameCharge(200));
    EXPECT_FALSE(outOfMemory);
    EXPECT_EQ(catalogRoot->firstChild->firstChild->firstChild->longName(), std::string(200, 'n'));
}

// --- the dialogs ----------------------------------------------------------------

TEST_F(CatalogFileTest, TheWriteDialogDrawsItsBoxAndClearsItAfterwards) {
    startWith("");
    currentCatalogName = "A-LONGER-NAME.CAT";
    EXPECT_FALSE(runsToEnd([] { writeCatalog(17, 8); }));  // stops in the name field
    using namespace cp;
    EXPECT_EQ(screenText(8, 17, 46), TL + std::string(10, H) + " Write Catalog to disk " + std::string(11, H) + TR);
    EXPECT_EQ(screenText(9, 17, 46), V + std::string(44, ' ') + V);
    EXPECT_EQ(screenText(10, 17, 46), V + std::string(" Enter catalog name (default= A-LONGER-NAM) ") + V);
    EXPECT_EQ(screenText(11, 17, 46), V + std::string(" -->") + std::string(40, ' ') + V);
    EXPECT_EQ(screenText(14, 17, 46), BL + std::string(44, H) + BR);
    EXPECT_EQ(attrAt(8, 17), 0x1A);
    EXPECT_EQ(attrAt(14, 62), 0x1A);
    EXPECT_EQ(screenText(24, 33, 13), "<ESC> to exit");
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");

    startWith("{Esc}");
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_TRUE(changesMade) << "Esc writes nothing";
    EXPECT_TRUE(namesIn(dir.path()).empty());
    for (int row = 8; row <= 14; ++row) {
        EXPECT_EQ(screenText(row, 17, 46), std::string(46, ' '));
        EXPECT_EQ(attrAt(row, 17) >> 4, 0) << "cleared in the screen background";
    }
}

TEST_F(CatalogFileTest, WriteTakesTheNameAsTypedAndReplacesAFileOfThatNameInAnyCase) {
    startWith("mycat.cat{Enter}");
    buildExampleCatalog();
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(currentCatalogName, "mycat.cat");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mycat.cat"});
    EXPECT_EQ(dir.read("mycat.cat"), kExampleFile);

    typeKeys("MYCAT.CAT{Enter}");
    freeSubtree(catalogRoot->firstChild);
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mycat.cat"});
    EXPECT_EQ(dir.read("mycat.cat"), "");
}

TEST_F(CatalogFileTest, ReadLooksForTheNameInCapitalsAndFindsItInAnyCase) {
    dir.write("MyCat.Cat", kExampleFile);
    startWith("mycat.cat{Enter}");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(currentCatalogName, "MYCAT.CAT");
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    for (int row = 8; row <= 14; ++row) EXPECT_EQ(screenText(row, 17, 46), std::string(46, ' '));
}

TEST_F(CatalogFileTest, ReadDrawsItsBoxAndShowsTheNameItLooksFor) {
    startWith("");
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    using namespace cp;
    EXPECT_EQ(screenText(8, 17, 46), TL + std::string(10, H) + " Read Catalog from disk " + std::string(10, H) + TR);
    EXPECT_EQ(screenText(10, 17, 46), V + std::string("  Enter catalog name (default=CATALOG.CAT ) ") + V);
    EXPECT_EQ(screenText(24, 33, 13), "<ESC> to exit");

    startWith("new.cat{Enter}");
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));  // stops at "New File?"
    EXPECT_EQ(screenText(11, 23, 7), "NEW.CAT");
    EXPECT_EQ(screenText(13, 32, 15), "New File? (Y/N)");
    EXPECT_EQ(attrAt(13, 32), 0x9A) << "window text, blinking";
    EXPECT_EQ(trimmedRight(screenRow(23)), "") << "no error shown for a file that does not open";

    // A name longer than the field (one from the command line) stays inside the box.
    startWith("{Enter}");
    defaultCatalogName = "C:\\CATALOGS\\" + std::string(50, 'N') + ".CAT";
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(currentCatalogName, defaultCatalogName);
    EXPECT_EQ(screenText(11, 23, 39), cutText(defaultCatalogName, 39));
    EXPECT_EQ(screenText(11, 62, 1), std::string(1, cp::V));
    EXPECT_EQ(screenText(12, 17, 46), cp::V + std::string(44, ' ') + cp::V);
}

TEST_F(CatalogFileTest, ReadOfANewFileAnsweredYesGivesAnEmptyCatalogUnderThatName) {
    startWith("nope.cat{Enter}xqY");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(currentCatalogName, "NOPE.CAT");
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_TRUE(namesIn(dir.path()).empty()) << "nothing is created by reading";
    EXPECT_EQ(peekIoResult(), kDosOk);
}

TEST_F(CatalogFileTest, ACatalogThatIsThereButDoesNotOpenIsReportedAndNeverOfferedAsNew) {
    // Read as another user where the test runs as root, who reads anything.
    dir.write("WRITEONLY.CAT", kExampleFile);
    ::chmod(dir.file("WRITEONLY.CAT").c_str(), 0200);
    dir.write("ROOTS.CAT", kExampleFile);
    ::chmod(dir.file("ROOTS.CAT").c_str(), 0600);
    dir.mkdir("FOLDER.CAT");
    ASSERT_EQ(::mkfifo(dir.file("PIPE.CAT").c_str(), 0644), 0);
    bool device = ::mknod(dir.file("CHR.CAT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    openToEveryone(dir.path());
    std::vector<std::string> names = {"WRITEONLY.CAT", "FOLDER.CAT", "PIPE.CAT"};
    if (device) names.push_back("CHR.CAT");
    if (::geteuid() == 0) names.push_back("ROOTS.CAT");  // another user's, unreadable to nobody
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::optional<std::string> result = runAsNobody([&] {
            std::string seen;
            // Up to the message: it is shown, with no question.
            startWith(name + "{Enter}");
            runsToEnd([] { readCatalog(17, 8); });
            seen += trimmedRight(screenRow(23)) + "|" + screenText(24, 20, 42) + "|" +
                    (screenRow(13).find("New File?") == std::string::npos ? "no question" : "asked") + "\n";
            // A key for the message: the dialog asks for the name again,
            // offering this one, as after N; Esc there ends it with an
            // empty catalog.
            startWith(name + "{Enter}x");
            runsToEnd([] { readCatalog(17, 8); });
            seen += screenText(10, 17, 46) + "|" + screenText(13, 18, 44) + "\n";
            startWith(name + "{Enter}x{Esc}");
            bool ended = runsToEnd([] { readCatalog(17, 8); });
            seen += std::string(ended ? "ended" : "waits") + "|" + currentCatalogName + "|" +
                    (catalogRoot->firstChild ? "not empty" : "empty");
            return seen;
        });
        if (!result) GTEST_SKIP() << "cannot run as another user here";
        std::string offered = "  Enter catalog name (default=" + padRight(name, 12) + ") ";
        EXPECT_EQ(*result, trimmedRight(centred("ACCESS DENIED")) + "|" + kCorrect + "|no question\n" + cp::V +
                               offered + cp::V + "|" + std::string(44, ' ') + "\nended|" + name + "|empty");
    }
    // Nothing was replaced: the files are as they were.
    EXPECT_EQ(dir.read("ROOTS.CAT"), kExampleFile);
    ::chmod(dir.file("WRITEONLY.CAT").c_str(), 0600);
    EXPECT_EQ(dir.read("WRITEONLY.CAT"), kExampleFile);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("PIPE.CAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(CatalogFileTest, ANameWhoseFileOrFolderIsMissingIsOfferedAsNew) {
    for (const char* name : {"NOPE.CAT", "NODIR\\NOPE.CAT"}) {
        startWith(std::string(name) + "{Enter}");
        EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); })) << name;
        EXPECT_EQ(screenText(13, 32, 15), "New File? (Y/N)") << name;
        EXPECT_EQ(trimmedRight(screenRow(23)), "") << name;
    }
}

TEST_F(CatalogFileTest, ReadOfANewFileAnsweredNoAsksAgainOfferingThatName) {
    dir.write("GOOD.CAT", kExampleFile);
    startWith("nope.cat{Enter}N");
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(screenText(10, 17, 46), cp::V + std::string("  Enter catalog name (default=NOPE.CAT    ) ") + cp::V);
    EXPECT_EQ(screenText(13, 18, 44), std::string(44, ' ')) << "the question is gone";
    startWith("nope.cat{Enter}Ngood.cat{Enter}");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(currentCatalogName, "GOOD.CAT");
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
}

TEST_F(CatalogFileTest, ReadWithABlankEntryKeepsTheOfferedNameInCapitals) {
    dir.write("CATALOG.CAT", kExampleFile);
    startWith(" {Enter}");
    defaultCatalogName = "catalog.cat";
    newCatalog();
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(currentCatalogName, "CATALOG.CAT");
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
}

TEST_F(CatalogFileTest, ReadThenEscLeavesAnEmptyCatalogUnderTheDefaultName) {
    startWith("{Esc}");
    buildExampleCatalog();
    currentCatalogName = "OTHER.CAT";
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(currentCatalogName, "CATALOG.CAT");
}

TEST_F(CatalogFileTest, TheCatalogTreeDrawsNothingAndTheScreensNewCatalogSaysOneMomentPlease) {
    startWith("");
    CatalogNode* volume = newNode();
    volume->setName("WORK:");
    insertChild(volume, catalogRoot);
    writeStatusLine(1, 23, "  View  Update");
    newCatalog();
    EXPECT_EQ(trimmedRight(screenRow(23)), "  View  Update");
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    insertChild(newNode(), catalogRoot);
    newCatalogOnScreen();
    EXPECT_EQ(screenText(23, 30, 23), "...one moment please...");
    EXPECT_EQ(trimmedRight(screenRow(23)), std::string(29, ' ') + "...one moment please...");
    EXPECT_EQ(trimmedRight(screenRow(24)), "");
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
}

TEST_F(CatalogFileTest, TheSaveQuestionComesFirstAndEscLeavesTheChangedCatalogUntouched) {
    startWith("");
    buildExampleCatalog();
    changesMade = true;
    CatalogNode* root = catalogRoot;
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    using namespace cp;
    EXPECT_EQ(screenText(8, 17, 46), TL + std::string(44, H) + TR);
    EXPECT_EQ(screenText(10, 17, 46), V + std::string(" Changes have been made to the current      ") + V);
    EXPECT_EQ(screenText(11, 17, 46), V + std::string(" catalog-- do you wish to save it to disk   ") + V);
    EXPECT_EQ(screenText(12, 17, 46), V + std::string(" before continuing? (Y/N)                   ") + V);
    EXPECT_EQ(screenText(12, 38, 5), "(Y/N)");
    EXPECT_EQ(attrAt(12, 38), 0x9A);
    EXPECT_EQ(attrAt(12, 37), 0x1A);
    EXPECT_EQ(screenText(24, 34, 14), "<ESC> to abort");

    typeKeys("q{Esc}");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(catalogRoot, root);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(screenText(12, 17, 46), std::string(46, ' '));
}

TEST_F(CatalogFileTest, TheSaveQuestionAnsweredYesWritesBeforeTheReadAndNoGoesStraightOn) {
    startWith("Y{Enter}{Enter}");
    buildExampleCatalog();
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree) << "and read back";
    EXPECT_FALSE(changesMade);

    typeKeys("N{Esc}");
    buildExampleCatalog();
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile) << "N saves nothing";
    EXPECT_TRUE(saveChangesPrompt(17, 8)) << "nothing changed: no question";
}

TEST_F(CatalogFileTest, ExitToDosAsksTheSaveQuestionFirst) {
    startWith("{Esc}");
    buildExampleCatalog();
    changesMade = true;
    bool confirmed = true;
    ASSERT_TRUE(runsToEnd([&] { confirmed = exitToDos(); }));
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(namesIn(dir.path()).empty());

    typeKeys("Y{Enter}Y");
    ASSERT_TRUE(runsToEnd([&] { confirmed = exitToDos(); }));
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
}

TEST_F(CatalogFileTest, TheExitBoxComesOnBlankStatusLinesAfterASave) {
    startWith("Y{Enter}");
    buildExampleCatalog();
    changesMade = true;
    EXPECT_FALSE(runsToEnd([] { exitToDos(); }));  // waits in the EXIT TO DOS box
    EXPECT_EQ(screenText(11, 27, 25), cp::V + std::string("      EXIT TO DOS      ") + cp::V);
    EXPECT_EQ(screenLine(23), "");
    EXPECT_EQ(screenLine(24), "") << "no \"<ESC> to exit\" of the write dialog";
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
}

TEST_F(CatalogFileTest, EscInTheWriteDialogOfTheSaveQuestionGoesBackAndLosesNothing) {
    // Read: the changed catalog stays, and no name is asked for.
    startWith("Y{Esc}");
    buildExampleCatalog();
    changesMade = true;
    CatalogNode* root = catalogRoot;
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(catalogRoot, root);
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    EXPECT_TRUE(changesMade);
    EXPECT_TRUE(namesIn(dir.path()).empty());
    // Exit: back to the menu, without the EXIT TO DOS box.
    typeKeys("Y{Esc}");
    bool confirmed = true;
    ASSERT_TRUE(runsToEnd([&] { confirmed = exitToDos(); }));
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(screenText(11, 27, 25), std::string(25, ' '));
    EXPECT_TRUE(changesMade);
}

TEST_F(CatalogFileTest, AWriteThatCannotCreateItsFileSaysSoAndKeepsTheChanges) {
    startWith("NODIR\\X.CAT{Enter}");
    buildExampleCatalog();
    changesMade = true;
    EXPECT_FALSE(runsToEnd([] { writeCatalog(17, 8); }));  // waits at the message
    EXPECT_EQ(trimmedRight(screenRow(23)), trimmedRight(centred("PATH NOT FOUND")));
    EXPECT_EQ(screenText(24, 20, 42), kCorrect);
    EXPECT_EQ(screenText(13, 27, 26), "Writing catalog to disk...");
    EXPECT_EQ(attrAt(13, 27), 0x9A);
    startWith("NODIR\\X.CAT{Enter}x");
    buildExampleCatalog();
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_TRUE(catalogIoError);
    EXPECT_TRUE(changesMade);
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// --- another program on the same catalog ---------------------------------------

// The write dialog's question about a file changed by another program: rows
// 12 and 13 of the box at column 17, row 8.
const std::string kChangedLine = cp::V + std::string("      File Changed by Another Program       ") + cp::V;
const std::string kOverwriteLine = cp::V + std::string("           Overwrite File? (Y/N)            ") + cp::V;
const std::string kInUse = trimmedRight(centred("THE CATALOG IS IN USE BY ANOTHER PROGRAM"));

class SharedCatalogTest : public CatalogFileTest {
protected:
    std::string catalogPath() {
        std::string path;
        EXPECT_TRUE(sharedFilePath("CATALOG.CAT", path));
        return path;
    }
    // `tavix read` of a small folder into CATALOG.CAT, as another program
    // run meanwhile from another terminal; the file it leaves.
    std::string readElsewhere(const std::string& label) {
        TempDir disk;
        disk.write("a.txt", "a");
        CommandResult result = runTavix({"read", disk.path(), "--label", label}, {.workDir = dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        std::string file = dir.read("CATALOG.CAT");
        EXPECT_NE(file.find("T" + label + ":\r\n"), std::string::npos) << file;
        return file;
    }
    bool writes(std::string_view keys) {
        typeKeys(keys);
        bool written = false;
        EXPECT_TRUE(runsToEnd([&] { written = writeCatalog(17, 8); })) << screenDump();
        return written;
    }
};

// The screen holds the catalog while a tavix read saves into the same file:
// its next Write asks first, N keeps the other's catalog (and the screen's
// own, unsaved), Y writes over it. A file the screen wrote itself, or one it
// never saw, is written without a question.
TEST_F(SharedCatalogTest, ACatalogChangedElsewhereSinceItWasReadIsOverwrittenOnlyWhenTheUserSaysSo) {
    dir.write("CATALOG.CAT", kExampleFile);
    startWith("{Enter}");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    ASSERT_EQ(dumpTree(catalogRoot), kExampleTree);
    const std::string theirs = readElsewhere("OTHER");
    changesMade = true;

    typeKeys("{Enter}");
    EXPECT_FALSE(runsToEnd([] { writeCatalog(17, 8); }));  // waits at the question
    EXPECT_EQ(screenText(12, 17, 46), kChangedLine);
    EXPECT_EQ(screenText(13, 17, 46), kOverwriteLine);
    EXPECT_EQ(attrAt(13, 29), 0x9A) << "the question blinks, as New File? does";
    EXPECT_EQ(attrAt(12, 24), 0x1A);
    EXPECT_EQ(dir.read("CATALOG.CAT"), theirs) << "nothing written before the answer";

    for (const char* no : {"{Enter}xN", "{Enter}{Esc}"}) {
        SCOPED_TRACE(no);
        EXPECT_FALSE(writes(no));
        EXPECT_EQ(dir.read("CATALOG.CAT"), theirs);
        EXPECT_TRUE(changesMade);
        EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
        for (int row = 8; row <= 14; ++row) EXPECT_EQ(screenText(row, 17, 46), std::string(46, ' '));
    }
    EXPECT_TRUE(writes("{Enter}Y"));
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
    EXPECT_FALSE(changesMade);
    EXPECT_TRUE(writes("{Enter}")) << "its own write: no question";

    // Another name, never read or written by the screen: replaced as always.
    dir.write("OTHER.CAT", "24      100 0 FFFOLD:\r\n");
    EXPECT_TRUE(writes("other.cat{Enter}"));
    EXPECT_EQ(dir.read("OTHER.CAT"), kExampleFile);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"CATALOG.CAT", "OTHER.CAT"})) << "no lock file left";
}

// The save question's write asks too, on the way out and before a Read: N
// goes back with the catalog and its changes as they were.
TEST_F(SharedCatalogTest, TheSaveQuestionsWriteAsksToo) {
    const std::function<bool()> paths[] = {
        [] { return exitToDos(); },
        [] {
            CatalogNode* root = catalogRoot;
            readCatalog(17, 8);
            return catalogRoot != root;
        },
    };
    for (const auto& goOn : paths) {
        dir.write("CATALOG.CAT", kExampleFile);
        startWith("{Enter}");
        ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
        const std::string theirs = readElsewhere("OTHER");
        changesMade = true;
        typeKeys("Y{Enter}N");
        bool wentOn = true;
        ASSERT_TRUE(runsToEnd([&] { wentOn = goOn(); })) << screenDump();
        EXPECT_FALSE(wentOn);
        EXPECT_EQ(dir.read("CATALOG.CAT"), theirs);
        EXPECT_TRUE(changesMade);
        EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
        EXPECT_EQ(screenText(11, 27, 25), std::string(25, ' ')) << "no EXIT TO DOS box";

        typeKeys("Y{Enter}Y");
        EXPECT_FALSE(runsToEnd([&] { goOn(); })) << "written; then the next question";
        EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
        EXPECT_FALSE(changesMade);
    }
}

// A catalog that was not there when the screen began it (New File? Y) and
// that another program has made since is not overwritten unasked either.
TEST_F(SharedCatalogTest, ACatalogMadeElsewhereAfterNewFileIsAskedAbout) {
    startWith("{Enter}Y");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    const std::string theirs = readElsewhere("OTHER");
    buildExampleCatalog();
    changesMade = true;
    EXPECT_FALSE(writes("{Enter}N"));
    EXPECT_EQ(dir.read("CATALOG.CAT"), theirs);
    EXPECT_TRUE(changesMade);
}

// While another program holds the catalog's lock, Write and Read say that
// the catalog is in use and lose nothing; readers go together.
TEST_F(SharedCatalogTest, ACatalogInUseIsSaidSoAndLosesNothing) {
    dir.write("CATALOG.CAT", kExampleFile);
    const std::string path = catalogPath();
    FileLock holder;
    ASSERT_EQ(tryLockFile(holder, path, LockKind::Exclusive), LockResult::Taken);

    startWith("{Enter}");
    catalogLockWaitMs = 0;
    buildExampleCatalog();
    freeSubtree(catalogRoot->firstChild->firstChild);  // a change of its own
    changesMade = true;
    EXPECT_FALSE(runsToEnd([] { writeCatalog(17, 8); }));  // waits at the message
    EXPECT_EQ(trimmedRight(screenRow(23)), kInUse);
    EXPECT_EQ(screenText(24, 16, 42), kCorrect);
    EXPECT_FALSE(writes("{Enter}x"));
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);

    // Read: the message, then the name is asked again.
    startWith("{Enter}x");
    catalogLockWaitMs = 0;
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_NE(screenText(8, 17, 46).find("Read Catalog from disk"), std::string::npos) << screenDump();
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    typeKeys("{Enter}");
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(trimmedRight(screenRow(23)), kInUse);

    // Held for reading: the screen reads beside it, and waits to write.
    ASSERT_EQ(tryLockFile(holder, path, LockKind::Shared), LockResult::Taken);
    startWith("{Enter}");
    catalogLockWaitMs = 0;
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
    changesMade = true;
    EXPECT_FALSE(writes("{Enter}x"));
    EXPECT_TRUE(changesMade);
    unlockFile(holder);
    EXPECT_TRUE(writes("{Enter}"));
    EXPECT_FALSE(changesMade);
}

// A console on which things happen while the dialog waits: once the line
// that tells of the wait for a lock shows, the holder lets go, or Esc is
// typed; at every wait for a key, whether the catalog's lock is free.
class WaitingConsole : public HeadlessBackend {
public:
    using HeadlessBackend::HeadlessBackend;
    FileLock* holder = nullptr;
    bool escWhileWaiting = false;
    std::string probedPath;
    bool waitShown = false;
    std::vector<LockResult> lockAtKeyWaits;

    void present(bool force) override {
        HeadlessBackend::present(force);
        if (!waitLineShows()) return;
        waitShown = true;
        if (holder) unlockFile(*holder);
    }
    void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) override {
        if (!wait && escWhileWaiting && waitLineShows()) {
            buffer.push_back(kKeyEsc);
            escWhileWaiting = false;
            return;
        }
        if (wait && !probedPath.empty()) {
            FileLock probe;
            lockAtKeyWaits.push_back(tryLockFile(probe, probedPath, LockKind::Exclusive));
        }
        HeadlessBackend::collectKeys(buffer, pasted, wait);
    }
    static bool waitLineShows() {
        return screenText(12, 17, 46) == cp::V + std::string("   In Use by Another Program, Waiting...    ") + cp::V;
    }
};

WaitingConsole* useWaitingConsole(std::string_view keys) {
    auto console = std::make_unique<WaitingConsole>(parseKeyScript(keys));
    WaitingConsole* raw = console.get();
    setConsoleBackend(std::move(console));
    resetProgramData();
    newCatalog();
    return raw;
}

TEST_F(SharedCatalogTest, TheWaitForALockEndsWhenItIsLetGoOrWithEsc) {
    FileLock holder;
    ASSERT_EQ(tryLockFile(holder, catalogPath(), LockKind::Exclusive), LockResult::Taken);
    WaitingConsole* console = useWaitingConsole("{Enter}");
    console->holder = &holder;
    buildExampleCatalog();
    changesMade = true;
    bool written = false;
    ASSERT_TRUE(runsToEnd([&] { written = writeCatalog(17, 8); })) << screenDump();
    EXPECT_TRUE(console->waitShown);
    EXPECT_TRUE(written);
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);

    ASSERT_EQ(tryLockFile(holder, catalogPath(), LockKind::Exclusive), LockResult::Taken);
    console = useWaitingConsole("{Enter}x");
    console->escWhileWaiting = true;
    buildExampleCatalog();
    freeSubtree(catalogRoot->firstChild);
    changesMade = true;
    ASSERT_TRUE(runsToEnd([&] { written = writeCatalog(17, 8); })) << screenDump();
    EXPECT_TRUE(console->waitShown);
    EXPECT_FALSE(written);
    EXPECT_EQ(trimmedRight(screenRow(23)), kInUse);
    EXPECT_EQ(dir.read("CATALOG.CAT"), kExampleFile);
    EXPECT_TRUE(changesMade);
}

// A message met while reading or writing waits for its key with the lock
// let go, so that no other program waits while the user reads it.
TEST_F(SharedCatalogTest, NoMessageWaitsForItsKeyWithTheLockHeld) {
    dir.write("CATALOG.CAT", "24      100 0 FFTOLD:\r\n");  // ends early
    WaitingConsole* console = useWaitingConsole("{Enter}x");
    console->probedPath = catalogPath();
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_TRUE(catalogEndedEarly);
    // A directory where the file is to be written: "Access denied".
    dir.mkdir("DIR.CAT");
    std::string dirPath;
    ASSERT_TRUE(sharedFilePath("DIR.CAT", dirPath));
    console->probedPath = dirPath;
    console->addStrokes(parseKeyScript("dir.cat{Enter}x"));
    bool written = true;
    ASSERT_TRUE(runsToEnd([&] { written = writeCatalog(17, 8); })) << screenDump();
    EXPECT_FALSE(written);
    EXPECT_TRUE(catalogIoError);
    EXPECT_EQ(trimmedRight(screenRow(23)), trimmedRight(centred("ACCESS DENIED")));
    EXPECT_EQ(console->lockAtKeyWaits, std::vector<LockResult>(4 + 7, LockResult::Taken));
}

// --- a disk that fails ----------------------------------------------------------

class CatalogDiskTest : public CatalogFileTest {
protected:
    void SetUp() override {
        CatalogFileTest::SetUp();
        mount_ = std::make_unique<ScratchMount>(dir.file("disk"), "64k");
        if (!mount_->mounted()) GTEST_SKIP() << mount_->whyNot();
        setStartDirectory(mount_->path());
        dir.write("disk/CATALOG.CAT", kExampleFile);
    }
    void TearDown() override {
        mount_.reset();
        CatalogFileTest::TearDown();
    }

    // A catalog of about 200 KB, too big for the 64 KB disk.
    void buildBigCatalog() {
        CatalogNode* volume = appendChild(catalogRoot, "BIG:", 0x18, 0, 0);
        CatalogNode* top = appendChild(volume, "", 0, 0, 0, "BIG:");
        for (int i = 0; i < 6000; ++i) appendChild(top, "F" + std::to_string(100000 + i) + ".TXT", 0x20, i, 33);
    }

    // Writes the big catalog with the keys given; returns the status line of
    // the message it stopped at, then runs the same write to its end.
    std::string failingWrite() {
        startWith("{Enter}");
        buildBigCatalog();
        changesMade = true;
        EXPECT_FALSE(runsToEnd([] { writeCatalog(17, 8); }));
        std::string message = trimmedRight(screenRow(23));
        startWith("{Enter}x");
        buildBigCatalog();
        changesMade = true;
        EXPECT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
        return message;
    }

    std::unique_ptr<ScratchMount> mount_;
};

TEST_F(CatalogDiskTest, AFullDiskLosesNothingWhetherTheWriteOrTheCloseFails) {
    // The default buffer holds the whole catalog, so the close meets the full
    // disk; a small one meets it in the middle of the lines.
    for (size_t buffer : {textBufferSize(), size_t{4096}}) {
        setTextBufferSize(buffer);
        std::string message = failingWrite();
        EXPECT_EQ(message, trimmedRight(centred("DISK WRITE ERROR - DISK FULL ?"))) << "buffer " << buffer;
        EXPECT_TRUE(catalogIoError);
        EXPECT_TRUE(changesMade) << "the catalog is not safe on the disk";
        EXPECT_EQ(dir.read("disk/CATALOG.CAT"), kExampleFile) << "the old catalog is as it was";
        EXPECT_EQ(namesIn(mount_->path()), std::vector<std::string>{"CATALOG.CAT"}) << "no new file is left";
    }
    // The disk still takes a catalog that fits.
    startWith("{Enter}");
    appendChild(catalogRoot, "SMALL:", 0x18, 0, 0);
    changesMade = true;
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_FALSE(changesMade);
    EXPECT_EQ(dir.read("disk/CATALOG.CAT"), "24        0 0 FFFSMALL:\r\n");
}

TEST_F(CatalogDiskTest, ASaveQuestionWhoseWriteFailsGoesBackAndLosesNothing) {
    // Y, the write meets the full disk, a key for the message: the Read does
    // not go on to replace the unsaved catalog with an empty one, and the
    // exit does not go on to end the program.
    startWith("Y{Enter}x");
    buildBigCatalog();
    changesMade = true;
    std::string before = dumpTree(catalogRoot);
    CatalogNode* root = catalogRoot;
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(catalogRoot, root);
    EXPECT_EQ(dumpTree(catalogRoot), before);
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(dir.read("disk/CATALOG.CAT"), kExampleFile);
    EXPECT_EQ(screenText(10, 17, 46), std::string(46, ' ')) << "no read dialog after the failure";

    typeKeys("Y{Enter}x");
    bool confirmed = true;
    ASSERT_TRUE(runsToEnd([&] { confirmed = exitToDos(); }));
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(screenText(11, 27, 25), std::string(25, ' ')) << "no EXIT TO DOS box";
    EXPECT_EQ(dumpTree(catalogRoot), before);
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(namesIn(mount_->path()), std::vector<std::string>{"CATALOG.CAT"});
}

TEST_F(CatalogDiskTest, AReadOnlyDiskLosesNothingAndStillReads) {
    if (!mount_->remountReadOnly()) GTEST_SKIP() << "remounting the tmpfs read-only was refused";
    EXPECT_EQ(failingWrite(), trimmedRight(centred("DISK IS WRITE PROTECTED")));
    EXPECT_TRUE(catalogIoError);
    EXPECT_TRUE(changesMade);
    EXPECT_EQ(dir.read("disk/CATALOG.CAT"), kExampleFile);
    startWith("{Enter}");
    ASSERT_TRUE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_EQ(dumpTree(catalogRoot), kExampleTree);
}

}  // namespace
