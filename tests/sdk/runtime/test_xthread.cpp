#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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
    CRecursiveLock lock;
    LockTwiceUnlockTwice(lock);
    std::atomic<bool> got{false};
    std::thread t([&] {
        CAutoLock al(&lock);
        got = true;
    });
    t.join();
    EXPECT_TRUE(got.load());
}

#if !defined(NDEBUG) || defined(BRINDLE_TSAN)
// Builds with checks end the process where a plain lock is locked again by
// its holder (a release build hangs there) or any lock is unlocked by a
// thread that does not hold it.
void LockPlainTwice() XNO_THREAD_SAFETY_ANALYSIS {
    CLock lock;
    lock.Lock();
    lock.Lock();
}

void UnlockIt(CLock* lock) XNO_THREAD_SAFETY_ANALYSIS {
    lock->Unlock();
}

template <class L>
void UnlockFromOtherThread() XNO_THREAD_SAFETY_ANALYSIS {
    L lock;
    lock.Lock();
    std::thread(&UnlockIt, &lock).join();
}

TEST(CLockDeathTest, MisuseAbortsWithMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ThreadSanitizer reports a bad unlock first, in its own words.
    const char* kBadUnlock = "(unlocked by a thread that does not hold it|unlock of an unlocked mutex)";
    const struct {
        void (*misuse)();
        const char* message;
    } cases[] = {
        {&LockPlainTwice, "locked again by the thread that holds it"},
        {&UnlockFromOtherThread<CLock>, kBadUnlock},
        {&UnlockFromOtherThread<CRecursiveLock>, kBadUnlock},
    };
    for (const auto& c : cases) EXPECT_DEATH(c.misuse(), c.message);
}
#endif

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

// Counted threads: a wait sees one that still runs (and says so when its
// bound passes), and once they have ended none is left running or unjoined
// (the thread list of the process holds none of theirs).
TEST(XThread, CountedThreadsAreWaitedForAndJoined) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> ran{0};
    } gate;
    auto proc = [](void* p) -> void* {
        auto* g = static_cast<Gate*>(p);
        std::unique_lock<std::mutex> lk(g->m);
        g->cv.wait(lk, [&] { return g->open; });
        g->ran.fetch_add(1);
        return nullptr;
    };
    auto threadsOfProcess = [] {
        int n = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') n++;
            closedir(d);
        }
        return n;
    };
    ASSERT_TRUE(WaitCountedThreads(0));
    const int before = threadsOfProcess();
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; i++) ASSERT_EQ(StartCountedThread(proc, &gate), 1);
    EXPECT_EQ(RunningCountedThreads(), kThreads);
    EXPECT_FALSE(WaitCountedThreads(20));
    EXPECT_EQ(RunningCountedThreads(), kThreads);
    {
        std::lock_guard<std::mutex> g(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    EXPECT_TRUE(WaitCountedThreads(60000));
    EXPECT_EQ(gate.ran.load(), kThreads);
    EXPECT_EQ(RunningCountedThreads(), 0);
    EXPECT_LE(threadsOfProcess(), before);
}

}  // namespace
