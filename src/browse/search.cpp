/*
 * Finds entries by file name, comment or free space, and runs the dialog that asks for the search.
 * findDialog stores what was typed in the shared search variables and calls searchEntries, which
 * shows the messages and leaves the walk through the list to firstMatch. Those variables outlive
 * the call, so a later search can go on with the same text or amount. setFileNameSearch fills them
 * without a dialog and also keeps the mask as given, which fileNameMask uses while searchText is
 * unchanged.
 */
#include "browse/search.h"

#include <algorithm>
#include <charconv>

#include "browse/list_box.h"
#include "platform/files/host_names.h"
#include "platform/host/cp437.h"
#include "platform/term/key_codes.h"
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

// The mask of tavix find as given, and the searchText made from it: while
// searchText is that, long names are matched with the mask as given.
struct ShellMask {
    std::string utf8;
    std::string madeText;
    bool fitsCodePage = true;  // no character of it that code page 437 lacks
};
ShellMask shellMask;

}  // namespace

// Only the comment is raised to capitals, so the needle must already be in capitals. An empty
// needle matches nothing.
bool commentHolds(std::string_view comment, std::string_view needle) {
    if (needle.empty() || needle.size() > comment.size()) return false;
    // The size test above keeps this subtraction from wrapping below zero. With "Old disk" and
    // "DISK" last is 8 - 4 = 4: the d at 2 fails on its second character, the one at 4 matches.
    size_t last = comment.size() - needle.size();
    for (size_t p = 0; p <= last; ++p) {
        if (upperChar(comment[p]) != needle[0]) continue;
        size_t k = 1;
        while (k < needle.size() && upperChar(comment[p + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

FindMask fileNameMask() {
    FindMask mask = findMaskOf(searchText);
    // Comparing the text itself means that a new search string typed in the dialog puts the shell
    // mask out of use without any reset.
    if (shellMask.madeText == searchText) {
        mask.longForm = shellMask.utf8;
        mask.matchesShortNames = shellMask.fitsCodePage;
    }
    return mask;
}

// The entries are taken sixteen at a time: first their nodes and comments
// are asked for, all together, then they are examined. A long list's nodes
// and comments lie all over memory, and examined one by one each entry's
// would be waited for in turn.
int firstMatch(const EntryList& list, int from, SearchKind kind) {
    constexpr int kBlock = 16;
    auto entry = [&list](int i) { return list.entries[static_cast<size_t>(i)]; };
    FindMask mask;
    if (kind == kSearchFiles) mask = fileNameMask();
    for (int i = from; i < from + kBlock && i <= list.count; ++i) __builtin_prefetch(entry(i));
    for (int first = from; first <= list.count; first += kBlock) {
        int last = std::min(list.count, first + kBlock - 1);
        // The next block's nodes are requested while this one is examined. With 40 entries from 1
        // on, entries 17 to 32 are requested during 1 to 16, and 33 to 40 during 17 to 32.
        for (int i = last + 1; i <= last + kBlock && i <= list.count; ++i) __builtin_prefetch(entry(i));
        if (kind == kSearchComments) {
            // The text pointers are kept from the first pass, so the second goes straight to the
            // comments requested there.
            const NodeText* texts[kBlock];
            for (int i = first; i <= last; ++i) {
                const NodeText* text = entry(i)->text();
                texts[i - first] = text;
                if (!text) continue;
                // Its length and characters, 81 bytes, span two lines or three.
                __builtin_prefetch(&text->length);
                __builtin_prefetch(text->chars + kTextMax / 2);
                __builtin_prefetch(text->chars + kTextMax - 1);
            }
            for (int i = first; i <= last; ++i)
                if (texts[i - first] && commentHolds(texts[i - first]->view(), searchText)) return i;
            continue;
        }
        for (int i = first; i <= last; ++i)
            if (fieldsMatch(fieldsOf(entry(i)), kind, mask)) return i;
    }
    return list.count + 1;
}

void setFileNameSearch(std::string_view utf8Mask) {
    std::string cp437 = hostNameToCp437(utf8Mask);
    searchText = upperCased(cp437);
    // Converting back shows whether anything was lost: "€" becomes "_", which differs from the
    // mask given, so fitsCodePage is false. searchText must be set first, as it is copied into
    // madeText here.
    shellMask = {std::string(utf8Mask), searchText, cp437ToUtf8(cp437) == utf8Mask};
}

void resetSearchState() {
    searchText.clear();
    shellMask = ShellMask{};
    freeSpaceText.clear();
    freeSpaceRequired = 0;
    lastSearchKind = kSearchNone;
}

// `value` is written only on success. " +1.5E3" gives 1500, while "1.", ".5" and "5 " are refused.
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
    // At least one digit was found above, so `number` is not empty here or after its sign is
    // removed.
    if (number[0] == '+' || number[0] == '-') {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    double parsed = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    // Correct syntax can still be out of range: "1E999" fails here.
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
        // The enum values are the key letters themselves, so the key converts directly. Starting
        // at 0 makes entry 1 the first one examined.
        return searchEntries(list, 0, static_cast<SearchKind>(kind));
    }
    writeStatusLine(1, 24, "enter Free Space required: ");
    freeSpaceText.clear();
    editLine(freeSpaceText, 10);
    double amount;
    if (parseFreeSpace(freeSpaceText, amount)) {
        freeSpaceRequired = amount;
    } else {
        // The search still runs after the message, with 0 as the amount to exceed.
        freeSpaceRequired = 0;
        showStatusLines("Invalid free space entry", "", 55, "press <ESC> to continue");
        waitForEsc();
    }
    return searchEntries(list, 0, kSearchSpace);
}

int searchEntries(const EntryList& list, int start, SearchKind kind) {
    // Recorded before the early return below, so the kind is remembered even when there is nothing
    // to search for.
    lastSearchKind = kind;
    int i = start;
    if (searchText.empty() && freeSpaceText.empty()) return start;
    if (kind == kSearchSpace) searchText = freeSpaceText;
    writeStatusLine(1, 23, std::string("searching ") + (kind == kSearchFiles ? "filenames" : "comments") + " for: " +
                               searchText);
    writeStatusLine(1, 24, "");
    if (kind != kSearchNone) {
        // The entry at `start` is skipped, so repeating from a match at 5 begins at 6; a negative
        // start counts as 0.
        i = firstMatch(list, std::max(i, 0) + 1, kind);
        if (kind == kSearchSpace && i > list.count) {
            // The amount is shown rounded and padded to eight places: 100000 gets two leading
            // blanks.
            freeSpaceText = cutText(padLeft(wholeNumber(freeSpaceRequired), 8), kSearchTextMax);
            searchText = cutText("Entry with greater than " + freeSpaceText + " bytes free ", kSearchTextMax);
        }
    }
    if (i > list.count) {
        writeStatusLine(1, 23, searchText + " not found.");
        writeStatusLine(54, 24, "press <ESC> to continue");
        // Keys typed ahead are dropped, so an earlier Esc cannot dismiss the message before it is
        // read.
        flushKeyboard();
        waitForEsc();
        i = start;
    }
    return i;
}
