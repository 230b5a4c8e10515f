// DOS short names for host names: a name that is a valid 8.3 name once
// upper-cased stands for itself; any other gets a generated one, in the
// manner of long-file-name file systems ("HOLIDA~1.JPG").
#pragma once

#include <string_view>

#include "platform/files/host_listing.h"

// True when the name is an 8.3 name as it stands: 1 to 8 characters, then
// optionally a dot and 1 to 3 more, all of them characters DOS allows.
bool isValidShortForm(std::string_view name);

// The short names of a directory's host names, given in byte order: a name
// that is a valid 8.3 name once upper-cased becomes that (the first of names
// that differ only in case); every other name, up to six characters of its
// base, "~", a number and up to three of its last extension, the number
// counted per base so that a directory of many similar names stays linear.
// Fills shortName/shortLength of each entry and the listing's shortSlots.
void assignShortNames(HostListing& listing);
