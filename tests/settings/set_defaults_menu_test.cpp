// The set-defaults screen and its keys, the colour sample box, the colour
// editor and the mask settings window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/browse_screen.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "platform/term/console.h"
#include "print/print_layout.h"
#include "reader/masks.h"
#include "screen/colors.h"
#include "screen/text_screen.h"
#include "screen/dialog_box.h"
#include "screen/text_helpers.h"
#include "settings/defaults_file.h"
#include "settings/set_defaults_menu.h"
#include "shell/main_menu.h"
#include "support/file_test.h"
#include "support/harness.h"

namespace {

constexpr char kRaquo = '\xAF';  // »
constexpr char kLaquo = '\xAE';  // «

// The cells of rows `from` to `to`, characters and attributes.
std::vector<Cell> cellsOfRows(int from, int to) {
    // Rows count from 1 and lie one after another in cellMemory, 80 cells each: rows 1 to 22 are
    // the cells 0 to 1759. The copy keeps its contents when the screen is drawn again, which lets
    // a test compare two runs.
    return std::vector<Cell>(cellMemory + (from - 1) * 80, cellMemory + to * 80);
}

// Where two copies of the same rows first differ ("" when nowhere).
std::string firstDifference(const std::vector<Cell>& a, const std::vector<Cell>& b) {
    // Checked first, since the loop below indexes both copies by the size of the first.
    if (a.size() != b.size()) return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].ch != b[i].ch || a[i].attr != b[i].attr)
            return "cell " + std::to_string(i / 80) + "+" + std::to_string(i % 80 + 1) + ": " + std::to_string(a[i].ch) +
                   "/" + std::to_string(a[i].attr) + " against " + std::to_string(b[i].ch) + "/" +
                   std::to_string(b[i].attr);
    // A difference is named by the row's distance from the first copied row and the column from 1,
    // so index 165 reads "cell 2+6"; character and attribute follow as numbers.
    return "";
}

// Worked out at each call, so it follows the colours in force at that moment.
int16_t selectAttr() { return attrOf(kSelectBackground, kSelectText); }

// Tests here drive the menu with a script of keys and then look at the screen, the global settings
// and the folder. A script that ends in Esc lets the menu return; one that runs out earlier makes
// runsToEnd give false and leaves the screen as it stood at the waiting point, which is how open
// windows and prompts are examined.
class SetDefaultsMenuTest : public FolderTest {
protected:
    // Runs the menu on the keys; true when it returned (the keys ended in Esc).
    bool runMenu(std::string_view keys) {
        // The reset brings back the built-in settings, so nothing set before runMenu survives into
        // the run. A test that needs a setting of its own must reset first, change the setting and
        // then call setDefaultsMenu itself.
        resetProgramState(keys);
        return runsToEnd(setDefaultsMenu);
    }
};

// --- the screen -----------------------------------------------------------------

TEST_F(SetDefaultsMenuTest, TheScreenShowsEverySettingAndTheFreeMemoryLine) {
    resetProgramState("{Esc}");
    // Set after the reset, which would put the built-in name back. The label takes 17 columns, so
    // 40 characters of name end at column 57, just short of the free memory at column 60.
    defaultCatalogName = "C:\\CATALOGS\\A-RATHER-LONG-NAME\\DISKS.CAT";  // 40 characters, as key F allows
    ASSERT_EQ(defaultCatalogName.size(), 40u);
    ASSERT_TRUE(runsToEnd(setDefaultsMenu));
    // Row 2: the whole name from column 1 and the free memory from column 60.
    EXPECT_EQ(screenText(2, 1, 59), padRight("Default catalog: " + defaultCatalogName, 59));
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(screenLine(3), "Archive-read: ON");
    EXPECT_EQ(screenLine(4), "Title Screen: ON");
    EXPECT_EQ(screenLine(5), "auto-Sort: OFF");
    EXPECT_EQ(screenLine(6), "Active DEF-File: TAVIX.DEF");
    EXPECT_EQ(screenText(12, 1, 7), "Colors:");
    for (int row : {2, 3, 4, 5, 6, 12}) EXPECT_EQ(attrAt(row, 1), 15) << row;
    EXPECT_EQ(attrAt(2, 50), 15);
    EXPECT_EQ(screenLine(23), "  Colors  File  Title-screen  Print-settings  Mask-set  Def-file");
    EXPECT_EQ(screenText(24, 1, 56), "  Read-defaults  Write-defaults  auto-Sort  Archive-read");
    EXPECT_EQ(screenText(24, 65, 16), "<ESC> to exit   ");
    // The built-in menu colours are background 3, text 10 and highlights 14, so a key letter has
    // attribute 62 and the letters after it 58.
    EXPECT_EQ(attrAt(23, 3), 3 * 16 + 14);  // C highlighted
    EXPECT_EQ(attrAt(23, 4), 3 * 16 + 10);

    // A name longer than row 2 has room for (from the file or the command
    // line) is cut at column 59 and leaves the free memory and row 3 alone.
    resetProgramState("{Esc}");
    defaultCatalogName = std::string(80, 'N');
    ASSERT_TRUE(runsToEnd(setDefaultsMenu));
    // 17 columns of label and 42 of the name make 59; the other 38 characters of the name must
    // show nowhere.
    EXPECT_EQ(screenText(2, 1, 59), "Default catalog: " + std::string(42, 'N'));
    EXPECT_EQ(screenText(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(screenLine(3), "Archive-read: ON");
}

TEST_F(SetDefaultsMenuTest, TheColourSampleShowsEveryColourPair) {
    resetProgramState();
    // All nine values differ, so a part of the sample drawn from the wrong slot shows up in the
    // attributes below. In slot order they are background and text for screen, window and
    // selection, then menu background, text and highlights.
    const int16_t colors[kColorSlotCount] = {1, 14, 4, 15, 2, 0, 5, 11, 12};
    for (int i = 0; i < kColorSlotCount; ++i) colorScheme.colors[i] = colors[i];
    // Column before row: the outer box covers columns 9 to 36 and rows 7 to 18, the window inside
    // it columns 12 to 33 and rows 9 to 15.
    colorPreview(9, 7);
    const std::string outerBlank = cp::V + std::string(26, ' ') + cp::V;
    EXPECT_EQ(screenText(7, 9, 28), cp::TL + std::string(5, cp::H) + " Screen Colors " + std::string(6, cp::H) + cp::TR);
    EXPECT_EQ(screenText(8, 9, 28), outerBlank);
    EXPECT_EQ(screenText(18, 9, 28), cp::BL + std::string(26, cp::H) + cp::BR);
    EXPECT_EQ(screenText(9, 12, 22), cp::TL + std::string(20, cp::H) + cp::TR);
    EXPECT_EQ(screenText(10, 12, 22), cp::V + std::string(20, ' ') + cp::V);
    EXPECT_EQ(screenText(11, 12, 22), cp::V + std::string("    Window Items    ") + cp::V);
    EXPECT_EQ(screenText(13, 12, 22), cp::V + std::string("   Selected Items   ") + cp::V);
    EXPECT_EQ(screenText(15, 12, 22), cp::BL + std::string(20, cp::H) + cp::BR);
    EXPECT_EQ(screenText(16, 9, 28), outerBlank);
    EXPECT_EQ(screenText(17, 9, 28), cp::V + std::string("        Menu Items        ") + cp::V);
    // Inside this test the name Cell means this table entry, not the screen cell that cellsOfRows
    // copies. The entries sit on both sides of each colour change: the selection bar ends at
    // column 32 and the window frame follows at 33, and in "Menu Items", which starts at column
    // 18, only the two capitals take the highlight colour.
    struct Cell {
        int row, col, attr;
        const char* what;
    } cells[] = {
        {7, 9, 1 * 16 + 14, "the outer frame"},     {17, 9, 1 * 16 + 14, "the outer frame beside the menu"},
        {8, 20, 1 * 16 + 14, "inside the outer box"}, {9, 12, 4 * 16 + 15, "the window frame"},
        {11, 17, 4 * 16 + 15, "Window Items"},        {13, 13, 2 * 16 + 0, "Selected Items"},
        {13, 32, 2 * 16 + 0, "its last cell"},        {13, 33, 4 * 16 + 15, "the window frame after it"},
        {17, 10, 5 * 16 + 11, "Menu Items"},          {17, 18, 5 * 16 + 12, "M"},
        {17, 19, 5 * 16 + 11, "e"},                   {17, 23, 5 * 16 + 12, "I"},
        {17, 35, 5 * 16 + 11, "the last menu cell"},
    };
    for (const Cell& c : cells) EXPECT_EQ(attrAt(c.row, c.col), c.attr) << c.what;
}

TEST_F(SetDefaultsMenuTest, TheSwitchKeysTurnTheirSettingsOverInEitherCase) {
    ASSERT_TRUE(runMenu("aSt{Esc}"));
    EXPECT_FALSE(archiveReadOn);
    EXPECT_TRUE(autoSortOn);
    EXPECT_FALSE(titleScreenOn);
    EXPECT_EQ(screenLine(3), "Archive-read: OFF");
    EXPECT_EQ(screenLine(4), "Title Screen: OFF");
    EXPECT_EQ(screenLine(5), "auto-Sort: ON");
    // Counted from the built-in settings again, not from the run above: A and S are pressed an
    // even number of times, while the single T turns the title screen off.
    ASSERT_TRUE(runMenu("AAssTx{F1}{Esc}"));  // twice is as before; other keys do nothing
    EXPECT_TRUE(archiveReadOn);
    EXPECT_FALSE(autoSortOn);
    EXPECT_FALSE(titleScreenOn);
    EXPECT_EQ(screenLine(3), "Archive-read: ON");
    // An extended key is taken by its scan code: Del (83) is S.
    ASSERT_TRUE(runMenu("{Del}{Esc}"));
    EXPECT_TRUE(autoSortOn);
}

TEST_F(SetDefaultsMenuTest, KeyDChangesTheDefaultsFileNameUnlessTheEntryIsEmptyOrEsc) {
    resetProgramState("D");
    // False is the expected result here: the script is used up while the entry waits, so the
    // prompt is still on the screen for the checks below.
    EXPECT_FALSE(runsToEnd(setDefaultsMenu));  // waiting in the entry
    EXPECT_EQ(screenLine(23), "Enter alternate default filename:");
    EXPECT_EQ(screenLine(24), std::string(64, ' ') + "<ESC> to abort");
    EXPECT_EQ(cursorRow(), 23);
    // The prompt is 33 characters long and a blank follows it, so typing starts at column 35.
    EXPECT_EQ(cursorColumn(), 35);

    ASSERT_TRUE(runMenu("Dother.def{Enter}{Esc}"));
    EXPECT_EQ(defaultsFileName, "OTHER.DEF");
    EXPECT_EQ(screenLine(6), "Active DEF-File: OTHER.DEF");
    ASSERT_TRUE(runMenu("D{Enter}{Esc}"));
    EXPECT_EQ(defaultsFileName, "TAVIX.DEF");
    // The first Esc gives up the entry, the second leaves the menu; with only one, the menu would
    // still be waiting and runMenu would return false.
    ASSERT_TRUE(runMenu("Dabc{Esc}{Esc}"));
    EXPECT_EQ(defaultsFileName, "TAVIX.DEF");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{}) << "nothing is read or written";

    // A short name after a long one leaves nothing of the long one on row 6.
    ASSERT_TRUE(runMenu("D" + std::string(40, 'L') + "{Enter}Ds.def{Enter}{Esc}"));
    EXPECT_EQ(defaultsFileName, "S.DEF");
    EXPECT_EQ(screenLine(6), "Active DEF-File: S.DEF");
}

TEST_F(SetDefaultsMenuTest, KeyFChangesTheDefaultCatalogAndTheNextReadOffersIt) {
    resetProgramState("Fnew.cat{Enter}{Esc}");
    // Called before F is pressed, so the current catalog already has its name when the default
    // changes. That keeps the two names apart for the checks that follow.
    newCatalog();
    ASSERT_TRUE(runsToEnd(setDefaultsMenu));
    EXPECT_EQ(defaultCatalogName, "NEW.CAT");
    EXPECT_EQ(currentCatalogName, "CATALOG.CAT") << "F does not touch the current catalog";
    EXPECT_EQ(screenText(2, 1, 24), "Default catalog: NEW.CAT");
    EXPECT_EQ(screenText(2, 25, 35), std::string(35, ' '));

    // The write dialog goes on offering the current name ...
    EXPECT_FALSE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_NE(screenRow(10).find("(default= CATALOG.CAT"), std::string::npos) << screenDump();
    // ... and the read dialog starts a new catalog, which takes the new one.
    typeKeys("{Esc}");
    // typeKeys adds keys without a reset, so both catalog names live on from the menu run. The Esc
    // closes the write dialog; the read dialog after it has no keys left and stops with its prompt
    // showing.
    ASSERT_TRUE(runsToEnd([] { writeCatalog(17, 8); }));
    EXPECT_FALSE(runsToEnd([] { readCatalog(17, 8); }));
    EXPECT_NE(screenRow(10).find("(default=NEW.CAT"), std::string::npos) << screenDump();
    EXPECT_EQ(currentCatalogName, "NEW.CAT");

    // runMenu has reset the name to CATALOG.CAT, so an empty entry, and below it one given up with
    // Esc, must leave exactly that.
    ASSERT_TRUE(runMenu("F{Enter}{Esc}"));
    EXPECT_EQ(defaultCatalogName, "CATALOG.CAT");
    ASSERT_TRUE(runMenu("Fx{Esc}{Esc}"));
    EXPECT_EQ(defaultCatalogName, "CATALOG.CAT");
}

TEST_F(SetDefaultsMenuTest, KeysWAndRWriteAndReadTheActiveDefaultsFile) {
    ASSERT_TRUE(runMenu("Dmine.def{Enter}SW{Esc}"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"MINE.DEF"});
    std::string bytes = dir.read("MINE.DEF");
    EXPECT_NE(bytes.find("\r\n1\r\n1\r\n1\r\n0\r\n0\r\n"), std::string::npos) << "switch lines 11 to 15";
    EXPECT_EQ(bytes.substr(bytes.size() - 10), "MINE.DEF\r\n");

    // R discards what was changed since, and the screen shows what it read.
    resetProgramState("Dmine.def{Enter}TAR{Esc}");
    ASSERT_TRUE(runsToEnd(setDefaultsMenu));
    EXPECT_TRUE(titleScreenOn);
    EXPECT_TRUE(archiveReadOn);
    EXPECT_TRUE(autoSortOn) << "line 12 of MINE.DEF, written after S";
    EXPECT_EQ(screenLine(4), "Title Screen: ON");

    // A colour read takes effect at once: the sample is drawn in it.
    std::string blue = bytes;
    blue.replace(blue.find("\r\n") + 2, 1, "1");  // line 2: screen background 1
    dir.write("MINE.DEF", blue);
    ASSERT_TRUE(runMenu("Dmine.def{Enter}R{Esc}"));
    EXPECT_EQ(colorScheme.colors[kScreenBackground], 1);
    EXPECT_EQ(attrAt(7, 9), 1 * 16 + 15);
}

TEST_F(SetDefaultsMenuTest, TheMaskAndPrintWindowsLeaveTheScreenAsItWas) {
    for (const char* key : {"M", "P", "{Right}", "{Down}"}) {  // Right is M (77), Down is P (80)
        SCOPED_TRACE(key);
        resetProgramState("{Esc}");
        ASSERT_TRUE(runsToEnd(setDefaultsMenu));
        // Rows 1 to 22 only: rows 23 and 24 hold the key lines and are not part of this
        // comparison.
        std::vector<Cell> before = cellsOfRows(1, 22);
        // The first Esc closes the window and the second leaves the menu, so both copies are taken
        // at the same point.
        resetProgramState(std::string(key) + "{Esc}{Esc}");
        ASSERT_TRUE(runsToEnd(setDefaultsMenu));
        EXPECT_EQ(firstDifference(cellsOfRows(1, 22), before), "") << screenDump();
    }
    // While open, each window stands at column 46.
    resetProgramState("M");
    EXPECT_FALSE(runsToEnd(setDefaultsMenu));
    EXPECT_EQ(screenText(4, 46, 31), cp::TL + std::string(7, cp::H) + "  Mask Settings " + std::string(6, cp::H) + cp::TR);
    resetProgramState("P");
    EXPECT_FALSE(runsToEnd(setDefaultsMenu));
    EXPECT_EQ(screenText(4, 46, 31), cp::TL + std::string(7, cp::H) + " Print Settings " + std::string(6, cp::H) + cp::TR);
    // Down moves from the first item to Size and Enter opens it. The two numbers that follow are
    // its start column and its width, each ended by Enter; then one Esc for the window and one for
    // the menu.
    resetProgramState("P{Down}{Enter}12{Enter}11{Enter}{Esc}{Esc}");
    ASSERT_TRUE(runsToEnd(setDefaultsMenu));
    EXPECT_EQ(printItem(kItemSize).startColumn, 12);
    EXPECT_EQ(printItem(kItemSize).width, 11);
}

// --- the colour editor -------------------------------------------------------------

TEST_F(SetDefaultsMenuTest, TheColourEditorShowsThePaletteAndTheFeature) {
    resetProgramState("");
    EXPECT_FALSE(runsToEnd(colorEditor));
    EXPECT_EQ(screenLine(23), std::string(14, ' ') + "use arrows to select feature/color");
    EXPECT_EQ(screenLine(24), std::string(64, ' ') + "<ESC> to exit");
    for (int n = 0; n < 16; ++n) {
        for (int i = 0; i < 3; ++i) {
            // Each colour has three cells from column 24 + 3n. Colours 0 to 7 are blanks on
            // background n; 8 to 15 do not fit the three background bits and are solid blocks in
            // text colour n. Colour 3 fills columns 33 to 35 with attribute 48, colour 9 fills
            // columns 51 to 53 with attribute 9.
            int col = 24 + 3 * n + i;
            EXPECT_EQ(screenCharAt(20, col), n < 8 ? ' ' : 0xDB) << n;
            EXPECT_EQ(attrAt(20, col), n < 8 ? n * 16 : n) << n;
        }
    }
    EXPECT_EQ(screenText(21, 1, 23), "Set: Screen background ");
    EXPECT_EQ(screenText(21, 24, 3), std::string(1, cp::H) + cp::BR + ' ');  // colour 0: under column 25
    EXPECT_EQ(attrAt(21, 1), 15);
}

TEST_F(SetDefaultsMenuTest, ColoursWrapRoundAndFeaturesMove) {
    struct Case {
        const char* keys;
        int feature;
        int color;  // of the feature
        const char* name;
    } cases[] = {
        {"{Left}", kScreenBackground, 15, "Screen background"},          // 0 - 1 gives 15
        {"{Left}{Right}", kScreenBackground, 0, "Screen background"},    // 15 + 1 gives 0
        {"{Up}", kMenuHighlights, 14, "Menu highlights"},                // up from the first: the last
        {"{Up}{Down}", kScreenBackground, 0, "Screen background"},
        {"{Down}{Down}{Down} ", kWindowText, 11, "Window text"},          // a blank is Right
        {"{Down}{Bksp}", kScreenText, 14, "Screen text"},                // backspace is Left
        {"{Down}MM", kScreenText, 1, "Screen text"},                     // M alone is Right: 15 + 2
        {"PK", kScreenText, 14, "Screen text"},                          // P is Down, K is Left
        {"HHk", kMenuText, 10, "Menu text"},                             // small k is no arrow
    };
    // Every script starts on Screen background with the built-in colours and ends without Esc, so
    // the editor stays open and its marker can be read. Left and Right go round the 16 colours, Up
    // and Down round the nine features: HH goes from the first feature to Menu highlights and on
    // to Menu text, whose colour 10 then stays because k does nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        resetProgramState(c.keys);
        EXPECT_FALSE(runsToEnd(colorEditor));
        EXPECT_EQ(colorScheme.colors[c.feature], c.color);
        EXPECT_EQ(screenText(21, 1, 5 + static_cast<int>(std::string(c.name).size())), std::string("Set: ") + c.name);
        // The corner stands under the middle of the colour's swatch.
        EXPECT_EQ(screenCharAt(21, 25 + 3 * c.color), static_cast<uint8_t>(cp::BR));
        // Right of the corner the row must be blank up to column 80, or a shorter marker line
        // would leave part of a longer one behind. With {Left}{Right} the corner goes from column
        // 70 back to 25. For colour 14 it stands at 67 and the 13 columns from 68 are checked.
        EXPECT_EQ(screenText(21, 26 + 3 * c.color, 80 - 25 - 3 * c.color), std::string(80 - 25 - 3 * c.color, ' '));
        // The keys may change no colour but the one of the feature they reached.
        for (int i = 0; i < kColorSlotCount; ++i)
            if (i != c.feature) {
                EXPECT_EQ(colorScheme.colors[i], builtInColors[i]) << "colour " << i;
            }
    }
}

TEST_F(SetDefaultsMenuTest, ThePreviewChangesAtOnceAndEscClearsTheEditorRows) {
    resetProgramState("{Right}");
    EXPECT_FALSE(runsToEnd(colorEditor));
    EXPECT_EQ(attrAt(7, 9), 1 * 16 + 15);  // the screen colours of the sample: background 1 now
    // The second call of the editor starts on the first feature again, so three Downs reach Window
    // text and Right makes its 10 an 11. No reset comes between, so the screen background chosen
    // before stays 1.
    typeKeys("{Down}{Down}{Down}{Right}");
    EXPECT_FALSE(runsToEnd(colorEditor));
    EXPECT_EQ(colorScheme.colors[kWindowText], 11);
    EXPECT_EQ(attrAt(11, 17), 1 * 16 + 11);

    resetProgramState("{Right}{Esc}");
    writeAt(22, 1, 0x1F, "row 22 stays");
    ASSERT_TRUE(runsToEnd(colorEditor));
    EXPECT_EQ(screenLine(20), "");
    EXPECT_EQ(screenLine(21), "");
    // The mask 0x70 keeps just the background bits. The screen background is 1 by now, so a 0 here
    // shows that the two rows are not blanked in the new colour.
    EXPECT_EQ(attrAt(20, 30) & 0x70, 0) << "blanked on black";
    EXPECT_EQ(attrAt(21, 1) & 0x70, 0);
    EXPECT_EQ(screenLine(22), "row 22 stays");
}

TEST_F(SetDefaultsMenuTest, AColourFromOutsideTheSixteenShowsByItsLowBitsAndStaysUntilChanged) {
    // The scripts cover both features, each once only looked at and once changed. Moving to a
    // feature must not alter its stored value; Right starts from the colour shown, so 25 becomes 1
    // + 1 = 2 and 200 becomes 8 + 1 = 9.
    for (const char* keys : {"", "{Down}", "{Down}{Right}", "{Right}"}) {
        SCOPED_TRACE(keys);
        resetProgramState(keys);
        colorScheme.colors[kScreenBackground] = 25;  // a background shows by its low three bits: 1
        colorScheme.colors[kScreenText] = 200;       // a text colour by its low four: 8
        EXPECT_FALSE(runsToEnd(colorEditor));
        std::string k = keys;
        bool textChanged = k == "{Down}{Right}";
        bool backgroundChanged = k == "{Right}";
        EXPECT_EQ(colorScheme.colors[kScreenText], textChanged ? 9 : 200);
        EXPECT_EQ(colorScheme.colors[kScreenBackground], backgroundChanged ? 2 : 25);
        // The first arm is for scripts that stay on the background, the second for those that move
        // to the text colour. The marker therefore stands at column 28 or 31 for the background
        // and at 49 or 52 for the text.
        int shown = k == "" || backgroundChanged ? (backgroundChanged ? 2 : 1) : (textChanged ? 9 : 8);
        EXPECT_EQ(screenCharAt(21, 25 + 3 * shown), static_cast<uint8_t>(cp::BR)) << "the marker under the colour shown";
        EXPECT_EQ(attrAt(7, 9), (backgroundChanged ? 2 : 1) * 16 + (textChanged ? 9 : 8));
    }
}

TEST_F(SetDefaultsMenuTest, TheWholeProgramUsesTheNewColoursAfterwards) {
    // These keys begin in the main menu, where S opens the set-defaults screen and is not the
    // auto-sort key. C opens the colour editor, Right makes the screen background 1, and the two
    // Escs lead back to the main menu.
    resetProgramState("SC{Right}{Esc}{Esc}");
    newCatalog();
    EXPECT_FALSE(runsToEnd(mainMenu));  // back in the main menu, waiting for a key
    EXPECT_EQ(screenLine(23), "  View  Update  Delete-volumes  Set-defaults");
    EXPECT_EQ(attrAt(10, 40) & 0x70, 1 * 16) << "the work area in the new screen background";
    EXPECT_EQ(attrAt(2, 60), 1 * 16 + 15) << "the free-memory line";
}

TEST_F(SetDefaultsMenuTest, EveryWindowDrawsColoursFromOutsideTheSixteenAsTheColoursTheyShow) {
    // Cut to three bits for a background and four for a text colour, these give 0, 15, 1, 0, 2, 1,
    // 1, 12 and 8. Negative values go by their low bits too: -1 shows as 15 in a text slot and -7
    // as 1 in a background slot.
    const int16_t outside[kColorSlotCount] = {200, -1, 25, 4000, 18, 33, -7, 300, 1000};
    int16_t shown[kColorSlotCount];
    for (int i = 0; i < kColorSlotCount; ++i)
        shown[i] = static_cast<int16_t>(outside[i] & (isBackgroundSlot(static_cast<ColorSlot>(i)) ? 7 : 15));
    // The screen at the first key each script leaves unanswered.
    auto screenWith = [](const int16_t (&colors)[kColorSlotCount], const char* keys) {
        resetProgramState(keys);
        // The colours go in after the reset, which would otherwise replace them with the built-in
        // ones before the menu draws.
        for (int i = 0; i < kColorSlotCount; ++i) colorScheme.colors[i] = colors[i];
        EXPECT_FALSE(runsToEnd(setDefaultsMenu));
        return cellsOfRows(1, 25);
    };
    for (const char* keys : {"", "C", "M", "M{Enter}", "P", "P{Enter}", "Fx"}) {
        SCOPED_TRACE(keys);
        std::vector<Cell> withShown = screenWith(shown, keys);
        // This run has to be the second one: the loop below looks at the colours it leaves in
        // force, to see that drawing did not cut them down.
        std::vector<Cell> withOutside = screenWith(outside, keys);
        EXPECT_EQ(firstDifference(withOutside, withShown), "");
        for (int i = 0; i < kColorSlotCount; ++i) EXPECT_EQ(colorScheme.colors[i], outside[i]) << "kept as read";
    }
}

// --- the mask settings window ---------------------------------------------------

// The position whose slot shows in the select colours, or 0.
int selectedPosition() {
    int found = 0;
    for (int slot = 1; slot <= 9; ++slot) {
        if (attrAt(6 + slot, 62) == selectAttr()) found = found ? -1 : slot;
        if (attrAt(6 + slot, 49) == selectAttr()) found = found ? -1 : 9 + slot;
    }
    return found;
}

TEST_F(SetDefaultsMenuTest, TheMaskWindowShowsBothListsAndTheirMarks) {
    resetProgramState("");
    // A second exclude mask is set after the reset, since the built-in exclude slots are blank and
    // would not show where a mask stands in its column.
    maskSet.exclude[1] = "*.BAK";
    EXPECT_FALSE(runsToEnd(maskSettingsMenu));
    const std::string inner = std::string(14, ' ') + cp::V + std::string(14, ' ');
    const std::string expected[] = {
        cp::TL + std::string(7, cp::H) + "  Mask Settings " + std::string(6, cp::H) + cp::TR,
        cp::V + std::string("    Exclude       Include    ") + cp::V,
        cp::V + std::string(29, ' ') + cp::V,
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(screenText(4 + i, 46, 31), expected[i]) << 4 + i;
    // Each mask right-aligned in 12 characters: exclude from column 49,
    // include from column 62.
    EXPECT_EQ(screenText(7, 46, 31), cp::V + std::string(14, ' ') + cp::V + "       *.COM  " + cp::V);
    EXPECT_EQ(screenText(8, 46, 31), cp::V + std::string("         *.BAK") + cp::V + "       *.EXE  " + cp::V);
    EXPECT_EQ(screenText(15, 46, 31), cp::V + inner + cp::V);
    EXPECT_EQ(screenText(16, 46, 31), "\xC3" + std::string(29, cp::H) + "\xB4");
    EXPECT_EQ(screenText(17, 46, 31), cp::V + std::string("      ") + kRaquo + "..." + kLaquo + "    selected      " + cp::V);
    EXPECT_EQ(screenText(18, 46, 31), cp::BL + std::string(29, cp::H) + cp::BR);
    EXPECT_EQ(selectedPosition(), 10) << "the cursor starts on exclude slot 1";
    EXPECT_EQ(attrAt(8, 55), windowAttr());
    EXPECT_EQ(screenLine(23), "  Include-list  Exclude-list  Clear item");
    EXPECT_EQ(screenLine(24), "  UP/DN arrow moves bar   <ENTER> selects item                 <ESC> to end");
    EXPECT_EQ(screenText(5, 50, 1), " ");
    EXPECT_EQ(screenText(5, 64, 1), " ");

    // I and E bracket the heading of each list in force; I twice is as before.
    typeKeys("I");
    EXPECT_FALSE(runsToEnd(maskSettingsMenu));
    EXPECT_TRUE(includeActive);
    EXPECT_EQ(screenText(5, 64, 9), std::string(1, kRaquo) + "Include" + kLaquo);
    EXPECT_EQ(screenText(5, 50, 9), " Exclude ");
    typeKeys("Ie");
    EXPECT_FALSE(runsToEnd(maskSettingsMenu));
    EXPECT_FALSE(includeActive);
    EXPECT_TRUE(excludeActive);
    EXPECT_EQ(screenText(5, 64, 9), " Include ");
    EXPECT_EQ(screenText(5, 50, 9), std::string(1, kRaquo) + "Exclude" + kLaquo);
}

TEST_F(SetDefaultsMenuTest, TheMaskCursorMovesRoundBothLists) {
    struct Case {
        const char* keys;
        int position;
    } cases[] = {
        {"", 10},                 {"{End}", 9},         {"{End}{Home}", 10},  {"{Up}", 9},
        {"{Home}{Down}", 11},     {"{Left}", 1},        {"{Left}{Right}", 10}, {"{Left}{Up}", 18},
        {"{Left}{Up}{Down}", 1},  {"{Up}{Up}{Right}", 17}, {"x{F1}", 10},
    };
    // The 18 positions form a ring that Up and Down follow: Up from 10 gives 9 and Up from 1 gives
    // 18. Home goes to 10 and End to 9. Left and Right change lists on the same row, nine
    // positions apart, so {Up}{Up}{Right} runs 10, 9, 8, 17.
    for (const Case& c : cases) {
        resetProgramState(c.keys);
        EXPECT_FALSE(runsToEnd(maskSettingsMenu));
        EXPECT_EQ(selectedPosition(), c.position) << c.keys;
    }
}

TEST_F(SetDefaultsMenuTest, MaskEntriesAreStoredInCapitalsAndCClearsASlot) {
    // Enter on include slot 9 stores the entry in capitals and moves on to
    // exclude slot 1.
    resetProgramState("{End}{Enter}");
    EXPECT_FALSE(runsToEnd(maskSettingsMenu));
    EXPECT_EQ(screenLine(23), "input new mask spec ->");
    EXPECT_EQ(screenLine(24), "");
    resetProgramState("{End}{Enter}*.bak{Enter}");
    EXPECT_FALSE(runsToEnd(maskSettingsMenu));
    EXPECT_EQ(maskSet.include[8], "*.BAK");
    EXPECT_EQ(screenText(15, 62, 12), "       *.BAK");
    EXPECT_EQ(selectedPosition(), 10);

    struct Case {
        const char* what;
        const char* keys;
        std::string exclude1;
        int position;
    } cases[] = {
        {"a blank first leaves the slot", "{Enter} x.y{Enter}", std::string(12, ' '), 11},
        {"an empty entry leaves the slot", "{Enter}{Enter}", std::string(12, ' '), 11},
        {"Esc leaves the slot", "{Enter}a.b{Esc}", std::string(12, ' '), 11},
        {"a control character first leaves the slot", "{Enter}{Ctrl-A}", std::string(12, ' '), 11},
        {"an entry is stored", "{Enter}old?.*{Enter}", "OLD?.*", 11},
        {"C stores a single blank", "{Enter}x{Enter}{Up}c", " ", 11},
    };
    // Twelve blanks are the built-in content of an empty slot, so they show that nothing was
    // stored, whereas C leaves a single blank. The bar moves on to 11 in every case, even when the
    // entry is given up; the C case therefore needs Up to get back to the slot it has just filled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetProgramState(std::string(c.keys));
        EXPECT_FALSE(runsToEnd(maskSettingsMenu));
        EXPECT_EQ(maskSet.exclude[0], c.exclude1);
        EXPECT_EQ(selectedPosition(), c.position);
    }
    // The screen is the one left by the last case, the slot cleared with C.
    EXPECT_EQ(screenText(7, 49, 12), std::string(12, ' ')) << "a cleared slot shows blank";

    // C on the last exclude slot moves round to include slot 1.
    resetProgramState("{Left}{Up}C");
    EXPECT_FALSE(runsToEnd(maskSettingsMenu));
    EXPECT_EQ(maskSet.exclude[8], " ");
    EXPECT_EQ(selectedPosition(), 1);
    // C clears the slot the bar is on before the bar moves, so the mask it arrives at is
    // untouched.
    EXPECT_EQ(maskSet.include[0], "*.COM");
}

}  // namespace
