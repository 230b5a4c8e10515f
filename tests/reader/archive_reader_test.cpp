#include "reader/archive_reader.h"

#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/dir_walk.h"
#include "reader/masks.h"
#include "reader/scan_fixture.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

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
    std::string h;
    h += '\x1A';
    h += '\x08';  // a compression method
    std::string field = name.substr(0, 12);
    field.resize(13, '\0');
    h += field;
    put32(h, claimedStored < 0 ? stored : static_cast<uint32_t>(claimedStored));
    put16(h, date);
    put16(h, 0x6000);  // time, not used
    put16(h, 0xBEEF);  // CRC, not used
    put32(h, original);
    h += std::string(stored, 'z');
    return h;
}

const std::string kEnd("\x1A\x00", 2);
constexpr uint16_t kDate = (9 << 9) | (3 << 5) | 2;  // 2 March 1989

class ArchiveReaderTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override {
        if (volume) freeSubtree(volume);
        forgetHostListings();
    }
    // Writes the archive as TOOLS.ARC in the subdirectory UTIL and scans.
    void scanWith(const std::string& bytes) {
        dir.write("UTIL/TOOLS.ARC", bytes);
        if (volume) freeSubtree(volume);
        mapFixtureDrive(dir.path());
        volume = scanFixtureVolume();
    }
    Lines members() { return describeMembers(); }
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
        EXPECT_TRUE(found) << joinLines(describeVolume(volume));
        return lines;
    }
    std::string mark() {
        CatalogNode* entry = findEntry(volume, "\\UTIL", "TOOLS.ARC");
        EXPECT_NE(entry, nullptr);
        return entry && entry->text ? std::string(entry->textView()) : std::string();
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
    scanWith(member("ZED.TXT", 10, 1000, kDate) + member("OLD.BAK", 3, 30, kDate + 1) +
             member("ALPHA.COM", 0, 77, kDate + 2) + kEnd);
    EXPECT_EQ(members(), (Lines{"ALPHA.COM 00 77 1264", "OLD.BAK 00 30 1263", "ZED.TXT 00 1000 1262"}));
    maskSet.exclude[0] = "*.BAK";
    excludeActive = true;
    scanWith(member("ZED.TXT", 10, 1000, kDate) + member("OLD.BAK", 3, 30, kDate + 1) +
             member("ALPHA.COM", 0, 77, kDate + 2) + kEnd);
    EXPECT_EQ(members(), (Lines{"ALPHA.COM 00 77 1264", "ZED.TXT 00 1000 1262"}));
    EXPECT_EQ(mark(), "");
}

TEST_F(ArchiveReaderTest, TwoMembersOfOneNameStandLaterFirst) {
    scanWith(member("SAME.TXT", 1, 1, kDate) + member("SAME.TXT", 1, 2, kDate) + kEnd);
    EXPECT_EQ(members(), (Lines{"SAME.TXT 00 2 1262", "SAME.TXT 00 1 1262"}));
}

TEST_F(ArchiveReaderTest, ATwelveCharacterNameFillsTheEntryAndControlBytesDoNotReachIt) {
    scanWith(member("ABCDEFGH.TXT", 0, 5, kDate) + member(std::string("A\nB\rC.TXT"), 0, 6, kDate) + kEnd);
    EXPECT_EQ(members(), (Lines{"ABCDEFGH.TXT 00 5 1262", "A_B_C.TXT 00 6 1262"}));
}

TEST_F(ArchiveReaderTest, AMemberNameBeginningWithTheEraseMarkIsNeverTakenForAnErasedEntry) {
    // Code 0xAF first marks an erased entry in a catalog; inside a name it
    // is an ordinary character.
    scanWith(member("\xAF" "A.TXT", 0, 5, kDate) + member("B\xAF" ".TXT", 0, 6, kDate) + kEnd);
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
    scanWith(bytes);
    EXPECT_EQ(members(), (Lines{"CAF\x82.TXT 00 40 1262", "F1.TXT 00 20 1262", "MIXED.DOC 00 30 1262",
                                "ZED.TXT 00 10 1262"}));
}

struct DamagedCase {
    const char* what;
    std::string bytes;
    Lines expected;
};

TEST_F(ArchiveReaderTest, DamagedArchivesKeepTheirMembersAndAreMarked) {
    const std::string two = member("ONE.TXT", 4, 40, kDate) + member("TWO.TXT", 5, 50, kDate);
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
        scanWith(c.bytes);
        EXPECT_EQ(members(), c.expected) << c.what;
        EXPECT_EQ(mark(), "*** CORRUPTED ARCHIVE ***") << c.what;
    }
}

TEST_F(ArchiveReaderTest, ReadHeaderStopsAfterTheMarkerAndAfterAnEndType) {
    dir.write("X.ARC", "Q" + std::string(40, 'q'));
    mapFixtureDrive(dir.path());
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
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\X.ARC", ""}));
}

TEST_F(ArchiveReaderTest, LowMemorySkipsTheArchiveOrStopsItsMemberLoop) {
    std::string many;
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
    setMemoryBudget(5000 + NodeSize + TextSize + 20 * NodeSize);
    readArchive(guard.walk(), volume, "", entry);
    Lines texts = directoryTexts(volume);
    ASSERT_EQ(texts.size(), 2u);
    int count = 0;
    for (const CatalogNode* e = volume->firstChild->firstChild; e; e = e->next) ++count;
    EXPECT_EQ(count, 20);
    EXPECT_LE(memoryFree(), 5000u);
    EXPECT_TRUE(outOfMemory);
}

}  // namespace
