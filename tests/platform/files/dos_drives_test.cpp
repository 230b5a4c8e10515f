/*
 * Checks how DOS drive letters and paths are turned into host paths and back. The fixture maps A:
 * to a temporary folder and starts there; the tests then resolve names, change directory, save and
 * restore the state, and ask for the DOS name of a host file. The drive table, the current
 * directories and the pending result code are shared by the whole process, so tests clear them and
 * take each failure's code before the next check.
 */
#include "platform/files/dos_drives.h"

#include "platform/host/dos_text.h"
#include "platform/host/io_result.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

class DosDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        unmapAllDrives();
        // Drops a code left pending by an earlier test, which would otherwise be taken for one of
        // this test's own.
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
    // B: covers only a subfolder of the start directory, so no drive holds the start directory
    // itself and the current drive is 0. A name without a drive is then looked up from the host
    // directory.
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
    // Either slash separates names, "." stays and ".." goes back one: SUB DIR, deep, up to SUB
    // DIR, deep again, then the file.
    ASSERT_TRUE(resolveDosPath("a:/sub dir/./deep/../deep/File.Txt", ResolvePurpose::Existing, host));
    EXPECT_EQ(host, dir_.file("Sub Dir/deep/file.txt"));
    ASSERT_TRUE(resolveDosPath("CATALOG.CAT   ", ResolvePurpose::Existing, host));  // trailing blanks
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
    ASSERT_TRUE(resolveDosPath("A:\\..\\..\\CATALOG.CAT", ResolvePurpose::Existing, host));  // never above the top
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
}

TEST_F(DosDrivesTest, CreatingReplacesAnyCaseMatchOrCreatesTheNameAsGiven) {
    std::string host;
    // Creating over a match gives the spelling on disk; taking the name as typed would leave
    // CATALOG.CAT beside Catalog.Cat on a host that tells case apart.
    ASSERT_TRUE(resolveDosPath("CATALOG.CAT", ResolvePurpose::Create, host));
    EXPECT_EQ(host, dir_.file("Catalog.Cat"));
    ASSERT_TRUE(resolveDosPath("new.Cat", ResolvePurpose::Create, host));
    EXPECT_EQ(host, dir_.file("new.Cat"));
}

TEST_F(DosDrivesTest, FailuresLeaveTheirCodes) {
    struct Case { const char* path; ResolvePurpose purpose; int code; };
    // The code tells which part failed: 2 for the last name, 3 for a directory on the way to it,
    // 15 for a letter with no drive. When creating, a missing last name is no failure, but a
    // missing directory still is.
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
    // B: has its top inside A:, so the same host folder is B:\DEEP here and A:\SUB DIR\DEEP there.
    mapDrive('B', dir_.file("Sub Dir"));
    ASSERT_TRUE(changeDirectory("B:\\"));
    EXPECT_EQ(currentDrive(), 'B');
    ASSERT_TRUE(changeDirectory("deep"));
    EXPECT_EQ(currentDirectoryText(), "B:\\DEEP");
    ASSERT_TRUE(changeDirectory(".."));
    EXPECT_EQ(currentDirectoryText(), "B:\\");
    ASSERT_TRUE(changeDirectory("A:"));  // the drive alone: its own current directory
    EXPECT_EQ(currentDrive(), 'A');

    // A failed change must leave the current drive as it was, even when the path names another
    // one.
    EXPECT_FALSE(changeDirectory("Q:\\"));
    EXPECT_EQ(takeIoResult(), 15);
    EXPECT_EQ(currentDrive(), 'A');

    EXPECT_FALSE(changeDirectory("A:\\NOWHERE"));
    EXPECT_EQ(takeIoResult(), 3);
    // The file exists, but as a directory it counts as not found, with the same code as a missing
    // one.
    EXPECT_FALSE(changeDirectory("CATALOG.CAT"));
    EXPECT_EQ(takeIoResult(), 3);

    // A drive can be mapped to a folder that is not there. Changing to it gives 152, apart from 15
    // for an unmapped letter and 3 for a directory missing on a drive that is there.
    mapDrive('M', dir_.file("missing"));
    EXPECT_FALSE(changeDirectory("M:\\"));
    EXPECT_EQ(takeIoResult(), 152);
}

TEST_F(DosDrivesTest, SavedStateComesBack) {
    mapDrive('B', dir_.file("Sub Dir"));
    ASSERT_TRUE(changeDirectory("A:\\SUB DIR\\DEEP"));
    DriveState saved = saveDriveState();
    ASSERT_TRUE(changeDirectory("B:\\deep"));
    // Moves A: itself to its top. Without this A: would still remember SUB DIR\DEEP, and the check
    // below would not show that its directory was restored.
    ASSERT_TRUE(changeDirectory("A:\\"));
    restoreDriveState(saved);
    EXPECT_EQ(currentDirectoryText(), "A:\\SUB DIR\\DEEP");
}

// A host file named by a setting (TAVIX_CATALOG) gets the DOS name that
// reaches it from wherever the program started: the path itself where it
// resolves as it is, else the drive that holds its folder, else a drive
// mapped to that folder.
TEST_F(DosDrivesTest, AHostFileNamedByASettingIsReachedFromAnyStart) {
    // Lies outside the fixture's folder, so A: never holds the target.
    TempDir other;
    other.write("Cats/Main.Cat", "z");
    const std::string target = other.file("Cats/Main.Cat");
    const std::string targetDos = upperAscii(target);
    std::string parentDos = upperAscii(other.path());
    // Only the form that follows a drive letter takes backslashes: /tmp/x becomes \TMP\X, and "C:"
    // goes in front. The path used as it is keeps its slashes.
    for (char& c : parentDos)
        if (c == '/') c = '\\';
    struct Case {
        const char* name;
        std::vector<std::pair<char, std::string>> drives;
        std::string start;
        std::string setting;
        std::string dosName;
    };
    // A leading slash means the top of the current drive. With no drive, or on C: mapped to the
    // host's root, the upper-cased path works as it stands; from A: it does not, so a drive is
    // named. Where C: and M: both hold the file, M: wins because its folder lies deeper.
    const Case cases[] = {
        {"on no drive", {{'B', dir_.file("Sub Dir")}}, dir_.path(), target, targetDos},
        {"C: the host's root", {{'C', "/"}, {'A', dir_.path()}}, "/", target, targetDos},
        {"started on a drive of its own: through C:",
         {{'C', "/"}, {'A', dir_.path()}},
         dir_.file("Sub Dir"),
         target,
         "C:" + parentDos + "\\CATS\\MAIN.CAT"},
        {"the closest drive that holds it",
         {{'C', "/"}, {'A', dir_.path()}, {'M', other.file("Cats")}},
         dir_.path(),
         target,
         "M:\\MAIN.CAT"},
        {"no drive holds it: its folder becomes one", {{'A', dir_.path()}}, dir_.path(), target, "Z:\\MAIN.CAT"},
        {"relative: as it is", {{'A', dir_.path()}}, dir_.path(), "Sub Dir/deep/file.txt", "SUB DIR/DEEP/FILE.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes a Z: mapped by the case before, so each case sees only its own drives.
        unmapAllDrives();
        for (const auto& [letter, root] : c.drives) mapDrive(letter, root);
        setStartDirectory(c.start);
        std::string dosName = dosNameOfHostFile(c.setting);
        EXPECT_EQ(dosName, c.dosName);
        std::string host;
        // The DOS name must lead back to the very file the setting named, with its spelling on
        // disk, and leave no code pending.
        ASSERT_TRUE(resolveDosPath(dosName, ResolvePurpose::Existing, host));
        EXPECT_EQ(host, c.setting[0] == '/' ? c.setting : dir_.file(c.setting));
        EXPECT_EQ(peekIoResult(), 0);
    }
    // A folder that is not there: the path as it is, to fail where it is
    // opened, and no drive for it.
    unmapAllDrives();
    mapDrive('A', dir_.path());
    setStartDirectory(dir_.path());
    EXPECT_EQ(dosNameOfHostFile(other.file("none/x.cat")), upperAscii(other.file("none/x.cat")));
    EXPECT_FALSE(driveMapped('Z'));
}

// Each TAVIX_DRIVE_ variable maps the letter at its end. C: is there with its variable unset, but
// a variable set to nothing leaves C: unmapped, and the second initDrives must also drop the C:
// made by the first.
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
    // No fixture clears up after this test, and both the environment and the drives would carry
    // over into later ones.
    unsetenv("TAVIX_DRIVE_C");
    unsetenv("TAVIX_DRIVE_Q");
    unmapAllDrives();
}

}  // namespace
