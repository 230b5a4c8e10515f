/*
 * Composes framed boxes as plain strings and writes them to the screen in scheme colours. The row
 * builders only return text, so a caller can pass a row through withTees before handing the list
 * to drawBox. Drawing changes the shared currentAttr, which later writes may pick up.
 */
#include "screen/dialog_box.h"

#include <algorithm>

#include "screen/colors.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"

std::string boxTop(int width, std::string_view title, int titleOffset) {
    int inner = std::max(width - 2, 0);
    int titleLen = std::min(static_cast<int>(title.size()), inner);
    // With 10 inner cells and a 5-letter title, centring gives 2 rule characters left and 3 right;
    // an offset of 8 is pulled back to 5 so the title stays whole.
    int left = titleOffset < 0 ? (inner - titleLen) / 2 : std::min(titleOffset, inner - titleLen);
    int right = inner - titleLen - left;
    return kBoxTopLeft + repeated(kBoxHorizontal, left) + std::string(title.substr(0, static_cast<size_t>(titleLen))) +
           repeated(kBoxHorizontal, right) + kBoxTopRight;
}

std::string boxRow(int width, std::string_view inner) {
    int innerWidth = std::max(width - 2, 0);
    std::string row(1, kBoxVertical);
    row += cutText(inner, static_cast<size_t>(innerWidth));
    // The min keeps this unsigned difference from wrapping to a huge count when the inner text is
    // wider than the box.
    row.append(static_cast<size_t>(innerWidth) - std::min(inner.size(), static_cast<size_t>(innerWidth)), ' ');
    row += kBoxVertical;
    return row;
}

std::string boxDivider(int width) {
    return kBoxTeeRight + repeated(kBoxHorizontal, width - 2) + kBoxTeeLeft;
}

std::string boxBottom(int width) { return kBoxBottomLeft + repeated(kBoxHorizontal, width - 2) + kBoxBottomRight; }

std::string withTees(std::string row, char tee, std::initializer_list<int> offsets) {
    for (int offset : offsets)
        if (offset >= 0 && offset < static_cast<int>(row.size())) row[static_cast<size_t>(offset)] = tee;
    return row;
}

int16_t windowAttr() { return attrOf(kWindowBackground, kWindowText); }

// The blink bit is added after colorOf, which would mask it off.
int16_t blinkingWindowAttr() { return attrOnBackground(kWindowBackground, colorOf(kWindowText) + kBlinkBit); }

void drawBox(int col, int row, std::initializer_list<std::string_view> rows) { drawBoxIn(col, row, windowAttr(), rows); }

void drawBoxIn(int col, int row, int16_t attr, std::initializer_list<std::string_view> rows) {
    currentAttr = attr;
    for (std::string_view line : rows) writeAt(row++, col, currentAttr, line);
}

void clearBox(int col, int row, int width, int height) {
    clearArea(col, row, col + width - 1, row + height - 1, kScreenBackground);
}

void clearStatusLines() {
    writeStatusLine(1, 23, "");
    writeStatusLine(1, 24, "");
}
