#include "catalog/catalog_file.h"

#include <string>

#include "platform/host/io_result.h"
#include "platform/term/key_codes.h"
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

// The write and read dialogs: their box, with the catalog name offered.
void drawNameBox(int x, int y, std::string_view title, std::string_view prompt) {
    const std::string blank = boxRow(kBoxWidth);
    drawBox(x, y,
            {boxTop(kBoxWidth, title, 10), blank,
             boxRow(kBoxWidth, std::string(prompt) + padRight(currentCatalogName, 12) + ") "),
             boxRow(kBoxWidth, " -->"), blank, blank, boxBottom(kBoxWidth)});
}

void clearDialogBox(int x, int y) { clearBox(x, y, kBoxWidth, kBoxHeight); }

// Edits an empty entry in the name field of a dialog box.
std::string editCatalogName(int x, int y) {
    std::string entry;
    setCursorPos(y + 3, x + 6);
    editLine(entry, kNameFieldLength);
    return entry;
}

// The catalog name shown in the name field; a longer name (one given on the
// command line) is cut to the field, so that it stays inside the box.
void showCatalogName(int x, int y) { writeAt(y + 3, x + 6, windowAttr(), cutText(currentCatalogName, kNameFieldLength)); }

char upperKey() { return upperChar(static_cast<char>(getKey())); }

// What reading and writing meet, shown on the screen: the free memory as
// nodes are made, and each failure's message, which waits for a key.
void showEndedEarly() { showError(kEndedEarly); }
void showNotEnoughMemory() { showError(kNotEnoughMemory); }
const CatalogFileReport kScreenReport = {showMemFree, showIoError, showEndedEarly, showNotEnoughMemory};

}  // namespace

void newCatalogOnScreen() {
    clearStatusLines();
    writeStatusLine(30, 23, "...one moment please...");
    newCatalog();
}

bool writeCatalog(int x, int y) {
    bool written = false;
    showMenuFrame("", "", 33, "<ESC> to exit");
    drawNameBox(x, y, " Write Catalog to disk ", " Enter catalog name (default= ");
    std::string entry = editCatalogName(x, y);
    if (lastEditKey != kKeyEsc) {
        if (!entry.empty()) currentCatalogName = entry;
        showCatalogName(x, y);
        currentAttr = blinkingWindowAttr();
        writeAt(y + 5, x + 10, currentAttr, "Writing catalog to disk...");
        // Lines go to a new file beside the old one, which is replaced only
        // when every line is written and on the disk: a failure loses
        // nothing, and the changes are still unsaved.
        written = saveCatalogFile(currentCatalogName, catalogRoot, kScreenReport);
        if (written) changesMade = false;
    }
    clearDialogBox(x, y);
    return written;
}

void readCatalog(int x, int y) {
    catalogIoError = false;
    outOfMemory = false;
    catalogEndedEarly = false;
    if (saveChangesPrompt(x, y)) {
        newCatalogOnScreen();
        for (;;) {
            showMenuFrame("", "", 33, "<ESC> to exit");
            drawNameBox(x, y, " Read Catalog from disk ", "  Enter catalog name (default=");
            std::string entry = editCatalogName(x, y);
            if (lastEditKey == kKeyEsc) break;
            if (!entry.empty() && entry != " ") currentCatalogName = entry;
            currentCatalogName = upperCased(currentCatalogName);
            showCatalogName(x, y);
            currentAttr = blinkingWindowAttr();
            TextFile file;
            if (openTextFile(file, currentCatalogName)) {
                writeAt(y + 5, x + 10, currentAttr, "Reading catalog from disk...");
                readChildren(file, catalogRoot, kScreenReport);
                closeTextFile(file);
                break;
            }
            // Only a file that is not there is a new one (no message); a
            // file that is there and does not open (no right to read it, a
            // directory or a device of that name) is reported, and the name
            // is asked again, as after N: answering Y would have the next
            // write replace it.
            int code = takeIoResult();
            if (code != kDosOk && code != kDosFileNotFound && code != kDosPathNotFound) {
                showIoError(code);
                continue;
            }
            writeAt(y + 5, x + 15, currentAttr, "New File? (Y/N)");
            char key;
            do {
                key = upperKey();
            } while (key != 'Y' && key != 'N');
            if (key == 'Y') break;
        }
        // A catalog that was not read completely is discarded.
        if (catalogIoError || outOfMemory) newCatalogOnScreen();
    }
    clearDialogBox(x, y);
}

bool saveChangesPrompt(int x, int y) {
    bool result = true;
    if (changesMade) {
        showMenuFrame("", "", 34, "<ESC> to abort");
        const std::string blank = boxRow(kBoxWidth);
        drawBox(x, y,
                {boxTop(kBoxWidth), blank, boxRow(kBoxWidth, " Changes have been made to the current"),
                 boxRow(kBoxWidth, " catalog-- do you wish to save it to disk"),
                 boxRow(kBoxWidth, " before continuing? (Y/N)"), blank, boxBottom(kBoxWidth)});
        currentAttr = blinkingWindowAttr();
        writeAt(y + 4, x + 21, currentAttr, "(Y/N)");
        do {
            lastKey = static_cast<uint8_t>(upperKey());
        } while (lastKey != kKeyEsc && lastKey != 'N' && lastKey != 'Y');
        if (lastKey == kKeyEsc)
            result = false;
        else if (lastKey == 'Y')
            result = writeCatalog(x, y);
    }
    clearDialogBox(x, y);
    return result;
}
