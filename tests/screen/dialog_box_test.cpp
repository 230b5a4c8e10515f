/*
 * Checks the screen layer's boxes in two ways: the strings that form a box's rows are compared
 * directly, and drawing is judged by reading characters and attributes back from the screen. The
 * state is reset before each test because cells, colours and the current attribute are shared by
 * the whole program. Box calls take the column first, while the calls that read the screen take
 * the row first.
 */
#include "screen/dialog_box.h"

#include "screen/colors.h"
#include "screen/text_screen.h"
#include "support/harness.h"

namespace {

using namespace cp;

class DialogBoxTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
};

// The width counts both corners: boxTop(11, "Ab") has 9 cells inside, and the 7 left over after
// the title are split 3 and 4, with the odd one on the right.
TEST_F(DialogBoxTest, RowsHaveTheirWidthWithTitlesPlacedOrCentred) {
    struct Case { std::string got, want; };
    const Case cases[] = {
        {boxTop(8), std::string{TL} + std::string(6, H) + TR},
        {boxTop(12, " Ab ", 2), std::string{TL} + H + H + " Ab " + std::string(4, H) + TR},
        {boxTop(11, "Ab"), std::string{TL} + std::string(3, H) + "Ab" + std::string(4, H) + TR},
        // A title longer than the box is cut to the inside; an offset past the end is pulled back.
        {boxTop(6, "Title!"), std::string{TL} + "Titl" + TR},
        {boxTop(8, "Ab", 9), std::string{TL} + std::string(4, H) + "Ab" + TR},
        {boxRow(6, "ab"), std::string{V} + "ab  " + V},
        {boxRow(6, "abcdef"), std::string{V} + "abcd" + V},
        {boxRow(4), std::string{V} + "  " + V},
        {boxDivider(5), std::string{'\xC3'} + std::string(3, H) + '\xB4'},
        {boxBottom(5), std::string{BL} + std::string(3, H) + BR},
        // Inner bars meeting the rules; an offset beyond the row changes nothing.
        {withTees(boxTop(7, "x", 2), '\xC2', {1, 4, 7}), std::string{TL} + '\xC2' + H + "x" + '\xC2' + H + TR},
        {withTees(boxBottom(4), '\xC1', {-1, 2}), std::string{BL} + H + '\xC1' + BR},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(DialogBoxTest, DrawnInWindowColoursAndClearedToTheScreenBackground) {
    drawBox(10, 5, {boxTop(6), boxRow(6, "ok"), boxBottom(6)});
    EXPECT_EQ(screenText(5, 10, 6), boxTop(6));
    EXPECT_EQ(screenText(6, 10, 6), std::string{V} + "ok  " + V);
    EXPECT_EQ(attrAt(7, 15), windowAttr());
    EXPECT_EQ(currentAttr, windowAttr());
    EXPECT_EQ(blinkingWindowAttr(), windowAttr() | 0x80);
    // Row 8 lies just under the three-row box drawn from row 5, so it must still be blank.
    EXPECT_EQ(screenText(8, 10, 6), std::string(6, ' '));

    clearBox(10, 5, 6, 3);
    for (int row = 5; row <= 7; ++row) EXPECT_EQ(screenText(row, 10, 6), std::string(6, ' '));
    // The high four bits of an attribute hold background and blink, so equality also proves that
    // blinking is off.
    EXPECT_EQ(attrAt(6, 12) >> 4, colorOf(kScreenBackground));
}

TEST_F(DialogBoxTest, ClearingTheStatusLinesBlanksBothInMenuColours) {
    writeAt(23, 1, 0x07, std::string(80, 'x'));
    writeAt(24, 1, 0x07, std::string(80, 'y'));
    clearStatusLines();
    EXPECT_EQ(screenRow(23), std::string(80, ' '));
    EXPECT_EQ(screenRow(24), std::string(80, ' '));
    EXPECT_EQ(attrAt(24, 80), attrOf(kMenuBackground, kMenuText));
}

}  // namespace
