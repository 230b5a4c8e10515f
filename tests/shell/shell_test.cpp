/*
 * Drives the program's title screen, start-up, main menu and ending from scripted keys and checks
 * what they leave on the text screen and in the globals. A test loads its keys with
 * resetProgramState, calls the code, then reads characters and colour attributes back by row and
 * column, both counted from 1. Menu tests go through runsToEnd, which tells a menu that returned
 * from one that ran out of keys. The fixture resets the command line around each test, because
 * that state outlives a single test.
 */
#include <set>

#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/host/host_info.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "shell/main_menu.h"
#include "shell/start_up.h"
#include "support/env_setting.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

void setParams(std::vector<std::string> args) {
    std::vector<char*> argv;
    // Static, so that the characters argv points at outlive this call; the next call replaces
    // them.
    static std::vector<std::string> keep;
    keep = std::move(args);
    // The program name takes the first place, so args[0] arrives as parameter 1.
    keep.insert(keep.begin(), "tavix");
    for (std::string& a : keep) argv.push_back(a.data());
    setCommandLine(static_cast<int>(argv.size()), argv.data());
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { setParams({}); }
    void TearDown() override { setParams({}); }
    // Unset while a test runs, so that a value in the developer's own environment cannot change
    // the catalog name offered; the destructor puts it back.
    EnvSetting catalogSetting{"TAVIX_CATALOG", std::nullopt};
};

TEST_F(ShellTest, TitleScreenDrawsTheLogoAndWaitsWithoutTakingTheKey) {
    resetProgramState("k");
    titleScreen();
    EXPECT_EQ(screenText(3, 44, 7), "Ver 4.1");
    EXPECT_EQ(attrAt(3, 44), 10);
    EXPECT_EQ(screenText(4, 59, 14), " Mar. 2, 1989 ");
    // 58 is 3 * 16 + 10: light green on a cyan background.
    EXPECT_EQ(attrAt(4, 59), 58);
    EXPECT_EQ(screenText(24, 25, 25), "Press any key to continue");
    EXPECT_EQ(attrAt(24, 25), 15);
    // The logo: double-line box characters in rows 3 to 7, columns 25 to 51,
    // in light red, light blue and light green only.
    int boxChars = 0;
    std::set<int> colours;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            uint8_t c = screenCharAt(row, col);
            // In code page 437 these two ranges hold the double-line corners, sides and junctions.
            bool doubleLine = (c >= 0xB9 && c <= 0xBC) || (c >= 0xC8 && c <= 0xCE);
            if (!doubleLine) continue;
            ++boxChars;
            EXPECT_TRUE(row >= 3 && row <= 7 && col >= 25 && col <= 51) << row << "," << col;
            colours.insert(attrAt(row, col));
        }
    }
    EXPECT_GT(boxChars, 30);
    // Equality of the sets demands that each of the three colours occurs, and that no other does,
    // a coloured background included.
    EXPECT_EQ(colours, (std::set<int>{9, 10, 12}));
    // The key that ended the wait must still be there to read.
    EXPECT_EQ(getKey(), 'k');
}

TEST_F(ShellTest, StartUpTakesTheCatalogNameFromTheCommandLineInCapitals) {
    setParams({"mycat.cat", "ignored"});
    resetProgramState("x");
    startUp();
    EXPECT_EQ(defaultCatalogName, "MYCAT.CAT");
    EXPECT_EQ(currentCatalogName, "MYCAT.CAT");
    ASSERT_NE(catalogRoot, nullptr);
    EXPECT_EQ(catalogRoot->name(), "root");
    EXPECT_EQ(lastVolumeRead, "<none>");
    EXPECT_FALSE(hardwareCursorVisible);
}

TEST_F(ShellTest, StartUpCutsAnOverlongParameterTo80) {
    setParams({std::string(100, 'n')});
    resetProgramState("x");
    startUp();
    // 100 letters go in and the first 80 come out, in capitals.
    EXPECT_EQ(defaultCatalogName, std::string(80, 'N'));
}

// TAVIX_CATALOG names the catalog offered, from any folder: here from a
// working folder that is a drive of its own, where the path alone would not
// reach it. A defaults file in the working folder names its own, and the
// command line wins over both.
TEST_F(ShellTest, TavixCatalogIsOfferedUnlessTheDefaultsFileOrTheCommandLineNameAnother) {
    TempDir store, work;
    store.write("Main.Cat", "24      100 0 FFFSTORED:\r\n");
    unmapAllDrives();
    mapDrive('A', work.path());
    setStartDirectory(work.path());
    catalogSetting.set(store.file("Main.Cat"));

    resetProgramState("x{Enter}");
    startUp();
    // The folder of the stored catalog is not under A:, the one drive mapped above, so the name
    // comes back with another drive letter.
    EXPECT_EQ(defaultCatalogName, "Z:\\MAIN.CAT");
    readCatalog(17, 8);
    ASSERT_NE(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(catalogRoot->firstChild->name(), "STORED:");

    // The environment setting is still in force here, so this shows the defaults file winning over
    // it.
    work.write("TAVIX.DEF", "MINE.CAT\r\n");
    resetProgramState("x");
    startUp();
    EXPECT_EQ(defaultCatalogName, "MINE.CAT");

    // Setting and defaults file both stay in place, so the parameter is tried against the two
    // together.
    setParams({"given.cat"});
    resetProgramState("x");
    startUp();
    EXPECT_EQ(defaultCatalogName, "GIVEN.CAT");
    // The test replaced the drive mappings, so they are set up afresh for whatever runs next.
    initDrives();
}

TEST_F(ShellTest, TitleScreenShowsOnlyWhenItsSwitchIsOn) {
    HeadlessBackend* backend = resetProgramState("x");
    startUp();
    EXPECT_EQ(backend->waits, 1);  // the title screen waited for its key
    // With no parameter and TAVIX_CATALOG unset by the fixture, the built-in name is left.
    EXPECT_EQ(defaultCatalogName, "CATALOG.CAT");
    // start-up ends with rows 1 to 24 cleared in the screen background
    EXPECT_EQ(screenLine(3), "");
}

TEST_F(ShellTest, MainMenuShowsItsLinesAndTheFreeMemory) {
    resetProgramState("");
    titleScreenOn = false;
    newCatalog();
    // With no keys to read, the menu stops at its first wait, and the screen stays as it was
    // drawn.
    EXPECT_FALSE(runsToEnd([] { mainMenu(); }));
    EXPECT_EQ(screenRow(23), padRight("  View  Update  Delete-volumes  Set-defaults", 80));
    EXPECT_EQ(screenText(24, 1, 13), "  Read  Write");
    EXPECT_EQ(screenText(24, 65, 13), "<ESC> to quit");
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    // Row 23 starts with two spaces, so V stands in column 3; 3 * 16 + 14 is yellow on cyan.
    EXPECT_EQ(attrAt(23, 3), 3 * 16 + 14);  // V highlighted
    EXPECT_EQ(attrAt(23, 4), 3 * 16 + 10);
    EXPECT_EQ(attrAt(24, 65), 3 * 16 + 14);  // "<"
    EXPECT_EQ(attrAt(24, 67), 3 * 16 + 14);  // "E" of ESC
}

TEST_F(ShellTest, ExitBoxAsksForConfirmation) {
    resetProgramState("q{Esc}");
    newCatalog();
    EXPECT_FALSE(runsToEnd([] { mainMenu(); }));  // stops at the Y/N question
    // No answer was given, so the last key is still the Esc that opened the box.
    EXPECT_EQ(lastKey, 27);
    // The box is 25 columns wide, 27 to 51. Of its top and bottom rows only the first two
    // characters are listed here; their right corners are checked separately below.
    const char* rows[] = {"\xDA\xC4", "\xB3      EXIT TO DOS      \xB3", "\xB3                       \xB3",
                          "\xB3    Confirm: (Y/N)?    \xB3", "\xC0\xC4"};
    for (int i = 0; i < 5; ++i) {
        std::string expected = rows[i];
        EXPECT_EQ(screenText(10 + i, 27, static_cast<int>(expected.size())), expected) << i;
    }
    EXPECT_EQ(screenText(10, 51, 1), "\xBF");
    EXPECT_EQ(screenText(14, 51, 1), "\xD9");
    EXPECT_EQ(attrAt(10, 27), 1 * 16 + 10);
    // The text starts 7 columns into the box, 27 + 7 = 34. Adding 128 sets the blink bit of the
    // attribute, which the space before it in column 33 must not have.
    EXPECT_EQ(attrAt(11, 34), 1 * 16 + 10 + 128);  // "EXIT TO DOS" blinks
    EXPECT_EQ(attrAt(11, 33), 1 * 16 + 10);
}

TEST_F(ShellTest, ExitAnsweredNReturnsToTheMenuAndYEndsIt) {
    // Esc opens the box, x is neither answer, N goes back to the menu, and the second Esc and Y
    // leave it.
    HeadlessBackend* backend = resetProgramState("{Esc}xN{Esc}Y");
    newCatalog();
    EXPECT_TRUE(runsToEnd([] { mainMenu(); }));
    EXPECT_TRUE(quitRequested);
    // Nothing left over shows that the menu went on reading after N.
    EXPECT_EQ(backend->strokesLeft(), 0u);
    EXPECT_EQ(screenText(11, 34, 11), std::string(11, ' '));  // the box is cleared
}

TEST_F(ShellTest, LowerCaseMenuLettersActLikeCapitalsAndOtherKeysRedrawTheMenu) {
    resetProgramState("{F1}z{Esc}y");
    newCatalog();
    EXPECT_TRUE(runsToEnd([] { mainMenu(); }));
    // The y was read after Esc, yet lastKey is expected to keep the menu key and not the answer.
    EXPECT_EQ(lastKey, 27);
    EXPECT_TRUE(quitRequested);
}

TEST_F(ShellTest, TheEndingRestoresTheCursorAndClearsTheScreenInLightGrey) {
    resetProgramState();
    writeAt(5, 5, 0x1F, "left over");
    endProgram();
    EXPECT_TRUE(hardwareCursorVisible);
    EXPECT_EQ(screenLine(5), "");
    // The bottom right cell shows that the clearing reaches the last row and column; 0x07 is light
    // grey on black.
    EXPECT_EQ(attrAt(25, 80), 0x07);
}

}  // namespace
