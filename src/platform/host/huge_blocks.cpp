#include "platform/host/huge_blocks.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#include "platform/host/worker_thread.h"

namespace {

constexpr size_t kPageBytes = 4096;

// A block mapped from the host on its own, aligned by mapping one huge page
// more and giving back the ends; nullptr where the host has no memory left.
// Not through the allocator: it keeps a block given back for its own later
// use (its threshold for mapping rises to the size of a mapping freed), and
// the pages of such a block stay in the process, the whole huge page
// resident, after the catalog has let it go.
void* mapHugeBlock() {
    const size_t span = 2 * kHugeBlockBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* const start = static_cast<char*>(mapped);
    const size_t lead = (kHugeBlockBytes - reinterpret_cast<uintptr_t>(start) % kHugeBlockBytes) % kHugeBlockBytes;
    char* const block = start + lead;
    if (lead) munmap(start, lead);
    const size_t tail = span - lead - kHugeBlockBytes;
    if (tail) munmap(block + kHugeBlockBytes, tail);
    // Only advice: a host without huge pages (or with them off) gives small
    // ones, as before.
    madvise(block, kHugeBlockBytes, MADV_HUGEPAGE);
    return block;
}

struct Stock {
    std::mutex lock;
    std::condition_variable wanted;  // the thread waits here for room, or the stop
    std::vector<void*> ready;        // written to, not yet handed over
    bool running = false;
    bool stopping = false;
    size_t handedOver = 0;
    size_t making = 0;  // blocks being readied now
    WorkerThread workers[kHugeBlockStockThreads];
    size_t started = 0;
};

Stock stock;

// The stock's thread: keeps kHugeBlockStock blocks ready until stopped.
void keepStock(void*) {
    std::unique_lock<std::mutex> held(stock.lock);
    for (;;) {
        stock.wanted.wait(held, [] { return stock.stopping || stock.ready.size() + stock.making < kHugeBlockStock; });
        if (stock.stopping) return;
        ++stock.making;
        held.unlock();
        // Where the host has no memory to give, the thread readies no more
        // (the walk's own take then says so, as `new` does).
        void* block = mapHugeBlock();
        if (!block) {
            held.lock();
            --stock.making;
            stock.wanted.wait(held, [] { return stock.stopping; });
            return;
        }
        // A write to each page makes the host give and clear it now, here.
        auto* bytes = static_cast<volatile unsigned char*>(block);
        for (size_t at = 0; at < kHugeBlockBytes; at += kPageBytes) bytes[at] = 0;
        held.lock();
        --stock.making;
        stock.ready.push_back(block);
    }
}

}  // namespace

void* takeHugeBlock() {
    {
        std::lock_guard<std::mutex> held(stock.lock);
        if (!stock.ready.empty()) {
            void* block = stock.ready.back();
            stock.ready.pop_back();
            ++stock.handedOver;
            stock.wanted.notify_one();
            return block;
        }
    }
    void* block = mapHugeBlock();
    if (!block) throw std::bad_alloc();
    return block;
}

void giveHugeBlock(void* block) { munmap(block, kHugeBlockBytes); }

void startHugeBlockStock(size_t threads) {
    if (stock.started > 0) return;
    stock.stopping = false;
    stock.handedOver = 0;
    threads = std::min(threads, kHugeBlockStockThreads);
    while (stock.started < threads && startWorkerThread(stock.workers[stock.started], keepStock, nullptr))
        ++stock.started;
}

void stopHugeBlockStock() {
    if (stock.started == 0) return;
    {
        std::lock_guard<std::mutex> held(stock.lock);
        stock.stopping = true;
    }
    stock.wanted.notify_all();
    for (size_t i = 0; i < stock.started; ++i) joinWorkerThread(stock.workers[i]);
    stock.started = 0;
    for (void* block : stock.ready) giveHugeBlock(block);
    stock.ready.clear();
}

size_t hugeBlocksInStock() {
    std::lock_guard<std::mutex> held(stock.lock);
    return stock.ready.size();
}

size_t hugeBlocksFromStock() {
    std::lock_guard<std::mutex> held(stock.lock);
    return stock.handedOver;
}
