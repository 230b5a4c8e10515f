#include "platform/volume/ahead_pool.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/host/assertion.h"

std::thread (*aheadThreadStart)(void (*body)()) = nullptr;

namespace {

// Threads beyond the processors left beside the walk run below its
// priority (a nice value): where processors are short, the walk, which the
// screen and the catalog wait for, goes first. Those that have a processor
// each run as the walk does, so that other programs' work does not push
// them aside more than it pushes the walk.
constexpr int kCrowdingNice = 10;
// How long an idle thread looks for new work before it sleeps, in rounds of
// a few dozen processor cycles (some microseconds in all): work mostly comes
// in bursts, and a sleeping thread costs its waker a system call.
constexpr int kIdleRounds = 2000;
// How often, at most, the walk's waiting is weighed for more threads.
constexpr long long kGrowthIntervalNs = 2'000'000;
// The reads from the device (of 512 bytes) in such an interval that tell a
// cold disk (a cold volume reads hundreds).
constexpr long kDeviceStreamBlocks = 256;

struct Pool {
    AheadSupply supply;
    std::atomic<bool> stopping{false};
    std::atomic<bool> asked{false};  // startAheadThreads since the last stop
    // The threads: the vector under its lock (taken to start or join one).
    std::mutex threadsLock;
    std::vector<std::thread> threads;
    std::atomic<size_t> wanted{0}, most{0}, started{0}, running{0}, everStarted{0};
    std::atomic<bool> starting{false};     // a thread is starting others
    std::atomic<bool> cannotStart{false};  // the host gave no more
    size_t processors = 1;
    // Idle threads sleep on the epoch, which every new piece of work moves on.
    std::atomic<uint32_t> epoch{0};
    std::atomic<int> sleepers{0};
    // The board: the job lists posted, the walk's first.
    std::mutex boardLock;
    std::deque<std::shared_ptr<AheadJobs>> board;
    std::atomic<size_t> boardLists{0};
    // The walk's own (only the walk calls aheadWalkStarved): when it last
    // weighed growing, and the process's reads from the device then.
    long long lastGrowthNs = 0;
    long lastBlockReads = 0;
    bool lastStreaming = false;
    // The walk's last look found it waiting while the process read from the
    // device.
    std::atomic<bool> deviceBound{false};
};

Pool pool;

long long monotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The reads from a device the process has made (a page or a block the
// cache did not hold), its threads together.
long blockReads() {
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_inblock : 0;
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void threadMain();

// Starts one more thread; false when the host has none to give. The one
// place where std::thread's constructor may throw: a thread that cannot be
// had is done without.
bool startThread() {
    std::lock_guard<std::mutex> lock(pool.threadsLock);
    if (pool.stopping.load()) return false;
    try {
        std::thread thread = aheadThreadStart ? aheadThreadStart(threadMain) : std::thread(threadMain);
        pool.threads.push_back(std::move(thread));
    } catch (const std::system_error&) {  // no thread to be had (a process limit): fewer threads
        pool.cannotStart = true;
        return false;
    }
    ++pool.started;
    ++pool.everStarted;
    return true;
}

// Starts threads until the pool has as many as it wants; one thread at a
// time does it.
void startWanted() {
    if (pool.starting.exchange(true)) return;
    while (!pool.stopping.load() && !pool.cannotStart.load() && pool.started.load() < pool.wanted.load())
        if (!startThread()) break;
    pool.starting = false;
}

// Takes one piece of the first job list on the board that has one left, and
// does it; false when there is none. Lists with nothing left to claim leave
// the board.
bool boardWork() {
    if (pool.boardLists.load(std::memory_order_relaxed) == 0) return false;
    std::shared_ptr<AheadJobs> jobs;
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(pool.boardLock);
        while (!pool.board.empty()) {
            if (claimNextAheadJob(*pool.board.front(), index)) {
                jobs = pool.board.front();
                break;
            }
            pool.board.pop_front();
        }
        pool.boardLists.store(pool.board.size(), std::memory_order_relaxed);
    }
    if (!jobs) return false;
    jobs->run(*jobs, index);
    finishAheadJob(*jobs, index, false);
    return true;
}

// Nothing to do: looks again for a while, then sleeps until new work comes
// (the epoch moves on from `seen`) or the pool stops.
void idle(uint32_t seen) {
    if (pool.processors > pool.running.load(std::memory_order_relaxed))
        for (int i = 0; i < kIdleRounds; ++i) {
            if (pool.epoch.load(std::memory_order_relaxed) != seen || pool.stopping.load(std::memory_order_relaxed))
                return;
            cpuRelax();
        }
    pool.sleepers.fetch_add(1);
    if (pool.epoch.load() == seen && !pool.stopping.load()) pool.epoch.wait(seen);
    pool.sleepers.fetch_sub(1);
}

void threadMain() {
    pthread_setname_np(pthread_self(), "tavix-ahead");
    if (pool.running.fetch_add(1) + 1 >= pool.processors)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kCrowdingNice);
    while (!pool.stopping.load(std::memory_order_acquire)) {
        uint32_t seen = pool.epoch.load();
        if (pool.started.load(std::memory_order_relaxed) < pool.wanted.load(std::memory_order_relaxed) &&
            !pool.cannotStart.load(std::memory_order_relaxed))
            startWanted();
        if (boardWork()) continue;
        if (pool.supply.work && pool.supply.work()) continue;
        idle(seen);
    }
    if (pool.supply.threadEnds) pool.supply.threadEnds();
    --pool.running;
}

}  // namespace

void initAheadJobs(AheadJobs& jobs, size_t count, void* context, void (*run)(AheadJobs&, size_t),
                   void (*finished)(AheadJobs&, bool)) {
    jobs.count = count;
    jobs.states = std::make_unique<std::atomic<uint8_t>[]>(count);
    for (size_t i = 0; i < count; ++i) jobs.states[i].store(kJobUnclaimed, std::memory_order_relaxed);
    jobs.next.store(0, std::memory_order_relaxed);
    jobs.left.store(count, std::memory_order_relaxed);
    jobs.withdrawn.store(false, std::memory_order_relaxed);
    jobs.context = context;
    jobs.run = run;
    jobs.finished = finished;
}

bool claimAheadJob(AheadJobs& jobs, size_t index) {
    uint8_t expected = kJobUnclaimed;
    return jobs.states[index].compare_exchange_strong(expected, kJobClaimed, std::memory_order_acq_rel);
}

bool claimNextAheadJob(AheadJobs& jobs, size_t& index) {
    if (jobs.withdrawn.load(std::memory_order_relaxed)) return false;
    for (size_t i = jobs.next.load(std::memory_order_relaxed); i < jobs.count; ++i) {
        if (jobs.states[i].load(std::memory_order_relaxed) != kJobUnclaimed || !claimAheadJob(jobs, i)) continue;
        // Every piece before it is claimed: the hint moves on (never back).
        size_t hint = jobs.next.load(std::memory_order_relaxed);
        while (hint < i + 1 && !jobs.next.compare_exchange_weak(hint, i + 1, std::memory_order_relaxed)) {
        }
        index = i;
        return true;
    }
    size_t hint = jobs.next.load(std::memory_order_relaxed);
    while (hint < jobs.count && !jobs.next.compare_exchange_weak(hint, jobs.count, std::memory_order_relaxed)) {
    }
    return false;
}

void finishAheadJob(AheadJobs& jobs, size_t index, bool byWalk) {
    TAVIX_ASSERT(jobs.states[index].load(std::memory_order_relaxed) == kJobClaimed,
                 "a piece finished is one claimed and not done");
    jobs.states[index].store(kJobDone, std::memory_order_release);
    jobs.states[index].notify_all();
    size_t before = jobs.left.fetch_sub(1, std::memory_order_acq_rel);
    TAVIX_ASSERT(before > 0, "no more pieces finish than there are");
    if (before == 1 && jobs.finished) jobs.finished(jobs, byWalk);
}

AheadJobState takeAheadJob(AheadJobs& jobs, size_t index, double& waited) {
    waited = 0;
    uint8_t state = jobs.states[index].load(std::memory_order_acquire);
    if (state == kJobDone) return kJobDone;
    if (state == kJobUnclaimed && claimAheadJob(jobs, index)) return kJobClaimed;
    long long start = monotonicNs();
    while ((state = jobs.states[index].load(std::memory_order_acquire)) != kJobDone)
        jobs.states[index].wait(state, std::memory_order_acquire);
    waited = static_cast<double>(monotonicNs() - start) / 1e9;
    return kJobDone;
}

void withdrawAheadJobs(AheadJobs& jobs, bool byWalk) {
    jobs.withdrawn.store(true, std::memory_order_relaxed);
    for (size_t i = 0; i < jobs.count; ++i) {
        uint8_t expected = kJobUnclaimed;
        if (!jobs.states[i].compare_exchange_strong(expected, kJobDone, std::memory_order_acq_rel)) continue;
        jobs.states[i].notify_all();
        size_t before = jobs.left.fetch_sub(1, std::memory_order_acq_rel);
        TAVIX_ASSERT(before > 0, "no more pieces are dropped than there are");
        if (before == 1 && jobs.finished) jobs.finished(jobs, byWalk);
    }
}

void postAheadJobs(const std::shared_ptr<AheadJobs>& jobs, bool first) {
    {
        std::lock_guard<std::mutex> lock(pool.boardLock);
        if (first)
            pool.board.push_front(jobs);
        else
            pool.board.push_back(jobs);
        pool.boardLists.store(pool.board.size(), std::memory_order_relaxed);
    }
    aheadWorkAdded(jobs->count);
}

void aheadWorkAdded(size_t count) {
    pool.epoch.fetch_add(1);
    int sleeping = pool.sleepers.load();
    if (sleeping <= 0 || count == 0) return;
    if (count >= static_cast<size_t>(sleeping))
        pool.epoch.notify_all();
    else
        while (count-- > 0) pool.epoch.notify_one();
}

bool startAheadThreads(const AheadSupply& supply, size_t wanted, size_t most, size_t processors) {
    stopAheadThreads();
    pool.supply = supply;
    pool.processors = std::max<size_t>(processors, 1);
    pool.started = 0;
    pool.everStarted = 0;
    pool.cannotStart = false;
    pool.wanted = std::max<size_t>(wanted, 1);
    pool.most = std::max(most, pool.wanted.load());
    pool.lastGrowthNs = monotonicNs();
    pool.lastBlockReads = blockReads();
    pool.lastStreaming = false;
    pool.deviceBound = false;
    pool.asked = true;
    // The first ones here (a few dozen microseconds each); those the pool
    // grows by, from its threads.
    pool.starting = true;
    while (pool.started.load() < pool.wanted.load())
        if (!startThread()) break;
    pool.starting = false;
    return pool.started.load() > 0;
}

void stopAheadThreads() {
    pool.stopping = true;
    pool.epoch.fetch_add(1);
    pool.epoch.notify_all();
    for (;;) {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> lock(pool.threadsLock);
            ending.swap(pool.threads);
        }
        if (ending.empty()) break;
        for (std::thread& t : ending) t.join();
    }
    {
        std::lock_guard<std::mutex> lock(pool.boardLock);
        pool.board.clear();
        pool.boardLists = 0;
    }
    TAVIX_ASSERT(pool.running.load() == 0 && pool.sleepers.load() == 0, "no thread outlives the pool's stop");
    pool.started = 0;
    pool.wanted = 0;
    pool.asked = false;
    pool.stopping = false;
}

bool aheadThreadsStarted() { return pool.asked.load(); }
size_t aheadThreadsRunning() { return pool.running.load(); }
size_t aheadThreadsEverStarted() { return pool.everStarted.load(); }
size_t aheadThreadsWanted() { return pool.wanted.load(std::memory_order_relaxed); }
bool aheadWaitsForDevice() { return pool.deviceBound.load(std::memory_order_relaxed); }

void aheadWalkStarved() {
    long long now = monotonicNs();
    if (now - pool.lastGrowthNs < kGrowthIntervalNs) return;
    long reads = blockReads();
    // A stream of reads, twice running: a few pages of the program's own
    // code read in are no sign of a cold disk.
    bool streaming = reads - pool.lastBlockReads >= kDeviceStreamBlocks;
    bool fromDevice = streaming && pool.lastStreaming;
    pool.lastStreaming = streaming;
    pool.lastGrowthNs = now;
    pool.lastBlockReads = reads;
    pool.deviceBound.store(fromDevice, std::memory_order_relaxed);
    if (pool.wanted.load(std::memory_order_relaxed) >= pool.most.load(std::memory_order_relaxed) ||
        pool.cannotStart.load(std::memory_order_relaxed))
        return;
    // The walk waited, and the process has had to read from the device
    // since the last look: the threads wait for it, and more of them keep
    // more requests outstanding. Threads that compute (a warm cache), or
    // that wait for processors other programs hold, would only be crowded
    // by more.
    if (!fromDevice) return;
    pool.wanted = pool.most.load();
    aheadWorkAdded(1);
}
