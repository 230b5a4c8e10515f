#include "platform/files/host_names.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

#include "platform/host/cp437.h"
#include "platform/host/dos_text.h"

namespace {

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
bool lookUp(const std::string& hostDir, std::string_view dosName, bool withExact,
            std::shared_ptr<const HostListing> cached, std::string& hostName, struct stat& st) {
    std::string exact = dosNameToHost(dosName);
    std::string wanted = upperAscii(dosName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!cached) {
            int error;
            cached = listHostDirectory(hostDir, error);
            if (!cached) return false;
            attempt = 1;
        }
        const HostListing& listing = *cached;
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

const HostListingEntry* findListedName(const HostListing& listing, std::string_view dosName) {
    const HostListingEntry* e = findExact(listing, dosNameToHost(dosName));
    return e ? e : findAnyCaseOrShort(listing, upperAscii(dosName));
}

bool findHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName) {
    struct stat st;
    return lookUp(hostDir, dosName, false, freshHostListing(hostDir), hostName, st);
}

bool lookupHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName, struct stat& st) {
    std::shared_ptr<const HostListing> cached = freshHostListing(hostDir);
    if (!cached) {
        // Without a listing at hand, the exact name costs one look.
        std::string exact = dosNameToHost(dosName);
        if (present(hostDir, exact, st)) {
            hostName = exact;
            return true;
        }
    }
    return lookUp(hostDir, dosName, true, std::move(cached), hostName, st);
}
