#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "support/Threads.h"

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
    // The thread was let go, not stopped; the wait for the SDK's threads
    // joins it.
    EXPECT_EQ(done.Pend(10000), 1);
    EXPECT_TRUE(WaitCountedThreads(60000));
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
    ASSERT_TRUE(WaitCountedThreads(0));
    const int before = support::ThreadsOfProcess();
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
    EXPECT_LE(support::ThreadsOfProcess(), before);
}

// An XThread that goes without a join hands its thread to the shut-down:
// one still running counts among the counted threads until it ends, and
// the wait for them joins it; one that has ended already, or that is let
// go by itself (an object ending on its own thread), is joined as well.
// Once the wait returns, no thread of theirs is left in the process.
TEST(XThread, ThreadsLetGoWithoutAJoinAreJoinedByTheShutDown) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> ran{0};
        void Open() {
            {
                std::lock_guard<std::mutex> g(m);
                open = true;
            }
            cv.notify_all();
        }
    };
    auto waitGate = [](void* p) -> void* {
        auto* g = static_cast<Gate*>(p);
        std::unique_lock<std::mutex> lk(g->m);
        g->cv.wait(lk, [&] { return g->open; });
        g->ran.fetch_add(1);
        return nullptr;
    };
    // Lets its own XThread go from the thread itself, as an object that ends
    // on its own thread does.
    Gate gate;
    struct Own {
        Gate* gate = nullptr;
        void* (*waitGate)(void*) = nullptr;
        XThread* thread = nullptr;
        XSemaphore started;  // CreateThread has returned
        XSemaphore letGo;    // the thread has let itself go
        std::atomic<int> joinRc{-1};
    };
    auto joinOwn = [](void* p) -> void* {
        auto* o = static_cast<Own*>(p);
        o->started.Pend(-1);
        o->joinRc = o->thread->Join();
        delete o->thread;
        o->letGo.Post();
        return o->waitGate(o->gate);
    };

    ASSERT_TRUE(WaitCountedThreads(60000));
    const int before = support::ThreadsOfProcess();

    // Still running when let go: counted and waited for.
    for (int i = 0; i < 3; i++) {
        XThread t;
        ASSERT_EQ(t.CreateThread(waitGate, &gate), 1);
    }
    {
        XThread t;  // started again before a join: the first thread is let go
        ASSERT_EQ(t.CreateThread(waitGate, &gate), 1);
        ASSERT_EQ(t.CreateThread(waitGate, &gate), 1);
    }
    EXPECT_EQ(RunningCountedThreads(), 5);
    EXPECT_FALSE(WaitCountedThreads(20));

    // Ended before it was let go: joined on the spot, never counted.
    {
        std::atomic<int> ran{0};
        XThread t;
        ASSERT_EQ(t.CreateThread(&SetFlag, &ran), 1);
        while (support::ThreadsOfProcess() > before + 5) std::this_thread::yield();
    }
    EXPECT_EQ(RunningCountedThreads(), 5);

    // Let go by itself.
    auto* own = new Own;
    own->gate = &gate;
    own->waitGate = waitGate;
    own->thread = new XThread;
    ASSERT_EQ(own->thread->CreateThread(joinOwn, own), 1);
    own->started.Post();
    ASSERT_EQ(own->letGo.Pend(60000), 1);
    EXPECT_EQ(own->joinRc.load(), EDEADLK);
    EXPECT_EQ(RunningCountedThreads(), 6);

    gate.Open();
    EXPECT_TRUE(WaitCountedThreads(60000));
    EXPECT_EQ(gate.ran.load(), 6);
    delete own;
    EXPECT_EQ(RunningCountedThreads(), 0);
    EXPECT_EQ(support::ThreadsOfProcess(), before);
}

// The exit of the process joins every thread let go that has ended, however
// late it ended and however fast the SDK clock runs, and does not wait for
// one that cannot end. An exit handler that runs after the SDK's own sees
// that every thread that could end has ended; that each was joined, the
// thread checker sees (an ended thread left unjoined at exit is a leak to it,
// and its report turns the exit code into its own).
struct ExitCheck {
    static constexpr int kEnding = 4;
    static inline std::atomic<int> ended{0};
    static void After() {
        if (ended.load() != kEnding) _exit(3);
    }
};

void* EndWhenAskedALittleLate(void*) {
    pollfd p{CountedThreadsStopFd(), POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
    // Ending takes a while: longer than the SDK clock's second at this speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ExitCheck::ended.fetch_add(1);
    return nullptr;
}

void* NeverEnd(void*) {
    for (;;) pause();
    return nullptr;
}

TEST(XThreadDeathTest, ExitJoinsEveryEndedThreadAndLeavesOneThatCannotEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the SDK's own exit handler, so it runs after it.
            std::atexit(&ExitCheck::After);
            XClock::SetSpeed(1000.0);
            for (int i = 0; i < ExitCheck::kEnding - 1; i++) {
                XThread t;
                if (!t.CreateThread(&EndWhenAskedALittleLate, nullptr)) _exit(4);
            }
            if (!StartCountedThread(&EndWhenAskedALittleLate, nullptr)) _exit(4);
            {
                XThread stuck;
                if (!stuck.CreateThread(&NeverEnd, nullptr)) _exit(4);
            }
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
