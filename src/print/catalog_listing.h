// The catalog listing: an entry list printed as a paged "CATALOG LIST" in
// the columns of the print layout, to the printer channel or into the
// listing file (the same lines on both). Each page starts with a four-line
// header; a long comment continues on lines of its own; pages are separated
// by form feeds. Esc stops the listing after the entry being printed.
#pragma once

#include <cstdint>
#include <string>

#include "browse/entry_list.h"

// Set by the print dialog for a listing into the file `listingFileName`;
// clear for the printer. The listing clears it when it ends.
extern bool toListingFile;

// The line width: the largest start column + width of the selected fields
// 1 to 6, from 0 (none selected) to 255.
int listingLineWidth();
// Lowers field k's width to that field's maximum (a Filename wider than 14
// becomes 12) and stores the lowered width in the layout.
void clampFieldWidth(int k);

// A volume node or a subdirectory entry: its page is titled "Volume" and
// "Free Space", its size is shown in the free-space form.
bool volumeStyle(const CatalogNode* node);
// The date word as the listing prints it: month and day, each right-aligned
// in two characters, and the year's last two digits, joined by "-"
// (" 3- 2-89", "12-25-26").
std::string listingDate(uint16_t date);

// The four header lines of page n, titled after the page's first entry.
void printPageHeader(int pageNumber, const CatalogNode* firstEntry);
// Prints entries 1 to count to the destination that toListingFile names.
void printListing(const EntryList& list);
