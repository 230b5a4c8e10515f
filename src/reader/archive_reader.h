// The archive reader: the members of an archive file, catalogued as the
// entries of an archive directory node of their own. Only member headers
// are read; nothing is extracted.
//
// ARC archives are read here, header by header (29 bytes each). The
// archives of today's formats (zip and the formats built on it, tar plain
// and compressed, 7z, rar, iso, cab, cpio, deb) are listed by the host
// layer (archive_listing.h), ahead of the scanner on the read-ahead's
// threads where they run (archive_ahead.h), and their members made into
// nodes here: each folder inside such an archive becomes a directory node
// of its own below the archive's (its text the archive node's text, "\"
// and the folder's short names), with a folder entry (10h) in its parent's
// list, as a directory tree on disk would be. Member names get short names
// as host names do and keep their own names as long names; a name holding
// "..", a leading "/", "\" or control characters stays a name inside the
// archive's nodes and never reaches above them.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/dir_scanner.h"

struct CatalogNode;
struct SearchRecord;
struct VolumeWalk;

constexpr int kArcHeaderSize = 29;
constexpr uint8_t kArcMarker = 0x1A;
constexpr const char* kCorruptedArchive = "*** CORRUPTED ARCHIVE ***";
// The comment of an archive whose member list is itself encrypted (a 7z or
// rar file with encrypted headers): nothing of it could be read.
constexpr const char* kEncryptedArchiveList = "*** ENCRYPTED MEMBER LIST ***";
// The comment of an archive listed only as far as TAVIX_ARCHIVE_LIMIT
// (archiveReadLimit) let it be read: the members found before stay.
constexpr const char* kArchiveListedInPart = "*** LISTED IN PART: TAVIX_ARCHIVE_LIMIT ***";
// Whether a comment is one the reader gives an archive's entry (the three
// above): a finding made anew at every reading, never carried over.
bool isArchiveMark(std::string_view text);

// How a file is read for its members.
enum class ArchiveKind : uint8_t {
    None, Arc,
    Zip, Tar, CompressedTar, SevenZip, Rar, Iso, Cab, Cpio, Deb,
};
// The kind of archive a file of a directory search is, with archive reading
// on (None with it off): ARC when its short name holds ".ARC" (a short name
// made up for a longer host name, when that name's own extension is ARC);
// else one of today's formats when its host name ends, in any case and
// after at least one character, in one of: .zip .jar .war .apk .epub .docx
// .xlsx .pptx .odt .ods .odp (zip); .tar; .tgz .tar.gz .tbz2 .tar.bz2 .txz
// .tar.xz .tzst .tar.zst (a compressed tar); .7z .rar .iso .cab .cpio .deb.
ArchiveKind archiveKindOf(const SearchRecord& record);
// Whether an archive of the kind is decompressed whole to find its
// members (a compressed tar), so that its cost grows with its size.
bool isStreamedKind(ArchiveKind kind);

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

// Lists the members of the archive file `entry` of one of today's formats
// (in the walk's directory, known as `path`) under a new archive directory
// node of the volume, with a directory node for each folder inside it,
// telling the report as the scanner does. An archive that cannot be opened
// or read to its end keeps the members found before the damage and is
// marked "*** CORRUPTED ARCHIVE ***"; one whose list is encrypted, or that
// was read only as far as archiveReadLimit, says so in the comment of its
// entry. The members stop at the scanner's free-memory threshold (setting
// outOfMemory). False when the archive is a part of the volume that could
// not be read (the user may not open it): it then has no members and no
// mark.
bool readListedArchive(VolumeWalk& walk, CatalogNode* volume, std::string_view path, CatalogNode* entry,
                       ArchiveKind kind, const ScanReport& report = {});
// Hands the archive file `entry` of the walk's directory to be listed ahead
// of the scanner, where the read-ahead's threads list archives and have
// room for one more (archive_ahead.h); false, and nothing done, when they
// have none. readListedArchive then takes its listing.
bool listArchiveAhead(VolumeWalk& walk, const CatalogNode* entry, ArchiveKind kind);
// Lets go of every archive handed ahead and not read (at the end of a
// scan, before its walk closes).
void dropArchivesListedAhead();
