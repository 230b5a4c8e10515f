// The catalog file's dialogs: writing the catalog to a file and reading one
// in, each in a box that asks for the file's name, and the question that
// protects unsaved changes. The format itself is catalog_format.h.
#pragma once

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"

// newCatalog as the screen runs it: "...one moment please..." on status
// line 23 (the rest of both status lines blank) while the old catalog is
// freed.
void newCatalogOnScreen();
// The write dialog; true when the catalog was written to the disk (false
// after Esc or a failure, which has been shown).
bool writeCatalog(int x, int y);
void readCatalog(int x, int y);
// True to go on, false to abort; asks only when changesMade is on. A save
// asked for that did not happen (Esc in the write dialog, or a failed
// write) is false too, so that the caller does not go on to lose the
// unsaved catalog.
bool saveChangesPrompt(int x, int y);
