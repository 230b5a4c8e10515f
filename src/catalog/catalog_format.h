// The catalog file's format: the whole catalog as text lines, one node line
// and an optional text line per node, depth first. Reading and writing here
// draw nothing: what they meet they hand to a report, which the catalog
// dialogs show on the screen and other callers may leave empty.
//
// A node line: the attribute, a blank, the size right-aligned in 8
// characters, a blank, the date word as a signed number, a blank, the three
// flags T or F (has a text, has a next sibling, has children) and the name
// to the end of the line: "32      512 33 TTFREADME.TXT". A text line, only
// after a node whose text flag is T, is the text itself: a directory's path
// whole, however long, a comment of up to 80 characters (read, a longer one
// is cut). Lines end in CR LF.
//
// After those lines, when some node has a long name, an identity or an
// inode to keep, comes the trailer that holds them (catalog_trailer.h),
// written in the same replacement of the file and read with it.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/catalog_tree.h"
#include "platform/files/text_file.h"

// What reading or writing a catalog file meets on the way, for the caller to
// show; every entry may be left empty.
struct CatalogFileReport {
    // A node was made from a line (the free memory has changed).
    void (*nodeRead)() = nullptr;
    // A DOS error, whose code has been taken; reading or writing stops.
    void (*ioError)(int code) = nullptr;
    // The file ended before its flags said it would, or its flags ended the
    // list of volumes before the file ended; what was read is kept.
    void (*endedEarly)() = nullptr;
    // The free memory came down to kCatalogReadThreshold; reading stops.
    void (*outOfMemory)() = nullptr;
    // The trailer does not fit the lines before it and is passed over: the
    // catalog is whole, with short names only (and no identities or inodes).
    void (*trailerIgnored)() = nullptr;
};

// Set when a DOS error was met while writing or reading a catalog line.
extern bool catalogIoError;
// Set when the last catalog file read ended before its flags said it would,
// or held lines after the end of its list of volumes; what was read is kept.
extern bool catalogEndedEarly;
// Set when the last catalog file read had a trailer that did not fit it,
// which was passed over.
extern bool catalogTrailerIgnored;

// Free memory at or below which reading a catalog file stops.
constexpr uint32_t kCatalogReadThreshold = 322;

// Writes the lines of all children of the node, recursively, to a file made
// by createTextFile. After the first failure nothing more is written.
void writeChildren(TextFile& file, const CatalogNode* node, const CatalogFileReport& report = {});
// Reads a child list of the parent and, recursively, the lists below it,
// from a file opened by openTextFile; below the root, the trailer after
// the list of volumes too. Nothing is read below the entry level,
// a size that no file or volume can have (see sizeReadable) is a read error,
// and a path longer than the free memory pays for sets outOfMemory.
// Reading stops at once while catalogIoError, catalogEndedEarly or
// outOfMemory is set; a failure sets the flag that tells it.
void readChildren(TextFile& file, CatalogNode* parent, const CatalogFileReport& report = {});
// For checks (the key fuzzer): how many catalog files have been read below a
// root, so that a catalog read is told from one changed.
uint64_t catalogFilesRead();

// Replaces the named file with the catalog below `root`, or creates it, its
// trailer included: the lines go to a new file that takes the old one's
// place only once every line is on the disk. False when the file was not written (catalogIoError set,
// the old file as it was).
bool saveCatalogFile(std::string_view dosName, const CatalogNode* root, const CatalogFileReport& report = {});
// Reads the named file below `root`, a root without children, with the
// flags cleared first. False, with the DOS code pending, when the file does
// not open; otherwise the flags tell how the reading went.
bool loadCatalogFile(std::string_view dosName, CatalogNode* root, const CatalogFileReport& report = {});
