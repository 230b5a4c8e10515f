#include "platform/volume/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/assertion.h"
#include "platform/volume/dir_walk.h"

int readAheadThreads = kAutoReadAheadThreads;
int readAheadProcessors = 0;
int (*aheadDuplicate)(int fd) = nullptr;

namespace {
AheadSideWork sideWork;  // set under the read-ahead's lock
}  // namespace

bool initReadAhead() {
    readAheadThreads = kAutoReadAheadThreads;
    const char* setting = std::getenv("TAVIX_READ_AHEAD");
    if (!setting || !*setting) return true;
    int value = 0;
    for (const char* c = setting; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > kMaxReadAheadThreads) return false;
    }
    readAheadThreads = value;
    return true;
}

bool skippedEntryType(uint8_t type) {
    switch (type) {
    case DT_LNK: case DT_FIFO: case DT_CHR: case DT_BLK: case DT_SOCK: return true;
    default: return false;
    }
}

void examineEntry(int dirFd, const char* hostName, uint32_t user, bool askAccess, EntryFacts& facts) {
    facts = EntryFacts{};
    struct stat st;
    if (fstatat(dirFd, hostName, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    facts.found = true;
    facts.mode = st.st_mode;
    facts.uid = st.st_uid;
    facts.device = st.st_dev;
    facts.inode = st.st_ino;
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.mtimeSec = st.st_mtim.tv_sec;
    if (askAccess && user != 0 && st.st_uid != user && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        facts.mayWrite = faccessat(dirFd, hostName, W_OK, AT_EACCESS) == 0 ? 1 : 0;
}

namespace {

enum ChunkState : uint8_t { kUnclaimed, kClaimed, kDone };

// The life of a directory read ahead. Pending: in the plan, nobody has
// started on it. Opening: a thread is opening and listing it. Listed: open
// and listed (its entries being looked at, or done). Refused: it could not
// be read ahead; the walk opens it itself. Pending goes to Opening (a thread
// takes it) and Opening to Listed or Refused (the thread is done); the
// walk's own directories are made Listed. Apart from its state a directory
// may be cancelled (`letGo`): the walk passed it by or refused it. It is
// then out of the plan, whatever its state, and a thread that is opening it
// closes what it opened.
enum class AheadState : uint8_t { Pending, Opening, Listed, Refused };

}  // namespace

struct AheadExamination {
    std::shared_ptr<const HostListing> listing;
    std::vector<EntryFacts> facts;  // by entry index
    std::unique_ptr<std::atomic<uint8_t>[]> chunks;  // ChunkState of each piece of kAheadChunk entries
    size_t chunkCount = 0;
    std::weak_ptr<AheadDirectory> dir;  // whose descriptor the threads use
    bool dotDotKnown = false;
    int64_t dotDotMtime = 0;
    // Under the mutex:
    size_t nextChunk = 0;   // no chunk before it is unclaimed
    size_t chunksLeft = 0;  // not done yet
    std::atomic<bool> abandoned{false};  // its directory was cancelled: its facts are not to be used
};

using Plan = std::list<std::shared_ptr<AheadDirectory>>;

// Everything here but the fields set before the record is shared is
// guarded by the read-ahead's mutex.
//
// Ownership: a record is kept alive (shared_ptr) by the plan while it waits
// there, by its planned subdirectories while they wait to be opened (their
// `parent`), by holdingFd while it holds a descriptor, by the thread that
// works on it, by ReadAhead::current, and by the walk's level once the walk
// has taken it. Records point up to their parents only; down to their
// children they point weakly, so that no cycle keeps a record alive.
struct AheadDirectory {
    // Set when the record is made, then read-only (but for `parent`, dropped
    // once it has been opened: so no chain of records outlives its use):
    std::shared_ptr<AheadDirectory> parent;  // the directory above, open while this one is to be opened
    std::string hostName;                    // its name in the parent
    std::string mountPath;                   // its host path, where the walk needs paths
    uint32_t entryIndex = 0;                 // its entry in the parent's listing
    // As the parent's entry saw it; once opened, as the descriptor shows.
    uint64_t device = 0, inode = 0, mountId = 0;

    AheadState state = AheadState::Pending;
    bool inPlan = false;
    bool letGo = false;           // cancelled: passed by, or refused by the walk
    bool childrenPlanned = false;
    bool handed = false;          // its examination went to a search
    int fd = -1;                  // open for reading while Listed, until nothing needs it
    // The descriptor's reference count: one for each piece of entries not
    // looked at yet (the threads look at them through it), one for each
    // planned subdirectory not opened yet (they are opened relative to it),
    // and one while the directory waits in the plan for the walk to take it
    // over (the walk gets a copy of it). The descriptor is closed when the
    // count comes down to zero (dropNeed).
    size_t fdNeeds = 0;
    size_t fdSlot = SIZE_MAX;     // in ReadAhead::holdingFd
    size_t bytes = 0;             // of its listing and facts, while counted ahead
    std::shared_ptr<AheadExamination> exam;
    // The subdirectories planned, by entry index.
    std::vector<std::pair<uint32_t, std::weak_ptr<AheadDirectory>>> children;
    Plan::iterator planPos;
};

namespace {

struct ReadAhead {
    std::mutex mutex;
    std::condition_variable workToDo;  // the threads wait here
    std::condition_variable progress;  // the walk waits here: a directory opened, a piece looked at
    bool active = false;
    bool stopping = false;
    // With one processor: no thread starts until the walk has waited for
    // the device (then threads can keep it busy while the walk computes).
    bool dormant = false;
    long startWaits = 0;                 // the walk's voluntary context switches when it began
    double startCpu = 0, startWall = 0;  // the walk's processor time and the clock when it began
    size_t dormantListed = 0;            // directories the walk listed meanwhile
    uint64_t volumeDevice = 0;
    uint32_t user = 0;
    size_t threadsWanted = 0;
    size_t descriptorLimit = kAheadDescriptors;
    std::vector<std::thread> threads;
    size_t running = 0;
    size_t idle = 0;          // threads waiting for work
    bool walkWaiting = false; // the walk waits for a thread
    Plan plan;
    Plan::iterator cursor = plan.end();  // the first Pending directory of the plan, or plan.end()
    // Examinations with pieces nobody has claimed, oldest first.
    std::deque<std::shared_ptr<AheadExamination>> examining;
    std::shared_ptr<AheadDirectory> current;  // the walk's current directory
    // Every record that holds a descriptor: it lives at least as long.
    std::vector<std::shared_ptr<AheadDirectory>> holdingFd;
    size_t ahead = 0;       // Opening, or Listed and still in the plan
    size_t opening = 0;     // Opening: each will hold a descriptor when listed
    size_t aheadBytes = 0;
    size_t pending = 0;
    ReadAheadStats stats;
};

ReadAhead ra;

// The plan entries the checks below walk at most (a longer plan is checked
// in its first part, and its counts not at all), so that the test builds
// stay quick on large trees.
constexpr size_t kCheckedPlan = 4096;

// What must hold whenever the mutex is taken or given up, checked in the
// test builds (assertion.h) at the end of every step that changes the plan,
// the states or the descriptors:
// - the cursor stands on the first Pending directory of the plan, or at its
//   end when there is none;
// - a directory in the plan knows its place there and is not cancelled; a
//   Pending one can still be opened (its parent's descriptor is open: its
//   reference keeps it); a Listed one holds its own descriptor (the plan's
//   reference keeps it);
// - `pending` counts the Pending directories of the plan, and `ahead` the
//   Opening ones (`opening`, in the plan or cancelled meanwhile) and the
//   Listed ones still in the plan;
// - every record of holdingFd holds a descriptor, knows its slot there, and
//   has a reference to its descriptor left.
void checkReadAhead() {
    if constexpr (!kChecksOn) return;
    bool beforeCursor = true;
    size_t walked = 0, pendingSeen = 0, listedSeen = 0;
    for (auto it = ra.plan.begin(); it != ra.plan.end() && walked < kCheckedPlan; ++it, ++walked) {
        const AheadDirectory& dir = **it;
        if (it == ra.cursor) {
            TAVIX_ASSERT(dir.state == AheadState::Pending, "the cursor stands on a Pending directory");
            beforeCursor = false;
        }
        TAVIX_ASSERT(!beforeCursor || dir.state != AheadState::Pending, "no Pending directory before the cursor");
        TAVIX_ASSERT(dir.inPlan && dir.planPos == it, "a directory of the plan knows its place there");
        TAVIX_ASSERT(!dir.letGo, "a cancelled directory is out of the plan");
        if (dir.state == AheadState::Pending) {
            ++pendingSeen;
            TAVIX_ASSERT(dir.parent && dir.parent->fd >= 0, "a Pending directory's parent holds its descriptor");
        } else if (dir.state == AheadState::Listed) {
            ++listedSeen;
            TAVIX_ASSERT(dir.fd >= 0 && dir.fdNeeds > 0, "a Listed directory in the plan holds its descriptor");
        }
    }
    if (walked == ra.plan.size()) {
        TAVIX_ASSERT(!beforeCursor || ra.cursor == ra.plan.end(), "the cursor is in the plan or at its end");
        TAVIX_ASSERT(ra.pending == pendingSeen, "pending counts the Pending directories of the plan");
        TAVIX_ASSERT(ra.ahead == ra.opening + listedSeen, "ahead counts the Opening and the Listed in the plan");
    }
    for (size_t slot = 0; slot < ra.holdingFd.size(); ++slot) {
        const AheadDirectory& dir = *ra.holdingFd[slot];
        TAVIX_ASSERT(dir.fd >= 0 && dir.fdSlot == slot, "a record of holdingFd holds its descriptor");
        TAVIX_ASSERT(dir.fdNeeds > 0, "a descriptor held is still needed");
    }
}

// Checks the read-ahead when the step it is declared in ends (declared
// after the step's lock, so that it runs with the mutex held).
struct CheckedStep {
    CheckedStep() = default;
    CheckedStep(const CheckedStep&) = delete;
    CheckedStep& operator=(const CheckedStep&) = delete;
    ~CheckedStep() { checkReadAhead(); }
};

// Wakes as many idle threads as there are new pieces of work (at most).
void wakeThreads(size_t work) {
    if (work >= ra.idle)
        ra.workToDo.notify_all();
    else
        while (work-- > 0) ra.workToDo.notify_one();
}

// Wakes the walk when it waits for a thread.
void wakeWalk() {
    if (ra.walkWaiting) ra.progress.notify_all();
}

void noteHighs() {
    ReadAheadStats& s = ra.stats;
    s.mostDirectoriesAhead = std::max(s.mostDirectoriesAhead, ra.ahead);
    s.mostBytesAhead = std::max(s.mostBytesAhead, ra.aheadBytes);
    s.mostPending = std::max(s.mostPending, ra.pending);
    s.mostDescriptors = std::max(s.mostDescriptors, ra.holdingFd.size());
}

void holdFd(const std::shared_ptr<AheadDirectory>& dir, int fd) {
    TAVIX_ASSERT(dir->fd < 0 && dir->fdSlot == SIZE_MAX, "a record holds one descriptor at most");
    dir->fd = fd;
    dir->fdSlot = ra.holdingFd.size();
    ra.holdingFd.push_back(dir);
    noteHighs();
}

// Closes the record's descriptor. The record may go with it: the caller
// holds a reference of its own when it still needs the record.
void releaseFd(AheadDirectory& dir) {
    TAVIX_ASSERT(dir.fd >= 0 && dir.fdSlot < ra.holdingFd.size() && ra.holdingFd[dir.fdSlot].get() == &dir,
                 "a descriptor released is one held");
    TAVIX_ASSERT(dir.fdNeeds == 0, "a descriptor is released when nothing needs it");
    close(dir.fd);
    dir.fd = -1;
    size_t slot = dir.fdSlot;
    dir.fdSlot = SIZE_MAX;
    std::shared_ptr<AheadDirectory> keep = std::move(ra.holdingFd[slot]);
    if (slot + 1 != ra.holdingFd.size()) {
        ra.holdingFd[slot] = std::move(ra.holdingFd.back());
        ra.holdingFd[slot]->fdSlot = slot;
    }
    ra.holdingFd.pop_back();
    // A thread may have waited for a descriptor to open the next directory.
    if (ra.cursor != ra.plan.end()) wakeThreads(1);
}

// Drops one reference to the record's descriptor; the last one closes it.
void dropNeed(AheadDirectory& dir) {
    TAVIX_ASSERT(dir.fdNeeds > 0, "a reference dropped is one taken");
    if (dir.fdNeeds > 0) --dir.fdNeeds;
    if (dir.fdNeeds == 0 && dir.fd >= 0) releaseFd(dir);
}

Plan::iterator nextPending(Plan::iterator from) {
    while (from != ra.plan.end() && (*from)->state != AheadState::Pending) ++from;
    return from;
}

void removeFromPlan(AheadDirectory& dir) {
    TAVIX_ASSERT(dir.inPlan && dir.planPos != ra.plan.end(), "only a directory of the plan is taken out of it");
    if (dir.planPos == ra.cursor) ra.cursor = nextPending(std::next(ra.cursor));
    std::shared_ptr<AheadDirectory> keep = *dir.planPos;
    ra.plan.erase(dir.planPos);
    dir.planPos = ra.plan.end();
    dir.inPlan = false;
}

// Puts the batch (all Pending) into the plan before `at`, keeping the
// cursor on the first Pending directory: everything before the cursor is
// taken by someone, so the cursor moves back onto the batch exactly when no
// Pending directory stands between `at` and it.
void insertIntoPlan(Plan::iterator at, bool atHead, std::vector<std::shared_ptr<AheadDirectory>>& batch) {
    bool cursorFollows = atHead;
    if (!atHead) {
        Plan::iterator p = at;
        while (p != ra.plan.end() && p != ra.cursor && (*p)->state != AheadState::Pending) ++p;
        cursorFollows = p == ra.cursor;
    }
    Plan::iterator first = ra.plan.end();
    for (std::shared_ptr<AheadDirectory>& dir : batch) {
        Plan::iterator pos = ra.plan.insert(at, dir);
        dir->planPos = pos;
        dir->inPlan = true;
        if (first == ra.plan.end()) first = pos;
    }
    if (cursorFollows && first != ra.plan.end()) ra.cursor = first;
}

// The catalog's order of names, in which the scanner takes subdirectories:
// bytes compared without sign, then the shorter first.
bool dosNameBefore(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

// Plans the subdirectories of a directory whose entries have all been
// looked at: right after it while it is in the plan, at the front while it
// is the walk's current directory; not at all once the walk has passed it.
void planChildren(const std::shared_ptr<AheadDirectory>& dir, const AheadExamination& exam) {
    if (!ra.active || ra.stopping || dir->letGo || dir->childrenPlanned || exam.abandoned) return;
    bool atHead;
    if (dir->inPlan)
        atHead = false;
    else if (dir == ra.current)
        atHead = true;
    else
        return;
    const HostListing& listing = *exam.listing;
    std::vector<uint32_t> subdirectories;
    for (uint32_t i = 0; i < listing.entries.size(); ++i) {
        const HostListingEntry& e = listing.entries[i];
        const EntryFacts& f = exam.facts[i];
        // What the search delivers as a directory of the volume.
        if (f.found && S_ISDIR(f.mode) && e.shortLength != 0 && !skippedEntryType(e.type) &&
            f.device == ra.volumeDevice)
            subdirectories.push_back(i);
    }
    if (subdirectories.empty()) {
        dir->childrenPlanned = true;
        return;
    }
    // Too many waiting already: the walk plans them when it enters it. The
    // walk's own directory plans as many of its first ones as there is room
    // for; the walk reads the rest itself.
    if (!atHead && ra.pending + subdirectories.size() > kAheadPending) return;
    std::sort(subdirectories.begin(), subdirectories.end(), [&](uint32_t a, uint32_t b) {
        return dosNameBefore(listing.entries[a].shortView(), listing.entries[b].shortView());
    });
    size_t room = ra.pending < kAheadPending ? kAheadPending - ra.pending : 0;
    if (subdirectories.size() > room) subdirectories.resize(room);
    dir->childrenPlanned = true;
    if (subdirectories.empty()) return;
    dir->children.clear();
    std::vector<std::shared_ptr<AheadDirectory>> batch;
    batch.reserve(subdirectories.size());
    const bool paths = walkNeedsMountPaths();
    for (uint32_t i : subdirectories) {
        const HostListingEntry& e = listing.entries[i];
        auto child = std::make_shared<AheadDirectory>();
        child->parent = dir;
        child->hostName = std::string(listing.hostName(e));
        if (paths) child->mountPath = dir->mountPath + "/" + child->hostName;
        child->entryIndex = i;
        child->device = exam.facts[i].device;
        child->inode = exam.facts[i].inode;
        dir->children.emplace_back(i, child);
        batch.push_back(std::move(child));
    }
    // takeAhead finds them by entry index.
    std::sort(dir->children.begin(), dir->children.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    insertIntoPlan(atHead ? ra.plan.begin() : std::next(dir->planPos), atHead, batch);
    dir->fdNeeds += batch.size();  // each is to be opened relative to its descriptor
    ra.pending += batch.size();
    noteHighs();
    wakeThreads(batch.size());
}

std::shared_ptr<AheadExamination> makeExamination(std::shared_ptr<const HostListing> listing,
                                                  const std::shared_ptr<AheadDirectory>& dir) {
    auto exam = std::make_shared<AheadExamination>();
    size_t n = listing->entries.size();
    exam->facts.resize(n);
    exam->chunkCount = (n + kAheadChunk - 1) / kAheadChunk;
    exam->chunks = std::make_unique<std::atomic<uint8_t>[]>(exam->chunkCount);
    for (size_t c = 0; c < exam->chunkCount; ++c) exam->chunks[c].store(kUnclaimed, std::memory_order_relaxed);
    exam->chunksLeft = exam->chunkCount;
    exam->dir = dir;
    exam->listing = std::move(listing);
    return exam;
}

size_t examinationBytes(const AheadExamination& exam) {
    const HostListing& l = *exam.listing;
    return sizeof(AheadDirectory) + sizeof(AheadExamination) + sizeof(HostListing) + l.names.capacity() +
           l.entries.capacity() * sizeof(HostListingEntry) + l.shortSlots.capacity() * sizeof(uint32_t) +
           exam.facts.capacity() * sizeof(EntryFacts) + exam.chunkCount;
}

bool claimChunk(AheadExamination& exam, size_t& chunk) {
    while (exam.nextChunk < exam.chunkCount &&
           exam.chunks[exam.nextChunk].load(std::memory_order_relaxed) != kUnclaimed)
        ++exam.nextChunk;
    if (exam.nextChunk >= exam.chunkCount) return false;
    chunk = exam.nextChunk++;
    exam.chunks[chunk].store(kClaimed, std::memory_order_relaxed);
    return true;
}

// Looks at the entries of one piece (no lock held: the piece is the
// caller's alone).
void examineChunk(AheadExamination& exam, size_t chunk, int fd) {
    const HostListing& listing = *exam.listing;
    size_t end = std::min(listing.entries.size(), (chunk + 1) * kAheadChunk);
    for (size_t i = chunk * kAheadChunk; i < end; ++i) {
        const HostListingEntry& e = listing.entries[i];
        if (e.shortLength == 0 || skippedEntryType(e.type))
            exam.facts[i] = EntryFacts{};
        else
            examineEntry(fd, listing.hostNameZ(e), ra.user, true, exam.facts[i]);
    }
}

// A piece is done: the last one plans the directory's subdirectories before
// it shows as done, so that the walk finds them planned.
void finishChunk(AheadExamination& exam, size_t chunk, bool byThread) {
    CheckedStep checked;
    TAVIX_ASSERT(exam.chunks[chunk].load(std::memory_order_relaxed) == kClaimed && exam.chunksLeft > 0,
                 "a piece finished is one claimed and not done");
    --exam.chunksLeft;
    std::shared_ptr<AheadDirectory> dir = exam.dir.lock();
    if (exam.chunksLeft == 0 && dir) planChildren(dir, exam);
    exam.chunks[chunk].store(kDone, std::memory_order_release);
    if (byThread)
        ++ra.stats.chunksByThreads;
    else
        ++ra.stats.chunksByWalk;
    if (dir) {
        if (exam.chunksLeft == 0 && dir->handed) dir->exam.reset();
        dropNeed(*dir);
    }
    wakeWalk();
}

// Marks every piece nobody has claimed as done without looking, for a
// directory that was cancelled; the pieces claimed are finished by whoever
// looks at them.
void abandonExamination(const std::shared_ptr<AheadDirectory>& dir) {
    std::shared_ptr<AheadExamination> exam = dir->exam;
    if (!exam) return;
    exam->abandoned = true;
    for (size_t c = 0; c < exam->chunkCount; ++c) {
        if (exam->chunks[c].load(std::memory_order_relaxed) != kUnclaimed) continue;
        exam->chunks[c].store(kDone, std::memory_order_release);
        TAVIX_ASSERT(exam->chunksLeft > 0, "a piece abandoned is one not done");
        --exam->chunksLeft;
        dropNeed(*dir);
    }
    dir->exam.reset();
}

// The walk passed this directory by: cancel it, and drop the references it
// holds (to its parent's descriptor while it waits to be opened, to its own
// while it waits in the plan).
// (By value: the plan's reference may be the last, and the copy keeps the
// record alive while it is taken out.)
void letGo(std::shared_ptr<AheadDirectory> dir) {  // NOLINT(performance-unnecessary-value-param)
    removeFromPlan(*dir);
    dir->letGo = true;
    ++ra.stats.directoriesLetGo;
    switch (dir->state) {
    case AheadState::Pending:
        --ra.pending;
        dropNeed(*dir->parent);
        dir->parent.reset();
        break;
    case AheadState::Opening:
        break;  // the thread lets it go when it has opened it
    case AheadState::Listed:
        --ra.ahead;
        ra.aheadBytes -= dir->bytes;
        abandonExamination(dir);
        dropNeed(*dir);  // the plan's reference to the descriptor
        break;
    case AheadState::Refused:
        break;
    }
}

// Lets go of every directory planned below `dir`, to the bottom: nothing
// below a directory the walk does not take from the read-ahead is read
// ahead any further.
void letGoBelow(const std::shared_ptr<AheadDirectory>& dir) {
    std::vector<std::shared_ptr<AheadDirectory>> below{dir};
    while (!below.empty()) {
        std::shared_ptr<AheadDirectory> d = std::move(below.back());
        below.pop_back();
        for (auto& [index, weak] : d->children)
            if (std::shared_ptr<AheadDirectory> child = weak.lock(); child && child->inPlan) {
                letGo(child);
                below.push_back(std::move(child));
            }
    }
}

// What a thread found when it opened and listed a directory.
struct Opened {
    bool ok = false;
    OpenedDirectory dir;
    std::shared_ptr<const HostListing> listing;
    int64_t dotDotMtime = 0;
};

// Opens and lists a planned directory (no lock held: the directory is the
// thread's, and its parent's descriptor stays open while it is to be
// opened).
Opened openAndList(const AheadDirectory& dir) {
    Opened o;
    if (!openWalkSubdirectory(dir.parent->fd, dir.hostName.c_str(), dir.device, dir.inode, dir.parent->mountId,
                              dir.mountPath, true, o.dir))
        return o;
    int error;
    o.listing = readHostListing(o.dir.fd, error);
    if (!o.listing) {
        close(o.dir.fd);
        return o;
    }
    // The search gives ".." the time the host gives it, or 0.
    struct stat st;
    o.dotDotMtime = fstatat(o.dir.fd, "..", &st, 0) == 0 ? st.st_mtim.tv_sec : 0;
    o.ok = true;
    return o;
}

void finishOpening(const std::shared_ptr<AheadDirectory>& dir, Opened& o) {
    CheckedStep checked;
    TAVIX_ASSERT(dir->state == AheadState::Opening && ra.opening > 0, "a directory opened was Opening");
    std::shared_ptr<AheadDirectory> parent = std::move(dir->parent);
    --ra.opening;
    dropNeed(*parent);  // opened: its reference to the parent's descriptor goes
    if (dir->letGo || !o.ok) {
        if (o.ok) close(o.dir.fd);
        --ra.ahead;
        if (!dir->letGo) ++ra.stats.directoriesRefused;
        dir->state = AheadState::Refused;
        wakeWalk();
        return;
    }
    dir->state = AheadState::Listed;
    dir->device = o.dir.device;
    dir->inode = o.dir.inode;
    dir->mountId = o.dir.mountId;
    holdFd(dir, o.dir.fd);
    std::shared_ptr<AheadExamination> exam = makeExamination(std::move(o.listing), dir);
    exam->dotDotKnown = true;
    exam->dotDotMtime = o.dotDotMtime;
    dir->exam = exam;
    dir->bytes = examinationBytes(*exam);
    ra.aheadBytes += dir->bytes;
    dir->fdNeeds = exam->chunksLeft + 1;  // its pieces, and the plan's reference until the walk takes it
    ++ra.stats.directoriesRead;
    if (exam->chunksLeft == 0)
        planChildren(dir, *exam);
    else
        ra.examining.push_back(exam);
    noteHighs();
    wakeWalk();
    wakeThreads(exam->chunkCount > 1 ? exam->chunkCount - 1 : 0);
}

struct Work {
    std::shared_ptr<AheadExamination> exam;  // a piece of entries to look at
    size_t chunk = 0;
    int fd = -1;
    std::shared_ptr<AheadDirectory> dir;     // or a directory to open and list
    void* side = nullptr;                    // or a job of the side work
};

// The next work, in the order the walk will want it: the pieces of the
// walk's current directory, then those of directories listed ahead, then
// the next directory of the plan, while the bounds allow.
bool findWork(Work& work) {
    CheckedStep checked;
    size_t chunk;
    if (ra.current && ra.current->exam && ra.current->fd >= 0 && claimChunk(*ra.current->exam, chunk)) {
        work.exam = ra.current->exam;
        work.chunk = chunk;
        work.fd = ra.current->fd;
        return true;
    }
    while (!ra.examining.empty()) {
        std::shared_ptr<AheadExamination> exam = ra.examining.front();
        std::shared_ptr<AheadDirectory> dir = exam->dir.lock();
        if (dir && dir->fd >= 0 && claimChunk(*exam, chunk)) {
            work.exam = std::move(exam);
            work.chunk = chunk;
            work.fd = dir->fd;
            return true;
        }
        ra.examining.pop_front();
    }
    if (sideWork.claim) {
        work.side = sideWork.claim();
        if (work.side) return true;
    }
    if (ra.cursor != ra.plan.end() && ra.ahead < kAheadDirectories && ra.aheadBytes < kAheadBytes &&
        ra.holdingFd.size() + ra.opening < ra.descriptorLimit) {
        work.dir = *ra.cursor;
        TAVIX_ASSERT(work.dir->state == AheadState::Pending, "a thread takes a Pending directory");
        work.dir->state = AheadState::Opening;
        ra.cursor = nextPending(std::next(ra.cursor));
        --ra.pending;
        ++ra.ahead;
        ++ra.opening;
        noteHighs();
        return true;
    }
    return false;
}

void threadBody() {
    pthread_setname_np(pthread_self(), "tavix-ahead");
    // Below the walk's own thread: where processors are short, the walk
    // (which the screen and the catalog wait for) goes first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kAheadNice);
    std::unique_lock<std::mutex> lock(ra.mutex);
    ++ra.running;
    while (!ra.stopping) {
        Work work;
        if (!findWork(work)) {
            ++ra.idle;
            ra.workToDo.wait(lock);
            --ra.idle;
            continue;
        }
        lock.unlock();
        Opened opened;
        if (work.side)
            sideWork.run(work.side);
        else if (work.exam)
            examineChunk(*work.exam, work.chunk, work.fd);
        else
            opened = openAndList(*work.dir);
        lock.lock();
        if (work.side)
            continue;
        if (work.exam)
            finishChunk(*work.exam, work.chunk, true);
        else
            finishOpening(work.dir, opened);
    }
    --ra.running;
}

void startThreads() {
    while (ra.threads.size() < ra.threadsWanted) {
        ra.threads.emplace_back(threadBody);
        ++ra.stats.threadsStarted;
    }
}

// How often the calling thread has given up the processor to wait (for
// the device, a lock, a sleep); being pushed aside by other work does not
// count.
long threadWaits() {
    struct rusage usage;
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
}

// The calling thread's processor time, and the clock, in seconds.
double threadCpuSeconds() {
    timespec t;
    return clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0 ? static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9 : 0;
}

double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

size_t processorsAvailable() {
    if (readAheadProcessors > 0) return static_cast<size_t>(readAheadProcessors);
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
    return static_cast<size_t>(CPU_COUNT(&set));
}

// Whether the walk, since it began, has spent enough of its time waiting
// (for the device) that threads can gain something on one processor.
bool walkHasWaited() {
    // Asked every few directories only: a warm walk pays next to nothing.
    if (++ra.dormantListed < kAheadDormantDirectories || ra.dormantListed % 8 != 0) return false;
    if (threadWaits() - ra.startWaits <= static_cast<long>(ra.dormantListed / 2)) return false;
    double wall = wallSeconds() - ra.startWall;
    return wall > 0 && threadCpuSeconds() - ra.startCpu < kAheadDormantBusy * wall;
}

}  // namespace

size_t readAheadPoolSize() {
    if (readAheadThreads >= 0) return static_cast<size_t>(std::min(readAheadThreads, kMaxReadAheadThreads));
    size_t processors = processorsAvailable();
    size_t size = processors > 2 ? processors - 2 : 0;
    return std::clamp<size_t>(size, kMinAutoReadAheadThreads, kDefaultReadAheadThreads);
}

void startReadAhead(uint64_t volumeDevice, uint32_t user) {
    stopReadAhead();
    std::lock_guard<std::mutex> lock(ra.mutex);
    ra.stats = ReadAheadStats{};
    if (readAheadThreads == 0) return;
    ra.active = true;
    ra.stopping = false;
    ra.volumeDevice = volumeDevice;
    ra.user = user;
    ra.threadsWanted = readAheadPoolSize();
    // A quarter of what the host lets the program open, at most.
    struct rlimit limit;
    size_t allowed = kAheadDescriptors;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        allowed = std::min<size_t>(allowed, static_cast<size_t>(limit.rlim_cur / 4));
    ra.descriptorLimit = std::max<size_t>(allowed, 4);
    ra.cursor = ra.plan.end();
    ra.dormant = processorsAvailable() < 2;
    ra.startWaits = threadWaits();
    ra.startCpu = threadCpuSeconds();
    ra.startWall = wallSeconds();
    ra.dormantListed = 0;
}

void stopReadAhead() {
    {
        std::lock_guard<std::mutex> lock(ra.mutex);
        if (!ra.active) return;
        ra.stopping = true;
    }
    ra.workToDo.notify_all();
    for (std::thread& t : ra.threads) t.join();
    std::lock_guard<std::mutex> lock(ra.mutex);
    ra.threads.clear();
    for (std::shared_ptr<AheadDirectory>& dir : ra.holdingFd) {
        close(dir->fd);
        dir->fd = -1;
        dir->fdSlot = SIZE_MAX;
    }
    ra.holdingFd.clear();
    for (std::shared_ptr<AheadDirectory>& dir : ra.plan) dir->inPlan = false;
    ra.plan.clear();
    ra.cursor = ra.plan.end();
    ra.examining.clear();
    ra.current.reset();
    ra.ahead = ra.aheadBytes = ra.pending = ra.opening = 0;
    ra.active = false;
    ra.stopping = false;
}

bool readAheadActive() { return ra.active; }

void setAheadSideWork(const AheadSideWork& work) {
    std::lock_guard<std::mutex> lock(ra.mutex);
    sideWork = work;
}

bool offerAheadSideWork() {
    std::lock_guard<std::mutex> lock(ra.mutex);
    if (!ra.active || ra.stopping || ra.dormant) return false;
    startThreads();
    wakeThreads(1);
    return true;
}

std::shared_ptr<AheadDirectory> examineAhead(int dirFd, std::shared_ptr<const HostListing> listing, uint64_t mountId,
                                             const std::string& mountPath) {
    if (!ra.active) return nullptr;
    if (ra.dormant) {
        if (!walkHasWaited()) return nullptr;
        ra.dormant = false;  // the device is slow: from here on the threads help
    }
    std::lock_guard<std::mutex> lock(ra.mutex);
    CheckedStep checked;
    // The descriptors held are at their bound: this directory is the
    // walk's alone (its subdirectories are opened by the walk too).
    if (ra.holdingFd.size() + ra.opening >= ra.descriptorLimit) return nullptr;
    int own = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    auto dir = std::make_shared<AheadDirectory>();
    dir->mountPath = mountPath;
    dir->device = listing->device;
    dir->inode = listing->inode;
    dir->mountId = mountId;
    dir->state = AheadState::Listed;
    std::shared_ptr<AheadExamination> exam = makeExamination(std::move(listing), dir);
    holdFd(dir, own);
    dir->exam = exam;
    dir->fdNeeds = exam->chunksLeft;  // the walk's own directory: not in the plan
    ra.current = dir;
    if (dir->fdNeeds == 0) {
        releaseFd(*dir);
        dir->childrenPlanned = true;
        return dir;
    }
    ra.examining.push_back(exam);
    startThreads();
    wakeThreads(exam->chunkCount);
    return dir;
}

std::shared_ptr<AheadDirectory> takeAhead(AheadDirectory& parent, uint32_t index, int& fd) {
    fd = -1;
    std::unique_lock<std::mutex> lock(ra.mutex);
    CheckedStep checked;
    if (!ra.active) return nullptr;
    auto at = std::lower_bound(parent.children.begin(), parent.children.end(), index,
                               [](const auto& c, uint32_t i) { return c.first < i; });
    if (at == parent.children.end() || at->first != index) return nullptr;
    std::shared_ptr<AheadDirectory> dir = at->second.lock();
    if (!dir || !dir->inPlan) return nullptr;
    // Everything before it in the plan is what the walk passed by.
    while (ra.plan.front() != dir) letGo(ra.plan.front());
    while (dir->state == AheadState::Opening) {
        ++ra.stats.waitsForDirectories;
        auto t0 = std::chrono::steady_clock::now();
        ra.walkWaiting = true;
        ra.progress.wait(lock);
        ra.walkWaiting = false;
        ra.stats.waitDirSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    removeFromPlan(*dir);
    if (dir->state == AheadState::Pending) {
        // Nobody started on it: the walk opens it itself.
        --ra.pending;
        dir->letGo = true;
        ++ra.stats.directoriesNotReady;
        dropNeed(*dir->parent);
        dir->parent.reset();
        return nullptr;
    }
    if (dir->state != AheadState::Listed) return nullptr;
    --ra.ahead;
    ra.aheadBytes -= dir->bytes;
    if (ra.cursor != ra.plan.end()) wakeThreads(1);  // room for one more ahead
    fd = aheadDuplicate ? aheadDuplicate(dir->fd) : fcntl(dir->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        // No descriptor for the walk (the host's limit reached): the walk
        // opens the directory itself, and nothing below it is read ahead
        // any further, so that its planned subdirectories spend no
        // descriptors when there are none to be had.
        dir->letGo = true;
        abandonExamination(dir);
        letGoBelow(dir);
        dropNeed(*dir);
        return nullptr;
    }
    ++ra.stats.directoriesTaken;
    ra.current = dir;
    // Its subdirectories were left unplanned while too many waited.
    if (dir->exam && dir->exam->chunksLeft == 0 && !dir->childrenPlanned) planChildren(dir, *dir->exam);
    dropNeed(*dir);  // the plan's reference to the descriptor
    return dir;
}

void dropAhead(const std::shared_ptr<AheadDirectory>& dir) {
    std::lock_guard<std::mutex> lock(ra.mutex);
    CheckedStep checked;
    dir->letGo = true;
    abandonExamination(dir);
    // Nothing below a directory the walk refused is read any further.
    letGoBelow(dir);
    if (ra.current == dir) ra.current.reset();
}

void setAheadCurrent(const std::shared_ptr<AheadDirectory>& dir) {
    std::lock_guard<std::mutex> lock(ra.mutex);
    CheckedStep checked;
    if (!ra.active) return;
    ra.current = dir;
    // Work may be waiting for the threads in it.
    if (dir && dir->exam) wakeThreads(1);
}

std::shared_ptr<AheadExamination> takeAheadExamination(AheadDirectory& dir) {
    std::lock_guard<std::mutex> lock(ra.mutex);
    if (!dir.exam || dir.handed || dir.exam->abandoned) return nullptr;
    dir.handed = true;
    std::shared_ptr<AheadExamination> exam = dir.exam;
    if (exam->chunksLeft == 0) dir.exam.reset();
    return exam;
}

std::shared_ptr<const HostListing> examinationListing(const AheadExamination& exam) { return exam.listing; }

const EntryFacts* aheadFacts(AheadExamination& exam, size_t index, int ownFd) {
    if (index >= exam.facts.size()) return nullptr;
    size_t chunk = index / kAheadChunk;
    if (exam.chunks[chunk].load(std::memory_order_acquire) == kDone)
        return exam.abandoned ? nullptr : &exam.facts[index];
    std::unique_lock<std::mutex> lock(ra.mutex);
    while (true) {
        uint8_t state = exam.chunks[chunk].load(std::memory_order_acquire);
        if (state == kDone) return exam.abandoned ? nullptr : &exam.facts[index];
        if (state == kUnclaimed) {
            // Nobody has started on it: the walk looks itself.
            exam.chunks[chunk].store(kClaimed, std::memory_order_relaxed);
            lock.unlock();
            examineChunk(exam, chunk, ownFd);
            lock.lock();
            finishChunk(exam, chunk, false);
            return &exam.facts[index];
        }
        ++ra.stats.waitsForEntries;
        auto t0 = std::chrono::steady_clock::now();
        ra.walkWaiting = true;
        ra.progress.wait(lock);
        ra.walkWaiting = false;
        ra.stats.waitEntrySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

bool aheadDotDot(const AheadExamination& exam, int64_t& seconds) {
    if (!exam.dotDotKnown) return false;
    seconds = exam.dotDotMtime;
    return true;
}

ReadAheadStats readAheadStats() {
    std::lock_guard<std::mutex> lock(ra.mutex);
    return ra.stats;
}

size_t readAheadThreadsRunning() {
    std::lock_guard<std::mutex> lock(ra.mutex);
    return ra.running;
}
