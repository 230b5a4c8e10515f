// The blocks of the catalog's pools, and the stock that readies them ahead
// of the walk.
#include "platform/host/huge_blocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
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
        taken.push_back(takeHugeBlock(kHugeBlockBytes));
        expectUsable(taken.back(), kHugeBlockBytes);
    }
    EXPECT_GE(hugeBlocksFromStock(), kHugeBlockStock) << "at least those readied before are handed over";
    // A block of another size is never the stock's.
    size_t before = hugeBlocksFromStock();
    void* larger = takeHugeBlock(2 * kHugeBlockBytes);
    expectUsable(larger, 2 * kHugeBlockBytes);
    EXPECT_EQ(hugeBlocksFromStock(), before);
    ASSERT_TRUE(stockReaches(kHugeBlockStock)) << "the stock is made up again";
    stopHugeBlockStock();
    EXPECT_EQ(hugeBlocksInStock(), 0u) << "the blocks left are given back";
    for (void* block : taken) giveHugeBlock(block);
    giveHugeBlock(larger);
}

TEST(HugeBlocksTest, WithoutAThreadBlocksAreTakenAsEver) {
    allowWorkerThreads(false);
    startHugeBlockStock(3);
    void* block = takeHugeBlock(kHugeBlockBytes);
    expectUsable(block, kHugeBlockBytes);
    EXPECT_EQ(hugeBlocksInStock(), 0u);
    EXPECT_EQ(hugeBlocksFromStock(), 0u);
    stopHugeBlockStock();
    allowWorkerThreads(true);
    giveHugeBlock(block);
}

}  // namespace
