// The member list of an archive of today's formats (zip and the formats
// built on it, tar plain and compressed, 7z, rar, iso 9660, cab, cpio, the
// ar of a Debian package), read through libarchive from a file the caller
// opened (a file of a volume, opened through its walk), never by path. Only
// the member headers are read (a member's data is skipped, by seeking where
// the format allows); nothing is extracted and nothing is written. What the
// caller gets are plain records: each member's name as the archive holds
// it, its size and time where recorded, and whether it is a folder.
//
// Thread-safe: several archives may be listed at once, each on its own
// thread (the read-ahead lists archives on its threads).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ByteFile;

// Which reader of libarchive an archive is read with, as its file name says.
enum class ArchiveFormat : uint8_t { Zip, Tar, SevenZip, Rar, Iso, Cab, Cpio, Deb };

struct ArchiveMember {
    uint32_t nameOffset;  // into ArchiveListing::names
    uint32_t nameLength;
    uint64_t size;        // uncompressed bytes where the format records them, else 0
    int64_t mtime;        // seconds since 1970, where timeKnown
    bool timeKnown;
    bool folder;
};

// How a listing ended.
enum class ArchiveEnd : uint8_t {
    Complete,       // the member list was read to its end
    Damaged,        // the file is no archive of its format, or its list could not be read to the end
    ListEncrypted,  // the member list itself is encrypted: nothing of it could be read
    ReadLimit,      // the bytes of the limit were read before the list ended
    MemberLimit,    // the members or name bytes of the limit were reached before the list ended
    Stopped,        // the caller's stop flag was set
};

struct ArchiveListing {
    std::string names;  // every member's name, one after the other
    std::vector<ArchiveMember> members;  // in the archive's order
    ArchiveEnd end = ArchiveEnd::Complete;
    uint64_t bytesRead = 0;  // of the file
    std::string_view nameOf(const ArchiveMember& member) const {
        return {names.data() + member.nameOffset, member.nameLength};
    }
    // The host memory the listing holds, roughly.
    size_t bytesHeld() const { return names.capacity() + members.capacity() * sizeof(ArchiveMember); }
};

struct ArchiveLimits {
    uint64_t readBytes = 0;               // of the file, at most; 0: no bound
    size_t members = SIZE_MAX;            // kept at most
    size_t nameBytes = SIZE_MAX;          // of all the names kept, at most
    const std::atomic<bool>* stop = nullptr;  // when set, the listing ends at its next read
};

// The bytes of one archive file read at most to list its members while a
// volume is read, 0 for no bound: a compressed tar is decompressed whole to
// find its headers (a gigabyte takes seconds), and the bound keeps one
// archive from holding the reading up for minutes. TAVIX_ARCHIVE_LIMIT sets
// it (initArchiveReadLimit): bytes with an optional K, M or G.
extern uint64_t archiveReadLimit;
constexpr uint64_t kDefaultArchiveReadLimit = 1ull << 30;
constexpr uint64_t kMaxArchiveReadLimit = 1ull << 60;
// Sets archiveReadLimit from TAVIX_ARCHIVE_LIMIT (unset or empty: the
// default). False, and the default kept, when the value cannot be read.
bool initArchiveReadLimit();

// Lists the members of the archive open in `file` (its descriptor is read
// with pread from the start and not closed) into `out`, in the format's
// reader. Names are given as the archive holds them, in UTF-8 where the
// format records their character set; a member whose name cannot be had
// at all is left out.
void listArchive(const ByteFile& file, ArchiveFormat format, const ArchiveLimits& limits, ArchiveListing& out);
