/*
 * Holds the print layout in one global and lets the user change it in a window. printSettingsMenu
 * draws the window, then handles one key a turn; Enter passes to enterPrintItem, which writes the
 * typed values straight into the layout, so there is no copy to go back to on Esc. An overlap
 * between fields is only reported: the layout stays as entered. Items are numbered from 1 while
 * the tables and the array start at 0, and printItem makes that shift for the layout.
 */
#include "print/print_layout.h"

#include <string>

#include "catalog/catalog_tree.h"
#include "platform/term/key_codes.h"
#include "print/number_text.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

// All zero until it is filled, with no item selected and 0 lines a page, so setBuiltInPrintLayout
// or a restored layout has to come first.
PrintLayout printLayout;

namespace {

struct PrintItemInfo {
    const char* label;
    PrintItem builtIn;
};

// Looked up by item number less one, so the rows must follow PrintItemNumber; the assertion below
// checks their count but not their order.
constexpr PrintItemInfo kPrintItems[] = {
    {"Filename", {kSelectedMark, 5, 14}},
    {"Size", {kSelectedMark, 20, 9}},
    {"Date", {kSelectedMark, 30, 9}},
    {"Comments", {kSelectedMark, 40, 40}},
    {"Volume", {' ', 0, 14}},
    {"Path", {' ', 0, 65}},
    {"Lines/Page", {kSelectedMark, 0, 60}},
};
static_assert(sizeof(kPrintItems) / sizeof(kPrintItems[0]) == kPrintItemCount);

constexpr char kOrderLetters[] = "FSDCVP";
static_assert(sizeof(kOrderLetters) - 1 == kPrintFieldCount);

// The window's place and the columns of its values.
constexpr int kWindowCol = 46;
constexpr int kWindowTop = 4;
constexpr int kWindowWidth = 31;
constexpr int kLabelCol = 47;
constexpr int kStartCol = 62;
constexpr int kWidthCol = 71;
constexpr int kOrderRow = 6;
constexpr int kLightRed = 12;

constexpr int kFirstValue = 1;
constexpr int kLastValue = 255;

int itemRow(int k) { return 9 + k; }

int16_t selectAttr() { return attrOf(kSelectBackground, kSelectText); }

void showMenuLines() {
    writeStatusLine(1, 23, "<ENTER> selects item    <*> indicates item selected for printing");
    writeStatusLine(1, 24, "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end");
}

// Edits an empty entry of three characters at the cursor.
std::string typedValue() {
    std::string entry;
    editLine(entry, 3);
    return entry;
}

}  // namespace

PrintItem& printItem(int k) { return printLayout.items[k - 1]; }

bool itemSelected(int k) { return printItem(k).mark == kSelectedMark; }

int linesPerPage() { return printItem(kItemLinesPerPage).width; }

void setBuiltInPrintLayout() {
    for (int k = 1; k <= kPrintItemCount; ++k) printItem(k) = kPrintItems[k - 1].builtIn;
}

const char* printItemLabel(int k) { return kPrintItems[k - 1].label; }

char printOrderLetter(int k) { return kOrderLetters[k - 1]; }

void printSettingsWindow() {
    drawBox(kWindowCol, kWindowTop,
            {boxTop(kWindowWidth, " Print Settings ", 7), boxRow(kWindowWidth), boxRow(kWindowWidth, "  Print Order:"),
             boxRow(kWindowWidth), boxRow(kWindowWidth, " Option     Start-Col  Width"), boxDivider(kWindowWidth),
             boxRow(kWindowWidth), boxRow(kWindowWidth), boxRow(kWindowWidth), boxRow(kWindowWidth),
             boxRow(kWindowWidth), boxRow(kWindowWidth), boxRow(kWindowWidth), boxRow(kWindowWidth),
             boxBottom(kWindowWidth)});
    for (int k = 1; k <= kPrintItemCount; ++k) showPrintItem(k, windowAttr());
    showPrintOrder();
}

void showPrintItem(int k, int16_t attr) {
    int row = itemRow(k);
    // The padded label covers the 29 inner columns, 47 to 75, which wipes the old mark and values;
    // an unselected item therefore shows its label alone although its numbers are kept.
    writeAt(row, kLabelCol, attr, padRight(std::string(" ") + printItemLabel(k), 29));
    const PrintItem& item = printItem(k);
    if (item.mark != kSelectedMark) return;
    writeAt(row, kLabelCol, attr, "*");
    // Each value inside its column: the start column up to the width's, the
    // width up to the border (a value from elsewhere than the menu may be
    // any 16-bit number).
    if (k <= kPrintFieldCount)
        writeAt(row, kStartCol, attr, cutText(std::to_string(item.startColumn), kWidthCol - kStartCol - 1));
    writeAt(row, kWidthCol, attr, cutText(std::to_string(item.width), kWindowCol + kWindowWidth - 1 - kWidthCol));
}

void showPrintOrder() {
    // Sorts all six fields, then leaves out the unselected: in the built-in layout Volume and
    // Path, at column 0, come first but are dropped, giving "F S D C ". Padding to 12, two
    // characters for each field, erases a longer earlier text.
    int order[kPrintFieldCount];
    for (int i = 0; i < kPrintFieldCount; ++i) order[i] = i + 1;
    for (int i = 0; i < kPrintFieldCount - 1; ++i)
        for (int j = i + 1; j < kPrintFieldCount; ++j)
            if (printItem(order[i]).startColumn > printItem(order[j]).startColumn) std::swap(order[i], order[j]);
    std::string text;
    for (int k : order)
        if (itemSelected(k)) {
            text += printOrderLetter(k);
            text += ' ';
        }
    writeAt(kOrderRow, kStartCol, attrOnBackground(kWindowBackground, kLightRed), padRight(text, 12));
}

void printSettingsMenu() {
    printSettingsWindow();
    showMenuLines();
    int current = 1;
    do {
        showPrintItem(current, selectAttr());
        flushKeyboard();
        lastKey = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        if (lastKey == kKeyEnter) {
            // Marked before the values are asked for, since the overlap check at the end of
            // enterPrintItem skips unselected items.
            printItem(current).mark = kSelectedMark;
            writeAt(itemRow(current), kLabelCol, selectAttr(), "*");
            enterPrintItem(current);
            showPrintOrder();
        } else if (lastKey == 'C') {
            // Lines/Page cannot be cleared. A field loses its mark but keeps its column and width.
            if (current <= kPrintFieldCount) {
                printItem(current).mark = ' ';
                showPrintOrder();
            }
        } else if (lastKey == 0) {
            // An arrow key arrives as 0 followed by a scan code. The bar is taken off the old row
            // here, and the next turn draws it on the new one; Down on item 7 goes to item 1.
            showPrintItem(current, windowAttr());
            lastKey = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
            if (lastKey == kScanDown)
                current = current == kPrintItemCount ? 1 : current + 1;
            else if (lastKey == kScanUp)
                current = current == 1 ? kPrintItemCount : current - 1;
        }
    } while (lastKey != kKeyEsc);
}

void enterPrintItem(int k) {
    clearStatusLines();
    bool error = false;
    PrintItem& item = printItem(k);
    if (k <= kPrintFieldCount) {
        writeStatusLine(1, 23, "Enter new Start-Column: ");
        std::string entry = typedValue();
        error = !int16FromText(entry, item.startColumn);
        // A text that is no number has left 0 here, so it ends as column 1, as does 300. "$FF" is
        // accepted as 255.
        if (item.startColumn < kFirstValue || item.startColumn > kLastValue) {
            error = true;
            item.startColumn = kFirstValue;
        }
        if (!error) writeAt(itemRow(k), kStartCol, selectAttr(), entry);
    }
    writeStatusLine(1, 24, "Enter new size: ");
    std::string entry = typedValue();
    error = !int16FromText(entry, item.width);
    if (item.width < kFirstValue || item.width > kLastValue) error = true;
    if (!error) writeAt(itemRow(k), kWidthCol, selectAttr(), entry);
    clearStatusLines();
    showMenuLines();
    // Comes after showMenuLines, which writes on the same two status lines and would overwrite the
    // warning.
    checkPrintOverlap();
}

bool printLayoutSound() {
    for (int i = 1; i <= kPrintFieldCount; ++i) {
        if (!itemSelected(i)) continue;
        const PrintItem& a = printItem(i);
        for (int j = 1; j <= kPrintFieldCount; ++j) {
            if (j == i || !itemSelected(j)) continue;
            const PrintItem& b = printItem(j);
            // One comparison is enough because both orders of a pair are tried: of two overlapping
            // fields, the one that starts later, or at the same column, begins inside the other. A
            // field at 5 of width 14 covers 5 to 18, so one at 19 passes and one at 18 does not.
            if (b.startColumn >= a.startColumn && b.startColumn < a.startColumn + a.width) return false;
        }
    }
    return true;
}

void checkPrintOverlap() {
    if (printLayoutSound()) return;
    clearStatusLines();
    writeStatusLine(10, 23, "ERROR:  Two or more fields overlap in current settings");
    toneOn(880);
    pauseMs(150);
    toneOn(150);
    pauseMs(650);
    toneOff();
    writeStatusLine(25, 24, "Please REDO ...");
}
