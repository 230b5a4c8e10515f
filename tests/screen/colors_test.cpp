// The colour scheme: the colour a slot shows, and attributes formed from
// colours that a defaults file may hold outside 0 to 15.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/console.h"
#include "platform/host/memory_budget.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "support/harness.h"

namespace {

TEST(ColorsTest, AColourOutsideTheSixteenShowsByItsLowBits) {
    struct Case {
        int16_t value;
        int16_t asText;        // in a text colour slot: the low four bits
        int16_t asBackground;  // in a background slot: the low three
    } cases[] = {
        {0, 0, 0},      {7, 7, 7},      {9, 9, 9},        {15, 15, 15},  // the sixteen show as they are
        {16, 0, 0},     {24, 8, 0},     {200, 8, 0},      {255, 15, 7},
        {-1, 15, 7},    {-16, 0, 0},    {32767, 15, 7},   {-32768, 0, 0},
    };
    resetProgramState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        colorScheme.colors[kWindowText] = c.value;
        colorScheme.colors[kWindowBackground] = c.value;
        EXPECT_EQ(colorOf(kWindowText), c.asText);
        EXPECT_EQ(colorOf(kWindowBackground), c.asBackground);
        EXPECT_EQ(colorScheme.colors[kWindowText], c.value) << "the value itself is kept";
    }
    for (int slot = 0; slot < kColorSlotCount; ++slot)
        EXPECT_EQ(isBackgroundSlot(static_cast<ColorSlot>(slot)), std::string(colorSlotNames[slot]).find("background") !=
                                                                      std::string::npos)
            << colorSlotNames[slot];
}

// Draws one of everything the screen layer colours: a status line, a cleared
// area, the free-memory line, a box with blinking text, text through the
// window in the window colours, the two-row field of the line editor and a
// message.
void drawEverything() {
    clearArea(1, 1, 80, 24, kScreenBackground);
    writeStatusLine(1, 23, "  View  Update  <ESC>");
    showMemFree();
    drawBox(10, 5, {boxTop(20), boxRow(20, "inside"), boxBottom(20)});
    writeAt(6, 12, blinkingWindowAttr(), "BLINK");
    setTextBackground(colorOf(kWindowBackground));
    setTextColor(colorOf(kWindowText));
    setWindow(40, 5, 60, 6);
    writeText("window text");
    setTextColor(colorOf(kWindowText) + kBlinkBit);
    writeText(" blinking");
    setWindow(5, 10, 44, 11);
    setCursorPos(10, 5);
    std::string comment = "a comment";
    editLine(comment, 80);
    setWindow(1, 1, 80, 24);
    showError("a message");
}

struct Drawn {
    std::vector<Cell> cells;
    uint8_t textAttr;
};

Drawn drawnWith(const int16_t (&colors)[kColorSlotCount], uint64_t memory) {
    resetProgramState("{Enter}x", memory);
    for (int i = 0; i < kColorSlotCount; ++i) colorScheme.colors[i] = colors[i];
    EXPECT_TRUE(runsToEnd(drawEverything));
    return {std::vector<Cell>(cellMemory, cellMemory + kScreenCells), textWindow.textAttr};
}

TEST(ColorsTest, ColoursOutsideTheSixteenFormTheAttributesOfTheColoursTheyShow) {
    const int16_t outside[kColorSlotCount] = {200, -1, 25, 4000, 18, 33, -7, 300, 1000};
    int16_t shown[kColorSlotCount];
    for (int i = 0; i < kColorSlotCount; ++i)
        shown[i] = static_cast<int16_t>(outside[i] & (isBackgroundSlot(static_cast<ColorSlot>(i)) ? 7 : 15));
    for (uint64_t memory : {kStartMemory, uint64_t{9000}}) {  // the free memory blinks below 10000
        SCOPED_TRACE(memory);
        Drawn a = drawnWith(outside, memory);
        Drawn b = drawnWith(shown, memory);
        EXPECT_EQ(a.textAttr, b.textAttr);
        int blinking = 0;
        for (int i = 0; i < kScreenCells; ++i) {
            EXPECT_EQ(a.cells[i].ch, b.cells[i].ch) << "row " << i / 80 + 1 << " column " << i % 80 + 1;
            EXPECT_EQ(a.cells[i].attr, b.cells[i].attr) << "row " << i / 80 + 1 << " column " << i % 80 + 1;
            if (a.cells[i].attr & 0x80) ++blinking;
        }
        // Only what is meant to blink does: "BLINK", " blinking", and the
        // figure when memory is low.
        EXPECT_EQ(blinking, 5 + 9 + (memory < 10000 ? 10 : 0));
    }
}

}  // namespace
