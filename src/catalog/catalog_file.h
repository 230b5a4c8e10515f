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
//
// A catalog file that another program has changed since this run last read
// or wrote it is replaced only when the user says so, in the box: "File
// Changed by Another Program", "Overwrite File? (Y/N)"; N (or Esc) leaves it
// as it is. The file's lock is held while it is written.
bool writeCatalog(int x, int y);
// The read dialog. The file's lock is held (shared) while it is read.
void readCatalog(int x, int y);
// True to go on, false to abort; asks only when changesMade is on. A save
// asked for that did not happen (Esc in the write dialog, N to writing over
// a file changed by another program, a catalog in use, or a failed write)
// is false too, so that the caller does not go on to lose the unsaved
// catalog.
bool saveChangesPrompt(int x, int y);

// How long the dialogs wait for a catalog file whose lock another program
// holds (a tavix read into it) before they say that the catalog is in use;
// Esc ends the wait sooner.
constexpr int kCatalogLockWaitMs = 5000;
extern int catalogLockWaitMs;

// Forgets the catalog files this run has read and written (tests begin anew).
void forgetSeenCatalogFiles();
