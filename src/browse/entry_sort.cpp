#include "browse/entry_sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/term/key_codes.h"
#include "screen/colors.h"
#include "screen/dialog_box.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

// The extension of a name: from its first "." on, at most 4 characters; the
// empty text for a name without a dot.
std::string_view extensionOf(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot, 4);
}

// Text order: character codes from the first on, a leading part the
// smaller. Negative, zero or positive.
int compareTexts(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The path key: the directory's whole path and the name. (Cut to any length
// it would let two directories' entries pass for one directory's.)
std::string pathKey(const CatalogNode* node) {
    std::string key(node->parent ? node->parent->textView() : std::string_view());
    key += node->name();
    return key;
}

// --- Ranking: the entries put once in the order the comparison defines. ---

// The nodes of a large list lie all over memory: ask for the one a few
// places ahead while this one is read.
constexpr size_t kPrefetchAhead = 16;
void prefetchEntry(const EntryList& list, size_t index) {
    if (index <= static_cast<size_t>(list.count)) __builtin_prefetch(list.entries[index]);
}

// A name as two words that compare like the texts: the characters big-end
// first, padded with zeros, the length last (a leading part, padded with
// zeros, is never greater, and the length then tells it smaller).
void packName(std::string_view name, uint64_t& high, uint64_t& low) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 12));
    high = 0;
    low = 0;
    for (int i = 0; i < 8; ++i) high = (high << 8) | bytes[i];
    for (int i = 8; i < 12; ++i) low = (low << 8) | bytes[i];
    low = (low << 8) | static_cast<uint64_t>(name.size());
}

// An extension of up to 4 characters in one word, by the same rule.
uint64_t packExtension(std::string_view ext) {
    uint64_t word = 0;
    for (size_t i = 0; i < 4; ++i) word = (word << 8) | (i < ext.size() ? static_cast<unsigned char>(ext[i]) : 0);
    return (word << 8) | ext.size();
}

// A size as a word whose unsigned order is the order of the real numbers.
uint64_t packSize(double size) {
    if (size == 0) size = 0;  // -0 and 0 are equal
    uint64_t bits = std::bit_cast<uint64_t>(size);
    return (bits >> 63) ? ~bits : bits | (1ull << 63);
}

struct PackedKey {
    uint64_t first, second, third;
    uint32_t index;
};

bool packedLess(const PackedKey& x, const PackedKey& y) {
    if (x.first != y.first) return x.first < y.first;
    if (x.second != y.second) return x.second < y.second;
    return x.third < y.third;
}

bool packedEqual(const PackedKey& x, const PackedKey& y) {
    return x.first == y.first && x.second == y.second && x.third == y.third;
}

// rank[i - 1] for entry i: equal keys get equal ranks, a greater key a
// greater rank.
std::vector<uint32_t> rankByPackedKeys(const EntryList& list, char field) {
    size_t n = static_cast<size_t>(list.count);
    std::vector<PackedKey> keys(n);
    for (size_t i = 0; i < n; ++i) {
        prefetchEntry(list, i + 1 + kPrefetchAhead);
        const CatalogNode* node = list.entries[i + 1];
        PackedKey& key = keys[i];
        key.index = static_cast<uint32_t>(i);
        uint64_t high, low;
        packName(node->name(), high, low);
        switch (field) {
        case 'F': key = {high, low, 0, key.index}; break;
        case 'E': key = {packExtension(extensionOf(node->name())), high, low, key.index}; break;
        case 'D': key = {static_cast<uint64_t>(node->date), high, low, key.index}; break;
        case 'S': key = {packSize(node->size), high, low, key.index}; break;
        default: break;
        }
    }
    std::sort(keys.begin(), keys.end(), packedLess);
    std::vector<uint32_t> rank(n);
    uint32_t current = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && !packedEqual(keys[k - 1], keys[k])) ++current;
        rank[keys[k].index] = current;
    }
    return rank;
}

// The path key's first 32 characters in four words, by the rule of
// packName, and its length; keys that agree there and are both longer are
// told apart by the rest of their characters.
struct PathKey {
    uint64_t words[4];
    uint32_t index;
    uint32_t length;
};

constexpr size_t kPathWords = 4;
constexpr size_t kPackedPath = 8 * kPathWords;

struct PathParts {
    std::string_view text, name;
    size_t length() const { return text.size() + name.size(); }
    unsigned char at(size_t i) const {
        return static_cast<unsigned char>(i < text.size() ? text[i] : name[i - text.size()]);
    }
};

PathParts pathParts(const CatalogNode* node) {
    return {node->parent ? node->parent->textView() : std::string_view(), node->name()};
}

PathKey packPath(const CatalogNode* node, uint32_t index) {
    PathParts parts = pathParts(node);
    PathKey key{};
    size_t length = parts.length();
    for (size_t w = 0; w < kPathWords; ++w) {
        uint64_t word = 0;
        for (size_t b = 0; b < 8; ++b) {
            size_t i = 8 * w + b;
            word = (word << 8) | (i < length ? parts.at(i) : 0);
        }
        key.words[w] = word;
    }
    key.index = index;
    key.length = static_cast<uint32_t>(length);
    return key;
}

int compareLengths(const PathKey& x, const PathKey& y) {
    return x.length < y.length ? -1 : (x.length > y.length ? 1 : 0);
}

// comparePathKeys past the packed characters of two longer keys; apart, so
// that the common case, settled by the packed words, stays a short call.
[[gnu::noinline]] int compareBeyondPacked(const PathKey& x, const PathKey& y, const EntryList& list) {
    PathParts a = pathParts(list.entries[x.index + 1]);
    PathParts b = pathParts(list.entries[y.index + 1]);
    size_t n = std::min<size_t>(x.length, y.length);
    size_t i = kPackedPath;
    // Entries of one directory share its text: only their names differ.
    if (a.text.data() == b.text.data() && a.text.size() == b.text.size()) i = std::max(i, a.text.size());
    for (; i < n; ++i)
        if (a.at(i) != b.at(i)) return a.at(i) < b.at(i) ? -1 : 1;
    return compareLengths(x, y);
}

// Negative, zero or positive, as the path keys compare as texts.
int comparePathKeys(const PathKey& x, const PathKey& y, const EntryList& list) {
    for (size_t w = 0; w < kPathWords; ++w)
        if (x.words[w] != y.words[w]) return x.words[w] < y.words[w] ? -1 : 1;
    if (x.length > kPackedPath && y.length > kPackedPath) return compareBeyondPacked(x, y, list);
    // Otherwise one is a leading part of the other (the zeros it was padded
    // with having matched), or they are equal.
    return compareLengths(x, y);
}

std::vector<uint32_t> rankByPaths(const EntryList& list) {
    size_t n = static_cast<size_t>(list.count);
    std::vector<PathKey> keys(n);
    for (size_t i = 0; i < n; ++i) {
        prefetchEntry(list, i + 1 + kPrefetchAhead);
        keys[i] = packPath(list.entries[i + 1], static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end(),
              [&list](const PathKey& x, const PathKey& y) { return comparePathKeys(x, y, list) < 0; });
    std::vector<uint32_t> rank(n);
    uint32_t current = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && comparePathKeys(keys[k - 1], keys[k], list) != 0) ++current;
        rank[keys[k].index] = current;
    }
    return rank;
}

// The sort as written, one entryGreater per comparison: for sizes that are
// not numbers, which no order of ranks can stand for.
void sortByComparisons(EntryList& list, char field, char order) {
    int n = list.count;
    auto& e = list.entries;
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = 1; i <= n - gap; ++i) {
            if (!entryGreater(e[i], order, e[i + gap], field)) continue;
            int j = i;
            do {
                std::swap(e[j], e[j + gap]);
                j -= gap;
            } while (j >= 1 && entryGreater(e[j], order, e[j + gap], field));
        }
    }
}

constexpr uint64_t kIndexMask = 0xFFFFFFFFull;

// Each chain of keys `gap` apart in stable order of rank.
void sortChains(std::vector<uint64_t>& keys, size_t gap) {
    std::vector<uint64_t> chain;
    chain.reserve(keys.size() / gap + 1);
    for (size_t start = 0; start < gap; ++start) {
        chain.clear();
        for (size_t p = start; p < keys.size(); p += gap) chain.push_back(keys[p]);
        std::stable_sort(chain.begin(), chain.end(), [](uint64_t x, uint64_t y) { return (x >> 32) < (y >> 32); });
        size_t k = 0;
        for (size_t p = start; p < keys.size(); p += gap) keys[p] = chain[k++];
    }
}

char readAnswer(std::string_view answers) {
    while (true) {
        char key = upperChar(static_cast<char>(getKey()));
        if (key == kKeyEsc || (key != 0 && answers.find(key) != std::string_view::npos)) return key;
    }
}

}  // namespace

bool entryGreater(const CatalogNode* a, char order, const CatalogNode* b, char field) {
    if (order == 'D') std::swap(a, b);
    switch (field) {
    case 'F': return compareTexts(a->name(), b->name()) > 0;
    case 'E': {
        int c = compareTexts(extensionOf(a->name()), extensionOf(b->name()));
        return c > 0 || (c == 0 && compareTexts(a->name(), b->name()) > 0);
    }
    case 'P': return compareTexts(pathKey(a), pathKey(b)) > 0;
    case 'D': {
        // The date words compare unsigned: a year field of 64 and more
        // (2044 to 2107) is a later date, not a negative number.
        uint16_t da = a->date, db = b->date;
        return da > db || (da == db && compareTexts(a->name(), b->name()) > 0);
    }
    case 'S': return a->size > b->size || (a->size == b->size && compareTexts(a->name(), b->name()) > 0);
    default: return false;
    }
}

uint64_t passExchangeLimit(uint64_t n) { return 8 * n + 64; }

void shellSortKeys(std::vector<uint64_t>& keys, uint64_t exchangeLimit) {
    size_t n = keys.size();
    uint64_t* k = keys.data();
    for (size_t gap = n / 2; gap > 0; gap /= 2) {
        uint64_t exchanges = 0;
        bool stopped = false;
        for (size_t i = 0; i + gap < n && !stopped; ++i) {
            if ((k[i] >> 32) <= (k[i + gap] >> 32)) continue;
            // The exchanges move the key at i + gap down its chain past every
            // greater one: shift those up one place each and put it in the
            // place left free, which ends the same.
            uint64_t moving = k[i + gap];
            uint64_t rank = moving >> 32;
            size_t hole = i + gap;
            size_t j = i;
            while (true) {
                k[hole] = k[j];
                hole = j;
                if (++exchanges > exchangeLimit) {
                    stopped = true;
                    break;
                }
                if (j < gap) break;
                j -= gap;
                if ((k[j] >> 32) <= rank) break;
            }
            k[hole] = moving;
        }
        if (stopped) sortChains(keys, gap);
    }
}

void sortEntries(EntryList& list, char field, char order) {
    if (list.count < 2) return;
    if (std::string_view("FEPDS").find(field) == std::string_view::npos) return;  // no entry is greater
    if (field == 'S') {
        for (int i = 1; i <= list.count; ++i)
            if (std::isnan(list.entries[static_cast<size_t>(i)]->size)) {
                sortByComparisons(list, field, order);
                return;
            }
    }
    std::vector<uint32_t> rank = field == 'P' ? rankByPaths(list) : rankByPackedKeys(list, field);
    size_t n = rank.size();
    uint32_t top = n ? *std::max_element(rank.begin(), rank.end()) : 0;
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) {
        // Descending: a is greater than b when b's rank is the greater one.
        uint64_t r = order == 'D' ? top - rank[i] : rank[i];
        keys[i] = (r << 32) | i;
    }
    rank = {};
    shellSortKeys(keys, passExchangeLimit(n));
    std::vector<CatalogNode*> original(list.entries.begin() + 1, list.entries.end());
    for (size_t i = 0; i < n; ++i) list.entries[i + 1] = original[keys[i] & kIndexMask];
}

void sortDialog(EntryList& list) {
    constexpr int kWidth = 32;
    const std::string blank = boxRow(kWidth);
    drawBox(39, 15,
            {boxTop(kWidth, " Sort "), blank, boxRow(kWidth, " Sort on which field?"), blank, blank, blank,
             boxBottom(kWidth)});
    const int16_t box = windowAttr();
    showStatusLines("  Filename   Extension   Path   Date   Size", "", 65, "<ESC> to exit");

    char field = readAnswer("FEPDS");
    if (field != kKeyEsc) {
        std::string_view fieldName;
        switch (field) {
        case 'F': fieldName = "Filename "; break;
        case 'E': fieldName = "Extension"; break;
        case 'P': fieldName = "Path     "; break;
        case 'D': fieldName = "Date     "; break;
        default: fieldName = "Size     "; break;
        }
        currentAttr = box;
        writeAt(17, 41, box, "Sort field: " + std::string(fieldName));
        writeAt(18, 41, box, "Sort order? ");
        writeStatusLine(1, 23, "  Ascending  Descending");
        char order = readAnswer("AD");
        writeStatusLine(1, 23, "");
        if (order != kKeyEsc) {
            currentAttr = box;
            writeAt(18, 41, box, std::string("Sort order: ") + (order == 'A' ? "Ascending" : "Descending"));
            clearStatusLines();
            currentAttr = blinkingWindowAttr();
            writeAt(20, 50, currentAttr, "Sorting...");
            updateScreenNow();
            sortEntries(list, field, order);
        }
    }
    clearBox(39, 15, 42, 7);  // the box and its rows on to column 80
}
