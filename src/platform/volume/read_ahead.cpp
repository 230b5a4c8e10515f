#include "platform/volume/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <malloc.h>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/assertion.h"
#include "platform/host/huge_blocks.h"
#include "platform/volume/ahead_pool.h"
#include "platform/volume/dir_walk.h"

int readAheadThreads = kAutoReadAheadThreads;
int readAheadProcessors = 0;
int (*aheadDuplicate)(int fd) = nullptr;

namespace {
// The side work's two procedures: `run` is set before `claim`, and read
// after it, so that a thread that sees a claim sees its run.
std::atomic<void* (*)()> sideClaim{nullptr};
std::atomic<void (*)(void*)> sideRun{nullptr};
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

// The life of a directory read ahead, in its `state` (an atomic):
// - Pending: in the plan, nobody has started on it;
// - Claimed: in a thread's batch, not started yet;
// - Opening: the thread is opening and listing it;
// - Listed: open and listed, its entries being looked at or done, waiting
//   in the plan for the walk;
// - Refused: it could not be read ahead (the walk opens it itself);
// - Taken: the walk has it (or listed it itself);
// - Cancelled: the walk passed it by or refused it, or took it back before a
//   thread started on it.
// Pending becomes Claimed (a thread claims it) or Cancelled, both under the
// plan's lock. Claimed becomes Opening (its thread starts, by itself) or
// Cancelled (the walk takes it back, under the lock). Opening becomes
// Listed or Refused (its thread, by itself) or Cancelled (the walk, under
// the lock; the thread then lets go of what it opened). Listed becomes
// Taken or Cancelled, under the lock. Each change is one compare-and-swap,
// so that exactly one party makes it and gives back what the state held.
enum AheadState : uint8_t { kPending, kClaimed, kOpening, kListed, kRefused, kTaken, kCancelled };

// Descriptors the read-ahead holds or has promised to threads that open
// one (a directory Claimed or Opening); it never goes past the walk's
// descriptor limit. Outside ReadAhead so that a record going at the end of
// the program can still count its descriptor off.
std::atomic<size_t> descriptorsReserved{0};

}  // namespace

using Plan = std::list<std::shared_ptr<AheadDirectory>>;

struct AheadExamination {
    AheadJobs jobs;  // one piece for each kAheadChunk entries
    std::shared_ptr<const HostListing> listing;
    std::vector<EntryFacts> facts;      // by entry index
    std::weak_ptr<AheadDirectory> dir;  // whose descriptor the threads use
    bool dotDotKnown = false;
    int64_t dotDotMtime = 0;
    // Its directory was cancelled, or a piece could not be looked at: its
    // facts are not to be used.
    std::atomic<bool> abandoned{false};
};

// Ownership: a record is kept alive (shared_ptr) by the plan while it waits
// there, by its planned subdirectories until they are opened (their
// `parent`), by the thread that works on it, and by the walk's level once
// the walk has taken it. Records point up to their parents only; down to
// their children, and from an examination to its directory, they point
// weakly, so that no cycle keeps a record alive.
struct AheadDirectory {
    // Set when the record is made, then read-only; `parent` is dropped by
    // whoever moves the record out of Pending, Claimed or Opening.
    std::shared_ptr<AheadDirectory> parent;  // the directory above, open while this one is to be opened
    std::string hostName;                    // its name in the parent
    std::string mountPath;                   // its host path, where the walk needs paths
    uint32_t entryIndex = 0;                 // its entry in the parent's listing
    // As the parent's entry saw it; once opened, as the descriptor shows
    // (written before the state becomes Listed).
    uint64_t device = 0, inode = 0, mountId = 0;
    std::atomic<uint8_t> state{kPending};
    // Open for reading while Listed and until nothing needs it.
    std::atomic<int> fd{-1};
    // The descriptor's references: one while the examination is not done
    // and its subdirectories not planned (the threads look at the entries
    // through it), one for each planned subdirectory not opened yet (they
    // are opened relative to it), and one while the directory waits in the
    // plan for the walk (the walk gets a copy of it). The descriptor is
    // closed when the count comes down to zero, or with the record.
    std::atomic<size_t> fdNeeds{0};
    size_t bytes = 0;  // of its listing and facts, while counted ahead
    // Written before the state becomes Listed (or when the walk lists it).
    std::shared_ptr<AheadExamination> exam;
    std::atomic<bool> handed{false};  // its examination went to a search
    // Under the plan's lock:
    bool inPlan = false;
    bool childrenPlanned = false;
    Plan::iterator planPos;
    // The subdirectories planned, by entry index.
    std::vector<std::pair<uint32_t, std::weak_ptr<AheadDirectory>>> children;

    AheadDirectory() = default;
    AheadDirectory(const AheadDirectory&) = delete;
    AheadDirectory& operator=(const AheadDirectory&) = delete;
    ~AheadDirectory();
};

namespace {

void closeDescriptor(AheadDirectory& dir) {
    int fd = dir.fd.exchange(-1);
    if (fd < 0) return;
    close(fd);
    size_t before = descriptorsReserved.fetch_sub(1);
    TAVIX_ASSERT(before > 0, "a descriptor closed was counted");
}

}  // namespace

AheadDirectory::~AheadDirectory() { closeDescriptor(*this); }

namespace {

// What the read-ahead did, counted where it happens (relaxed atomics:
// figures for the tests and the benchmark, read while it runs).
struct Counters {
    std::atomic<size_t> directoriesRead{0}, directoriesTaken{0}, directoriesNotReady{0}, directoriesRefused{0},
        directoriesLetGo{0}, chunksByThreads{0}, chunksByWalk{0}, waitsForDirectories{0}, waitsForEntries{0};
    std::atomic<long long> waitDirNs{0}, waitEntryNs{0}, threadStartNs{0};
    std::atomic<size_t> mostDirectoriesAhead{0}, mostBytesAhead{0}, mostPending{0}, mostDescriptors{0};
};

struct ReadAhead {
    // Set when a walk begins (before any thread starts) and cleared when it
    // ends (after they have all ended).
    bool active = false;
    uint64_t volumeDevice = 0;
    uint32_t user = 0;
    size_t descriptorLimit = kAheadDescriptors;
    size_t processors = 1;
    // With one processor: no thread starts until the walk has waited for
    // the device (then threads can keep it busy while the walk computes).
    // The walk's own.
    bool dormant = false;
    long startWaits = 0;                 // the walk's voluntary context switches when it began
    double startCpu = 0, startWall = 0;  // the walk's processor time and the clock when it began
    size_t dormantListed = 0;            // directories the walk listed meanwhile
    // The plan and what goes with it, under planLock.
    std::mutex planLock;
    Plan plan;
    Plan::iterator cursor = plan.end();  // the first Pending directory of the plan, or plan.end()
    std::atomic<size_t> pending{0};      // Pending directories of the plan (changed under planLock)
    // Claimed, Opening, and Listed still in the plan; and of them the
    // Claimed and Opening, and the bytes of the Listed.
    std::atomic<size_t> ahead{0}, opening{0}, aheadBytes{0};
    // The directory the walk stands in (only compared, never followed).
    std::atomic<AheadDirectory*> walkCurrent{nullptr};
    // A thread found no room for more directories: the walk wakes the
    // threads once there is room enough again.
    std::atomic<bool> roomWanted{false};
    bool threadsAsked = false;  // the pool was started for this walk
    Counters counts;
};

ReadAhead ra;

void resetCounters() {
    Counters& c = ra.counts;
    for (std::atomic<size_t>* n : {&c.directoriesRead, &c.directoriesTaken, &c.directoriesNotReady,
                                   &c.directoriesRefused, &c.directoriesLetGo, &c.chunksByThreads, &c.chunksByWalk,
                                   &c.waitsForDirectories, &c.waitsForEntries, &c.mostDirectoriesAhead,
                                   &c.mostBytesAhead, &c.mostPending, &c.mostDescriptors})
        n->store(0);
    c.waitDirNs = 0;
    c.waitEntryNs = 0;
    c.threadStartNs = 0;
}

// The plan entries the checks below walk at most (a longer plan is checked
// in its first part, and its counts not at all), so that the test builds
// stay quick on large trees.
constexpr size_t kCheckedPlan = 4096;

// What must hold whenever the plan's lock is taken or given up, checked in
// the test builds (assertion.h) at the end of every step under it:
// - the cursor stands on the first Pending directory of the plan, or at its
//   end when there is none (a directory leaves Pending only under the
//   lock);
// - a directory in the plan knows its place there, and is neither Taken
//   nor Cancelled (the step that makes it so takes it out);
// - a Pending one can still be opened: its parent's descriptor is open (its
//   reference keeps it);
// - a Listed one holds its own descriptor (the plan's reference keeps it);
// - `pending` counts the Pending directories of the plan.
// Elsewhere: a descriptor's references never come below zero; a record
// closes its descriptor when they reach zero, or when it goes; and when a
// walk ends nothing is ahead, opening or counted in bytes, and when the next
// begins every descriptor the last one held is closed.
void checkReadAhead() {
    if constexpr (!kChecksOn) return;
    bool beforeCursor = true;
    size_t walked = 0, pendingSeen = 0;
    for (auto it = ra.plan.begin(); it != ra.plan.end() && walked < kCheckedPlan; ++it, ++walked) {
        const AheadDirectory& dir = **it;
        uint8_t state = dir.state.load(std::memory_order_acquire);
        if (it == ra.cursor) {
            TAVIX_ASSERT(state == kPending, "the cursor stands on a Pending directory");
            beforeCursor = false;
        }
        TAVIX_ASSERT(!beforeCursor || state != kPending, "no Pending directory before the cursor");
        TAVIX_ASSERT(dir.inPlan && dir.planPos == it, "a directory of the plan knows its place there");
        TAVIX_ASSERT(state != kTaken && state != kCancelled, "a directory taken or cancelled is out of the plan");
        if (state == kPending) {
            ++pendingSeen;
            TAVIX_ASSERT(dir.parent && dir.parent->fd.load() >= 0, "a Pending directory's parent holds its descriptor");
        } else if (state == kListed) {
            TAVIX_ASSERT(dir.fd.load() >= 0 && dir.fdNeeds.load() > 0, "a Listed directory in the plan holds its descriptor");
        }
    }
    if (walked == ra.plan.size()) {
        TAVIX_ASSERT(!beforeCursor || ra.cursor == ra.plan.end(), "the cursor is in the plan or at its end");
        TAVIX_ASSERT(ra.pending.load() == pendingSeen, "pending counts the Pending directories of the plan");
    }
}

// Checks the plan when the step it is declared in ends (declared after the
// step's lock, so that it runs with the lock held).
struct CheckedStep {
    CheckedStep() = default;
    CheckedStep(const CheckedStep&) = delete;
    CheckedStep& operator=(const CheckedStep&) = delete;
    ~CheckedStep() { checkReadAhead(); }
};

// The plan's lock: its holders keep it for a moment, so a taker tries again
// a while before it sleeps (and its giver then needs no system call to wake
// it).
void lockPlan() {
    for (int i = 0; i < 256; ++i) {
        if (ra.planLock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    ra.planLock.lock();
}

struct PlanLock {
    PlanLock() { lockPlan(); }
    ~PlanLock() { ra.planLock.unlock(); }
    PlanLock(const PlanLock&) = delete;
    PlanLock& operator=(const PlanLock&) = delete;
};

void noteMost(std::atomic<size_t>& most, size_t value) {
    size_t seen = most.load(std::memory_order_relaxed);
    while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void noteHighs() {
    noteMost(ra.counts.mostDirectoriesAhead, ra.ahead.load(std::memory_order_relaxed));
    noteMost(ra.counts.mostBytesAhead, ra.aheadBytes.load(std::memory_order_relaxed));
    noteMost(ra.counts.mostPending, ra.pending.load(std::memory_order_relaxed));
    noteMost(ra.counts.mostDescriptors, descriptorsReserved.load(std::memory_order_relaxed));
}

void count(std::atomic<size_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// Reserves a descriptor within the limit; false when there is none left.
bool reserveDescriptor() {
    size_t held = descriptorsReserved.load();
    while (held < ra.descriptorLimit)
        if (descriptorsReserved.compare_exchange_weak(held, held + 1)) return true;
    return false;
}

void unreserveDescriptor() {
    size_t before = descriptorsReserved.fetch_sub(1);
    TAVIX_ASSERT(before > 0, "a descriptor given back was reserved");
}

// Whether the bounds leave room for one more directory ahead.
bool roomAhead() {
    return ra.ahead.load() < kAheadDirectories && ra.aheadBytes.load() < kAheadBytes &&
           descriptorsReserved.load() < ra.descriptorLimit;
}

// Threads that stopped for lack of room are woken once a quarter of the
// room is free again, not for every directory the walk takes.
void wakeForRoom() {
    if (!ra.roomWanted.load(std::memory_order_relaxed)) return;
    size_t most = std::min(kAheadDirectories, ra.descriptorLimit);
    if (ra.ahead.load() + most / 4 > most || descriptorsReserved.load() + most / 4 > ra.descriptorLimit ||
        ra.aheadBytes.load() + kAheadBytes / 4 > kAheadBytes)
        return;
    if (ra.roomWanted.exchange(false)) aheadWorkAdded(aheadThreadsWanted());
}

// Adds references to a descriptor that has at least one.
void addNeeds(AheadDirectory& dir, size_t n) {
    size_t before = dir.fdNeeds.fetch_add(n);
    TAVIX_ASSERT(before > 0, "references are added to a descriptor still needed");
}

// Drops one reference to the record's descriptor; the last one closes it.
void dropNeed(AheadDirectory& dir) {
    size_t before = dir.fdNeeds.fetch_sub(1);
    TAVIX_ASSERT(before > 0, "a reference dropped is one taken");
    if (before == 1) closeDescriptor(dir);
}

Plan::iterator nextPending(Plan::iterator from) {
    while (from != ra.plan.end() && from->get()->state.load() != kPending) ++from;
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
        while (p != ra.plan.end() && p != ra.cursor && p->get()->state.load() != kPending) ++p;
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
// looked at (under the lock): right after it while it is in the plan, at
// the front while the walk stands in it; not at all once the walk has
// passed it. False when it is to be planned later (too many wait already).
void planChildren(const std::shared_ptr<AheadDirectory>& dir) {
    const AheadExamination* examined = dir->exam.get();
    if (!ra.active || dir->childrenPlanned || !examined || examined->abandoned.load()) return;
    bool atHead;
    if (dir->inPlan)
        atHead = false;
    else if (ra.walkCurrent.load() == dir.get())
        atHead = true;
    else
        return;
    const AheadExamination& exam = *examined;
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
    // Too many waiting already: the walk plans them when it takes it. The
    // walk's own directory plans as many of its first ones as there is room
    // for; the walk reads the rest itself.
    size_t pending = ra.pending.load();
    if (!atHead && pending + subdirectories.size() > kAheadPending) return;
    std::sort(subdirectories.begin(), subdirectories.end(), [&](uint32_t a, uint32_t b) {
        return dosNameBefore(listing.entries[a].shortView(), listing.entries[b].shortView());
    });
    size_t room = pending < kAheadPending ? kAheadPending - pending : 0;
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
    addNeeds(*dir, batch.size());  // each is to be opened relative to its descriptor
    insertIntoPlan(atHead ? ra.plan.begin() : std::next(dir->planPos), atHead, batch);
    ra.pending += batch.size();
    noteHighs();
    aheadWorkAdded(batch.size());
}

// A directory that leaves Pending, Claimed or Opening without a descriptor
// of its own gives back its reference to its parent's.
void dropParent(AheadDirectory& dir) {
    std::shared_ptr<AheadDirectory> parent = std::move(dir.parent);
    if (parent) dropNeed(*parent);
}

// Marks every piece nobody has claimed as done without looking, for a
// directory that was cancelled; the pieces claimed are finished by whoever
// looks at them.
void abandonExamination(AheadDirectory& dir) {
    AheadExamination* exam = dir.exam.get();
    if (!exam) return;
    exam->abandoned = true;
    withdrawAheadJobs(exam->jobs, false);
}

// Cancels a directory of the plan the walk passed by or does not want (under
// the lock), and gives back what its state held.
// (By value: the plan's reference may be the last, and the copy keeps the
// record alive while it is taken out.)
void letGo(std::shared_ptr<AheadDirectory> dir) {  // NOLINT(performance-unnecessary-value-param)
    removeFromPlan(*dir);
    count(ra.counts.directoriesLetGo);
    for (;;) {
        uint8_t state = dir->state.load();
        if (state == kRefused) return;
        if (!dir->state.compare_exchange_strong(state, kCancelled)) continue;  // a thread moved it on meanwhile
        switch (state) {
        case kPending:
            --ra.pending;
            dropParent(*dir);
            return;
        case kClaimed:
            --ra.ahead;
            --ra.opening;
            unreserveDescriptor();
            dropParent(*dir);
            return;
        case kOpening:
            return;  // the thread lets it go when it has opened it
        case kListed:
            --ra.ahead;
            ra.aheadBytes -= dir->bytes;
            abandonExamination(*dir);
            dropNeed(*dir);  // the plan's reference to the descriptor
            return;
        default:
            TAVIX_ASSERT(false, "only a directory of the plan is let go");
            return;
        }
    }
}

// Lets go of every directory planned below `dir`, to the bottom (under the
// lock): nothing below a directory the walk does not take from the
// read-ahead is read ahead any further.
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

// A piece looked at by a thread of the pool, through its directory's
// descriptor (kept open by the examination's reference).
void runChunk(AheadJobs& jobs, size_t chunk) {
    auto& exam = *static_cast<AheadExamination*>(jobs.context);
    std::shared_ptr<AheadDirectory> dir = exam.dir.lock();
    int fd = dir ? dir->fd.load() : -1;
    if (fd < 0 || exam.abandoned.load()) {
        exam.abandoned = true;  // its facts cannot be had here: the search looks itself
        return;
    }
    examineChunk(exam, chunk, fd);
    count(ra.counts.chunksByThreads);
}

// What a thread holds between its turns at the plan: the directories it
// claimed, and those it has read whose subdirectories are still to be
// planned (each with its examination's reference to its descriptor).
struct ThreadBatch {
    std::vector<std::shared_ptr<AheadDirectory>> claimed;
    size_t next = 0;
    std::vector<std::shared_ptr<AheadDirectory>> toPlan;
};
thread_local ThreadBatch threadBatch;

// Plans the subdirectories of a directory looked at whole, and lets go of
// the examination's reference to its descriptor (under the lock).
void planAndRelease(const std::shared_ptr<AheadDirectory>& dir) {
    planChildren(dir);
    dropNeed(*dir);
}

// Whether the walk will soon want the subdirectories of a directory looked
// at whole: it stands in it, or the threads are running out of planned
// directories. Otherwise a thread plans them with its next batch.
bool plansAtOnce(const AheadDirectory& dir) {
    return ra.walkCurrent.load() == &dir || dir.state.load() == kTaken || ra.pending.load() < aheadThreadsWanted();
}

// The last piece of an examination is done (or dropped).
void examinationDone(AheadJobs& jobs, bool byWalk) {
    auto& exam = *static_cast<AheadExamination*>(jobs.context);
    std::shared_ptr<AheadDirectory> dir = exam.dir.lock();
    if (!dir) return;  // the record, and its descriptor with it, are gone
    if (exam.abandoned.load()) {
        dropNeed(*dir);
        return;
    }
    if (byWalk || plansAtOnce(*dir)) {
        PlanLock lock;
        CheckedStep checked;
        planAndRelease(dir);
    } else {
        threadBatch.toPlan.push_back(std::move(dir));
    }
}

std::shared_ptr<AheadExamination> makeExamination(std::shared_ptr<const HostListing> listing,
                                                  const std::shared_ptr<AheadDirectory>& dir) {
    auto exam = std::make_shared<AheadExamination>();
    size_t n = listing->entries.size();
    exam->facts.resize(n);
    initAheadJobs(exam->jobs, (n + kAheadChunk - 1) / kAheadChunk, exam.get(), runChunk, examinationDone);
    exam->dir = dir;
    exam->listing = std::move(listing);
    return exam;
}

// The examination's pieces as a job list for the pool's board (sharing the
// examination's ownership).
std::shared_ptr<AheadJobs> jobsOf(const std::shared_ptr<AheadExamination>& exam) {
    return std::shared_ptr<AheadJobs>(exam, &exam->jobs);
}

size_t examinationBytes(const AheadExamination& exam) {
    const HostListing& l = *exam.listing;
    return sizeof(AheadDirectory) + sizeof(AheadExamination) + sizeof(HostListing) + l.names.capacity() +
           l.entries.capacity() * sizeof(HostListingEntry) + l.shortSlots.capacity() * sizeof(uint32_t) +
           exam.facts.capacity() * sizeof(EntryFacts) + exam.jobs.count;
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
    if (!openWalkSubdirectory(dir.parent->fd.load(), dir.hostName.c_str(), dir.device, dir.inode,
                              dir.parent->mountId, dir.mountPath, true, o.dir))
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

// A thread reads a directory it claimed: opens and lists it, hands it over
// as Listed, and looks at its entries (a large directory's with the help of
// every thread).
void readClaimed(const std::shared_ptr<AheadDirectory>& dir) {
    uint8_t state = kClaimed;
    if (!dir->state.compare_exchange_strong(state, kOpening)) return;  // the walk took it back
    Opened o = openAndList(*dir);
    if (!o.ok) {
        state = kOpening;
        bool refused = dir->state.compare_exchange_strong(state, kRefused);
        if (refused) count(ra.counts.directoriesRefused);
        --ra.ahead;
        --ra.opening;
        unreserveDescriptor();
        dropParent(*dir);
        dir->state.notify_all();
        return;
    }
    dir->device = o.dir.device;
    dir->inode = o.dir.inode;
    dir->mountId = o.dir.mountId;
    std::shared_ptr<AheadExamination> exam = makeExamination(std::move(o.listing), dir);
    exam->dotDotKnown = true;
    exam->dotDotMtime = o.dotDotMtime;
    dir->exam = exam;
    dir->bytes = examinationBytes(*exam);
    // Its pieces, and the plan's reference until the walk takes it.
    dir->fdNeeds.store(2);
    dir->fd.store(o.dir.fd);
    ra.aheadBytes += dir->bytes;
    --ra.opening;
    state = kOpening;
    if (!dir->state.compare_exchange_strong(state, kListed)) {
        // Cancelled while it was being opened: nothing of it is kept.
        exam->abandoned = true;
        dir->fdNeeds.store(0);
        closeDescriptor(*dir);
        --ra.ahead;
        ra.aheadBytes -= dir->bytes;
        dropParent(*dir);
        dir->state.notify_all();
        return;
    }
    dropParent(*dir);
    dir->state.notify_all();
    count(ra.counts.directoriesRead);
    noteHighs();
    if (exam->jobs.count == 0) {
        examinationDone(exam->jobs, false);
        return;
    }
    if (exam->jobs.count >= kAheadSharedChunks) postAheadJobs(jobsOf(exam), false);
    int fd = dir->fd.load();
    size_t chunk;
    while (claimNextAheadJob(exam->jobs, chunk)) {
        examineChunk(*exam, chunk, fd);
        count(ra.counts.chunksByThreads);
        finishAheadJob(exam->jobs, chunk, false);
    }
}

// How many directories a thread takes at once: more while many wait, so
// that the plan's lock is taken once for several; one when few do, so that
// none waits in a thread's batch while another thread has nothing to do;
// one while the threads wait for the device, where a directory in a batch
// would wait behind its predecessor's reads (and the lock costs nothing
// beside them).
size_t batchSize() {
    if (aheadWaitsForDevice()) return 1;
    size_t threads = std::max<size_t>(aheadThreadsWanted(), 1);
    return std::clamp<size_t>(ra.pending.load() / (2 * threads), 1, kAheadBatch);
}

// Plans, under the plan's lock, what the thread has read.
void planBatch() {
    ThreadBatch& batch = threadBatch;
    PlanLock lock;
    CheckedStep checked;
    for (const std::shared_ptr<AheadDirectory>& dir : batch.toPlan) planAndRelease(dir);
    batch.toPlan.clear();
}

// One job of the side work, when there is one: true when it ran.
bool runSideWork() {
    void* (*claim)() = sideClaim.load(std::memory_order_acquire);
    if (!claim) return false;
    void* job = claim();
    if (!job) return false;
    sideRun.load(std::memory_order_relaxed)(job);
    return true;
}

// A thread's turn at the plan, under its lock: plans what it has read,
// and claims the next directories, as far as the bounds allow.
void refillBatch() {
    ThreadBatch& batch = threadBatch;
    batch.claimed.clear();
    batch.next = 0;
    PlanLock lock;
    CheckedStep checked;
    for (const std::shared_ptr<AheadDirectory>& dir : batch.toPlan) planAndRelease(dir);
    batch.toPlan.clear();
    if (!ra.active) return;
    size_t wanted = batchSize();
    while (batch.claimed.size() < wanted && ra.cursor != ra.plan.end()) {
        if (!roomAhead() || !reserveDescriptor()) {
            ra.roomWanted = true;
            break;
        }
        const std::shared_ptr<AheadDirectory>& dir = *ra.cursor;
        uint8_t state = kPending;
        bool claimed = dir->state.compare_exchange_strong(state, kClaimed);
        TAVIX_ASSERT(claimed, "a thread claims a Pending directory");
        if (!claimed) {
            unreserveDescriptor();
            break;
        }
        batch.claimed.push_back(dir);
        ra.cursor = nextPending(std::next(ra.cursor));
        --ra.pending;
        ++ra.ahead;
        ++ra.opening;
    }
    noteHighs();
}

// The supply of the pool's threads: the next directory of the thread's
// batch, or of a new batch.
bool supplyWork() {
    ThreadBatch& batch = threadBatch;
    if (batch.next >= batch.claimed.size()) {
        // What the thread read is planned first; then the side work (the
        // archives of a folder the walk is in) comes before the next
        // directories, which the walk reaches later.
        if (!batch.toPlan.empty()) planBatch();
        if (runSideWork()) return true;
        refillBatch();
    }
    if (batch.next >= batch.claimed.size()) return false;
    std::shared_ptr<AheadDirectory> dir = std::move(batch.claimed[batch.next++]);
    readClaimed(dir);
    return true;
}

// A thread ends: what it claimed and did not start goes back (cancelled:
// the walk reads it itself), and what it read is not planned any further.
void threadEnds() {
    ThreadBatch& batch = threadBatch;
    {
        PlanLock lock;
        CheckedStep checked;
        for (size_t i = batch.next; i < batch.claimed.size(); ++i) {
            const std::shared_ptr<AheadDirectory>& dir = batch.claimed[i];
            uint8_t state = kClaimed;
            if (!dir->state.compare_exchange_strong(state, kCancelled)) continue;
            if (dir->inPlan) removeFromPlan(*dir);
            --ra.ahead;
            --ra.opening;
            unreserveDescriptor();
            dropParent(*dir);
        }
    }
    for (const std::shared_ptr<AheadDirectory>& dir : batch.toPlan) dropNeed(*dir);
    batch = ThreadBatch{};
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

long long wallNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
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

// Starts the pool with the first work of a walk; false when not one thread
// can be had (the walk then reads alone, as with no read-ahead).
bool threadsReady() {
    if (aheadThreadsStarted()) return true;
    ra.threadsAsked = true;
    AheadSupply supply;
    supply.work = supplyWork;
    supply.threadEnds = threadEnds;
    long long start = wallNs();
    bool started = startAheadThreads(supply, readAheadPoolSize(), readAheadPoolMost(), ra.processors);
    ra.counts.threadStartNs = wallNs() - start;
    if (started) {
        // Beside the threads, the catalog's records' memory made ready ahead
        // of the walk (huge_blocks.h).
        startHugeBlockStock(std::clamp<size_t>(ra.processors / 4, 1, kHugeBlockStockThreads));
        return true;
    }
    ra.active = false;
    return false;
}

}  // namespace

size_t readAheadPoolSize() {
    if (readAheadThreads >= 0) return static_cast<size_t>(std::min(readAheadThreads, kMaxReadAheadThreads));
    return std::clamp<size_t>(processorsAvailable(), kFewestAutoReadAheadThreads, kStartAutoReadAheadThreads);
}

size_t readAheadPoolMost() {
    if (readAheadThreads >= 0) return readAheadPoolSize();
    return std::clamp<size_t>(4 * processorsAvailable(), kFewestGrownReadAheadThreads, kMostGrownReadAheadThreads);
}

void startReadAhead(uint64_t volumeDevice, uint32_t user) {
    stopReadAhead();
    resetCounters();
    ra.threadsAsked = false;
    if (readAheadThreads == 0) return;
    TAVIX_ASSERT(descriptorsReserved.load() == 0, "every descriptor of the last walk is closed");
    ra.active = true;
    ra.volumeDevice = volumeDevice;
    ra.user = user;
    ra.processors = processorsAvailable();
    // A quarter of what the host lets the program open, at most.
    struct rlimit limit;
    size_t allowed = kAheadDescriptors;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        allowed = std::min<size_t>(allowed, static_cast<size_t>(limit.rlim_cur / 4));
    ra.descriptorLimit = std::max<size_t>(allowed, 4);
    ra.cursor = ra.plan.end();
    ra.roomWanted = false;
    ra.dormant = ra.processors < 2;
    ra.startWaits = threadWaits();
    ra.startCpu = threadCpuSeconds();
    ra.startWall = wallSeconds();
    ra.dormantListed = 0;
}

void stopReadAhead() {
    if (!ra.active && !aheadThreadsStarted()) return;
    stopAheadThreads();
    stopHugeBlockStock();
    PlanLock lock;
    CheckedStep checked;
    while (!ra.plan.empty()) letGo(ra.plan.front());
    ra.cursor = ra.plan.end();
    TAVIX_ASSERT(ra.ahead.load() == 0 && ra.opening.load() == 0 && ra.aheadBytes.load() == 0 && ra.pending.load() == 0,
                 "nothing is ahead once the threads have ended and the plan is let go");
    ra.ahead = ra.opening = ra.aheadBytes = ra.pending = 0;
    ra.walkCurrent = nullptr;
    ra.active = false;
    // What the threads' allocator arenas held of listings and facts goes
    // back to the host (under a millisecond), rather than staying with the
    // program for as long as it holds the catalog.
    malloc_trim(0);
}

bool readAheadActive() { return ra.active; }

void setAheadSideWork(const AheadSideWork& work) {
    sideRun.store(work.run, std::memory_order_relaxed);
    sideClaim.store(work.claim, std::memory_order_release);
}

bool offerAheadSideWork() {
    if (!ra.active || ra.dormant) return false;
    if (!threadsReady()) return false;
    aheadWorkAdded(1);
    return true;
}

std::shared_ptr<AheadDirectory> examineAhead(int dirFd, std::shared_ptr<const HostListing> listing, uint64_t mountId,
                                             const std::string& mountPath) {
    if (!ra.active) return nullptr;
    if (ra.dormant) {
        if (!walkHasWaited()) return nullptr;
        ra.dormant = false;  // the device is slow: from here on the threads help
    }
    if (!threadsReady()) return nullptr;
    // The descriptors held are at their bound: this directory is the
    // walk's alone (its subdirectories are opened by the walk too).
    if (!reserveDescriptor()) return nullptr;
    int own = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        unreserveDescriptor();
        return nullptr;
    }
    auto dir = std::make_shared<AheadDirectory>();
    dir->mountPath = mountPath;
    dir->device = listing->device;
    dir->inode = listing->inode;
    dir->mountId = mountId;
    dir->state = kTaken;  // the walk's own directory: never in the plan
    std::shared_ptr<AheadExamination> exam = makeExamination(std::move(listing), dir);
    dir->exam = exam;
    dir->fdNeeds = 1;  // its examination's
    dir->fd = own;
    ra.walkCurrent = dir.get();
    noteHighs();
    if (exam->jobs.count == 0) {
        examinationDone(exam->jobs, true);
        return dir;
    }
    postAheadJobs(jobsOf(exam), true);
    return dir;
}

std::shared_ptr<AheadDirectory> takeAhead(AheadDirectory& parent, uint32_t index, int& fd) {
    fd = -1;
    if (!ra.active) return nullptr;
    std::shared_ptr<AheadDirectory> dir;
    {
        PlanLock lock;
        CheckedStep checked;
        auto at = std::lower_bound(parent.children.begin(), parent.children.end(), index,
                                   [](const auto& c, uint32_t i) { return c.first < i; });
        if (at == parent.children.end() || at->first != index) return nullptr;
        dir = at->second.lock();
        if (!dir || !dir->inPlan) return nullptr;
        uint8_t state;
        for (;;) {
            // Everything before it in the plan is what the walk passed by.
            while (ra.plan.front() != dir) letGo(ra.plan.front());
            state = dir->state.load();
            if (state == kOpening) {
                // A thread is opening it: the walk waits for it.
                count(ra.counts.waitsForDirectories);
                long long start = wallNs();
                ra.planLock.unlock();
                while (dir->state.load() == kOpening) dir->state.wait(kOpening);
                lockPlan();
                ra.counts.waitDirNs.fetch_add(wallNs() - start, std::memory_order_relaxed);
                aheadWalkStarved();
                if (!dir->inPlan) return nullptr;
                continue;
            }
            if ((state == kPending || state == kClaimed) && !dir->state.compare_exchange_strong(state, kCancelled))
                continue;  // a thread started on it meanwhile
            break;
        }
        removeFromPlan(*dir);
        if (state == kPending || state == kClaimed) {
            // Nobody started on it: the walk opens it itself.
            if (state == kPending) {
                --ra.pending;
            } else {
                --ra.ahead;
                --ra.opening;
                unreserveDescriptor();
            }
            dropParent(*dir);
            count(ra.counts.directoriesNotReady);
            aheadWalkStarved();
            return nullptr;
        }
        if (state != kListed) return nullptr;  // Refused: the walk opens it itself
        dir->state = kTaken;
        --ra.ahead;
        ra.aheadBytes -= dir->bytes;
        ra.walkCurrent = dir.get();
        // Its subdirectories were left unplanned while too many waited, or
        // a thread was to plan them with its next batch.
        if (dir->exam && dir->exam->jobs.left.load() == 0 && !dir->childrenPlanned) planChildren(dir);
    }
    wakeForRoom();
    fd = aheadDuplicate ? aheadDuplicate(dir->fd.load()) : fcntl(dir->fd.load(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        // No descriptor for the walk (the host's limit reached): the walk
        // opens the directory itself, and nothing below it is read ahead
        // any further, so that its planned subdirectories spend no
        // descriptors when there are none to be had.
        PlanLock lock;
        CheckedStep checked;
        dir->state = kCancelled;
        abandonExamination(*dir);
        letGoBelow(dir);
        if (ra.walkCurrent.load() == dir.get()) ra.walkCurrent = nullptr;
        dropNeed(*dir);
        return nullptr;
    }
    count(ra.counts.directoriesTaken);
    dropNeed(*dir);  // the plan's reference to the descriptor
    return dir;
}

void dropAhead(const std::shared_ptr<AheadDirectory>& dir) {
    PlanLock lock;
    CheckedStep checked;
    dir->state = kCancelled;
    abandonExamination(*dir);
    // Nothing below a directory the walk refused is read any further.
    letGoBelow(dir);
    if (ra.walkCurrent.load() == dir.get()) ra.walkCurrent = nullptr;
}

void setAheadCurrent(const std::shared_ptr<AheadDirectory>& dir) {
    if (!ra.active) return;
    ra.walkCurrent = dir.get();
    wakeForRoom();
}

std::shared_ptr<AheadExamination> takeAheadExamination(AheadDirectory& dir) {
    if (!dir.exam || dir.exam->abandoned.load() || dir.handed.exchange(true)) return nullptr;
    return dir.exam;
}

std::shared_ptr<const HostListing> examinationListing(const AheadExamination& exam) { return exam.listing; }

const EntryFacts* aheadFacts(AheadExamination& exam, size_t index, int ownFd) {
    if (index >= exam.facts.size()) return nullptr;
    size_t chunk = index / kAheadChunk;
    double waited = 0;
    if (takeAheadJob(exam.jobs, chunk, waited) == kJobClaimed) {
        // Nobody has started on it: the walk looks itself.
        examineChunk(exam, chunk, ownFd);
        count(ra.counts.chunksByWalk);
        finishAheadJob(exam.jobs, chunk, true);
        return &exam.facts[index];
    }
    if (waited > 0) {
        count(ra.counts.waitsForEntries);
        ra.counts.waitEntryNs.fetch_add(static_cast<long long>(waited * 1e9), std::memory_order_relaxed);
        aheadWalkStarved();
    }
    return exam.abandoned.load() ? nullptr : &exam.facts[index];
}

bool aheadDotDot(const AheadExamination& exam, int64_t& seconds) {
    if (!exam.dotDotKnown) return false;
    seconds = exam.dotDotMtime;
    return true;
}

ReadAheadStats readAheadStats() {
    const Counters& c = ra.counts;
    ReadAheadStats s;
    s.threadsStarted = ra.threadsAsked ? aheadThreadsEverStarted() : 0;
    s.directoriesRead = c.directoriesRead.load();
    s.directoriesTaken = c.directoriesTaken.load();
    s.directoriesNotReady = c.directoriesNotReady.load();
    s.directoriesRefused = c.directoriesRefused.load();
    s.directoriesLetGo = c.directoriesLetGo.load();
    s.chunksByThreads = c.chunksByThreads.load();
    s.chunksByWalk = c.chunksByWalk.load();
    s.waitsForDirectories = c.waitsForDirectories.load();
    s.waitsForEntries = c.waitsForEntries.load();
    s.waitDirSeconds = static_cast<double>(c.waitDirNs.load()) / 1e9;
    s.waitEntrySeconds = static_cast<double>(c.waitEntryNs.load()) / 1e9;
    s.mostDirectoriesAhead = c.mostDirectoriesAhead.load();
    s.mostBytesAhead = c.mostBytesAhead.load();
    s.mostPending = c.mostPending.load();
    s.mostDescriptors = c.mostDescriptors.load();
    s.threadStartSeconds = static_cast<double>(c.threadStartNs.load()) / 1e9;
    return s;
}

size_t readAheadThreadsRunning() { return aheadThreadsRunning(); }
