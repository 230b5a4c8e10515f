/*
 * Runs the DOS-style directory search and the short-name rules against real host files in a
 * temporary directory that is mapped as a drive. A typical test writes files under host names,
 * lets searchAll walk findFirst and findNext to the end, and compares the DOS names, attributes,
 * sizes and dates that come out. The current directory, the pending I/O result and the cached
 * listings are shared state, so the fixture resets the program before a test and ends the search
 * and drops the listings after it. Parts that need a mount, a device node or another user are
 * skipped where the host refuses them.
 */
#include "platform/volume/dir_search.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "platform/volume/dir_walk.h"
#include "support/run_as_nobody.h"
#include "support/fixture_drive.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

// One result copied out of the SearchRecord, which findNext fills anew at each step. The name is
// an owned string, so it outlives the record.
struct Found {
    std::string name;
    uint8_t attr;
    uint64_t size;
    // Packed as dosDate builds it.
    uint16_t date;
};

// Searches the current directory, so a changeDirectory before the call decides what is read. The
// default mask 0x12 asks for hidden entries (0x02) and directories (0x10) on top of ordinary
// files, which come whatever the mask. Any nonzero code ends the loop: a failed search and an
// empty directory both give an empty vector.
std::vector<Found> searchAll(uint8_t mask = 0x12) {
    std::vector<Found> found;
    SearchRecord r;
    for (int code = findFirst("*.*", mask, r); code == 0; code = findNext(r))
        found.push_back({std::string(r.nameView()), r.attr, r.size, r.date});
    return found;
}

std::vector<std::string> namesOf(const std::vector<Found>& found) {
    std::vector<std::string> names;
    for (const Found& f : found) names.push_back(f.name);
    return names;
}

// The pointer goes into the caller's vector and holds only as long as that vector lives unchanged;
// null when the name is absent. The comparison is exact, so callers give the short name in upper
// case.
const Found* byName(const std::vector<Found>& found, const std::string& name) {
    for (const Found& f : found)
        if (f.name == name) return &f;
    return nullptr;
}

// Seven bits of years since 1980, four of month, five of day. For 31 December 1999: 19 << 9 is
// 9728, 12 << 5 is 384, and with 31 that makes 10143. The year field ends at 127, which is 2107.
uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Sets access and modification time alike, on a link itself rather than its target. A failed
// ASSERT leaves only this helper; the calling test goes on.
void setMtime(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class DirSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        ASSERT_TRUE(mapFixtureDrive(dir.path()));
    }
    void TearDown() override {
        endSearch();
        forgetHostListings();
        // Has to come before dir is destroyed, which happens after TearDown. MNT_DETACH takes the
        // mount out of the tree even while something still uses it. In tests that mounted nothing
        // the call fails, and that is ignored.
        umount2(dir.file("mnt").c_str(), MNT_DETACH);  // the mount test's, if it is still there
    }
    TempDir dir;
};

TEST_F(DirSearchTest, ShortNamesInByteOrderWithDotsFirstInsideASubdirectory) {
    dir.write("b.txt", "12345");
    dir.write("A.COM", "");
    dir.mkdir("util");
    dir.write("util/x.doc", "");
    // Three names and no dots: the top directory of a drive has neither "." nor "..".
    EXPECT_EQ(namesOf(searchAll()), (std::vector<std::string>{"A.COM", "B.TXT", "UTIL"}));
    ASSERT_TRUE(changeDirectory("UTIL"));
    std::vector<Found> inner = searchAll();
    EXPECT_EQ(namesOf(inner), (std::vector<std::string>{".", "..", "X.DOC"}));
    EXPECT_EQ(inner[0].attr, 0x10);
    EXPECT_EQ(inner[1].attr, 0x10);
}

TEST_F(DirSearchTest, AttributesSizesAndDates) {
    dir.write("plain.txt", std::string(300, 'x'));
    dir.write(".hidden", "h");
    dir.mkdir("sub");
    std::vector<Found> found = searchAll();
    const Found* plain = byName(found, "PLAIN.TXT");
    // Stops the test on a missing name before the null pointer is used.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->attr, 0x20);
    EXPECT_EQ(plain->size, 300u);
    const Found* hidden = byName(found, "HIDDEN~1");
    ASSERT_NE(hidden, nullptr);
    // 0x20 for a file plus 0x02 for hidden, which the leading dot of the host name brings.
    EXPECT_EQ(hidden->attr, 0x22);
    const Found* sub = byName(found, "SUB");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->attr, 0x10);
    // Without the hidden bit in the mask the hidden file is left out, and
    // without the directory bit the directory.
    EXPECT_EQ(namesOf(searchAll(0x10)), (std::vector<std::string>{"PLAIN.TXT", "SUB"}));
    EXPECT_EQ(namesOf(searchAll(0x02)), (std::vector<std::string>{"HIDDEN~1", "PLAIN.TXT"}));
}

TEST_F(DirSearchTest, SizeIsNotCutTo32BitsAndDatesAreClamped) {
    int fd = open(dir.file("big.dat").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Past 4,294,967,296, so a size cut to 32 bits would read 705,032,704.
    ASSERT_EQ(ftruncate(fd, 5'000'000'000LL), 0);  // sparse: no blocks
    close(fd);
    dir.write("old.txt", "");
    dir.write("future.txt", "");
    dir.write("mid.txt", "");
    // Before 1980, the first year a DOS date can hold; the 2191 date lies past the last one. Each
    // is expected at the nearest end of the range.
    setMtime(dir.file("old.txt"), 0);                        // 1970
    setMtime(dir.file("future.txt"), 7'000'000'000LL);      // 2191
    struct tm local = {};
    local.tm_year = 1999 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    // Noon keeps the date well away from midnight, and tm_isdst of -1 lets mktime work out summer
    // time. The expected date is the local one.
    local.tm_hour = 12;
    local.tm_isdst = -1;
    setMtime(dir.file("mid.txt"), mktime(&local));
    std::vector<Found> found = searchAll();
    EXPECT_EQ(byName(found, "BIG.DAT")->size, 5'000'000'000ull);
    EXPECT_EQ(byName(found, "OLD.TXT")->date, dosDate(1980, 1, 1));
    EXPECT_EQ(byName(found, "FUTURE.TXT")->date, dosDate(2107, 12, 31));
    EXPECT_EQ(byName(found, "MID.TXT")->date, dosDate(1999, 12, 31));
}

TEST_F(DirSearchTest, LinksDevicesPipesAndTheLabelFileAreNotDelivered) {
    dir.write("real.txt", "");
    dir.mkdir("sub");
    dir.write(".tavix-label", "WORK\n");
    dir.write("sub/.tavix-label", "NOT A LABEL\n");
    ASSERT_EQ(symlink("real.txt", dir.file("link.txt").c_str()), 0);
    ASSERT_EQ(symlink(".", dir.file("loop").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.arc").c_str(), 0644), 0);
    // Making a device node usually needs privilege. The result is kept rather than asserted, so
    // the checks below run either way and the skip comes last.
    bool haveDevice = mknod(dir.file("null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    EXPECT_EQ(namesOf(searchAll()), (std::vector<std::string>{"REAL.TXT", "SUB"}));
    // Below the top directory the label file is an ordinary hidden file.
    ASSERT_TRUE(changeDirectory("SUB"));
    // The leading dot is dropped and "tavix-label" is cut to six characters before the "~1".
    EXPECT_EQ(namesOf(searchAll()), (std::vector<std::string>{".", "..", "TAVIX-~1"}));
    if (!haveDevice) GTEST_SKIP() << "devices cannot be made here; the pipe and the links were checked";
}

// A catalog's lock file is there only while a program works on the
// catalog: it is no part of any directory, and takes no short name from a
// file that would otherwise come after it.
TEST_F(DirSearchTest, ACatalogsLockFileIsNotDeliveredAndMovesNoShortName) {
    // The same files at the top and one level down: the lock file is left out in both, unlike the
    // label file, which is special at the top only.
    for (const char* sub : {"", "sub/"}) {
        dir.write(std::string(sub) + ".catalog.tavern", "");
        dir.write(std::string(sub) + "CATALOG.CAT", "");
        dir.write(std::string(sub) + ".CATALOG.CAT.tavix-lock", "");
    }
    // If the lock file were counted it would sort first ('C' before 'c') and take CATALO~1.TAV,
    // since both dotted names shorten to CATALO and TAV. The other file would then become
    // CATALO~2.TAV.
    EXPECT_EQ(namesOf(searchAll()), (std::vector<std::string>{"CATALO~1.TAV", "CATALOG.CAT", "SUB"}));
    ASSERT_TRUE(changeDirectory("SUB"));
    EXPECT_EQ(namesOf(searchAll()), (std::vector<std::string>{".", "..", "CATALO~1.TAV", "CATALOG.CAT"}));
}

TEST_F(DirSearchTest, AMadeUpShortNameCarriesTheHostNamesOwnExtension) {
    // hostExt is expected only where the short name is made up: "x.arc" keeps its own name and so
    // reports an empty one. It is in upper case and code page 437, like the short name.
    struct Case { const char* host; const char* shortName; bool longName; const char* hostExt; };
    const Case cases[] = {
        {"backup.archive", "BACKUP~1.ARC", true, "ARCHIVE"},
        {"old.arcx", "OLD~1.ARC", true, "ARCX"},
        {"my tools.arc", "MYTOOL~1.ARC", true, "ARC"},
        {"caf\xC3\xA9 menu.d\xC3\xA9j\xC3\xA0", "CAF\x82ME~1.D\x82J", true, "D\x82J\x85"},
        {"v1.2.tar", "V12~1.TAR", true, "TAR"},
        {".profile", "PROFIL~1", true, ""},            // a leading dot is no extension
        {"readme", "README", false, ""},
        {"x.arc", "X.ARC", false, ""},
        {"AB~1.TXT", "AB~1.TXT", false, ""},           // a "~" of its own: not made up
        {"n.abcdefghijklmnop", "N~1.ABC", true, "ABCDEFGHIJKL"},  // cut to 12
    };
    for (const Case& c : cases) dir.write(c.host, "");
    SearchRecord r;
    int seen = 0;
    // Uses the record directly, because Found does not carry longName or hostExt.
    for (int code = findFirst("*.*", 0x12, r); code == 0; code = findNext(r)) {
        for (const Case& c : cases) {
            if (r.nameView() != c.shortName) continue;
            ++seen;
            EXPECT_EQ(r.longName, c.longName) << c.host;
            EXPECT_EQ(r.hostExtView(), c.hostExt) << c.host;
        }
    }
    // Without this count, a case whose short name never turned up would pass unchecked.
    EXPECT_EQ(seen, static_cast<int>(std::size(cases)));
}

TEST_F(DirSearchTest, NamesThatAreNoDosNamesGetUniqueShortNames) {
    const std::vector<std::string> hostNames = {
        "README.TXT",          // valid as it is
        "Readme.txt",          // the same name in another case
        "readme.txt",
        "holiday photo.jpeg",  // blanks, long extension
        "a+b=c.txt",           // characters DOS forbids
        "caf\xC3\xA9.txt",     // UTF-8 that code page 437 holds: stays an 8.3 name
        "bad\xFF\xFEname.txt", // not UTF-8
        "toolongname.txt",
        "archive.tar.gz",      // the last extension counts
        "x.",                  // a dot with nothing after it
    };
    for (const std::string& n : hostNames) dir.write(n, "");
    std::vector<std::string> names = namesOf(searchAll());
    // Byte order of the host names: "README.TXT" < "Readme.txt" < "a+b=c.txt" < ...
    std::vector<std::string> expectedOrder = {"README.TXT", "README~1.TXT", "A_B_C~1.TXT", "ARCHIV~1.GZ",
                                              "BAD__N~1.TXT", "CAF\x82.TXT", "HOLIDA~1.JPE", "README~2.TXT",
                                              "TOOLON~1.TXT", "X~1"};
    // README.TXT sorts first and keeps its name, so "Readme.txt" becomes README~1.TXT and
    // "readme.txt", met later, README~2.TXT. The two bytes that are not UTF-8 become one
    // underscore each.
    EXPECT_EQ(names, expectedOrder);
    // Every name is a DOS name: no blank, no forbidden character, no control
    // character, at most 12 characters.
    for (const std::string& n : names) {
        EXPECT_LE(n.size(), 12u) << n;
        for (char c : n) {
            // A plain char may be signed, and 0x82 would then be negative and fail the test for
            // 128 and above.
            unsigned char u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 128 || std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~.").find(c) !=
                                        std::string::npos)
                << n;
        }
    }
    // The same names on a second reading.
    forgetHostListings();
    // With the cached listing gone the numbers are worked out again, and must come out the same.
    EXPECT_EQ(namesOf(searchAll()), names);
}

TEST_F(DirSearchTest, GeneratedNamesStepAroundRealNamesAndGrowTheirNumber) {
    dir.write("LONGNA~1.TXT", "");   // a real name in the way of the first generated one
    // Numbers 100 to 111 have equal width, so byte order is also numeric order.
    for (int i = 0; i < 12; ++i) dir.write("longname " + std::to_string(100 + i) + ".txt", "");
    std::vector<std::string> names = namesOf(searchAll());
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names[0], "LONGNA~1.TXT");
    // The real file sorts first and holds number 1, so the entry at index i carries number i + 1,
    // up to 13 at index 12.
    EXPECT_EQ(names[1], "LONGNA~2.TXT");
    EXPECT_EQ(names[8], "LONGNA~9.TXT");
    EXPECT_EQ(names[9], "LONGN~10.TXT");  // two digits: the base gives way
    EXPECT_EQ(names[12], "LONGN~13.TXT");
}

TEST_F(DirSearchTest, ManySimilarLongNamesGetTheirShortNamesInOnePass) {
    // The counter per base: 3,000 names sharing their first characters.
    HostListing listing;
    // The listing is built by hand, without files: the names lie end to end in one string, and
    // each entry finds its own by offset and length.
    for (int i = 1; i <= 3000; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "file_%06d_%04x.jpg", i, (i * 7919) & 0xFFFF);
        HostListingEntry e{};
        // Taken before the append, while the string's size is still the place where this name will
        // start.
        e.nameOffset = static_cast<uint32_t>(listing.names.size());
        e.nameLength = static_cast<uint16_t>(std::strlen(name));
        // The extra byte copies the terminating NUL along with the name.
        listing.names.append(name, e.nameLength + 1);
        listing.entries.push_back(e);
    }
    assignShortNames(listing);
    std::set<std::string> distinct;
    for (const HostListingEntry& e : listing.entries) {
        ASSERT_GT(e.shortLength, 0);
        distinct.insert(std::string(e.shortView()));
    }
    EXPECT_EQ(distinct.size(), 3000u);
    // Base, "~" and number share eight characters: six letters with ~1, four with ~300, three with
    // ~3000. Numbers follow the order of the entries.
    EXPECT_EQ(listing.entries[0].shortView(), "FILE_0~1.JPG");
    EXPECT_EQ(listing.entries[299].shortView(), "FILE~300.JPG");
    EXPECT_EQ(listing.entries[2999].shortView(), "FIL~3000.JPG");
    EXPECT_EQ(listing.findShort("FILE_~42.JPG"), &listing.entries[41]);
}

TEST_F(DirSearchTest, NamesAreFoundByShortNameAndInAnyCase) {
    dir.mkdir("Program Files");
    dir.mkdir("util");
    dir.write("Util", "a file of the same name in another case");
    std::vector<std::string> names = namesOf(searchAll());
    // "Util", the file, sorts before "util", the directory, and takes the plain name; the
    // directory has to make do with UTIL~1.
    EXPECT_EQ(names, (std::vector<std::string>{"PROGRA~1", "UTIL", "UTIL~1"}));
    std::string host;
    ASSERT_TRUE(findHostName(dir.path(), "progra~1", host));
    EXPECT_EQ(host, "Program Files");
    ASSERT_TRUE(findHostName(dir.path(), "UTIL", host));
    EXPECT_EQ(host, "Util");
    ASSERT_TRUE(findHostName(dir.path(), "UTIL~1", host));
    EXPECT_EQ(host, "util");
    EXPECT_TRUE(changeDirectory("UTIL~1"));
    EXPECT_EQ(currentHostDirectory(), dir.file("util"));
    EXPECT_TRUE(changeDirectory(".."));
    EXPECT_FALSE(changeDirectory("UTIL"));  // a file, not a directory
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
}

TEST_F(DirSearchTest, ACachedListingNeverHidesANewFile) {
    dir.write("first.txt", "");
    // Run only to get the listing cached. The test never calls forgetHostListings, so the lookups
    // below must notice the new and the renamed file by themselves.
    searchAll();
    dir.write("Second.txt", "");
    std::string host;
    ASSERT_TRUE(findHostName(dir.path(), "SECOND.TXT", host));
    EXPECT_EQ(host, "Second.txt");
    ASSERT_EQ(rename(dir.file("Second.txt").c_str(), dir.file("third file.txt").c_str()), 0);
    EXPECT_FALSE(findHostName(dir.path(), "SECOND.TXT", host));
    EXPECT_TRUE(findHostName(dir.path(), "THIRDF~1.TXT", host));
    EXPECT_EQ(host, "third file.txt");
}

TEST_F(DirSearchTest, AFileThatVanishesDuringTheSearchIsLeftOut) {
    dir.write("a.txt", "");
    dir.write("b.txt", "");
    dir.write("c.txt", "");
    SearchRecord r;
    ASSERT_EQ(findFirst("*.*", 0x12, r), 0);
    EXPECT_EQ(r.nameView(), "A.TXT");
    // Removed after the search has begun and just before its turn: findNext must pass over it to
    // C.TXT.
    ASSERT_EQ(unlink(dir.file("b.txt").c_str()), 0);
    ASSERT_EQ(findNext(r), 0);
    EXPECT_EQ(r.nameView(), "C.TXT");
    EXPECT_EQ(findNext(r), kDosNoMoreFiles);
    // Asking again after the end gives the same code.
    EXPECT_EQ(findNext(r), kDosNoMoreFiles);
}

TEST_F(DirSearchTest, AnEmptyOrVanishedDirectoryEndsAtOnce) {
    SearchRecord r;
    EXPECT_EQ(findFirst("*.*", 0x12, r), kDosNoMoreFiles);
    dir.mkdir("gone");
    ASSERT_TRUE(changeDirectory("GONE"));
    ASSERT_EQ(rmdir(dir.file("gone").c_str()), 0);
    EXPECT_EQ(findFirst("*.*", 0x12, r), kDosNoMoreFiles);
    // The search tells its end by return value alone and leaves no I/O result behind.
    EXPECT_EQ(peekIoResult(), 0);
}

TEST_F(DirSearchTest, UnreadableDirectoriesAndReadOnlyFilesAsAnUnprivilegedUser) {
    openToEveryone(dir.path());
    dir.mkdir("locked");
    dir.write("locked/secret.txt", "");
    // Set only after the file inside has been written.
    chmod(dir.file("locked").c_str(), 0311);   // enter, not list
    dir.mkdir("closed");
    chmod(dir.file("closed").c_str(), 0644);   // list, not enter
    dir.write("mine.txt", "");
    chmod(dir.file("mine.txt").c_str(), 0666);
    dir.write("theirs.txt", "");
    chmod(dir.file("theirs.txt").c_str(), 0444);
    // Files of nobody's own: the owner's bits decide.
    dir.write("own-ro.txt", "");
    dir.write("own-rw.txt", "");
    chmod(dir.file("own-ro.txt").c_str(), 0444);
    chmod(dir.file("own-rw.txt").c_str(), 0606);  // the group and others may not, the owner may
    dir.mkdir("ownx");  // nobody's own, without the owner's search bit
    chmod(dir.file("ownx").c_str(), 0677);
    // Only root can give files away; 65534 is the usual number of the user nobody.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.file("ownx").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(dir.file("own-ro.txt").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(dir.file("own-rw.txt").c_str(), 65534, 65534), 0);
    }
    // The findings are gathered into one string and compared after the call, outside the lambda.
    std::optional<std::string> result = runAsNobody([] {
        std::string out;
        for (const Found& f : searchAll()) out += f.name + ":" + std::to_string(f.attr) + " ";
        out += "| enter locked " + std::to_string(changeDirectory("LOCKED"));
        SearchRecord r;
        out += " search " + std::to_string(findFirst("*.*", 0x12, r));
        // LOCKED was entered, and CLOSED is a name relative to the top, so the walk goes back
        // first.
        changeDirectory("A:\\");
        out += " | enter closed " + std::to_string(changeDirectory("CLOSED"));
        out += " code " + std::to_string(takeIoResult());
        changeDirectory("A:\\");
        out += " | enter ownx " + std::to_string(changeDirectory("OWNX"));
        return out;
    });
    if (!result) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    // The numbers are 16 for a directory, 32 for a file and 1 more for read-only, so 17 is a
    // directory this user may not write to. LOCKED can be entered, but its search ends at once
    // with 18, no more files. OWNX is refused although others have the search bit, because the
    // owner's bits count for its owner.
    EXPECT_EQ(*result,
              "CLOSED:17 LOCKED:17 MINE.TXT:32 OWN-RO.TXT:33 OWN-RW.TXT:32 OWNX:16 THEIRS.TXT:33 | enter locked 1 search 18 | "
              "enter closed 0 code 3 | enter ownx 0");
}

TEST_F(DirSearchTest, AMountPointIsListedButNotEnteredWhileConfined) {
    dir.mkdir("mnt");
    dir.mkdir("plain");
    ASSERT_EQ(symlink("plain", dir.file("jump").c_str()), 0);
    bool mounted = mount("tavix-test", dir.file("mnt").c_str(), "tmpfs", 0, "size=64k") == 0;
    {
        // The confinement lasts as long as this block. The changeDirectory into MNT further down
        // relies on the guard being gone.
        VolumeWalkGuard guard;
        EXPECT_TRUE(enterWalkDirectory(guard.walk(), "PLAIN"));
        EXPECT_TRUE(leaveWalkDirectory(guard.walk()));
        EXPECT_FALSE(enterWalkDirectory(guard.walk(), "JUMP"));  // a link is never followed
        // Fetches the code left by the refused link, so that the one checked after MNT is MNT's
        // own.
        takeIoResult();
        if (mounted) {
            EXPECT_EQ(namesOf(searchAll()), (std::vector<std::string>{"MNT", "PLAIN"}));
            EXPECT_FALSE(enterWalkDirectory(guard.walk(), "MNT"));
            EXPECT_EQ(takeIoResult(), kDosPathNotFound);
        }
    }
    if (mounted) {
        EXPECT_TRUE(changeDirectory("MNT"));  // outside a volume reading, the mount is a directory as any
    } else {
        GTEST_SKIP() << "cannot mount here; the link case was checked";
    }
}

TEST_F(DirSearchTest, DosPatternRule) {
    // "*.*" takes a name without any dot, which matching it as plain text would not.
    EXPECT_TRUE(dosPatternMatch("*.*", "README"));
    EXPECT_TRUE(dosPatternMatch("*.*", "A.B"));
    EXPECT_TRUE(dosPatternMatch("*.*", ".."));
    EXPECT_TRUE(dosPatternMatch("*.TXT", "A.TXT"));
    EXPECT_FALSE(dosPatternMatch("*.TXT", "A.DOC"));
    EXPECT_TRUE(dosPatternMatch("A?C.*", "ABC.X"));
    // The pattern must cover the whole name: the D is left over.
    EXPECT_FALSE(dosPatternMatch("A?C", "ABCD"));
    EXPECT_FALSE(dosPatternMatch("*.TXT", "."));
}

}  // namespace
