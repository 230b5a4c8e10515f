#include "catalog/catalog_file.h"

#include <string>

#include "platform/io_result.h"
#include "platform/key_codes.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

constexpr int kBoxWidth = 46;
constexpr int kBoxHeight = 7;
constexpr int kNameFieldLength = 39;

constexpr char kNotEnoughMemory[] = " NOT ENOUGH MEMORY TO READ THIS CATALOG ";
constexpr char kEndedEarly[] = " THE CATALOG FILE ENDED EARLY; WHAT WAS READ IS KEPT ";

// Box characters of code page 437.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

std::string rule(int count) { return std::string(static_cast<size_t>(count), kHorizontal); }

// A box row: the frame around 44 characters of text.
std::string boxRow(std::string_view inner) { return kVertical + padRight(inner, kBoxWidth - 2) + kVertical; }

std::string topRow(std::string_view title, int left) {
    int right = kBoxWidth - 2 - left - static_cast<int>(title.size());
    return kTopLeft + rule(left) + std::string(title) + rule(right) + kTopRight;
}

std::string bottomRow() { return kBottomLeft + rule(kBoxWidth - 2) + kBottomRight; }

int16_t boxAttr() { return attrOf(kWindowBackground, kWindowText); }

int16_t blinkingBoxAttr() { return attrOnBackground(kWindowBackground, colorOf(kWindowText) + kBlinkBit); }

void drawBox(int x, int y, const std::string (&rows)[kBoxHeight]) {
    currentAttr = boxAttr();
    for (int i = 0; i < kBoxHeight; ++i) writeAt(y + i, x, currentAttr, rows[i]);
}

// The write and read dialogs: their box, with the catalog name offered.
void drawNameBox(int x, int y, std::string_view title, std::string_view prompt) {
    const std::string blank = boxRow("");
    const std::string rows[kBoxHeight] = {
        topRow(title, 10),
        blank,
        kVertical + std::string(prompt) + padRight(currentCatalogName, 12) + ") " + kVertical,
        boxRow(" -->"),
        blank,
        blank,
        bottomRow(),
    };
    drawBox(x, y, rows);
}

void clearBox(int x, int y) { clearArea(x, y, x + kBoxWidth - 1, y + kBoxHeight - 1, kScreenBackground); }

void showDialogStatus(int col, std::string_view text) {
    showMemFree();
    clearStatusLines();
    writeStatusLine(col, 24, text);
}

// Edits an empty entry in the name field of a dialog box.
std::string editCatalogName(int x, int y) {
    std::string entry;
    setCursorPos(y + 3, x + 6);
    editLine(entry, kNameFieldLength);
    return entry;
}

// The catalog name shown in the name field; a longer name (one given on the
// command line) is cut to the field, so that it stays inside the box.
void showCatalogName(int x, int y) { writeAt(y + 3, x + 6, boxAttr(), cutText(currentCatalogName, kNameFieldLength)); }

char upperKey() { return upperChar(static_cast<char>(getKey())); }

// What reading and writing meet, shown on the screen: the free memory as
// nodes are made, and each failure's message, which waits for a key.
void showEndedEarly() { showError(kEndedEarly); }
void showNotEnoughMemory() { showError(kNotEnoughMemory); }
const CatalogFileReport kScreenReport = {showMemFree, showIoError, showEndedEarly, showNotEnoughMemory};

}  // namespace

void writeCatalog(int x, int y) {
    showDialogStatus(33, "<ESC> to exit");
    drawNameBox(x, y, " Write Catalog to disk ", " Enter catalog name (default= ");
    std::string entry = editCatalogName(x, y);
    if (lastEditKey != kKeyEsc) {
        if (!entry.empty()) currentCatalogName = entry;
        showCatalogName(x, y);
        currentAttr = blinkingBoxAttr();
        writeAt(y + 5, x + 10, currentAttr, "Writing catalog to disk...");
        // Lines go to a new file beside the old one, which is replaced only
        // when every line is written and on the disk: a failure loses
        // nothing, and the changes are still unsaved.
        if (saveCatalogFile(currentCatalogName, catalogRoot, kScreenReport)) changesMade = false;
    }
    clearBox(x, y);
}

void readCatalog(int x, int y) {
    catalogIoError = false;
    outOfMemory = false;
    catalogEndedEarly = false;
    if (saveChangesPrompt(x, y)) {
        newCatalog();
        for (;;) {
            showDialogStatus(33, "<ESC> to exit");
            drawNameBox(x, y, " Read Catalog from disk ", "  Enter catalog name (default=");
            std::string entry = editCatalogName(x, y);
            if (lastEditKey == kKeyEsc) break;
            if (!entry.empty() && entry != " ") currentCatalogName = entry;
            currentCatalogName = upperCased(currentCatalogName);
            showCatalogName(x, y);
            currentAttr = blinkingBoxAttr();
            TextFile file;
            if (openTextFile(file, currentCatalogName)) {
                writeAt(y + 5, x + 10, currentAttr, "Reading catalog from disk...");
                readChildren(file, catalogRoot, kScreenReport);
                closeTextFile(file);
                break;
            }
            takeIoResult();  // a file that does not open is a new one: no message
            writeAt(y + 5, x + 15, currentAttr, "New File? (Y/N)");
            char key;
            do {
                key = upperKey();
            } while (key != 'Y' && key != 'N');
            if (key == 'Y') break;
        }
        // A catalog that was not read completely is discarded.
        if (catalogIoError || outOfMemory) newCatalog();
    }
    clearBox(x, y);
}

bool saveChangesPrompt(int x, int y) {
    bool result = true;
    if (changesMade) {
        showDialogStatus(34, "<ESC> to abort");
        const std::string blank = boxRow("");
        const std::string rows[kBoxHeight] = {
            topRow("", 0),
            blank,
            boxRow(" Changes have been made to the current"),
            boxRow(" catalog-- do you wish to save it to disk"),
            boxRow(" before continuing? (Y/N)"),
            blank,
            bottomRow(),
        };
        drawBox(x, y, rows);
        currentAttr = blinkingBoxAttr();
        writeAt(y + 4, x + 21, currentAttr, "(Y/N)");
        do {
            lastKey = static_cast<uint8_t>(upperKey());
        } while (lastKey != kKeyEsc && lastKey != 'N' && lastKey != 'Y');
        if (lastKey == kKeyEsc)
            result = false;
        else if (lastKey == 'Y')
            writeCatalog(x, y);
    }
    clearBox(x, y);
    return result;
}
