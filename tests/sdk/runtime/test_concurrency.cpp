// Real threads against the runtime: many senders, many objects, objects
// dying while messages fly. Run under ASan and TSan.
#include <gtest/gtest.h>

#include <barrier>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "runtime_test_util.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"

using namespace rt_test;

namespace {

constexpr int kSenders = 8;

// Written by the busy pauses so that the compiler keeps them.
volatile int g_nSpinSink = 0;

// Checks that it never runs two messages at once and that each sender's
// messages arrive in order; may forward a message to another object.
struct SFaults {
    std::atomic<bool> overlap{false}, disorder{false}, duplicate{false};
};

class CChecker : public CMSGObject {
public:
    CChecker(std::vector<std::atomic<uint8_t>>* pSeen, std::atomic<int64_t>* pHandled, SFaults* pFaults)
        : CMSGObject(static_cast<CRunDriver*>(nullptr)),
          m_pSeen(pSeen),
          m_pHandled(pHandled),
          m_pFaults(pFaults) {}
    ~CChecker() override {
        // Destruction follows the last handler (Stop waited for it).
        if (m_bOverlap) m_pFaults->overlap = true;
        if (m_bOutOfOrder) m_pFaults->disorder = true;
        if (m_bDuplicate) m_pFaults->duplicate = true;
        if (m_pDied) m_pDied->store(true);
        support::Signal::Get().Notify();
    }
    int OnMsg(XMSG* m) override {
        if (m_nInside.fetch_add(1) != 0) m_bOverlap = true;
        if (m->id == 1) {
            // param1 = sender index, param2 = the sender's running number, seq = unique message number.
            int& last = m_lastBySender[m->param1];
            if (m->param2 <= last) m_bOutOfOrder = true;
            last = m->param2;
            if ((*m_pSeen)[static_cast<size_t>(m->seq)].fetch_add(1) != 0) m_bDuplicate = true;
            m_pHandled->fetch_add(1);
            // Every fourth message is forwarded as a new one to another object.
            if (m->param3 != 0 && (m->seq & 3) == 0) PostMsg(m->param3, new XMSG(GetHandle(), 2, m->seq));
        }
        m_nInside.fetch_sub(1);
        support::Signal::Get().Notify();
        return CMSGObject::OnMsg(m);
    }

    std::atomic<bool>* m_pDied = nullptr;

private:
    std::vector<std::atomic<uint8_t>>* m_pSeen;
    std::atomic<int64_t>* m_pHandled;
    SFaults* m_pFaults;
    bool m_bOverlap = false;
    bool m_bOutOfOrder = false;
    bool m_bDuplicate = false;
    std::map<int, int> m_lastBySender;
    std::atomic<int> m_nInside{0};
};

// Replaces the objects of |slots| one at a time until |stop|, each time
// |progress| has moved on, destroying the old one at once or deferred in
// turn. The manager starts a thread for each deferred destruction, which on
// a busy machine takes longer than a message: a new one waits for the
// oldest beyond a few, so that they keep up (the table never fills, and
// what is left at the end is a handful, not a backlog as long as the run).
// |diedFlag| gives the flag an object sets as it dies (nullptr: unknown).
void ReplaceWhileSending(std::vector<std::atomic<int>>& slots, unsigned seed,
                         const std::function<int()>& make,
                         const std::function<std::atomic<bool>*(int)>& diedFlag,
                         const std::function<int64_t()>& progress, const std::atomic<bool>& stop) {
    std::mt19937 rng(seed);
    int round = 0;
    int64_t seen = -1;
    constexpr size_t kDeferredLag = 4;
    std::deque<std::atomic<bool>*> deferred;
    while (!stop.load()) {
        WaitUntil([&] { return stop.load() || progress() != seen; }, 60000);
        seen = progress();
        const int old = slots[rng() % slots.size()].exchange(make());
        std::atomic<bool>* oldDied = diedFlag(old);
        if (round++ % 2) {
            while (deferred.size() >= kDeferredLag) {
                if (!WaitUntil([&] { return deferred.front()->load(); }, 60000)) {
                    ADD_FAILURE() << "a deferred destruction did not happen";
                    return;
                }
                deferred.pop_front();
            }
            if (oldDied) deferred.push_back(oldDied);
            PostDestroyObj(old);
        } else {
            DestroyObj(old, 0);
        }
    }
}

// The objects of a run, each with the flag it sets as it dies.
struct SObjects {
    std::mutex mutex;
    std::vector<std::unique_ptr<std::atomic<bool>>> died;
    std::map<int, std::atomic<bool>*> diedOf;  // by handle, while the object may live

    int Make(std::vector<std::atomic<uint8_t>>* seen, std::atomic<int64_t>* handled, SFaults* faults) {
        CChecker* c = new CChecker(seen, handled, faults);
        auto* d = new std::atomic<bool>(false);
        c->m_pDied = d;
        std::lock_guard<std::mutex> g(mutex);
        died.emplace_back(d);
        diedOf[c->GetHandle()] = d;
        return c->GetHandle();
    }
    std::atomic<bool>* Take(int h) {
        std::lock_guard<std::mutex> g(mutex);
        auto it = diedOf.find(h);
        if (it == diedOf.end()) return nullptr;
        std::atomic<bool>* d = it->second;
        diedOf.erase(it);
        return d;
    }
    bool AllDied() {
        std::lock_guard<std::mutex> g(mutex);
        for (auto& d : died)
            if (!d->load()) return false;
        return true;
    }
};

TEST(RuntimeConcurrency, PostingWhileObjectsDieLosesAndDoublesNothing) {
    StartRuntime();
    // At rest the runtime holds no message; anything left by an earlier test
    // in this process must have gone by now.
    ASSERT_TRUE(WaitUntil([] { return GetLiveMsgCount() == 0; }));
    const int64_t liveBefore = 0;
#if defined(BRINDLE_TSAN)
    const int perSender = 1500;
#else
    const int perSender = 4000;
#endif
    const int total = kSenders * perSender;
    constexpr int kSlots = 64;
    std::vector<std::atomic<uint8_t>> seen(static_cast<size_t>(total));
    std::atomic<int64_t> handled{0};
    std::atomic<int64_t> refused{0};
    SFaults faults;

    SObjects objs;
    auto make = [&] { return objs.Make(&seen, &handled, &faults); };
    std::vector<std::atomic<int>> slots(kSlots);
    for (auto& s : slots) s.store(make());

    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            std::mt19937 rng(static_cast<unsigned>(s) * 7919u + 1);
            for (int i = 0; i < perSender; ++i) {
                int seq = s * perSender + i;
                int to = slots[rng() % kSlots].load();
                int fwd = slots[rng() % kSlots].load();
                XMSG* m = new XMSG(-1, 1, s, i + 1, fwd, nullptr, nullptr, new TrackedPayload, seq);
                if (PostMsg(to, m) != 0) {
                    refused.fetch_add(1);
                    seen[static_cast<size_t>(seq)].fetch_add(1);
                }
            }
        });
    }
    // Meanwhile objects are destroyed (both ways) and replaced, one for
    // every few messages handled.
    std::thread killer([&] {
        ReplaceWhileSending(
            slots, 99, make, [&](int h) { return objs.Take(h); }, [&] { return handled.load() / 16; }, stop);
    });
    for (auto& t : senders) t.join();
    stop = true;
    killer.join();

    // Destroy what is left, then every message must be gone.
    for (auto& s : slots) PostDestroyObj(s.load());
    ASSERT_TRUE(WaitUntil([&] { return objs.AllDied(); }, 60000));
    ASSERT_TRUE(WaitUntil(
        [&] { return TrackedPayload::Live().load() == 0 && GetLiveMsgCount() == liveBefore; }, 60000))
        << "live messages " << GetLiveMsgCount() - liveBefore << " payloads "
        << TrackedPayload::Live().load();

    // No message was handled twice, and handled + refused + drained = sent.
    int64_t once = 0;
    for (auto& s : seen) {
        EXPECT_LE(s.load(), 1);
        once += s.load();
    }
    EXPECT_EQ(once, handled.load() + refused.load());
    EXPECT_LE(once, total);
    EXPECT_GT(handled.load(), 0);
    EXPECT_FALSE(faults.overlap.load());
    EXPECT_FALSE(faults.disorder.load());
    EXPECT_FALSE(faults.duplicate.load());
}

// A payload that tells its sender when its message is gone (handled or dropped).
class CDonePayload : public IReferable {
public:
    explicit CDonePayload(std::atomic<int>* pDone) : m_pDone(pDone) {}
    ~CDonePayload() override {
        m_pDone->fetch_add(1);
        support::Signal::Get().Notify();
    }

private:
    std::atomic<int>* m_pDone;
};

TEST(RuntimeConcurrency, PokingParkedObjectsWhileTheyDieFreesNothingQueued) {
    // Each sender waits for its message to be gone before the next one, so
    // the targets are parked (lingering after a message) when they are
    // poked, while other threads destroy them both ways.
    StartRuntime();
    ASSERT_TRUE(WaitUntil([] { return GetLiveMsgCount() == 0; }));
#if defined(BRINDLE_TSAN)
    const int perSender = 300;
#else
    const int perSender = 1500;
#endif
    constexpr int kSlots = 12;
    std::vector<std::atomic<uint8_t>> seen(static_cast<size_t>(kSenders * perSender));
    std::atomic<int64_t> handled{0};
    SFaults faults;
    SObjects objs;
    auto make = [&] { return objs.Make(&seen, &handled, &faults); };
    std::vector<std::atomic<int>> slots(kSlots);
    for (auto& s : slots) s.store(make());

    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    std::vector<std::atomic<int>> done(kSenders);
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            std::mt19937 rng(static_cast<unsigned>(s) * 31u + 5);
            for (int i = 0; i < perSender; ++i) {
                const int seq = s * perSender + i;
                XMSG* m = new XMSG(-1, 1, s, i + 1, 0, nullptr, nullptr, new CDonePayload(&done[s]), seq);
                PostMsg(slots[rng() % kSlots].load(), m);
                if (!WaitUntil([&] { return done[s].load() == i + 1; }, 60000)) {
                    ADD_FAILURE() << "message " << seq << " neither handled nor dropped";
                    return;
                }
            }
        });
    }
    // One object replaced per message gone (or so), by two threads.
    auto progress = [&] {
        int64_t n = 0;
        for (auto& d : done) n += d.load();
        return n;
    };
    std::vector<std::thread> killers;
    for (int k = 0; k < 2; ++k) {
        killers.emplace_back([&, k] {
            ReplaceWhileSending(
                slots, 77u + static_cast<unsigned>(k), make, [&](int h) { return objs.Take(h); }, progress,
                stop);
        });
    }
    for (auto& t : senders) t.join();
    stop = true;
    for (auto& t : killers) t.join();
    for (auto& s : slots) PostDestroyObj(s.load());
    ASSERT_TRUE(WaitUntil([&] { return objs.AllDied(); }, 60000));
    ASSERT_TRUE(WaitUntil([] { return GetLiveMsgCount() == 0; }, 60000));
    for (auto& s : seen) EXPECT_LE(s.load(), 1);
    EXPECT_GT(handled.load(), 0);
    EXPECT_FALSE(faults.overlap.load());
    EXPECT_FALSE(faults.duplicate.load());
}

// One object, many senders: never two messages at once, each sender's order kept.
TEST(RuntimeConcurrency, OneObjectManySendersKeepsPerSenderOrder) {
    StartRuntime();
    const int perSender = 2000;
    std::vector<std::atomic<uint8_t>> seen(static_cast<size_t>(kSenders * perSender));
    std::atomic<int64_t> handled{0};
    std::atomic<bool> died{false};
    SFaults faults;
    CChecker* c = new CChecker(&seen, &handled, &faults);
    c->m_pDied = &died;
    int h = c->GetHandle();
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < perSender; ++i)
                ASSERT_EQ(
                    PostMsg(h, new XMSG(-1, 1, s, i + 1, 0, nullptr, nullptr, nullptr, s * perSender + i)),
                    0);
        });
    for (auto& t : senders) t.join();
    ASSERT_TRUE(WaitUntil([&] { return handled.load() == kSenders * perSender; }));
    ASSERT_TRUE(DestroyAndWait(h, died));
    EXPECT_FALSE(faults.overlap.load());
    EXPECT_FALSE(faults.disorder.load());
    EXPECT_FALSE(faults.duplicate.load());
}

// Bursts of posts from many threads to many objects, round after round:
// each round starts with the workers asleep and the objects parked, so the
// posts race the wake-up of the first worker (a post that finds a worker
// already woken wakes no other). Every message must still be handled.
TEST(RuntimeConcurrency, BurstsToParkedObjectsWakeEnoughWorkers) {
    StartRuntime();
    constexpr int kObjects = 64, kRounds = 40, kPerSender = 50;
    const int perRound = kSenders * kPerSender;
    std::vector<std::atomic<uint8_t>> seen(static_cast<size_t>(kRounds * perRound));
    std::atomic<int64_t> handled{0};
    SFaults faults;
    std::vector<std::atomic<bool>> died(kObjects);
    std::vector<int> hs;
    for (int i = 0; i < kObjects; ++i) {
        CChecker* c = new CChecker(&seen, &handled, &faults);
        c->m_pDied = &died[static_cast<size_t>(i)];
        hs.push_back(c->GetHandle());
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&, s, round] {
                for (int i = 0; i < kPerSender; ++i) {
                    const int seq = round * perRound + s * kPerSender + i;
                    const int h = hs[static_cast<size_t>((s * 7 + i) % kObjects)];
                    ASSERT_EQ(PostMsg(h, new XMSG(-1, 1, s, round * kPerSender + i + 1, 0, nullptr, nullptr,
                                                  nullptr, seq)),
                              0);
                }
            });
        for (auto& t : senders) t.join();
        ASSERT_TRUE(WaitUntil([&] { return handled.load() == int64_t(round + 1) * perRound; }))
            << "round " << round << ": " << handled.load();
    }
    for (int i = 0; i < kObjects; ++i)
        ASSERT_TRUE(DestroyAndWait(hs[static_cast<size_t>(i)], died[static_cast<size_t>(i)]));
    EXPECT_FALSE(faults.overlap.load());
    EXPECT_FALSE(faults.disorder.load());
    EXPECT_FALSE(faults.duplicate.load());
}

// A counter that a handler raises; the test waits on it.
class CCounter : public CMSGObject {
public:
    explicit CCounter(CRunDriver* pDriver) : CMSGObject(pDriver) {}
    ~CCounter() override {
        if (m_pDied) m_pDied->store(true);
        support::Signal::Get().Notify();
    }
    int OnMsg(XMSG* m) override {
        if (m->id == 1) {
            // Each test's messages come numbered from 0, in order.
            if (m->param1 == m_nHandled.load()) m_nHandled.fetch_add(1);
            support::Signal::Get().Notify();
        }
        return CMSGObject::OnMsg(m);
    }
    std::atomic<int> m_nHandled{0};
    std::atomic<bool>* m_pDied = nullptr;
};

// A pool of one worker: each message is posted while that worker is
// finishing the step of the one before (parking the object, going to sleep),
// or just after, by a few turns of a spin. The SDK clock nearly stands still,
// so a post whose wake-up got lost would wait for the object's linger time
// (hours of real time here) and the wait below would fail.
TEST(RuntimeConcurrency, PostWhileTheOnlyWorkerGoesToSleepStillRuns) {
    StartRuntime();
    const double speed = XClock::Speed();
    XClock::SetSpeed(0.0001);
    {
        CRunDriver driver{1};
        std::atomic<bool> died{false};
        CCounter* c = new CCounter(&driver);
        c->m_pDied = &died;
        const int h = c->GetHandle();
        std::mt19937 rng(7);
        constexpr int kPosts = 3000;
        for (int i = 0; i < kPosts; ++i) {
            const int spin = static_cast<int>(rng() % 4000);
            for (int k = 0; k < spin; ++k) g_nSpinSink = k;
            ASSERT_EQ(PostMsg(h, new XMSG(-1, 1, i)), 0);
            ASSERT_TRUE(WaitUntil([&] { return c->m_nHandled.load() == i + 1; })) << "message " << i;
        }
        // Destroyed here, whole, before its driver goes: a deferred
        // destruction would still be in the base destructors (which use the
        // driver) when the counter's own destructor has said it died.
        DestroyObj(h, 0);
        EXPECT_TRUE(died.load());
    }
    XClock::SetSpeed(speed);
}

// Messages made on threads that have ended are freed on others, and the
// next threads make messages again: every message is freed once (the live
// count comes back) and each object still sees its sender's order.
TEST(RuntimeConcurrency, MessagesOutliveTheThreadsThatMadeThem) {
    StartRuntime();
    const int64_t liveBefore = GetLiveMsgCount();
    std::atomic<bool> died{false};
    CCounter* c = new CCounter(nullptr);
    c->m_pDied = &died;
    const int h = c->GetHandle();
    // Held back until every maker has ended, then released on this thread.
    std::vector<XMSG*> kept;
    std::mutex keptMu;
    constexpr int kRounds = 20, kPerRound = 300;
    for (int round = 0; round < kRounds; ++round) {
        std::thread maker([&, round] {
            for (int i = 0; i < kPerRound; ++i) {
                ASSERT_EQ(PostMsg(h, new XMSG(-1, 1, round * kPerRound + i, 0, 0, nullptr,
                                              i % 7 ? nullptr : "a text longer than the message's own room")),
                          0);
                XMSG* k = new XMSG(-1, 2);
                k->AddRef();
                std::lock_guard<std::mutex> g(keptMu);
                kept.push_back(k);
            }
        });
        maker.join();
        ASSERT_TRUE(WaitUntil([&] { return c->m_nHandled.load() == (round + 1) * kPerRound; }));
    }
    for (XMSG* m : kept) m->Release();
    ASSERT_TRUE(DestroyAndWait(h, died));
    EXPECT_TRUE(WaitUntil([&] { return GetLiveMsgCount() == liveBefore; }));
}

// Message blocks go back to the pools of the threads that made them from
// the threads that free them, in batches. Bursts larger than a pool keeps
// are made, all alive at once, freed on other threads (each freeing for
// more pools than it gathers for at once, then ending) and made again by
// the same threads: no block is ever given to two live messages (each still
// holds what was written into it), and every message is freed once.
TEST(RuntimeConcurrency, MessageBlocksFreedOnOtherThreadsAreReusedWhole) {
    const int64_t liveBefore = GetLiveMsgCount();
    constexpr int kMakers = 6, kFreers = 3, kRounds = 4, kBurst = 6000;
    std::vector<std::vector<XMSG*>> made(kMakers);
    std::barrier sync(kMakers + 1);
    std::vector<std::thread> makers;
    for (int m = 0; m < kMakers; ++m)
        makers.emplace_back([&, m] {
            for (int r = 0; r < kRounds; ++r) {
                for (int i = 0; i < kBurst; ++i) {
                    XMSG* x = new XMSG(m, 1, m, r, i, nullptr, nullptr, nullptr, 0, 0,
                                       (int64_t{m} << 40) | (int64_t{r} << 20) | i);
                    x->AddRef();
                    made[static_cast<size_t>(m)].push_back(x);
                }
                sync.arrive_and_wait();  // made
                sync.arrive_and_wait();  // checked and freed
            }
        });
    for (int r = 0; r < kRounds; ++r) {
        sync.arrive_and_wait();
        int wrong = 0;
        for (int m = 0; m < kMakers; ++m)
            for (int i = 0; i < kBurst; ++i) {
                const XMSG* x = made[static_cast<size_t>(m)][static_cast<size_t>(i)];
                if (x->sender != m || x->param1 != m || x->param2 != r || x->param3 != i ||
                    x->param64 != ((int64_t{m} << 40) | (int64_t{r} << 20) | i) || x->RefCount() != 1)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "round " << r;
        // Each freer takes every kFreers-th message of every maker, the
        // makers in turn.
        std::vector<std::thread> freers;
        for (int f = 0; f < kFreers; ++f)
            freers.emplace_back([&, f] {
                for (int i = f; i < kBurst; i += kFreers)
                    for (int m = 0; m < kMakers; ++m)
                        made[static_cast<size_t>(m)][static_cast<size_t>(i)]->Release();
            });
        for (auto& t : freers) t.join();
        for (auto& v : made) v.clear();
        sync.arrive_and_wait();
    }
    for (auto& t : makers) t.join();
    EXPECT_TRUE(WaitUntil([&] { return GetLiveMsgCount() == liveBefore; }));
}

// Handlers that post to each other while the posting threads also post.
class CPinger : public CMSGObject {
public:
    CPinger() : CMSGObject(static_cast<CRunDriver*>(nullptr)) {}
    ~CPinger() override {
        if (m_pDied) m_pDied->store(true);
        support::Signal::Get().Notify();
    }
    int OnMsg(XMSG* m) override {
        if (m->id == 7) {
            if (m->param1 > 0) {
                m->param1--;
                m->AddRef();  // the same message goes on to the peer
                PostMsg(m_hPeer, m);
                m->Release();
            } else {
                m_pDone->fetch_add(1);
                support::Signal::Get().Notify();
            }
        }
        return CMSGObject::OnMsg(m);
    }
    int m_hPeer = 0;
    std::atomic<int>* m_pDone = nullptr;
    std::atomic<bool>* m_pDied = nullptr;
};

TEST(RuntimeConcurrency, PingPongBetweenObjectsWithDelayedAndTimerTraffic) {
    StartRuntime();
    XClock::SetSpeed(10.0);
    // At rest the runtime holds no message; anything left by an earlier test
    // in this process must have gone by now.
    ASSERT_TRUE(WaitUntil([] { return GetLiveMsgCount() == 0; }));
    const int64_t liveBefore = 0;
    std::atomic<int> done{0};
    std::atomic<bool> diedA{false}, diedB{false};
    CPinger* a = new CPinger;
    CPinger* b = new CPinger;
    a->m_hPeer = b->GetHandle();
    b->m_hPeer = a->GetHandle();
    a->m_pDone = b->m_pDone = &done;
    a->m_pDied = &diedA;
    b->m_pDied = &diedB;
    int timer = XSetTimer(a->GetHandle(), 1, new XMSG(-1, 8));
    const int balls = 20;
    std::vector<std::thread> ts;
    for (int i = 0; i < balls; ++i)
        ts.emplace_back([&, i] {
            if (i % 2)
                PostMsg(a->GetHandle(), new XMSG(-1, 7, 200));
            else
                PostDelayMsg(b->GetHandle(), new XMSG(-1, 7, 200), i);
        });
    for (auto& t : ts) t.join();
    ASSERT_TRUE(WaitUntil([&] { return done.load() == balls; }, 60000));
    XKillTimer(timer);
    PostDestroyObj(a->GetHandle());
    PostDestroyObj(b->GetHandle());
    ASSERT_TRUE(WaitUntil([&] { return diedA.load() && diedB.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return GetLiveMsgCount() == liveBefore; }));
    XClock::SetSpeed(1.0);
}

}  // namespace
