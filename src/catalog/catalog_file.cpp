#include "catalog/catalog_file.h"

#include <cstring>
#include <string>

#include "platform/io_result.h"
#include "platform/key_codes.h"
#include "platform/memory_budget.h"
#include "screen/colors.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

bool catalogIoError = false;
bool catalogEndedEarly = false;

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
    writeStatusLine(1, 23, "");
    writeStatusLine(1, 24, "");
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

// A name or text as one line of the file. A line feed would end the line
// early and break every line after it, so it is written as "_" (the host's
// stand-in for a character a name cannot hold); nothing the program reads
// in can hold one, but an archive's member names come from outside.
void writeLineText(TextFile& file, std::string_view text) {
    if (!std::memchr(text.data(), '\n', text.size())) {
        writeText(file, text);
        return;
    }
    std::string safe(text);
    for (char& c : safe)
        if (c == '\n') c = '_';
    writeText(file, safe);
}

// 0 for a node without a parent (the root), 1 for its children, and so on.
int levelOf(const CatalogNode* node) {
    int level = 0;
    for (; node->parent; node = node->parent) ++level;
    return level;
}

void noteEndedEarly() {
    if (catalogEndedEarly) return;
    catalogEndedEarly = true;
    showError(kEndedEarly);
}

}  // namespace

void writeChildren(TextFile& file, const CatalogNode* node) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        const char flags[3] = {child->text ? 'T' : 'F', child->next ? 'T' : 'F', child->firstChild ? 'T' : 'F'};
        if (!catalogIoError) {
            writeTextInteger(file, child->attr);
            writeTextChar(file, ' ');
            writeTextReal(file, child->size, 8);
            writeTextChar(file, ' ');
            writeTextInteger(file, static_cast<int16_t>(child->date));
            writeTextChar(file, ' ');
            writeText(file, std::string_view(flags, 3));
            writeLineText(file, child->name());
            writeTextLineEnd(file);
            if (reportIoError()) catalogIoError = true;
        }
        if (flags[0] == 'T' && !catalogIoError) {
            writeLineText(file, child->textView());
            writeTextLineEnd(file);
            if (reportIoError()) catalogIoError = true;
        }
        if (flags[2] == 'T') writeChildren(file, child);
    }
}

void readChildren(TextFile& file, CatalogNode* parent) {
    // Volumes are level 1, directory nodes 2, entries 3; nothing lies below.
    const int level = levelOf(parent) + 1;
    CatalogNode* previous = nullptr;
    char nextFlag = 'T';
    while (nextFlag == 'T') {
        if (memoryFree() <= kCatalogReadThreshold) break;
        if (catalogIoError || outOfMemory || catalogEndedEarly) break;
        // The flags promised another node. A file without another line has
        // ended early, unless nothing at all was written: an empty catalog.
        if (seekEndOfText(file)) {
            if (level != 1 || previous) noteEndedEarly();
            break;
        }

        CatalogNode* node = newNode();
        node->parent = parent;
        showMemFree();

        long long attr = readTextInteger(file);
        double size = readTextReal(file);
        long long date = readTextInteger(file);
        readTextChar(file);  // the separator
        char textFlag = readTextChar(file);
        nextFlag = readTextChar(file);
        bool lineCutShort = endOfText(file);  // no children flag: the file stops inside the line
        char childFlag = readTextChar(file);
        char name[kNameMax];
        size_t nameLength = readTextChars(file, name, kNameMax);
        skipTextLine(file);
        node->attr = static_cast<uint8_t>(attr & 0xFF);
        node->size = size;
        node->date = static_cast<uint16_t>(date & 0xFFFF);
        node->setName(std::string_view(name, nameLength));
        // Children of an entry would take the reader below the tree's four
        // levels: the file is broken, as by a number it cannot read.
        if (childFlag == 'T' && level >= 3 && peekIoResult() == kDosOk) setIoResult(kDosInvalidNumber);
        if (reportIoError()) catalogIoError = true;

        if (lineCutShort && !catalogIoError) {
            node->parent = nullptr;
            freeSubtree(node);  // not linked: made from a line that is not all there
            noteEndedEarly();
            break;
        }

        if (previous)
            previous->next = node;
        else
            parent->firstChild = node;
        previous = node;

        if (textFlag == 'T' && !catalogIoError) {
            if (endOfText(file)) {
                setNodeText(node, "");  // the text line is missing
                noteEndedEarly();
            } else {
                char text[kTextMax];
                size_t textLength = readTextChars(file, text, kTextMax);
                skipTextLine(file);
                setNodeText(node, std::string_view(text, textLength));
                if (reportIoError()) catalogIoError = true;
            }
        }

        if (catalogIoError || catalogEndedEarly) break;
        if (childFlag == 'T' && !outOfMemory) readChildren(file, node);
    }
    if (memoryFree() <= kCatalogReadThreshold && !outOfMemory && !catalogIoError) {
        outOfMemory = true;
        showError(kNotEnoughMemory);
    }
}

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
        TextFile file;
        bool created = createTextFile(file, currentCatalogName);
        catalogIoError = reportIoError() || !created;
        if (!catalogIoError && catalogRoot) {
            writeChildren(file, catalogRoot);
            if (catalogIoError) {
                discardTextFile(file);
            } else if (!closeTextFile(file)) {
                reportIoError();
                catalogIoError = true;
            } else {
                changesMade = false;
            }
        }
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
                readChildren(file, catalogRoot);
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
