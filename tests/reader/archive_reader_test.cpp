/*
 * Scans folders holding archives and checks the directory nodes, entries and marks that come into
 * the catalog. The first fixture builds ARC files byte by byte, so that damage can be put in an
 * exact place; the second has tools such as zip and tar pack a small tree, and its tests skip when
 * a tool is missing. Both map the folder as a drive, scan it into a volume tree that the fixture
 * frees, and forget the host listings at the end. Archive reading, masks and memory budget are
 * program state, so a test must set them before it scans.
 */
#include "reader/archive_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"
#include "platform/files/archive_listing.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/archive_ahead.h"
#include "platform/volume/dir_walk.h"
#include "platform/volume/read_ahead.h"
#include "reader/masks.h"
#include "reader/scan_fixture.h"
#include "support/archive_tools.h"
#include "support/harness.h"
#include "support/read_ahead_setting.h"
#include "support/run_as_nobody.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The low byte goes first whatever the order of the host: 0x12345678 is written as 78 56 34 12.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// One member: its 29-byte header followed by `stored` bytes of data.
std::string member(const std::string& name, uint32_t stored, uint32_t original, uint16_t date,
                   int64_t claimedStored = -1) {
    // A claimedStored of 0 or more makes the header state a compressed size other than the number
    // of data bytes that follow. The default -1 writes the true size. The fields add up to 1 + 1 +
    // 13 + 4 + 2 + 2 + 2 + 4 = 29 bytes.
    std::string h;
    h += '\x1A';
    h += '\x08';  // a compression method
    // At most twelve characters are taken, so the field of 13 ends in at least one zero byte.
    std::string field = name.substr(0, 12);
    field.resize(13, '\0');
    h += field;
    put32(h, claimedStored < 0 ? stored : static_cast<uint32_t>(claimedStored));
    put16(h, date);
    put16(h, 0x6000);  // time, not used
    put16(h, 0xBEEF);  // CRC, not used
    put32(h, original);
    // The data is as long as `stored` says, whatever the header claims. The letter z cannot be
    // mistaken for the 0x1A that begins a header.
    h += std::string(stored, 'z');
    return h;
}

// The length is given because a string made from the bare literal would stop at the zero byte and
// lose the end type.
const std::string kEnd("\x1A\x00", 2);
// Years count from 1980 in the top seven bits. 9 << 9 is 0x1200, 3 << 5 is 0x60, and the day adds
// 2, which gives the 1262 seen in the expected lines.
constexpr uint16_t kDate = (9 << 9) | (3 << 5) | 2;  // 2 March 1989

// Owns the scanned tree through `volume`, which is null until a scan has run. Each later scan
// frees the tree before it, so node pointers from an earlier scan must not be used after it.
class ArchiveReaderTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override {
        if (volume) freeSubtree(volume);
        forgetHostListings();
    }
    // Writes the archive as TOOLS.ARC in the subdirectory UTIL and scans.
    void scanWith(const std::string& bytes) {
        // A second call in the same test overwrites the archive, so the new scan sees only the new
        // bytes.
        dir.write("UTIL/TOOLS.ARC", bytes);
        if (volume) freeSubtree(volume);
        mapFixtureDrive(dir.path());
        volume = scanFixtureVolume();
    }
    Lines members() { return describeMembers(); }
    // Finds the archive's directory node by its path, which directory nodes keep in their text
    // while their name is empty. Each entry becomes name, attribute in hex, size and date in hex,
    // as in "ZED.TXT 00 1000 1262".
    Lines describeMembers() {
        Lines lines;
        bool found = false;
        for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
            if (d->textView() != "\\UTIL\\TOOLS.ARC") continue;
            found = true;
            EXPECT_EQ(d->name(), "");
            for (const CatalogNode* e = d->firstChild; e; e = e->next) {
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, " %02X %.0f %04X", e->attr, e->size, e->date);
                lines.push_back(std::string(e->name()) + buffer);
            }
        }
        // An archive without members also gives no lines. This check tells that apart from a
        // missing directory node.
        EXPECT_TRUE(found) << joinLines(describeVolume(volume));
        return lines;
    }
    // The mark is text on the archive's own file entry in \UTIL, not on the directory node of the
    // same path. An empty result means that the entry has no mark.
    std::string mark() {
        CatalogNode* entry = findEntry(volume, "\\UTIL", "TOOLS.ARC");
        EXPECT_NE(entry, nullptr);
        return entry && entry->hasText() ? std::string(entry->textView()) : std::string();
    }
    TempDir dir;
    CatalogNode* volume = nullptr;
};

TEST_F(ArchiveReaderTest, OnlyTheEndHeaderGivesAnEmptyArchiveDirectoryWithoutMark) {
    scanWith(kEnd);
    EXPECT_EQ(members(), Lines{});
    EXPECT_EQ(mark(), "");
    // The archive directory node stands in the volume's list where the pass
    // made it: after \UTIL, before nothing else.
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\UTIL\\TOOLS.ARC", "\\UTIL", ""}));
}

TEST_F(ArchiveReaderTest, MembersInNameOrderWithTheirSizesAndDatesOneExcluded) {
    // The members are written out of name order, and their dates are a day apart (1262, 1263,
    // 1264), so a date that ended up with the wrong name would show.
    scanWith(member("ZED.TXT", 10, 1000, kDate) + member("OLD.BAK", 3, 30, kDate + 1) +
             member("ALPHA.COM", 0, 77, kDate + 2) + kEnd);
    EXPECT_EQ(members(), (Lines{"ALPHA.COM 00 77 1264", "OLD.BAK 00 30 1263", "ZED.TXT 00 1000 1262"}));
    // The same bytes are scanned again with one exclude mask. Leaving a member out is no damage,
    // so the mark must stay empty.
    maskSet.exclude[0] = "*.BAK";
    excludeActive = true;
    scanWith(member("ZED.TXT", 10, 1000, kDate) + member("OLD.BAK", 3, 30, kDate + 1) +
             member("ALPHA.COM", 0, 77, kDate + 2) + kEnd);
    EXPECT_EQ(members(), (Lines{"ALPHA.COM 00 77 1264", "ZED.TXT 00 1000 1262"}));
    EXPECT_EQ(mark(), "");
}

TEST_F(ArchiveReaderTest, TwoMembersOfOneNameStandLaterFirst) {
    // The original sizes 1 and 2 are what tells the equal names apart. The second one in the file
    // comes out first.
    scanWith(member("SAME.TXT", 1, 1, kDate) + member("SAME.TXT", 1, 2, kDate) + kEnd);
    EXPECT_EQ(members(), (Lines{"SAME.TXT 00 2 1262", "SAME.TXT 00 1 1262"}));
}

TEST_F(ArchiveReaderTest, ATwelveCharacterNameFillsTheEntryAndControlBytesDoNotReachIt) {
    // The first name has exactly twelve characters, the most the header field gives. In the second
    // each control byte turns into an underscore, so the name keeps its length.
    scanWith(member("ABCDEFGH.TXT", 0, 5, kDate) + member(std::string("A\nB\rC.TXT"), 0, 6, kDate) + kEnd);
    EXPECT_EQ(members(), (Lines{"ABCDEFGH.TXT 00 5 1262", "A_B_C.TXT 00 6 1262"}));
}

TEST_F(ArchiveReaderTest, AMemberNameBeginningWithTheEraseMarkIsNeverTakenForAnErasedEntry) {
    // Code 0xAF first marks an erased entry in a catalog; inside a name it
    // is an ordinary character.
    scanWith(member("\xAF" "A.TXT", 0, 5, kDate) + member("B\xAF" ".TXT", 0, 6, kDate) + kEnd);
    // Only the leading 0xAF is replaced. The underscore, code 0x5F, sorts after B, code 0x42,
    // which puts the first member last.
    EXPECT_EQ(members(), (Lines{"B\xAF.TXT 00 6 1262", "_A.TXT 00 5 1262"}));
}

TEST_F(ArchiveReaderTest, MemberNamesInSmallLettersReachTheCatalogInCapitals) {
    // An archive made on another system: names in small and mixed letters.
    // They are catalogued as the directory search gives names (a to z in
    // capitals, other codes as they are), so the upper-case masks and
    // searches find them and they sort among the other names.
    const std::string bytes = member("zed.txt", 1, 10, kDate) + member("f1.txt", 1, 20, kDate) +
                              member("Mixed.Doc", 1, 30, kDate) + member("caf\x82.txt", 1, 40, kDate) +
                              member("old.bak", 1, 50, kDate) + kEnd;
    scanWith(bytes);
    EXPECT_EQ(members(), (Lines{"CAF\x82.TXT 00 40 1262", "F1.TXT 00 20 1262", "MIXED.DOC 00 30 1262",
                                "OLD.BAK 00 50 1262", "ZED.TXT 00 10 1262"}));
    includeActive = true;  // *.COM *.EXE *.TXT *.DOC *.ARC
    // The bytes are the same as before, so the masks alone account for the missing OLD.BAK.
    scanWith(bytes);
    EXPECT_EQ(members(), (Lines{"CAF\x82.TXT 00 40 1262", "F1.TXT 00 20 1262", "MIXED.DOC 00 30 1262",
                                "ZED.TXT 00 10 1262"}));
}

// One damaged file with the members that must still be catalogued from it.
struct DamagedCase {
    const char* what;
    std::string bytes;
    Lines expected;
};

TEST_F(ArchiveReaderTest, DamagedArchivesKeepTheirMembersAndAreMarked) {
    const std::string two = member("ONE.TXT", 4, 40, kDate) + member("TWO.TXT", 5, 50, kDate);
    // Reading goes on by the size in the header. ONE.TXT has 4 data bytes, so a claim of 2 leads
    // to a z where the next 0x1A should be, and TWO.TXT is not reached. A claim of 2^32 - 1 plus
    // the 29 header bytes would be 28 in 32 bits, a place inside the same header.
    const DamagedCase cases[] = {
        {"empty file", "", {}},
        {"not an archive", "PK\x03\x04 this is something else", {}},
        {"data in front of the first header", "x" + two + kEnd, {}},
        {"no end header", two, {"ONE.TXT 00 40 1262", "TWO.TXT 00 50 1262"}},
        {"a header cut short", two + member("CUT.TXT", 0, 1, kDate).substr(0, 20), {"ONE.TXT 00 40 1262", "TWO.TXT 00 50 1262"}},
        {"an end marker without its type", two + "\x1A", {"ONE.TXT 00 40 1262", "TWO.TXT 00 50 1262"}},
        {"a compressed size past the end", member("ONE.TXT", 4, 40, kDate, 1000000) + kEnd, {"ONE.TXT 00 40 1262"}},
        {"a wrong compressed size", member("ONE.TXT", 4, 40, kDate, 2) + member("TWO.TXT", 5, 50, kDate) + kEnd,
         {"ONE.TXT 00 40 1262"}},
        // 29 + size wraps to 0 in 32 bits: the same header again, for ever.
        {"a compressed size that wraps 32 bits", member("LOOP.TXT", 0, 1, kDate, 0xFFFFFFE3u) + kEnd, {"LOOP.TXT 00 1 1262"}},
        {"a compressed size of 2^32 - 1", member("BIG.TXT", 0, 1, kDate, 0xFFFFFFFFu) + kEnd, {"BIG.TXT 00 1 1262"}},
    };
    for (const DamagedCase& c : cases) {
        // Every case replaces TOOLS.ARC and the tree, so no member or mark is left from the case
        // before.
        scanWith(c.bytes);
        EXPECT_EQ(members(), c.expected) << c.what;
        EXPECT_EQ(mark(), "*** CORRUPTED ARCHIVE ***") << c.what;
    }
}

TEST_F(ArchiveReaderTest, ReadHeaderStopsAfterTheMarkerAndAfterAnEndType) {
    // The file has 41 bytes, more than a whole header. Stopping after the first one is therefore
    // due to the wrong marker and not to the end of the file, as pastEnd confirms below.
    dir.write("X.ARC", "Q" + std::string(40, 'q'));
    mapFixtureDrive(dir.path());
    // With reading off the scan makes a plain file entry, without mark or directory node, so what
    // is found later comes from the direct call.
    archiveReadOn = false;  // read it by hand below
    volume = scanFixtureVolume();
    archiveReadOn = true;
    CatalogNode* entry = findEntry(volume, "", "X.ARC");
    ASSERT_NE(entry, nullptr);
    {
        VolumeWalkGuard guard;
        readArchive(guard.walk(), volume, "", entry);
    }
    EXPECT_EQ(arcReader.header[0], 'Q');
    EXPECT_EQ(arcReader.header[1], 0);  // never read
    EXPECT_FALSE(arcReader.pastEnd);
    EXPECT_EQ(entry->textView(), "*** CORRUPTED ARCHIVE ***");
    // The directory node is made even though the file turns out to be no archive; it only stays
    // without entries.
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\X.ARC", ""}));
}

TEST_F(ArchiveReaderTest, LowMemorySkipsTheArchiveOrStopsItsMemberLoop) {
    std::string many;
    // The names run from M100.TXT to M149.TXT, all of equal length and with no data, so the
    // headers follow each other directly.
    for (int i = 0; i < 50; ++i) many += member("M" + std::to_string(100 + i) + ".TXT", 0, 1, kDate);
    many += kEnd;
    dir.write("X.ARC", many);
    mapFixtureDrive(dir.path());
    archiveReadOn = false;
    volume = scanFixtureVolume();
    archiveReadOn = true;
    CatalogNode* entry = findEntry(volume, "", "X.ARC");
    ASSERT_NE(entry, nullptr);
    setMemoryBudget(5000);
    VolumeWalkGuard guard;
    readArchive(guard.walk(), volume, "", entry);  // at the threshold: neither listed nor marked
    EXPECT_EQ(directoryTexts(volume), (Lines{""}));
    EXPECT_FALSE(entry->hasText());
    // The budget is the threshold of 5000 plus the archive's directory node, its path text and
    // twenty entries. The loop checks memory as it goes and so stops at 20 of the 50 members.
    setMemoryBudget(5000 + NodeSize + TextSize + 20 * NodeSize);
    readArchive(guard.walk(), volume, "", entry);
    Lines texts = directoryTexts(volume);
    ASSERT_EQ(texts.size(), 2u);
    int count = 0;
    // The newest directory node stands first in the volume, so firstChild is the archive and its
    // own children are the members.
    for (const CatalogNode* e = volume->firstChild->firstChild; e; e = e->next) ++count;
    EXPECT_EQ(count, 20);
    EXPECT_LE(memoryFree(), 5000u);
    EXPECT_TRUE(outOfMemory);
}

// The archives of today's formats, made by Debian's tools in the test's
// folder.
class ListedArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override {
        if (volume) freeSubtree(volume);
        forgetHostListings();
    }
    // Makes the archives with the shell command in the folder (where the
    // tree of writeMemberTree stands as "src", and the archives go into
    // UTIL), then moves the tree away and scans the folder.
    void makeAndScan(const std::string& command) {
        // The tree is packed as "src" and removed only when the command succeeds. The scan then
        // sees its files inside the archives alone, not as plain folders as well.
        writeMemberTree(dir, "src");
        dir.mkdir("UTIL");
        std::string output;
        ASSERT_EQ(shellIn(dir.path(), command + " && rm -r src", &output), 0) << output;
        scan();
    }
    void scan() {
        if (volume) freeSubtree(volume);
        mapFixtureDrive(dir.path());
        // The flag is cleared before each scan, so that a test with several scans reads the result
        // of the latest one and not of an earlier shortage.
        outOfMemory = false;
        volume = scanFixtureVolume();
    }
    // Every directory node below \UTIL (the archives' and their folders'),
    // in the volume's order, with its long name, and its entries with
    // theirs.
    Lines describeArchives() {
        Lines lines;
        for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
            // The backslash at the end of the prefix leaves \UTIL itself out, so only nodes made
            // from archives are described.
            if (!d->textView().starts_with("\\UTIL\\")) continue;
            lines.push_back("[" + std::string(d->textView()) + "] " + std::string(d->longName()));
            for (const CatalogNode* e = d->firstChild; e; e = e->next) {
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, " %02X %.0f %04X", e->attr, e->size, e->date);
                std::string line = "  " + std::string(e->name()) + buffer + " " + std::string(e->longName());
                // A mark or other text on an entry is added in braces. The expected lines have
                // none, so an unexpected text makes the comparison fail.
                if (e->hasText()) line += " {" + std::string(e->textView()) + "}";
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::string markOf(const std::string& name) {
        CatalogNode* entry = findEntry(volume, "\\UTIL", name);
        EXPECT_NE(entry, nullptr) << name;
        return entry && entry->hasText() ? std::string(entry->textView()) : std::string();
    }
    TempDir dir;
    CatalogNode* volume = nullptr;
};

constexpr uint16_t kMarch1989 = (9 << 9) | (3 << 5) | 2;
// 30 << 9 is 0x3C00, 12 << 5 is 0x180 and 24 is 0x18, together 0x3D98. The second date shows that
// each member keeps its own.
constexpr uint16_t kChristmas2010 = (30 << 9) | (12 << 5) | 24;

// What the tree of writeMemberTree, under "src" in an archive of that
// name, becomes: the archive's node and one for each folder, the newest
// first, each with its long name (its host path below the volume).
Lines catalogedTree(const std::string& archive, const std::string& hostName) {
    char march[8], christmas[8];
    std::snprintf(march, sizeof march, "%04X", kMarch1989);
    std::snprintf(christmas, sizeof christmas, "%04X", kChristmas2010);
    const std::string a = "\\UTIL\\" + archive, h = "/UTIL/" + hostName, m = march;
    // Folders carry attribute 10 and size -1. The archive's node has a long name only when the
    // host name differs from the short one: "T.TAR" gives none, while "t.7z" gives "/UTIL/t.7z".
    return {
        "[" + a + "\\SRC\\EMPTY] " + h + "/src/empty",
        "[" + a + "\\SRC\\DOCS\\DEEP] " + h + "/src/docs/deep",
        "  F.DAT 00 5 " + std::string(christmas) + " f.dat",
        "[" + a + "\\SRC\\DOCS] " + h + "/src/docs",
        "  CAF\x82.TXT 00 5 " + m + " caf\xC3\xA9.txt",
        "  DEEP 10 -1 " + m + " deep",
        "[" + a + "\\SRC] " + h + "/src",
        "  A.TXT 00 6 " + m + " a.txt",
        "  DOCS 10 -1 " + m + " docs",
        "  EMPTY 10 -1 " + m + " empty",
        "  README~1.TXT 00 2 " + m + " Read Me.txt",
        "[" + a + "] " + (hostName == archive ? std::string() : h),
        "  SRC 10 -1 " + m + " src",
    };
}

TEST_F(ListedArchiveTest, EachFolderInsideAnArchiveBecomesADirectoryNodeBelowTheArchives) {
    struct FormatCase {
        const char* name;      // as the folder holds it
        const char* dosName;   // its short name
        const char* command;
        std::vector<std::string> tools;
    };
    // A short name drops inner dots and keeps six characters before ~1 when the host name does not
    // fit. "Tools.tar.gz" becomes TOOLST~1.GZ, and "t.cpio" needs ~1 because its extension is cut
    // to CPI.
    const FormatCase cases[] = {
        {"tools.zip", "TOOLS.ZIP", "zip -qr UTIL/tools.zip src", {"zip"}},
        {"Tools.tar.gz", "TOOLST~1.GZ", "tar czf UTIL/Tools.tar.gz src", {"tar", "gzip"}},
        {"T.TAR", "T.TAR", "tar cf UTIL/T.TAR src", {"tar"}},
        {"t.7z", "T.7Z", "7z a -bd -bso0 -bsp0 UTIL/t.7z src", {"7z"}},
        {"t.tar.xz", "TTAR~1.XZ", "tar cJf UTIL/t.tar.xz src", {"tar", "xz"}},
        {"t.cpio", "T~1.CPI", "find src | cpio -o -H newc --quiet > UTIL/t.cpio", {"cpio"}},
    };
    std::string missing;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string tool = missingTool(c.tools); !tool.empty()) {
            // A missing tool leaves out its own format only. The names are gathered and reported
            // once the other formats have been tried.
            missing += " " + tool;
            continue;
        }
        makeAndScan(c.command);
        EXPECT_EQ(describeArchives(), catalogedTree(c.dosName, c.name));
        EXPECT_EQ(markOf(c.dosName), "");
        // The archive's own entry stays a file of its directory.
        CatalogNode* entry = findEntry(volume, "\\UTIL", c.dosName);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->attr & kAttrDirectory, 0);
        EXPECT_FALSE(outOfMemory);
        std::string output;
        // UTIL is removed so that the next archive is alone in it; otherwise the description would
        // include the nodes of both.
        shellIn(dir.path(), "rm -r UTIL", &output);
    }
    if (!missing.empty()) GTEST_SKIP() << "not installed, their formats not tried:" << missing;
}

TEST_F(ListedArchiveTest, TheScreenIsToldOfEachArchiveAndShownAtOnceBeforeACompressedTar) {
    if (std::string tool = missingTool({"zip", "tar", "gzip"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
    writeMemberTree(dir, "src");
    ASSERT_EQ(shellIn(dir.path(), "mkdir UTIL && zip -qr UTIL/a.zip src && tar czf UTIL/b.tgz src && tar cf UTIL/c.tar src && "
                                  "rm -r src"),
              0);
    // The callbacks capture nothing and reach the trace through this static pointer. It is set
    // before the scan and cleared after it, since the trace is a local of the test.
    static Lines* told = nullptr;
    Lines trace;
    told = &trace;
    ScanReport report;
    report.directory = [](std::string_view path) { told->push_back("dir [" + std::string(path) + "]"); };
    report.showNow = [] { told->push_back("shown"); };
    mapFixtureDrive(dir.path());
    volume = scanFixtureVolume(report);
    told = nullptr;
    // Only the tar that is decompressed whole is shown before it is read;
    // the folders inside an archive are made from its list, not read.
    EXPECT_EQ(trace, (Lines{"dir []", "dir [\\UTIL]", "dir [\\UTIL\\A.ZIP]", "dir [\\UTIL\\B.TGZ]", "shown",
                            "dir [\\UTIL\\C.TAR]"}));
}

TEST_F(ListedArchiveTest, WithArchiveReadingOffOrForAnotherExtensionTheFileIsAFile) {
    if (!toolInstalled("zip")) GTEST_SKIP() << "zip is not installed";
    writeMemberTree(dir, "src");
    // Four copies of one zip differ only in name. Just a.zip has both a base name and the
    // extension; a.zip.bak ends in another one, and .zip and zip lack one of the two parts.
    ASSERT_EQ(shellIn(dir.path(), "mkdir UTIL && zip -qr UTIL/a.zip src && cp UTIL/a.zip UTIL/a.zip.bak && "
                                  "cp UTIL/a.zip UTIL/.zip && cp UTIL/a.zip UTIL/zip && rm -r src"),
              0);
    scan();
    Lines texts = directoryTexts(volume);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "\\UTIL\\A.ZIP"), 1) << joinLines(texts);
    EXPECT_EQ(texts.size(), 2u + 5u) << joinLines(texts);  // "", \\UTIL, \\UTIL\\A.ZIP and its four folders
    archiveReadOn = false;
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\UTIL", ""}));
    // With reading off all four files are still entries of \UTIL. Only the nodes below it are
    // gone.
    EXPECT_EQ(entryNames(volume, "\\UTIL").size(), 4u);
}

TEST_F(ListedArchiveTest, MembersPassTheMasksAndFoldersAlways) {
    if (!toolInstalled("zip")) GTEST_SKIP() << "zip is not installed";
    includeActive = true;  // *.COM *.EXE *.TXT *.DOC *.ARC: not *.ZIP
    // The sixth include mask lets the archive's own entry through, without which its members would
    // not be read at all.
    maskSet.include[5] = "*.ZIP";
    makeAndScan("zip -qr UTIL/tools.zip src");
    // DOCS and EMPTY match no include mask and still appear, because they are folders. "Read
    // Me.txt" passes as README~1.TXT.
    EXPECT_EQ(entryNames(volume, "\\UTIL\\TOOLS.ZIP\\SRC"), (Lines{"A.TXT", "DOCS", "EMPTY", "README~1.TXT"}));
    EXPECT_EQ(entryNames(volume, "\\UTIL\\TOOLS.ZIP\\SRC\\DOCS\\DEEP"), Lines{});  // F.DAT is no *.TXT
    // An archive whose own name the masks leave out is not read.
    maskSet.include[5] = "*.ARC";
    // The archive is unchanged in the folder; only the mask that let it in has been replaced.
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\UTIL", ""}));
}

TEST_F(ListedArchiveTest, NamesThatWouldLeadOutOfTheArchiveStayNamesInsideIt) {
    if (!toolInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    dir.mkdir("UTIL");
    // Python's tarfile writes a member's name as it is given ("\\" too, which
    // a zip reader would take for a separator).
    ASSERT_EQ(pythonIn(dir.path(), R"(
import io, tarfile
with tarfile.open('UTIL/evil.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    for name in ['../../etc/passwd', '/abs/x.txt', 'back\\slash.txt', 'ctl\x01.txt', './dot.txt', 'a//b.txt',
                 'dup.txt', 'dup.txt', 'deep/../up.txt', 'emptydir/']:
        info = tarfile.TarInfo(name)
        if name.endswith('/'):
            info.type = tarfile.DIRTYPE
        else:
            info.size = 4
        t.addfile(info, io.BytesIO(b'data'))
)"),
              0);
    scan();
    Lines texts = directoryTexts(volume);
    // Apart from the volume's root and \UTIL, every directory must lie at or below the archive. A
    // node such as \ETC or \ABS would mean that a member name had been followed outwards.
    for (const std::string& text : texts)
        EXPECT_TRUE(text.empty() || text == "\\UTIL" || text.starts_with("\\UTIL\\EVIL.TAR")) << text;
    // Every part of a name but the empty and "." ones is a name inside the
    // archive: ".." a folder there, whose long name is "..".
    CatalogNode* top = findEntry(volume, "\\UTIL\\EVIL.TAR", "DOT.TXT");
    ASSERT_NE(top, nullptr) << joinLines(describeArchives());
    Lines names = entryNames(volume, "\\UTIL\\EVIL.TAR");
    // Ten names reach the top: "..", "abs", "a", "deep", "emptydir", "dot.txt", the two with a
    // backslash or a control byte, and "dup.txt" twice. Members of equal name are not merged.
    EXPECT_EQ(names.size(), 10u) << joinLines(describeArchives());
    // Compares by host name, sorted, so the test does not depend on the short names or on the
    // order they give the entries.
    auto longNames = [&](const std::string& text) {
        Lines out;
        for (const CatalogNode* d = volume->firstChild; d; d = d->next)
            if (d->textView() == text)
                for (const CatalogNode* e = d->firstChild; e; e = e->next) out.emplace_back(hostNameOf(e));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(longNames("\\UTIL\\EVIL.TAR"),
              (Lines{"..", "a", "abs", "back\\slash.txt", "ctl\x01.txt", "deep", "dot.txt", "dup.txt", "dup.txt",
                     "emptydir"}));
    // The entry is looked up by its long name, because its short name is made by the program and
    // is needed for the paths below.
    CatalogNode* dots = nullptr;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        if (d->textView() == "\\UTIL\\EVIL.TAR")
            for (CatalogNode* e = d->firstChild; e; e = e->next)
                if (e->longName() == "..") dots = e;
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->attr, kAttrDirectory);
    std::string dotsDir = "\\UTIL\\EVIL.TAR\\" + std::string(dots->name());
    // "../../etc/passwd" becomes nested folders: the top holds "..", that holds another "..", and
    // the second holds "etc". Both get the same short name, as they are in different folders.
    EXPECT_EQ(longNames(dotsDir), Lines{".."});
    EXPECT_EQ(longNames(dotsDir + "\\" + std::string(dots->name())), Lines{"etc"});
    // In "deep/../up.txt" the two dots do not cancel "deep": up.txt lies in a folder ".." below
    // it.
    EXPECT_EQ(longNames("\\UTIL\\EVIL.TAR\\DEEP"), Lines{".."});
    // No short name holds a character the catalog's lines cannot.
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            for (char c : e->name()) EXPECT_GE(static_cast<unsigned char>(c), 32) << e->longName();
}

TEST_F(ListedArchiveTest, DamagedEncryptedAndPartlyReadArchivesSaySoOnTheirEntries) {
    if (std::string tool = missingTool({"zip", "7z", "tar", "gzip"}); !tool.empty())
        GTEST_SKIP() << tool << " is not installed";
    writeMemberTree(dir, "src");
    dir.mkdir("UTIL");
    // Members that do not compress: the whole file is read to pass them.
    for (int i = 0; i < 8; ++i) dir.write("big/" + std::to_string(i) + ".bin", noiseBytes(300000, i + 1));
    // The switch -mhe=on encrypts the list of names too, which makes hidden.7z unreadable as a
    // list. In locked.7z only the contents are encrypted, so its names can still be catalogued.
    ASSERT_EQ(shellIn(dir.path(), "zip -qr UTIL/good.zip src && 7z a -bd -bso0 -bsp0 -psecret -mhe=on UTIL/hidden.7z src && "
                                  "7z a -bd -bso0 -bsp0 -psecret UTIL/locked.7z src && tar czf UTIL/big.tgz big && "
                                  "echo 'not a zip at all' > UTIL/text.zip && : > UTIL/empty.zip && rm -r src big"),
              0);
    std::string zip = dir.read("UTIL/good.zip");
    // The cut is at half the offset of the first central directory record, whose signature is PK
    // 01 02. The directory at the end is lost, and members can be found only by their local
    // headers at the front.
    dir.write("UTIL/cut.zip", zip.substr(0, zip.find("PK\x01\x02") / 2));
    archiveReadLimit = 700000;  // big.tgz holds 2.4 MB
    scan();
    EXPECT_EQ(markOf("GOOD.ZIP"), "");
    EXPECT_EQ(markOf("CUT.ZIP"), kCorruptedArchive);
    EXPECT_FALSE(entryNames(volume, "\\UTIL\\CUT.ZIP").empty());  // the members before the cut
    EXPECT_EQ(markOf("TEXT.ZIP"), kCorruptedArchive);
    EXPECT_EQ(markOf("EMPTY.ZIP"), kCorruptedArchive);
    EXPECT_EQ(entryNames(volume, "\\UTIL\\TEXT.ZIP"), Lines{});
    EXPECT_EQ(markOf("HIDDEN.7Z"), kEncryptedArchiveList);
    EXPECT_EQ(entryNames(volume, "\\UTIL\\HIDDEN.7Z"), Lines{});
    EXPECT_EQ(markOf("LOCKED.7Z"), "");  // its members encrypted, its list not
    EXPECT_EQ(entryNames(volume, "\\UTIL\\LOCKED.7Z"), Lines{"SRC"});
    EXPECT_EQ(markOf("BIG.TGZ"), kArchiveListedInPart);
    // The 8 files of 300000 bytes exceed the limit of 700000, so some names must be listed and
    // some must be missing. The exact number is left open.
    Lines part = entryNames(volume, "\\UTIL\\BIG.TGZ\\BIG");
    EXPECT_FALSE(part.empty());
    EXPECT_LT(part.size(), 8u);
    archiveReadLimit = 0;  // no bound
    // The same file is scanned again without a bound. Now it is listed whole and its entry has no
    // mark, so the mark above came from the limit alone.
    scan();
    EXPECT_EQ(markOf("BIG.TGZ"), "");
    EXPECT_EQ(entryNames(volume, "\\UTIL\\BIG.TGZ\\BIG").size(), 8u);
    EXPECT_FALSE(outOfMemory);
}

TEST_F(ListedArchiveTest, AnArchiveTheUserMayNotOpenIsAPartNotRead) {
    if (!toolInstalled("zip")) GTEST_SKIP() << "zip is not installed";
    makeAndScan("zip -qr UTIL/secret.zip src");
    openToEveryone(dir.path());
    // The folder stays readable to others while the zip is open to its owner only. Its entry can
    // thus be listed, but its contents cannot be opened.
    chmod(dir.file("UTIL").c_str(), 0755);
    chmod(dir.file("UTIL/secret.zip").c_str(), 0600);
    // The tree is scanned, described and freed inside the function, and only text comes back. The
    // fixture's own volume, scanned earlier with full rights, is not touched.
    std::optional<std::string> result = runAsNobody([this] {
        static std::string* told = nullptr;
        std::string out;
        told = &out;
        mapFixtureDrive(dir.path());
        ScanReport report;
        report.unread = [](std::string_view path) { *told += "unread [" + std::string(path) + "]\n"; };
        CatalogNode* v = scanFixtureVolume(report);
        out += joinLines(describeVolume(v));
        freeSubtree(v);
        return out;
    });
    if (!result) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    // Searching backwards from position 0 matches only at the very start. The report must come
    // first, then the archive's node without entries, then \UTIL.
    EXPECT_EQ(result->rfind("unread [\\UTIL\\SECRET.ZIP]\n[\\UTIL\\SECRET.ZIP]\n[\\UTIL]", 0), 0u) << *result;
    EXPECT_EQ(result->find("CORRUPTED"), std::string::npos) << *result;
}

TEST_F(ListedArchiveTest, MembersStopAtTheFreeMemoryThreshold) {
    if (!toolInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    dir.mkdir("UTIL");
    ASSERT_EQ(pythonIn(dir.path(), R"(
import zipfile
with zipfile.ZipFile('UTIL/many.zip', 'w') as z:
    for i in range(2000):
        z.writestr('d%d/member%04d.txt' % (i % 10, i), '')
)"),
              0);
    // The first scan has no tight budget and proves that all 2000 members can be read, so a
    // shortage below is due to the budgets.
    scan();
    ASSERT_FALSE(outOfMemory);
    size_t members = 0;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        if (d->textView().starts_with("\\UTIL\\MANY.ZIP\\"))
            for (const CatalogNode* e = d->firstChild; e; e = e->next) ++members;
    EXPECT_EQ(members, 2000u);
    // Budgets that end the reading before, in and after the list: never
    // below the threshold by more than one node with its long name, and the
    // flag set.
    freeSubtree(volume);
    // The pointer is cleared because scan and TearDown free whatever it holds.
    volume = nullptr;
    for (uint64_t budget : {6000u, 30000u, 90000u}) {
        // Forgetting the listings makes every budget start from the same state instead of using
        // what the scan before had read.
        forgetHostListings();
        setMemoryBudget(budget);
        scan();
        EXPECT_TRUE(outOfMemory) << budget;
        EXPECT_GT(memoryFree() + NodeSize + longNameCharge(20), kReadMemoryThreshold) << budget;
        freeSubtree(volume);
        volume = nullptr;
        // Once the tree is freed, the balance must equal the budget again: what a scan that
        // stopped early had charged is given back in full.
        EXPECT_EQ(memoryBalance(), static_cast<int64_t>(budget)) << budget;
    }
}

TEST_F(ListedArchiveTest, TheReadAheadListsTheArchivesOfAFolderOnItsThreadsAndTheCatalogIsTheSame) {
    if (!toolInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    // Zips in the top folder and in folders beside and below it, and an ARC.
    ASSERT_EQ(pythonIn(dir.path(), R"(
import os, zipfile
for folder in ['.', 'a', 'a/b', 'c']:
    os.makedirs(folder, exist_ok=True)
    for i in range(25):
        with zipfile.ZipFile('%s/z%02d.zip' % (folder, i), 'w') as z:
            for j in range(8):
                z.writestr('sub%d/m%d.txt' % (j % 2, j), 'x' * (i + j))
)"),
              0);
    dir.write("a/old.arc", oneMemberArchive());
    // The catalogs are written to a folder of their own, so they do not turn up in the next scan
    // of the archives.
    TempDir written;
    // The scan with no threads is the standard that the others are compared with, in catalog bytes
    // and in screen contents.
    RecordedScan alone = recordScan(dir.path(), 0, written.path());
    EXPECT_EQ(archiveAheadStats().listedByThreads, 0u);
    // Four folders with 25 zips each make 100. The ARC in folder a is not part of this count.
    EXPECT_EQ(archiveAheadStats().listedByWalk, 100u);
    for (int threads : {1, 4, kDefaultReadAheadThreads}) {
        RecordedScan ahead = recordScan(dir.path(), threads, written.path());
        EXPECT_EQ(ahead.catalogFile, alone.catalogFile) << threads;
        EXPECT_EQ(ahead.screen, alone.screen) << threads;
        ArchiveAheadStats stats = archiveAheadStats();
        EXPECT_EQ(stats.queued, 100u) << threads;
        // The split between threads and walk varies from run to run, so only the sum is fixed:
        // less those given up, it is one listing for each of the 100 zips.
        EXPECT_EQ(stats.listedByThreads + stats.listedByWalk - stats.givenUp, 100u) << threads;
        // A walk held up a little before each archive (as one that has much
        // else to do is) leaves the threads time to list the others: they do.
        ReadAheadSetting setting(threads);
        mapFixtureDrive(dir.path());
        ScanReport slow;
        slow.directory = [](std::string_view path) {
            if (path.ends_with(".ZIP")) usleep(2000);
        };
        // Only the counts of this scan matter, so its tree is freed at once.
        freeSubtree(scanFixtureVolume(slow));
        EXPECT_GT(archiveAheadStats().listedByThreads, 0u) << threads;
    }
    EXPECT_FALSE(alone.catalogFile.empty());
    // Equal catalogs would prove little if the archives were absent from all of them. This looks
    // for a folder inside the last zip of the deepest folder.
    EXPECT_NE(alone.catalogFile.find("\\A\\B\\Z24.ZIP\\SUB1"), std::string::npos);
}

TEST_F(ListedArchiveTest, TheCatalogOfAFolderOfArchivesReadsBackTheSame) {
    if (std::string tool = missingTool({"zip", "tar", "gzip", "python3"}); !tool.empty())
        GTEST_SKIP() << tool << " is not installed";
    writeMemberTree(dir, "src");
    ASSERT_EQ(shellIn(dir.path(), "mkdir UTIL && zip -qr UTIL/t.zip src && tar czf 'UTIL/Odd Name.tgz' src && rm -r src"), 0);
    // The names are those most likely to change on the way through a file: two dots, control
    // bytes, a backslash, letters outside ASCII, and blanks at both ends.
    ASSERT_EQ(pythonIn(dir.path(), R"(
import zipfile
with zipfile.ZipFile('UTIL/names.zip', 'w') as z:
    for name in ['../up.txt', 'ctl\x7f\x01.txt', 'back\\slash', 'caf\u00e9/\u65e5\u672c.txt', ' blank ']:
        z.writestr(name, 'x')
)"),
              0);
    TempDir written;
    RecordedScan scanned = recordScan(dir.path(), 0, written.path());
    ASSERT_FALSE(scanned.catalogFile.empty());
    // Read back and written again: the same bytes, the trailer of long
    // names included.
    mapDrive('B', written.path());
    // The catalog is loaded under a new root, apart from the scanned tree. The root belongs to
    // this test and is freed once the second file is written.
    CatalogNode* root = newNode();
    root->setName("root");
    ASSERT_TRUE(loadCatalogFile("B:\\SCAN.CAT", root));
    ASSERT_TRUE(saveCatalogFile("B:\\AGAIN.CAT", root));
    freeSubtree(root);
    // Comparing bytes covers order, sizes, dates and names at once, without walking either tree.
    EXPECT_EQ(written.read("AGAIN.CAT"), scanned.catalogFile);
    // Without a trailer in the file the comparison could pass and say nothing about the long
    // names.
    EXPECT_NE(scanned.catalogFile.find("TAVIX-TRAILER"), std::string::npos);
}

}  // namespace
