/*
 * Checks the base pieces of the NAT library one at a time: mutexes, semaphores, message queues,
 * threads and console printing. Blocking behaviour is tested with real threads that hand results
 * back through joins, promises and futures, so a check runs only after the value it reads has been
 * written. The thread tests share one probe class, which ends either on a stop message from its
 * queue or when its running flag drops. Where timing is measured, both readings come from the
 * library clock, so the bounds are in its milliseconds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "sdk/net/nat/CMutex.h"
#include "sdk/net/nat/CThread.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/ezprint.h"
#include "support/ClockSpeed.h"

namespace {

TEST(NatMutex, RecursiveEntersTwiceAndGuardExcludes) {
    CRecursiveMutex rec;
    EXPECT_EQ(rec.Enter(), 1);
    EXPECT_EQ(rec.Enter(), 1);  // would deadlock if not recursive
    EXPECT_EQ(rec.Leave(), 1);
    EXPECT_EQ(rec.Leave(), 1);

    CMutex plain;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CGuard g(plain);
            ++counter;
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    // Two threads add 20000 each. An unguarded increment of the plain long could lose updates and
    // leave the sum below 40000.
    EXPECT_EQ(counter, 40000);
}

#if !defined(NDEBUG) || defined(BRINDLE_TSAN)
// Builds with checks end the process on a misused plain mutex, where a
// release build would hang (entered again) or leave it locked (left by
// another thread).
void EnterTwice() {
    CMutex m;
    m.Enter();
    m.Enter();
}

// The calling thread holds the mutex while a second one leaves it. The join keeps m alive until
// that call is over.
void LeaveFromOtherThread() {
    CMutex m;
    m.Enter();
    std::thread([&] { m.Leave(); }).join();
}

TEST(NatMutexDeathTest, PlainMutexMisuseAbortsWithMessage) {
    // This style runs the test program anew for the child instead of going on from a bare fork,
    // which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ThreadSanitizer reports a bad unlock first, in its own words.
    const char* kBadLeave = "(left by a thread that does not hold it|unlock of an unlocked mutex)";
    const struct {
        void (*misuse)();
        const char* message;
    } cases[] = {
        {&EnterTwice, "entered again by the thread that holds it"},
        {&LeaveFromOtherThread, kBadLeave},
    };
    // Each misuse runs in a child process, so its abort does not end the test run. The message is
    // matched as a regular expression against the child's stderr, which is why kBadLeave can list
    // alternatives.
    for (const auto& c : cases) EXPECT_DEATH(c.misuse(), c.message);
}
#endif

TEST(NatSemaphore, NameFormatAndNoStaleNameLeft) {
    CSemaphore s(0);
    ASSERT_TRUE(s.IsValid());
    std::regex re("MySemName-?[0-9]+_-?[0-9]+");
    EXPECT_TRUE(std::regex_match(s.GetName(), re)) << s.GetName();
    CSemaphore t(0);
    EXPECT_STRNE(s.GetName(), t.GetName());
    struct stat st;
    // On Linux a named semaphore shows up as /dev/shm/sem.NAME. The stat has to fail while s is
    // still alive: the name is already gone, though the semaphore stays usable.
    EXPECT_NE(stat((std::string("/dev/shm/sem.") + s.GetName()).c_str(), &st), 0);
}

TEST(NatSemaphore, PendTimesOutAfterRetriesAndTakesCounts) {
    support::ClockSpeedOf<&NatClock::SetSpeed> fast(10.0);
    CSemaphore s(0);
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(s.Pend(25), 0);  // try, then two 10 ms retries
    uint64_t took = NatClock::NowMs() - t0;
    // Only a lower bound is checked, since a loaded machine can stretch the waits.
    EXPECT_GE(took, 20u);

    CSemaphore two(2);
    EXPECT_EQ(two.Pend(0), 1);
    EXPECT_EQ(two.Pend(0), 1);
    EXPECT_EQ(two.Pend(0), 0);
    EXPECT_EQ(two.Post(), 1);
    EXPECT_EQ(two.Pend(0), 1);
}

TEST(NatSemaphore, InfiniteWaitEndsWithPostFromAnotherThread) {
    CSemaphore s(0);
    // Pend may start before or after the Post below. Both orders end with 1, because the semaphore
    // keeps the count.
    auto f = std::async(std::launch::async, [&] { return s.Pend(-1); });
    EXPECT_EQ(s.Post(), 1);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(f.get(), 1);
}

TEST(NatMsgQueue, BoundedOldestFirstAndRefusesPriorityTen) {
    CMsgQueImp q(2);
    EXPECT_EQ(q.SendMessage(1, 10, 11, 0), 1);
    // Priority 9 is accepted but does not overtake: message 1, sent earlier with priority 0, is
    // still received first.
    EXPECT_EQ(q.SendMessage(2, 20, 21, 9), 1);
    EXPECT_EQ(q.SendMessage(3, 0, 0, 0), 0);  // full
    CMsgQue::tagMSG m{};
    ASSERT_EQ(q.RecvMessage(&m, 0), 1);
    EXPECT_EQ(m.msg, 1);
    EXPECT_EQ(m.param1, 10);
    EXPECT_EQ(m.param2, 11);
    EXPECT_EQ(q.SendMessage(4, 0, 0, 10), 0);  // priority 10 refused even with room
    EXPECT_EQ(q.SendMessage(5, 0, 0, 11), 0);
    ASSERT_EQ(q.RecvMessage(&m, 0), 1);
    EXPECT_EQ(m.msg, 2);
    EXPECT_EQ(q.RecvMessage(&m, 0), 0);

    q.SendMessage(6, 0, 0, 0);
    q.SendMessage(7, 0, 0, 0);
    q.ClearMessage();
    EXPECT_EQ(q.GetCount(), 0);
    EXPECT_EQ(q.RecvMessage(&m, 0), 0);  // the counts went with the messages
    // The queue was just emptied, so the refusal that follows comes from the disabling and not
    // from a lack of room.
    q.SetEnable(0);
    EXPECT_EQ(q.SendMessage(8, 0, 0, 0), 0);
}

TEST(NatMsgQueue, PoolServesManyQueues) {
    // More nodes than one pool block, spread over queues, all come back.
    std::vector<std::unique_ptr<CMsgQueImp>> qs;
    for (int i = 0; i < 5; ++i) qs.push_back(std::make_unique<CMsgQueImp>(1000));
    // All five queues are filled before the first is drained, so 5000 messages are held at once.
    for (auto& q : qs)
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(q->SendMessage(k, k, -k, 0), 1);
    for (auto& q : qs) {
        CMsgQue::tagMSG m{};
        for (int k = 0; k < 1000; ++k) {
            ASSERT_EQ(q->RecvMessage(&m, 0), 1);
            ASSERT_EQ(m.msg, k);
            ASSERT_EQ(m.param2, -k);
        }
    }
}

class ProbeThread : public CThread {
public:
    ProbeThread(const char* name, int queue = 0) : CThread(name, 10, queue, 0) {}
    // Stops the thread here, while the members that ThreadProc uses still exist; a base class
    // destructor would run after they are gone.
    ~ProbeThread() override { DestroyThread(1); }
    void ThreadProc() override {
        seenTid = static_cast<int>(syscall(SYS_gettid));
        registered = CThreadManager::Instance().HasThread(this);
        // Comes after seenTid and registered are stored, so whoever waits on started reads their
        // final values.
        started.set_value();
        if (hasQueue) {
            // Served by its queue: ends with the stop message.
            CMsgQue::tagMSG m{};
            while (!got205) got205 = RecvMessage(&m, -1) && m.msg == 205;
        } else {
            while (IsRunning()) NatClock::SleepMs(2);
        }
        // Counted as the last step, so a test that sees the new value right after DestroyThread(1)
        // knows that the call waited for the end.
        ++runs;
    }
    // Not atomic: set it before CreateThread.
    bool hasQueue = false;
    std::promise<void> started;
    std::atomic<int> seenTid{0};
    std::atomic<bool> registered{false};
    std::atomic<bool> got205{false};
    std::atomic<int> runs{0};
};

TEST(NatThread, NamesRecordAndRegistry) {
    ProbeThread a(nullptr);
    EXPECT_STREQ(a.GetName(), "Nonamed");
    std::string longName(80, 'x');
    ProbeThread b(longName.c_str());
    EXPECT_EQ(std::string(b.GetName()), std::string(63, 'x'));
    EXPECT_EQ(a.GetThreadID(), -1);

    ASSERT_EQ(a.CreateThread(), 1);
    a.started.get_future().wait();
    EXPECT_EQ(a.GetThreadID(), a.seenTid.load());
    EXPECT_TRUE(a.registered.load());
    EXPECT_EQ(a.GetPriority(), 50);
    EXPECT_EQ(a.GetStackSize(), 16384);
    EXPECT_EQ(a.DestroyThread(1), 1);
    EXPECT_FALSE(CThreadManager::Instance().HasThread(&a));
    EXPECT_EQ(a.runs.load(), 1);

    // b was never started; it is put in the registry by hand to show that a second entry of the
    // same object is refused.
    EXPECT_EQ(CThreadManager::Instance().AddThread(&b), 1);
    EXPECT_EQ(CThreadManager::Instance().AddThread(&b), 0);  // "AddThread failed!"
    EXPECT_EQ(CThreadManager::Instance().RemoveThread(&b), 1);
}

TEST(NatThread, StopSends205AndObjectRestarts) {
    ProbeThread t("q", 4);
    t.hasQueue = true;
    ASSERT_EQ(t.CreateThread(), 1);
    t.started.get_future().wait();
    t.DestroyThread(1);
    EXPECT_TRUE(t.got205.load());
    // A promise can be fulfilled only once, so the second run needs a new one. It is replaced only
    // after DestroyThread has waited for the first run.
    t.started = std::promise<void>();
    // Left true, it would let the second run skip its receive loop, and the last check would pass
    // on the old value.
    t.got205 = false;
    ASSERT_EQ(t.CreateThread(), 1);  // a finished object runs again
    t.started.get_future().wait();
    t.DestroyThread(1);
    EXPECT_TRUE(t.got205.load());
    EXPECT_EQ(t.runs.load(), 2);
    EXPECT_EQ(t.DestroyThread(1), 1);  // not running: 1 at once
}

TEST(NatThread, DestroyFromTheThreadItselfDoesNotWait) {
    struct SelfStop : CThread {
        SelfStop() : CThread("self", 10, 0, 0) {}
        ~SelfStop() override { DestroyThread(1); }
        void ThreadProc() override {
            // Waiting here would be the thread waiting for its own end, which never comes.
            result = DestroyThread(1);  // must return at once
            // Fulfilled after result is written, so the test can read that plain int once the
            // future is ready.
            done.set_value();
        }
        int result = 0;
        std::promise<void> done;
    } t;
    ASSERT_EQ(t.CreateThread(), 1);
    auto f = t.done.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(t.result, 1);
}

TEST(NatPrint, PrefixOnlyAtLineStart) {
    testing::internal::CaptureStdout();
    int n1 = ezInfoL("mod", "abc");
    int n2 = ezInfoL("mod", "def\n");
    ezErrorL("mod", "x=%d\n", 5);
    std::string out = testing::internal::GetCapturedStdout();
    // The returned counts cover the message alone, without prefix and colour codes: 3 for abc, 4
    // for def and its newline.
    EXPECT_EQ(n1, 3);
    EXPECT_EQ(n2, 4);
    EXPECT_EQ(out, "\33[32;40minfo  mod:abcdef\n\33[0m\33[31;40merror mod:x=5\n\33[0m");

    testing::internal::CaptureStdout();
    ezInfoT("m", "t\n");
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        std::regex_match(out, std::regex("\33\\[32;40m[0-9]{2}:[0-9]{2}:[0-9]{2}\\|info  m:t\n\33\\[0m")))
        << out;

    testing::internal::CaptureStdout();
    std::string big(5000, 'y');
    int n = ezInfoL("m", "%s", big.c_str());
    // The cut text has no newline, so this ends the open line.
    ezInfoL("m", "\n");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 4095);  // cut to the buffer
}

}  // namespace
