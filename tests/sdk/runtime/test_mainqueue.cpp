/*
 * Checks the queue that hands jobs to a main thread. support::MainQueue supplies the hook while it
 * exists, and posted jobs wait until Drain or DrainUntil runs them on the calling thread. Without
 * a hook RunOnMainQueue returns false and the job does not run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/runtime/XMainQueue.h"
#include "support/MainQueue.h"

namespace {

TEST(MainQueue, WithoutAHookNothingIsQueuedOrRun) {
    bool ran = false;
    EXPECT_FALSE(HasMainQueueHook());
    EXPECT_FALSE(RunOnMainQueue([&] { ran = true; }));
    EXPECT_FALSE(RunOnMainQueue(nullptr));
    EXPECT_FALSE(ran);
}

TEST(MainQueue, JobsRunOnTheDrainingThreadInEachPostersOrder) {
    support::MainQueue queue;
    constexpr int kThreads = 4;
    constexpr int kJobs = 200;
    // Starts at -1 so that job 0 passes the i - 1 check. Neither this nor ran is locked, because
    // jobs are expected to run on the draining thread alone.
    std::vector<int> last(kThreads, -1);
    std::atomic<int> outOfOrder{0};
    std::atomic<int> offThread{0};
    const auto mainId = std::this_thread::get_id();
    int ran = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i)
                ASSERT_TRUE(RunOnMainQueue([&, t, i] {
                    if (std::this_thread::get_id() != mainId) ++offThread;
                    if (last[t] != i - 1) ++outOfOrder;
                    last[t] = i;
                    ++ran;
                }));
        });
    EXPECT_TRUE(queue.DrainUntil([&] { return ran == kThreads * kJobs; }));
    for (auto& p : posters) p.join();
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(offThread.load(), 0);
}

TEST(MainQueue, AJobMayQueueAnotherWhichRunsAfterIt) {
    support::MainQueue queue;
    std::vector<int> order;
    RunOnMainQueue([&] {
        order.push_back(1);
        // Job 2 is already queued when job 1 runs, so this one lands behind it.
        RunOnMainQueue([&] { order.push_back(3); });
    });
    RunOnMainQueue([&] { order.push_back(2); });
    queue.Drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
