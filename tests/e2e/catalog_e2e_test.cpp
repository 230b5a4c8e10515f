// The catalog file through the real program: a new catalog named at the
// start-up dialog, written with W and read back by a second run; a catalog
// file read and written again under another name, byte for byte; a tavix
// read into the catalog while the screen holds it.
#include <gtest/gtest.h>

#include <string>

#include "support/command_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

// The read and write dialogs sit at column 17, row 8: the name is typed at
// column 23 of row 11.
constexpr int kNameRow = 11, kNameCol = 23;

bool titleDismissed(TmuxSession& session) {
    if (!session.waitForText("Press any key to continue")) return false;
    session.sendKeys({"Space"});
    return session.waitForText("Read Catalog from disk");
}

TEST(CatalogE2e, ANewCatalogIsWrittenAndReadBackByTheNextRun) {
    TempDir work;
    {
        TmuxSession session({.workDir = work.path()});
        ASSERT_TRUE(session.started()) << session.startError();
        ASSERT_TRUE(titleDismissed(session)) << session.dump();
        EXPECT_NE(session.line(10).find("Enter catalog name (default=CATALOG.CAT"), std::string::npos) << session.dump();
        ASSERT_TRUE(typeIntoEditor(session, "mycat.cat", kNameRow, kNameCol)) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.contains("New File? (Y/N)"); }))
            << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "Y", [&] { return session.contains(kMainMenuFirstLine); }))
            << session.dump();

        ASSERT_TRUE(sendKeyUntil(session, "W", [&] { return session.contains("Write Catalog to disk"); }))
            << session.dump();
        EXPECT_NE(session.line(10).find("(default= MYCAT.CAT"), std::string::npos) << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return !session.contains("Write Catalog to disk"); }))
            << session.dump();
        ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
        EXPECT_EQ(session.exitCode(), 0);
    }
    ASSERT_TRUE(work.exists("MYCAT.CAT"));
    EXPECT_EQ(work.read("MYCAT.CAT"), "");  // an empty catalog is an empty file

    TmuxSession session({.args = {"mycat.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(titleDismissed(session)) << session.dump();
    EXPECT_NE(session.line(10).find("(default=MYCAT.CAT"), std::string::npos) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    EXPECT_FALSE(session.contains("New File?"));
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
}

TEST(CatalogE2e, ACatalogFileReadAndWrittenAgainKeepsEveryByte) {
    const std::string catalog =
        "24    81920 0 TFTWORK:\r\n"
        "my work disk\r\n"
        "0        0 0 TTT\r\n"
        "WORK:\\UTIL\r\n"
        "32     1234 4705 FTFARC.EXE\r\n"
        "33      512 -26303 TFFREADME.TXT\r\n"
        "read me first\r\n"
        "0        0 0 TFT\r\n"
        "WORK:\r\n"
        "16       -1 4705 FFFUTIL\r\n";
    TempDir work;
    work.write("FIX.CAT", catalog);
    TmuxSession session({.args = {"fix.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "W", [&] { return session.contains("Write Catalog to disk"); }))
        << session.dump();
    ASSERT_TRUE(typeIntoEditor(session, "copy.cat", kNameRow, kNameCol)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return !session.contains("Write Catalog to disk"); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
    ASSERT_TRUE(work.exists("copy.cat"));  // created under the name as typed
    EXPECT_EQ(work.read("copy.cat"), catalog);
    EXPECT_EQ(work.read("FIX.CAT"), catalog);
}

// The screen has read a volume into a new catalog when a tavix read from
// another terminal saves its own into the same file: the save question on
// the way out asks before writing over it (N: back to the menu, the file as
// the other left it), and so does Write (Y: the screen's catalog).
TEST(CatalogE2e, TheScreenAsksBeforeWritingOverACatalogThatATavixReadSavedMeanwhile) {
    TempDir disk, other, work;
    disk.write(".tavix-label", "WORK\n");
    disk.write("readme.txt", "0123456789");
    other.write("a.txt", "a");
    TmuxSession session({.args = {"e2e.cat"}, .env = {{"TAVIX_DRIVE_A", disk.path()}}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    ASSERT_TRUE(readDriveA(session, "WORK")) << session.dump();

    CommandResult read = runTavix({"read", other.path(), "--label", "OTHER", "e2e.cat"}, {.workDir = work.path()});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string theirs = work.read("E2E.CAT");

    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains("Changes have been made"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Y", [&] { return session.contains("Write Catalog to disk"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.contains("Overwrite File? (Y/N)"); }))
        << session.dump();
    EXPECT_TRUE(session.contains("File Changed by Another Program")) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "N", [&] { return session.contains(kMainMenuFirstLine); })) << session.dump();
    EXPECT_FALSE(session.contains("EXIT TO DOS")) << session.dump();
    EXPECT_EQ(work.read("E2E.CAT"), theirs);

    ASSERT_TRUE(sendKeyUntil(session, "W", [&] { return session.contains("Write Catalog to disk"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.contains("Overwrite File? (Y/N)"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Y", [&] { return !session.contains("Write Catalog to disk"); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
    const std::string ours = work.read("E2E.CAT");
    EXPECT_NE(ours.find("FFTWORK:\r\n"), std::string::npos) << ours;
    EXPECT_EQ(ours.find("OTHER:"), std::string::npos) << ours;
}

}  // namespace
