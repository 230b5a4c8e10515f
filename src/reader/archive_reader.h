// The archive reader: the member headers of an ARC archive, catalogued as
// the entries of an archive directory node of their own. Nothing is
// decompressed; only the 29-byte headers are read.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/dir_scanner.h"

struct CatalogNode;
struct VolumeWalk;

constexpr int kArcHeaderSize = 29;
constexpr uint8_t kArcMarker = 0x1A;
constexpr const char* kCorruptedArchive = "*** CORRUPTED ARCHIVE ***";

// The reader's state for the archive being read.
struct ArcReaderState {
    uint64_t fileSize;   // bytes
    uint64_t position;   // of the current header
    uint8_t header[kArcHeaderSize];
    bool pastEnd;
};
extern ArcReaderState arcReader;

// Lists the members of the archive file `entry` (in the walk's directory,
// known as `path`, and opened through the walk) under a new archive
// directory node of the volume, telling the report as the scanner does.
// False when the archive is a part of the volume that could not be read (the
// user may not open it): it then has no members and no mark.
bool readArchive(VolumeWalk& walk, CatalogNode* volume, std::string_view path, CatalogNode* entry,
                 const ScanReport& report = {});
// Reads the header at `position` into arcReader.header, or sets pastEnd.
void readHeader(uint64_t position);
