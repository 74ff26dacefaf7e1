// Reply waiting: request numbers, time-out answers from the 500 ms sweep,
// and the sweep timer's life.
#include <gtest/gtest.h>

#include <atomic>

#include "net_test_util.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/WaitMsgObject.h"
#include "sdk/runtime/XClock.h"

using namespace ZIreRUV;
using namespace net_test;

namespace {

enum { MSG_TAKE = 40001 };

struct SAnswer {
    int id, param1, param2, param3, seq;
    uint64_t at;    // SDK clock
    size_t sweeps;  // sweeps handled before it
};

// A sweep as the object handled it: the SDK clock before and after.
struct SSweep {
    uint64_t begin, end;
};

// Registers net commands (ids 11000-11099) under fresh numbers; takes requests back on
// the time-out answers it handles (not on 20028, which it leaves waiting).
class CWaiter : public CWaitMsgObject {
public:
    int OnMsg(XMSG* m) override {
        if (m->id >= 11000 && m->id < 11100) {
            int key = NewSeq();
            m->seq = key;
            AddWait(key, m);
            {
                // The time the table keeps, which its sweeps compare with.
                std::lock_guard<std::mutex> l(mu);
                sent[key] = uint64_t(m_mapWait[key]->nSendTime);
            }
            timer = m_nTimerID;
        } else if (m->id == MSG_TAKE) {
            XMSG* req = TakeWait(m->param1);
            if (req) req->Release();
            timer = m_nTimerID;
        } else if (m->id == E_NET_WAIT_SWEEP) {
            ++sweeps;
            const uint64_t begin = XClock::NowMs();
            const int r = CWaitMsgObject::OnMsg(m);
            {
                std::lock_guard<std::mutex> l(mu);
                sweepTimes.push_back({begin, XClock::NowMs()});
            }
            Signal();
            return r;
        } else if (m->id >= 20000 && m->id != E_NET_PTZ_TIMEOUT) {
            XMSG* req = TakeWait(m->seq);
            if (req) req->Release();
            timer = m_nTimerID;
        }
        if (m->id >= 20000 && m->id != E_NET_WAIT_SWEEP) {
            std::lock_guard<std::mutex> l(mu);
            answers.push_back(
                {m->id, m->param1, m->param2, m->param3, m->seq, XClock::NowMs(), sweepTimes.size()});
        }
        Signal();
        return CWaitMsgObject::OnMsg(m);
    }
    int Seq() { return NewSeq(); }
    std::vector<SAnswer> Answers() {
        std::lock_guard<std::mutex> l(mu);
        return answers;
    }
    template <class P>
    bool Wait(P pred, int ms = 10000) {
        std::unique_lock<std::mutex> l(cvmu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(); });
    }
    std::map<int, uint64_t> sent;
    std::vector<SSweep> sweepTimes;
    std::atomic<int> timer{0};
    std::atomic<int> sweeps{0};
    std::mutex mu;

private:
    void Signal() {
        std::lock_guard<std::mutex> l(cvmu);
        cv.notify_all();
    }
    std::mutex cvmu;  // for waiting only; |mu| guards the data
    std::condition_variable cv;
    std::vector<SAnswer> answers;
};

class WaitMsg : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void TearDown() override { XClock::SetSpeed(1); }
};

}  // namespace

TEST_F(WaitMsg, RequestNumbers) {
    auto* w = new CWaiter();
    EXPECT_EQ(w->Seq(), 16);
    int last = 16;
    for (int i = 0; i < 122; ++i) last = w->Seq();
    EXPECT_EQ(last, 992);
    EXPECT_EQ(w->Seq(), 8);
    EXPECT_EQ(w->Seq(), 16);
    DestroyObj(w->GetHandle());
}

TEST_F(WaitMsg, TimeOutAnswerWithinItsBound) {
    XClock::SetSpeed(4);  // 3 s of the SDK clock pass in about 0.75 s
    auto* w = new CWaiter();
    int h = w->GetHandle();
    // A PTZ command (its time-out answer is 20028) with 3000 ms, one with 0 ms.
    PostMsg(h, new XMSG(-1, ECMD_PTZ_CONTROL, 7, 3000, 5));
    PostMsg(h, new XMSG(-1, ECMD_DEV_PTL, 4, 0, 6));
    ASSERT_TRUE(w->Wait([&] {
        for (auto& a : w->Answers())
            if (a.id == E_NET_PTZ_TIMEOUT) return true;
        return false;
    }));
    SAnswer a{};
    for (auto& x : w->Answers())
        if (x.id == E_NET_PTZ_TIMEOUT) {
            a = x;
            break;
        }
    EXPECT_EQ(a.param1, NET_ERR_TIMEOUT);
    EXPECT_EQ(a.param2, 7);  // the request's param1
    EXPECT_EQ(a.param3, 5);
    EXPECT_EQ(a.seq, 16);
    {
        std::lock_guard<std::mutex> l(w->mu);
        const uint64_t sent = w->sent[16];
        EXPECT_GE(int64_t(a.at - sent), 3000);
        // Answered by the first sweep after the time-out, counted in sweeps,
        // not in time (on a loaded machine sweeps run late and catch up): the
        // first sweep that began past the time-out answers before it ends, so
        // every sweep handled before the answer came due (the timer's first at
        // once, its k-th 500 x (k - 1) ms after the request at the earliest)
        // by the time that sweep ended. A later sweep answering would break
        // this.
        const std::vector<SSweep>& sw = w->sweepTimes;
        size_t first = 0;
        while (first < sw.size() && sw[first].begin - sent <= 3000) ++first;
        if (first < sw.size()) {
            ASSERT_GE(a.sweeps, 7u) << "3000 ms are six periods of 500 ms after the first sweep";
            for (size_t k = 1; k <= a.sweeps; ++k)
                EXPECT_LE(sent + 500 * (k - 1), sw[first].end) << "sweep " << k << " came before the answer";
        }
    }
    // Not taken: announced again at the next sweeps. The request with
    // time-out 0 is never answered.
    ASSERT_TRUE(w->Wait([&] {
        int n = 0;
        for (auto& x : w->Answers()) n += x.id == E_NET_PTZ_TIMEOUT;
        return n >= 3;
    }));
    for (auto& x : w->Answers()) EXPECT_NE(x.seq, 24) << x.id;
    DestroyObj(h);
}

TEST_F(WaitMsg, SweepTimerRunsWhileRequestsWait) {
    XClock::SetSpeed(10);
    auto* w = new CWaiter();
    int h = w->GetHandle();
    PostMsg(h, new XMSG(-1, ECMD_DEV_PTL, 1, 0, 0));
    ASSERT_TRUE(w->Wait([&] { return w->timer.load() != 0; }));
    int first = w->timer.load();
    ASSERT_TRUE(w->Wait([&] { return w->sweeps.load() >= 2; }));
    PostMsg(h, new XMSG(-1, MSG_TAKE, 16));
    ASSERT_TRUE(w->Wait([&] { return w->timer.load() == 0; }));
    // No sweeps while the table is empty.
    int sweeps = w->sweeps.load();
    PostMsg(h, new XMSG(-1, ECMD_DEV_PTL, 1, 0, 0));
    ASSERT_TRUE(w->Wait([&] { return w->timer.load() != 0; }));
    EXPECT_NE(w->timer.load(), first);
    EXPECT_LE(w->sweeps.load(), sweeps + 1);
    DestroyObj(h);
}

TEST_F(WaitMsg, TimeOutAnswerIds) {
    std::pair<int, int> table[] = {{11001, 20015}, {11002, 20017}, {11004, 20019},
                                   {11008, 20005}, {11009, 20007}, {11011, 20025},
                                   {11017, 20028}, {11005, 20023}, {11013, 20023}};
    for (auto& [req, ans] : table) EXPECT_EQ(CWaitMsgObject::TimeoutAnswerId(req), ans) << req;
}
