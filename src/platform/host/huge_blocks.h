// Large blocks of memory for the catalog's pools of records, made of huge
// pages where the host gives them: a volume of a million files fills a
// hundred megabytes of records as it is read, and in pages of 4 KiB each one
// is a fault to the host the first time it is written; in pages of 2 MiB,
// one in 512 is. The blocks are aligned to kHugeBlockBytes; their contents
// are not cleared.
//
// Even so, the host clears every page it gives, on the thread that first
// writes to it: while a volume is read that is the walk, which the screen
// waits for (a seventh of the read of a million files, new to the process).
// While the stock runs, threads beside the walk take blocks of
// kHugeBlockBytes and writes to their pages ahead of need, and
// takeHugeBlock hands those over first.
#pragma once

#include <cstddef>
#include <memory>

constexpr size_t kHugeBlockBytes = 2u << 20;
// The blocks the stock keeps ready or in the making (16 MiB), and the most
// threads that ready them: a walk fills a block in a few milliseconds, and
// a virtual machine's host may take as long to give one thread a block.
constexpr size_t kHugeBlockStock = 8;
constexpr size_t kHugeBlockStockThreads = 3;

// A block of kHugeBlockBytes, the host's own pages, given back to it by
// giveHugeBlock; where the host has no memory left, as `new` does.
void* takeHugeBlock();
void giveHugeBlock(void* block);

// For a std::unique_ptr that owns a block.
struct HugeBlockGiver {
    void operator()(void* block) const { giveHugeBlock(block); }
};

// Starts the stock's threads, `threads` of them at most (where the host
// gives none, blocks are taken as ever); stopping it ends them and gives
// back the blocks not taken.
void startHugeBlockStock(size_t threads);
void stopHugeBlockStock();
// For tests: the blocks in stock now, and those handed over from it.
size_t hugeBlocksInStock();
size_t hugeBlocksFromStock();
