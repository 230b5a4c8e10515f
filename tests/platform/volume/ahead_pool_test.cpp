// The read-ahead's pool on its own: job lists posted on its board and taken
// in order by one caller (as the walk takes a directory's entries), pieces
// withdrawn, and threads the host will not give.
#include "platform/volume/ahead_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What the pieces of one list did: how often each ran, how often the list
// was told finished, and whether the last piece was the taker's.
struct Tally {
    explicit Tally(size_t count) : runs(count) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> finished{0};
    std::atomic<int> spin{0};  // each piece's little work
};

void runPiece(AheadJobs& jobs, size_t index) {
    auto& tally = *static_cast<Tally*>(jobs.context);
    for (int i = 0; i < 200; ++i) tally.spin.fetch_add(1, std::memory_order_relaxed);
    tally.runs[index].fetch_add(1);
}

void listFinished(AheadJobs& jobs, bool) { static_cast<Tally*>(jobs.context)->finished.fetch_add(1); }

struct PostedList {
    std::unique_ptr<Tally> tally;
    std::shared_ptr<AheadJobs> jobs;
};

PostedList postList(size_t count, bool first) {
    PostedList list;
    list.tally = std::make_unique<Tally>(count);
    list.jobs = std::make_shared<AheadJobs>();
    initAheadJobs(*list.jobs, count, list.tally.get(), runPiece, listFinished);
    postAheadJobs(list.jobs, first);
    return list;
}

// The caller's part: every piece's result in order, doing a piece itself
// when no thread has started on it.
void takeInOrder(AheadJobs& jobs) {
    for (size_t i = 0; i < jobs.count; ++i) {
        double waited;
        if (takeAheadJob(jobs, i, waited) == kJobClaimed) {
            jobs.run(jobs, i);
            finishAheadJob(jobs, i, true);
        }
    }
}

// The thread that did the last piece tells the end just after the piece
// shows done: the end is waited for, a few seconds at most.
void awaitEnd(const PostedList& list) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (list.tally->finished.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

void expectEachRanOnce(const PostedList& list) {
    for (size_t i = 0; i < list.tally->runs.size(); ++i) EXPECT_EQ(list.tally->runs[i].load(), 1) << "piece " << i;
    awaitEnd(list);
    EXPECT_EQ(list.tally->finished.load(), 1);
    EXPECT_EQ(list.jobs->left.load(), 0u);
}

class AheadPoolTest : public testing::Test {
protected:
    void TearDown() override {
        stopAheadThreads();
        aheadThreadStart = nullptr;
        EXPECT_EQ(aheadThreadsRunning(), 0u) << "no thread outlives the stop";
    }
};

TEST_F(AheadPoolTest, EveryPieceIsDoneOnceByAThreadOrByItsTakerAndEachListEndsOnce) {
    ASSERT_TRUE(startAheadThreads({}, 4, 4, 4));
    std::mt19937 random(24);
    std::vector<PostedList> lists;
    for (int round = 0; round < 300; ++round) {
        // Lists of one piece to a few hundred, some at the board's front (as
        // the walk's own directory is), taken at once or a few rounds later.
        lists.push_back(postList(1 + random() % 300, random() % 3 == 0));
        if (random() % 2 == 0) {
            takeInOrder(*lists.front().jobs);
            expectEachRanOnce(lists.front());
            lists.erase(lists.begin());
        }
    }
    for (PostedList& list : lists) {
        takeInOrder(*list.jobs);
        expectEachRanOnce(list);
    }
}

TEST_F(AheadPoolTest, WithdrawnPiecesCountAsDoneAndNoneRunsTwice) {
    ASSERT_TRUE(startAheadThreads({}, 4, 4, 4));
    for (int round = 0; round < 50; ++round) {
        PostedList list = postList(2000, false);
        double waited;
        if (takeAheadJob(*list.jobs, 0, waited) == kJobClaimed) {
            list.jobs->run(*list.jobs, 0);
            finishAheadJob(*list.jobs, 0, true);
        }
        withdrawAheadJobs(*list.jobs, true);
        // The pieces under way finish as they will.
        awaitEnd(list);
        EXPECT_EQ(list.jobs->left.load(), 0u);
        EXPECT_EQ(list.tally->finished.load(), 1);
        EXPECT_EQ(list.tally->runs[0].load(), 1);
        for (size_t i = 0; i < list.tally->runs.size(); ++i) EXPECT_LE(list.tally->runs[i].load(), 1) << "piece " << i;
    }
}

// Stands in for std::thread's constructor: the first `allowed` threads
// start, the rest fail as at the host's process limit.
int threadsAllowed = 0;
std::thread limitedStart(void (*body)()) {
    if (threadsAllowed <= 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    --threadsAllowed;
    return std::thread(body);
}

TEST_F(AheadPoolTest, ThreadsTheHostWillNotGiveAreDoneWithout) {
    aheadThreadStart = limitedStart;
    threadsAllowed = 0;
    EXPECT_FALSE(startAheadThreads({}, 4, 8, 4)) << "not one thread: nothing runs";
    EXPECT_EQ(aheadThreadsEverStarted(), 0u);
    stopAheadThreads();

    threadsAllowed = 2;
    ASSERT_TRUE(startAheadThreads({}, 4, 8, 4));
    // A stream of work for the threads it has; growing is not asked, and
    // none it wanted beyond the two is had.
    for (int round = 0; round < 100; ++round) {
        PostedList list = postList(64, false);
        takeInOrder(*list.jobs);
        expectEachRanOnce(list);
    }
    EXPECT_EQ(aheadThreadsEverStarted(), 2u);
}

}  // namespace
