// How a DOS name finds its host name in a host directory: the exact name
// first (the caller's lstat), then the name in any case, then the DOS short
// name that the directory search gives the host name.
//
// A directory's listing holds its host names in byte order with the DOS
// short name of each. The listings of the directories last listed along one
// path (the current one and its ancestors) stay cached, so that entering a
// subdirectory by the name the search gave it does not read the parent
// again; a cached listing is used only while its directory is unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct stat;

// A host name (UTF-8) in code page 437: characters code page 437 has become
// that code, others "_".
std::string hostNameToCp437(std::string_view hostName);
// A DOS name typed by the user (code page 437) as a host name (UTF-8).
std::string dosNameToHost(std::string_view dosName);

// Looks `dosName` up in the host directory by its name in any case, then by
// short name; true and the host name when found.
bool findHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName);
// The whole lookup of a path component: the exact name, then any case, then
// the short name; true with the host name and its lstat when found.
bool lookupHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName, struct stat& st);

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
    // The entry whose short name this is, or null.
    const HostListingEntry* findShort(std::string_view shortName) const;
};

// Reads the directory afresh, gives every name its short name and caches
// the listing. Null when the directory cannot be opened or read; `error`
// then holds the errno. With `keepFd`, the directory stays open and its
// descriptor is handed over (the caller closes it).
std::shared_ptr<const HostListing> listHostDirectory(const std::string& hostDir, int& error, int* keepFd = nullptr);
// Drops every cached listing (tests).
void forgetHostListings();

// The short names of a directory's host names, given in byte order: a name
// that is a valid 8.3 name once upper-cased becomes that (the first of names
// that differ only in case); every other name, up to six characters of its
// base, "~", a number and up to three of its last extension, the number
// counted per base so that a directory of many similar names stays linear.
// Fills shortName/shortLength of each entry.
void assignShortNames(HostListing& listing);
