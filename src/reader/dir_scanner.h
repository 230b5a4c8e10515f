// The directory scanner: the tree of one volume, depth first, as directory
// nodes under the volume node and entries under them, filtered by the masks;
// archive files go to the archive reader.
#pragma once

#include <string>
#include <string_view>

struct CatalogNode;

// The free memory at or below which reading stops and outOfMemory is set.
constexpr unsigned kReadMemoryThreshold = 5000;

// The pattern of the directory search, at most 13 characters (built in
// "*.*").
extern std::string searchPattern;

// What the scanner and the archive reader tell the screen as they go; either
// entry may be left empty (a benchmark shows nothing).
struct ScanReport {
    // A directory or an archive is being read: its path on the volume.
    void (*directory)(std::string_view path) = nullptr;
    // A node was made (the free memory has changed).
    void (*nodeMade)() = nullptr;
    // A directory could not be listed: its path on the volume. It is read
    // as an empty one.
    void (*unlisted)(std::string_view path) = nullptr;
    // Another part of the volume could not be read: a subdirectory that
    // could not be entered (the user may not search it), or an archive the
    // user may not open. Its path on the volume; its entry stays, and
    // nothing of what it holds is read.
    void (*unread)(std::string_view path) = nullptr;
};

// Reads the entries of the current directory into children of `directory`.
void readDirectory(CatalogNode* directory, const ScanReport& report = {});
// Makes the directory node of the current directory (known by `path`, kept
// whole), reads it and every directory below it; leaves the same directory
// current.
void scanDirectory(CatalogNode* volume, std::string_view path, const ScanReport& report = {});
// Gives each directory node of a volume just scanned (its paths not yet
// prefixed with the volume's name) its host path below the volume's top
// directory as its long name, where that is not its path with "/" for
// each backslash: "/src/Read Me" for a path of the short names SRC and
// README~1. Built from the long names of the entries that the directories
// and archives are; sets outOfMemory when the memory runs short.
void setDirectoryHostPaths(CatalogNode* volume);
