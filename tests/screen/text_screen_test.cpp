/*
 * Checks the layer that writes straight into the 80 by 25 cells of the screen, along with saved
 * rectangles, the cursor and raw key reads. Two positions are kept apart: the one where writeNext
 * goes on, which writeAt sets even with empty text, and the cursor with its window, which writeAt
 * leaves alone. Each test starts from a reset state, since the screen and both positions are
 * shared by the whole program.
 */
#include "screen/text_screen.h"

#include <vector>

#include "screen/text_window.h"
#include "support/harness.h"

namespace {

class TextScreenTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
};

TEST_F(TextScreenTest, WriteAtLeavesCursorAndWindowAlone) {
    setWindow(10, 5, 40, 12);
    // The move counts from the window's corner: column 10 + 3 - 1 = 12 and row 5 + 2 - 1 = 6.
    moveCursor(3, 2);
    writeAt(2, 70, 0x1E, "Mem");
    EXPECT_EQ(screenText(2, 70, 3), "Mem");
    EXPECT_EQ(attrAt(2, 71), 0x1E);
    EXPECT_EQ(cursorRow(), 6);
    EXPECT_EQ(cursorColumn(), 12);
    EXPECT_EQ(textWindow.x1, 10);
    EXPECT_EQ(textWindow.y2, 12);
}

TEST_F(TextScreenTest, EmptyWriteSetsWhereTheNextWriteStarts) {
    writeAt(7, 20, 0x07, "");
    writeNext(0x07, "xy");
    EXPECT_EQ(screenText(7, 20, 2), "xy");
    writeAt(5, 10, 0x07, "abc");
    writeNext(0x07, "d");
    EXPECT_EQ(screenText(5, 10, 4), "abcd");
}

TEST_F(TextScreenTest, KeepAttrChangesOnlyCharacters) {
    writeAt(3, 1, 0x11, "aa");
    writeAt(3, 3, 0x22, "bb");
    writeAt(3, 1, keepAttr, "WXYZ");
    EXPECT_EQ(screenText(3, 1, 4), "WXYZ");
    EXPECT_EQ(attrAt(3, 2), 0x11);
    EXPECT_EQ(attrAt(3, 3), 0x22);
}

TEST_F(TextScreenTest, TextPastColumn80RunsOnIntoTheNextRowAndStopsAtTheEnd) {
    writeAt(4, 78, 0x07, "12345");
    EXPECT_EQ(screenText(4, 78, 3), "123");
    EXPECT_EQ(screenText(5, 1, 2), "45");
    writeAt(25, 79, 0x07, "abcdef");  // the rest falls off the end of the cells
    EXPECT_EQ(screenText(25, 79, 2), "ab");
}

TEST_F(TextScreenTest, WriteCenteredPlacesThirtyCharactersFromColumn26) {
    std::string text(30, 'x');
    writeCentered(1, 1, 80, 12, text);
    EXPECT_EQ(screenText(1, 26, 30), text);
    EXPECT_EQ(screenCharAt(1, 25), ' ');
    EXPECT_EQ(screenCharAt(1, 56), ' ');
    EXPECT_EQ(attrAt(1, 26), 12);
}

TEST_F(TextScreenTest, SaveAndRestoreGiveTheScreenBackCellForCell) {
    for (int r = 1; r <= 25; ++r) writeAt(r, 1, static_cast<int16_t>(r), std::string(80, static_cast<char>('a' + r % 26)));
    // Each cell takes two bytes, character and attribute: 25 * 80 * 2 = 4000.
    std::vector<uint8_t> buffer(4000);
    saveRect(1, 1, 25, 80, buffer.data());
    std::string before = screenDump();
    writeAt(10, 10, 0x4F, "scribble");
    restoreRect(1, 1, 25, 80, buffer.data());
    EXPECT_EQ(screenDump(), before);
    EXPECT_EQ(attrAt(10, 10), 10);
}

// A height or a width of zero must touch neither the buffer nor the screen.
TEST_F(TextScreenTest, ZeroSizedRectanglesCopyNothing) {
    uint8_t sentinel[4] = {1, 2, 3, 4};
    saveRect(1, 1, 0, 5, sentinel);
    saveRect(1, 1, 5, 0, sentinel);
    EXPECT_EQ(sentinel[0], 1);
    restoreRect(1, 1, 0, 5, sentinel);
    EXPECT_EQ(screenCharAt(1, 1), ' ');
}

// From column 45 only 36 of the 79 cells fit on row 3, so the other 43 run on into row 4. Save and
// restore must both do this, or the cells would not come back.
TEST_F(TextScreenTest, WideRectangleSpansIntoTheNextRowAsCellMemoryDoes) {
    writeAt(3, 45, 0x07, std::string(79, 'q'));
    std::vector<uint8_t> buffer(18 * 79 * 2);
    saveRect(3, 45, 18, 79, buffer.data());
    writeAt(3, 45, 0x07, std::string(79, 'z'));
    restoreRect(3, 45, 18, 79, buffer.data());
    EXPECT_EQ(screenText(3, 45, 36), std::string(36, 'q'));
    EXPECT_EQ(screenText(4, 1, 43), std::string(43, 'q'));
}

TEST_F(TextScreenTest, CursorPositionReadsBack) {
    setCursorPos(11, 35);
    EXPECT_EQ(cursorRow(), 11);
    EXPECT_EQ(cursorColumn(), 35);
}

TEST(KeyboardTest, FlushDropsKeysThatHadArrivedAndExtendedKeysComeInTwoReads) {
    resetProgramState("[ab]{Left}");
    waitForKey();               // the burst "ab" arrives
    flushKeyboard();            // and is dropped
    // An extended key reads as 0 first and then as its code, 75 for Left. The second read has to
    // follow, or that code would be taken for a typed character.
    EXPECT_EQ(readKeyRaw(), 0);  // the next stroke: Left
    EXPECT_TRUE(keyReady());
    EXPECT_EQ(readKeyRaw(), 75);
}

}  // namespace

namespace {

// The write at row 5 leaves the next position at column 8; start-up must move it back, so that x
// lands at row 1, column 1.
TEST(InitScreenTest, AfterStartUpWritingOnBeginsAtTheTopLeftCell) {
    resetProgramState();
    writeAt(5, 5, 0x07, "abc");
    initScreen();
    writeNext(0x1E, "x");
    EXPECT_EQ(screenCharAt(1, 1), 'x');
    EXPECT_EQ(screenAttrAt(1, 1), 0x1E);
    EXPECT_EQ(screenCharAt(5, 8), ' ');
}

}  // namespace
