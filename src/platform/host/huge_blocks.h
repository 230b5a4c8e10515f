// Large blocks of memory for the catalog's pools of records, made of huge
// pages where the host gives them: a volume of a million files fills a
// hundred megabytes of records as it is read, and in pages of 4 KiB each one
// is a fault to the host the first time it is written; in pages of 2 MiB,
// one in 512 is. The blocks are aligned to kHugeBlockBytes; their contents
// are not cleared.
#pragma once

#include <cstddef>
#include <memory>

constexpr size_t kHugeBlockBytes = 2u << 20;

// A block of `bytes` (a multiple of kHugeBlockBytes); where the host has no
// memory left, as `new` does.
void* takeHugeBlock(size_t bytes);
void giveHugeBlock(void* block);

// For a std::unique_ptr that owns a block.
struct HugeBlockGiver {
    void operator()(void* block) const { giveHugeBlock(block); }
};
