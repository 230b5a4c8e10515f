#include "reader/dir_scanner.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/scratch_mount.h"
#include "platform/dir_walk.h"
#include "platform/dos_drives.h"
#include "platform/host_names.h"
#include "platform/io_result.h"
#include "platform/memory_budget.h"
#include "platform/run_as_nobody.h"
#include "reader/masks.h"
#include "reader/scan_fixture.h"
#include "support/deep_tree.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// What a test does to the tree at the moment the walk opens a subdirectory.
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

// An archive holding the one member PKX.EXE of 1,000 bytes.
std::string oneMemberArchive() {
    std::string a = "\x1A\x08PKX.EXE";
    a.resize(15, '\0');
    a += std::string("\0\0\0\0\x62\x12\0\0\0\0\xE8\x03\0\0", 14);  // stored 0, date, time, CRC, 1000
    return a + std::string("\x1A\x00", 2);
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
    CatalogNode* scan() {
        if (volume) freeSubtree(volume);
        mapFixtureDrive(dir.path());
        volume = scanFixtureVolume();
        return volume;
    }
    TempDir dir;
    CatalogNode* volume = nullptr;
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
        EXPECT_EQ(entry->text, nullptr) << name;  // no "*** CORRUPTED ARCHIVE ***"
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

TEST_F(DirScannerTest, ADirectoryChangedBetweenListingAndOpeningIsNotEntered) {
    // At the moment the walk opens SUB, SUB is exchanged for something else:
    // a link to a folder outside the volume, that folder itself, a file, or
    // another directory of the volume (already read as OTHER). Nothing from
    // outside reaches the catalog, and no directory is read under SUB's path
    // that is not the SUB that was listed.
    TempDir outside;
    outside.write("secret/SECRET.TXT", "from outside");
    struct Case {
        const char* what;
        std::function<void(int parentFd)> exchange;
    };
    const std::string secret = outside.file("secret");
    const Case cases[] = {
        {"a link to a folder outside",
         [&](int fd) {
             ASSERT_EQ(symlinkat(secret.c_str(), fd, "standby"), 0);
             ASSERT_EQ(renameat2(fd, "sub", fd, "standby", RENAME_EXCHANGE), 0);
         }},
        {"the folder outside itself",
         [&](int fd) { ASSERT_EQ(renameat2(AT_FDCWD, secret.c_str(), fd, "sub", RENAME_EXCHANGE), 0); }},
        {"a file",
         [&](int fd) {
             ASSERT_EQ(close(openat(fd, "standby", O_CREAT | O_WRONLY, 0644)), 0);
             ASSERT_EQ(renameat2(fd, "sub", fd, "standby", RENAME_EXCHANGE), 0);
         }},
        {"another directory of the volume",
         [&](int fd) { ASSERT_EQ(renameat2(fd, "sub", fd, "other", RENAME_EXCHANGE), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("sub/INSIDE.TXT", "");
        dir.write("other/OTHER.TXT", "");
        bool exchanged = false;
        beforeOpening = [&](int fd, const char* name) {
            if (exchanged || std::string_view(name) != "sub") return;
            exchanged = true;
            c.exchange(fd);
        };
        scan();
        beforeOpening = nullptr;
        EXPECT_TRUE(exchanged);
        EXPECT_FALSE(holdsEntry(volume, "SECRET.TXT"));
        EXPECT_EQ(directoryTexts(volume), (Lines{"\\OTHER", ""}));
        EXPECT_EQ(entryNames(volume, "\\OTHER"), Lines{"OTHER.TXT"});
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

TEST_F(DirScannerTest, ALinkSwappedInAndOutDuringScansNeverLeadsOutOfTheVolume) {
    // Another thread exchanges SUB and a link to a folder outside, over and
    // over, while the volume is read again and again.
    TempDir outside;
    outside.write("secret/SECRET.TXT", "from outside");
    for (int i = 0; i < 20; ++i) dir.write("sub/f" + std::to_string(i) + ".txt", "");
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
    for (; scans < 300 && !HasFailure(); ++scans) {
        scan();
        EXPECT_FALSE(holdsEntry(volume, "SECRET.TXT")) << "scan " << scans;
        for (const std::string& text : directoryTexts(volume)) entered += text == "\\SUB" || text == "\\FLIP";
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
    EXPECT_EQ(bottom->firstChild->next->text, nullptr);  // read, not marked corrupted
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
    for (int i = 0; i < 40; ++i) dir.write("f" + std::to_string(i) + ".txt", "");
    dir.mkdir("zsub");
    dir.write("zsub/inner.txt", "");
    // Room for the volume's directory node and about ten entries.
    if (volume) freeSubtree(volume);
    volume = nullptr;
    mapFixtureDrive(dir.path());
    setMemoryBudget(5000 + NodeSize /* volume */ + NodeSize + TextSize + 10 * NodeSize);
    volume = scanFixtureVolume();
    EXPECT_TRUE(outOfMemory);
    Lines names = entryNames(volume, "");
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "F0.TXT");
    // Once memory ran short the scanner went no further down.
    EXPECT_EQ(directoryTexts(volume), (Lines{""}));
    EXPECT_EQ(currentHostDirectory(), dir.path());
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
    std::optional<std::string> result = runAsNobody([this] {
        mapFixtureDrive(dir.path());
        CatalogNode* v = scanFixtureVolume();
        std::string out = joinLines(describeVolume(v));
        out += "pending " + std::to_string(takeIoResult()) + " at " + currentHostDirectory();
        return out;
    });
    if (!result) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    // NOENTER keeps its entry but is not read; NOLIST is entered and empty;
    // the unreadable archive is marked; the scan ends where it began.
    EXPECT_NE(result->find("[\\OPEN]\n  VISIBLE.TXT"), std::string::npos) << *result;
    EXPECT_NE(result->find("[\\SECRET.ARC]\n[\\OPEN]"), std::string::npos) << *result;
    EXPECT_NE(result->find("[\\NOLIST]\n[]\n"), std::string::npos) << *result;
    EXPECT_EQ(result->find("NOENTER]"), std::string::npos) << *result;
    EXPECT_EQ(result->find("INSIDE.TXT"), std::string::npos) << *result;
    EXPECT_NE(result->find("  NOENTER 11 -1"), std::string::npos) << *result;
    EXPECT_NE(result->find("SECRET.ARC 21 2 "), std::string::npos) << *result;
    EXPECT_NE(result->find("{*** CORRUPTED ARCHIVE ***}"), std::string::npos) << *result;
    EXPECT_NE(result->find("pending 0 at " + dir.path()), std::string::npos) << *result;
}

}  // namespace
