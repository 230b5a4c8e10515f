// How a DOS name finds its host name in a host directory: the exact name
// first (the caller's lstat), then the name in any case, then the DOS short
// name that the directory search gives the host name (short_names.h), in
// the directory's cached listing (host_listing.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/files/host_listing.h"
#include "platform/files/short_names.h"

struct stat;

// A host name (UTF-8) in code page 437: characters code page 437 has become
// that code, others "_".
std::string hostNameToCp437(std::string_view hostName);
// A DOS name typed by the user (code page 437) as a host name (UTF-8).
std::string dosNameToHost(std::string_view dosName);

// The entry of a listing that a DOS name finds: the exact name, then any
// case, then the short name; null when none does. Asks the host nothing.
const HostListingEntry* findListedName(const HostListing& listing, std::string_view dosName);
// Looks `dosName` up in the host directory by its name in any case, then by
// short name; true and the host name when found.
bool findHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName);
// The whole lookup of a path component: the exact name, then any case, then
// the short name; true with the host name and its lstat when found.
bool lookupHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName, struct stat& st);
