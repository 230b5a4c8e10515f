// The numbered list box with its movable selection bar, twelve entries a
// page, and the info window that details the selected entry. The box knows
// nothing of commands: its selection loop handles the navigation keys and
// hands every other key back to the caller. Erased entries are shown but can
// never be selected.
//
// A list on screen is its EntryList and its origin (col, row): the box's
// top-left corner is at column col, row row + 1, and the entry lines lie on
// rows row + 2 to row + 13. A selection is an index into the list; 0 or less
// means no entry, and a negative value handed to selectEntry also asks for a
// full redraw.
#pragma once

#include <cstdint>
#include <string>

#include "browse/entry_list.h"

// The entry most recently drawn as selected; -12 means that nothing is drawn
// and the page must be redrawn. Shared by every open list.
extern int lastHighlighted;
extern bool infoWindowShown;

// The selection loop. `firstKey` 1 or 2 acts once as Up or Down without
// reading a key (the comment editor's PgUp and PgDn); any other value reads
// keys. Returns the key that ended the loop, letters in capitals; an
// extended key other than the navigation keys comes back as its scan code
// + 128 (mod 256), F9 as 195.
uint8_t selectEntry(const EntryList& list, int col, int row, int firstKey, int& selection);
// Brings the selection within the list and onto an entry that is not erased
// (0 when there is none), and the screen up to date: page, details,
// highlight.
void showSelection(int col, int row, const EntryList& list, int& selection);
// One entry line in currentAttr; nothing for an index below 1 or beyond the
// list.
void drawEntryLine(const EntryList& list, int col, int row, int index);

void showInfoWindow();
void hideInfoWindow();
void showEntryDetails(const EntryList& list, int index);

// A real number as a whole number in decimal, rounded, without a decimal
// point ("-1", "100000").
std::string wholeNumber(double value);

// Back to the state at program start (tests).
void resetListBoxState();
