// Changing the catalog by hand: a comment of up to 80 characters per entry
// or volume, copying comments through a buffer, erasing single entries (only
// marked here; the View command frees them), and deleting whole volumes.
#pragma once

#include <string>

#include "browse/entry_list.h"

// The comment last copied; empty at program start.
extern std::string commentBuffer;

// The C key: edits the comment of entry `selection` in the info window's
// comment area; PgUp and PgDn save it and move on to the entry before or
// after, whose comment is edited next.
void editComments(EntryList& list, int col, int row, int& selection);
void copyComment(const CatalogNode* node);
void pasteComment(CatalogNode* node);
// Asks, and marks the entry erased on Y; subdirectory entries and volumes
// are left alone.
void eraseEntry(CatalogNode* node);
// The main menu's Delete-volumes command.
void deleteVolumes();

// Back to the state at program start (tests).
void resetMaintenanceState();
