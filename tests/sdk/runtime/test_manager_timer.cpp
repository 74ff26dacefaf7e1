#include <gtest/gtest.h>

#include "runtime_test_util.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"
#include "support/ClockSpeed.h"

using namespace rt_test;

namespace {

// Records handling times on the SDK clock.
class CTimed : public CRecorder {
public:
    CTimed() {
        m_hook = [this](XMSG*) {
            std::lock_guard<std::mutex> g(m_timesMutex);
            m_times.push_back(XClock::NowMs());
        };
    }
    std::vector<uint64_t> Times() {
        std::lock_guard<std::mutex> g(m_timesMutex);
        return m_times;
    }
    std::mutex m_timesMutex;
    std::vector<uint64_t> m_times;
};

class ManagerTest : public testing::Test {
protected:
    void SetUp() override { StartRuntime(); }
    void TearDown() override {
        for (auto& [h, died] : m_objs) DestroyAndWait(h, *died);
    }
    template <class T>
    T* Make() {
        T* o = new T;
        auto* died = new std::atomic<bool>(false);
        o->m_pDied = died;
        m_objs.emplace_back(o->GetHandle(), std::unique_ptr<std::atomic<bool>>(died));
        return o;
    }
    std::vector<std::pair<int, std::unique_ptr<std::atomic<bool>>>> m_objs;
};

TEST_F(ManagerTest, DelayedMessageArrivesAfterItsDelay) {
    support::ClockSpeed fast(20.0);
    CTimed* o = Make<CTimed>();
    uint64_t start = XClock::NowMs();
    PostDelayMsg(o->GetHandle(), new XMSG(-1, 100), 2000);
    ASSERT_TRUE(WaitUntil([&] { return o->Count() == 1; }));
    uint64_t at = o->Times()[0];
    EXPECT_GE(at - start, 2000u);
}

TEST_F(ManagerTest, EqualDueTimesKeepOrderAndZeroDelayComesNext) {
    support::ClockSpeed fast(10.0);
    CTimed* o = Make<CTimed>();
    int h = o->GetHandle();
    PostDelayMsg(h, new XMSG(-1, 3), 3000);
    PostDelayMsg(h, new XMSG(-1, 4), 3000);
    PostDelayMsg(h, new XMSG(-1, 1), 0);
    PostDelayMsg(h, new XMSG(-1, 2), -50);
    ASSERT_TRUE(WaitUntil([&] { return o->Count() == 4; }));
    auto got = o->Got();
    std::vector<int> ids;
    for (auto& g : got) ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ManagerTest, CancelledDelayedMessageIsNeverDeliveredAndIsReleased) {
    support::ClockSpeed fast(20.0);
    CTimed* o = Make<CTimed>();
    int h = o->GetHandle();
    int cancelled = PostDelayMsg(h, new XMSG(-1, 66, 0, 0, 0, nullptr, nullptr, new TrackedPayload), 6000);
    CancelDelayMsg(cancelled);
    // A later message proves the manager went past the cancelled one's due time.
    PostDelayMsg(h, new XMSG(-1, 77), 6500);
    ASSERT_TRUE(WaitUntil([&] { return o->Count() == 1; }));
    EXPECT_EQ(o->Got()[0].id, 77);
    EXPECT_EQ(TrackedPayload::Live().load(), 0);
    // Cancelling what was delivered or never existed does nothing.
    CancelDelayMsg(cancelled);
    CancelDelayMsg(987654);
}

TEST_F(ManagerTest, DelayedMessageToDeadTargetIsDropped) {
    support::ClockSpeed fast(20.0);
    std::atomic<bool> died{false};
    CRecorder* r = MakeRecorder(died);
    int h = r->GetHandle();
    PostDelayMsg(h, new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload), 500);
    ASSERT_TRUE(DestroyAndWait(h, died));
    // The manager drops it at its due time.
    EXPECT_TRUE(WaitUntil([&] { return TrackedPayload::Live().load() == 0; }));
}

TEST_F(ManagerTest, DestroySelfAndPostDestroyObjRunOnAnotherThread) {
    std::atomic<bool> died{false};
    std::atomic<int64_t> param{-1};
    CRecorder* r = MakeRecorder(died);
    r->m_pDestroyParam = &param;
    std::thread::id handlerThread;
    r->m_hook = [&](XMSG* m) {
        if (m->id == 1) {
            handlerThread = std::this_thread::get_id();
            EXPECT_EQ(r->DestroySelf(), 0);
        }
    };
    int h = r->GetHandle();
    PostMsg(h, new XMSG(-1, 1));
    ASSERT_TRUE(WaitUntil([&] { return died.load(); }));
    EXPECT_EQ(param.load(), 0);
    EXPECT_EQ(IsObjValid(h), 0);
    // A destroy request for a handle that is already gone ends quietly.
    EXPECT_EQ(PostDestroyObj(h), 0);
    EXPECT_EQ(PostMsg(GetManagerHandle(), new XMSG(h, EMSG_SYS_DESTROY_SELF)), 0);
}

TEST_F(ManagerTest, UnknownIdsGetTheWarningLine) {
    testing::internal::CaptureStdout();
    CTimed* o = Make<CTimed>();
    // The manager keeps no children: a child's announcement is not its message.
    ASSERT_EQ(PostMsg(GetManagerHandle(), new XMSG(o->GetHandle(), EMSG_SYS_ATTACH_CHILD)), 0);
    // A delayed message posted after it shows the manager went past 2006.
    PostDelayMsg(o->GetHandle(), new XMSG(-1, 5), 0);
    ASSERT_TRUE(WaitUntil([&] { return o->Count() == 1; }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>>>>>>>>>>Waning:NO DEAL MSG[2006]<<<<<<<<<<<<\n"), std::string::npos);
}

TEST_F(ManagerTest, TimerPostsTheSameMessageAtItsPeriod) {
    support::ClockSpeed fast(10.0);
    CTimed* o = Make<CTimed>();
    std::vector<XMSG*> seen;
    std::mutex seenMutex;
    o->m_hook = [&, base = o->m_hook](XMSG* m) {
        base(m);
        std::lock_guard<std::mutex> g(seenMutex);
        seen.push_back(m);
        m->param1++;  // the change is still there at the next tick
    };
    XMSG* tick = new XMSG(-1, 500);
    uint64_t start = XClock::NowMs();
    int id = XSetTimer(o->GetHandle(), 100, tick);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return o->Count() >= 5; }));
    XKillTimer(id);
    auto times = o->Times();
    // The first post is due at once, each later one a period after the one before.
    EXPECT_GE(times[4] - start, 400u);
    auto got = o->Got();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(got[i].param1, static_cast<int>(i) + 1);  // changed before recording
    std::lock_guard<std::mutex> g(seenMutex);
    for (XMSG* m : seen) EXPECT_EQ(m, tick);
}

TEST_F(ManagerTest, KilledTimerReleasesItsMessageAndStops) {
    support::ClockSpeed fast(10.0);
    CTimed* o = Make<CTimed>();
    int id = XSetTimer(o->GetHandle(), 50, new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload));
    ASSERT_TRUE(WaitUntil([&] { return o->Count() >= 2; }));
    XKillTimer(id);
    EXPECT_TRUE(WaitUntil([&] { return TrackedPayload::Live().load() == 0; }));
    int after = o->Count();
    // A marker timer started now ticks several times while the killed one stays silent.
    int marker = XSetTimer(o->GetHandle(), 50, new XMSG(-1, 2));
    ASSERT_TRUE(WaitUntil([&] { return o->Count() >= after + 4; }));
    XKillTimer(marker);
    int ones = 0;
    auto got = o->Got();
    for (size_t i = static_cast<size_t>(after); i < got.size(); ++i) ones += got[i].id == 1;
    EXPECT_EQ(ones, 0);
    XKillTimer(id);      // killed twice: nothing
    XKillTimer(123456);  // never issued: nothing
    XChangeTimer(id, 10);
}

TEST_F(ManagerTest, ChangeTimerTakesEffect) {
    support::ClockSpeed fast(10.0);
    CTimed* o = Make<CTimed>();
    uint64_t start = XClock::NowMs();
    int id = XSetTimer(o->GetHandle(), 5000, new XMSG(-1, 1));
    ASSERT_TRUE(WaitUntil([&] { return o->Count() == 1; }));  // the immediate first tick
    // Next due 5000 ms after the first; a shorter period applies from then on.
    XChangeTimer(id, 100);
    ASSERT_TRUE(WaitUntil([&] { return o->Count() >= 4; }));
    XKillTimer(id);
    auto t = o->Times();
    EXPECT_GE(t[1] - start, 5000u);
    EXPECT_LT(t[3] - t[2], 4000u);  // well below the old period
}

// A timer already sleeping toward its next tick follows a later change of
// the clock's speed: tests speed the clock up only for the span they time.
TEST_F(ManagerTest, RunningTimerFollowsASpeedChange) {
    CTimed* o = Make<CTimed>();
    const int id = XSetTimer(o->GetHandle(), 600000, new XMSG(-1, 1));  // ten minutes
    ASSERT_TRUE(WaitUntil([&] { return o->Count() == 1; }));            // the immediate first tick
    support::ClockSpeed fast(100000.0);                                 // ten minutes in 6 ms
    EXPECT_TRUE(WaitUntil([&] { return o->Count() >= 2; }));
    XKillTimer(id);
}

TEST_F(ManagerTest, TimerEndsWhenItsTargetDies) {
    support::ClockSpeed fast(10.0);
    std::atomic<bool> died{false};
    CRecorder* r = MakeRecorder(died);
    int h = r->GetHandle();
    int id = XSetTimer(h, 50, new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload));
    ASSERT_TRUE(WaitUntil([&] { return r->Count() >= 1; }));
    ASSERT_TRUE(DestroyAndWait(h, died));
    // The next tick is refused: the timer drops itself and its message.
    EXPECT_TRUE(WaitUntil([&] { return TrackedPayload::Live().load() == 0; }));
    // Its id no longer matches anything.
    XChangeTimer(id, 10);
    XKillTimer(id);
}

TEST(ObjCenter, IdsUsesAndReuse) {
    CObjCenter c;
    int x = 1, y = 2;
    int a = c.AddObj(&x, 1);
    ASSERT_NE(a, 0);
    EXPECT_EQ(c.GetObj(a), &x);  // 3 uses
    int remain = -1;
    EXPECT_EQ(c.ReleaseObj(a, &remain), &x);
    EXPECT_EQ(remain, 2);
    EXPECT_EQ(c.RemoveObj(a, &remain), &x);  // inactive now
    EXPECT_EQ(remain, 1);
    EXPECT_EQ(c.GetObj(a), nullptr);
    EXPECT_EQ(c.RemoveObj(a, &remain), nullptr);
    EXPECT_EQ(c.ReleaseObj(a, &remain), &x);
    EXPECT_EQ(remain, 0);
    EXPECT_EQ(c.ReleaseObj(a, &remain), nullptr);  // freed: the id no longer matches

    int b = c.AddObj(&y, 0);
    EXPECT_EQ(b & 0xFFFF, a & 0xFFFF);  // the freed entry is reused
    EXPECT_NE(b, a);                    // with a new serial
    EXPECT_EQ(c.GetObj(a), nullptr);
    EXPECT_EQ(c.GetObj(b), &y);

    // Growth past the first 128 entries.
    std::vector<int> ids;
    for (int i = 0; i < 300; ++i) ids.push_back(c.AddObj(&x, 0));
    for (int id : ids) EXPECT_EQ(c.GetObj(id), &x);
}

}  // namespace
