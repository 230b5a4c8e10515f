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

std::vector<std::string> searchNames() {
    std::vector<std::string> names;
    SearchRecord r;
    for (int code = findFirst("*.*", 0x12, r); code == 0; code = findNext(r)) names.emplace_back(r.nameView());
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
        releaseFileSystemConfinement();
        forgetHostListings();
    }
    // Steps down through `names` (DOS names), one changeDirectory each.
    void stepDown(const std::vector<std::string>& names) {
        for (const std::string& name : names) ASSERT_TRUE(changeDirectory(name)) << name;
    }
    TempDir dir;
};

TEST_F(DirWalkTest, TheDrivesCurrentDirectoryFollowsTheWalkAndAnyOtherChangeLeavesIt) {
    dir.mkdir("Sub Dir/deep");
    dir.write("Sub Dir/deep/x.txt", "");
    confineToCurrentFileSystem();
    ASSERT_TRUE(walkActive());
    ASSERT_TRUE(changeDirectory("SUBDIR~1"));  // by its short name, without a search first
    EXPECT_EQ(currentDirectoryText(), "A:\\SUBDIR~1");
    EXPECT_EQ(currentHostDirectory(), dir.file("Sub Dir"));
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "DEEP"}));
    ASSERT_TRUE(changeDirectory("deep"));
    EXPECT_EQ(walkDepth(), 2u);
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "X.TXT"}));
    EXPECT_FALSE(changeDirectory("X.TXT"));  // a file
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    EXPECT_FALSE(changeDirectory("NOWHERE"));
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    EXPECT_EQ(currentDirectoryText(), "A:\\SUBDIR~1\\DEEP");
    ASSERT_TRUE(changeDirectory("."));
    ASSERT_TRUE(changeDirectory(".."));
    ASSERT_TRUE(changeDirectory(".."));
    EXPECT_EQ(currentDirectoryText(), "A:\\");
    EXPECT_TRUE(walkActive());
    // A path of several names goes by path, and the walk is over.
    ASSERT_TRUE(changeDirectory("SUBDIR~1\\DEEP"));
    EXPECT_FALSE(walkActive());
    EXPECT_EQ(currentDirectoryText(), "A:\\SUBDIR~1\\DEEP");
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "X.TXT"}));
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
    confineToCurrentFileSystem();
    std::vector<std::string> dosChain(chain.begin(), chain.end());
    stepDown(dosChain);
    EXPECT_EQ(walkDepth(), chain.size());
    ASSERT_EQ(rename(dir.file("p/q/r/a").c_str(), dir.file("0ther/a").c_str()), 0);
    for (size_t i = 4; i < chain.size(); ++i) ASSERT_TRUE(changeDirectory("..")) << i;
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "C"}));  // A, in 0THER now
    ASSERT_TRUE(changeDirectory(".."));  // from A: its ".." is 0THER, yet R is current
    EXPECT_EQ(currentDirectoryText(), "A:\\P\\Q\\R");
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "ZZ"}));
    ASSERT_TRUE(changeDirectory("ZZ"));
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "Z.TXT"}));
}

TEST_F(DirWalkTest, ALevelThatCannotBeFoundAgainIsLostAndOnlyLeft) {
    // As above, but R itself is renamed as well: R cannot be found again.
    std::vector<std::string> chain = {"p", "q", "r", "a"};
    for (size_t i = 0; i < kHeldLevels + 16; ++i) chain.push_back("c");
    ASSERT_TRUE(makeDirectoryChain(dir.path(), chain));
    dir.write("p/q/r/zz/z.txt", "");
    dir.mkdir("0ther");
    confineToCurrentFileSystem();
    stepDown(std::vector<std::string>(chain.begin(), chain.end()));
    ASSERT_EQ(rename(dir.file("p/q/r/a").c_str(), dir.file("0ther/a").c_str()), 0);
    ASSERT_EQ(rename(dir.file("p/q/r").c_str(), dir.file("p/q/gone").c_str()), 0);
    for (size_t i = 4; i <= chain.size(); ++i) ASSERT_TRUE(changeDirectory("..")) << i;
    SearchRecord r;
    EXPECT_EQ(findFirst("*.*", 0x12, r), kDosNoMoreFiles);  // nothing is read in R's place
    EXPECT_FALSE(changeDirectory("ZZ"));
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    ByteFile file;
    EXPECT_FALSE(openByteFile(file, "Z.TXT"));
    takeIoResult();
    ASSERT_TRUE(changeDirectory(".."));  // Q is found again
    EXPECT_EQ(currentDirectoryText(), "A:\\P\\Q");
    EXPECT_EQ(searchNames(), (std::vector<std::string>{".", "..", "GONE"}));
}

TEST_F(DirWalkTest, FilesAreOpenedInTheWalksDirectoryByTheirDosNamesAndNeverThroughALink) {
    dir.write("sub/Long Archive Name.arc", "a");
    dir.write("sub/plain.arc", "ab");
    dir.write("elsewhere.arc", "abc");
    ASSERT_EQ(symlink(dir.file("elsewhere.arc").c_str(), dir.file("sub/link.arc").c_str()), 0);
    confineToCurrentFileSystem();
    ASSERT_TRUE(changeDirectory("SUB"));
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
        EXPECT_EQ(openByteFile(file, c.name), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(byteFileSize(file), c.size) << c.name;
        }
        closeByteFile(file);
        EXPECT_EQ(takeIoResult(), c.code) << c.name;
    }
}

}  // namespace
