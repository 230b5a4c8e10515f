/*
 * Runs the full-screen menu for the user's settings, with its colour and mask editors. A pass of a
 * menu loop draws the current values, waits for a key and changes the setting variable at once, so
 * the next pass shows the result. Nothing asks for confirmation, and Esc at a menu just ends it
 * without undoing anything. Settings go to the defaults file with the W key and are overlaid from
 * it with R. The mask and print windows are drawn over the menu screen, so the area under them is
 * saved first and put back afterwards.
 */
#include "settings/set_defaults_menu.h"

#include <cstdint>
#include <string>

#include "browse/browse_screen.h"
#include "catalog/catalog_tree.h"
#include "platform/term/key_codes.h"
#include "print/print_layout.h"
#include "reader/masks.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"
#include "settings/defaults_file.h"

namespace {

constexpr int16_t kWhiteOnBlack = 15;
constexpr int kMemFreeColumn = 60;
constexpr int kScreenWidth = 80;
constexpr int kNameEntryMax = 40;

// The area under the mask and print settings windows: from row 3, column
// 45, 18 runs of 79 cells (each run going on into the next row).
constexpr int kSavedRow = 3;
constexpr int kSavedCol = 45;
constexpr int kSavedRows = 18;
// From column 45, 79 cells reach column 43 of the next row, so the area is columns 45 to 80 of
// rows 3 to 20 and columns 1 to 43 of rows 4 to 21. Saving and restoring must use the same four
// numbers; at two bytes a cell the buffer is 18 x 79 x 2 = 2844 bytes.
constexpr int kSavedCols = 79;

// The trailing blanks wipe out the rest of a longer word: "ON" is written over "OFF" when a switch
// is flipped.
const char* onOff(bool on) { return on ? "ON   " : "OFF   "; }

// The rows of the screen above the colour sample.
void showSettings() {
    // The name from column 1 and the row blank up to the free-memory line at
    // column 60, which stays in view; a name too long for that is cut there.
    writeAt(2, 1, kWhiteOnBlack, padRight("Default catalog: " + defaultCatalogName, kMemFreeColumn - 1));
    writeAt(3, 1, kWhiteOnBlack, std::string("Archive-read: ") + onOff(archiveReadOn));
    writeAt(4, 1, kWhiteOnBlack, std::string("Title Screen: ") + onOff(titleScreenOn));
    writeAt(5, 1, kWhiteOnBlack, std::string("auto-Sort: ") + onOff(autoSortOn));
    // Blank to the end of the row, so that a shorter name leaves nothing of
    // a longer one before it.
    writeAt(6, 1, kWhiteOnBlack, padRight("Active DEF-File: " + defaultsFileName, kScreenWidth));
    // Fits to the left of the colour preview, whose box starts at column 9.
    writeAt(12, 1, kWhiteOnBlack, "Colors:");
}

// Keys D and F: an entry of at most 40 characters on the status lines, in
// the menu colours; empty after Esc.
std::string enteredName(const char* prompt) {
    writeStatusLine(1, 24, "");
    writeStatusLine(65, 24, "<ESC> to abort");
    writeStatusLine(1, 23, prompt);
    std::string entry;
    editLine(entry, kNameEntryMax);
    // An entry may also be empty without Esc; both callers take an empty result as keeping the old
    // name.
    if (lastEditKey == kKeyEsc) return {};
    return entry;
}

// The mask window: positions 1 to 9 are include slots 1 to 9, positions 10
// to 18 exclude slots 1 to 9.
constexpr int kMaskPositions = 2 * kMaskSlots;
constexpr int kFirstExcludePosition = kMaskSlots + 1;
constexpr int kMaskWindowCol = 46;
constexpr int kMaskWindowWidth = 31;
constexpr int kExcludeCol = 49;
constexpr int kIncludeCol = 62;
constexpr char kMarkOpen = '\xAF';   // »
constexpr char kMarkClose = '\xAE';  // «

// The box starts at row 4 with its top, the headings and an empty row, so slot 1 is in row 7 and
// slot 9 in row 15.
int slotRow(int slot) { return 6 + slot; }

// Position 1 is include[0], 10 is exclude[0] and 18 is exclude[8]; anything outside 1 to 18 would
// index past the arrays. It returns a reference, so assigning to the result changes the setting
// itself.
std::string& maskAt(int position) {
    return position <= kMaskSlots ? maskSet.include[position - 1] : maskSet.exclude[position - kFirstExcludePosition];
}

void showMask(int position, int16_t attr) {
    bool include = position <= kMaskSlots;
    // Position 12 is exclude slot 3, in row 9. The text is cut and padded to a fixed width, so it
    // covers whatever mask was shown there before.
    int slot = include ? position : position - kMaskSlots;
    writeAt(slotRow(slot), include ? kIncludeCol : kExcludeCol, attr,
            padLeft(cutText(maskAt(position), kMaskMax), kMaskMax));
}

// The two marks around the heading of a list in force.
void showListMarks(int openCol, int closeCol, bool on) {
    // A list that is off gets blanks, which erase the marks from when it was on.
    writeAt(5, openCol, windowAttr(), std::string(1, on ? kMarkOpen : ' '));
    writeAt(5, closeCol, windowAttr(), std::string(1, on ? kMarkClose : ' '));
}

// Leads from the last include slot (9) to the first exclude slot (10), and from 18 back to 1.
int nextPosition(int position) { return position == kMaskPositions ? 1 : position + 1; }

// The colour editor's palette and marker.
constexpr int kColorCount = 16;
constexpr int kPaletteRow = 20;
constexpr int kMarkerRow = 21;
constexpr int kPaletteCol = 24;
constexpr int kFeatureNameWidth = 19;
constexpr char kFullBlock = '\xDB';

void drawPalette() {
    for (int n = 0; n < kColorCount; ++n) {
        int col = kPaletteCol + 3 * n;
        // The background has only three bits in an attribute, so colours 0 to 7 are shown as the
        // background of blanks and 8 to 15 as the foreground of full blocks. Colour 12 as a
        // background would set the blink bit instead.
        if (n < 8)
            writeAt(kPaletteRow, col, static_cast<int16_t>(n * 16), "   ");
        else
            writeAt(kPaletteRow, col, static_cast<int16_t>(n), std::string(3, kFullBlock));
    }
}

// "Set: " and the feature's name, and under the palette a rule ending in a
// corner below the middle of colour c's swatch, the rest of the row blank.
void showFeature(int feature, int c) {
    writeAt(kMarkerRow, 1, kWhiteOnBlack, "Set: " + padRight(colorSlotNames[feature], kFeatureNameWidth));
    std::string marker;
    for (int i = 0; i < c; ++i) marker += std::string(3, kBoxHorizontal);
    // For c = 2, six rules and this one fill columns 24 to 30 and the corner lands in column 31,
    // the middle of the swatch in columns 30 to 32.
    marker += kBoxHorizontal;
    marker += kBoxBottomRight;
    writeAt(kMarkerRow, kPaletteCol, kWhiteOnBlack, padRight(marker, kScreenWidth - kPaletteCol + 1));
}

}  // namespace

void setDefaultsMenu() {
    // The clearing below uses the window's current attribute, so the background is made black
    // first.
    setTextBackground(0);
    clearTextWindow();
    uint8_t key;
    do {
        showMenuFrame("  Colors  File  Title-screen  Print-settings  Mask-set  Def-file",
                      "  Read-defaults  Write-defaults  auto-Sort  Archive-read", 65, "<ESC> to exit");
        showSettings();
        colorPreview(9, 7);

        // Keys typed ahead are dropped, so that a key answers the screen just drawn.
        flushKeyboard();
        key = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        // Special keys arrive as 0 and then a second byte. Both are taken here; the keyReady test
        // avoids waiting for a second byte that is not there.
        if (key == 0 && keyReady()) key = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        lastKey = key;

        switch (key) {
        case 'A': archiveReadOn = !archiveReadOn; break;
        case 'C': colorEditor(); break;
        case 'D': {
            std::string entry = enteredName("Enter alternate default filename: ");
            // The menu keeps names in capitals. This only changes which file R and W will use;
            // nothing is read or written yet.
            if (!entry.empty()) defaultsFileName = upperCased(entry);
            break;
        }
        case 'F': {
            std::string entry = enteredName("Enter default catalog file: ");
            if (!entry.empty()) defaultCatalogName = upperCased(entry);
            break;
        }
        case 'M': {
            uint8_t saved[kSavedRows * kSavedCols * 2];
            saveRect(kSavedRow, kSavedCol, kSavedRows, kSavedCols, saved);
            // The masks are changed in place, so restoring the screen afterwards does not undo
            // them.
            maskSettingsMenu();
            restoreRect(kSavedRow, kSavedCol, kSavedRows, kSavedCols, saved);
            break;
        }
        case 'P': {
            uint8_t saved[kSavedRows * kSavedCols * 2];
            saveRect(kSavedRow, kSavedCol, kSavedRows, kSavedCols, saved);
            printSettingsMenu();
            printSettingsWindow();
            restoreRect(kSavedRow, kSavedCol, kSavedRows, kSavedCols, saved);
            break;
        }
        // The values take effect at once, colours included: the next pass draws the menu and the
        // preview with them.
        case 'R': readDefaults(defaultsFileName); break;
        case 'S': autoSortOn = !autoSortOn; break;
        case 'T': titleScreenOn = !titleScreenOn; break;
        case 'W': writeDefaults(defaultsFileName); break;
        default: break;
        }
    } while (key != kKeyEsc);
}

void colorPreview(int col, int row) {
    constexpr int kOuterWidth = 28;
    constexpr int kInnerWidth = 22;
    const std::string outer = boxRow(kOuterWidth);
    drawBoxIn(col, row, attrOf(kScreenBackground, kScreenText),
              {boxTop(kOuterWidth, " Screen Colors ", 5), outer, outer, outer, outer, outer, outer, outer, outer, outer,
               outer, boxBottom(kOuterWidth)});
    const std::string inner = boxRow(kInnerWidth);
    drawBox(col + 3, row + 2,
            {boxTop(kInnerWidth), inner, boxRow(kInnerWidth, "    Window Items    "), inner, inner, inner,
             boxBottom(kInnerWidth)});
    // The boxes must be drawn before these bars, which are laid over them. The 20 characters here
    // exactly fill the inner box between its borders, and the 26 of the menu bar fill the outer
    // one.
    writeAt(row + 6, col + 4, attrOf(kSelectBackground, kSelectText), "   Selected Items   ");
    writeAt(row + 10, col + 1, attrOf(kMenuBackground, kMenuText), "        Menu Items        ");
    int16_t highlight = attrOf(kMenuBackground, kMenuHighlights);
    writeAt(row + 10, col + 9, highlight, "M");
    writeAt(row + 10, col + 14, highlight, "I");
}

void colorEditor() {
    writeStatusLine(1, 23, "");
    writeStatusLine(15, 23, "use arrows to select feature/color");
    writeStatusLine(1, 24, "");
    writeStatusLine(65, 24, "<ESC> to exit");
    drawPalette();
    int feature = 0;
    uint8_t key;
    do {
        // The colour as shown: a value from outside 0 to 15 stays as read
        // until the user changes it.
        ColorSlot slot = static_cast<ColorSlot>(feature);
        int c = colorOf(slot);
        colorPreview(9, 7);
        showFeature(feature, c);
        // There is no flushKeyboard in this loop: a 0 before a scan code matches none of the
        // branches, and the scan code itself is read in the next pass. A flush between the two
        // could lose it.
        key = getKey();
        // An Esc with another key already waiting does not end the editor; the waiting key takes
        // its place.
        if (key == kKeyEsc && keyReady()) key = getKey();
        if (key == kScanRight || key == ' ') {
            // Goes into the scheme in force, so the next preview shows it. Colour 15 steps on to
            // 0.
            colorScheme.colors[slot] = static_cast<int16_t>((c + 1) % kColorCount);
        } else if (key == kScanLeft || key == kKeyBackspace) {
            // Adding 15 instead of taking 1 away keeps the remainder from going negative: from 0
            // it gives 15.
            colorScheme.colors[slot] = static_cast<int16_t>((c + kColorCount - 1) % kColorCount);
        } else if (key == kScanUp) {
            feature = (feature + kColorSlotCount - 1) % kColorSlotCount;
        } else if (key == kScanDown) {
            feature = (feature + 1) % kColorSlotCount;
        }
    } while (key != kKeyEsc);
    setTextBackground(0);
    // The palette was written at absolute rows, while moveCursor counts from the window's top; the
    // two agree when the window starts at the top-left of the screen.
    moveCursor(1, kPaletteRow);
    clearToEol();
    moveCursor(1, kMarkerRow);
    clearToEol();
}

void maskSettingsMenu() {
    const int w = kMaskWindowWidth;
    // The inside of the box starts at column 47, so after 14 blanks the dividing line stands in
    // column 61, just before the include masks.
    const std::string slotRowText = boxRow(w, std::string(14, ' ') + kBoxVertical);
    drawBox(kMaskWindowCol, 4,
            {boxTop(w, "  Mask Settings ", 7), boxRow(w, "    Exclude       Include    "), boxRow(w), slotRowText,
             slotRowText, slotRowText, slotRowText, slotRowText, slotRowText, slotRowText, slotRowText, slotRowText,
             boxDivider(w), boxRow(w, std::string("      ") + kMarkOpen + "..." + kMarkClose + "    selected"),
             boxBottom(w)});
    // The bar starts at the top of the left-hand list, which is the exclude list although its
    // positions come second.
    int position = kFirstExcludePosition;
    uint8_t key;
    do {
        clearStatusLines();
        writeStatusLine(1, 23, "  Include-list  Exclude-list  Clear item");
        writeStatusLine(1, 24, "  UP/DN arrow moves bar   <ENTER> selects item                 <ESC> to end");
        for (int p = 1; p <= kMaskPositions; ++p) showMask(p, windowAttr());
        // Drawn after all the masks in the plain colour, so a bar that has moved leaves no trace
        // at its old place.
        showMask(position, attrOf(kSelectBackground, kSelectText));
        showListMarks(64, 72, includeActive);
        showListMarks(50, 58, excludeActive);

        flushKeyboard();
        key = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
        if (key == 0) {
            // The scan code is read in the same pass, before the flush of the next pass could drop
            // it. Up and Down run through all 18 positions in a ring, Left and Right change lists
            // within the same row (3 and 12 swap), Home goes to 10 and End to 9.
            uint8_t scan = static_cast<uint8_t>(upperChar(static_cast<char>(getKey())));
            if (scan == kScanHome)
                position = kFirstExcludePosition;
            else if (scan == kScanEnd)
                position = kMaskSlots;
            else if (scan == kScanUp)
                position = position == 1 ? kMaskPositions : position - 1;
            else if (scan == kScanDown)
                position = nextPosition(position);
            else if (scan == kScanLeft || scan == kScanRight)
                position = position <= kMaskSlots ? position + kMaskSlots : position - kMaskSlots;
        } else if (key == kKeyEnter) {
            writeStatusLine(1, 24, "");
            writeStatusLine(1, 23, "input new mask spec -> ");
            std::string entry;
            editLine(entry, kMaskMax);
            // An entry that begins with a blank or a control character (the
            // Esc result is one) leaves the slot as it was.
            if (lastEditKey != kKeyEsc && !entry.empty() && static_cast<unsigned char>(entry[0]) > ' ')
                maskAt(position) = upperCased(entry);
            // The bar moves on even when Esc or a refused entry left the slot unchanged.
            position = nextPosition(position);
        } else if (key == 'C') {
            // A cleared slot holds one blank, not an empty text.
            maskAt(position) = " ";
            position = nextPosition(position);
        } else if (key == 'E') {
            // Switches the whole list on or off; its masks are kept either way.
            excludeActive = !excludeActive;
        } else if (key == 'I') {
            includeActive = !includeActive;
        }
    } while (key != kKeyEsc);
}
