/*
 * Checks the text window by writing to the headless screen and reading characters, attributes and
 * cursor back. Window, colours and cursor are global, so each fixture test starts from
 * resetProgramState(). setWindow and moveCursor take the column before the row, while the screen
 * readers take the row first and count from the screen's corner. The last test reads the backend's
 * counters instead of the screen.
 */
#include "screen/text_window.h"

#include "screen/text_screen.h"
#include "support/harness.h"

namespace {

class TextWindowTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
};

TEST_F(TextWindowTest, WritingWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    setWindow(10, 5, 14, 6);  // 5 columns, 2 rows
    setTextBackground(1);
    setTextColor(14);
    writeText("abcdefgh");
    EXPECT_EQ(screenText(5, 10, 5), "abcde");
    EXPECT_EQ(screenText(6, 10, 3), "fgh");
    EXPECT_EQ(windowCursorX(), 4);
    // Window positions count from 1 at its own corner: column 4 here is screen column 13.
    EXPECT_EQ(windowCursorY(), 2);
    writeText("ijXYZ");  // fills row 2 and scrolls
    EXPECT_EQ(screenText(5, 10, 5), "fghij");
    EXPECT_EQ(screenText(6, 10, 5), "XYZ  ");
    // Column 14 lies past "XYZ", so this blank shows that the freed row carries the attribute in
    // force, 1 * 16 + 14.
    EXPECT_EQ(attrAt(6, 14), 0x1E);
    EXPECT_EQ(screenCharAt(5, 15), ' ');  // nothing outside the window
}

TEST_F(TextWindowTest, ControlCharacters) {
    setWindow(1, 1, 80, 24);
    writeText("abc\x08Z");
    EXPECT_EQ(screenText(1, 1, 3), "abZ");
    writeText("\rQ");
    EXPECT_EQ(screenText(1, 1, 3), "QbZ");
    writeText("\nR");
    EXPECT_EQ(screenText(2, 2, 1), "R");  // a line feed goes down one row, keeping the column
    moveCursor(1, 3);
    writeText("\x08");
    EXPECT_EQ(windowCursorX(), 1);  // not past the left edge
}

TEST_F(TextWindowTest, InvalidWindowsAndCursorMovesAreIgnored) {
    setWindow(5, 5, 20, 10);
    // Refused in turn: left edge beyond the right, column 0, column 81, row 26.
    setWindow(30, 5, 20, 10);
    setWindow(0, 1, 20, 10);
    setWindow(1, 1, 81, 10);
    setWindow(1, 1, 80, 26);
    EXPECT_EQ(textWindow.x1, 5);
    EXPECT_EQ(textWindow.x2, 20);
    moveCursor(3, 4);
    moveCursor(17, 1);  // outside: the cursor stays
    // Window position (3, 4) from corner (5, 5) is column 5 + 3 - 1 = 7 and row 5 + 4 - 1 = 8.
    EXPECT_EQ(cursorRow(), 8);
    EXPECT_EQ(cursorColumn(), 7);
}

TEST_F(TextWindowTest, ClearToEolStopsAtTheWindowsEdge) {
    writeAt(3, 1, 0x07, std::string(80, 'x'));
    setWindow(1, 1, 40, 24);
    moveCursor(10, 3);
    clearToEol();
    EXPECT_EQ(screenText(3, 1, 9), std::string(9, 'x'));
    EXPECT_EQ(screenText(3, 10, 31), std::string(31, ' '));
    EXPECT_EQ(screenText(3, 41, 40), std::string(40, 'x'));
    EXPECT_EQ(cursorColumn(), 10);
}

TEST_F(TextWindowTest, TextColourCarriesTheBlinkBitAndBackgroundKeepsIt) {
    setTextBackground(1);
    setTextColor(10 + 128);
    EXPECT_EQ(textWindow.textAttr, 0x80 | 0x10 | 10);
    setTextBackground(12);  // mod 8
    EXPECT_EQ(textWindow.textAttr, 0x80 | 0x40 | 10);
    // A colour without the 128 takes the blink bit away again; background 4 stays.
    setTextColor(7);
    EXPECT_EQ(textWindow.textAttr, 0x47);
}

TEST_F(TextWindowTest, NumbersAndLines) {
    writeTextNumber(-42);
    writeTextLine();
    writeTextLine("x");
    EXPECT_EQ(screenText(1, 1, 3), "-42");
    EXPECT_EQ(screenText(2, 1, 1), "x");
    EXPECT_EQ(cursorRow(), 3);
}

TEST(ToneTest, TheToneIsTheTerminalBell) {
    HeadlessBackend* backend = resetProgramState();
    toneOn(440);
    toneOff();
    writeText("\x07");
    EXPECT_EQ(backend->bells, 2);
    pauseMs(25);
    EXPECT_EQ(backend->sleptMs, 25);
}

}  // namespace
