#include "platform/volume/volume_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/scratch_mount.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "platform/host/io_result.h"
#include "support/env_setting.h"
#include "support/harness.h"
#include "support/run_as_nobody.h"
#include "support/temp_dir.h"

namespace {

class VolumeInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        unmapAllDrives();
        forgetHostListings();
        dir.mkdir("sub");
        mapDrive('A', dir.path());
        ASSERT_TRUE(changeDirectory("A:\\SUB"));  // the label is the drive's, wherever its current directory is
    }
    std::string label() {
        std::string text;
        found = readDriveLabel(text);
        return text;
    }
    TempDir dir;
    bool found = false;
};

TEST_F(VolumeInfoTest, NoLabelFileOnADirectoryThatIsNoMountPoint) {
    EXPECT_EQ(label(), "");
    EXPECT_FALSE(found);
}

TEST_F(VolumeInfoTest, TheLabelFileGivesItsFirstLineCutToElevenWithoutControlCharacters) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain", "WORK\n", "WORK"},
        {"CR LF", "BACKUP 89\r\nsecond line\r\n", "BACKUP 89"},
        {"without a line end", "NOEOL", "NOEOL"},
        {"longer than eleven", "ABCDEFGHIJKLMNOP\n", "ABCDEFGHIJK"},
        {"empty", "", ""},
        {"binary", std::string("\x01\x02\xFF\xFE\x00\x7F\x1B[2J", 10), "_______[2J"},
        {"a tab and a NUL inside", std::string("A\tB\0C", 5), "A_B_C"},
        {"code page 437 letters in UTF-8", "CAF\xC3\x89\n", "CAF\x90"},
    };
    for (const Case& c : cases) {
        dir.write(".tavix-label", c.bytes);
        EXPECT_EQ(label(), c.expected) << c.what;
        EXPECT_TRUE(found) << c.what;
        for (char ch : label()) EXPECT_GE(static_cast<unsigned char>(ch), 32) << c.what;
    }
}

TEST_F(VolumeInfoTest, ALabelFileThatIsAPipeOrALinkIsNotOpenedAsOne) {
    ASSERT_EQ(mkfifo(dir.file(".tavix-label").c_str(), 0644), 0);
    EXPECT_EQ(label(), "");  // returns at once instead of waiting for a writer
    EXPECT_FALSE(found);
    unlink(dir.file(".tavix-label").c_str());
    dir.write("elsewhere", "LINKED\n");
    ASSERT_EQ(symlink("elsewhere", dir.file(".tavix-label").c_str()), 0);
    EXPECT_EQ(label(), "");
    EXPECT_FALSE(found);
}

TEST_F(VolumeInfoTest, WritingALabelReplacesTheFileAtomically) {
    writeDriveLabel("WORK       ");
    EXPECT_EQ(dir.read(".tavix-label"), "WORK\n");
    EXPECT_EQ(label(), "WORK");
    writeDriveLabel("BACKUP 89  ");
    EXPECT_EQ(dir.read(".tavix-label"), "BACKUP 89\n");
    // No temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".tavix-label", "sub"}));
}

TEST_F(VolumeInfoTest, AFailedWriteLeavesItsCodeAndChangesNothing) {
    EXPECT_TRUE(writeDriveLabel("OLD"));
    ASSERT_TRUE(changeDirectory("A:\\"));
    mapDrive('B', dir.file("missing"));
    ASSERT_FALSE(changeDirectory("B:\\"));  // B: is current, its directory missing
    takeIoResult();
    EXPECT_FALSE(writeDriveLabel("NEW"));
    EXPECT_EQ(takeIoResult(), kDosPathNotFound);
    EXPECT_EQ(dir.read(".tavix-label"), "OLD\n");
    EXPECT_FALSE(dir.exists("missing"));
}

// The reader never follows a link of the label file's name, so a volume
// holding one is read as unlabelled; writing the label the user then types
// must not follow it either, neither to a file elsewhere nor to a name
// that does not exist yet, nor write into a pipe, device or folder.
TEST_F(VolumeInfoTest, ALabelIsNeverWrittenThroughALinkOrIntoAnythingButAFile) {
    TempDir elsewhere;
    elsewhere.write("precious.txt", "keep me\n");
    struct Case {
        const char* what;
        void (*make)(const TempDir& disk, const TempDir& elsewhere);
    } cases[] = {
        {"a link to a file elsewhere",
         [](const TempDir& disk, const TempDir& other) {
             ASSERT_EQ(symlink(other.file("precious.txt").c_str(), disk.file(".tavix-label").c_str()), 0);
         }},
        {"a dangling link",
         [](const TempDir& disk, const TempDir& other) {
             ASSERT_EQ(symlink(other.file("made.txt").c_str(), disk.file(".tavix-label").c_str()), 0);
         }},
        {"a link beside it",
         [](const TempDir& disk, const TempDir&) {
             disk.write("real", "REAL\n");
             ASSERT_EQ(symlink("real", disk.file(".tavix-label").c_str()), 0);
         }},
        {"a pipe", [](const TempDir& disk, const TempDir&) { ASSERT_EQ(mkfifo(disk.file(".tavix-label").c_str(), 0644), 0); }},
        {"a folder", [](const TempDir& disk, const TempDir&) { disk.mkdir(".tavix-label"); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.file(".tavix-label"));
        std::filesystem::remove(dir.file("real"));
        c.make(dir, elsewhere);
        struct stat before;
        ASSERT_EQ(lstat(dir.file(".tavix-label").c_str(), &before), 0) << c.what;
        takeIoResult();
        EXPECT_FALSE(writeDriveLabel("WORK")) << c.what;
        EXPECT_EQ(takeIoResult(), kDosAccessDenied) << c.what;
        struct stat after;
        ASSERT_EQ(lstat(dir.file(".tavix-label").c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;  // the link, pipe or folder is still there
        EXPECT_EQ(elsewhere.read("precious.txt"), "keep me\n") << c.what;
        EXPECT_FALSE(elsewhere.exists("made.txt")) << c.what;
        if (dir.exists("real")) {
            EXPECT_EQ(dir.read("real"), "REAL\n") << c.what;
        }
    }
}

TEST_F(VolumeInfoTest, FreeSpaceIsTheAvailableBytes) {
    double free = driveFreeSpace();
    EXPECT_GT(free, 0.0);
    EXPECT_EQ(free, static_cast<double>(static_cast<uint64_t>(free)));  // a whole number of bytes
}

TEST_F(VolumeInfoTest, ByLabelNamesAreDecoded) {
    EXPECT_EQ(decodeLabelLinkName("BACKUP\\x2089"), "BACKUP 89");
    EXPECT_EQ(decodeLabelLinkName("A\\x2fB"), "A/B");
    EXPECT_EQ(decodeLabelLinkName("plain\\x"), "plain\\x");
    EXPECT_EQ(decodeLabelLinkName("\\xZZ"), "\\xZZ");
}

// The identity of a volume, on a real ext4 file system: its UUID, which a
// new label leaves alone, and the inode of the folder read; its label from
// the superblock where no by-label link names it (as on a host without
// udev). No identity on a tmpfs, nor with TAVIX_IDENTIFY=0.
constexpr const char* kImageUuid = "6f1c1a9e-58d2-4b4e-9c1e-2a6a0c3b7d10";

class VolumeIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        unmapAllDrives();
        forgetHostListings();
    }
    // The identity of the drive's folder, "" when it has none.
    static std::string identityAt(const std::string& dosPath) {
        if (!changeDirectory(dosPath)) return "<no such folder>";
        VolumeIdentity identity;
        if (!readVolumeIdentity(identity)) return "";
        return identity.fileSystem + " " + std::to_string(identity.topInode);
    }
    static std::string inodeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "<none>";
    }
    TempDir base;
};

TEST_F(VolumeIdentityTest, AnExt4DiskIsKnownByItsUuidAndAFolderOnItByItsInodeBeside) {
    Ext4Image disk(base.file("disk"), "FIRSTLBL", kImageUuid);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    ASSERT_EQ(::mkdir((disk.path() + "/photos").c_str(), 0755), 0);
    mapDrive('A', disk.path());
    const std::string top = std::string(kImageUuid) + " " + inodeOf(disk.path());
    EXPECT_EQ(identityAt("A:\\"), top);
    EXPECT_EQ(identityAt("A:\\PHOTOS"), std::string(kImageUuid) + " " + inodeOf(disk.path() + "/photos"));
    ASSERT_TRUE(changeDirectory("A:\\"));
    EXPECT_TRUE(fileSystemInodesLast());
    std::string label;
    EXPECT_TRUE(readDriveLabel(label));
    EXPECT_EQ(label, "FIRSTLBL");

    ASSERT_TRUE(disk.relabel("NEWLBL"));
    forgetHostListings();
    EXPECT_EQ(identityAt("A:\\"), top);  // the same disk by its new label
    ASSERT_TRUE(changeDirectory("A:\\"));
    EXPECT_TRUE(readDriveLabel(label));
    EXPECT_EQ(label, "NEWLBL");

    EnvSetting namesAlone("TAVIX_IDENTIFY", "0");
    EXPECT_EQ(identityAt("A:\\"), "");
    EXPECT_EQ(identityAt("A:\\PHOTOS"), "");
}

TEST_F(VolumeIdentityTest, AnImageTheUserMayReadTellsItsIdentityToAUserWhoMayNotReadTheDevice) {
    Ext4Image disk(base.file("disk"), "FIRSTLBL", kImageUuid);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    openToEveryone(base.path());
    mapDrive('A', disk.path());
    ASSERT_TRUE(changeDirectory("A:\\"));
    const std::string expected = std::string(kImageUuid) + " " + inodeOf(disk.path());
    std::optional<std::string> seen = runAsNobody([] {
        VolumeIdentity identity;
        std::string label;
        if (!readVolumeIdentity(identity)) return std::string("none");
        readDriveLabel(label);
        return identity.fileSystem + " " + std::to_string(identity.topInode) + " " + label;
    });
    if (!seen) GTEST_SKIP() << "no user nobody to drop to";
    EXPECT_EQ(*seen, expected + " FIRSTLBL");
    // Not so where the user may not read the image either.
    chmod(disk.image().c_str(), 0600);
    seen = runAsNobody([] {
        VolumeIdentity identity;
        return readVolumeIdentity(identity) ? identity.fileSystem : std::string("none");
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, "none");
}

TEST_F(VolumeIdentityTest, ATmpfsHasNoneThoughItsInodesLast) {
    ScratchMount tmpfs(base.file("mem"), "64k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.whyNot();
    mapDrive('A', tmpfs.path());
    EXPECT_EQ(identityAt("A:\\"), "");
    ASSERT_TRUE(changeDirectory("A:\\"));
    EXPECT_TRUE(fileSystemInodesLast());
}

}  // namespace
