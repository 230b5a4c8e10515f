/*
 * Asks how the shown list is to be printed and starts the listing. printDialog draws the box,
 * waits for one of its keys and steers the rest through shared globals: toListingFile chooses the
 * destination and lastKey the action, so an abandoned file name comes back as a cleared flag and
 * is turned into Esc. File names and set-up bytes are built by functions that work on text alone,
 * apart from the screen code around them. A retyped set-up string ends the dialog without
 * printing, so it is shown at the next call.
 */
#include "print/print_dialog.h"

#include <algorithm>

#include "catalog/catalog_tree.h"
#include "platform/term/console.h"
#include "platform/term/key_codes.h"
#include "print/catalog_listing.h"
#include "print/number_text.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

std::string listingFileName = "TAVIX.LST";
std::string printerSetup;
bool setupError = false;

namespace {

constexpr int kBoxWidth = 31;
constexpr int kBoxHeight = 7;
constexpr int kBoxInner = kBoxWidth - 2;
constexpr size_t kListingNameMax = 80;
// A "#" number is read from at most this many characters.
constexpr size_t kSetupNumberMax = 10;

bool inNameSet(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= '!' && u <= 'z' && u != '.';
}

// The set-up bytes on status line 23: each as a number right-aligned in
// three characters and a blank.
void showPrinterSetup() {
    // A faulty string is emptied here, and printDialog calls this before it can print, so the part
    // of it that was valid is not sent with a later listing. The flag stays set, so <ERROR> is
    // shown until a new text is typed or the built-in settings return.
    if (setupError) {
        printerSetup.clear();
        writeAt(23, 1, keepAttr, "<ERROR>");
        return;
    }
    if (printerSetup.empty()) {
        writeAt(23, 1, keepAttr, "<NONE>");
        return;
    }
    std::string text;
    // Four columns for each byte, so the full 20 bytes take 80. Without the unsigned cast a byte
    // such as 200 would show as -56 where char is signed.
    for (char byte : printerSetup) text += padLeft(std::to_string(static_cast<unsigned char>(byte)), 3) + " ";
    writeAt(23, 1, keepAttr, text);
}

// "*": a new set-up string typed at the cursor, inside the box. Esc keeps
// the string and its error flag as they were.
void typePrinterSetup(int col, int row) {
    writeStatusLine(1, 23, "");
    writeStatusLine(1, 23, "Enter set-up string to be sent to printer");
    writeStatusLine(1, 24, "");
    setCursorPos(row, col);
    std::string text;
    editLine(text, kSetupTextMax);
    if (lastEditKey == kKeyEsc) return;
    printerSetup = setupFromText(text, setupError);
}

}  // namespace

void setBuiltInPrintSettings() {
    listingFileName = "TAVIX.LST";
    printerSetup.clear();
    setupError = false;
    toListingFile = false;
}

// Each pass consumes one token and adds at most one byte, so testing the size at the head of the
// loop is enough to keep the limit. "#27 E" gives the bytes 27 and "E"; "#300" sets the error,
// adds nothing, and the scan goes on after it.
std::string setupFromText(std::string_view text, bool& error) {
    error = false;
    std::string bytes;
    size_t i = 0;
    while (i < text.size() && bytes.size() < kSetupBytesMax) {
        char c = text[i];
        if (c == '#') {
            size_t end = text.find_first_of(" +", i + 1);
            if (end == std::string_view::npos) end = text.size();
            std::string_view number = text.substr(i + 1, std::min(end - i - 1, kSetupNumberMax));
            long long value = 0;
            if (numberFromText(number, value) && value >= 0 && value <= 255)
                bytes += static_cast<char>(value);
            else
                error = true;
            i = end;
        } else if (c == '~') {
            if (i + 1 < text.size()) bytes += text[i + 1];
            i += 2;
        } else {
            if (c != ' ' && c != '+') bytes += c;
            ++i;
        }
    }
    return bytes;
}

std::string offeredListingName(std::string_view catalogName) {
    size_t slash = catalogName.find_last_of("\\/");
    std::string_view base = slash == std::string_view::npos ? catalogName : catalogName.substr(slash + 1);
    // Without a dot, find gives npos and min falls back to the whole name. The directory is cut
    // off first, so a dot in it does not count: C:\A.B\MY offers MY.LST.
    base = base.substr(0, std::min(base.size(), base.find('.')));
    return cutText(std::string(base) + ".LST", kListingNameMax);
}

std::string listingNameFromTyped(std::string_view typed) {
    std::string name;
    size_t i = 0;
    bool stoppedAtDot = false;
    while (i < typed.size()) {
        char c = typed[i++];
        if (c == '.') {
            stoppedAtDot = true;
            break;
        }
        name += c;
        if (!inNameSet(c)) break;
    }
    if (!stoppedAtDot) {
        name += ".LST";
    } else {
        name += '.';
        while (i < typed.size()) {
            char c = typed[i++];
            name += c;
            if (!inNameSet(c)) break;
        }
    }
    return upperCased(name);
}

void chooseListingFile(int col, int row) {
    std::string offered = offeredListingName(currentCatalogName);
    int16_t attr = windowAttr();
    std::string blanks(kBoxInner, ' ');
    writeAt(row, col + 1, attr, blanks);
    writeAt(row + 1, col + 1, attr, blanks);
    // A long offered name is shown as far as the box's right edge.
    writeAt(row + 1, col + 4, attr, cutText("  <ENTER> = " + offered, kBoxInner - 3));
    writeAt(row, col + 1, attr, "    file -> ");
    setCursorPos(row, col + 13);
    std::string typed;
    editLine(typed, kListingNameTyped);
    bool cancelled = lastEditKey == kKeyEsc;
    if (cancelled) toListingFile = false;
    std::string name = listingNameFromTyped(typed);
    // An empty text would turn into ".LST" and one starting with a blank into " .LST"; the offered
    // name takes their place, as it does on Esc.
    bool blank = typed.empty() || static_cast<unsigned char>(typed[0]) < '!';
    if (cancelled || blank) name = offered;
    listingFileName = name;
}

void printDialog(const EntryList& list, int col, int row) {
    toListingFile = false;
    clearStatusLines();
    writeStatusLine(1, 24, "Printer Set Up String      (enter \"*\" to change ... ) ");
    writeStatusLine(65, 24, "<ESC> to abort");
    showPrinterSetup();

    drawBox(col, row,
            {boxTop(kBoxWidth, " Print Catalog "), boxRow(kBoxWidth, " <Y>es - to printer"),
             boxRow(kBoxWidth, " <N>o  - abort printing"), boxRow(kBoxWidth, " <D>isk- to ASCII disk file"),
             boxRow(kBoxWidth), boxRow(kBoxWidth, "          Is printer ready?"), boxBottom(kBoxWidth)});
    writeAt(row + 5, col + 2, attrOnBackground(kWindowBackground, kBlinkingLightRed), "CAUTION!");

    do {
        lastKey = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
    } while (lastKey != 'Y' && lastKey != 'N' && lastKey != 'D' && lastKey != '*' && lastKey != kKeyEsc);

    setCursorPos(row + 2, col + 25);
    setTextColor(colorOf(kWindowText));
    switch (lastKey) {
    case 'D':
        // The flag has to be set before the call, because Esc in there clears it and the test
        // after it relies on that. The name is asked for on the blank row and the caution row
        // below it.
        toListingFile = true;
        chooseListingFile(col, row + 4);
        if (!toListingFile) lastKey = kKeyEsc;
        break;
    case 'N': lastKey = kKeyEsc; break;
    case '*': {
        // The field of 40 characters goes at column a+25 where it fits on
        // the row; else as far right as it fits (from a dialog at column
        // 40, its left edge), so that it runs over the box's right edge but
        // never on into the next row. Its cells beyond the box are cleared
        // with the box.
        int fieldCol = std::min(col + 25, kScreenColumns - static_cast<int>(kSetupTextMax) + 1);
        typePrinterSetup(fieldCol, row + 2);
        // On an 80-column screen a dialog at column 20 gets the field at 41 to 80 while its box
        // ends at 50, so 51 to 80 are cleared. From column 50 on the box itself reaches the edge
        // and nothing is cleared.
        int fieldEnd = fieldCol + static_cast<int>(kSetupTextMax) - 1;
        if (fieldEnd >= col + kBoxWidth) clearArea(col + kBoxWidth, row + 2, fieldEnd, row + 2, kScreenBackground);
        break;
    }
    default: break;
    }

    if (lastKey == 'Y' || lastKey == 'D') {
        writeAt(row + 4, col + 1, blinkingWindowAttr(), "        Printing...       ");
        writeAt(row + 5, col + 1, windowAttr(), std::string(26, ' '));
        if (lastKey == 'D') writeAt(row + 5, col + 1, windowAttr(), cutText("        " + listingFileName, kBoxInner));
        printListing(list);
    }
    clearBox(col, row, kBoxWidth, kBoxHeight);
}
