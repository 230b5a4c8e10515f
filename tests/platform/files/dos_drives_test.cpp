#include "platform/files/dos_drives.h"

#include "platform/host/io_result.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

class DosDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        unmapAllDrives();
        takeIoResult();
        dir_.write("Catalog.Cat", "x");
        dir_.write("Sub Dir/deep/file.txt", "y");
        mapDrive('A', dir_.path());
        setStartDirectory(dir_.path());
    }
    void TearDown() override { unmapAllDrives(); }
    TempDir dir_;
};

TEST_F(DosDrivesTest, TheStartDirectoryNamesTheDriveItLiesOn) {
    EXPECT_EQ(currentDrive(), 'A');
    EXPECT_EQ(currentDirectoryText(), "A:\\");
    setStartDirectory(dir_.file("Sub Dir/deep"));
    EXPECT_EQ(currentDrive(), 'A');
    EXPECT_EQ(currentDirectoryText(), "A:\\SUB DIR\\DEEP");
    EXPECT_EQ(currentHostDirectory(), dir_.file("Sub Dir/deep"));
}

TEST_F(DosDrivesTest, ADirectoryOnNoDriveStillResolvesNames) {
    unmapAllDrives();
    mapDrive('B', dir_.file("Sub Dir"));
    setStartDirectory(dir_.path());
    EXPECT_EQ(currentDrive(), 0);
    std::string host;
    ASSERT_TRUE(resolveDosPath("CATALOG.CAT", ResolvePurpose::Existing, host));
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
}

TEST_F(DosDrivesTest, NamesAreFoundInAnyCase) {
    std::string host;
    ASSERT_TRUE(resolveDosPath("catalog.cat", ResolvePurpose::Existing, host));
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
    ASSERT_TRUE(resolveDosPath("A:\\SUB DIR\\DEEP\\FILE.TXT", ResolvePurpose::Existing, host));
    EXPECT_EQ(host, dir_.file("Sub Dir/deep/file.txt"));
    ASSERT_TRUE(resolveDosPath("a:/sub dir/./deep/../deep/File.Txt", ResolvePurpose::Existing, host));
    EXPECT_EQ(host, dir_.file("Sub Dir/deep/file.txt"));
    ASSERT_TRUE(resolveDosPath("CATALOG.CAT   ", ResolvePurpose::Existing, host));  // trailing blanks
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
    ASSERT_TRUE(resolveDosPath("A:\\..\\..\\CATALOG.CAT", ResolvePurpose::Existing, host));  // never above the top
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
}

TEST_F(DosDrivesTest, CreatingReplacesAnyCaseMatchOrCreatesTheNameAsGiven) {
    std::string host;
    ASSERT_TRUE(resolveDosPath("CATALOG.CAT", ResolvePurpose::Create, host));
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
    ASSERT_TRUE(resolveDosPath("new.Cat", ResolvePurpose::Create, host));
    EXPECT_EQ(host, dir_.file("new.Cat"));
}

TEST_F(DosDrivesTest, FailuresLeaveTheirCodes) {
    struct Case { const char* path; ResolvePurpose purpose; int code; };
    const Case cases[] = {
        {"MISSING.CAT", ResolvePurpose::Existing, 2},
        {"NODIR\\X.CAT", ResolvePurpose::Existing, 3},
        {"NODIR\\X.CAT", ResolvePurpose::Create, 3},
        {"CATALOG.CAT\\X", ResolvePurpose::Create, 3},  // a file is no directory
        {"Q:X.CAT", ResolvePurpose::Existing, 15},
        {"", ResolvePurpose::Existing, 2},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_FALSE(resolveDosPath(c.path, c.purpose, host)) << c.path;
        EXPECT_EQ(takeIoResult(), c.code) << c.path;
    }
}

TEST_F(DosDrivesTest, ChangeDirectorySelectsTheDriveFirst) {
    mapDrive('B', dir_.file("Sub Dir"));
    ASSERT_TRUE(changeDirectory("B:\\"));
    EXPECT_EQ(currentDrive(), 'B');
    ASSERT_TRUE(changeDirectory("deep"));
    EXPECT_EQ(currentDirectoryText(), "B:\\DEEP");
    ASSERT_TRUE(changeDirectory(".."));
    EXPECT_EQ(currentDirectoryText(), "B:\\");
    ASSERT_TRUE(changeDirectory("A:"));  // the drive alone: its own current directory
    EXPECT_EQ(currentDrive(), 'A');

    EXPECT_FALSE(changeDirectory("Q:\\"));
    EXPECT_EQ(takeIoResult(), 15);
    EXPECT_EQ(currentDrive(), 'A');

    EXPECT_FALSE(changeDirectory("A:\\NOWHERE"));
    EXPECT_EQ(takeIoResult(), 3);
    EXPECT_FALSE(changeDirectory("CATALOG.CAT"));
    EXPECT_EQ(takeIoResult(), 3);

    mapDrive('M', dir_.file("missing"));
    EXPECT_FALSE(changeDirectory("M:\\"));
    EXPECT_EQ(takeIoResult(), 152);
}

TEST_F(DosDrivesTest, SavedStateComesBack) {
    mapDrive('B', dir_.file("Sub Dir"));
    ASSERT_TRUE(changeDirectory("A:\\SUB DIR\\DEEP"));
    DriveState saved = saveDriveState();
    ASSERT_TRUE(changeDirectory("B:\\deep"));
    ASSERT_TRUE(changeDirectory("A:\\"));
    restoreDriveState(saved);
    EXPECT_EQ(currentDirectoryText(), "A:\\SUB DIR\\DEEP");
}

TEST(DosDrivesEnvironmentTest, DriveCIsTheRootUnlessSet) {
    unsetenv("TAVIX_DRIVE_C");
    setenv("TAVIX_DRIVE_Q", "/tmp", 1);
    initDrives();
    EXPECT_TRUE(driveMapped('C'));
    EXPECT_TRUE(driveMapped('Q'));
    EXPECT_FALSE(driveMapped('D'));
    setenv("TAVIX_DRIVE_C", "", 1);
    initDrives();
    EXPECT_FALSE(driveMapped('C'));
    unsetenv("TAVIX_DRIVE_C");
    unsetenv("TAVIX_DRIVE_Q");
    unmapAllDrives();
}

}  // namespace
