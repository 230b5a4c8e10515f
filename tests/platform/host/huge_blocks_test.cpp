// The blocks of the catalog's pools, and the stock that readies them ahead
// of the walk.
#include "platform/host/huge_blocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "platform/host/worker_thread.h"

namespace {

// Waits, a few seconds at most, for the stock to hold `count` blocks.
bool stockReaches(size_t count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hugeBlocksInStock() < count)
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void expectUsable(void* block, size_t bytes) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugeBlockBytes, 0u) << "aligned to a huge page";
    std::memset(block, 0xA5, bytes);  // all of it the caller's to write
    EXPECT_EQ(static_cast<unsigned char*>(block)[bytes - 1], 0xA5);
}

TEST(HugeBlocksTest, TheStockHandsOverReadiedBlocksFirstAndGivesBackWhatIsLeftAtItsStop) {
    startHugeBlockStock(2);
    ASSERT_TRUE(stockReaches(kHugeBlockStock)) << "the threads fill the stock";
    EXPECT_EQ(hugeBlocksInStock(), kHugeBlockStock) << "and no further";
    std::vector<void*> taken;
    for (size_t i = 0; i < 3 * kHugeBlockStock; ++i) {
        taken.push_back(takeHugeBlock());
        expectUsable(taken.back(), kHugeBlockBytes);
    }
    EXPECT_GE(hugeBlocksFromStock(), kHugeBlockStock) << "at least those readied before are handed over";
    ASSERT_TRUE(stockReaches(kHugeBlockStock)) << "the stock is made up again";
    stopHugeBlockStock();
    EXPECT_EQ(hugeBlocksInStock(), 0u) << "the blocks left are given back";
    for (void* block : taken) giveHugeBlock(block);
}

TEST(HugeBlocksTest, WithoutAThreadBlocksAreTakenAsEver) {
    allowWorkerThreads(false);
    startHugeBlockStock(3);
    void* block = takeHugeBlock();
    expectUsable(block, kHugeBlockBytes);
    EXPECT_EQ(hugeBlocksInStock(), 0u);
    EXPECT_EQ(hugeBlocksFromStock(), 0u);
    stopHugeBlockStock();
    allowWorkerThreads(true);
    giveHugeBlock(block);
    // Given back to the host, not kept: its pages are no longer the process's.
    std::vector<unsigned char> resident(kHugeBlockBytes / 4096);
    errno = 0;
    EXPECT_EQ(mincore(block, kHugeBlockBytes, resident.data()), -1);
    EXPECT_EQ(errno, ENOMEM);
}

}  // namespace
