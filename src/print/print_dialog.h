// The print dialog (browse key P): print the list shown on the printer, not
// at all, or into an ASCII listing file; with the printer set-up string,
// which is shown on a status line and retyped with "*".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "browse/entry_list.h"

// The listing file's name, set at every D ("TAVIX.LST" built in, which is
// never offered).
extern std::string listingFileName;
// The bytes sent to the printer before each printed listing: at most 20,
// empty at start-up, kept for the run and never saved.
extern std::string printerSetup;
// Set when the set-up text last typed held a "#" number that was no whole
// number from 0 to 255; cleared when a set-up text is typed again.
extern bool setupError;

constexpr size_t kSetupBytesMax = 20;
constexpr int kSetupTextMax = 40;
constexpr int kListingNameTyped = 12;

// The listing file's name, the set-up string and its error flag, and the
// destination flag at their values of program start.
void setBuiltInPrintSettings();

// The "Print Catalog" box at column col, row row (31 x 7) and what the key
// chosen in it asks for; the box is cleared when the dialog ends.
void printDialog(const EntryList& list, int col, int row);
// Asks for the listing file's name at column col, rows row and row + 1;
// sets listingFileName, or clears toListingFile on Esc.
void chooseListingFile(int col, int row);

// The bytes a typed set-up text gives: "#" and a number (up to the next
// blank, "+" or the end) is that byte; "~" and a character is the
// character; blanks and "+" separate; anything else is itself. `error` is
// set for a "#" number that is no whole number from 0 to 255. The scan
// stops at the twentieth byte.
std::string setupFromText(std::string_view text, bool& error);
// The name offered for the listing file: the catalog file's name without
// its directory and extension, with ".LST" (C:\DATA\MY.CAT offers MY.LST).
std::string offeredListingName(std::string_view catalogName);
// The name a typed text gives: its name part up to a "." or a character
// that is not in the name set ("!" to "z" but "."), then ".LST", or the
// typed extension; in capitals ("report" gives REPORT.LST, "a b" A .LST).
std::string listingNameFromTyped(std::string_view typed);
