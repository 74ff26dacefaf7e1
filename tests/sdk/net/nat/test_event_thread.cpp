#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "sdk/net/nat/CEventIOThread.h"
#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/NatClock.h"

namespace {

// Counts events per type; can hold the event thread inside a send callback.
class Probe : public CEventContext {
public:
    explicit Probe(CUdpSender* sock = nullptr) : m_sock(sock) {}
    int OnEvent(int type) override {
        std::unique_lock<std::mutex> l(m);
        events.push_back({type, NatClock::NowMs()});
        if (type == EVENT_READABLE && drain && m_sock) {
            char buf[64];
            while (m_sock->RecvFrom(buf, sizeof buf, nullptr) > 0) {
            }
        }
        if (type == EVENT_SEND && hold) {
            held = true;
            cv.notify_all();
            cv.wait(l, [&] { return !hold; });
        }
        cv.notify_all();
        return 0;
    }
    int Count(int type) {
        std::lock_guard<std::mutex> g(m);
        return CountLocked(type);
    }
    int CountLocked(int type) {
        int n = 0;
        for (auto& e : events) n += e.first == type;
        return n;
    }
    template <class Pred>
    bool WaitFor(Pred pred, int seconds = 30) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(seconds), pred);
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, uint64_t>> events;
    bool drain = false;
    bool hold = false;
    bool held = false;
    CUdpSender* m_sock;
};

// Context lookup of the test, recording every id asked for.
class Source : public IEventContextSource {
public:
    CEventContext* AcquireContext(int id) override {
        std::lock_guard<std::mutex> g(m);
        asked.push_back(id);
        cv.notify_all();
        auto it = ctx.find(id);
        return it == ctx.end() ? nullptr : it->second;
    }
    void ReleaseContext(int, CEventContext*) override {}
    bool WaitAsked(int id) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(30), [&] {
            for (int a : asked)
                if (a == id) return true;
            return false;
        });
    }
    std::mutex m;
    std::condition_variable cv;
    std::map<int, CEventContext*> ctx;
    std::vector<int> asked;
};

class EventThread : public testing::Test {
protected:
    void SetUp() override {
        NatClock::SetSpeed(10.0);
        CEventIOThread::Instance().SetContextSource(&source);
    }
    void TearDown() override {
        for (int id : {1, 2, 3}) {
            CEventIOThread::Instance().DelEvent(id);
            CEventIOThread::Instance().DelTimer(id);
        }
        CEventIOThread::Instance().SetContextSource(nullptr);
        NatClock::SetSpeed(1.0);
    }
    Source source;
};

TEST_F(EventThread, SendRequestReachesContextAndGoneIdEndsTheBatch) {
    CUdpSender sa(0);
    Probe a, b;
    {
        std::lock_guard<std::mutex> g(source.m);
        source.ctx[1] = &a;
        source.ctx[2] = &b;
    }
    CEventIOThread& t = CEventIOThread::Instance();
    ASSERT_EQ(t.AddEvent(1, sa.GetSocket()), 0);  // the thread idles while nothing is registered

    ASSERT_EQ(t.TouchOnce(1), 0);
    ASSERT_TRUE(a.WaitFor([&] { return a.CountLocked(EVENT_SEND) == 1; }));

    // Hold the thread inside a callback so that the next two ids arrive in one read.
    {
        std::lock_guard<std::mutex> g(a.m);
        a.hold = true;
    }
    ASSERT_EQ(t.TouchOnce(1), 0);
    ASSERT_TRUE(a.WaitFor([&] { return a.held; }));
    ASSERT_EQ(t.TouchOnce(99), 0);  // names no context
    ASSERT_EQ(t.TouchOnce(2), 0);
    {
        std::lock_guard<std::mutex> g(a.m);
        a.hold = false;
    }
    a.cv.notify_all();
    ASSERT_TRUE(source.WaitAsked(99));
    EXPECT_EQ(b.Count(EVENT_SEND), 0);  // dropped with the gone id before it

    ASSERT_EQ(t.TouchOnce(2), 0);
    ASSERT_TRUE(b.WaitFor([&] { return b.CountLocked(EVENT_SEND) >= 1; }));
    ASSERT_EQ(t.TouchOnce(1), 0);
    ASSERT_TRUE(a.WaitFor([&] { return a.CountLocked(EVENT_SEND) == 3; }));
    EXPECT_EQ(b.Count(EVENT_SEND), 1);
}

TEST_F(EventThread, TimersFireOnlyInPassesWithoutReadableSockets) {
    CUdpSender sock(0), peer(0);
    Probe p(&sock);
    {
        std::lock_guard<std::mutex> g(source.m);
        source.ctx[3] = &p;
    }
    sockaddr_in to{};
    ASSERT_EQ(MakeSockAddr("127.0.0.1", sock.GetLocalPort(), &to), 0);
    ASSERT_EQ(peer.SendTo("x", 1, to), 1);  // stays unread: the socket keeps being readable

    CEventIOThread& t = CEventIOThread::Instance();
    ASSERT_EQ(t.AddEvent(3, sock.GetSocket()), 0);
    ASSERT_EQ(t.EnQueueTime(3, 50), 0);
    ASSERT_TRUE(p.WaitFor([&] { return p.CountLocked(EVENT_READABLE) >= 200; }));
    EXPECT_EQ(p.Count(EVENT_TIMER), 0);

    {
        std::lock_guard<std::mutex> g(p.m);
        p.drain = true;
    }
    ASSERT_TRUE(p.WaitFor([&] { return p.CountLocked(EVENT_TIMER) >= 4; }));
    std::lock_guard<std::mutex> g(p.m);
    uint64_t last = 0;
    for (auto& [type, when] : p.events) {
        if (type != EVENT_TIMER) continue;
        if (last) {
            // Once per interval at most; the stamps are taken in the
            // callback, a little after each firing.
            EXPECT_GE(when - last, 40u);
        }
        last = when;
    }
}

TEST_F(EventThread, QuietTimerOf50MsFiresEvery50Ms) {
    // The library clock at real speed: a 50 ms timer must not wait for a
    // second 50 ms pass before it counts as due.
    NatClock::SetSpeed(1.0);
    Probe p;
    {
        std::lock_guard<std::mutex> g(source.m);
        source.ctx[2] = &p;
    }
    ASSERT_EQ(CEventIOThread::Instance().EnQueueTime(2, 50), 0);
    ASSERT_TRUE(p.WaitFor([&] { return p.CountLocked(EVENT_TIMER) >= 11; }));
    CEventIOThread::Instance().DelTimer(2);
    std::lock_guard<std::mutex> g(p.m);
    std::vector<uint64_t> gaps;
    uint64_t last = 0;
    for (auto& [type, when] : p.events) {
        if (type != EVENT_TIMER) continue;
        if (last) gaps.push_back(when - last);
        last = when;
    }
    std::sort(gaps.begin(), gaps.end());
    // Most of them on time; a second pass would make every gap 100 ms.
    EXPECT_LT(gaps[gaps.size() / 2], 90u);
}

TEST_F(EventThread, TimerIntervalsAreMultiplesOf50AndEntriesStayFirst) {
    CEventIOThread& t = CEventIOThread::Instance();
    int before = t.GetTimerCount();
    EXPECT_EQ(t.EnQueueTime(1, 100), 0);
    EXPECT_EQ(t.EnQueueTime(1, 50), 0);  // the existing entry stays
    EXPECT_EQ(t.GetTimerCount(), before + 1);
    EXPECT_EQ(t.EnQueueTime(2, 75), 0);  // rounded up to 100 and logged
    EXPECT_EQ(t.GetTimerCount(), before + 2);
    EXPECT_EQ(t.AddEvent(2, -1), -1);
    t.DelTimer(1);
    t.DelTimer(2);
    EXPECT_EQ(t.GetTimerCount(), before);
}

}  // namespace
