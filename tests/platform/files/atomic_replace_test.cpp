/*
 * Tests replacing a file as a whole, through a FileReplacement that openReplacement fills, the
 * caller writes to by its descriptor, and commitReplacement or abandonReplacement ends. The new
 * file has either no name until the commit or a random one in the folder; useUnnamedNewFiles
 * chooses between the two for the whole process, so many tests run their steps once each way.
 * Beyond plain contents they pin down what may not be replaced, how links are followed, which
 * owner and mode result, and what a killed writer leaves. Most end by looking at the folder's
 * names, since a stray new file is a failure too.
 */
#include "platform/files/atomic_replace.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "catalog/catalog_format.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "support/run_as_nobody.h"
#include "platform/files/text_file.h"
#include "platform/volume/volume_info.h"
#include "print/listing_file.h"
#include "support/file_test.h"

namespace {

// The name a new file has while it has one: the process, 64 random bits.
const std::regex kNewFileName(R"(\.tavix-[0-9]+-[0-9a-f]{16}\.new)");

class AtomicReplaceTest : public FolderTest {
protected:
    // The choice between unnamed and named files outlives a test, and several tests end with it
    // set to named. Setting it back here also covers a test that an ASSERT ended early.
    void TearDown() override {
        useUnnamedNewFiles(true);
        FolderTest::TearDown();
    }

    // Opens a replacement of the target, writes the bytes and commits.
    bool replaceWith(const std::string& target, const std::string& bytes) {
        FileReplacement r;
        if (!openReplacement(r, target)) return false;
        // A short write is treated like a failed one: the replacement is given up, so a partly
        // written file never reaches the target's place.
        if (::write(r.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            abandonReplacement(r);
            return false;
        }
        return commitReplacement(r);
    }

    mode_t kindOf(const std::string& relative) {
        struct stat st;
        // lstat does not follow a link, so a link shows as S_IFLNK and not as what it leads to. A
        // missing name gives 0, which equals none of the kinds compared with here.
        if (::lstat(dir.file(relative).c_str(), &st) != 0) return 0;
        return st.st_mode & S_IFMT;
    }

    // The names in the folder that are new files of this routine.
    std::vector<std::string> newFilesIn(const std::string& folder) {
        std::vector<std::string> found;
        // Both ends of the name are checked, because ".tavix-label" begins the same way and is no
        // new file. The middle is left open, so names with a plain number, such as
        // ".tavix-12-7.new", are found as well as the random ones.
        for (const std::string& name : namesIn(folder))
            if (name.rfind(".tavix-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".new")
                found.push_back(name);
        return found;
    }
};

// Both ways of making the new file: unnamed where the file system has it,
// and named.
const bool kUnnamedModes[] = {true, false};

TEST_F(AtomicReplaceTest, ACommitReplacesTheTargetAndLeavesNoOtherFile) {
    for (bool unnamed : kUnnamedModes) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        useUnnamedNewFiles(unnamed);
        dir.write("T.TXT", "old");
        ASSERT_TRUE(replaceWith(dir.file("T.TXT"), "new"));
        EXPECT_EQ(dir.read("T.TXT"), "new");
        ASSERT_TRUE(replaceWith(dir.file("U.TXT"), "made"));  // a target that did not exist
        EXPECT_EQ(dir.read("U.TXT"), "made");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"T.TXT", "U.TXT"}));
        // Removed so that the second round again starts with a target that does not exist.
        std::filesystem::remove(dir.file("U.TXT"));
    }
}

TEST_F(AtomicReplaceTest, AbandoningLeavesTheTargetAsItWasAndNothingBeside) {
    for (bool unnamed : kUnnamedModes) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        useUnnamedNewFiles(unnamed);
        dir.write("T.TXT", "old");
        FileReplacement r;
        ASSERT_TRUE(openReplacement(r, dir.file("T.TXT")));
        ASSERT_EQ(::write(r.fd, "x", 1), 1);
        abandonReplacement(r);
        // Both descriptors must read -1 afterwards, so that the struct no longer refers to
        // anything open.
        EXPECT_EQ(r.fd, -1);
        EXPECT_EQ(r.directoryFd, -1);
        EXPECT_EQ(dir.read("T.TXT"), "old");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"T.TXT"});
    }
}

// What stands in the target's place, made in the folder by the test.
struct Kind {
    const char* name;
    bool (*make)(const std::string& path);
    // The errno expected of openReplacement when the thing already stands there, and of
    // commitReplacement when it appears after the open.
    int errnoValue;
};

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
bool makeDevice(const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }
bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }
bool makeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to fit sun_path with its closing zero, hence ">=": a path exactly as long as
    // the array is already too long for the strcpy below.
    if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    // It is bind that creates the socket's entry in the folder. Closing the descriptor does not
    // remove the entry, so the node stays for the test.
    bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

// A directory is told apart by EISDIR; the other kinds all give EACCES.
const Kind kRefusedKinds[] = {
    {"a FIFO", makeFifo, EACCES},
    {"a character device", makeDevice, EACCES},
    {"a socket", makeSocket, EACCES},
    {"a directory", makeDirectory, EISDIR},
};

TEST_F(AtomicReplaceTest, ADeviceFifoSocketOrDirectoryIsNeverReplacedDirectlyOrThroughALink) {
    for (bool unnamed : kUnnamedModes) {
        useUnnamedNewFiles(unnamed);
        for (const Kind& kind : kRefusedKinds) {
            // With 0 the target is NODE itself, with 1 it is LINK to NODE, with 2 it is TOP.CAT to
            // LINK to NODE. The answer must be the same however long the way there is.
            for (int links : {0, 1, 2}) {
                SCOPED_TRACE(std::string(kind.name) + ", links " + std::to_string(links) +
                             (unnamed ? ", unnamed" : ", named"));
                // The node is made afresh each time, since making it again under a name already
                // taken would fail.
                std::filesystem::remove_all(dir.file("sub"));
                dir.mkdir("sub");
                if (!kind.make(dir.file("sub/NODE"))) {
                    EXPECT_EQ(errno, EPERM) << "only the right to make a device may be missing";
                    continue;  // mknod needs root
                }
                mode_t made = kindOf("sub/NODE");
                // One link beside it, relative; a second one, absolute, from elsewhere.
                std::string target = dir.file("sub/NODE");
                if (links >= 1) {
                    // A relative link is read from the folder the link is in, so "NODE" means
                    // sub/NODE whatever the current directory is.
                    ASSERT_EQ(::symlink("NODE", dir.file("sub/LINK").c_str()), 0);
                    target = dir.file("sub/LINK");
                }
                if (links >= 2) {
                    std::filesystem::remove(dir.file("TOP.CAT"));
                    ASSERT_EQ(::symlink(dir.file("sub/LINK").c_str(), dir.file("TOP.CAT").c_str()), 0);
                    target = dir.file("TOP.CAT");
                }
                FileReplacement r;
                // Cleared first, so that the value checked below was set by this call and is not
                // left from making the node or the links.
                errno = 0;
                EXPECT_FALSE(openReplacement(r, target));
                EXPECT_EQ(errno, kind.errnoValue);
                EXPECT_EQ(r.fd, -1);
                EXPECT_EQ(kindOf("sub/NODE"), made) << "what stood there still does";
                // A new file could have been made beside the node or beside the outer link, so
                // both folders are searched.
                EXPECT_TRUE(newFilesIn(dir.file("sub")).empty());
                EXPECT_TRUE(newFilesIn(dir.path()).empty());
                if (links >= 1) {
                    EXPECT_EQ(kindOf("sub/LINK"), S_IFLNK);
                }
                if (links >= 2) {
                    EXPECT_EQ(kindOf("TOP.CAT"), S_IFLNK);
                }
                std::filesystem::remove(dir.file("TOP.CAT"));
            }
        }
    }
}

TEST_F(AtomicReplaceTest, EveryFileThroughTheRoutineIsRefusedInADevicesOrFifosPlace) {
    // The catalog, the listing file and the label file: each is refused
    // with "Access denied" and writes nothing.
    ASSERT_TRUE(makeFifo(dir.file("PIPE.CAT")));
    // A link to the real device puts a character device in the target's way without the privilege
    // that mknod needs.
    ASSERT_EQ(::symlink("/dev/null", dir.file("NULL.CAT").c_str()), 0);
    ASSERT_TRUE(makeFifo(dir.file("PIPE.LST")));
    // The smallest catalog to save: a root with one volume under it. The tree belongs to the test,
    // which frees it from the root once the saves are done.
    CatalogNode* root = newNode();
    CatalogNode* volume = newNode();
    volume->setName("V:");
    volume->parent = root;
    root->firstChild = volume;
    for (const char* name : {"PIPE.CAT", "NULL.CAT"}) {
        EXPECT_FALSE(saveCatalogFile(name, root)) << name;
        EXPECT_TRUE(catalogIoError) << name;
        // A failed catalog save sets catalogIoError and has already taken the I/O result, so
        // kDosOk is left. The text file and the listing file below leave their code for the caller
        // to take.
        EXPECT_EQ(takeIoResult(), kDosOk) << name << ": the report took it";
    }
    // The flag is global and is still set from the refused saves; it is cleared so that it does
    // not carry over into what follows.
    catalogIoError = false;
    TextFile text;
    EXPECT_FALSE(createTextFile(text, "NULL.CAT"));
    EXPECT_EQ(takeIoResult(), kDosAccessDenied);
    ListingFile listing;
    EXPECT_FALSE(createListingFile(listing, "PIPE.LST"));
    EXPECT_EQ(takeIoResult(), kDosAccessDenied);
    freeSubtree(root);

    ASSERT_TRUE(makeFifo(dir.file(".tavix-label")));
    mapDrive('A', dir.path());
    forgetHostListings();
    ASSERT_TRUE(changeDirectory("A:\\"));
    // The call's outcome is not looked at; the proof is that the FIFO still stands under the
    // label's name.
    writeDriveLabel("WORK");
    EXPECT_EQ(kindOf(".tavix-label"), S_IFIFO);

    EXPECT_EQ(kindOf("PIPE.CAT"), S_IFIFO);
    EXPECT_EQ(kindOf("PIPE.LST"), S_IFIFO);
    EXPECT_EQ(kindOf("NULL.CAT"), S_IFLNK);
    struct stat st;
    // Looks at the device itself and not the link: run as root, a replacement that followed the
    // link could have put a plain file in place of /dev/null.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(newFilesIn(dir.path()).empty());
}

TEST_F(AtomicReplaceTest, WhatTakesTheTargetsPlaceBeforeTheCommitIsNotReplacedEither) {
    for (bool unnamed : kUnnamedModes) {
        useUnnamedNewFiles(unnamed);
        for (const Kind& kind : kRefusedKinds) {
            SCOPED_TRACE(std::string(kind.name) + (unnamed ? ", unnamed" : ", named"));
            // remove_all because the round before may have left a directory here, which dir.write
            // could not write over.
            std::filesystem::remove_all(dir.file("T.CAT"));
            dir.write("T.CAT", "old");
            FileReplacement r;
            // At this moment T.CAT is a plain file, so the open has nothing to refuse. Only a
            // second check, made by the commit, can catch the swap below.
            ASSERT_TRUE(openReplacement(r, dir.file("T.CAT")));
            ASSERT_EQ(::write(r.fd, "new", 3), 3);
            // Swapped for something else between the check and the commit.
            std::filesystem::remove(dir.file("T.CAT"));
            if (!kind.make(dir.file("T.CAT"))) {
                // The replacement is still open when the node cannot be made, so it has to be
                // ended before the next kind is tried.
                abandonReplacement(r);
                continue;
            }
            errno = 0;
            EXPECT_FALSE(commitReplacement(r));
            EXPECT_EQ(errno, kind.errnoValue);
            EXPECT_NE(kindOf("T.CAT"), S_IFREG);
            // A refused commit cleans up after itself: nobody calls abandonReplacement here, and
            // yet only T.CAT remains.
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"T.CAT"}) << "no new file is left";
        }
    }
}

TEST_F(AtomicReplaceTest, ALinkToAMissingFileStaysALinkAndItsTargetIsCreated) {
    dir.mkdir("data");
    struct Case {
        const char* name;
        // The first link is the name the test saves to; any further ones lie on the way from it to
        // the file.
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
        const char* created;                                     // relative to the folder
    };
    // In the chain, D.CAT leads to data/MID, and MID's "../REAL-D.CAT" is read from data, so the
    // file appears in the top folder. Read from D.CAT's folder it would land outside the test's
    // folder.
    const Case cases[] = {
        {"beside it", {{"A.CAT", "REAL-A.CAT"}}, "REAL-A.CAT"},
        {"into another folder, relative", {{"B.CAT", "data/REAL-B.CAT"}}, "data/REAL-B.CAT"},
        {"absolute", {{"C.CAT", dir.file("data/REAL-C.CAT")}}, "data/REAL-C.CAT"},
        {"a chain of two", {{"D.CAT", "data/MID"}, {"data/MID", "../REAL-D.CAT"}}, "REAL-D.CAT"},
    };
    for (bool unnamed : kUnnamedModes) {
        useUnnamedNewFiles(unnamed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed" : ", named"));
            for (const auto& [link, target] : c.links) {
                // The links are still there from the first round, and symlink fails on a name that
                // exists. Removing a link's path removes the link, not its target.
                std::filesystem::remove(dir.file(link));
                ASSERT_EQ(::symlink(target.c_str(), dir.file(link).c_str()), 0);
            }
            // The file made in the first round goes too, so that the links lead to a missing file
            // in both rounds.
            std::filesystem::remove(dir.file(c.created));
            ASSERT_TRUE(replaceWith(dir.file(c.links.front().first), "made"));
            for (const auto& [link, target] : c.links) {
                EXPECT_EQ(kindOf(link), S_IFLNK) << link;
                // Being a link still is not enough: its text must be unchanged, so a relative link
                // may not come back as an absolute one.
                EXPECT_EQ(std::filesystem::read_symlink(dir.file(link)).string(), target) << link;
            }
            EXPECT_EQ(kindOf(c.created), S_IFREG);
            EXPECT_EQ(dir.read(c.created), "made");
            EXPECT_TRUE(newFilesIn(dir.path()).empty());
            EXPECT_TRUE(newFilesIn(dir.file("data")).empty());
        }
    }
    // A loop of links leads nowhere and is refused.
    ASSERT_EQ(::symlink("LOOP2", dir.file("LOOP1").c_str()), 0);
    ASSERT_EQ(::symlink("LOOP1", dir.file("LOOP2").c_str()), 0);
    FileReplacement r;
    errno = 0;
    EXPECT_FALSE(openReplacement(r, dir.file("LOOP1")));
    EXPECT_EQ(errno, ELOOP);
    // So is a link into a folder that does not exist: "Path not found".
    ASSERT_EQ(::symlink("nodir/X.CAT", dir.file("NODIR.CAT").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(openReplacement(r, dir.file("NODIR.CAT")));
    // The errno is checked by the DOS code it turns into, as that is what decides the message.
    EXPECT_EQ(dosCodeFromErrno(errno), kDosPathNotFound);
}

TEST_F(AtomicReplaceTest, AReplacementKeepsTheOwnerAndOnlyThePermissionBits) {
    for (bool unnamed : kUnnamedModes) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        useUnnamedNewFiles(unnamed);
        dir.write("S.CAT", "old");
        ASSERT_EQ(::chmod(dir.file("S.CAT").c_str(), 07755), 0);  // set-user-ID, set-group-ID, sticky
        // Giving a file to another owner needs root, so the owner is only set and compared when
        // the tests run as root.
        bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(dir.file("S.CAT").c_str(), 65534, 65534), 0);
        }
        ASSERT_TRUE(replaceWith(dir.file("S.CAT"), "new"));
        struct stat st;
        ASSERT_EQ(::stat(dir.file("S.CAT").c_str(), &st), 0);
        // The mask 07777 lets the three special bits show: of 07755 only 0755 may be left.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

TEST_F(AtomicReplaceTest, TheNewFileGetsTheModeAskedForLessTheUmask) {
    for (bool unnamed : kUnnamedModes) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        useUnnamedNewFiles(unnamed);
        // Pinned so that the result does not depend on the umask the tests were started with, and
        // put back before the files are examined.
        mode_t old = ::umask(022);
        FileReplacement r;
        ASSERT_TRUE(openReplacement(r, dir.file("L"), 0644));
        ASSERT_TRUE(commitReplacement(r));
        // The same struct serves again straight after a commit, which therefore has to leave it
        // fit for another open.
        ASSERT_TRUE(openReplacement(r, dir.file("M")));
        ASSERT_TRUE(commitReplacement(r));
        ::umask(old);
        struct stat st;
        ASSERT_EQ(::stat(dir.file("L").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        ASSERT_EQ(::stat(dir.file("M").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less 022
        // A target still standing would pass its own permission bits on to the new file, and the
        // second round would no longer show what the umask does.
        std::filesystem::remove(dir.file("L"));
        std::filesystem::remove(dir.file("M"));
    }
}

TEST_F(AtomicReplaceTest, ANamedNewFileHasANameNoOneCanGuessSoNoNameCanBlockASave) {
    // Only a named new file has an entry in the folder that somebody else could have taken
    // beforehand.
    useUnnamedNewFiles(false);
    // Every name an earlier version would have tried, taken by someone who
    // may write in the folder (as folders, which nobody removes).
    for (int i = 1; i <= 100; ++i) dir.mkdir(".tavix-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".new");
    // Taken after the folders are made and before any replacement, to be compared with what is
    // there at the end.
    std::vector<std::string> before = namesIn(dir.path());
    std::vector<std::string> seen;
    for (int round = 0; round < 2; ++round) {
        FileReplacement r;
        ASSERT_TRUE(openReplacement(r, dir.file("T.CAT")));
        EXPECT_TRUE(std::regex_match(r.newName, kNewFileName)) << r.newName;
        // The new file is visible under newName while it is being written, and that name is
        // relative to the target's folder.
        EXPECT_TRUE(dir.exists(r.newName));
        seen.push_back(r.newName);
        ASSERT_TRUE(commitReplacement(r));
    }
    // Two replacements by one process share the number in the name, so the difference has to come
    // from the random part.
    EXPECT_NE(seen[0], seen[1]);
    std::vector<std::string> after = namesIn(dir.path());
    // With the target taken out, the list must equal the earlier one: the folders are all still
    // there and neither new file is.
    after.erase(std::find(after.begin(), after.end(), "T.CAT"));
    EXPECT_EQ(after, before);
}

// A child process that starts a replacement of T.CAT, writes, and is killed
// before it commits. What the child said of its new file comes back.
std::string killedWriter(const std::string& target) {
    // The pipe carries the child's word out before it dies; what has been written to it stays
    // readable after the writer is gone.
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        FileReplacement r;
        const char* said = "failed";
        if (openReplacement(r, target)) {
            said = r.unnamed ? "unnamed" : "named";
            if (::write(r.fd, "half of it", 10) != 10) said = "failed";
        }
        if (::write(fds[1], said, std::strlen(said)) < 0) _exit(1);
        ::close(fds[1]);
        ::raise(SIGKILL);
        // Reached only if the signal did not end the child; the parent then sees a normal exit and
        // answers "not killed".
        _exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own writing end by now, so a child that dies without a word gives
    // end of file, not an endless wait. One byte is held back to keep the text closed by a zero.
    char buffer[16] = {};
    ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The wait has also reaped the child. Until then its process number would still exist, and its
    // file could pass for that of a running writer.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return "not killed";
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST_F(AtomicReplaceTest, AKilledWriterLeavesNothingBehindOrOnlyWhatTheNextReplacementRemoves) {
    dir.write("T.CAT", "old");
    // Unnamed: nothing at all.
    std::string said = killedWriter(dir.file("T.CAT"));
    // Which way was used depends on the file system, so the child's answer decides what is
    // checked. A file without a name goes when its last descriptor is closed, which the kill does.
    if (said == "unnamed") {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"T.CAT"});
    } else {
        EXPECT_EQ(said, "named") << "this file system has no unnamed files";
    }
    // Named: a dead writer's file stays until the next replacement in the
    // folder, which removes it (so kill after kill leaves one at most);
    // files of processes still running stay.
    useUnnamedNewFiles(false);
    std::vector<std::string> left;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(killedWriter(dir.file("T.CAT")), "named");
        left = newFilesIn(dir.path());
        // One and not a growing number: each new writer removes its dead predecessor's file before
        // it is killed in turn.
        ASSERT_EQ(left.size(), 1u) << "kill " << i;
        EXPECT_TRUE(std::regex_match(left[0], kNewFileName)) << left[0];
    }
    EXPECT_EQ(dir.read("T.CAT"), "old");
    const std::string running = ".tavix-1-00000000deadbeef.new";  // the init process
    dir.write(running, "in use");
    // A child that ends at once and is waited for gives a process number that was real and is now
    // dead, which an invented number could not promise.
    pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string deadEarlier = ".tavix-" + std::to_string(gone) + "-7.new";
    dir.write(deadEarlier, "left by a version that counted");
    // The last replacement makes an unnamed file, which shows that the clearing away of dead
    // writers' files does not depend on the named way.
    useUnnamedNewFiles(true);
    ASSERT_TRUE(replaceWith(dir.file("T.CAT"), "new"));
    EXPECT_EQ(dir.read("T.CAT"), "new");
    std::vector<std::string> kept = newFilesIn(dir.path());
    EXPECT_NE(std::find(kept.begin(), kept.end(), running), kept.end());
    EXPECT_EQ(std::find(kept.begin(), kept.end(), deadEarlier), kept.end());
    for (const std::string& name : left) EXPECT_EQ(std::find(kept.begin(), kept.end(), name), kept.end()) << name;
}

TEST_F(AtomicReplaceTest, AnUnprivilegedUserReplacesThroughTheUnnamedFileToo) {
    // Linking an unnamed file in by its descriptor needs a privilege; a
    // plain user's commit goes through /proc/self/fd.
    dir.write("T.CAT", "old");
    openToEveryone(dir.path());
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(dir.file("T.CAT").c_str(), 0666);
    std::string target = dir.file("T.CAT");
    // The result carries either the way used or the step that failed with its error text, so a
    // failure can be read from the test's output. No result at all means that the user could not
    // be changed.
    std::optional<std::string> result = runAsNobody([&] {
        FileReplacement r;
        if (!openReplacement(r, target)) return std::string("open: ") + std::strerror(errno);
        // Noted before the commit, while the struct still describes the open file.
        std::string how = r.unnamed ? "unnamed" : "named";
        if (::write(r.fd, "new", 3) != 3) return std::string("write failed");
        if (!commitReplacement(r)) return std::string("commit: ") + std::strerror(errno);
        return how;
    });
    if (!result) GTEST_SKIP() << "cannot run as another user here";
    // Both ways are accepted, as the file system may lack unnamed files; the error texts match
    // neither word.
    EXPECT_TRUE(*result == "unnamed" || *result == "named") << *result;
    EXPECT_EQ(dir.read("T.CAT"), "new");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"T.CAT"});
}

TEST_F(AtomicReplaceTest, AFileTheUserMayNotWriteIsNotReplaced) {
    dir.write("RO.CAT", "old");
    ::chmod(dir.file("RO.CAT").c_str(), 0444);
    // Everyone may write in the folder, which by itself is enough to rename a file over another.
    // The refusal must therefore come from looking at the file's own permissions.
    openToEveryone(dir.path());
    ::chmod(dir.path().c_str(), 0777);
    std::string target = dir.file("RO.CAT");
    std::optional<std::string> result = runAsNobody([&] {
        FileReplacement r;
        errno = 0;
        bool opened = openReplacement(r, target);
        // Called whether or not the open succeeded. After a refusal there is nothing to close, and
        // the call must leave errno alone, because the next line still reads it.
        abandonReplacement(r);
        return opened ? std::string("opened") : std::string(std::strerror(errno));
    });
    if (!result) GTEST_SKIP() << "cannot run as another user here";
    // The child's answer is text, so it is compared with the text for EACCES; "opened" would show
    // that the file was not refused.
    EXPECT_EQ(*result, std::strerror(EACCES));
    EXPECT_EQ(dir.read("RO.CAT"), "old");
}

}  // namespace
