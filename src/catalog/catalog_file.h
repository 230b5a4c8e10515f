// The catalog file's dialogs: writing the catalog to a file and reading one
// in, each in a box that asks for the file's name, and the question that
// protects unsaved changes. The format itself is catalog_format.h.
#pragma once

#include "catalog/catalog_format.h"
#include "catalog/catalog_tree.h"

void writeCatalog(int x, int y);
void readCatalog(int x, int y);
// True to go on, false to abort; asks only when changesMade is on.
bool saveChangesPrompt(int x, int y);
