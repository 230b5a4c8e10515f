// The directory scanner: the tree of one volume, depth first, as directory
// nodes under the volume node and entries under them, filtered by the masks;
// archive files go to the archive reader.
//
// The scan is a pipeline. scanVolume opens the walk of the volume (a
// VolumeWalkGuard, dir_walk.h) at the current directory, its top, and
// closes it at the end; scanDirectory goes down into each subdirectory and
// back up through the walk; readDirectory lists each directory through it
// into nodes; the archive reader opens each archive through it. While it
// runs, the ScanReport hears what is being read (the screen's progress); at
// the end the ScanOutput tells the caller what came of it, for it to act on:
// the read-disks dialog inserts the volume into the catalog or drops it, the
// read command refuses a volume that was not read whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CatalogNode;
struct VolumeWalk;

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
    // What was told is to stand for a while (a compressed tar is about to
    // be decompressed whole): show it now.
    void (*showNow)() = nullptr;
};

// What a scan came to, for the caller that takes the volume.
struct ScanOutput {
    // Memory ran short (outOfMemory is set too): the volume is incomplete.
    bool outOfMemory = false;
    // The parts of the volume that could not be read, by their paths on the
    // volume, in the order met: a directory that could not be listed (read
    // as an empty one), a subdirectory that could not be entered, an archive
    // the user may not open (both keep their entries and nothing below).
    std::vector<std::string> unreadParts;
};

// A new directory node under the volume: no name, the path (kept whole) as
// its text, inserted at its place (the front of the volume's list).
CatalogNode* newDirectoryNode(CatalogNode* volume, std::string_view path);
// Reads the entries of the walk's directory into children of `directory`;
// false when the directory could not be listed (it is read as an empty one).
bool readDirectory(VolumeWalk& walk, CatalogNode* directory, const ScanReport& report = {});
// Makes the directory node of the walk's directory (known by `path`, kept
// whole), reads it and every directory below it; leaves the walk in the same
// directory.
void scanDirectory(VolumeWalk& walk, CatalogNode* volume, std::string_view path, const ScanReport& report,
                   ScanOutput& output);
// Scans the volume whose top directory is current (its label read): every
// directory and entry, keeping to its file system (mount points below it are
// listed but not entered), with the top directory's path empty; then gives
// the directory nodes their host paths (setDirectoryHostPaths). A volume
// with an identity (readLabel) on a file system whose inode numbers last
// gives each entry of that file system its inode. Nothing is
// shown but what the report shows; the current directory is left as it is.
ScanOutput scanVolume(CatalogNode* volume, const ScanReport& report = {});
// Gives each directory node of a volume just scanned (its paths not yet
// prefixed with the volume's name) its host path below the volume's top
// directory as its long name, where that is not its path with "/" for
// each backslash: "/src/Read Me" for a path of the short names SRC and
// README~1. Built from the long names of the entries that the directories
// and archives are; sets outOfMemory when the memory runs short.
void setDirectoryHostPaths(CatalogNode* volume);
