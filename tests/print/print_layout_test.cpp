// The print layout: its built-in values, the "Print Settings" window and
// menu, the entry of new values with its number conversion, and the overlap
// warning.
#include <gtest/gtest.h>

#include <string>

#include "print/number_text.h"
#include "print/print_layout.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/text_helpers.h"
#include "support/harness.h"

namespace {

int16_t selectAttr() { return attrOf(kSelectBackground, kSelectText); }

// A window row: the side bars around the inner text.
std::string windowRow(const std::string& inner) { return cp::V + inner + std::string(29 - inner.size(), ' ') + cp::V; }

TEST(PrintLayoutTest, BuiltInValues) {
    resetProgramState();
    struct Case {
        int k;
        char mark;
        int start, width;
    } cases[] = {
        {kItemFilename, '*', 5, 14}, {kItemSize, '*', 20, 9}, {kItemDate, '*', 30, 9},    {kItemComments, '*', 40, 40},
        {kItemVolume, ' ', 0, 14},   {kItemPath, ' ', 0, 65}, {kItemLinesPerPage, '*', 0, 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printItem(c.k).mark, c.mark) << c.k;
        EXPECT_EQ(printItem(c.k).startColumn, c.start) << c.k;
        EXPECT_EQ(printItem(c.k).width, c.width) << c.k;
    }
    EXPECT_EQ(linesPerPage(), 60);
    // A changed mark shows that the call itself restores the layout, apart from the reset of the
    // whole program state.
    printItem(kItemPath).mark = '*';
    setBuiltInPrintLayout();
    EXPECT_EQ(printItem(kItemPath).mark, ' ');
}

TEST(PrintLayoutTest, TheWindowShowsEveryItemAndThePrintOrder) {
    resetProgramState();
    printSettingsWindow();
    const std::string top = cp::TL + std::string(7, cp::H) + " Print Settings " + std::string(6, cp::H) + cp::TR;
    const std::string expected[] = {
        top,
        windowRow(""),
        windowRow("  Print Order: F S D C"),
        windowRow(""),
        windowRow(" Option     Start-Col  Width"),
        std::string(1, '\xC3') + std::string(29, cp::H) + '\xB4',
        windowRow("*Filename      5        14"),
        windowRow("*Size          20       9"),
        windowRow("*Date          30       9"),
        windowRow("*Comments      40       40"),
        windowRow(" Volume"),
        windowRow(" Path"),
        windowRow("*Lines/Page             60"),
        windowRow(""),
        cp::BL + std::string(29, cp::H) + cp::BR,
    };
    // The window's corner is at row 4, column 46. Its 31 columns are 29 of inner text and two
    // borders, and its fifteen rows end at row 18.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(screenText(4 + i, 46, 31), expected[i]) << "row " << 4 + i;
    EXPECT_EQ(attrAt(10, 47), windowAttr());
    // The order letters begin at column 62: the inner text starts at 47, and 15 characters stand
    // before the first letter. They have a colour of their own.
    EXPECT_EQ(attrAt(6, 62), attrOnBackground(kWindowBackground, 12));
}

TEST(PrintLayoutTest, ValuesOfAnyWidthStayInsideTheirColumns) {
    // Values set elsewhere than in the menu (a defaults file) can be any
    // 16-bit number; each stays in its column and the border stays.
    resetProgramState();
    printItem(kItemFilename).startColumn = -32768;
    printItem(kItemFilename).width = -32768;
    printItem(kItemLinesPerPage).width = 32767;
    printSettingsWindow();
    // The width has five columns before the border, so -32768 loses its last digit there. The
    // start column has room for all six characters.
    EXPECT_EQ(screenText(10, 46, 31), windowRow("*Filename      -32768   -3276"));
    EXPECT_EQ(screenText(16, 46, 31), windowRow("*Lines/Page             32767"));
}

TEST(PrintLayoutTest, ThePrintOrderFollowsTheStartColumns) {
    resetProgramState();
    printItem(kItemVolume) = {'*', 2, 2};
    printItem(kItemFilename).startColumn = 50;
    printItem(kItemPath) = {'*', 30, 1};  // the same start as Date: Date stays first
    showPrintOrder();
    // The starts sort as Volume 2, Size 20, Date 30, Path 30, Comments 40 and Filename 50.
    EXPECT_EQ(screenText(6, 62, 12), "V S D P C F ");
    printItem(kItemComments).mark = ' ';
    printItem(kItemPath).mark = ' ';
    showPrintOrder();
    // The blanks matter: the shorter order must wipe the letters of the longer one drawn before
    // it.
    EXPECT_EQ(screenText(6, 62, 12), "V S D F     ");
}

TEST(PrintLayoutTest, TheMenuLinesAndTheBarMovingRound) {
    struct Case {
        const char* keys;
        int selectedRow;
    } cases[] = {
        {"{Esc}", 10},
        {"{Down}{Down}{Esc}", 12},
        {"{Up}{Esc}", 16},         // from 1 up to 7
        {"{Up}{Down}{Esc}", 10},   // from 7 down to 1
        {"{F1}x{Esc}", 10},        // other keys do nothing
    };
    // Each case starts from a fresh state with its own keys, so the bar begins on the first item,
    // at row 10.
    for (const Case& c : cases) {
        resetProgramState(c.keys);
        ASSERT_TRUE(runsToEnd(printSettingsMenu)) << c.keys;
        for (int row = 10; row <= 16; ++row)
            EXPECT_EQ(attrAt(row, 50), row == c.selectedRow ? selectAttr() : windowAttr()) << c.keys << " row " << row;
    }
    // The two help lines are read from the screen that the last case left.
    EXPECT_EQ(screenLine(23), "<ENTER> selects item    <*> indicates item selected for printing");
    EXPECT_EQ(screenLine(24), "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end");
}

TEST(PrintLayoutTest, ClearingAFieldTakesItOutOfThePrintOrder) {
    // The bar starts on Filename, so the key acts there without a move.
    resetProgramState("c{Esc}");
    ASSERT_TRUE(runsToEnd(printSettingsMenu));
    EXPECT_EQ(printItem(kItemFilename).mark, ' ');
    EXPECT_EQ(screenText(6, 62, 12), "S D C       ");
    // The stored mark is not all that changes: the row shows neither start column nor width once
    // the field is cleared.
    EXPECT_EQ(screenText(10, 47, 29), padRight(" Filename", 29));

    // C on Lines/Page does nothing.
    resetProgramState("{Up}C{Esc}");
    ASSERT_TRUE(runsToEnd(printSettingsMenu));
    EXPECT_EQ(printItem(kItemLinesPerPage).mark, '*');
    EXPECT_EQ(screenText(16, 71, 2), "60");
}

TEST(PrintLayoutTest, EnterOnLinesPerPageAsksOnlyForTheSize) {
    resetProgramState("{Up}{Enter}");
    // The keys run out before the menu ends, which makes runsToEnd false and leaves the prompt on
    // the screen to be checked.
    EXPECT_FALSE(runsToEnd(printSettingsMenu));  // waiting in the size prompt
    EXPECT_EQ(screenLine(23), "");
    EXPECT_EQ(screenLine(24), "Enter new size:");
    resetProgramState("{Up}{Enter}72{Enter}{Esc}");
    ASSERT_TRUE(runsToEnd(printSettingsMenu));
    EXPECT_EQ(linesPerPage(), 72);
    // The 72 went to the width as the first number typed; a start column prompt in front of it
    // would have taken it instead.
    EXPECT_EQ(printItem(kItemLinesPerPage).startColumn, 0);
}

TEST(PrintLayoutTest, SelectingVolumeAndTypingAStartColumnPutsItInThePrintOrder) {
    // Four steps down lead from Filename to Volume. The first number is then the start column and
    // the second the width.
    resetProgramState("{Down}{Down}{Down}{Down}{Enter}85{Enter}10{Enter}{Esc}");
    ASSERT_TRUE(runsToEnd(printSettingsMenu));
    const PrintItem& volume = printItem(kItemVolume);
    EXPECT_EQ(volume.mark, '*');
    EXPECT_EQ(volume.startColumn, 85);
    EXPECT_EQ(volume.width, 10);
    // Volume comes last because 85 is the highest start. It is also past Comments, which ends at
    // 40 + 40 = 80, so no overlap arises.
    EXPECT_EQ(screenText(6, 62, 12), "F S D C V   ");
    EXPECT_EQ(screenText(14, 47, 29), "*Volume        85       10   ");
    EXPECT_EQ(screenLine(23), "<ENTER> selects item    <*> indicates item selected for printing");  // no warning
}

TEST(PrintLayoutTest, AStartColumnThatIsNoNumberStoresOneAndLeavesTheShownValue) {
    resetProgramState("{Enter}abc{Enter}");
    EXPECT_FALSE(runsToEnd(printSettingsMenu));  // waiting in the size prompt
    // The failed conversion stores 1 before the size is asked for. The row still shows the
    // built-in 5, as it is not drawn again at this point.
    EXPECT_EQ(printItem(kItemFilename).startColumn, 1);
    EXPECT_EQ(screenText(10, 62, 3), "5  ");
    EXPECT_EQ(screenLine(24), "Enter new size:");
}

TEST(PrintLayoutTest, EnteredValuesAndTheirLimits) {
    struct Case {
        const char* start;
        const char* size;
        int storedStart, storedWidth;
    } cases[] = {
        {"7", "12", 7, 12},
        {"", "", 1, 0},         // empty entries
        {"{Esc}", "{Esc}", 1, 0},  // Esc does not cancel: it acts as an empty entry
        {"0", "0", 1, 0},       // below 1: the start becomes 1, the width stays
        {"256", "300", 1, 300},
        {"$1F", "+9", 31, 9},
        {"-5", "-2", 1, -2},
    };
    // The start column and the width follow different rules. A start of 256 is stored as 1, while
    // a width of 300 is kept, and so is -2. "$1F" is hexadecimal: 16 + 15 = 31. Some cases overlap
    // other fields, such as 1 + 300 reaching past Size at 20, and the values are stored all the
    // same.
    for (const Case& c : cases) {
        resetProgramState(std::string("{Enter}") + c.start + "{Enter}" + c.size + "{Enter}{Esc}");
        ASSERT_TRUE(runsToEnd(printSettingsMenu)) << c.start;
        EXPECT_EQ(printItem(kItemFilename).mark, '*') << c.start;
        EXPECT_EQ(printItem(kItemFilename).startColumn, c.storedStart) << c.start;
        EXPECT_EQ(printItem(kItemFilename).width, c.storedWidth) << c.start;
    }
}

TEST(PrintLayoutTest, NumberConversion) {
    struct Case {
        const char* text;
        bool valid;
        long long value;
    } cases[] = {
        {"12", true, 12},      {"  12", true, 12}, {"+5", true, 5},     {"-5", true, -5},   {"$1F", true, 31},
        {"$ff", true, 255},    {"-$10", true, -16}, {"007", true, 7},   {"", false, 0},     {"   ", false, 0},
        {"abc", false, 0},     {"1 ", false, 0},   {"12a", false, 0},  {"$", false, 0},    {"-", false, 0},
        {"$G", false, 0},      {"\x1B", false, 0}, {"1.5", false, 0},  {"4294967295", true, 4294967295LL},
        {"4294967296", false, 0},
    };
    // Blanks may lead but not follow, a sign may stand before the dollar sign, and 4294967295,
    // which is 2^32 - 1, is the largest value tried that converts.
    for (const Case& c : cases) {
        // The odd starting value shows that a failed conversion writes 0 and does not leave the
        // variable as it was.
        long long value = -99;
        EXPECT_EQ(numberFromText(c.text, value), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    int16_t small = 0;
    EXPECT_TRUE(int16FromText("-32768", small));
    EXPECT_EQ(small, -32768);
    // 32768 is one more than 16 signed bits hold. The -32768 from the call before must give way to
    // 0.
    EXPECT_FALSE(int16FromText("32768", small));
    EXPECT_EQ(small, 0);
}

TEST(PrintLayoutTest, OverlapRule) {
    // Filename at 5, Size moved about (Date at 30 and Comments at 40 stay).
    struct Case {
        const char* what;
        int filenameWidth, sizeStart, sizeWidth;
        bool sound;
    } cases[] = {
        {"the built-in layout", 14, 20, 9, true},
        {"the same start column as Filename", 14, 5, 9, false},
        {"the same start column, both widths 0", 0, 5, 0, true},
        {"Filename 15 wide ending where Size begins", 15, 20, 9, true},
        {"Size ending where Date begins", 14, 20, 10, true},
        {"Size one column into Date", 14, 20, 11, false},
        {"Size inside Filename", 14, 10, 2, false},
    };
    // A field ends in front of column start + width. Filename at 5 with width 15 ends at 20, where
    // Size may begin; Size at 20 with width 11 reaches 31 and runs into Date at 30.
    for (const Case& c : cases) {
        resetProgramState();
        printItem(kItemFilename).width = static_cast<int16_t>(c.filenameWidth);
        printItem(kItemSize).startColumn = static_cast<int16_t>(c.sizeStart);
        printItem(kItemSize).width = static_cast<int16_t>(c.sizeWidth);
        EXPECT_EQ(printLayoutSound(), c.sound) << c.what;
    }
    // Fields that are not selected never overlap.
    resetProgramState();
    // Volume gets the very place of Filename, start 5 and width 14, so only its blank mark keeps
    // the two from overlapping.
    printItem(kItemVolume) = {' ', 5, 14};
    EXPECT_TRUE(printLayoutSound());
}

TEST(PrintLayoutTest, AnOverlapIsWarnedWithTwoTones) {
    // One step down leads to Size. Its new start, 5, is the start of Filename, which is the
    // overlap.
    HeadlessBackend* console = resetProgramState("{Down}{Enter}5{Enter}9{Enter}{Esc}");
    ASSERT_TRUE(runsToEnd(printSettingsMenu));
    EXPECT_EQ(screenLine(23), "         ERROR:  Two or more fields overlap in current settings");
    EXPECT_EQ(screenLine(24), "                        Please REDO ...");
    EXPECT_EQ(console->bells, 2);
    // The console adds up the pauses, so the two of 150 and 650 ms are checked as their sum.
    EXPECT_EQ(console->sleptMs, 150 + 650);
    EXPECT_EQ(printItem(kItemSize).startColumn, 5);  // the values stay as entered
}

}  // namespace
