#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime_test_util.h"
#include "sdk/runtime/XMSG.h"

using namespace rt_test;

namespace {

// An object that never runs and records nothing: just occupies a slot.
class CIdle : public CMSGObject {
public:
    CIdle() : CMSGObject(static_cast<CRunDriver*>(nullptr)) {}
};

// An object whose integer attribute calls run a hook; it tells when it is gone.
class CAttrHook : public CMSGObject {
public:
    CAttrHook() : CMSGObject(static_cast<CRunDriver*>(nullptr)) {}
    ~CAttrHook() override {
        if (m_onGone) m_onGone();
        support::Signal::Get().Notify();
    }
    int GetIntAttr(int nKey) override { return m_hook ? m_hook(nKey) : 0; }

    std::function<int(int)> m_hook;
    std::function<void()> m_onGone;
};

// These run in a child process of their own (re-executed, so that it has no
// runtime and no threads yet).
class ObjTableFresh : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ObjTableFresh, CallsBeforeStartFail) {
    EXPECT_EXIT(
        {
            XMSG* m = new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload);
            int post = PostMsg(0x10000, m);
            bool ok = post == -1 && TrackedPayload::Live().load() == 0 && IsObjValid(0x10000) == 0 &&
                      PostDestroyObj(0x10000) == -1 && DestroyObj(0x10000, 0) == 0 &&
                      GetObjIntAttr(0x10000, 1) == EE_OBJ_NOT_EXIST && GetManagerHandle() == -1;
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ObjTableFresh, ManagerTakesTheFirstHandle) {
    EXPECT_EXIT(
        {
            StartRuntime();
            int mgr = GetManagerHandle();
            CIdle* a = new CIdle;
            int h = a->GetHandle();
            DestroyObj(h, 0);
            exit(mgr == 0x10000 && h == 0x10001 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ObjTable, SecondInitChangesNothing) {
    StartRuntime();
    CRunDriver* d = GetSDKDriver();
    int mgr = GetManagerHandle();
    EXPECT_EQ(InitXBase(1), 0);
    EXPECT_EQ(InitXBase(9), 0);
    EXPECT_EQ(GetSDKDriver(), d);
    EXPECT_EQ(GetManagerHandle(), mgr);
    EXPECT_EQ(d->GetThreadCount(), 5);
}

TEST(ObjTable, SocketHookRunsOnceStarted) {
    StartRuntime();
    int calls = 0;
    SetSKTInitHook([&] {
        ++calls;
        return 0;
    });
    EXPECT_EQ(calls, 1);  // installed after start: run at once
    EXPECT_EQ(SKT_Init(), 0);
    EXPECT_EQ(calls, 2);
    SetSKTInitHook(nullptr);
    EXPECT_EQ(SKT_Init(), 0);
}

TEST(ObjTable, InvalidHandlesFailEveryCall) {
    StartRuntime();
    CIdle* live = new CIdle;
    int h = live->GetHandle();
    int slot = h & 0xFFFF;
    std::vector<int> bad = {0,
                            -1,
                            XOBJ_TABLE_SIZE,
                            0x7FFF0FFF,
                            static_cast<int>((static_cast<uint32_t>(h) & 0xFFFF0000u) | XOBJ_TABLE_SIZE),
                            static_cast<int>(((static_cast<uint32_t>(h) >> 16) + 1) << 16) | slot};
    for (int b : bad) {
        SCOPED_TRACE(b);
        XMSG* m = new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload);
        EXPECT_EQ(PostMsg(b, m), -1);
        EXPECT_EQ(TrackedPayload::Live().load(), 0);  // message and payload released
        EXPECT_EQ(IsObjValid(b), 0);
        EXPECT_EQ(GetObjIntAttr(b, 1), EE_OBJ_NOT_EXIST);
        EXPECT_STREQ(GetObjStrAttr(b, 1).c_str(), "");
        EXPECT_EQ(SetObjIntAttr(b, 1, 2), EE_OBJ_NOT_EXIST);
        EXPECT_EQ(SetObjStrAttr(b, 1, "x"), EE_OBJ_NOT_EXIST);
        EXPECT_EQ(SetObjUser(b, 1), EE_OBJ_NOT_EXIST);
        EXPECT_EQ(GetObjAttr(b, 1, nullptr), EE_OBJ_NOT_EXIST);
        EXPECT_EQ(SetObjAttr(b, 1, nullptr), EE_OBJ_NOT_EXIST);
        char buf[8];
        EXPECT_EQ(DumpHandleDebugInfo(b, buf, 8), 0);
        SZString s;
        EXPECT_EQ(DumpObjDebugInfo(b, &s), 0);
        EXPECT_EQ(DestroyObj(b, 0), 0);
    }
    EXPECT_EQ(IsObjValid(h), 1);
    DestroyObj(h, 0);
}

TEST(ObjTable, StaleHandleAfterDestroyAndSlotReuse) {
    StartRuntime();
    std::atomic<bool> died{false};
    CRecorder* r = MakeRecorder(died);
    int h = r->GetHandle();
    EXPECT_EQ(GetObjIntAttr(h, 5), 0);
    DestroyObj(h, 77);
    EXPECT_TRUE(died.load());
    EXPECT_EQ(IsObjValid(h), 0);
    EXPECT_EQ(GetObjIntAttr(h, 5), EE_OBJ_NOT_EXIST);
    EXPECT_STREQ(GetObjStrAttr(h, 5).c_str(), "");
    XMSG* m = new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload);
    EXPECT_EQ(PostMsg(h, m), -1);
    EXPECT_EQ(TrackedPayload::Live().load(), 0);

    // Fill the table until the freed slot comes round again: same slot, new generation.
    std::vector<CIdle*> fill;
    int reused = -1;
    for (int i = 0; i < XOBJ_TABLE_SIZE + 1; ++i) {
        CIdle* o = new CIdle;
        fill.push_back(o);
        if ((o->GetHandle() & 0xFFFF) == (h & 0xFFFF)) {
            reused = o->GetHandle();
            break;
        }
    }
    ASSERT_NE(reused, -1);
    EXPECT_NE(reused, h);
    EXPECT_NE(reused >> 16, 0);
    EXPECT_EQ(IsObjValid(h), 0);
    EXPECT_EQ(IsObjValid(reused), 1);
    for (CIdle* o : fill) DestroyObj(o->GetHandle(), 0);
}

TEST(ObjTable, FullTableGivesMinusOneUntilASlotIsFreed) {
    StartRuntime();
    std::vector<CIdle*> objs;
    for (;;) {
        CIdle* o = new CIdle;
        if (o->GetHandle() == -1) {
            // Lives on without a handle; posts to it fail.
            EXPECT_EQ(PostMsg(o->GetHandle(), new XMSG(-1, 1)), -1);
            delete o;
            break;
        }
        objs.push_back(o);
        ASSERT_LE(objs.size(), static_cast<size_t>(XOBJ_TABLE_SIZE));
    }
    EXPECT_EQ(RegisterObj(objs.front()), -1);
    int freed = objs[10]->GetHandle();
    DestroyObj(freed, 0);
    CIdle* again = new CIdle;
    EXPECT_EQ(again->GetHandle() & 0xFFFF, freed & 0xFFFF);
    EXPECT_NE(again->GetHandle(), freed);
    DestroyObj(again->GetHandle(), 0);
    for (size_t i = 0; i < objs.size(); ++i)
        if (i != 10) DestroyObj(objs[i]->GetHandle(), 0);
}

TEST(ObjTable, DestroyObjDrainsWaitsForHandlerThenOnDestory) {
    StartRuntime();
    std::atomic<bool> died{false};
    std::atomic<int64_t> param{-1};
    std::atomic<bool> inside{false}, release{false};
    CRecorder* r = MakeRecorder(died);
    r->m_pDestroyParam = &param;
    r->m_hook = [&](XMSG* m) {
        if (m->id != 1) return;
        inside = true;
        support::Signal::Get().Notify();
        WaitUntil([&] { return release.load(); });
    };
    int h = r->GetHandle();
    ASSERT_EQ(PostMsg(h, new XMSG(-1, 1)), 0);
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(PostMsg(h, new XMSG(-1, 2, 0, 0, 0, nullptr, nullptr, new TrackedPayload)), 0);
    std::thread destroyer([&] { DestroyObj(h, 99); });
    ASSERT_TRUE(WaitUntil([&] { return IsObjValid(h) == 0 && TrackedPayload::Live().load() == 0; }));
    EXPECT_FALSE(died.load());  // Stop waits for the running handler
    EXPECT_EQ(param.load(), -1);
    release = true;
    support::Signal::Get().Notify();
    destroyer.join();
    EXPECT_TRUE(died.load());
    EXPECT_EQ(param.load(), 99);
}

// A call through a handle runs the object without the table lock: the
// object's call takes a lock that another thread holds while it looks a
// handle up in the table. With the table lock held across the call each
// would wait for the other for ever (the bound only ends that wait).
TEST(ObjTable, CallThroughAHandleMayTakeALockHeldAcrossATableLookup) {
    StartRuntime();
    std::mutex objectLock;
    std::atomic<bool> holding{false}, inCall{false}, lookedUp{false};
    CAttrHook* obj = new CAttrHook;
    int h = obj->GetHandle();
    obj->m_hook = [&](int) {
        inCall = true;
        support::Signal::Get().Notify();
        if (!WaitUntil([&] { return objectLock.try_lock(); })) return -1;
        objectLock.unlock();
        return 7;
    };
    std::thread other([&] {
        std::lock_guard<std::mutex> held(objectLock);
        holding = true;
        support::Signal::Get().Notify();
        WaitUntil([&] { return inCall.load(); });
        lookedUp = IsObjValid(h) == 1 && PostMsg(h, new XMSG(-1, 1)) == 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    EXPECT_EQ(GetObjIntAttr(h, 1), 7);
    other.join();
    EXPECT_TRUE(lookedUp.load());
    DestroyObj(h, 0);
}

// Destruction frees the slot at once but waits for a call that is still
// using the object before the object goes.
TEST(ObjTable, DestroyWaitsForACallInProgress) {
    StartRuntime();
    std::atomic<bool> inCall{false}, release{false}, callEnded{false}, died{false}, diedAfterCall{false};
    CAttrHook* obj = new CAttrHook;
    int h = obj->GetHandle();
    obj->m_hook = [&](int) {
        inCall = true;
        support::Signal::Get().Notify();
        WaitUntil([&] { return release.load(); });
        callEnded = true;
        return 5;
    };
    obj->m_onGone = [&] {
        diedAfterCall = callEnded.load();
        died = true;
    };
    int got = 0;
    std::thread caller([&] { got = GetObjIntAttr(h, 1); });
    ASSERT_TRUE(WaitUntil([&] { return inCall.load(); }));
    std::thread destroyer([&] { DestroyObj(h, 0); });
    ASSERT_TRUE(WaitUntil([&] { return IsObjValid(h) == 0; }));
    EXPECT_EQ(GetObjIntAttr(h, 1), EE_OBJ_NOT_EXIST);  // no new call once the slot is free
    EXPECT_FALSE(died.load());
    release = true;
    support::Signal::Get().Notify();
    caller.join();
    destroyer.join();
    EXPECT_EQ(got, 5);
    EXPECT_TRUE(died.load());
    EXPECT_TRUE(diedAfterCall.load());
}

// While a destruction waits for a call in progress, its slot is given to no
// new object (the call still uses the old one); once the call has ended the
// slot is free again.
TEST(ObjTable, SlotOfAnObjectBeingDestroyedIsNotReusedBeforeItsCallsEnd) {
    StartRuntime();
    std::atomic<bool> inCall{false}, release{false}, died{false};
    CAttrHook* obj = new CAttrHook;
    const int h = obj->GetHandle();
    obj->m_hook = [&](int) {
        inCall = true;
        support::Signal::Get().Notify();
        WaitUntil([&] { return release.load(); });
        return 5;
    };
    obj->m_onGone = [&] { died = true; };
    std::thread caller([&] { EXPECT_EQ(GetObjIntAttr(h, 1), 5); });
    ASSERT_TRUE(WaitUntil([&] { return inCall.load(); }));
    std::thread destroyer([&] { DestroyObj(h, 0); });
    ASSERT_TRUE(WaitUntil([&] { return IsObjValid(h) == 0; }));
    // Take every free slot: none of them is the closing one.
    std::vector<CIdle*> fill;
    for (int i = 0; i < XOBJ_TABLE_SIZE; ++i) {
        CIdle* o = new CIdle;
        if (o->GetHandle() == -1) {
            delete o;
            break;
        }
        fill.push_back(o);
        EXPECT_NE(o->GetHandle() & 0xFFFF, h & 0xFFFF);
    }
    EXPECT_FALSE(died.load());
    release = true;
    support::Signal::Get().Notify();
    caller.join();
    destroyer.join();
    EXPECT_TRUE(died.load());
    // Now the one free slot is that one.
    CIdle* next = new CIdle;
    EXPECT_EQ(next->GetHandle() & 0xFFFF, h & 0xFFFF);
    EXPECT_NE(next->GetHandle(), h);
    fill.push_back(next);
    for (CIdle* o : fill) DestroyObj(o->GetHandle(), 0);
}

// Threads post to a handle while its object is destroyed and its slot given
// to a new object: the new object never gets a message meant for the old
// one, and every message is freed once.
TEST(ObjTable, PostsToAClosedHandleNeverReachTheSlotsNextObject) {
    StartRuntime();
    const int64_t liveBefore = GetLiveMsgCount();
    std::atomic<bool> died{false}, stop{false};
    CRecorder* old = MakeRecorder(died);
    const int h = old->GetHandle();
    std::atomic<int> attempts{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            while (!stop.load()) {
                PostMsg(h, new XMSG(-1, 1));
                attempts.fetch_add(1);
            }
        });
    ASSERT_TRUE(WaitUntil([&] { return old->Count() > 100; }));
    DestroyObj(h, 0);
    EXPECT_TRUE(died.load());
    // Fill the table until the slot comes round again.
    std::vector<CRecorder*> fill;
    CRecorder* next = nullptr;
    for (int i = 0; i < XOBJ_TABLE_SIZE && !next; ++i) {
        CRecorder* r = new CRecorder;
        fill.push_back(r);
        if ((r->GetHandle() & 0xFFFF) == (h & 0xFFFF)) next = r;
    }
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->GetHandle(), h);
    // The posters go on against the new occupant for a few thousand posts.
    const int mark = attempts.load();
    EXPECT_TRUE(WaitUntil([&] { return attempts.load() > mark + 4000; }));
    stop = true;
    for (auto& t : posters) t.join();
    EXPECT_EQ(next->Count(), 0);
    for (CRecorder* r : fill) DestroyObj(r->GetHandle(), 0);
    EXPECT_TRUE(WaitUntil([&] { return GetLiveMsgCount() == liveBefore; }));
}

TEST(ObjTable, ReleaseObjHandleAlwaysClearsTheVariable) {
    StartRuntime();
    std::atomic<bool> died{false};
    CRecorder* r = MakeRecorder(died);
    int h = r->GetHandle();
    ReleaseObjHandle(&h, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(died.load());

    std::atomic<bool> died2{false};
    CRecorder* r2 = MakeRecorder(died2);
    int h2 = r2->GetHandle();
    ReleaseObjHandle(&h2, 1);
    EXPECT_EQ(h2, 0);
    EXPECT_TRUE(WaitUntil([&] { return died2.load(); }));

    int junk = 12345;
    ReleaseObjHandle(&junk, 0);
    EXPECT_EQ(junk, 0);
}

TEST(ObjTable, HandleAddressedAttributeCalls) {
    StartRuntime();
    std::atomic<bool> died{false};
    CRecorder* r = MakeRecorder(died);
    int h = r->GetHandle();
    EXPECT_EQ(SetObjIntAttr(h, 3, 42), 0);
    EXPECT_EQ(SetObjStrAttr(h, 4, "text"), 0);
    // Both change when the object handles its messages 2000 and 2001.
    ASSERT_TRUE(WaitUntil([&] { return r->Count() >= 2; }));
    EXPECT_EQ(GetObjIntAttr(h, 3), 42);
    EXPECT_STREQ(GetObjStrAttr(h, 4).c_str(), "text");
    EXPECT_EQ(GetObjIntAttr(h, 99), 0);
    EXPECT_STREQ(GetObjStrAttr(h, 99).c_str(), "");
    EXPECT_EQ(GetObjAttr(h, 1, nullptr), 0);
    EXPECT_EQ(SetObjAttr(h, 1, nullptr), 0);
    EXPECT_TRUE(DestroyAndWait(h, died));
}

TEST(ObjTable, PostMsgFrontGoesFirst) {
    StartRuntime();
    std::atomic<bool> died{false};
    std::atomic<bool> release{false}, inside{false};
    CRecorder* r = MakeRecorder(died);
    r->m_hook = [&](XMSG* m) {
        if (m->id != 1) return;
        inside = true;
        support::Signal::Get().Notify();
        WaitUntil([&] { return release.load(); });
    };
    int h = r->GetHandle();
    PostMsg(h, new XMSG(-1, 1));
    ASSERT_TRUE(WaitUntil([&] { return r->Got().size() == 0 && inside.load(); }));
    PostMsg(h, new XMSG(-1, 2));
    PostMsgFront(h, new XMSG(-1, 3));
    release = true;
    support::Signal::Get().Notify();
    ASSERT_TRUE(WaitUntil([&] { return r->Count() == 3; }));
    auto got = r->Got();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 1);
    EXPECT_EQ(got[1].id, 3);
    EXPECT_EQ(got[2].id, 2);
    EXPECT_TRUE(DestroyAndWait(h, died));
}

TEST(ObjTable, PostDelayMsgIdsCountUpEvenWhenRefused) {
    StartRuntime();
    int a = PostDelayMsg(0, new XMSG(-1, 1), 10);  // target 0: delivered nowhere
    int b = PostDelayMsg(-1, new XMSG(-1, 1), 10);
    int c = PostDelayMsg(0, nullptr, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    EXPECT_GE(a, 2);
}

TEST_F(ObjTableFresh, DelayIdsStartAtTwo) {
    EXPECT_EXIT(
        {
            // Before start the manager refuses, but ids still count.
            int a = PostDelayMsg(5, new XMSG(-1, 1), 10);
            StartRuntime();
            int b = PostDelayMsg(5, new XMSG(-1, 1), 10);
            exit(a == 2 && b == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
