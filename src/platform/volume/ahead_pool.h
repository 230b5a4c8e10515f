// The threads that work ahead of a volume's walk (read_ahead.h says what
// they read), and the two kinds of work they take:
//
// - Job lists, posted on the board: a list of pieces of work each done once,
//   by a thread or by the one that needs its result first (the walk, taking
//   the results in order). A thread takes the first piece nobody has claimed
//   of the first list on the board. The read-ahead posts the pieces of a
//   directory's entries this way; a further kind of look ahead (a file's
//   contents, whose result the scanner takes in order) is one more list of
//   its own kind: its records, a `run` for one piece and a `finished` for the
//   end, posted with postAheadJobs, taken with takeAheadJob.
// - The supply: when the board is empty a thread asks the read-ahead for
//   work of its own (the next directories of its plan), which it claims in
//   batches.
//
// Nothing here is guarded by one lock that every thread takes for every
// piece of work: a piece of a list is claimed and finished with atomic
// operations on its own state, a thread sleeps only when it finds nothing to
// do (after looking again for a while), and is woken only when work comes
// for sleeping threads.
//
// Threads: those wanted at first are started by the caller of
// startAheadThreads, those the pool grows by from its own threads. A thread
// that cannot
// be started (the host's process limit reached: std::thread then throws) is
// done without: the pool works with those it has, or none. With the
// automatic size the pool grows while the walk waits for it and the process
// has to read from the device (a cold disk): more threads keep more requests
// outstanding.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

// The state of one piece of a job list.
enum AheadJobState : uint8_t { kJobUnclaimed, kJobClaimed, kJobDone };

// A list of pieces of work. What the pieces work on is the poster's
// (`context`); the list must stay alive while it is posted, and while a piece
// runs (the board and each piece's runner keep a shared pointer).
struct AheadJobs {
    size_t count = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> states;  // AheadJobState of each piece
    std::atomic<size_t> next{0};                     // no piece before it is unclaimed
    std::atomic<size_t> left{0};                     // pieces not done
    std::atomic<bool> withdrawn{false};              // the pieces not started are dropped
    void* context = nullptr;
    // Does piece `index` (claimed by the caller), on any thread, no lock held.
    void (*run)(AheadJobs& jobs, size_t index) = nullptr;
    // The last piece is done (or dropped), on the thread that finished it;
    // `byWalk` when that is the thread that took a result (takeAheadJob).
    void (*finished)(AheadJobs& jobs, bool byWalk) = nullptr;
};

// Makes the list of `count` pieces, none claimed.
void initAheadJobs(AheadJobs& jobs, size_t count, void* context, void (*run)(AheadJobs&, size_t),
                   void (*finished)(AheadJobs&, bool));
// Claims piece `index`: false when someone else has.
bool claimAheadJob(AheadJobs& jobs, size_t index);
// Claims the first piece nobody has claimed: false when there is none.
bool claimNextAheadJob(AheadJobs& jobs, size_t& index);
// Piece `index`, claimed by the caller, is done (its results written before).
void finishAheadJob(AheadJobs& jobs, size_t index, bool byWalk);
// The caller needs the result of piece `index`: kJobDone when it is there
// (waiting while another thread does it), kJobClaimed when it is now the
// caller's to do (then it runs it, as it will, and finishes it). `waited`
// is the seconds spent waiting.
AheadJobState takeAheadJob(AheadJobs& jobs, size_t index, double& waited);
// Drops every piece nobody has started (each counts as done); the pieces
// under way finish as they will.
void withdrawAheadJobs(AheadJobs& jobs, bool byWalk);
// Puts the list on the board: at its front when the walk needs it first.
void postAheadJobs(const std::shared_ptr<AheadJobs>& jobs, bool first);

// What a thread does when the board is empty: one piece of the supply's own
// work (true), or nothing now (false). `threadEnds` is called on each thread
// as it ends, to give back what it took and did not do.
struct AheadSupply {
    bool (*work)() = nullptr;
    void (*threadEnds)() = nullptr;
};

// Starts the pool for a walk: `wanted` threads now, growing up to `most`
// while the walk waits and the threads wait for the device. False when not one thread could be started
// (then nothing runs).
bool startAheadThreads(const AheadSupply& supply, size_t wanted, size_t most, size_t processors);
// Ends every thread (each finishes the piece it is doing) and waits for it.
void stopAheadThreads();
// Whether threads were asked for since the last stop (some may be starting).
bool aheadThreadsStarted();
size_t aheadThreadsRunning();
size_t aheadThreadsEverStarted();
// There are `count` new pieces of work for sleeping threads (of the board or
// of the supply).
void aheadWorkAdded(size_t count);
// The walk had to wait for the threads, or do their work itself: with the
// automatic size more threads may be started.
void aheadWalkStarved();
// The threads the pool counts as its own now (for the supply's batch sizes).
size_t aheadThreadsWanted();
// Whether the walk, when it last waited, waited while the process read from
// the device (a cold disk): then every piece of work is wanted as soon as a
// thread is free for it, and none should wait behind another in a batch.
bool aheadWaitsForDevice();

// Test seam: when set, starts a thread in place of std::thread's own
// constructor, so that a test can make it fail as the host does when no
// thread can be had (by throwing std::system_error).
extern std::thread (*aheadThreadStart)(void (*body)());
