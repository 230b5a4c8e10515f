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
#include <string>
#include <string_view>

#include "catalog/catalog_trailer.h"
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

// --- The file's lines one at a time -----------------------------------------
//
// What readChildren reads the file with, for any reader of it that walks
// the lines in its own way (catalog_stream.h): every node line, text line
// and trailer line is taken apart here and nowhere else.

// A node line taken apart.
struct NodeLine {
    uint8_t attr = 0;
    double size = 0;
    uint16_t date = 0;
    char textFlag = 0;
    char nextFlag = 0;
    char childFlag = 0;
    // The file ends inside the line, before its children flag: no node is
    // made of it (an early end).
    bool cutShort = false;
    uint8_t nameLength = 0;
    char name[kNameMax] = {};
    std::string_view nameView() const { return {name, nameLength}; }
};
// Reads the node line of a node of `level` (1 a volume, 2 a directory node,
// 3 an entry) and goes past its end. A line that no catalog holds (a number
// that does not read, children below an entry, a size that no file or
// volume can have) leaves kDosInvalidNumber pending, as does a failed read
// its own code. True when the line was read without leaving any code
// pending (so that there is none to take).
bool readNodeLine(TextFile& file, int level, NodeLine& line);
// Reads the text line of a node of `level`, `text` viewing it (in the
// file's buffer or in `held`) until the next read: a directory node's path
// whole, a comment cut to 80 characters. False, the line passed over, for a
// path longer than `room` characters.
bool readNodeTextLine(TextFile& file, int level, size_t room, std::string& held, std::string_view& text);
// The longest directory path that the free memory pays for while leaving
// more than kCatalogReadThreshold (80 characters always); a longer one is
// too little memory.
size_t catalogPathRoom();

// What follows the list of volumes: the end of the file, the trailer (its
// mark line read, `checksum` the sum of every byte before it, which stands
// at `markOffset`), or lines that the flags do not account for.
enum class AfterVolumes { kEnd, kTrailer, kRest };
struct AfterVolumeList {
    AfterVolumes what = AfterVolumes::kEnd;
    uint32_t checksum = 0;
    uint64_t markOffset = 0;
};
// Sums what it reads when beginTextChecksum was called at the file's start.
AfterVolumeList readAfterVolumeList(TextFile& file);

// The longest trailer line that the free memory pays for.
size_t trailerLineRoom();
// Reads the trailer's header line after its mark line, the trailer's own
// checksum begun; false for a line that is no header of this version.
bool readTrailerHeader(TextFile& file, size_t room, TrailerHeader& header);
// A trailer being read record by record, after its header.
struct TrailerReading {
    TextFile* file = nullptr;
    size_t room = 0;           // the longest line taken
    uint64_t nodeLines = 0;    // the node lines before the trailer
    uint64_t lastOrdinal = 0;  // of the last record read
    int lastRank = 0;          // its place among its node's records: N 1, V 2, I 3
    uint64_t recordLines = 0;
    std::string line;
};
// The next record line: kLongName, kVolumeIdentity or kInode (a later
// node's than the last record's, or the next of that node's in the order
// N, V, I, and within the node lines), a kind this reader does not take, which the
// caller passes over, or kEnd once the end line has been read and fits
// (its count, its checksum, nothing after it). kMalformed when the trailer
// does not fit: a line that does not read, an ordinal out of order, a line
// longer than the room, the file cut short.
TrailerLineKind readTrailerRecord(TrailerReading& reading, TrailerLine& parsed);

// For the readers: clears the four flags that tell how a reading went, as
// a reading of a file begins.
void clearCatalogReadFlags();
// For the readers: each sets its flag and tells the report; the early end
// only once. takeCatalogIoError takes the pending I/O result and is true
// (catalogIoError set) when there was one.
bool takeCatalogIoError(const CatalogFileReport& report);
void noteCatalogEndedEarly(const CatalogFileReport& report);
void noteCatalogOutOfMemory(const CatalogFileReport& report);
void noteCatalogTrailerIgnored(const CatalogFileReport& report);
