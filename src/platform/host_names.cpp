#include "platform/host_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/cp437.h"
#include "screen/text_helpers.h"

namespace {

// The characters DOS allows in a file name besides letters, digits and the
// codes from 128 up.
bool dosNameChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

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

// A part of a long name for its short name: blanks and dots left out,
// capitals, characters DOS does not allow as "_".
std::string shortPart(std::string_view cp437Name, size_t maxLength) {
    std::string part;
    for (char c : cp437Name) {
        if (part.size() >= maxLength) break;
        if (c == ' ' || c == '.') continue;
        char u = upperChar(c);
        part += dosNameChar(static_cast<unsigned char>(u)) ? u : '_';
    }
    return part;
}

uint64_t hashName(std::string_view s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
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
    int kept = -1;
    if (keepFd) {
        kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (kept < 0) {
            error = errno;
            close(fd);
            return nullptr;
        }
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        if (kept >= 0) close(kept);
        error = errno;
        close(fd);
        return nullptr;
    }
    auto listing = std::make_shared<HostListing>();
    fillIdentity(*listing, st);
    errno = 0;
    while (dirent* entry = readdir(dir)) {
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
    error = errno;
    closedir(dir);
    if (error != 0) {  // a read error: the listing would be incomplete
        if (kept >= 0) close(kept);
        return nullptr;
    }
    if (keepFd) *keepFd = kept;
    const std::string& names = listing->names;
    std::sort(listing->entries.begin(), listing->entries.end(),
              [&names](const HostListingEntry& a, const HostListingEntry& b) {
                  int c = std::memcmp(names.data() + a.nameOffset, names.data() + b.nameOffset,
                                      std::min(a.nameLength, b.nameLength));
                  return c != 0 ? c < 0 : a.nameLength < b.nameLength;
              });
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

std::string validShortName(std::string_view hostName) {
    std::string upper;
    if (hostName.size() > 36 || !exactCp437Upper(hostName, upper) || !isValidShortForm(upper)) return {};
    return upper;
}

void assignShortNames(HostListing& listing) {
    std::vector<HostListingEntry>& entries = listing.entries;
    size_t tableSize = 16;
    while (tableSize < entries.size() * 2) tableSize <<= 1;
    listing.shortSlots.assign(tableSize, 0);
    // First the names that are 8.3 names already, each to the first of the
    // names that differ only in case; then the others, in byte order.
    std::vector<uint32_t> others;
    std::string upper;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        HostListingEntry& e = entries[i];
        e.shortLength = 0;
        std::string_view host = listing.hostName(e);
        if (host.size() <= 36 && exactCp437Upper(host, upper) && isValidShortForm(upper)) {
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
    std::unordered_map<std::string, uint32_t> counters;
    for (uint32_t i : others) {
        HostListingEntry& e = entries[i];
        std::string name = hostNameToCp437(listing.hostName(e));
        size_t start = name.find_first_not_of('.');
        name.erase(0, start == std::string::npos ? name.size() : start);
        size_t lastDot = name.rfind('.');
        std::string base = shortPart(std::string_view(name).substr(0, lastDot), 6);
        std::string ext = lastDot == std::string::npos ? std::string() : shortPart(std::string_view(name).substr(lastDot + 1), 3);
        for (int digits = 1; digits <= 7 && e.shortLength == 0; ++digits) {
            size_t keep = std::min(base.size(), static_cast<size_t>(7 - digits));
            std::string key = base.substr(0, keep) + '.' + ext + '#' + static_cast<char>('0' + digits);
            uint32_t limit = powerOfTen(digits);
            auto [it, added] = counters.try_emplace(key, digits == 1 ? 1u : powerOfTen(digits - 1));
            uint32_t& n = it->second;
            for (; n < limit; ++n) {
                std::string candidate = base.substr(0, keep) + '~' + std::to_string(n);
                if (!ext.empty()) candidate += '.' + ext;
                size_t slot = shortSlotOf(listing, candidate);
                if (listing.shortSlots[slot] != 0) continue;
                setShort(e, candidate);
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

bool findHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName) {
    std::string wanted = upperAscii(dosName);
    CachedListing* cached = nullptr;
    for (CachedListing& c : cache())
        if (c.path == hostDir) cached = &c;
    if (cached) {
        struct stat st;
        if (stat(hostDir.c_str(), &st) != 0 || !unchanged(*cached->listing, st)) cached = nullptr;
    }
    // A name the cached listing does not hold may have been made since
    // (within the time stamp's grain): look again before saying no.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!cached) {
            int error;
            if (!listHostDirectory(hostDir, error)) return false;
            cached = &cache().back();
            attempt = 1;
        }
        const HostListing& listing = *cached->listing;
        if (isValidShortForm(wanted)) {
            // An 8.3 name matches in any case exactly the host names that
            // are that name once upper-cased, and the first of them in byte
            // order holds it as its short name; else it is a generated one.
            const HostListingEntry* e = listing.findShort(wanted);
            struct stat st;
            // A name renamed away since the listing is looked for afresh.
            if (e && lstat((hostDir + "/" + std::string(listing.hostName(*e))).c_str(), &st) == 0) {
                hostName = std::string(listing.hostName(*e));
                return true;
            }
        } else {
            std::string upper;
            for (const HostListingEntry& e : listing.entries) {
                if (exactCp437Upper(listing.hostName(e), upper) && upper == wanted) {
                    struct stat st;
                    if (lstat((hostDir + "/" + std::string(listing.hostName(e))).c_str(), &st) != 0) break;
                    hostName = std::string(listing.hostName(e));
                    return true;
                }
            }
        }
        cached = nullptr;
    }
    return false;
}
