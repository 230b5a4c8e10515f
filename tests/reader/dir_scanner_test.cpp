#include "reader/dir_scanner.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/scratch_mount.h"
#include "platform/volume/ahead_pool.h"
#include "platform/volume/dir_walk.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/host/memory_budget.h"
#include "platform/volume/read_ahead.h"
#include "support/run_as_nobody.h"
#include "reader/masks.h"
#include "reader/scan_fixture.h"
#include "support/deep_tree.h"
#include "support/harness.h"
#include "support/read_ahead_setting.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// What a test does to the tree at the moment the walk (or a read-ahead
// thread) opens a subdirectory; called on the thread that opens.
std::function<void(int parentFd, const char* hostName)> beforeOpening;
void callBeforeOpening(int parentFd, const char* hostName) {
    if (beforeOpening) beforeOpening(parentFd, hostName);
}

// Whether an entry of that name is anywhere in the volume.
bool holdsEntry(const CatalogNode* volume, std::string_view name) {
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            if (e->name() == name) return true;
    return false;
}

// The read-ahead's settings a test compares: none, one thread, a few, and
// the built-in number.
constexpr int kThreadCounts[] = {0, 1, 3, kDefaultReadAheadThreads};

void setMtime(const std::string& path, int year, int month, int day) { setNoonDate(path, year, month, day); }

// Names of every kind, links, pipes and devices, hidden files, dates from
// before 1980 to after 2107, sizes, archives good and damaged, and the
// label file.
void buildNamesKindsAndDates(const TempDir& d) {
    d.write(".tavix-label", "KINDS");
    d.write("README.TXT", "12345");
    d.write("readme.txt", "a namesake in another case");
    d.write("Holiday Photo 1.jpeg", std::string(3000, 'p'));
    d.write("Holiday Photo 2.jpeg", "");
    d.write(".profile", "hidden");
    d.write("bad\xFFname.txt", "");
    d.write("new\nline", "");
    d.write("tools.arc", oneMemberArchive());
    d.write("broken.arc", "PK not an archive");
    d.write("long archive name.arc", oneMemberArchive());
    d.mkdir("Sub Dir/inner/deepest");
    d.write("Sub Dir/inner/deepest/bottom.doc", "bottom");
    d.mkdir(".hidden dir");
    d.write(".hidden dir/in.txt", "in");
    d.mkdir("empty");
    symlink("Sub Dir", d.file("link to dir").c_str());
    symlink("README.TXT", d.file("link.txt").c_str());
    symlink("nowhere", d.file("dangling").c_str());
    mkfifo(d.file("fifo.arc").c_str(), 0644);
    mknod(d.file("zero.dev").c_str(), S_IFCHR | 0666, makedev(1, 5));
    chmod(d.file("README.TXT").c_str(), 0444);
    setMtime(d.file("README.TXT"), 1975, 6, 1);
    setMtime(d.file("readme.txt"), 2150, 1, 1);
    setMtime(d.file("Holiday Photo 1.jpeg"), 1999, 12, 31);
    setMtime(d.file("Sub Dir"), 2001, 9, 9);
}

// Directories of every size around the pieces the read-ahead looks at
// (kAheadChunk entries), and many of them, some deep.
void buildManyDirectories(const TempDir& d) {
    const size_t sizes[] = {0, 1, kAheadChunk - 1, kAheadChunk, kAheadChunk + 1, 2 * kAheadChunk + 5};
    for (int a = 0; a < 12; ++a) {
        std::string top = "dir" + std::to_string(a);
        d.mkdir(top);
        for (int b = 0; b < 8; ++b) {
            std::string sub = top + "/" + (b % 2 ? "Sub Folder " : "s") + std::to_string(b);
            d.mkdir(sub);
            size_t n = sizes[(a + b) % 6];
            for (size_t f = 0; f < n; ++f)
                d.write(sub + "/" + (f % 3 ? "f" + std::to_string(f) + ".dat" : "Long Name " + std::to_string(f) + ".text"),
                        std::string(f % 7, 'x'));
            if (b == 3) d.mkdir(sub + "/a/b/c/d");
        }
    }
}

// A chain deeper than the levels the walk keeps open, with a sibling
// directory and a file at every level.
void buildChainWithSiblings(const TempDir& d) {
    std::string path;
    for (int level = 0; level < static_cast<int>(kHeldLevels) + 40; ++level) {
        path += (path.empty() ? "" : "/") + std::string("c");
        d.mkdir(path + "/side");
        d.write(path + "/side/s.txt", std::to_string(level));
        d.write(path + "/f" + std::to_string(level) + ".txt", "");
    }
}


class DirScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        mapFixtureDrive(dir.path());
        walkBeforeOpening = callBeforeOpening;
    }
    void TearDown() override {
        if (volume) freeSubtree(volume);
        forgetHostListings();
        walkBeforeOpening = nullptr;
        beforeOpening = nullptr;
        walkIgnoresMountIds = false;
    }
    CatalogNode* scan(const ScanReport& report = {}) {
        if (volume) freeSubtree(volume);
        mapFixtureDrive(dir.path());
        volume = scanFixtureVolume(report);
        return volume;
    }
    TempDir dir;
    TempDir written;  // where recordScan writes its catalog files
    CatalogNode* volume = nullptr;
    ReadAheadSetting readAhead{kDefaultReadAheadThreads};
};

TEST_F(DirScannerTest, AnEmptyTopDirectoryGivesOneDirectoryNode) {
    scan();
    EXPECT_EQ(describeVolume(volume), (Lines{"[]"}));
    EXPECT_FALSE(outOfMemory);
}

TEST_F(DirScannerTest, DirectoryNodesStandInTheReverseOfTheirCreation) {
    // Subdirectories A and C, the archive B.ARC, and X inside A.
    dir.mkdir("A/X");
    dir.mkdir("C");
    dir.write("B.ARC", std::string("\x1A\x00", 2));
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\C", "\\B.ARC", "\\A\\X", "\\A", ""}));
    // A subdirectory is there twice: an entry of its parent and a node.
    EXPECT_EQ(entryNames(volume, ""), (Lines{"A", "B.ARC", "C"}));
    CatalogNode* a = findEntry(volume, "", "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->attr, 0x10);
    EXPECT_EQ(a->size, -1.0);
    EXPECT_EQ(entryNames(volume, "\\A"), (Lines{"X"}));
    // "." and ".." never become entries.
    EXPECT_EQ(entryNames(volume, "\\A\\X"), Lines{});
    // The scan leaves the top directory current.
    EXPECT_EQ(currentHostDirectory(), dir.path());
}

TEST_F(DirScannerTest, EntriesCarryNameAttributeSizeAndDateInNameOrder) {
    dir.write("zeta.txt", "12345");
    dir.write("Alpha.doc", "");
    dir.write(".profile", "hidden");
    dir.mkdir("sub");
    struct tm local = {};
    local.tm_year = 1989 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 2;
    local.tm_hour = 10;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, dir.file("zeta.txt").c_str(), times, 0);
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\SUB", ""}));
    EXPECT_EQ(entryNames(volume, ""), (Lines{"ALPHA.DOC", "PROFIL~1", "SUB", "ZETA.TXT"}));
    CatalogNode* zeta = findEntry(volume, "", "ZETA.TXT");
    EXPECT_EQ(zeta->size, 5.0);
    EXPECT_EQ(zeta->attr, 0x20);
    EXPECT_EQ(zeta->date, (9 << 9) | (3 << 5) | 2);
    EXPECT_EQ(findEntry(volume, "", "PROFIL~1")->attr, 0x22);  // a hidden file is catalogued
}

TEST_F(DirScannerTest, MasksDecideWhichFilesAreKeptButNeverFilterDirectories) {
    dir.write("OLD.BAK", "");
    dir.write("BAK.TXT", "");
    dir.write("PIC.JPG", "");
    dir.mkdir("PHOTOS");
    dir.write("PHOTOS/A.JPG", "");
    dir.write("PHOTOS/B.COM", "");
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"BAK.TXT", "OLD.BAK", "PHOTOS", "PIC.JPG"}));
    maskSet.exclude[0] = "*.BAK";
    excludeActive = true;
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"BAK.TXT", "PHOTOS", "PIC.JPG"}));
    includeActive = true;  // the built-in include list: *.COM *.EXE *.TXT *.DOC *.ARC
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"BAK.TXT", "PHOTOS"}));
    EXPECT_EQ(entryNames(volume, "\\PHOTOS"), (Lines{"B.COM"}));
    for (std::string& m : maskSet.include) m = std::string(12, ' ');
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"PHOTOS"}));
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\PHOTOS", ""}));
}

TEST_F(DirScannerTest, ArchivesAreReadOnlyWhenSwitchedOnAndPassingTheMasks) {
    dir.write("X.ARC", std::string("\x1A\x00", 2));
    archiveReadOn = false;
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{""}));
    archiveReadOn = true;
    maskSet.exclude[0] = "*.ARC";
    excludeActive = true;
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{""}));
    excludeActive = false;
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\X.ARC", ""}));
}

TEST_F(DirScannerTest, ArchivesAreKnownByTheHostNamesOwnExtension) {
    // Files whose made-up short names end in .ARC without being archives,
    // beside real archives with short and long names in any case.
    const std::string notArchive = "PK\x03\x04 something else";
    const std::string archive("\x1A\x00", 2);
    dir.write("backup.archive", notArchive);  // BACKUP~1.ARC
    dir.write("old.arcx", notArchive);        // OLD~1.ARC
    dir.write(".arc", notArchive);            // ARC~1: a hidden file without extension
    dir.write("x.arc", archive);
    dir.write("Y.Arc", archive);
    dir.write("my tools.arc", archive);       // MYTOOL~1.ARC
    dir.write("v1.2.arc", archive);           // V12~1.ARC
    dir.write("z.arc", archive);
    dir.write("Z.ARC", archive);              // Z~1.ARC: a namesake in another case
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"ARC~1", "BACKUP~1.ARC", "MYTOOL~1.ARC", "OLD~1.ARC", "V12~1.ARC",
                                             "X.ARC", "Y.ARC", "Z.ARC", "Z~1.ARC"}));
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\Z~1.ARC", "\\Z.ARC", "\\Y.ARC", "\\X.ARC", "\\V12~1.ARC",
                                             "\\MYTOOL~1.ARC", ""}));
    for (const char* name : {"ARC~1", "BACKUP~1.ARC", "OLD~1.ARC"}) {
        CatalogNode* entry = findEntry(volume, "", name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_FALSE(entry->hasText()) << name;  // no "*** CORRUPTED ARCHIVE ***"
    }
    archiveReadOn = false;
    scan();
    EXPECT_EQ(directoryTexts(volume), (Lines{""}));
}

TEST_F(DirScannerTest, LinksLoopsPipesAndDevicesAreNeverCatalogued) {
    dir.mkdir("sub");
    dir.write("sub/file.txt", "");
    ASSERT_EQ(symlink("..", dir.file("sub/up").c_str()), 0);
    ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.arc").c_str(), 0644), 0);  // a reader would wait on it for ever
    mknod(dir.file("zero.dev").c_str(), S_IFCHR | 0666, makedev(1, 5));
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"SUB"}));
    EXPECT_EQ(entryNames(volume, "\\SUB"), (Lines{"FILE.TXT"}));
    EXPECT_EQ(directoryTexts(volume), (Lines{"\\SUB", ""}));
}

TEST_F(DirScannerTest, StrangeHostNamesBecomeDosNamesUnderTheRightDirectory) {
    dir.mkdir("Dir One");
    dir.mkdir("dir one");  // differs only in case
    dir.write("Dir One/in first.txt", "");
    dir.write("dir one/in second.txt", "");
    dir.mkdir("bad\xFFname");
    dir.write("bad\xFFname/inner\x01ctl.txt", "");
    dir.write("new\nline.txt", "");
    scan();
    EXPECT_EQ(entryNames(volume, ""), (Lines{"BAD_NA~1", "DIRONE~1", "DIRONE~2", "NEW_LI~1.TXT"}));
    EXPECT_EQ(entryNames(volume, "\\DIRONE~1"), (Lines{"INFIRS~1.TXT"}));
    EXPECT_EQ(entryNames(volume, "\\DIRONE~2"), (Lines{"INSECO~1.TXT"}));
    EXPECT_EQ(entryNames(volume, "\\BAD_NA~1"), (Lines{"INNER_~1.TXT"}));
    // No control character reaches a name.
    for (const std::string& line : describeVolume(volume))
        for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 32) << line;
}

// The long name of the entry of that short name in the directory node of
// that text, and the long name of that directory node.
std::string longNameOf(const CatalogNode* volume, const std::string& text, const std::string& name) {
    const CatalogNode* entry = findEntry(volume, text, name);
    return entry ? std::string(entry->longName()) : "(no entry " + name + ")";
}
std::string directoryLongName(const CatalogNode* volume, const std::string& text) {
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        if (d->textView() == text) return std::string(d->longName());
    return "(no directory " + text + ")";
}

// Every charge of the volume's nodes: what the memory budget must have
// lost to it.
uint64_t chargesOf(const CatalogNode* node) {
    uint64_t charge = NodeSize + (node->hasText() ? textCharge(node->textView().size()) : 0) +
                      (node->hasLongName() ? longNameCharge(node->longName().size()) : 0);
    for (const CatalogNode* child = node->firstChild; child; child = child->next) charge += chargesOf(child);
    return charge;
}

TEST_F(DirScannerTest, TheHostsOwnNamesAreKeptWhereTheyDifferFromTheShortNames) {
    dir.write("UPPER.TXT", "");
    dir.write("lower.txt", "");
    dir.write("Holiday Photo.jpeg", "");
    dir.write("caf\xC3\xA9.txt", "");
    dir.write("bad\xFFname.bin", "");
    dir.write("new\nline.txt", "");
    dir.write("Sub Dir/inner one.txt", "");
    dir.write("Sub Dir/INNER/X.TXT", "");
    dir.write("Sub Dir/tools.arc", oneMemberArchive());
    dir.write("PLAIN/A.TXT", "");
    for (int threads : {0, kDefaultReadAheadThreads}) {
        SCOPED_TRACE(threads);
        ReadAheadSetting setting(threads);
        if (volume) freeSubtree(volume);
        volume = nullptr;
        const uint32_t before = memoryFree();
        scan();
        EXPECT_EQ(entryNames(volume, ""), (Lines{"BAD_NA~1.BIN", "CAF\x82.TXT", "HOLIDA~1.JPE", "LOWER.TXT",
                                                 "NEW_LI~1.TXT", "PLAIN", "SUBDIR~1", "UPPER.TXT"}));
        // The host's bytes, exactly, wherever they are not the short name.
        EXPECT_EQ(longNameOf(volume, "", "UPPER.TXT"), "");
        EXPECT_EQ(longNameOf(volume, "", "PLAIN"), "");
        EXPECT_EQ(longNameOf(volume, "", "LOWER.TXT"), "lower.txt");
        EXPECT_EQ(longNameOf(volume, "", "HOLIDA~1.JPE"), "Holiday Photo.jpeg");
        EXPECT_EQ(longNameOf(volume, "", "CAF\x82.TXT"), "caf\xC3\xA9.txt");
        EXPECT_EQ(longNameOf(volume, "", "BAD_NA~1.BIN"), "bad\xFFname.bin");
        EXPECT_EQ(longNameOf(volume, "", "NEW_LI~1.TXT"), "new\nline.txt");
        EXPECT_EQ(longNameOf(volume, "", "SUBDIR~1"), "Sub Dir");
        EXPECT_EQ(longNameOf(volume, "\\SUBDIR~1", "INNERO~1.TXT"), "inner one.txt");
        EXPECT_EQ(longNameOf(volume, "\\SUBDIR~1", "INNER"), "");
        EXPECT_EQ(longNameOf(volume, "\\SUBDIR~1\\INNER", "X.TXT"), "");
        EXPECT_EQ(longNameOf(volume, "\\SUBDIR~1", "TOOLS.ARC"), "tools.arc");
        // Each directory node's host path below the top, where its path with
        // "/" is not that: a directory and an archive read below a long name.
        EXPECT_EQ(directoryTexts(volume),
                  (Lines{"\\SUBDIR~1\\TOOLS.ARC", "\\SUBDIR~1\\INNER", "\\SUBDIR~1", "\\PLAIN", ""}));
        EXPECT_EQ(directoryLongName(volume, ""), "");
        EXPECT_EQ(directoryLongName(volume, "\\PLAIN"), "");
        EXPECT_EQ(directoryLongName(volume, "\\SUBDIR~1"), "/Sub Dir");
        EXPECT_EQ(directoryLongName(volume, "\\SUBDIR~1\\INNER"), "/Sub Dir/INNER");
        EXPECT_EQ(directoryLongName(volume, "\\SUBDIR~1\\TOOLS.ARC"), "/Sub Dir/tools.arc");
        // The free memory figure is what the nodes, texts and names cost.
        EXPECT_EQ(before - memoryFree(), chargesOf(volume));
        EXPECT_FALSE(outOfMemory);
    }
}

TEST_F(DirScannerTest, ATreeFiveHundredLevelsDeepIsReadWholeWithItsWholePaths) {
    std::string path = dir.path();
    std::string expected;
    for (int level = 0; level < 500; ++level) {
        path += "/d" + std::to_string(level % 10);
        expected += "\\D" + std::to_string(level % 10);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << level;
    }
    ASSERT_EQ(::close(::open((path + "/bottom.txt").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    scan();
    Lines texts = directoryTexts(volume);
    ASSERT_EQ(texts.size(), 501u);
    EXPECT_EQ(texts.back(), "");
    EXPECT_EQ(texts[498], "\\D0\\D1");
    // The bottom directory's node is the first (made last) and holds the file.
    EXPECT_EQ(texts[0], expected);
    const CatalogNode* bottom = volume->firstChild;
    ASSERT_NE(bottom->firstChild, nullptr);
    EXPECT_EQ(bottom->firstChild->name(), "BOTTOM.TXT");
    EXPECT_EQ(bottom->firstChild->next, nullptr);
    // Every other deep directory holds just its subdirectory.
    int withFile = 0;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            if (e->name() == "BOTTOM.TXT") ++withFile;
    EXPECT_EQ(withFile, 1);
    EXPECT_EQ(currentHostDirectory(), dir.path());
}

TEST_F(DirScannerTest, DirectoriesPast80CharactersKeepTheirWholePaths) {
    // DIRNAME1 to DIRNAME8 make 72 characters of path: ALPHA1 and ALPHA2
    // below them differ only after the 80th, and so does the archive beside
    // them.
    std::string deep;
    for (int i = 1; i <= 8; ++i) deep += "/DIRNAME" + std::to_string(i);
    dir.mkdir(deep.substr(1) + "/ALPHA1");
    dir.mkdir(deep.substr(1) + "/ALPHA2");
    dir.write(deep.substr(1) + "/ALPHA1/ONE.TXT", "");
    dir.write(deep.substr(1) + "/ALPHA2/TWO.TXT", "");
    dir.write(deep.substr(1) + "/ALPHA2/THREE.TXT", "");
    dir.write(deep.substr(1) + "/ALPHAS.ARC", "");
    scan();
    std::string dosDeep = deep;
    std::replace(dosDeep.begin(), dosDeep.end(), '/', '\\');
    EXPECT_EQ(entryNames(volume, dosDeep + "\\ALPHA1"), (Lines{"ONE.TXT"}));
    EXPECT_EQ(entryNames(volume, dosDeep + "\\ALPHA2"), (Lines{"THREE.TXT", "TWO.TXT"}));
    Lines texts = directoryTexts(volume);
    EXPECT_NE(std::find(texts.begin(), texts.end(), dosDeep + "\\ALPHAS.ARC"), texts.end()) << joinLines(texts);
}

// How SUB is exchanged for something else in the tests below: a link to a
// folder outside the volume, that folder itself, a file, or another
// directory of the volume (OTHER).
struct Exchange {
    const char* what;
    bool withOther;
    std::function<void(int parentFd, const std::string& secret)> exchange;
};
const Exchange kExchanges[] = {
    {"a link to a folder outside", false,
     [](int fd, const std::string& secret) {
         ASSERT_EQ(symlinkat(secret.c_str(), fd, "standby"), 0);
         ASSERT_EQ(renameat2(fd, "sub", fd, "standby", RENAME_EXCHANGE), 0);
     }},
    {"the folder outside itself", false,
     [](int fd, const std::string& secret) {
         ASSERT_EQ(renameat2(AT_FDCWD, secret.c_str(), fd, "sub", RENAME_EXCHANGE), 0);
     }},
    {"a file", false,
     [](int fd, const std::string&) {
         ASSERT_EQ(close(openat(fd, "standby", O_CREAT | O_WRONLY, 0644)), 0);
         ASSERT_EQ(renameat2(fd, "sub", fd, "standby", RENAME_EXCHANGE), 0);
     }},
    {"another directory of the volume", true,
     [](int fd, const std::string&) { ASSERT_EQ(renameat2(fd, "sub", fd, "other", RENAME_EXCHANGE), 0); }},
};

TEST_F(DirScannerTest, ADirectoryChangedBetweenListingAndOpeningIsNotEntered) {
    // At the moment SUB is opened (by the walk, or by a read-ahead thread),
    // SUB is exchanged for something else. Nothing from outside reaches the
    // catalog, and no directory is read under SUB's path that is not the
    // SUB that was listed. Without the read-ahead OTHER has been read by
    // then; with it, OTHER may be opened after the exchange, when it is no
    // longer the OTHER listed, and is then not entered either.
    TempDir outside;
    outside.write("secret/SECRET.TXT", "from outside");
    const std::string secret = outside.file("secret");
    for (int threads : {0, kDefaultReadAheadThreads}) {
        ReadAheadSetting setting(threads);
        for (const Exchange& c : kExchanges) {
            SCOPED_TRACE(std::string(c.what) + (threads ? ", read ahead" : ", the walk alone"));
            dir.write("sub/INSIDE.TXT", "");
            dir.write("other/OTHER.TXT", "");
            std::atomic<bool> exchanged{false};
            beforeOpening = [&](int fd, const char* name) {
                bool expected = false;
                if (std::string_view(name) == "sub" && exchanged.compare_exchange_strong(expected, true))
                    c.exchange(fd, secret);
            };
            scan();
            beforeOpening = nullptr;
            EXPECT_TRUE(exchanged);
            EXPECT_FALSE(holdsEntry(volume, "SECRET.TXT"));
            EXPECT_FALSE(holdsEntry(volume, "INSIDE.TXT"));
            Lines texts = directoryTexts(volume);
            if (threads == 0 || !c.withOther) {
                EXPECT_EQ(texts, (Lines{"\\OTHER", ""}));
            } else {
                EXPECT_TRUE(texts == (Lines{"\\OTHER", ""}) || texts == (Lines{""})) << joinLines(texts);
            }
            if (texts.size() == 2) {
                EXPECT_EQ(entryNames(volume, "\\OTHER"), Lines{"OTHER.TXT"});
            }
            ASSERT_NE(findEntry(volume, "", "SUB"), nullptr);  // listed, not entered
            EXPECT_EQ(findEntry(volume, "", "SUB")->attr, 0x10);
            EXPECT_EQ(takeIoResult(), 0);
            EXPECT_EQ(currentHostDirectory(), dir.path());
            // Put the outside folder back where it was, for the next case.
            removeTree(dir.path());
            ASSERT_EQ(::mkdir(dir.path().c_str(), 0700), 0);
            if (::access(secret.c_str(), F_OK) != 0) outside.write("secret/SECRET.TXT", "from outside");
        }
    }
}

TEST_F(DirScannerTest, ADirectoryReadAheadAndChangedBeforeTheWalkComesIsNotEntered) {
    // A read-ahead thread has opened and listed SUB (and a chain of
    // directories below it); while the walk is still in AAA, SUB is
    // exchanged for something else. The walk takes over only a directory
    // that is what stands at its name now: SUB is not entered, nothing of
    // it read ahead reaches the catalog.
    TempDir outside;
    outside.write("secret/SECRET.TXT", "from outside");
    const std::string secret = outside.file("secret");
    for (const Exchange& c : kExchanges) {
        SCOPED_TRACE(c.what);
        dir.write("aaa/A.TXT", "");
        dir.write("sub/INSIDE.TXT", "");
        dir.write("sub/deeper/DEEP.TXT", "");
        dir.write("zzz/other/OTHER.TXT", "");  // OTHER stands after SUB: read ahead, or not, after the exchange
        if (c.withOther) ::rename(dir.file("zzz/other").c_str(), dir.file("other").c_str());
        static TempDir* tree;
        static const Exchange* exchange;
        static const std::string* secretPath;
        static bool exchanged, readAheadFirst;
        tree = &dir;
        exchange = &c;
        secretPath = &secret;
        exchanged = readAheadFirst = false;
        ScanReport report;
        report.directory = [](std::string_view path) {
            if (path != "\\AAA" || exchanged) return;
            // Wait (a while at most) for the threads to have read SUB ahead.
            for (int i = 0; i < 2000 && readAheadStats().directoriesRead < 4; ++i) usleep(1000);
            readAheadFirst = readAheadStats().directoriesRead >= 4;
            int fd = ::open(tree->path().c_str(), O_RDONLY | O_DIRECTORY);
            exchange->exchange(fd, *secretPath);
            ::close(fd);
            exchanged = true;
        };
        scan(report);
        EXPECT_TRUE(exchanged);
        EXPECT_TRUE(readAheadFirst);
        EXPECT_FALSE(holdsEntry(volume, "SECRET.TXT"));
        EXPECT_FALSE(holdsEntry(volume, "INSIDE.TXT"));
        EXPECT_FALSE(holdsEntry(volume, "DEEP.TXT"));
        Lines texts = directoryTexts(volume);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "\\SUB"), 0) << joinLines(texts);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "\\SUB\\DEEPER"), 0) << joinLines(texts);
        EXPECT_EQ(entryNames(volume, "\\AAA"), Lines{"A.TXT"});
        EXPECT_EQ(takeIoResult(), 0);
        EXPECT_EQ(currentHostDirectory(), dir.path());
        tree = nullptr;  // the report is not called again: nothing is left pointing at this test's locals
        exchange = nullptr;
        secretPath = nullptr;
        removeTree(dir.path());
        ASSERT_EQ(::mkdir(dir.path().c_str(), 0700), 0);
        if (::access(secret.c_str(), F_OK) != 0) outside.write("secret/SECRET.TXT", "from outside");
    }
}

TEST_F(DirScannerTest, ALinkSwappedInAndOutDuringScansNeverLeadsOutOfTheVolume) {
    // Another thread exchanges SUB and a link to a folder outside, over and
    // over, while the volume is read again and again, with and without the
    // read-ahead.
    TempDir outside;
    outside.write("secret/SECRET.TXT", "from outside");
    for (int i = 0; i < 20; ++i) dir.write("sub/f" + std::to_string(i) + ".txt", "");
    for (int i = 0; i < 20; ++i) dir.write("sub/deeper/d" + std::to_string(i) + ".txt", "");
    for (int i = 0; i < 20; ++i) dir.write("g" + std::to_string(i) + ".txt", "");
    ASSERT_EQ(symlink(outside.file("secret").c_str(), dir.file("flip").c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> exchanges{0};
    std::thread flipper([&] {
        int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        while (!stop)
            if (renameat2(fd, "sub", fd, "flip", RENAME_EXCHANGE) == 0) ++exchanges;
        ::close(fd);
    });
    int entered = 0, scans = 0;
    for (int threads : {0, kDefaultReadAheadThreads}) {
        ReadAheadSetting setting(threads);
        for (int i = 0; i < 150 && !HasFailure(); ++i, ++scans) {
            scan();
            EXPECT_FALSE(holdsEntry(volume, "SECRET.TXT")) << "scan " << scans;
            for (const std::string& text : directoryTexts(volume)) entered += text == "\\SUB" || text == "\\FLIP";
        }
    }
    stop = true;
    flipper.join();
    RecordProperty("scans", scans);
    RecordProperty("exchanges", static_cast<int>(exchanges));
    RecordProperty("entered", entered);
    EXPECT_GT(exchanges, 0);
}

TEST_F(DirScannerTest, ATreeDeeperThanAHostPathCanNameIsReadToItsBottom) {
    // 25 levels of 250-byte names: 6,275 bytes of path, past PATH_MAX; at
    // the bottom a file and an archive.
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) names.push_back(std::string(249, static_cast<char>('a' + i)) + "z");
    ASSERT_TRUE(makeDirectoryChain(dir.path(), names, {{"bottom.txt", "12345"}, {"tools.arc", oneMemberArchive()}}));
    scan();
    EXPECT_FALSE(outOfMemory);
    Lines texts = directoryTexts(volume);
    ASSERT_EQ(texts.size(), 27u);  // the top, 25 levels and the archive
    EXPECT_EQ(texts.back(), "");
    EXPECT_EQ(texts[texts.size() - 2], "\\AAAAAA~1");
    EXPECT_EQ(texts[texts.size() - 3], "\\AAAAAA~1\\BBBBBB~1");
    // The archive was made last, the bottom directory before it.
    const CatalogNode* archive = volume->firstChild;
    const CatalogNode* bottom = archive->next;
    ASSERT_NE(archive->firstChild, nullptr);
    EXPECT_EQ(archive->firstChild->name(), "PKX.EXE");
    EXPECT_EQ(archive->firstChild->size, 1000.0);
    ASSERT_NE(bottom->firstChild, nullptr);
    EXPECT_EQ(bottom->firstChild->name(), "BOTTOM.TXT");
    EXPECT_EQ(bottom->firstChild->size, 5.0);
    ASSERT_NE(bottom->firstChild->next, nullptr);
    EXPECT_EQ(bottom->firstChild->next->name(), "TOOLS.ARC");
    EXPECT_FALSE(bottom->firstChild->next->hasText());  // read, not marked corrupted
    EXPECT_EQ(currentHostDirectory(), dir.path());
    EXPECT_EQ(takeIoResult(), 0);
}

TEST_F(DirScannerTest, DeepTreesAreReadOnAStackThatDoesNotGrowWithTheDepthUntilMemoryRunsShort) {
    // Every directory node holds its whole path, so a chain's paths take
    // memory in the square of its depth: 5,000 levels of "d" about 25 MB of
    // the budget, 20,000 levels about 400 MB. The first chain is read to its
    // bottom; the second, under a budget of 32 MB, is read level after level
    // until memory runs short, which is the only thing that ends it.
    struct Case {
        int levels;
        uint64_t budget;
        bool readWhole;
    };
    const Case cases[] = {{5000, 256ull << 20, true}, {20000, 32ull << 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        TempDir deep(TempDir::memoryBase());
        ASSERT_TRUE(makeDirectoryChain(deep.path(), std::vector<std::string>(static_cast<size_t>(c.levels), "d"),
                                       {{"bottom.txt", ""}}));
        mapFixtureDrive(deep.path());
        if (volume) freeSubtree(volume);
        volume = nullptr;
        outOfMemory = false;
        setMemoryBudget(c.budget);
        // The scan runs on a thread of 256 KiB of stack: a walk that took
        // stack per level would need megabytes here.
        struct Run {
            CatalogNode* volume = nullptr;
        } run;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
        pthread_t thread;
        auto body = [](void* arg) -> void* {
            static_cast<Run*>(arg)->volume = scanFixtureVolume();
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        volume = run.volume;
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(outOfMemory, !c.readWhole);
        // The directory nodes read are the chain from the top down, each
        // level once: "", "\D", "\D\D", ...
        std::vector<bool> depthSeen(static_cast<size_t>(c.levels) + 1, false);
        size_t nodes = 0, withSubdirectory = 0;
        bool pathsOfTheChain = true;
        for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
            ++nodes;
            if (d->firstChild && d->firstChild->name() == "D" && !d->firstChild->next) ++withSubdirectory;
            std::string_view text = d->textView();
            size_t depth = text.size() / 2;
            bool chain = text.size() % 2 == 0 && depth <= static_cast<size_t>(c.levels) && !depthSeen[depth];
            for (size_t i = 0; chain && i < text.size(); i += 2) chain = text.substr(i, 2) == "\\D";
            if (chain) depthSeen[depth] = true;
            pathsOfTheChain = pathsOfTheChain && chain;
        }
        EXPECT_TRUE(pathsOfTheChain);
        for (size_t depth = 0; depth < nodes; ++depth) EXPECT_TRUE(depthSeen[depth]) << depth;
        if (c.readWhole) {
            EXPECT_EQ(nodes, static_cast<size_t>(c.levels + 1));
            EXPECT_EQ(withSubdirectory, static_cast<size_t>(c.levels));
            // The bottom directory's node was made last: it stands first.
            ASSERT_NE(volume->firstChild->firstChild, nullptr);
            EXPECT_EQ(volume->firstChild->firstChild->name(), "BOTTOM.TXT");
        } else {
            // Far past the 2,038 levels a walk by host paths reached.
            EXPECT_GT(nodes, 5000u);
            EXPECT_LT(nodes, static_cast<size_t>(c.levels));
        }
        EXPECT_EQ(currentHostDirectory(), deep.path());
        EXPECT_EQ(takeIoResult(), 0);
    }
}

TEST_F(DirScannerTest, AMountPointOfAnyKindIsListedButNotEntered) {
    // DATA bind-mounted on MIRROR in the same volume, a folder from outside
    // bind-mounted on WINDOW, a tmpfs on SCRATCH: each is an entry, none is
    // walked; by mount IDs and by /proc/self/mountinfo where a host gives
    // none. An archive from outside mounted over IN.ARC is not read.
    TempDir outside;
    outside.write("secret/SECRET.TXT", "from outside");
    outside.write("OUT.ARC", oneMemberArchive());
    dir.write("data/FILE.TXT", "x");
    dir.write("IN.ARC", "");
    BindMount mirror(dir.file("data"), dir.file("mirror"));
    if (!mirror.mounted()) GTEST_SKIP() << mirror.whyNot();
    BindMount window(outside.file("secret"), dir.file("window"));
    ScratchMount scratch(dir.file("scratch"), "64k");
    BindMount archive(outside.file("OUT.ARC"), dir.file("IN.ARC"));
    ASSERT_TRUE(window.mounted()) << window.whyNot();
    ASSERT_TRUE(scratch.mounted()) << scratch.whyNot();
    ASSERT_TRUE(archive.mounted()) << archive.whyNot();
    dir.write("scratch/TMP.TXT", "");
    for (bool withoutMountIds : {false, true}) {
        SCOPED_TRACE(withoutMountIds ? "by mountinfo" : "by mount IDs");
        walkIgnoresMountIds = withoutMountIds;
        RecordedScan alone = recordScan(dir.path(), 0, written.path());
        RecordedScan ahead = recordScan(dir.path(), kDefaultReadAheadThreads, written.path());
        EXPECT_FALSE(alone.catalogFile.empty());
        EXPECT_TRUE(ahead.catalogFile == alone.catalogFile) << joinLines(ahead.description);
        scan();
        EXPECT_EQ(entryNames(volume, ""), (Lines{"DATA", "IN.ARC", "MIRROR", "SCRATCH", "WINDOW"}));
        for (const char* name : {"MIRROR", "SCRATCH", "WINDOW"}) EXPECT_EQ(findEntry(volume, "", name)->attr, 0x10);
        EXPECT_EQ(directoryTexts(volume), (Lines{"\\IN.ARC", "\\DATA", ""}));
        EXPECT_FALSE(holdsEntry(volume, "SECRET.TXT"));
        EXPECT_FALSE(holdsEntry(volume, "TMP.TXT"));
        EXPECT_FALSE(holdsEntry(volume, "PKX.EXE"));
        EXPECT_EQ(findEntry(volume, "", "IN.ARC")->textView(), "*** CORRUPTED ARCHIVE ***");
        EXPECT_EQ(takeIoResult(), 0);
    }
}

TEST_F(DirScannerTest, LowMemoryStopsTheReadingAndSetsTheFlag) {
    // Names in capitals: no long names to charge besides the nodes.
    for (int i = 0; i < 40; ++i) dir.write("F" + std::to_string(i) + ".TXT", "");
    dir.mkdir("zsub");
    dir.write("zsub/inner.txt", "");
    // Room for the volume's directory node and about ten entries.
    for (int threads : {0, kDefaultReadAheadThreads}) {
        SCOPED_TRACE(threads);
        ReadAheadSetting setting(threads);
        if (volume) freeSubtree(volume);
        volume = nullptr;
        mapFixtureDrive(dir.path());
        setMemoryBudget(5000 + NodeSize /* volume */ + NodeSize + TextSize + 10 * NodeSize);
        outOfMemory = false;
        volume = scanFixtureVolume();
        EXPECT_TRUE(outOfMemory);
        Lines names = entryNames(volume, "");
        EXPECT_EQ(names.size(), 10u);
        EXPECT_EQ(names.front(), "F0.TXT");
        // Once memory ran short the scanner went no further down.
        EXPECT_EQ(directoryTexts(volume), (Lines{""}));
        EXPECT_EQ(currentHostDirectory(), dir.path());
    }
}

TEST_F(DirScannerTest, TheScanOutputNamesTheDirectoriesNotListedAndTellsWhetherMemoryRanShort) {
    openToEveryone(dir.path());
    dir.write("a/shut/x.txt", "");
    dir.write("a/open.txt", "");
    dir.write("z/y.txt", "");
    openToEveryone(dir.file("a"));
    chmod(dir.file("a/shut").c_str(), 0311);  // may be entered, not listed
    chmod(dir.file("z").c_str(), 0311);
    std::optional<std::string> result = runAsNobody([this] {
        std::string out;
        for (int threads : {0, kDefaultReadAheadThreads}) {
            ReadAheadSetting setting(threads);
            mapFixtureDrive(dir.path());
            CatalogNode* v = newNode();
            ScanOutput scanned = scanVolume(v);
            for (const std::string& path : scanned.unreadParts) out += path + ",";
            out += scanned.outOfMemory ? "short|" : "enough|";
            freeSubtree(v);
        }
        return out;
    });
    if (!result) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    EXPECT_EQ(*result, "\\A\\SHUT,\\Z,enough|\\A\\SHUT,\\Z,enough|");
    // Memory for the top directory node and two entries.
    mapFixtureDrive(dir.path());
    setMemoryBudget(5000 + NodeSize + NodeSize + TextSize + 2 * NodeSize);
    volume = newNode();
    outOfMemory = false;
    ScanOutput scanned = scanVolume(volume);
    EXPECT_TRUE(scanned.outOfMemory);
    EXPECT_TRUE(outOfMemory);
    EXPECT_TRUE(scanned.unreadParts.empty());
}

TEST_F(DirScannerTest, UnreadableDirectoriesAndFilesAsAnUnprivilegedUser) {
    openToEveryone(dir.path());
    dir.mkdir("nolist");
    dir.write("nolist/hidden.txt", "");
    dir.mkdir("noenter");
    dir.write("noenter/inside.txt", "");
    dir.mkdir("noenter/deeper");
    dir.mkdir("open");
    dir.write("open/visible.txt", "");
    dir.write("secret.arc", std::string("\x1A\x01", 2));
    chmod(dir.file("nolist").c_str(), 0311);
    chmod(dir.file("noenter").c_str(), 0644);
    chmod(dir.file("secret.arc").c_str(), 0600);
    // Read by the walk alone and with the read-ahead: the same.
    static std::string* told = nullptr;
    std::optional<std::string> result = runAsNobody([this] {
        std::string out[2];
        for (int threads : {0, kDefaultReadAheadThreads}) {
            ReadAheadSetting setting(threads);
            mapFixtureDrive(dir.path());
            std::string& o = out[threads ? 1 : 0];
            told = &o;
            ScanReport report;
            report.unlisted = [](std::string_view path) { *told += "unlisted [" + std::string(path) + "]\n"; };
            report.unread = [](std::string_view path) { *told += "unread [" + std::string(path) + "]\n"; };
            CatalogNode* v = scanFixtureVolume(report);
            o += joinLines(describeVolume(v));
            o += "pending " + std::to_string(takeIoResult()) + " at " + currentHostDirectory();
            freeSubtree(v);
        }
        return out[0] == out[1] ? out[0] : "differ:\n" + out[0] + "\nagainst\n" + out[1];
    });
    if (!result) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    EXPECT_EQ(result->find("differ"), std::string::npos) << *result;
    // Each part not read is told, in the order met: NOENTER keeps its entry
    // but is not read; NOLIST is entered and read as empty; the archive the
    // user may not open adds no members and is no damaged archive. The scan
    // ends where it began.
    EXPECT_EQ(result->rfind("unread [\\NOENTER]\nunlisted [\\NOLIST]\nunread [\\SECRET.ARC]\n[", 0), 0u) << *result;
    EXPECT_NE(result->find("[\\OPEN]\n  VISIBLE.TXT"), std::string::npos) << *result;
    EXPECT_NE(result->find("[\\SECRET.ARC]\n[\\OPEN]"), std::string::npos) << *result;
    EXPECT_NE(result->find("[\\NOLIST]\n[]\n"), std::string::npos) << *result;
    EXPECT_EQ(result->find("NOENTER]\n["), std::string::npos) << *result;
    EXPECT_EQ(result->find("INSIDE.TXT"), std::string::npos) << *result;
    EXPECT_NE(result->find("  NOENTER 11 -1"), std::string::npos) << *result;
    EXPECT_NE(result->find("SECRET.ARC 21 2 "), std::string::npos) << *result;
    EXPECT_EQ(result->find("CORRUPTED"), std::string::npos) << *result;
    EXPECT_NE(result->find("pending 0 at " + dir.path()), std::string::npos) << *result;
}


TEST_F(DirScannerTest, WithTheReadAheadTheCatalogFileAndTheScreenAreThoseOfTheWalkAlone) {
    // Each tree read by the walk alone and with one, a few and the built-in
    // number of threads: the same catalog file, byte for byte, and the same
    // screen (every directory shown, the free memory after every node),
    // memory running short at the same entry.
    struct Case {
        const char* what;
        void (*build)(const TempDir&);
        void (*settings)();
        uint64_t budget;
    };
    const Case cases[] = {
        {"names, kinds and dates", buildNamesKindsAndDates, [] {}, kDefaultMemoryBudget},
        {"many directories", buildManyDirectories, [] {}, kDefaultMemoryBudget},
        {"a chain with a sibling at every level", buildChainWithSiblings, [] {}, kDefaultMemoryBudget},
        {"masks on, archives not read", buildNamesKindsAndDates,
         [] {
             includeActive = excludeActive = true;
             maskSet.include[1] = "*.JPE";
             maskSet.exclude[0] = "*.TXT";
             archiveReadOn = false;
         },
         kDefaultMemoryBudget},
        {"memory running short midway", buildManyDirectories, [] {}, 5000 + 700 * NodeSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tree;
        c.build(tree);
        resetProgramState();
        c.settings();
        RecordedScan alone;
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            setMemoryBudget(c.budget);
            RecordedScan r = recordScan(tree.path(), threads, written.path());
            if (threads == 0) {
                alone = r;
                ASSERT_FALSE(alone.catalogFile.empty());
                continue;
            }
            EXPECT_EQ(r.outOfMemory, alone.outOfMemory);
            EXPECT_TRUE(r.catalogFile == alone.catalogFile) << joinLines(r.description) << "\nagainst\n"
                                                            << joinLines(alone.description);
            EXPECT_TRUE(r.screen == alone.screen);
        }
        EXPECT_EQ(alone.outOfMemory, c.budget != kDefaultMemoryBudget);
    }
}

TEST_F(DirScannerTest, TheReadAheadHandsOverWhatItReadAndTheWalkOnlyChecksIt) {
    // The walk shows each directory and waits (a while at most) for the
    // threads to have read the next ones: then nearly every directory is
    // handed over, and the catalog is the walk's own.
    buildManyDirectories(dir);
    RecordedScan alone = recordScan(dir.path(), 0, written.path());
    ScanReport waiting;
    waiting.directory = [](std::string_view) {
        size_t wanted = readAheadStats().directoriesTaken + 2;
        for (int i = 0; i < 1000 && readAheadStats().directoriesRead < wanted; ++i) usleep(500);
    };
    scan(waiting);
    ReadAheadStats stats = readAheadStats();
    EXPECT_EQ(describeVolume(volume), alone.description);
    size_t directories = directoryTexts(volume).size();
    EXPECT_GE(stats.directoriesTaken, directories / 2) << directories;
    EXPECT_EQ(stats.directoriesRefused, 0u);
    EXPECT_GT(stats.chunksByThreads, 0u);
}

// The descriptor for the walk cannot be had when it takes over a directory
// read ahead (the host's limit reached): the walk reads it itself, and the
// subdirectories planned below it are let go at once, so that no thread
// spends a descriptor on them. The threads are held back from AAA's
// subdirectories until then, so that they are still planned.
TEST_F(DirScannerTest, WithoutADescriptorForTheWalkNothingBelowIsReadAhead) {
    dir.write("A.ARC", std::string("\x1A\x00", 2));  // read just before AAA is entered
    for (int i = 0; i < 200; ++i) dir.write("aaa/c" + std::to_string(1000 + i) + "/f.txt", "");
    dir.write("zzz/z.txt", "");
    RecordedScan alone = recordScan(dir.path(), 0, written.path());
    static std::thread::id walkThread;
    static std::atomic<bool> failNext, failed;
    static std::atomic<size_t> letGoOnEntering;
    walkThread = std::this_thread::get_id();
    failNext = failed = false;
    letGoOnEntering = 0;
    ReadAheadSetting setting(kDefaultReadAheadThreads);
    aheadDuplicate = [](int fd) {
        if (failNext.exchange(false)) {
            failed = true;
            errno = EMFILE;
            return -1;
        }
        return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    };
    beforeOpening = [](int, const char* name) {
        if (name[0] != 'c' || std::this_thread::get_id() == walkThread) return;
        for (int i = 0; i < 2000 && !failed; ++i) usleep(1000);
    };
    ScanReport report;
    report.directory = [](std::string_view path) {
        if (path == "\\A.ARC") {
            // AAA read ahead and its subdirectories planned (a while at most).
            for (int i = 0; i < 2000 && readAheadStats().mostPending < 200; ++i) usleep(1000);
            failNext = true;
        } else if (path == "\\AAA") {
            letGoOnEntering = readAheadStats().directoriesLetGo;
        }
    };
    scan(report);
    aheadDuplicate = nullptr;
    EXPECT_TRUE(failed);
    EXPECT_GE(letGoOnEntering.load(), 200u);
    EXPECT_EQ(describeVolume(volume), alone.description);
    EXPECT_EQ(takeIoResult(), 0);
}

TEST_F(DirScannerTest, ATreeChangedWhileItIsReadGivesNoEntryThatWasNeverInIt) {
    // Another thread creates and removes files and directories all over the
    // tree, and renames them, while it is read again and again, with and
    // without the read-ahead. Every entry catalogued was in the tree at some
    // moment, in its own directory and with its own size: the names tell
    // where they may stand ("S" files are always there, "N" files come and
    // go, both named after their directory), and their sizes are their
    // names' lengths.
    const int kDirs = 12;
    auto dirName = [](int d) { return "d" + std::to_string(d); };
    // The names that come and go in directory d, all of one length (a file
    // renamed keeps its size).
    auto churnName = [](int d, unsigned k) {
        return "N" + std::to_string(d) + "_" + (k < 10 ? "0" : "") + std::to_string(k) + ".TXT";
    };
    for (int d = 0; d < kDirs; ++d)
        for (int f = 0; f < 30; ++f) {
            std::string name = "S" + std::to_string(d) + "_" + std::to_string(f) + ".TXT";
            dir.write(dirName(d) + "/" + name, name);
            dir.write(dirName(d) + "/sub/" + name, name);
        }
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread churner([&] {
        unsigned seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        while (!stop) {
            int d = static_cast<int>(next() % kDirs);
            std::string where = dir.file(dirName(d) + (next() % 2 ? "/sub" : ""));
            std::string name = churnName(d, next() % 40);
            std::string path = where + "/" + name;
            switch (next() % 5) {
            case 0: case 1: {
                int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                if (fd >= 0) {
                    if (::write(fd, name.data(), name.size()) < 0) {}
                    ::close(fd);
                }
                break;
            }
            case 2: ::unlink(path.c_str()); break;
            case 3: {  // a directory that comes and goes, with a file in it
                std::string sub = where + "/X" + std::to_string(d);
                if (::mkdir(sub.c_str(), 0755) == 0) {
                    int fd = ::open((sub + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
                    if (fd >= 0) {
                        if (::write(fd, name.data(), name.size()) < 0) {}
                        ::close(fd);
                    }
                } else {
                    ::unlink((sub + "/" + name).c_str());
                    ::rmdir(sub.c_str());
                }
                break;
            }
            case 4: {  // renamed within its directory
                std::string other = where + "/" + churnName(d, next() % 40);
                ::rename(path.c_str(), other.c_str());
                break;
            }
            }
            ++changes;
        }
    });
    int scans = 0;
    for (int threads : {0, kDefaultReadAheadThreads}) {
        ReadAheadSetting setting(threads);
        for (int i = 0; i < 40 && !HasFailure(); ++i, ++scans) {
            scan();
            for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
                std::string text(d->textView());
                // "\D3", "\D3\SUB", "\D3\X3", "\D3\SUB\X3" or the top.
                int number = -1;
                if (text.size() > 2 && text.compare(0, 2, "\\D") == 0) number = std::atoi(text.c_str() + 2);
                std::string own = number >= 0 ? "\\D" + std::to_string(number) : "";
                bool known = text.empty() || (number >= 0 && number < kDirs &&
                                              (text == own || text == own + "\\SUB" || text == own + "\\X" + std::to_string(number) ||
                                               text == own + "\\SUB\\X" + std::to_string(number)));
                EXPECT_TRUE(known) << "scan " << scans << ": " << text;
                for (const CatalogNode* e = d->firstChild; e; e = e->next) {
                    std::string name(e->name());
                    if (text.empty()) {
                        EXPECT_EQ(name, "D" + std::to_string(std::atoi(name.c_str() + 1))) << name;
                        continue;
                    }
                    if (e->attr & kAttrDirectory) {
                        EXPECT_TRUE(name == "SUB" || name == "X" + std::to_string(number)) << text << " " << name;
                        continue;
                    }
                    std::string prefix = std::to_string(number) + "_";
                    bool ownName = name.size() > prefix.size() + 1 && (name[0] == 'S' || name[0] == 'N') &&
                                   name.compare(1, prefix.size(), prefix) == 0;
                    EXPECT_TRUE(ownName) << text << " " << name;
                    // Its size is its name's length, or 0 while it is being written.
                    EXPECT_TRUE(e->size == static_cast<double>(name.size()) || (name[0] == 'N' && e->size == 0))
                        << text << " " << name << " " << e->size;
                }
            }
        }
    }
    stop = true;
    churner.join();
    RecordProperty("changes", static_cast<int>(changes));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(readAheadThreadsRunning(), 0u);
}

// Starting a thread fails as it does on a host out of processes: std::thread
// throws std::system_error. The read-ahead goes on with the threads it has,
// or none, and the catalog is the walk's own; nothing is left running or
// open.
TEST_F(DirScannerTest, ThreadsThatCannotBeStartedAreDoneWithout) {
    buildManyDirectories(dir);
    RecordedScan alone = recordScan(dir.path(), 0, written.path());
    static std::atomic<int> allowed;
    aheadThreadStart = [](void (*body)()) {
        if (allowed.fetch_sub(1) <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(body);
    };
    struct Case {
        int threads;  // the setting
        int allowed;  // the threads the host gives
    };
    const Case cases[] = {{kDefaultReadAheadThreads, 0}, {kDefaultReadAheadThreads, 1}, {kDefaultReadAheadThreads, 3},
                          {kAutoReadAheadThreads, 0}, {kAutoReadAheadThreads, 2}};
    const int baseline = openDescriptorCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " wanted, " + std::to_string(c.allowed) + " to be had");
        allowed = c.allowed;
        RecordedScan r = recordScan(dir.path(), c.threads, written.path());
        EXPECT_TRUE(r.catalogFile == alone.catalogFile) << joinLines(r.description);
        EXPECT_TRUE(r.screen == alone.screen);
        EXPECT_EQ(readAheadStats().threadsStarted, static_cast<size_t>(c.allowed));
        EXPECT_EQ(readAheadThreadsRunning(), 0u);
        EXPECT_EQ(aheadThreadCount(), 0);
        EXPECT_EQ(openDescriptorCount(), baseline);
    }
    aheadThreadStart = nullptr;
}

// The same on the host itself: a user whose process limit is reached (as
// root would not be held to it, the scan runs as nobody in a child process).
TEST_F(DirScannerTest, AtTheProcessLimitTheScanReadsAloneAndGivesTheSameCatalog) {
    openToEveryone(dir.path());
    buildManyDirectories(dir);
    std::optional<std::string> result = runAsNobody([this] {
        std::string out[2];
        for (int threads : {0, kDefaultReadAheadThreads}) {
            ReadAheadSetting setting(threads);
            if (threads) {
                struct rlimit none = {0, 0};
                if (setrlimit(RLIMIT_NPROC, &none) != 0) return std::string("no limit set");
            }
            mapFixtureDrive(dir.path());
            CatalogNode* v = scanFixtureVolume();
            out[threads ? 1 : 0] = joinLines(describeVolume(v));
            freeSubtree(v);
        }
        if (out[0] != out[1]) return "differ:\n" + out[0] + "\nagainst\n" + out[1];
        return "same, threads started: " + std::to_string(readAheadStats().threadsStarted);
    });
    if (!result) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    EXPECT_EQ(*result, "same, threads started: 0");
}

TEST_F(DirScannerTest, DescriptorsAndThreadsAreBoundedWhileReadingAndAllGoneAfter) {
    // A chain with a sibling at every level keeps a descriptor open at every
    // level for a directory still to come; the read-ahead holds no more than
    // its bound, and nothing is left open or running once the volume is
    // read.
    buildChainWithSiblings(dir);
    buildManyDirectories(dir);
    static int most;
    static int baseline;
    static int mostThreads;
    baseline = openDescriptorCount();
    most = baseline;
    mostThreads = 0;
    ScanReport counting;
    counting.directory = [](std::string_view) {
        most = std::max(most, openDescriptorCount());
        mostThreads = std::max(mostThreads, aheadThreadCount());
    };
    for (int round = 0; round < 2; ++round) {
        scan(counting);
        ReadAheadStats stats = readAheadStats();
        EXPECT_GT(stats.threadsStarted, 0u);
        EXPECT_LE(stats.mostDescriptors, kAheadDescriptors);
        EXPECT_LE(stats.mostDirectoriesAhead, kAheadDirectories);
        EXPECT_LE(stats.mostBytesAhead, kAheadBytes);
        EXPECT_EQ(openDescriptorCount(), baseline);
        EXPECT_EQ(aheadThreadCount(), 0);
        EXPECT_EQ(readAheadThreadsRunning(), 0u);
    }
    EXPECT_GT(mostThreads, 0);
    EXPECT_LE(mostThreads, kDefaultReadAheadThreads);
    // The walk's levels, the read-ahead's own and a few the threads have
    // open while they work.
    EXPECT_LE(most, baseline + static_cast<int>(kHeldLevels + 1 + kAheadDescriptors + kDefaultReadAheadThreads + 4));
}

TEST_F(DirScannerTest, OnOneProcessorTheThreadsWaitUntilTheWalkWaitsForTheDevice) {
    // With one processor, a walk that never waits (a warm cache) starts no
    // thread: they could only slow it. A walk that does wait (here it sleeps
    // before each directory it opens, as a slow disk would keep it) starts
    // them. The catalog is the same either way.
    buildManyDirectories(dir);
    RecordedScan alone = recordScan(dir.path(), 0, written.path());
    ReadAheadSetting oneProcessor(kDefaultReadAheadThreads, 1);
    mapFixtureDrive(dir.path());
    if (volume) freeSubtree(volume);
    volume = scanFixtureVolume();
    EXPECT_EQ(readAheadStats().threadsStarted, 0u);
    EXPECT_EQ(describeVolume(volume), alone.description);
    beforeOpening = [](int, const char*) { usleep(200); };
    mapFixtureDrive(dir.path());
    freeSubtree(volume);
    volume = scanFixtureVolume();
    beforeOpening = nullptr;
    EXPECT_GT(readAheadStats().threadsStarted, 0u);
    EXPECT_EQ(describeVolume(volume), alone.description);
}

}  // namespace
