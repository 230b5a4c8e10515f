#include "platform/files/host_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_lock.h"
#include "platform/files/short_names.h"

namespace {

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

// Reads the open directory from its start: every name, in byte order, with
// its short name.
std::shared_ptr<HostListing> readOpenDirectory(int fd, int& error) {
    struct stat st;
    if (fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_SET) < 0) {
        error = errno;
        return nullptr;
    }
    auto listing = std::make_shared<HostListing>();
    fillIdentity(*listing, st);
    // The directory's records straight from the host, a block at a time,
    // into a buffer of each thread's own (on the heap: a thread's static
    // storage comes out of its stack), so that directories may be listed
    // side by side.
    constexpr size_t kBufferSize = 64 * 1024;
    static thread_local std::unique_ptr<char[]> block;
    if (!block) block = std::make_unique<char[]>(kBufferSize);
    char* buffer = block.get();
    error = 0;
    while (true) {
        ssize_t n = getdents64(fd, buffer, kBufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;  // a read error: the listing would be incomplete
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
            // A catalog's lock file, there while a program works on the
            // catalog, is no part of the directory: left out before the
            // short names are made, so that it moves no other one.
            if (name[0] == '.' && isLockFileName(name)) continue;
            size_t length = std::strlen(name);
            HostListingEntry e{};
            e.nameOffset = static_cast<uint32_t>(listing->names.size());
            e.nameLength = static_cast<uint16_t>(length);
            e.type = entry->d_type;
            listing->names.append(name, length + 1);  // with its zero, for the host calls
            listing->entries.push_back(e);
        }
    }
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

std::shared_ptr<HostListing> readListing(const std::string& hostDir, int& error, int* keepFd) {
    int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    std::shared_ptr<HostListing> listing = readOpenDirectory(fd, error);
    if (listing && keepFd)
        *keepFd = fd;
    else
        close(fd);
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

std::shared_ptr<const HostListing> readHostListing(int dirFd, int& error) {
    error = 0;
    return readOpenDirectory(dirFd, error);
}

std::shared_ptr<const HostListing> listHostDirectory(const std::string& hostDir, int& error, int* keepFd) {
    error = 0;
    std::shared_ptr<HostListing> listing = readListing(hostDir, error, keepFd);
    if (!listing) return nullptr;
    storeInCache(hostDir, listing);
    return listing;
}

void forgetHostListings() { cache().clear(); }

std::shared_ptr<const HostListing> freshHostListing(const std::string& hostDir) {
    for (const CachedListing& c : cache()) {
        if (c.path != hostDir) continue;
        struct stat st;
        if (stat(hostDir.c_str(), &st) == 0 && unchanged(*c.listing, st)) return c.listing;
        return nullptr;
    }
    return nullptr;
}
