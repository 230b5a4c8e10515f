// A host directory's listing: its host names in byte order, each with the
// DOS short name that the directory search gives it. A catalog's lock file
// (file_lock.h) is left out.
//
// The listings of the directories last listed along one path (the current
// one and its ancestors) stay cached, so that entering a subdirectory by the
// name the search gave it does not read the parent again; a cached listing
// is used only while its directory is unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One name of a directory listing.
struct HostListingEntry {
    uint32_t nameOffset;   // into HostListing::names
    uint16_t nameLength;
    uint8_t type;          // the d_type the directory reported (DT_UNKNOWN when it gave none)
    uint8_t shortLength;   // 0: no short name could be made
    char shortName[12];    // code page 437, capitals
    std::string_view shortView() const { return {shortName, shortLength}; }
};

struct HostListing {
    std::string names;  // every host name, one after the other, each followed by a zero
    std::vector<HostListingEntry> entries;  // in byte order of host names; no "." or ".."
    // The directory as it was when listed, to tell whether it has changed.
    uint64_t device = 0, inode = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    // Short name -> entry index + 1, open addressing (filled by
    // assignShortNames).
    std::vector<uint32_t> shortSlots;
    std::string_view hostName(const HostListingEntry& e) const { return {names.data() + e.nameOffset, e.nameLength}; }
    const char* hostNameZ(const HostListingEntry& e) const { return names.data() + e.nameOffset; }
    // The entry whose short name this is, or null (short_names.cpp).
    const HostListingEntry* findShort(std::string_view shortName) const;
};

// Reads the directory afresh, gives every name its short name and caches
// the listing. Null when the directory cannot be opened or read; `error`
// then holds the errno. With `keepFd`, the directory stays open and its
// descriptor is handed over (the caller closes it).
std::shared_ptr<const HostListing> listHostDirectory(const std::string& hostDir, int& error, int* keepFd = nullptr);
// Reads a directory open for reading (its descriptor is left open, its
// position moved), from its start, with short names; not cached. Null when
// it cannot be read; `error` then holds the errno. May be called on any
// thread.
std::shared_ptr<const HostListing> readHostListing(int dirFd, int& error);
// The cached listing of the directory while the directory is unchanged;
// null when there is none.
std::shared_ptr<const HostListing> freshHostListing(const std::string& hostDir);
// Drops every cached listing (tests).
void forgetHostListings();
