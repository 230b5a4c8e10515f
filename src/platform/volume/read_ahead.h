// Reading ahead while a volume is read. The scanner asks for one directory
// after another, depth first, and waits for every host call in turn; on a
// cold disk most of that time is the device answering one request at a time.
// While the walk (dir_walk.h) holds a volume, a small pool of threads opens
// the directories the scanner will enter next, lists them and looks at their
// entries (the fstatat, and the faccessat for a file of another user), in
// the order the scanner will ask for them; the walk and the directory search
// take what is ready and do the rest themselves, so what the scanner sees is
// what it would have seen without the threads.
//
// The order: the plan is a list of directories in the order the scanner
// enters them (depth first, each directory's subdirectories in the order of
// their DOS names, as the catalog keeps them), filled as directories are
// read: a directory's subdirectories go in right after it. The threads take
// the first directory of the plan that nobody has taken yet. When the walk
// enters a directory, everything before it in the plan is one the scanner
// passed by (not entered, or left out of memory) and is cancelled: taken out
// of the plan, with what was read of it dropped.
//
// Safety: a directory read ahead is opened exactly as the walk opens one
// (relative to its parent's descriptor, never through a link, only the
// directory the parent's listing saw, on the volume's device and mount, and
// only when the user may search it), and the walk checks it again when it
// takes it over (device, inode, mount, the search right). What is read ahead
// never reaches the catalog by itself: the search delivers only the entries
// of the directory the scanner lists, in the same order and with the same
// tests as without the threads.
//
// Bounds: at most kAheadDirectories directories and kAheadBytes of listings
// read ahead and not yet taken, at most kAheadPending directories waiting to
// be read, and at most kAheadDescriptors descriptors held (less where the
// host's limit is low). This is host memory, not the program's budget.
//
// The threads (ahead_pool.h) take the plan's directories in batches, under
// the plan's lock once a batch; they open, list and look at each directory
// with no lock held and hand it over by its state alone (an atomic), and
// the pieces of its entries are claimed one by one with atomic operations,
// by the threads or by the walk when it comes first. The walk takes the
// plan's lock once for each directory it takes over (to cancel what it
// passed by), for a moment.
//
// Threads start with the first work of a walk and end with it (when its
// guard closes it, dir_walk.h): no thread outlives the reading of a volume.
// Where no thread can be started (the host's process limit), the walk reads
// alone, as with no read-ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/host_listing.h"

// The number of threads that read ahead while a volume is read; 0 reads
// every directory in turn on the program's own thread; kAutoReadAheadThreads
// (the built-in value) sizes the pool by the processors the program may use
// and lets it grow while the walk waits for it (readAheadPoolSize,
// readAheadPoolMost). TAVIX_READ_AHEAD sets it (initReadAhead).
extern int readAheadThreads;
constexpr int kAutoReadAheadThreads = -1;
// The automatic size: to begin with, as many as the processors the program
// may use, at least kFewestAutoReadAheadThreads and at most
// kStartAutoReadAheadThreads: while the cache holds the volume the walk,
// which makes the catalog's records, is what the read waits for, and a few
// threads stay ahead of it (those beyond the processors left beside the walk
// run below its priority, ahead_pool.h); on two processors one thread alone
// cannot look at the files as fast as the walk takes them. Then, once the
// walk still waits for the threads and the process has to read from the
// device (a cold cache), at once four for each processor, at least
// kFewestGrownReadAheadThreads and at most kMostGrownReadAheadThreads, to
// keep more requests outstanding: past that a virtual disk answers no
// faster, and the threads only crowd the processors (32 threads read a cold
// volume more slowly than 16 on 15 processors here). A number set is taken
// as it is, and never grows.
constexpr size_t kFewestAutoReadAheadThreads = 2;
constexpr size_t kStartAutoReadAheadThreads = 8;
constexpr size_t kFewestGrownReadAheadThreads = 8;
constexpr size_t kMostGrownReadAheadThreads = 16;
constexpr int kDefaultReadAheadThreads = 16;  // the number the tests read with
constexpr int kMaxReadAheadThreads = 64;
size_t readAheadPoolSize();
size_t readAheadPoolMost();
// Sets readAheadThreads from TAVIX_READ_AHEAD (a number from 0 to
// kMaxReadAheadThreads; unset or empty: automatic). False, and the built-in
// value kept, when the setting is anything else.
bool initReadAhead();

// Where the program has one processor, the threads can only gain the time
// the walk spends waiting for the device, and they add their own costs.
// None starts before the walk has listed kAheadDormantDirectories
// directories itself, and then only once, since it began, it has waited
// (given up the processor for the device, not been pushed aside by other
// work) more often than once for every two directories, and been on the
// processor for less than kAheadDormantBusy of the time (a warm cache, or a
// device that answers at once, keeps it busy).
constexpr size_t kAheadDormantDirectories = 64;
constexpr double kAheadDormantBusy = 0.75;
// The processors the read-ahead counts on; 0: as many as the host lets the
// program use (a test seam).
extern int readAheadProcessors;

constexpr size_t kAheadDirectories = 1024;
constexpr size_t kAheadBytes = 16u << 20;
constexpr size_t kAheadPending = 65536;
constexpr size_t kAheadDescriptors = 256;
// The entries of a directory looked at in one piece of work.
constexpr size_t kAheadChunk = 64;
// A directory of this many pieces or more read ahead is put on the pool's
// board, for every thread to help with; a smaller one is looked at by the
// thread that listed it (and by the walk, when it comes first).
constexpr size_t kAheadSharedChunks = 4;
// The most directories a thread takes from the plan at once.
constexpr size_t kAheadBatch = 8;

// What the host said of one entry of a listing.
struct EntryFacts {
    bool found = false;     // fstatat succeeded (else the entry has vanished, or cannot be looked at)
    int8_t mayWrite = -1;   // faccessat(W_OK) for a file of another user: 1, 0; -1 not asked
    uint32_t mode = 0, uid = 0;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeSec = 0;
};

// Whether the directory search leaves an entry of this d_type out without
// looking at it (links, pipes, devices, sockets).
bool skippedEntryType(uint8_t type);
// Looks at one entry of the open directory `dirFd` as the search does: its
// lstat (fstatat without following a link), and, for a directory or a file
// of someone else than `user` (not root) when `askAccess`, whether the user
// may write it. May be called on any thread.
void examineEntry(int dirFd, const char* hostName, uint32_t user, bool askAccess, EntryFacts& facts);

// A directory known to the read-ahead; its record lives in read_ahead.cpp.
struct AheadDirectory;
// A directory's listing with the facts of its entries, as they come in.
struct AheadExamination;

// Starts the read-ahead for a walk of the volume on `volumeDevice`, for the
// user `user`, when readAheadThreads is not 0 (no thread starts yet).
void startReadAhead(uint64_t volumeDevice, uint32_t user);
// Ends every thread (each finishes the host call it is in), closes every
// descriptor it held and lets go of all that was read ahead.
void stopReadAhead();
bool readAheadActive();

// The walk lists a directory itself (the top, or one that was not read
// ahead): its entries are looked at ahead of the search, and its
// subdirectories are planned. `dirFd` is the walk's descriptor (copied, not
// taken); `mountId` the directory's mount; `mountPath` its host path where
// the walk needs paths to tell mount points (else empty). The directory
// becomes the read-ahead's current one. Null when the read-ahead is not
// active (or, on one processor, not needed yet).
std::shared_ptr<AheadDirectory> examineAhead(int dirFd, std::shared_ptr<const HostListing> listing, uint64_t mountId,
                                             const std::string& mountPath);
// The walk enters the subdirectory at `index` of the listing of `parent`:
// the directory read ahead, with a descriptor of its own for the walk in
// `fd`, or null (fd -1) when it is not ready (then the walk opens and lists
// it itself). Waits while a thread is opening it. What stood before it in
// the plan is cancelled. The directory taken becomes the current one.
std::shared_ptr<AheadDirectory> takeAhead(AheadDirectory& parent, uint32_t index, int& fd);
// A directory taken that the walk refused after all: cancelled with every
// directory planned below it, nothing of it is used (the walk's current directory is then its parent's again:
// setAheadCurrent).
void dropAhead(const std::shared_ptr<AheadDirectory>& dir);
// The walk's current directory is now this one (null: one the read-ahead
// does not know).
void setAheadCurrent(const std::shared_ptr<AheadDirectory>& dir);

// The listing and entry facts of a directory, for the search; null when
// there are none (not read ahead or already handed over once).
std::shared_ptr<AheadExamination> takeAheadExamination(AheadDirectory& dir);
std::shared_ptr<const HostListing> examinationListing(const AheadExamination& exam);
// The facts of the entry at `index`: ready, or looked at now on `ownFd` (the
// caller's descriptor of the same directory) when no thread has started on
// them, or waited for when one has. Null when the examination cannot give
// them (the caller then looks itself).
const EntryFacts* aheadFacts(AheadExamination& exam, size_t index, int ownFd);
// The modification time of the directory's "..", when it was read ahead.
bool aheadDotDot(const AheadExamination& exam, int64_t& seconds);

// Work of another kind for the threads, offered by another module (the
// archives listed ahead, archive_ahead.h). A thread that finds no piece of
// entries to look at, and has no directory of its batch left, asks `claim`
// for a job (null: none) before it claims more directories of the plan, and
// does the job with `run`; no lock of the read-ahead is held for either, so
// the module guards its jobs itself. The module keeps a job alive until it
// has run, and makes its jobs stop before the walk closes: a thread ends
// only once the job it runs has returned. Set once, before the first offer.
struct AheadSideWork {
    void* (*claim)() = nullptr;
    void (*run)(void* job) = nullptr;
};
void setAheadSideWork(const AheadSideWork& work);
// Side work is waiting: a thread is woken for it, the threads started if
// none runs yet. False when the read-ahead is not active, or not needed yet
// on one processor: the caller then does the work itself.
bool offerAheadSideWork();

// Test seam: when set, duplicates the descriptor of a directory read ahead
// for the walk that takes it over, in place of fcntl(F_DUPFD_CLOEXEC), so
// that a test can make it fail as a host out of descriptors does.
extern int (*aheadDuplicate)(int fd);

// What the read-ahead did during the last walk (or the current one), for
// tests and the benchmark.
struct ReadAheadStats {
    size_t threadsStarted = 0;
    size_t directoriesRead = 0;       // opened and listed by a thread
    size_t directoriesTaken = 0;      // handed over to the walk
    size_t directoriesNotReady = 0;   // planned, but nobody had started on it when the walk came
    size_t directoriesRefused = 0;    // not the directory listed, a mount, a link, unreadable...
    size_t directoriesLetGo = 0;      // read or planned, never asked for
    size_t chunksByThreads = 0;       // pieces of entries looked at by the threads
    size_t chunksByWalk = 0;          // ... and by the walk's own thread
    size_t waitsForDirectories = 0;   // the walk waited for a thread to open and list one
    size_t waitsForEntries = 0;       // ... to look at a piece of entries
    double waitDirSeconds = 0, waitEntrySeconds = 0;
    size_t mostDirectoriesAhead = 0;  // read and not yet taken
    size_t mostBytesAhead = 0;
    size_t mostPending = 0;
    size_t mostDescriptors = 0;
    double threadStartSeconds = 0;    // the walk's time starting the pool's first threads
};
ReadAheadStats readAheadStats();
// The threads of the read-ahead running now.
size_t readAheadThreadsRunning();
