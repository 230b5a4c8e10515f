#include "platform/host_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_text.h"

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

// The host name in code page 437 with a to z in capitals; false when some
// character has no code page 437 code (or is a control character), so that
// the name cannot be given back exactly.
bool exactCp437Upper(std::string_view hostName, std::string& out) {
    out.clear();
    size_t pos = 0;
    while (pos < hostName.size()) {
        unsigned char lead = static_cast<unsigned char>(hostName[pos]);
        if (lead < 0x80) {  // the common case, without the decoder
            if (lead < 32 || lead == 127) return false;
            out += upperChar(static_cast<char>(lead));
            ++pos;
            continue;
        }
        char32_t ch = decodeUtf8(hostName, pos);
        int code = cp437FromUnicode(ch);
        if (code < 128) return false;  // U+FFFD or a character without a code
        out += static_cast<char>(code);
    }
    return true;
}

bool isValidShortForm(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    for (char c : base)
        if (!dosNameChar(static_cast<unsigned char>(c))) return false;
    for (char c : ext)
        if (!dosNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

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
        } else if (!dosNameChar(c)) {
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
        out[n++] = dosNameChar(c) ? static_cast<char>(c) : '_';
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

struct CachedListing {
    std::string path;
    std::shared_ptr<const HostListing> listing;
};

std::vector<CachedListing>& cache() {
    static std::vector<CachedListing> listings;
    return listings;
}

// True when `ancestor` is `path` or a directory above it.
bool isAncestorOrSelf(const std::string& ancestor, const std::string& path) {
    if (ancestor == path) return true;
    if (ancestor == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

void fillIdentity(HostListing& listing, const struct stat& st) {
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.mtimeSec = st.st_mtim.tv_sec;
    listing.mtimeNsec = st.st_mtim.tv_nsec;
    listing.ctimeSec = st.st_ctim.tv_sec;
    listing.ctimeNsec = st.st_ctim.tv_nsec;
}

bool unchanged(const HostListing& listing, const struct stat& st) {
    return listing.device == st.st_dev && listing.inode == st.st_ino && listing.mtimeSec == st.st_mtim.tv_sec &&
           listing.mtimeNsec == st.st_mtim.tv_nsec && listing.ctimeSec == st.st_ctim.tv_sec &&
           listing.ctimeNsec == st.st_ctim.tv_nsec;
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

std::shared_ptr<HostListing> readListing(const std::string& hostDir, int& error, int* keepFd) {
    int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = errno;
        close(fd);
        return nullptr;
    }
    auto listing = std::make_shared<HostListing>();
    fillIdentity(*listing, st);
    // The directory's records straight from the host, a block at a time.
    alignas(8) static char buffer[64 * 1024];
    error = 0;
    while (true) {
        ssize_t n = getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;  // a read error: the listing would be incomplete
            close(fd);
            return nullptr;
        }
        if (n == 0) break;
        if (listing->entries.empty()) {  // room for about as many again as the first block holds
            listing->entries.reserve(static_cast<size_t>(n) / 16);
            listing->names.reserve(static_cast<size_t>(n));
        }
        for (ssize_t at = 0; at < n;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            size_t length = std::strlen(name);
            HostListingEntry e{};
            e.nameOffset = static_cast<uint32_t>(listing->names.size());
            e.nameLength = static_cast<uint16_t>(length);
            e.type = entry->d_type;
            listing->names.append(name, length + 1);  // with its zero, for the host calls
            listing->entries.push_back(e);
        }
    }
    if (keepFd)
        *keepFd = fd;
    else
        close(fd);
    // Byte order, compared first by the leading eight bytes as one number.
    const char* names = listing->names.data();
    struct Keyed {
        uint64_t prefix;
        HostListingEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(listing->entries.size());
    for (const HostListingEntry& e : listing->entries) {
        uint64_t prefix = 0;
        for (size_t i = 0; i < 8; ++i)
            prefix = prefix << 8 | (i < e.nameLength ? static_cast<unsigned char>(names[e.nameOffset + i]) : 0u);
        keyed.push_back({prefix, e});
    }
    std::sort(keyed.begin(), keyed.end(), [names](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (a.entry.nameLength <= 8 || b.entry.nameLength <= 8) return a.entry.nameLength < b.entry.nameLength;
        int c = std::memcmp(names + a.entry.nameOffset + 8, names + b.entry.nameOffset + 8,
                            std::min(a.entry.nameLength, b.entry.nameLength) - 8u);
        return c != 0 ? c < 0 : a.entry.nameLength < b.entry.nameLength;
    });
    for (size_t i = 0; i < keyed.size(); ++i) listing->entries[i] = keyed[i].entry;
    assignShortNames(*listing);
    return listing;
}

void storeInCache(const std::string& hostDir, std::shared_ptr<const HostListing> listing) {
    auto& listings = cache();
    // Keep the listings of the directories above this one; a sibling's, or
    // anything below it, will not be asked for again on a walk down.
    listings.erase(std::remove_if(listings.begin(), listings.end(),
                                  [&](const CachedListing& c) {
                                      return c.path == hostDir || !isAncestorOrSelf(c.path, hostDir);
                                  }),
                   listings.end());
    listings.push_back(CachedListing{hostDir, std::move(listing)});
}

}  // namespace

const HostListingEntry* HostListing::findShort(std::string_view shortName) const {
    if (shortSlots.empty()) return nullptr;
    uint32_t index = shortSlots[shortSlotOf(*this, shortName)];
    return index ? &entries[index - 1] : nullptr;
}

std::string hostNameToCp437(std::string_view hostName) {
    std::string out;
    out.reserve(hostName.size());
    size_t pos = 0;
    while (pos < hostName.size()) {
        char32_t ch = decodeUtf8(hostName, pos);
        int code = ch >= 32 ? cp437FromUnicode(ch) : -1;
        out += code < 0 || code == 127 ? '_' : static_cast<char>(code);
    }
    return out;
}

std::string dosNameToHost(std::string_view dosName) { return cp437ToUtf8(dosName); }

namespace {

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

CounterTable counterTable;

}  // namespace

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
    counterTable.reset(others.size());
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
            uint32_t& n = counterTable.counter(std::string_view(key, keep + 2 + extLength),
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

std::shared_ptr<const HostListing> listHostDirectory(const std::string& hostDir, int& error, int* keepFd) {
    error = 0;
    std::shared_ptr<HostListing> listing = readListing(hostDir, error, keepFd);
    if (!listing) return nullptr;
    storeInCache(hostDir, listing);
    return listing;
}

void forgetHostListings() { cache().clear(); }

namespace {

// The cached listing of the directory while the directory is unchanged.
CachedListing* freshListing(const std::string& hostDir) {
    for (CachedListing& c : cache()) {
        if (c.path != hostDir) continue;
        struct stat st;
        if (stat(hostDir.c_str(), &st) == 0 && unchanged(*c.listing, st)) return &c;
        return nullptr;
    }
    return nullptr;
}

// The entry of the exact host name in the listing (names are in byte order).
const HostListingEntry* findExact(const HostListing& listing, std::string_view name) {
    auto it = std::lower_bound(listing.entries.begin(), listing.entries.end(), name,
                               [&listing](const HostListingEntry& e, std::string_view n) { return listing.hostName(e) < n; });
    return it != listing.entries.end() && listing.hostName(*it) == name ? &*it : nullptr;
}

// The entry a DOS name finds in any case, else by short name.
const HostListingEntry* findAnyCaseOrShort(const HostListing& listing, const std::string& wanted) {
    if (isValidShortForm(wanted)) {
        // An 8.3 name matches in any case exactly the host names that are
        // that name once upper-cased, and the first of them in byte order
        // holds it as its short name; else it is a generated one.
        return listing.findShort(wanted);
    }
    std::string upper;
    for (const HostListingEntry& e : listing.entries)
        if (exactCp437Upper(listing.hostName(e), upper) && upper == wanted) return &e;
    return nullptr;
}

bool present(const std::string& hostDir, std::string_view hostName, struct stat& st) {
    std::string path = hostDir;
    if (path.empty() || path.back() != '/') path += '/';
    path += hostName;
    return lstat(path.c_str(), &st) == 0;
}

// Exact (when `withExact`), any case, short name, in a listing that may be
// stale: a name found is confirmed on the host. When none is confirmed, the
// directory is listed afresh (a name made since the listing, within the
// grain of its time stamps) and looked up once more.
bool lookUp(const std::string& hostDir, std::string_view dosName, bool withExact, CachedListing* cached,
            std::string& hostName, struct stat& st) {
    std::string exact = dosNameToHost(dosName);
    std::string wanted = upperAscii(dosName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!cached) {
            int error;
            if (!listHostDirectory(hostDir, error)) return false;
            cached = &cache().back();
            attempt = 1;
        }
        const HostListing& listing = *cached->listing;
        const HostListingEntry* e = withExact ? findExact(listing, exact) : nullptr;
        if (!e) e = findAnyCaseOrShort(listing, wanted);
        if (e && present(hostDir, listing.hostName(*e), st)) {
            hostName = std::string(listing.hostName(*e));
            return true;
        }
        cached = nullptr;
    }
    return false;
}

}  // namespace

bool findHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName) {
    struct stat st;
    return lookUp(hostDir, dosName, false, freshListing(hostDir), hostName, st);
}

bool lookupHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName, struct stat& st) {
    CachedListing* cached = freshListing(hostDir);
    if (!cached) {
        // Without a listing at hand, the exact name costs one look.
        std::string exact = dosNameToHost(dosName);
        if (present(hostDir, exact, st)) {
            hostName = exact;
            return true;
        }
    }
    return lookUp(hostDir, dosName, true, cached, hostName, st);
}
