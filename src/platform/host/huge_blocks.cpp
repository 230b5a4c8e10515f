#include "platform/host/huge_blocks.h"

#include <new>
#include <sys/mman.h>

void* takeHugeBlock(size_t bytes) {
    void* block = ::operator new(bytes, std::align_val_t(kHugeBlockBytes));
    // Only advice: a host without huge pages (or with them off) gives small
    // ones, as before.
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void giveHugeBlock(void* block) { ::operator delete(block, std::align_val_t(kHugeBlockBytes)); }
