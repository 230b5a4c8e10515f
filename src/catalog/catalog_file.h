// The catalog file: the whole catalog as text lines, one node line and an
// optional text line per node, depth first; its write and read dialogs and
// the question that protects unsaved changes.
#pragma once

#include "catalog/catalog_tree.h"

// Set when a DOS error was reported while writing or reading a catalog line.
extern bool catalogIoError;

void writeCatalog(int x, int y);
void readCatalog(int x, int y);
// True to go on, false to abort; asks only when changesMade is on.
bool saveChangesPrompt(int x, int y);
