/*
 * Writes text at the hardware cursor inside textWindow: the text writers feed putChar, which
 * stores a printable character with writeAt and then moves the cursor, wrapping and scrolling
 * through nextRow. The window has no cursor of its own. Its positions are worked out from the
 * hardware cursor and the window's corner, so a setCursorPos made elsewhere moves this output too.
 * runOnRow and runOnCol remember the last wrap, for windowRunOnSeen alone.
 */
#include "screen/text_window.h"

#include <string>

#include "platform/term/console.h"
#include "screen/text_screen.h"

TextWindow textWindow = {1, 1, kScreenColumns, kScreenRows, 0x07};
uint8_t lastKey = 0;
void (*windowRunOnSeen)(int row, int col, bool scrolled) = nullptr;

namespace {

// Where the character after one that filled a window row would go, while
// nothing else has been written there: a text that reaches it has run on.
int runOnRow = 0, runOnCol = 0;

int windowWidth() { return textWindow.x2 - textWindow.x1 + 1; }
int windowHeight() { return textWindow.y2 - textWindow.y1 + 1; }

void blankCells(int row, int fromCol, int toCol) {
    if (toCol < fromCol) return;
    std::string blanks(static_cast<size_t>(toCol - fromCol + 1), ' ');
    writeAt(row, fromCol, textWindow.textAttr, blanks);
}

void scrollUp() {
    if (windowRunOnSeen) windowRunOnSeen(textWindow.y2, textWindow.x1, true);
    // Goes from the top down so that each row is copied before it is overwritten. A window one row
    // high copies nothing and is just blanked. The writeAt inside blankCells is what tells the
    // console of the change.
    for (int row = textWindow.y1; row < textWindow.y2; ++row)
        for (int col = textWindow.x1; col <= textWindow.x2; ++col)
            cellMemory[(row - 1) * kScreenColumns + col - 1] = cellMemory[row * kScreenColumns + col - 1];
    blankCells(textWindow.y2, textWindow.x1, textWindow.x2);
}

// Moves the cursor one window row down, scrolling below the bottom row; to
// the left edge, or staying in its column for a bare line feed.
void nextRow(bool toLeftEdge) {
    int y = windowCursorY() + 1;
    if (y > windowHeight()) {
        scrollUp();
        y = windowHeight();
    }
    setCursorPos(textWindow.y1 + y - 1, toLeftEdge ? textWindow.x1 : cursorColumn());
}

void newLine() { nextRow(true); }

void putChar(uint8_t c) {
    switch (c) {
    case 7: toneOn(800); return;
    case 8:
        // Moves back without erasing, and stops at the window's left edge.
        if (windowCursorX() > 1) setCursorPos(cursorRow(), cursorColumn() - 1);
        return;
    case 13: setCursorPos(cursorRow(), textWindow.x1); return;
    case 10: nextRow(false); return;
    default: break;
    }
    char ch = static_cast<char>(c);
    if (windowRunOnSeen && cursorRow() == runOnRow && cursorColumn() == runOnCol)
        windowRunOnSeen(runOnRow, runOnCol, false);
    // Rows count from 1, so 0 matches no cursor position on the screen.
    runOnRow = 0;
    writeAt(cursorRow(), cursorColumn(), textWindow.textAttr, std::string_view(&ch, 1));
    // The wrap comes with the character that fills the row, not with the next one: ten characters
    // given to writeTextLine in a ten-column window therefore take two line ends.
    if (windowCursorX() >= windowWidth()) {
        newLine();
        runOnRow = cursorRow();
        runOnCol = cursorColumn();
    } else {
        setCursorPos(cursorRow(), cursorColumn() + 1);
    }
}

}  // namespace

void setWindow(int x1, int y1, int x2, int y2) {
    // A window that does not fit leaves the old one and the cursor as they were.
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > kScreenColumns || y2 > kScreenRows) return;
    textWindow.x1 = x1;
    textWindow.y1 = y1;
    textWindow.x2 = x2;
    textWindow.y2 = y2;
    setCursorPos(y1, x1);
}

void clearTextWindow() {
    for (int row = textWindow.y1; row <= textWindow.y2; ++row) blankCells(row, textWindow.x1, textWindow.x2);
    setCursorPos(textWindow.y1, textWindow.x1);
}

void clearToEol() { blankCells(cursorRow(), cursorColumn(), textWindow.x2); }

void moveCursor(int x, int y) {
    if (x < 1 || y < 1 || x > windowWidth() || y > windowHeight()) return;
    setCursorPos(textWindow.y1 + y - 1, textWindow.x1 + x - 1);
}

// Falls outside 1 to the width when the cursor stands outside the window.
int windowCursorX() { return cursorColumn() - textWindow.x1 + 1; }
int windowCursorY() { return cursorRow() - textWindow.y1 + 1; }

void setTextColor(int color) {
    // Colours from 16 up blink: 30 over attribute 0x17 gives 0x9E, with the background kept. A
    // colour below 16 clears the blink bit.
    uint8_t blink = color >= 16 ? 0x80 : 0;
    textWindow.textAttr = static_cast<uint8_t>((textWindow.textAttr & 0x70) | (color & 0x0F) | blink);
}

void setTextBackground(int color) {
    // Keeps foreground and blink: background 4 over 0x9E gives 0xCE.
    textWindow.textAttr = static_cast<uint8_t>((textWindow.textAttr & 0x8F) | ((color & 0x07) << 4));
}

void writeText(std::string_view text) {
    for (char c : text) putChar(static_cast<uint8_t>(c));
}

void writeTextChar(char c) { putChar(static_cast<uint8_t>(c)); }

void writeTextNumber(long long value) { writeText(std::to_string(value)); }

void writeTextLine(std::string_view text) {
    writeText(text);
    newLine();
}

bool keyReady() { return hostKeyReady(); }

uint8_t getKey() { return hostReadKey(); }

void waitForKey() { hostWaitKey(); }

void pauseMs(int ms) { hostSleepMs(ms); }

// A terminal has no pitch: the tone is its bell.
void toneOn(int hz) { hostBell(); }

void toneOff() {}

void resetTextWindow() {
    // Unlike setWindow, this leaves the cursor where it is.
    textWindow = {1, 1, kScreenColumns, kScreenRows, 0x07};
    runOnRow = 0;
}
