/*
 * Passes each step of the listing on to the text-file calls for one TextFile: create it, write
 * lines and page breaks while checking for failure, then either close it or discard it.
 */
#include "print/listing_file.h"

bool createListingFile(ListingFile& listing, std::string_view dosName) {
    return createTextFile(listing.file, dosName);
}

void writeListingLine(ListingFile& listing, std::string_view text) {
    writeText(listing.file, text);
    writeTextLineEnd(listing.file);
}

void writeListingPageBreak(ListingFile& listing) {
    writeTextChar(listing.file, '\f');
    writeTextLineEnd(listing.file);
}

bool listingFileFailed(const ListingFile& listing) { return listing.file.failed; }

bool closeListingFile(ListingFile& listing) { return closeTextFile(listing.file); }

void discardListingFile(ListingFile& listing) { discardTextFile(listing.file); }
