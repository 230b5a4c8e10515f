#include "browse/search.h"

#include <charconv>

#include "browse/list_box.h"
#include "platform/key_codes.h"
#include "reader/masks.h"
#include "screen/line_editor.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

std::string searchText;
std::string freeSpaceText;
double freeSpaceRequired = 0;
SearchKind lastSearchKind = kSearchNone;

namespace {

constexpr size_t kSearchTextMax = 80;

void waitForEsc() {
    while (getKey() != kKeyEsc) {
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when `needle` occurs in the comment with a to z in capitals. The
// comment is upper-cased into a buffer on the stack, so a search of a long
// list allocates nothing per entry.
bool commentHolds(std::string_view comment, std::string_view needle) {
    if (needle.empty() || needle.size() > comment.size()) return false;
    char upper[kTextMax];
    size_t length = std::min<size_t>(comment.size(), kTextMax);
    for (size_t i = 0; i < length; ++i) upper[i] = upperChar(comment[i]);
    return std::string_view(upper, length).find(needle) != std::string_view::npos;
}

bool entryMatches(const CatalogNode* entry, SearchKind kind) {
    switch (kind) {
    case kSearchFiles: return wildcardMatch(searchText, entry->name());
    case kSearchComments: return entry->hasText() && commentHolds(entry->textView(), searchText);
    case kSearchSpace: return entry->size > freeSpaceRequired && (entry->attr & (kAttrDirectory | kAttrVolume));
    default: return false;
    }
}

}  // namespace

void resetSearchState() {
    searchText.clear();
    freeSpaceText.clear();
    freeSpaceRequired = 0;
    lastSearchKind = kSearchNone;
}

bool parseFreeSpace(std::string_view text, double& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == digits) return false;
    if (i < text.size() && text[i] == '.') {
        size_t fraction = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i == fraction) return false;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i == exponent) return false;
    }
    if (i != text.size()) return false;
    // from_chars takes no plus sign; the syntax is checked above.
    std::string_view number = text.substr(start);
    bool negative = false;
    if (number[0] == '+' || number[0] == '-') {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    double parsed = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

int findDialog(const EntryList& list, int selection) {
    writeStatusLine(1, 24, "");
    writeStatusLine(1, 23, "search Filenames Comments or Size : ");
    char kind;
    do {
        kind = upperChar(static_cast<char>(getKey()));
    } while (kind != 'F' && kind != 'C' && kind != 'S' && kind != kKeyEsc);
    if (kind == kKeyEsc) return selection;
    if (kind == 'F' || kind == 'C') {
        writeStatusLine(1, 24, "enter search string: ");
        searchText.clear();
        editLine(searchText, 39);
        searchText = upperCased(searchText);
        return searchEntries(list, 0, static_cast<SearchKind>(kind));
    }
    writeStatusLine(1, 24, "enter Free Space required: ");
    freeSpaceText.clear();
    editLine(freeSpaceText, 10);
    double amount;
    if (parseFreeSpace(freeSpaceText, amount)) {
        freeSpaceRequired = amount;
    } else {
        freeSpaceRequired = 0;
        writeStatusLine(1, 23, "Invalid free space entry");
        writeStatusLine(1, 24, "");
        writeStatusLine(55, 24, "press <ESC> to continue");
        waitForEsc();
    }
    return searchEntries(list, 0, kSearchSpace);
}

int searchEntries(const EntryList& list, int start, SearchKind kind) {
    lastSearchKind = kind;
    int i = start;
    if (searchText.empty() && freeSpaceText.empty()) return start;
    if (kind == kSearchSpace) searchText = freeSpaceText;
    writeStatusLine(1, 23, std::string("searching ") + (kind == kSearchFiles ? "filenames" : "comments") + " for: " +
                               searchText);
    writeStatusLine(1, 24, "");
    if (kind != kSearchNone) {
        if (i < 0) i = 0;
        do ++i;
        while (i <= list.count && !entryMatches(list.entries[static_cast<size_t>(i)], kind));
        if (kind == kSearchSpace && i > list.count) {
            freeSpaceText = cutText(padLeft(wholeNumber(freeSpaceRequired), 8), kSearchTextMax);
            searchText = cutText("Entry with greater than " + freeSpaceText + " bytes free ", kSearchTextMax);
        }
    }
    if (i > list.count) {
        writeStatusLine(1, 23, searchText + " not found.");
        writeStatusLine(54, 24, "press <ESC> to continue");
        flushKeyboard();
        waitForEsc();
        i = start;
    }
    return i;
}
