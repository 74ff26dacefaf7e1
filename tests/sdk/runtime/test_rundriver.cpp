#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "runtime_test_util.h"
#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/XClock.h"
#include "support/ClockSpeed.h"
#include "support/ThreadStatus.h"

using namespace rt_test;

namespace {

// A unit with a scripted OnRun.
class CUnit : public CRun {
public:
    explicit CUnit(CRunDriver* d) : CRun(d) {}
    using CRun::UnwatchFd;
    using CRun::WatchFd;
    // From its own step: nothing to do until poked or its socket is readable.
    void ParkUntilPoked() { SetPollAt(UINT64_MAX); }
    void ParkFor(uint64_t nMs) { SetPollAt(XClock::NowMs() + nMs); }
    // New work from another thread, as a message object's post gives it.
    void PokeFromOutside() {
        CAutoLock al(&m_lock);
        if (m_bScheduled) Poke();
    }
    ~CUnit() override { Stop(); }
    int OnRun() override {
        int n = runs.fetch_add(1) + 1;
        support::Signal::Get().Notify();
        if (body) return body(n);
        return result;
    }
    std::atomic<int> runs{0};
    int result = XRUN_IDLE;
    std::function<int(int)> body;
};

TEST(RunDriver, WithoutThreadsNothingRuns) {
    CRunDriver d(0);
    CUnit u(&d);
    EXPECT_EQ(u.Start(), 1);
    EXPECT_EQ(u.Start(), 0);  // already scheduled
    EXPECT_EQ(d.GetThreadCount(), 0);
    EXPECT_EQ(u.runs.load(), 0);
    EXPECT_EQ(u.Stop(), 1);
    EXPECT_EQ(u.Stop(), 0);
}

TEST(RunDriver, IdleUnitLeavesAndStartBringsItBack) {
    CRunDriver d(2);
    CUnit u(&d);
    u.result = XRUN_IDLE;
    u.Start();
    ASSERT_TRUE(WaitUntil([&] { return u.runs.load() == 1; }));
    // It leaves the pool after the step (Stop may still meet the step's end).
    u.Stop();
    EXPECT_EQ(u.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return u.runs.load() == 2; }));
}

TEST(RunDriver, StayingUnitIsPolledAgain) {
    CRunDriver d(1);
    CUnit u(&d);
    u.result = XRUN_STAY;
    u.Start();
    ASSERT_TRUE(WaitUntil([&] { return u.runs.load() >= 5; }));
    EXPECT_EQ(u.Stop(), 1);
    int after = u.runs.load();
    EXPECT_EQ(u.Stop(), 0);
    EXPECT_EQ(u.runs.load(), after);
}

TEST(RunDriver, StopWaitsForTheRunningStep) {
    CRunDriver d(2);
    CUnit u(&d);
    std::atomic<int> inStep{0};
    std::atomic<bool> inside{false}, release{false}, stopped{false};
    int inStepAtStop = -1;
    u.body = [&](int) {
        inStep++;
        inside = true;
        support::Signal::Get().Notify();
        WaitUntil([&] { return release.load(); });
        inStep--;
        return XRUN_STAY;
    };
    u.Start();
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    std::thread t([&] {
        EXPECT_EQ(u.Stop(), 1);
        inStepAtStop = inStep.load();
        stopped = true;
        support::Signal::Get().Notify();
    });
    EXPECT_FALSE(WaitUntil([&] { return stopped.load(); }, 50));
    release = true;
    support::Signal::Get().Notify();
    ASSERT_TRUE(WaitUntil([&] { return stopped.load(); }));
    t.join();
    EXPECT_EQ(inStepAtStop, 0);
    int runs = u.runs.load();
    EXPECT_EQ(u.Stop(), 0);
    EXPECT_EQ(u.runs.load(), runs);  // out of the pool for good
}

TEST(RunDriver, RemoveKeepsEveryOtherUnitOnce) {
    CRunDriver d(0);
    std::vector<std::unique_ptr<CUnit>> units;
    for (int i = 0; i < 6; ++i) {
        units.emplace_back(new CUnit(&d));
        units.back()->Start();
    }
    EXPECT_EQ(d.Remove(units[2].get()), 1);
    EXPECT_EQ(d.Remove(units[2].get()), 0);
    for (int i = 0; i < 6; ++i) {
        if (i != 2) {
            EXPECT_EQ(d.Remove(units[static_cast<size_t>(i)].get()), 1) << i;
        }
    }
    for (auto& u : units) u->AfterRun();  // clear the flags before destruction
}

TEST(RunDriver, WorkingUnitsShareThePool) {
    CRunDriver d(3);
    std::vector<std::unique_ptr<CUnit>> units;
    for (int i = 0; i < 8; ++i) {
        units.emplace_back(new CUnit(&d));
        units.back()->body = [](int n) { return n < 50 ? XRUN_WORKED : XRUN_IDLE; };
        units.back()->Start();
    }
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& u : units)
            if (u->runs.load() < 50) return false;
        return true;
    }));
    for (auto& u : units) u->Stop();
}

// One idle worker keeps the pool's clock; when it goes off to work it looks
// at the due times between its steps and takes the clock again when it goes
// back to waiting. Units parked for a short time keep coming due while the
// other units keep waking workers (each wake-up may take the keeper away):
// every parked unit still runs again and again, none waits for a poke.
TEST(RunDriver, ParkedUnitsComeDueWhileTheClockKeeperGoesToWork) {
    CRunDriver d(3);
    std::vector<std::unique_ptr<CUnit>> parked;
    for (int i = 0; i < 3; ++i) {
        parked.emplace_back(new CUnit(&d));
        CUnit* u = parked.back().get();
        u->body = [u, i](int) {
            u->ParkFor(static_cast<uint64_t>(2 + i));
            return XRUN_STAY;
        };
        u->Start();
    }
    CUnit busy(&d);
    busy.body = [&busy](int) {
        busy.ParkUntilPoked();
        return XRUN_STAY;
    };
    busy.Start();
    std::atomic<bool> stop{false};
    std::thread poker([&] {
        while (!stop.load()) {
            busy.PokeFromOutside();
            std::this_thread::yield();
        }
    });
    const bool allRan = WaitUntil([&] {
        for (auto& u : parked)
            if (u->runs.load() < 40) return false;
        return true;
    });
    stop.store(true);
    poker.join();
    EXPECT_TRUE(allRan) << parked[0]->runs.load() << " " << parked[1]->runs.load() << " "
                        << parked[2]->runs.load();
    busy.Stop();
    for (auto& u : parked) u->Stop();
}

// A worker that goes back to waiting keeps the pool's clock itself: a unit
// that comes due again and again costs one wake-up of one worker per due
// time, not a second worker woken to take the clock over each time.
TEST(RunDriver, EachDueTimeWakesOneWorker) {
    const auto before = support::ThreadStatuses();
    CRunDriver d(4);
    std::vector<long> workers;
    // The workers have started and sleep.
    ASSERT_TRUE(WaitUntil([&] {
        workers.clear();
        for (const auto& [tid, t] : support::ThreadStatuses())
            if (!before.count(tid) && t.state == 'S') workers.push_back(tid);
        return workers.size() == 4;
    }));
    auto switches = [&] {
        const auto now = support::ThreadStatuses();
        long sum = 0;
        for (long tid : workers) sum += now.count(tid) ? now.at(tid).voluntary : 0;
        return sum;
    };
    constexpr int kRounds = 60;
    CUnit u(&d);
    u.body = [&u](int n) {
        if (n < kRounds)
            u.ParkFor(3);
        else
            u.ParkUntilPoked();
        return XRUN_STAY;
    };
    const long s0 = switches();
    u.Start();
    ASSERT_TRUE(WaitUntil([&] { return u.runs.load() >= kRounds; }));
    const long used = switches() - s0;
    // One per due time, and some slack for a lock met on the way; handing
    // the clock to another worker costs two.
    EXPECT_LE(used, kRounds * 3 / 2) << used << " wake-ups for " << kRounds << " due times";
    u.Stop();
}

TEST(RunDriver, WatchedSocketRunsItsUnitOnlyWhenReadable) {
    CRunDriver d(2);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    std::atomic<int> got{0};
    std::atomic<bool> eof{false};
    CUnit u(&d);
    u.body = [&](int) {
        char buf[64];
        ssize_t r;
        while ((r = read(sv[0], buf, sizeof buf)) > 0) got += static_cast<int>(r);
        if (r == 0) eof = true;
        u.ParkUntilPoked();
        return XRUN_STAY;
    };
    ASSERT_EQ(u.WatchFd(sv[0]), 0);
    u.Start();
    ASSERT_TRUE(WaitUntil([&] { return u.runs.load() >= 1; }));
    support::ClockSpeed fast(100.0);
    ASSERT_EQ(write(sv[1], "abc", 3), 3);
    ASSERT_TRUE(WaitUntil([&] { return got.load() == 3; }));

    // While a second unit waits out 2 s of the SDK clock (a polled unit would
    // be run hundreds of times meanwhile) the parked one is not run again
    // (but for one late look at the readiness that it has already served).
    const int before = u.runs.load();
    CUnit timer(&d);
    std::atomic<bool> due{false};
    timer.body = [&](int n) {
        if (n == 1) {
            timer.ParkFor(2000);
            return XRUN_STAY;
        }
        due = true;
        return XRUN_IDLE;
    };
    timer.Start();
    ASSERT_TRUE(WaitUntil([&] { return due.load(); }));
    EXPECT_LE(u.runs.load() - before, 1);

    ASSERT_EQ(write(sv[1], "defg", 4), 4);
    ASSERT_TRUE(WaitUntil([&] { return got.load() == 7; }));
    close(sv[1]);
    ASSERT_TRUE(WaitUntil([&] { return eof.load(); }));
    u.UnwatchFd();
    u.Stop();
    close(sv[0]);
}

}  // namespace

namespace {

// Counts its steps.
// The sequence check behind XSEQ_CHECK: quiet inside the unit's own step,
// before its first step and after Stop; a touch from another thread while a
// worker owns the unit ends the program.
TEST(RunDriver, SequenceCheckAllowsOnlyTheUnitsOwnStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CRunDriver d(2);
    CUnit u(&d);
    u.AssertOnOwnSequence("before the first step");
    std::atomic<bool> checked{false};
    u.body = [&](int) {
        u.AssertOnOwnSequence("own step");
        checked = true;
        u.ParkUntilPoked();
        return XRUN_STAY;
    };
    u.Start();
    ASSERT_TRUE(WaitUntil([&] { return checked.load(); }));
    EXPECT_DEATH(u.AssertOnOwnSequence("test thread"),
                 "test thread: unit .* touched outside its own worker's step");
    u.Stop();
    u.AssertOnOwnSequence("after Stop");
}

class CCountSteps : public CRecorder {
public:
    int OnRun() override {
        int r = CMSGObject::OnRun();
        steps.fetch_add(1);
        if (r == XRUN_IDLE) idle = true;
        support::Signal::Get().Notify();
        return r;
    }
    std::atomic<int> steps{0};
    std::atomic<bool> idle{false};
};

TEST(RunDriver, IdleMessageObjectIsNotPolled) {
    StartRuntime();
    std::atomic<bool> died{false};
    CCountSteps* o = new CCountSteps;
    o->m_pDied = &died;
    {
        support::ClockSpeed fast(10.0);
        PostMsg(o->GetHandle(), new XMSG(-1, 1));
        // It stays in the pool for 500 ms after the message, then leaves it;
        // in between it is not run again and again.
        ASSERT_TRUE(WaitUntil([&] { return o->idle.load(); }));
        EXPECT_LE(o->steps.load(), 4);
    }
    ASSERT_TRUE(DestroyAndWait(o->GetHandle(), died));
}

}  // namespace
