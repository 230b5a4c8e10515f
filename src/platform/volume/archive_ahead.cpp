#include "platform/volume/archive_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <sys/resource.h>

#include "platform/files/byte_file.h"
#include "platform/host/assertion.h"
#include "platform/volume/dir_walk.h"
#include "platform/volume/read_ahead.h"

namespace {

enum class ArchiveState : uint8_t { Waiting, Listing, Done };

}  // namespace

struct AheadArchive {
    ByteFile file;
    ArchiveFormat format = ArchiveFormat::Zip;
    ArchiveLimits limits;          // the scanner's
    std::atomic<bool> stop{false};
    // Under the mutex:
    ArchiveState state = ArchiveState::Waiting;
    bool byThread = false;
    bool givenUp = false;          // a thread reached its own bound: the walk lists it again
    size_t held = 0;               // the bytes of its listing, while counted in heldBytes
    ArchiveListing listing;
    std::list<AheadArchive>::iterator self;
};

namespace {

struct ArchivesAhead {
    std::mutex mutex;
    std::condition_variable listed;  // the walk waits here for a thread
    std::list<AheadArchive> archives;     // queued and not taken
    std::deque<AheadArchive*> waiting;    // of those, the ones nobody has started on, in the order queued
    size_t listing = 0;                   // by threads, now
    size_t heldBytes = 0;                 // of the listings done and not taken
    bool threadsTake = true;              // the last offer to the read-ahead was taken
    bool statsFresh = true;               // the next queue starts the stats afresh
    ArchiveAheadStats stats;
};

ArchivesAhead ahead;

// A thread's look for an archive to list (no lock of the read-ahead held:
// this module's guards the queue). It takes the one
// queued last, the farthest from the scanner: the scanner lists the first
// ones itself when no thread has started on them, rather than wait for a
// thread that has only just begun (as it would when a folder's archives are
// queued at once and the threads took them in order), and the threads and
// the scanner meet between them.
void* claimArchive() {
    std::lock_guard<std::mutex> lock(ahead.mutex);
    if (ahead.waiting.empty() || ahead.heldBytes >= kArchivesAheadBytes) return nullptr;
    AheadArchive* archive = ahead.waiting.back();
    ahead.waiting.pop_back();
    archive->state = ArchiveState::Listing;
    archive->byThread = true;
    ++ahead.listing;
    return archive;
}

// Lists an archive on a thread, within the scanner's limits and its own
// bound of host memory.
void runArchive(void* job) {
    auto* archive = static_cast<AheadArchive*>(job);
    ArchiveLimits limits = archive->limits;
    limits.members = std::min(limits.members, kArchiveAheadBytes / sizeof(ArchiveMember));
    limits.nameBytes = std::min(limits.nameBytes, kArchiveAheadBytes);
    limits.stop = &archive->stop;
    ArchiveListing listing;
    listArchive(archive->file, archive->format, limits, listing);
    bool givenUp = listing.end == ArchiveEnd::MemberLimit &&
                   (limits.members < archive->limits.members || limits.nameBytes < archive->limits.nameBytes);
    std::lock_guard<std::mutex> lock(ahead.mutex);
    archive->listing = std::move(listing);
    archive->givenUp = givenUp;
    archive->held = archive->listing.bytesHeld();
    ahead.heldBytes += archive->held;
    archive->state = ArchiveState::Done;
    --ahead.listing;
    ahead.listed.notify_all();
}

}  // namespace

AheadArchive* queueArchive(VolumeWalk& walk, std::string_view dosName, ArchiveFormat format,
                           const ArchiveLimits& limits) {
    ByteFile file;
    if (!openWalkByteFile(walk, file, dosName)) return nullptr;
    // The threads' side work, hooked once, outside this module's lock.
    static bool hooked = false;
    if (!hooked) {
        setAheadSideWork({claimArchive, runArchive});
        hooked = true;
    }
    AheadArchive* archive;
    {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        if (ahead.statsFresh) {
            ahead.stats = ArchiveAheadStats{};
            ahead.statsFresh = false;
        }
        ahead.archives.emplace_back();
        archive = &ahead.archives.back();
        archive->self = std::prev(ahead.archives.end());
        archive->file = file;
        archive->format = format;
        archive->limits = limits;
        archive->limits.stop = nullptr;
        ahead.waiting.push_back(archive);
        ++ahead.stats.queued;
    }
    // Outside this module's lock: the pool may start its threads, and a
    // thread may ask for a job at once.
    bool taken = offerAheadSideWork();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    ahead.threadsTake = taken;
    return archive;
}

bool archiveAheadRoom() {
    // An eighth of the descriptors the host lets the program open, at most.
    static const size_t most = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kArchivesAhead;
        return std::min(kArchivesAhead, static_cast<size_t>(limit.rlim_cur / 8));
    }();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    return ahead.threadsTake && ahead.archives.size() < most;
}

void takeArchive(AheadArchive* archive, ArchiveListing& out) {
    std::unique_lock<std::mutex> lock(ahead.mutex);
    if (archive->state == ArchiveState::Waiting) {
        // Nobody has started on it: the walk lists it itself.
        auto at = std::find(ahead.waiting.begin(), ahead.waiting.end(), archive);
        TAVIX_ASSERT(at != ahead.waiting.end(), "an archive waiting is in the queue");
        if (at != ahead.waiting.end()) ahead.waiting.erase(at);
        archive->state = ArchiveState::Listing;
    } else {
        if (archive->state == ArchiveState::Listing) ++ahead.stats.waits;
        ahead.listed.wait(lock, [archive] { return archive->state == ArchiveState::Done; });
        ahead.heldBytes -= archive->held;
        archive->held = 0;
    }
    bool byWalk = !archive->byThread || archive->givenUp;
    if (archive->byThread) ++ahead.stats.listedByThreads;
    if (archive->givenUp) ++ahead.stats.givenUp;
    if (byWalk) ++ahead.stats.listedByWalk;
    lock.unlock();
    if (byWalk)
        listArchive(archive->file, archive->format, archive->limits, out);
    else
        out = std::move(archive->listing);
    closeByteFile(archive->file);
    lock.lock();
    ahead.archives.erase(archive->self);
}

void dropArchive(AheadArchive* archive) {
    std::unique_lock<std::mutex> lock(ahead.mutex);
    archive->stop.store(true, std::memory_order_relaxed);
    if (archive->state == ArchiveState::Waiting) {
        auto at = std::find(ahead.waiting.begin(), ahead.waiting.end(), archive);
        if (at != ahead.waiting.end()) ahead.waiting.erase(at);
    } else {
        ahead.listed.wait(lock, [archive] { return archive->state == ArchiveState::Done; });
        ahead.heldBytes -= archive->held;
    }
    closeByteFile(archive->file);
    ahead.archives.erase(archive->self);
}

void dropArchivesAhead() {
    std::unique_lock<std::mutex> lock(ahead.mutex);
    for (AheadArchive& archive : ahead.archives) archive.stop.store(true, std::memory_order_relaxed);
    ahead.waiting.clear();
    ahead.listed.wait(lock, [] { return ahead.listing == 0; });
    for (AheadArchive& archive : ahead.archives) closeByteFile(archive.file);
    ahead.archives.clear();
    ahead.heldBytes = 0;
    ahead.threadsTake = true;
    ahead.statsFresh = true;
}

ArchiveAheadStats archiveAheadStats() {
    std::lock_guard<std::mutex> lock(ahead.mutex);
    return ahead.stats;
}
