#include "print/catalog_listing.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "browse/list_box.h"
#include "catalog/catalog_tree.h"
#include "platform/host/host_info.h"
#include "platform/host/io_result.h"
#include "platform/term/key_codes.h"
#include "platform/files/printer.h"
#include "print/listing_file.h"
#include "print/print_dialog.h"
#include "print/print_layout.h"
#include "print/printer_channel.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_window.h"

bool toListingFile = false;

namespace {

// The listing file while a listing goes into it; null while it goes to the
// printer.
ListingFile* openListing = nullptr;

// Set once an Esc has ended a wait for the printer: the listing stops, and
// every later wait of the job ends at once.
bool escEndedWait = false;

// The printer's question while it waits (for a destination that takes no
// more, a command that does not finish): an Esc typed meanwhile ends the
// wait; other keys are dropped, as between the entries.
bool escEndsPrinterWait() {
    while (!escEndedWait && keyReady())
        if (getKey() == kKeyEsc) escEndedWait = true;
    return escEndedWait;
}

constexpr int kLongestLine = 255;
constexpr int kHeaderLines = 4;
constexpr char kFormFeed = '\f';

// Field k's widest width, and what a wider one becomes.
struct FieldMaximum {
    int above;
    int becomes;
};
constexpr FieldMaximum kFieldMaxima[] = {
    {14, 12},  // Filename: 13 and 14 stay, 15 and more become 12
    {10, 10},  // Size
    {10, 10},  // Date
    {80, 80},  // Comments
    {14, 14},  // Volume
    {65, 65},  // Path
};
static_assert(sizeof(kFieldMaxima) / sizeof(kFieldMaxima[0]) == kPrintFieldCount);

// How a field's text fills its width: left-aligned and cut (as padRight), or
// right-aligned by leading blanks and, when longer, losing its end (as
// padLeft and then copying the first `width` characters).
enum class Align { Left, Right };

struct FieldTitle {
    const char* title;
    const char* volumeTitle;  // for a page whose first entry is volume-style
    Align align;
};
constexpr FieldTitle kFieldTitles[] = {
    {"Filename", "Volume", Align::Left},
    {"Size", "Free Space", Align::Right},
    {"Date", "Date", Align::Right},
    {"  Comments", "  Comments", Align::Left},
    {"Volume", "Volume", Align::Left},
    {"Path", "Path", Align::Left},
};
static_assert(sizeof(kFieldTitles) / sizeof(kFieldTitles[0]) == kPrintFieldCount);

// Writes the field's `width` cells from column `start` of the line: the
// text aligned in them and blanks around it. Cells outside columns 1 to the
// line's length are dropped, so that no layout value can place a character
// outside the line.
void placeField(std::string& line, int start, int width, std::string_view text, Align align) {
    if (width <= 0) return;
    size_t offset = 0;  // where the text begins within the field
    if (align == Align::Right && text.size() < static_cast<size_t>(width)) offset = static_cast<size_t>(width) - text.size();
    // Cells first .. last - 1 of the field are kept; the text covers cells
    // offset .. offset + text length - 1, blanks the rest.
    long first = std::max(0, 1 - start);
    long last = std::min<long>(width, static_cast<long>(line.size()) - start + 1);
    if (first >= last) return;
    long textFrom = std::max<long>(first, static_cast<long>(offset));
    long textTo = std::min<long>(last, static_cast<long>(offset + text.size()));
    // Cell c of the field is character start - 1 + c of the line; counted as
    // indices, so that no pointer is formed before the line for a start
    // column below 1.
    auto at = [&](long cell) { return static_cast<size_t>(start - 1 + cell); };
    if (textFrom >= textTo) {
        line.replace(at(first), static_cast<size_t>(last - first), static_cast<size_t>(last - first), ' ');
        return;
    }
    line.replace(at(first), static_cast<size_t>(textFrom - first), static_cast<size_t>(textFrom - first), ' ');
    line.replace(at(textFrom), static_cast<size_t>(textTo - textFrom),
                 text.substr(static_cast<size_t>(textFrom) - offset, static_cast<size_t>(textTo - textFrom)));
    line.replace(at(textTo), static_cast<size_t>(last - textTo), static_cast<size_t>(last - textTo), ' ');
}

void appendRightAligned(std::string& out, long long value, int width) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    int length = static_cast<int>(result.ptr - digits);
    if (length < width) out.append(static_cast<size_t>(width - length), ' ');
    out.append(digits, static_cast<size_t>(length));
}

// The text of a node's directory: the text of its parent.
std::string_view directoryText(const CatalogNode* node) {
    return node->parent ? node->parent->textView() : std::string_view();
}

// Field k's text for an entry line, and its alignment; `scratch` holds
// texts made for the purpose.
std::string_view entryFieldText(int k, const CatalogNode* node, std::string& scratch, Align& align) {
    align = Align::Left;
    switch (k) {
    case kItemFilename: return node->name();
    case kItemSize: {
        scratch.clear();
        std::string number = wholeNumber(node->size);
        if (number.size() < 8) scratch.append(8 - number.size(), ' ');
        scratch += number;
        if (volumeStyle(node))
            scratch += "  bytes of Free Space";
        else
            align = Align::Right;
        return scratch;
    }
    case kItemDate:
        scratch = listingDate(node->date);
        align = Align::Right;
        return scratch;
    case kItemComments: return node->textView();
    case kItemVolume: {
        std::string_view dir = directoryText(node);
        return dir.substr(0, std::min(dir.size(), dir.find(':')));
    }
    default: return directoryText(node);
    }
}

// The line of the selected fields: W blanks with each field placed. Titles
// for the header's third line, else the entry's values.
void buildFieldLine(std::string& line, int width, const CatalogNode* node, bool titles, bool volumePage) {
    static std::string scratch;
    line.assign(static_cast<size_t>(width), ' ');
    for (int k = 1; k <= kPrintFieldCount; ++k) {
        if (!itemSelected(k)) continue;
        clampFieldWidth(k);
        const PrintItem& item = printItem(k);
        Align align;
        std::string_view text;
        if (titles) {
            const FieldTitle& title = kFieldTitles[k - 1];
            text = volumePage ? title.volumeTitle : title.title;
            align = title.align;
        } else {
            text = entryFieldText(k, node, scratch, align);
        }
        placeField(line, item.startColumn, item.width, text, align);
    }
}

void putText(std::string_view text) {
    if (!openListing) printerWrite(text);
}

void putLine(std::string_view text) {
    if (openListing) {
        writeListingLine(*openListing, text);
    } else {
        printerWrite(text);
        printerWriteLineEnd();
    }
}

// A form feed and a line end, before every page after the first.
void putPageBreak() {
    if (openListing) {
        writeListingPageBreak(*openListing);
    } else {
        printerWriteChar(kFormFeed);
        printerWriteLineEnd();
    }
}

// The lines that continue a comment longer than the Comments width: each
// holds the next `width` characters from the Comments column on and
// nothing else. None when the width is below 1 (which would never get
// through the comment).
int printCommentLines(const CatalogNode* entry) {
    if (!itemSelected(kItemComments) || !entry->hasText()) return 0;
    const PrintItem& comments = printItem(kItemComments);
    int width = comments.width;
    if (width < 1) return 0;
    std::string_view text = entry->textView();
    int lines = 0;
    std::string line;
    for (size_t p = static_cast<size_t>(width); text.size() > p; p += static_cast<size_t>(width)) {
        int length = std::clamp(comments.startColumn - 1 + width, 0, kLongestLine);
        line.assign(static_cast<size_t>(length), ' ');
        placeField(line, comments.startColumn, width, text.substr(p), Align::Left);
        putLine(line);
        ++lines;
    }
    return lines;
}

}  // namespace

int listingLineWidth() {
    int width = 0;
    for (int k = 1; k <= kPrintFieldCount; ++k)
        if (itemSelected(k)) width = std::max(width, printItem(k).startColumn + printItem(k).width);
    return std::min(width, kLongestLine);
}

void clampFieldWidth(int k) {
    PrintItem& item = printItem(k);
    const FieldMaximum& maximum = kFieldMaxima[k - 1];
    if (item.width > maximum.above) item.width = static_cast<int16_t>(maximum.becomes);
}

bool volumeStyle(const CatalogNode* node) { return (node->attr & (kAttrVolume | kAttrDirectory)) != 0; }

// The date word is taken unsigned, as the browse screen takes it: years 2044
// to 2107 set its top bit and are later dates, not negative numbers. The
// year is its last two digits, as for the dates of the 1980s ("12-25-26" for
// 2026, "1- 1-00" for 2000), so that every date keeps the column's width.
std::string listingDate(uint16_t date) {
    int d = date;
    std::string text;
    appendRightAligned(text, (d % 512) / 32, 2);
    text += '-';
    appendRightAligned(text, d % 32, 2);
    text += '-';
    int year = (d / 512 + 80) % 100;
    text += static_cast<char>('0' + year / 10);
    text += static_cast<char>('0' + year % 10);
    return text;
}

void printPageHeader(int pageNumber, const CatalogNode* firstEntry) {
    SystemDate today = systemDate();
    int width = listingLineWidth();
    std::string firstPart = "CATALOG LIST of " + currentCatalogName;
    std::string rest = std::string(9, ' ') + " DATE: " + std::to_string(today.month) + "/" + std::to_string(today.day) + "/" +
                       std::to_string(today.year);
    if (openListing) {
        putLine(firstPart + rest);
    } else {
        // A printer error left pending by the page before is shown here,
        // and printing goes on whatever the user does about it; not the
        // wait that an Esc ended, which stops the listing.
        putText(firstPart);
        if (!escEndedWait) reportIoError();
        putLine(rest);
    }
    putLine(padLeft("Page " + std::to_string(pageNumber), width));
    std::string titles;
    buildFieldLine(titles, width, nullptr, true, volumeStyle(firstEntry));
    putLine(titles);
    putLine(std::string(static_cast<size_t>(width), '-'));
}

void printListing(const EntryList& list) {
    bool toFile = toListingFile;
    escEndedWait = false;
    if (!toFile) {
        if (!printerReady()) return;
        printerWaitEnded = escEndsPrinterWait;
        for (char byte : printerSetup) printerWriteChar(byte);
    }
    int pageNumber = 0;
    clearStatusLines();
    writeStatusLine(26, 24, "press <ESC> to abort printing");

    ListingFile file;
    // Where the lines go is settled here for this listing alone.
    openListing = nullptr;
    if (toFile) {
        // A listing that could not be created is reported and nothing is
        // printed.
        if (!createListingFile(file, listingFileName)) {
            reportIoError();
            toListingFile = false;
            return;
        }
        openListing = &file;
    }

    int width = listingLineWidth();
    int i = 1;
    int lineCount = linesPerPage() + 1;
    bool abort = false;
    bool writeFailed = false;
    std::string line;
    while (i <= list.count && !abort) {
        if (lineCount > linesPerPage()) {
            if (pageNumber > 0) putPageBreak();
            ++pageNumber;
            printPageHeader(pageNumber, list.entries[static_cast<size_t>(i)]);
            lineCount = kHeaderLines;
        }
        const CatalogNode* entry = list.entries[static_cast<size_t>(i)];
        ++i;
        buildFieldLine(line, width, entry, false, false);
        putLine(line);
        ++lineCount;
        lineCount += printCommentLines(entry);
        if (escEndedWait || (keyReady() && getKey() == kKeyEsc)) abort = true;
        // A listing file that lost lines is a failure: it is reported once
        // and the listing stops.
        if (toFile && listingFileFailed(file)) {
            writeFailed = true;
            reportIoError();
            break;
        }
    }

    if (!toFile) {
        printerWriteChar(kFormFeed);
        // The listing is one job; a command that failed, or an error the
        // last page met, is shown now rather than left for a later message.
        // After an Esc that ended a wait the job ends at once (the command
        // left to finish on its own) and the send it cut short is no error.
        if (!endPrinterJob() && peekIoResult() == 0) setIoResult(kDosWriteFault);
        printerWaitEnded = nullptr;
        if (escEndedWait)
            takeIoResult();
        else
            reportIoError();
        return;
    }
    openListing = nullptr;
    if (writeFailed)
        discardListingFile(file);
    else if (!closeListingFile(file))
        reportIoError();
    toListingFile = false;
}
