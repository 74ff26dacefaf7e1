#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"

namespace {

void* SetFlag(void* p) {
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
    return nullptr;
}

TEST(XThread, JoinWithoutThreadAndTwice) {
    XThread t;
    EXPECT_EQ(t.Join(), 0);
    std::atomic<int> ran{0};
    ASSERT_EQ(t.CreateThread(&SetFlag, &ran, 0), 1);
    EXPECT_EQ(t.Join(), 0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(t.Join(), 0);  // already joined: nothing left
    EXPECT_FALSE(t.HasThread());
}

TEST(XThread, EveryPriorityClassStartsAThread) {
    // Classes that need privileges fall back to the inherited scheduling.
    for (int cls : {0, 1, 2, -1, -2, 7}) {
        std::atomic<int> ran{0};
        XThread t;
        ASSERT_EQ(t.CreateThread(&SetFlag, &ran, cls), 1) << cls;
        t.Join();
        EXPECT_EQ(ran.load(), 1) << cls;
    }
}

void* PostSem(void* p) {
    static_cast<XSemaphore*>(p)->Post();
    return nullptr;
}

TEST(XThread, TemporaryOnlyStartsTheThread) {
    static XSemaphore done;
    {
        XThread t;
        ASSERT_EQ(t.CreateThread(&PostSem, &done, 0), 1);
    }
    // The thread was let go, not stopped.
    EXPECT_EQ(done.Pend(10000), 1);
}

// Taken twice by one thread: the lock annotations know no recursive locks.
void LockTwiceUnlockTwice(CLock& lock) XNO_THREAD_SAFETY_ANALYSIS {
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Unlock();
}

TEST(CLock, RecursiveLockLeavesItFreeAfterMatchingUnlocks) {
    CLock lock(1);
    LockTwiceUnlockTwice(lock);
    std::atomic<bool> got{false};
    std::thread t([&] {
        CAutoLock al(&lock);
        got = true;
    });
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(CLock, AutoLockExcludesOtherThreads) {
    CLock lock;
    int counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 10000; ++k) {
                CAutoLock al(&lock);
                ++counter;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Busy, AtMostTwoHolders) {
    EXPECT_EQ(TryEnterBusy(), 1);
    EXPECT_EQ(TryEnterBusy(), 1);
    EXPECT_EQ(TryEnterBusy(), 0);
    LeaveBusy();
    EXPECT_EQ(TryEnterBusy(), 1);
    LeaveBusy();
    LeaveBusy();
}

TEST(XSemaphore, CountsAndTimesOutOnTheSdkClock) {
    XSemaphore sem(1);
    EXPECT_EQ(sem.Pend(0), 1);
    EXPECT_EQ(sem.Pend(0), 0);
    {
        support::ClockSpeed fast(1000.0);
        uint64_t before = XClock::NowMs();
        EXPECT_EQ(sem.Pend(5000), 0);  // 5 ms of real time
        EXPECT_GE(XClock::NowMs() - before, 5000u);
    }

    std::thread t([&] { sem.Post(); });
    EXPECT_EQ(sem.Pend(-1), 1);
    t.join();
}

}  // namespace
