// The catalog file: the whole catalog as text lines, one node line and an
// optional text line per node, depth first; its write and read dialogs and
// the question that protects unsaved changes.
//
// A node line: the attribute, a blank, the size right-aligned in 8
// characters, a blank, the date word as a signed number, a blank, the three
// flags T or F (has a text, has a next sibling, has children) and the name
// to the end of the line: "32      512 33 TTFREADME.TXT". A text line, only
// after a node whose text flag is T, is the text itself. Lines end in CR LF.
#pragma once

#include "catalog/catalog_tree.h"
#include "platform/text_file.h"

// Set when a DOS error was reported while writing or reading a catalog line.
extern bool catalogIoError;
// Set when the last catalog file read ended before its flags said it would;
// what was read is kept.
extern bool catalogEndedEarly;

// Free memory at or below which reading a catalog file stops.
constexpr uint32_t kCatalogReadThreshold = 322;

void writeCatalog(int x, int y);
void readCatalog(int x, int y);
// True to go on, false to abort; asks only when changesMade is on.
bool saveChangesPrompt(int x, int y);

// Writes the lines of all children of the node, recursively, to a file made
// by createTextFile. After the first failure nothing more is written.
void writeChildren(TextFile& file, const CatalogNode* node);
// Reads a child list of the parent and, recursively, the lists below it,
// from a file opened by openTextFile. Nothing is read below the entry level.
void readChildren(TextFile& file, CatalogNode* parent);
