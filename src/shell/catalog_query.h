// `tavix find` and `tavix list`: the catalog's entries and volumes on
// standard output, one line each, found by the browse screen's own search.
//
// An entry's line is five fields separated by tabs: its DOS path (the
// volume, the directory path and the name: WORK:\UTIL\A.COM), its size in
// bytes ("<DIR>" for a directory entry), its date as YYYY-MM-DD (empty when
// the date word holds no date), its comment (empty when there is none) and
// its long path: the volume's name, the host path below the volume's top
// directory and the entry's host name, "/" between the names
// (DOC:/libstdc++6/changelog.Debian.gz), short names standing where there
// is no long name. A volume's line: its name, its free bytes and its
// comment. Texts are in UTF-8, control characters as the glyphs the screen
// shows for them, a byte of a long name that begins no UTF-8 character as
// U+FFFD.
//
// With --json each line is a JSON object instead: for an entry the keys
// volume, path, name, size (null for a directory entry), date (null without
// a date), comment ("" without one), long_name (null without one) and
// long_path; for a volume volume, free and comment. Control characters are
// escaped as JSON has them.
//
// tavix find and tavix list read the catalog file as a stream
// (catalog_stream.h) and answer as they read; findInCatalog, listVolumes
// and listVolumeEntries give the same answers from the catalog in memory,
// as readCommandCatalog leaves it (the tests hold the two side by side).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browse/search.h"
#include "catalog/catalog_tree.h"

// The answers of tavix find (the search of `kind` for `text`, as
// findInCatalog takes them), tavix list and tavix list VOLUME, read from
// the catalog file `catalogName` as it is streamed, without a tree: the
// lines, the exit status and the messages that readCommandCatalog and then
// the procedures below give, the catalog file's own messages included.
// Nothing is printed before the file has been read to its end.
int findInCatalogFile(const std::string& catalogName, SearchKind kind, std::string_view text, bool json);
int listCatalogFile(const std::string& catalogName, bool json);
int listVolumeInCatalogFile(const std::string& catalogName, std::string_view volumeName, bool json);

// Every entry (or, for the free-space search, every volume) that the search
// of `kind` matches, walked as Find and then Next-find to the end walk the
// catalog list (the volume list for free space): the entries whose names
// the mask matches, whose comments hold the text, or the volumes with more
// bytes free than the amount. `text` is the mask as given (UTF-8), the
// comment text in code page 437 or the amount. The exit status.
int findInCatalog(SearchKind kind, std::string_view text, bool json);

// The volumes with their free space; or, given a volume's name (with or
// without its closing ":"), that volume's entries. The exit status.
int listVolumes(bool json);
int listVolumeEntries(std::string_view volumeName, bool json);

// An entry with the directory node and the volume it lies in, as its line
// shows them.
struct EntryPlace {
    NodeFields entry;
    NodeFields directory;
    NodeFields volume;
};
EntryPlace entryPlaceOf(const CatalogNode* entry);

// An entry's line and a volume's line, each with its line end.
void appendEntryLine(std::string& out, const EntryPlace& place, bool json);
void appendVolumeLine(std::string& out, const NodeFields& volume, bool json);

// The date word as YYYY-MM-DD, taken unsigned (years 2044 to 2107 set its
// top bit); empty when the word holds no date (a month outside 1 to 12 or a
// day of 0, as the word 0 of an archive member without a date).
std::string isoDate(uint16_t date);
