#include "settings/defaults_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "browse/browse_screen.h"
#include "catalog/catalog_tree.h"
#include "platform/host/io_result.h"
#include "platform/files/text_file.h"
#include "print/print_layout.h"
#include "reader/masks.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"

std::string defaultsFileName;
bool titleScreenOn;

namespace {

constexpr size_t kFileNameMax = 80;
constexpr int kSwitchLines = 5;
constexpr int kStartColumnWidth = 4;
constexpr int kWidthWidth = 4;
constexpr char kEndOfFileChar = 26;

// Lines 11 to 15, in file order.
bool* const kSwitches[] = {&titleScreenOn, &autoSortOn, &archiveReadOn, &includeActive, &excludeActive};
static_assert(sizeof(kSwitches) / sizeof(kSwitches[0]) == kSwitchLines);
static_assert(1 + kColorSlotCount + kSwitchLines + kPrintItemCount + 2 * kMaskSlots + 1 == kDefaultsFileLines);

// The file being read, and whether a value could not be read: from then on
// every value comes out as at the end of the file.
struct DefaultsReader {
    TextFile file;
    bool failed = false;
};

// A read that met an error (a host read failure) fails the rest.
bool readFailed(DefaultsReader& in) {
    if (!in.failed && peekIoResult() != kDosOk) in.failed = true;
    return in.failed;
}

// A number of the 16 bits every value of the file has; false (and 0) when
// none could be read or the file has ended.
bool readNumber(DefaultsReader& in, int16_t& value) {
    value = 0;
    if (in.failed || seekEndOfText(in.file)) return false;
    long long number = readTextInteger(in.file);
    if (readFailed(in)) return false;
    if (number < std::numeric_limits<int16_t>::min() || number > std::numeric_limits<int16_t>::max()) {
        in.failed = true;
        return false;
    }
    value = static_cast<int16_t>(number);
    return true;
}

char readMark(DefaultsReader& in) {
    if (in.failed) return kEndOfFileChar;
    char c = readTextChar(in.file);
    return readFailed(in) ? kEndOfFileChar : c;
}

// The line's text cut to `maxLen`, and past its end.
std::string readLine(DefaultsReader& in, size_t maxLen) {
    if (in.failed) return {};
    std::string text = readTextLine(in.file, maxLen);
    return readFailed(in) ? std::string() : text;
}

void endLine(DefaultsReader& in) {
    if (!in.failed) skipTextLine(in.file);
}

void writeLine(TextFile& file, std::string_view text) {
    writeText(file, text);
    writeTextLineEnd(file);
}

// An unselected item whose mark is a control character (the 26 that a file
// ended early leaves) is written with a blank: a Ctrl-Z in the middle ends a
// DOS text file for whatever reads it next, and the lines after it would be
// lost.
char markToWrite(char mark) { return static_cast<unsigned char>(mark) < ' ' ? ' ' : mark; }

// A print item's width is read as the number after its start column, so a
// blank must part the two: a width of four characters or more (1000, -100)
// is written right-aligned in one more than it needs, so that it never
// runs on from a start column that fills its four.
int widthFieldWidth(int16_t width) {
    return std::max(kWidthWidth, static_cast<int>(std::to_string(width).size()) + 1);
}

}  // namespace

void readDefaults(std::string_view dosName) {
    takeIoResult();
    DefaultsReader in;
    if (!openTextFile(in.file, dosName)) {
        takeIoResult();
        return;
    }
    defaultCatalogName = readLine(in, kFileNameMax);
    for (int slot = 0; slot < kColorSlotCount; ++slot) {
        // A colour that cannot be read keeps the one in force: nine zeros
        // would draw every text black on black.
        int16_t color;
        if (readNumber(in, color)) colorScheme.colors[slot] = color;
        endLine(in);
    }
    for (bool* on : kSwitches) {
        int16_t value;
        readNumber(in, value);
        *on = value != 0;
        endLine(in);
    }
    for (int k = 1; k <= kPrintItemCount; ++k) {
        PrintItem& item = printItem(k);
        item.mark = readMark(in);
        readNumber(in, item.startColumn);
        readNumber(in, item.width);
        endLine(in);
    }
    for (int slot = 0; slot < kMaskSlots; ++slot) {
        maskSet.exclude[slot] = readLine(in, kMaskMax);
        maskSet.include[slot] = readLine(in, kMaskMax);
    }
    readLine(in, kFileNameMax);  // the name written into the file
    closeTextFile(in.file);
    takeIoResult();
}

void writeDefaults(std::string_view dosName) {
    clearStatusLines();
    TextFile file;
    if (!createTextFile(file, dosName)) {
        reportIoError();
        return;
    }
    writeLine(file, defaultCatalogName);
    for (int slot = 0; slot < kColorSlotCount; ++slot) {
        writeTextInteger(file, colorScheme.colors[slot]);
        writeTextLineEnd(file);
    }
    for (const bool* on : kSwitches) {
        writeTextInteger(file, *on ? 1 : 0);
        writeTextLineEnd(file);
    }
    for (int k = 1; k <= kPrintItemCount; ++k) {
        const PrintItem& item = printItem(k);
        writeTextChar(file, markToWrite(item.mark));
        writeTextInteger(file, item.startColumn, kStartColumnWidth);
        writeTextInteger(file, item.width, widthFieldWidth(item.width));
        writeTextLineEnd(file);
    }
    for (int slot = 0; slot < kMaskSlots; ++slot) {
        writeLine(file, maskSet.exclude[slot]);
        writeLine(file, maskSet.include[slot]);
    }
    writeLine(file, dosName);
    // The lines are on the disk and in the file's place only when closing
    // succeeds; a write that failed before is reported here, once, and the
    // old file stays as it was.
    if (!closeTextFile(file)) reportIoError();
}
