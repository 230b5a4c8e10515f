#include "browse/list_box.h"

#include <charconv>
#include <cmath>

#include "platform/files/host_names.h"
#include "platform/term/key_codes.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

int lastHighlighted = -12;
bool infoWindowShown = false;

namespace {

constexpr int kPageSize = 12;
constexpr int kLineWidth = 21;  // the inside of the box
constexpr int kCountWidth = 10;  // the digits of the largest count
constexpr int kDetailWidth = 39;  // the info window's fields: columns 41 to 79

// Whether row 9, between the info window's two boxes, shows a long name.
bool longNameShown = false;

// A page whose drawing stopped at a waiting key: its lower lines may still
// show another page, so it is drawn again at the next showSelection even
// when the selection stays on it.
bool pageIncomplete = false;

constexpr int kBoxWidth = kLineWidth + 2;
constexpr char kShade = '\xB0';

// Division truncating toward zero, as the page arithmetic wants.
int pageOf(int index) { return ((index - 1) / kPageSize) * kPageSize + 1; }

void drawPage(const EntryList& list, int col, int row, int first) {
    currentAttr = attrOf(kScreenBackground, kScreenText);
    // The count padded to the widest one (ten digits) before its four
    // blanks, so that a short count wipes every digit of a longer one.
    writeAt(1, 1, currentAttr, "     Entries: " + padRight(std::to_string(list.count), kCountWidth) + "    ");
    showMemFree();
    static const std::string top = boxTop(kBoxWidth), blank = boxRow(kBoxWidth), bottom = boxBottom(kBoxWidth);
    currentAttr = windowAttr();
    writeAt(row + 1, col, currentAttr, top);
    pageIncomplete = false;
    for (int i = 0; i < kPageSize; ++i) {
        currentAttr = windowAttr();
        writeAt(row + 2 + i, col, currentAttr, blank);
        if (first + i <= list.count) drawEntryLine(list, col, row, first + i);
        if (keyReady()) {
            pageIncomplete = i < kPageSize - 1;
            break;
        }
    }
    currentAttr = windowAttr();
    writeAt(row + 14, col, currentAttr, bottom);
}

// Writes blanks from `fromCol` to column 79 of the row, keeping the info
// window's right border at column 80.
void clearToColumn79(int row, int fromCol) {
    if (fromCol <= 79) writeAt(row, fromCol, windowAttr(), repeated(' ', 80 - fromCol));
}

// The index where a directory text splits into volume and path: the second
// colon when it holds two or more, else the first; npos without one.
size_t volumeSplit(std::string_view text) {
    size_t first = text.find(':');
    if (first == std::string_view::npos) return first;
    size_t second = text.find(':', first + 1);
    return second == std::string_view::npos ? first : second;
}

}  // namespace

std::string wholeNumber(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    double rounded = std::round(value);
    if (rounded == 0) rounded = 0;  // no "-0"
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

void resetListBoxState() {
    lastHighlighted = -12;
    infoWindowShown = false;
    pageIncomplete = false;
    longNameShown = false;
}

uint8_t selectEntry(const EntryList& list, int col, int row, int firstKey, int& selection) {
    auto erased = [&list](int i) { return isErased(list.entries[static_cast<size_t>(i)]); };
    if (selection < 0) {
        lastHighlighted = -12;
        selection = -selection;
    }
    uint8_t key;
    do {
        showSelection(col, row, list, selection);
        key = (firstKey == 1 || firstKey == 2) ? static_cast<uint8_t>(firstKey) : getKey();
        uint8_t move = 0;  // the navigation this key asks for, as a scan code
        if (key == 0 && keyReady()) {
            move = getKey();
            switch (move) {
            case kScanHome: case kScanUp: case kScanPgUp: case kScanEnd: case kScanDown: case kScanPgDn:
                key = 0;
                break;
            default:
                key = static_cast<uint8_t>(move + 128);
                move = 0;
                break;
            }
        } else if (key == kKeyCtrlA) {
            move = kScanUp;
        } else if (key == kKeyCtrlB) {
            move = kScanDown;
        }
        switch (move) {
        case kScanHome: selection = 1; break;
        case kScanUp:
            do --selection; while (selection >= 1 && erased(selection));
            break;
        case kScanPgUp:
            selection -= kPageSize;
            while (selection > 0 && erased(selection)) --selection;
            break;
        case kScanEnd: selection = list.count; break;
        case kScanDown: ++selection; break;
        case kScanPgDn: selection += kPageSize; break;
        default: break;
        }
        currentAttr = windowAttr();
        drawEntryLine(list, col, row, lastHighlighted);
    } while (key == 0);
    return static_cast<uint8_t>(upperChar(static_cast<char>(key)));
}

void showSelection(int col, int row, const EntryList& list, int& selection) {
    auto erased = [&list](int i) { return isErased(list.entries[static_cast<size_t>(i)]); };
    if (selection < 1) selection = 1;
    if (selection > list.count) selection = list.count;
    while (selection < list.count && erased(selection)) ++selection;
    while (selection > 0 && erased(selection)) --selection;
    int page = pageOf(selection);
    int last = pageOf(lastHighlighted);
    if (page != last || pageIncomplete) drawPage(list, col, row, page);
    if (infoWindowShown) showEntryDetails(list, selection);
    currentAttr = attrOf(kSelectBackground, kSelectText);
    drawEntryLine(list, col, row, selection);
    lastHighlighted = selection;
}

void drawEntryLine(const EntryList& list, int col, int row, int index) {
    if (index < 1 || index > list.count) return;
    const CatalogNode* entry = list.entries[static_cast<size_t>(index)];
    std::string number = padLeft(std::to_string(index), 5);
    std::string name = entry->name().size() > kNameMax ? padRight("SPECIAL ->", 12) : padRight(entry->name(), 12);
    std::string line = number + ". " + name + " ";
    // Indices of six digits and more (lists beyond 99,999 entries) would run
    // over the box's right border: give up the closing blank, then the blank
    // after the dot.
    if (static_cast<int>(line.size()) > kLineWidth) line.pop_back();
    if (static_cast<int>(line.size()) > kLineWidth) line.erase(number.size() + 1, 1);
    if (static_cast<int>(line.size()) > kLineWidth) line.resize(kLineWidth);
    writeAt(row + 2 + (index - 1) % kPageSize, col + 1, currentAttr, line);
}

void showInfoWindow() {
    // The details above, the comment below: its two rows between a shaded
    // bar on the left and a shaded block on the right.
    constexpr int kWidth = 50;
    static const std::string comment = boxRow(kWidth, std::string{kShade, kBoxVertical} + repeated(' ', 42) +
                                                          kBoxVertical + repeated(kShade, 3));
    drawBox(31, 3,
            {boxTop(kWidth), boxRow(kWidth, " Volume:"), boxRow(kWidth, " Path  :"), boxRow(kWidth, " Size  :"),
             boxRow(kWidth, " Date  :"), boxBottom(kWidth)});
    drawBox(31, 10,
            {withTees(boxTop(kWidth, " Comments: ", 2), kBoxTeeDown, {2, 45}), comment, comment,
             withTees(boxBottom(kWidth), kBoxTeeUp, {2, 23, 45})});
    infoWindowShown = true;
}

void hideInfoWindow() {
    clearBox(31, 3, 50, 11);
    infoWindowShown = false;
    longNameShown = false;
}

namespace {

// The entry's long name on row 9, between the window's two boxes, in the
// window's colours and in its fields' columns: the name in code page 437
// ("_" for a character without a glyph there), cut with "..." to its
// field. Without a long name the row is blank, as outside the window.
void showLongName(const CatalogNode* e) {
    if (e->longName().empty()) {
        if (longNameShown) clearArea(31, 9, 80, 9, kScreenBackground);
        longNameShown = false;
        return;
    }
    std::string name = hostNameToCp437(e->longName());
    if (static_cast<int>(name.size()) > kDetailWidth) name = name.substr(0, kDetailWidth - 3) + "...";
    writeAt(9, 31, windowAttr(), "  Name  : " + padRight(name, kDetailWidth) + " ");
    longNameShown = true;
}

}  // namespace

void showEntryDetails(const EntryList& list, int index) {
    if (index < 1 || index > list.count) return;
    const CatalogNode* e = list.entries[static_cast<size_t>(index)];
    std::string_view t = e->parent ? e->parent->textView() : std::string_view();
    currentAttr = windowAttr();

    writeAt(3, 34, currentAttr, " " + std::string(e->name()) + repeated(kBoxHorizontal, 12));
    showLongName(e);

    size_t split = volumeSplit(t);
    std::string_view volume = split == std::string_view::npos ? std::string_view() : t.substr(0, split);
    volume = volume.substr(0, std::min<size_t>(volume.size(), kDetailWidth));  // up to column 79
    std::string path = fitPath(split == std::string_view::npos ? t : t.substr(split + 1), 37);
    writeAt(4, 41, currentAttr, volume);
    clearToColumn79(4, 41 + static_cast<int>(volume.size()));
    writeAt(5, 41, currentAttr, path);
    clearToColumn79(5, 41 + static_cast<int>(path.size()));

    std::string size = padLeft(wholeNumber(e->size), 8);
    std::string sizeLine;
    if (!(e->attr & kAttrDirectory)) {
        sizeLine = size + repeated(' ', 22);
    } else {
        sizeLine = size + repeated(' ', 5) + "Free Space";
        if (size.find("-1") != std::string::npos) sizeLine = "    <DIR>                  ";
    }
    // The fields run from column 41 to 79, inside the border. A figure too
    // wide to have its words beside it (free space of 25 digits and more) is
    // shown alone; none runs past the field.
    if (static_cast<int>(sizeLine.size()) > kDetailWidth) sizeLine = cutText(size, kDetailWidth);
    writeAt(6, 41, currentAttr, sizeLine);
    // A wide free-space figure shown before would otherwise leave its tail.
    clearToColumn79(6, 41 + static_cast<int>(sizeLine.size()));

    std::string dateLine;
    if (!(e->attr & kAttrDirectory)) {
        // The date word unsigned: years 2044 to 2107 set its top bit.
        int date = e->date;
        int month = (date % 512) / 32;
        int day = date % 32;
        int year = date / 512 + 1980;
        dateLine = padLeft(std::to_string(month), 2) + "-" + padLeft(std::to_string(day), 2) + "-" +
                   padLeft(std::to_string(year), 4);
    } else {
        dateLine = repeated(' ', 26);
    }
    writeAt(7, 41, currentAttr, dateLine);
    clearToColumn79(7, 41 + static_cast<int>(dateLine.size()));

    std::string_view comment = e->textView();
    writeAt(11, 35, currentAttr, repeated(' ', 40));
    writeAt(12, 35, currentAttr, repeated(' ', 40));
    writeAt(11, 35, keepAttr, comment.substr(0, std::min<size_t>(comment.size(), 40)));
    if (comment.size() > 40) writeAt(12, 35, keepAttr, comment.substr(40, 40));
}
