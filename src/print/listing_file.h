// The listing file: the ASCII file a catalog list is printed into instead of
// the printer. This is the one place that writes it; the lines go through
// the text-file services, which replace an existing file only when the
// listing is closed complete.
#pragma once

#include <string_view>

#include "platform/files/text_file.h"

struct ListingFile {
    TextFile file;
};

// Starts the listing file of that DOS name. Only a regular file, or a name
// not in use yet, is replaced (createTextFile): a directory, a device or a
// FIFO is refused with "Access denied" (code 5). False with the code pending
// on failure.
bool createListingFile(ListingFile& listing, std::string_view dosName);
// One line and its CR LF end.
void writeListingLine(ListingFile& listing, std::string_view text);
// A form feed and its CR LF end (between two pages).
void writeListingPageBreak(ListingFile& listing);
// True once a write has failed (its code left pending at that moment).
bool listingFileFailed(const ListingFile& listing);
// Completes the file; false with the code pending when that failed, and
// false without a new code when a write had failed before.
bool closeListingFile(ListingFile& listing);
// Gives the listing up: a file it was to replace stays as it was.
void discardListingFile(ListingFile& listing);
