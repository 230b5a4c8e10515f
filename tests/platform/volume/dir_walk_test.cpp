#include "platform/volume/dir_walk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/byte_file.h"
#include "platform/volume/dir_search.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "support/deep_tree.h"
#include "support/fixture_drive.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

// The names the search gives in the current directory (by its path), or in
// the directory the walk stands in.
std::vector<std::string> searchNames() {
    std::vector<std::string> names;
    SearchRecord r;
    for (int code = findFirst("*.*", 0x12, r); code == 0; code = findNext(r)) names.emplace_back(r.nameView());
    return names;
}
std::vector<std::string> searchNames(VolumeWalk& walk) {
    std::vector<std::string> names;
    SearchRecord r;
    for (int code = findFirstInWalk(walk, "*.*", 0x12, r); code == 0; code = findNext(r)) names.emplace_back(r.nameView());
    return names;
}

class DirWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        ASSERT_TRUE(mapFixtureDrive(dir.path()));
    }
    void TearDown() override {
        endSearch();
        forgetHostListings();
    }
    // Steps down through `names` (DOS names), one enterWalkDirectory each.
    void stepDown(VolumeWalk& walk, const std::vector<std::string>& names) {
        for (const std::string& name : names) ASSERT_TRUE(enterWalkDirectory(walk, name)) << name;
    }
    TempDir dir;
};

TEST_F(DirWalkTest, TheWalkGoesByDosNamesAndLeavesTheDrivesCurrentDirectoryAlone) {
    dir.mkdir("Sub Dir/deep");
    dir.write("Sub Dir/deep/x.txt", "");
    VolumeWalkGuard guard;
    VolumeWalk& walk = guard.walk();
    ASSERT_TRUE(enterWalkDirectory(walk, "SUBDIR~1"));  // by its short name, without a search first
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{".", "..", "DEEP"}));
    ASSERT_TRUE(enterWalkDirectory(walk, "deep"));
    EXPECT_EQ(walkDepth(walk), 2u);
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{".", "..", "X.TXT"}));
    EXPECT_FALSE(enterWalkDirectory(walk, "X.TXT"));  // a file
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    EXPECT_FALSE(enterWalkDirectory(walk, "NOWHERE"));
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    // The drive's current directory stays at the top, where the walk began.
    EXPECT_EQ(currentDirectoryText(), "A:\\");
    EXPECT_EQ(currentHostDirectory(), dir.path());
    ASSERT_TRUE(leaveWalkDirectory(walk));
    ASSERT_TRUE(leaveWalkDirectory(walk));
    EXPECT_FALSE(leaveWalkDirectory(walk));  // the walk's top
    EXPECT_EQ(walkDepth(walk), 0u);
    // A change of the current directory goes by path and leaves the walk
    // where it is.
    ASSERT_TRUE(changeDirectory("SUBDIR~1\\DEEP"));
    EXPECT_EQ(currentDirectoryText(), "A:\\SUBDIR~1\\DEEP");
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "X.TXT"}));
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{"SUBDIR~1"}));
}

TEST_F(DirWalkTest, ALevelLetGoIsOpenedAgainOnTheWayUpAndFoundAgainByNameWhenItsChildMoved) {
    // P\Q\R holds A, a chain far deeper than the levels that stay open, and
    // ZZ. While the walk is at the bottom of A, A is moved out of R: on the
    // way up, A's ".." is no longer R, and R is found again by its names.
    std::vector<std::string> chain = {"p", "q", "r", "a"};
    for (size_t i = 0; i < kHeldLevels + 16; ++i) chain.push_back("c");
    ASSERT_TRUE(makeDirectoryChain(dir.path(), chain));
    dir.write("p/q/r/zz/z.txt", "");
    dir.mkdir("0ther");
    VolumeWalkGuard guard;
    VolumeWalk& walk = guard.walk();
    std::vector<std::string> dosChain(chain.begin(), chain.end());
    stepDown(walk, dosChain);
    EXPECT_EQ(walkDepth(walk), chain.size());
    ASSERT_EQ(rename(dir.file("p/q/r/a").c_str(), dir.file("0ther/a").c_str()), 0);
    for (size_t i = 4; i < chain.size(); ++i) ASSERT_TRUE(leaveWalkDirectory(walk)) << i;
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{".", "..", "C"}));  // A, in 0THER now
    ASSERT_TRUE(leaveWalkDirectory(walk));  // from A: its ".." is 0THER, yet R is the walk's
    EXPECT_EQ(walkDepth(walk), 3u);
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{".", "..", "ZZ"}));
    ASSERT_TRUE(enterWalkDirectory(walk, "ZZ"));
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{".", "..", "Z.TXT"}));
}

TEST_F(DirWalkTest, ALevelThatCannotBeFoundAgainIsLostAndOnlyLeft) {
    // As above, but R itself is renamed as well: R cannot be found again.
    std::vector<std::string> chain = {"p", "q", "r", "a"};
    for (size_t i = 0; i < kHeldLevels + 16; ++i) chain.push_back("c");
    ASSERT_TRUE(makeDirectoryChain(dir.path(), chain));
    dir.write("p/q/r/zz/z.txt", "");
    dir.mkdir("0ther");
    VolumeWalkGuard guard;
    VolumeWalk& walk = guard.walk();
    stepDown(walk, std::vector<std::string>(chain.begin(), chain.end()));
    ASSERT_EQ(rename(dir.file("p/q/r/a").c_str(), dir.file("0ther/a").c_str()), 0);
    ASSERT_EQ(rename(dir.file("p/q/r").c_str(), dir.file("p/q/gone").c_str()), 0);
    for (size_t i = 4; i <= chain.size(); ++i) ASSERT_TRUE(leaveWalkDirectory(walk)) << i;
    SearchRecord r;
    EXPECT_EQ(findFirstInWalk(walk, "*.*", 0x12, r), kDosNoMoreFiles);  // nothing is read in R's place
    EXPECT_FALSE(enterWalkDirectory(walk, "ZZ"));
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    ByteFile file;
    EXPECT_FALSE(openWalkByteFile(walk, file, "Z.TXT"));
    takeIoResult();
    ASSERT_TRUE(leaveWalkDirectory(walk));  // Q is found again
    EXPECT_EQ(walkDepth(walk), 2u);
    EXPECT_EQ(searchNames(walk), (std::vector<std::string>{".", "..", "GONE"}));
}

TEST_F(DirWalkTest, FilesAreOpenedInTheWalksDirectoryByTheirDosNamesAndNeverThroughALink) {
    dir.write("sub/Long Archive Name.arc", "a");
    dir.write("sub/plain.arc", "ab");
    dir.write("elsewhere.arc", "abc");
    ASSERT_EQ(symlink(dir.file("elsewhere.arc").c_str(), dir.file("sub/link.arc").c_str()), 0);
    VolumeWalkGuard guard;
    ASSERT_TRUE(enterWalkDirectory(guard.walk(), "SUB"));
    struct Case {
        const char* name;
        bool opens;
        uint64_t size;
        int code;
    };
    const Case cases[] = {
        {"LONGAR~1.ARC", true, 1, 0},
        {"PLAIN.ARC", true, 2, 0},
        {"plain.arc", true, 2, 0},
        {"LINK.ARC", false, 0, kDosAccessDenied},
        {"MISSING.ARC", false, 0, kDosFileNotFound},
    };
    for (const Case& c : cases) {
        ByteFile file;
        EXPECT_EQ(openWalkByteFile(guard.walk(), file, c.name), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(byteFileSize(file), c.size) << c.name;
        }
        closeByteFile(file);
        EXPECT_EQ(takeIoResult(), c.code) << c.name;
    }
}

}  // namespace
