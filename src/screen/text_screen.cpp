/*
 * Puts characters and colours straight into the cell memory and tells the console when something
 * changed. Rows and columns become one running cell number in cellOf, and the text writers end in
 * storeText, which clips to the screen and leaves in nextCell the place where writeNext goes on.
 * The hardware cursor is separate from nextCell and writing does not move it. The keyboard calls
 * go straight to the host.
 */
#include "screen/text_screen.h"

#include <algorithm>

#include "platform/term/console.h"

namespace {

// The cell after the last string written, where writeNext goes on.
int nextCell = 0;

// Writes the text from cell `start` on, running on into the next rows as the
// cell memory does; whatever would fall past the last cell is dropped.
void storeText(int start, int16_t attr, std::string_view text) {
    // A start before the screen loses the characters that fall there: with start -3 and five
    // characters, skip is 3 and the last two land in cells 0 and 1.
    int cell = std::max(start, 0);
    size_t skip = static_cast<size_t>(cell - start);
    for (size_t i = skip; i < text.size() && cell < kScreenCells; ++i, ++cell) {
        cellMemory[cell].ch = static_cast<uint8_t>(text[i]);
        if (attr >= 0) cellMemory[cell].attr = static_cast<uint8_t>(attr & 0xFF);
    }
    int end = start + static_cast<int>(text.size());
    // At kScreenCells the screen is full, and a writeNext that follows stores nothing.
    end = std::clamp(end, 0, kScreenCells);
    nextCell = end;
    if (!text.empty()) consoleChanged();
}

// No range check here: column 81 of an 80-column row is the first cell of the next row. Callers
// clip or test the result.
int cellOf(int row, int col) { return (row - 1) * kScreenColumns + (col - 1); }

}  // namespace

void initScreen() { nextCell = 0; }

void (*rowOverrunSeen)(int row, int col, std::string_view text) = nullptr;

void writeAt(int row, int col, int16_t attr, std::string_view text) {
    // This only reports; the text is still written, on into the next row.
    if (rowOverrunSeen && col - 1 + static_cast<int>(text.size()) > kScreenColumns) rowOverrunSeen(row, col, text);
    storeText(cellOf(row, col), attr, text);
}

void writeNext(int16_t attr, std::string_view text) {
    // Going on at the start of a row goes on from the end of the row above.
    if (rowOverrunSeen && !text.empty()) {
        int row = nextCell / kScreenColumns + 1, col = nextCell % kScreenColumns + 1;
        if ((col == 1 && nextCell > 0) || col - 1 + static_cast<int>(text.size()) > kScreenColumns)
            rowOverrunSeen(row, col, text);
    }
    storeText(nextCell, attr, text);
}

void writeCentered(int row, int leftCol, int rightCol, int16_t attr, std::string_view text) {
    int span = leftCol + rightCol - 1 - static_cast<int>(text.size());
    // Plain division would round towards zero: a span of -5 must give -3, not -2. The text then
    // begins in the row above.
    int half = span >= 0 ? span / 2 : -((-span + 1) / 2);  // rounded down
    storeText(cellOf(row, 1) + half, attr, text);
}

void saveRect(int row, int col, int rows, int cols, uint8_t* buffer) {
    if (rows <= 0 || cols <= 0) return;
    size_t out = 0;
    for (int r = 0; r < rows; ++r) {
        int start = cellOf(row + r, col);
        for (int c = 0; c < cols; ++c) {
            int cell = start + c;
            bool inside = cell >= 0 && cell < kScreenCells;
            // Cells off the screen still fill their two bytes, so restoreRect finds every cell at
            // the same offset.
            buffer[out++] = inside ? cellMemory[cell].ch : ' ';
            buffer[out++] = inside ? cellMemory[cell].attr : 0;
        }
    }
}

void restoreRect(int row, int col, int rows, int cols, const uint8_t* buffer) {
    if (rows <= 0 || cols <= 0) return;
    size_t in = 0;
    for (int r = 0; r < rows; ++r) {
        int start = cellOf(row + r, col);
        // `in` moves in the loop header so that a skipped cell uses up its two bytes as well.
        for (int c = 0; c < cols; ++c, in += 2) {
            int cell = start + c;
            if (cell < 0 || cell >= kScreenCells) continue;
            cellMemory[cell].ch = buffer[in];
            cellMemory[cell].attr = buffer[in + 1];
        }
    }
    consoleChanged();
}

void setCursorPos(int row, int col) {
    hardwareCursorRow = row;
    hardwareCursorColumn = col;
    consoleChanged();
}

int cursorRow() { return hardwareCursorRow; }
int cursorColumn() { return hardwareCursorColumn; }

void flushKeyboard() { hostFlushKeyboard(); }

uint8_t readKeyRaw() { return hostReadKey(); }

void takePastes(bool on) { hostTakePastes(on); }

uint8_t readKeyOrPaste(bool& pasted) { return hostReadKeyOrPaste(pasted); }

void dropPaste() { hostDropPaste(); }

void updateScreenNow() { consolePresent(); }

uint8_t screenCharAt(int row, int col) {
    int cell = cellOf(row, col);
    return cell >= 0 && cell < kScreenCells ? cellMemory[cell].ch : 0;
}

uint8_t screenAttrAt(int row, int col) {
    int cell = cellOf(row, col);
    return cell >= 0 && cell < kScreenCells ? cellMemory[cell].attr : 0;
}
