#include "browse/entry_sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/key_codes.h"
#include "screen/colors.h"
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

constexpr size_t kPathKeyMax = 255;

std::string pathKey(const CatalogNode* node) {
    std::string key(node->parent ? node->parent->textView() : std::string_view());
    key += node->name();
    if (key.size() > kPathKeyMax) key.resize(kPathKeyMax);
    return key;
}

// --- Ranking: the entries put once in the order the comparison defines. ---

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
        const CatalogNode* node = list.entries[i + 1];
        PackedKey& key = keys[i];
        key.index = static_cast<uint32_t>(i);
        uint64_t high, low;
        packName(node->name(), high, low);
        switch (field) {
        case 'F': key = {high, low, 0, key.index}; break;
        case 'E': key = {packExtension(extensionOf(node->name())), high, low, key.index}; break;
        case 'D': key = {static_cast<uint64_t>(static_cast<int16_t>(node->date) + 32768), high, low, key.index}; break;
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

// The path key compared without building it: the parent's text followed
// by the name.
struct PathParts {
    std::string_view text, name;
    uint32_t index;
};

int comparePaths(const PathParts& x, const PathParts& y) {
    if (x.text.data() == y.text.data() && x.text.size() == y.text.size()) return compareTexts(x.name, y.name);
    size_t xLength = std::min(x.text.size() + x.name.size(), kPathKeyMax);
    size_t yLength = std::min(y.text.size() + y.name.size(), kPathKeyMax);
    size_t n = std::min(xLength, yLength);
    auto at = [](const PathParts& p, size_t i) {
        return static_cast<unsigned char>(i < p.text.size() ? p.text[i] : p.name[i - p.text.size()]);
    };
    // Compare a piece at a time: up to the end of the shorter text, then on.
    size_t i = 0;
    size_t common = std::min({x.text.size(), y.text.size(), n});
    if (common) {
        int c = std::memcmp(x.text.data(), y.text.data(), common);
        if (c != 0) return c;
        i = common;
    }
    for (; i < n; ++i) {
        unsigned char a = at(x, i), b = at(y, i);
        if (a != b) return a < b ? -1 : 1;
    }
    return xLength < yLength ? -1 : (xLength > yLength ? 1 : 0);
}

std::vector<uint32_t> rankByPaths(const EntryList& list) {
    size_t n = static_cast<size_t>(list.count);
    std::vector<PathParts> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const CatalogNode* node = list.entries[i + 1];
        keys[i] = {node->parent ? node->parent->textView() : std::string_view(), node->name(), static_cast<uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const PathParts& x, const PathParts& y) { return comparePaths(x, y) < 0; });
    std::vector<uint32_t> rank(n);
    uint32_t current = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && comparePaths(keys[k - 1], keys[k]) != 0) ++current;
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

// Window text with the blink bit, on the window background.
int16_t blinkingWindowAttr() { return attrOnBackground(kWindowBackground, colorOf(kWindowText) + kBlinkBit); }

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
        int16_t da = static_cast<int16_t>(a->date), db = static_cast<int16_t>(b->date);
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
            size_t j = i;
            while (true) {
                std::swap(k[j], k[j + gap]);
                if (++exchanges > exchangeLimit) {
                    stopped = true;
                    break;
                }
                if (j < gap) break;
                j -= gap;
                if ((k[j] >> 32) <= (k[j + gap] >> 32)) break;
            }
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
    static const std::string top = "\xDA" + std::string(12, '\xC4') + " Sort " + std::string(12, '\xC4') + "\xBF";
    static const std::string blank = "\xB3" + std::string(30, ' ') + "\xB3";
    static const std::string question = "\xB3 Sort on which field?         \xB3";
    static const std::string bottom = "\xC0" + std::string(30, '\xC4') + "\xD9";
    int16_t box = attrOf(kWindowBackground, kWindowText);
    currentAttr = box;
    writeAt(15, 39, box, top);
    writeAt(16, 39, box, blank);
    writeAt(17, 39, box, question);
    for (int row = 18; row <= 20; ++row) writeAt(row, 39, box, blank);
    writeAt(21, 39, box, bottom);
    writeStatusLine(1, 23, "  Filename   Extension   Path   Date   Size");
    writeStatusLine(1, 24, "");
    writeStatusLine(65, 24, "<ESC> to exit");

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
            writeStatusLine(1, 23, "");
            writeStatusLine(1, 24, "");
            currentAttr = blinkingWindowAttr();
            writeAt(20, 50, currentAttr, "Sorting...");
            sortEntries(list, field, order);
        }
    }
    clearArea(39, 15, 80, 21, kScreenBackground);
}
