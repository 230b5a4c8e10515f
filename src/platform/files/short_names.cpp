#include "platform/files/short_names.h"

#include <algorithm>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/dos_text.h"

namespace {

// The characters DOS allows in a file name: capitals, digits, the codes
// from 128 up and !#$%&'()-@^_`{}~ (a table, since every character of every
// name is looked up).
struct DosNameChars {
    bool allowed[256] = {};
    DosNameChars() {
        for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
        for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
        for (int c = 128; c < 256; ++c) allowed[c] = true;
        for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p) allowed[static_cast<unsigned char>(*p)] = true;
    }
};
const DosNameChars dosNameChars;

inline bool dosNameChar(unsigned char c) { return dosNameChars.allowed[c]; }

// A catalog marks an erased entry by the first character of its name, code
// 0xAF ("\xC2\xBB" on the host): a name read from a disk never begins with it,
// so that a file whose name does is never taken for an erased entry (hidden
// from the lists and the searches, and dropped at the next erase).
constexpr unsigned char kErasedNameMark = 0xAF;

// The 8.3 name of a host name once upper-cased, into `out`; false when the
// host name is none (too long, a character DOS does not allow or code page
// 437 has not, no base, two dots, a dot with nothing after it).
bool shortFormOf(std::string_view host, char out[12], size_t& length) {
    if (host.size() > 36) return false;  // 12 characters of at most 3 bytes
    size_t n = 0, pos = 0;
    int dot = -1;
    while (pos < host.size()) {
        unsigned char lead = static_cast<unsigned char>(host[pos]);
        unsigned char c;
        if (lead < 0x80) {
            ++pos;
            if (lead < 32 || lead == 127) return false;
            c = static_cast<unsigned char>(upperChar(static_cast<char>(lead)));
        } else {
            int code = cp437FromUnicode(decodeUtf8(host, pos));
            if (code < 128) return false;
            c = static_cast<unsigned char>(code);
        }
        if (n >= 12) return false;
        if (c == '.') {
            if (dot >= 0 || n == 0) return false;
            dot = static_cast<int>(n);
        } else if (!dosNameChar(c) || (n == 0 && c == kErasedNameMark)) {
            return false;
        }
        out[n++] = static_cast<char>(c);
        if (dot < 0 && n > 8) return false;
        if (dot >= 0 && n - static_cast<size_t>(dot) - 1 > 3) return false;
    }
    if (n == 0 || (dot >= 0 && static_cast<size_t>(dot) + 1 == n)) return false;
    length = n;
    return true;
}

// Up to maxLength characters of a part of a long name for its short name:
// blanks and dots left out, capitals, characters that code page 437 has not
// or DOS does not allow as "_".
size_t shortPartOf(std::string_view host, size_t maxLength, char* out) {
    size_t n = 0, pos = 0;
    while (pos < host.size() && n < maxLength) {
        unsigned char lead = static_cast<unsigned char>(host[pos]);
        unsigned char c;
        if (lead < 0x80) {
            ++pos;
            c = lead < 32 || lead == 127 ? '_' : lead;
        } else {
            int code = cp437FromUnicode(decodeUtf8(host, pos));
            c = code < 128 ? '_' : static_cast<unsigned char>(code);
        }
        if (c == ' ' || c == '.') continue;
        c = static_cast<unsigned char>(upperChar(static_cast<char>(c)));
        out[n] = dosNameChar(c) && !(n == 0 && c == kErasedNameMark) ? static_cast<char>(c) : '_';
        ++n;
    }
    return n;
}

// A hash of a short name (at most 12 characters): its bytes taken as two
// numbers, combined and mixed so that every byte reaches the low bits the
// tables use.
uint64_t hashName(std::string_view s) {
    uint64_t a = 0, b = 0;
    size_t n = std::min<size_t>(s.size(), 16);
    for (size_t i = 0; i < n && i < 8; ++i) a |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    for (size_t i = 8; i < n; ++i) b |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * (i - 8));
    uint64_t h = a ^ (b * 0x9E3779B97F4A7C15ull) ^ s.size();
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// The slot of a short name in the listing's table: where it is, or the
// empty one where it would go.
size_t shortSlotOf(const HostListing& listing, std::string_view name) {
    size_t mask = listing.shortSlots.size() - 1;
    size_t i = hashName(name) & mask;
    while (listing.shortSlots[i] != 0 && listing.entries[listing.shortSlots[i] - 1].shortView() != name)
        i = (i + 1) & mask;
    return i;
}

void setShort(HostListingEntry& entry, std::string_view name) {
    entry.shortLength = static_cast<uint8_t>(std::min<size_t>(name.size(), 12));
    std::memcpy(entry.shortName, name.data(), entry.shortLength);
}

uint32_t powerOfTen(int digits) {
    uint32_t p = 1;
    while (digits-- > 0) p *= 10;
    return p;
}

// The counters of the generated names, by (base as cut, extension, digit
// count): open addressing over small fixed keys, so that a directory of
// many long names costs no allocation per name.
class CounterTable {
public:
    void reset(size_t names) {
        size_t size = 16;
        while (size < names * 2) size <<= 1;
        slots_.assign(size, Slot{});
        used_ = 0;
    }
    // The counter of the key, made with `first` when new.
    uint32_t& counter(std::string_view key, uint32_t first) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = slots_[find(key)];
        if (slot.length == 0) {
            slot.length = static_cast<uint8_t>(key.size());
            std::memcpy(slot.key, key.data(), key.size());
            slot.value = first;
            ++used_;
        }
        return slot.value;
    }

private:
    struct Slot {
        uint8_t length = 0;  // 0: empty (a key is at least 2 characters)
        char key[11];
        uint32_t value = 0;
    };
    size_t find(std::string_view key) const {
        size_t mask = slots_.size() - 1;
        size_t i = hashName(key) & mask;
        while (slots_[i].length != 0 && std::string_view(slots_[i].key, slots_[i].length) != key) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (s.length != 0) slots_[find(std::string_view(s.key, s.length))] = s;
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// One per thread, so that directories may be listed side by side.
thread_local CounterTable counterTable;

}  // namespace

bool isValidShortForm(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    if (static_cast<unsigned char>(base[0]) == kErasedNameMark) return false;
    for (char c : base)
        if (!dosNameChar(static_cast<unsigned char>(c))) return false;
    for (char c : ext)
        if (!dosNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

const HostListingEntry* HostListing::findShort(std::string_view shortName) const {
    if (shortSlots.empty()) return nullptr;
    uint32_t index = shortSlots[shortSlotOf(*this, shortName)];
    return index ? &entries[index - 1] : nullptr;
}

void assignShortNames(HostListing& listing) {
    std::vector<HostListingEntry>& entries = listing.entries;
    size_t tableSize = 16;
    while (tableSize < entries.size() * 2) tableSize <<= 1;
    listing.shortSlots.assign(tableSize, 0);
    // First the names that are 8.3 names already, each to the first of the
    // names that differ only in case; then the others, in byte order.
    std::vector<uint32_t> others;
    char form[12];
    size_t formLength;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        HostListingEntry& e = entries[i];
        e.shortLength = 0;
        if (shortFormOf(listing.hostName(e), form, formLength)) {
            std::string_view upper(form, formLength);
            size_t slot = shortSlotOf(listing, upper);
            if (listing.shortSlots[slot] == 0) {
                setShort(e, upper);
                listing.shortSlots[slot] = i + 1;
                continue;
            }
        }
        others.push_back(i);
    }
    // The counter of each (base as cut, extension, digit count) goes only
    // up, so every candidate is tried at most once per counter.
    CounterTable& counters = counterTable;
    counters.reset(others.size());
    for (uint32_t i : others) {
        HostListingEntry& e = entries[i];
        std::string_view name = listing.hostName(e);
        size_t start = name.find_first_not_of('.');
        name.remove_prefix(start == std::string_view::npos ? name.size() : start);
        size_t lastDot = name.rfind('.');
        char base[6], ext[3];
        size_t baseLength = shortPartOf(name.substr(0, lastDot), 6, base);
        size_t extLength = lastDot == std::string_view::npos ? 0 : shortPartOf(name.substr(lastDot + 1), 3, ext);
        for (int digits = 1; digits <= 7 && e.shortLength == 0; ++digits) {
            size_t keep = std::min(baseLength, static_cast<size_t>(7 - digits));
            char key[11];
            std::memcpy(key, base, keep);
            key[keep] = '.';
            std::memcpy(key + keep + 1, ext, extLength);
            key[keep + 1 + extLength] = static_cast<char>('0' + digits);
            uint32_t limit = powerOfTen(digits);
            uint32_t& n = counters.counter(std::string_view(key, keep + 2 + extLength),
                                               digits == 1 ? 1u : powerOfTen(digits - 1));
            char candidate[12];
            std::memcpy(candidate, base, keep);
            candidate[keep] = '~';
            for (; n < limit; ++n) {
                size_t length = keep + 1;
                for (uint32_t p = powerOfTen(digits - 1); p > 0; p /= 10) candidate[length++] = static_cast<char>('0' + n / p % 10);
                if (extLength) {
                    candidate[length++] = '.';
                    std::memcpy(candidate + length, ext, extLength);
                    length += extLength;
                }
                std::string_view shortName(candidate, length);
                size_t slot = shortSlotOf(listing, shortName);
                if (listing.shortSlots[slot] != 0) continue;
                setShort(e, shortName);
                listing.shortSlots[slot] = i + 1;
                ++n;
                break;
            }
        }
        // Past ~9999999 a name gets no short name and the search leaves it out.
    }
}
