// Archives listed ahead of the scanner while a volume is read. The scanner
// queues the archive files of the directory its walk stands in, in the
// order it will read them; where the read-ahead runs (read_ahead.h), its
// threads list them (archive_listing.h) while the scanner goes on, so that
// a folder of many archives is listed on several processors at once. The
// scanner then takes each listing in its own order: one that is ready at
// once, one that a thread is listing when the thread is done, and one that
// no thread has started on (or that no thread may list: the read-ahead off,
// or not needed yet on one processor) it lists itself. What it takes is the
// same either way.
//
// Each archive is opened when it is queued, through the walk (as
// openWalkByteFile opens a file: only a regular file of the volume, never
// through a link), so that a thread reads only a descriptor it was given.
//
// Bounds: at most kArchivesAhead archives queued and not taken (each holds
// its descriptor; an eighth of the host's limit of descriptors where that
// is lower); a thread starts on one only while the listings done and
// not taken hold less than kArchivesAheadBytes, and gives one up past
// kArchiveAheadBytes of its own (the scanner then lists it itself). This is
// host memory, not the program's budget: the scanner charges the budget for
// the nodes it makes of a listing.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/files/archive_listing.h"

struct VolumeWalk;

constexpr size_t kArchivesAhead = 32;
constexpr size_t kArchivesAheadBytes = 32u << 20;
constexpr size_t kArchiveAheadBytes = 8u << 20;

// An archive queued; its record lives in archive_ahead.cpp.
struct AheadArchive;

// Opens the archive file of the walk's directory that the DOS name finds
// and queues it to be listed within `limits`; null, with the DOS code of
// the open (as openWalkByteFile gives it), when it cannot be opened.
AheadArchive* queueArchive(VolumeWalk& walk, std::string_view dosName, ArchiveFormat format,
                           const ArchiveLimits& limits);
// Whether an archive queued now would be listed ahead: the read-ahead's
// threads took the last one offered, and fewer than kArchivesAhead wait to
// be taken.
bool archiveAheadRoom();
// The listing of a queued archive, waiting for the thread that lists it or
// listing it here; the archive is closed and its record let go.
void takeArchive(AheadArchive* archive, ArchiveListing& out);
// Lets go of a queued archive that is not to be taken after all.
void dropArchive(AheadArchive* archive);
// Lets go of every archive queued and not taken: a thread listing one
// stops at its next read, and this returns once none is listing.
void dropArchivesAhead();

// What became of the archives since the last dropArchivesAhead, for tests
// and the benchmark.
struct ArchiveAheadStats {
    size_t queued = 0;
    size_t listedByThreads = 0;
    size_t listedByWalk = 0;     // nobody had started on it, or no thread could
    size_t givenUp = 0;          // past kArchiveAheadBytes on a thread, listed again by the walk
    size_t waits = 0;            // the walk waited for a thread
};
ArchiveAheadStats archiveAheadStats();
