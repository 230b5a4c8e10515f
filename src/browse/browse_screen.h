// The browse screen (main menu V): the catalog as a numbered list of
// entries, with one-key commands on the list and on the selected entry, and
// nested lists of a directory's entries and of the volumes, up to seven open
// at once.
#pragma once

#include "browse/entry_list.h"

// The catalog list is sorted by file name whenever View opens it (a saved
// setting; built in: off).
extern bool autoSortOn;

// The View command: the catalog list, sorted by name first when auto-sort
// is on; erased entries are freed when the user leaves it.
void viewCatalog();
// The browse loop on one list whose box has its top-left corner at column
// col, row row + 1; returns when the user presses Esc.
void browseList(EntryList& list, int col, int row);

// Key P: prints the list shown. Printing lives in a layer above this one,
// so the program sets this at start-up (to the print dialog at column 40,
// row 15); while it is null, P does nothing.
extern void (*printListHook)(const EntryList& list);
