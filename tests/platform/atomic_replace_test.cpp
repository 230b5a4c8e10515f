/*
 * Tests replacing a file through a second one made beside it. openReplacement hands back a
 * descriptor and the new file's path; the caller writes the bytes, then commitReplacement moves
 * the file over the target or abandonReplacement drops it. The tests work in the fixture's folder
 * and often compare its whole list of names, so a new file left behind fails them as surely as
 * wrong contents.
 */
#include "platform/atomic_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_drives.h"
#include "platform/host_names.h"
#include "platform/volume_info.h"
#include "support/file_test.h"

namespace {

class AtomicReplaceTest : public FolderTest {
protected:
    // Opens a new file beside the target, writes the bytes and commits.
    bool replaceWith(const std::string& target, const std::string& bytes) {
        std::string newPath;
        int fd = openReplacement(target, newPath);
        if (fd < 0) return false;
        // A short write counts as a failure too: the new file is dropped, and the target keeps its
        // old contents.
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            abandonReplacement(fd, newPath);
            return false;
        }
        return commitReplacement(fd, newPath, target);
    }
    // The names the next `count` replacements would try first, as files
    // that an earlier run left behind.
    std::vector<std::string> leaveStaleNewFiles(int count) {
        std::string newPath;
        int fd = openReplacement(dir.file("PROBE"), newPath);
        // The probe is only wanted for its name. Its number counts as used although it was
        // abandoned, so the names to occupy start one above it.
        abandonReplacement(fd, newPath);
        size_t dash = newPath.rfind('-');
        // stoul stops at the dot: a path ending in "-7.new" gives 7, so next is 8 and a count of 3
        // takes 8, 9 and 10.
        unsigned next = static_cast<unsigned>(std::stoul(newPath.substr(dash + 1))) + 1;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            // The length runs from the slash to the dash, which keeps the dash itself:
            // "/d/.x-5-7.new" gives ".x-5-", and the number follows.
            std::string name = newPath.substr(newPath.rfind('/') + 1, dash - newPath.rfind('/')) +
                               std::to_string(next + static_cast<unsigned>(i)) + ".new";
            dir.write(name, "stale");
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(AtomicReplaceTest, ACommitReplacesTheTargetAndLeavesNoOtherFile) {
    dir.write("T.TXT", "old");
    ASSERT_TRUE(replaceWith(dir.file("T.TXT"), "new"));
    EXPECT_EQ(dir.read("T.TXT"), "new");
    ASSERT_TRUE(replaceWith(dir.file("U.TXT"), "made"));  // a target that did not exist
    EXPECT_EQ(dir.read("U.TXT"), "made");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"T.TXT", "U.TXT"}));
}

TEST_F(AtomicReplaceTest, AbandoningOrAFailedRenameLeavesTheTargetAsItWas) {
    dir.write("T.TXT", "old");
    std::string newPath;
    int fd = openReplacement(dir.file("T.TXT"), newPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    abandonReplacement(fd, newPath);
    EXPECT_EQ(dir.read("T.TXT"), "old");

    // A directory in the target's place: the rename fails with its errno.
    dir.mkdir("D");
    dir.write("D/inside", "kept");
    // Opening succeeds even though the target is a directory; here it is the commit that has to
    // fail.
    fd = openReplacement(dir.file("D"), newPath);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(commitReplacement(fd, newPath, dir.file("D")));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(dir.read("D/inside"), "kept");
    // The failed commit has removed its new file as well, without a call to abandonReplacement.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"D", "T.TXT"}));
}

TEST_F(AtomicReplaceTest, NewFilesLeftByAnEarlierRunArePassedOverAndKept) {
    std::vector<std::string> stale = leaveStaleNewFiles(3);
    ASSERT_TRUE(replaceWith(dir.file("T.TXT"), "new"));
    EXPECT_EQ(dir.read("T.TXT"), "new");
    for (const std::string& name : stale) EXPECT_EQ(dir.read(name), "stale") << name;

    // The label file is written, through the same routine, with them beside it.
    stale = leaveStaleNewFiles(3);
    mapDrive('A', dir.path());
    forgetHostListings();
    ASSERT_TRUE(changeDirectory("A:\\"));
    writeDriveLabel("WORK");
    EXPECT_EQ(dir.read(".tavix-label"), "WORK\n");
    for (const std::string& name : stale) EXPECT_EQ(dir.read(name), "stale") << name;
}

TEST_F(AtomicReplaceTest, TheNewFileGetsTheModeAskedForLessTheUmask) {
    // The umask belongs to the whole process, so it is pinned for the two opens and put back
    // before the checks. 022 takes nothing from 0644.
    mode_t old = ::umask(022);
    std::string newPath;
    int fd = openReplacement(dir.file("L"), newPath, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(commitReplacement(fd, newPath, dir.file("L")));
    fd = openReplacement(dir.file("M"), newPath);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(commitReplacement(fd, newPath, dir.file("M")));
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("L").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(dir.file("M").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less 022
}

}  // namespace
