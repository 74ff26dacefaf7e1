/*
 * Drives message objects by hand and checks what they do with their queues, attributes, children
 * and debug text. The objects sit on a CRunDriver with no threads, so a posted message waits until
 * the test calls OnRun or RunAll, which makes every step happen on the test's own thread in a
 * known order. Results meant for windows go to a replaceable sink instead, which the fixture
 * installs as a recorder. The WndSink tests work on that sink alone, including its replacement
 * while a delivery is still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "runtime_test_util.h"
#include "sdk/runtime/XMSG.h"
#include "support/Recorder.h"

using namespace rt_test;

namespace {

// A message object on a pool without threads: the test runs its steps itself.
class CManual : public CMSGObject {
public:
    explicit CManual(CRunDriver* d, int hUser = -1) : CMSGObject(hUser, d) {}
    // Records the message first, then lets the base class act on it: attributes and children
    // change in that base call. ids and strs grow together, so strs[1] is the text of the second
    // message handled.
    int OnMsg(XMSG* pMsg) override {
        ids.push_back(pMsg->id);
        strs.push_back(pMsg->szStr);
        return CMSGObject::OnMsg(pMsg);
    }
    size_t Queued() {
        CAutoLock al(&m_lock);
        return m_msgQueue.size();
    }
    // Checks the queue again after each OnRun, so messages that a handler adds to this object are
    // run as well.
    void RunAll() {
        while (Queued()) OnRun();
    }
    std::vector<int> ids;
    std::vector<std::string> strs;
};

class MsgObjectTest : public testing::Test {
protected:
    void SetUp() override {
        StartRuntime();
        sink = std::make_unique<support::ResultSink>();
    }
    // The sink goes first, so nothing sent while the objects are destroyed is recorded. The
    // objects must be gone before the fixture's members are, since they were built on driver.
    void TearDown() override {
        sink.reset();
        for (CManual* o : objs) DestroyObj(o->GetHandle(), 0);
    }
    // The object stays in objs for TearDown to destroy by handle, so a test must not destroy it
    // itself.
    CManual* Make(int hUser = -1) {
        CManual* o = new CManual(&driver, hUser);
        objs.push_back(o);
        return o;
    }
    CRunDriver driver{0};
    std::vector<CManual*> objs;
    std::unique_ptr<support::ResultSink> sink;
};

TEST_F(MsgObjectTest, OnRunResults) {
    CManual* o = Make();
    // An empty queue gives idle here because nothing has been handled yet; after a recent message
    // the same empty queue gives XRUN_STAY, as the last check shows.
    EXPECT_EQ(o->OnRun(), XRUN_IDLE);
    EXPECT_EQ(static_cast<unsigned>(XRUN_IDLE), 0xB0F86CE2u);
    ASSERT_EQ(PostMsg(o->GetHandle(), new XMSG(-1, 10)), 0);
    EXPECT_EQ(o->OnRun(), XRUN_WORKED);
    EXPECT_EQ(o->ids, std::vector<int>{10});
    EXPECT_EQ(o->OnRun(), XRUN_STAY);  // within 500 ms of the last message
}

TEST_F(MsgObjectTest, PushMsgFrontPutsTheMessageFirst) {
    CManual* o = Make();
    int h = o->GetHandle();
    PostMsg(h, new XMSG(-1, 1));
    PostMsg(h, new XMSG(-1, 2));
    PostMsgFront(h, new XMSG(-1, 9));
    o->RunAll();
    EXPECT_EQ(o->ids, (std::vector<int>{9, 1, 2}));
}

TEST_F(MsgObjectTest, RemoveMsgsWildcardEmptiesQueueSilently) {
    CManual* o = Make();
    for (int i = 0; i < 4; ++i)
        PostMsg(o->GetHandle(), new XMSG(-1, 5, i, 0, 0, nullptr, nullptr, new TrackedPayload));
    // The second argument is 0, so the removed messages are dropped without an answer and the sink
    // stays empty; their payloads are freed with them.
    o->RemoveMsgs(XMSG_ANY, 0, XMSG_ANY, XMSG_ANY, XMSG_ANY, XMSG_ANY);
    EXPECT_EQ(o->Queued(), 0u);
    EXPECT_EQ(TrackedPayload::Live().load(), 0);
    EXPECT_EQ(sink->Size(), 0u);
}

TEST_F(MsgObjectTest, RemoveMsgsMatchesEveryCriterionAndAnswersWhenAsked) {
    CManual* o = Make();
    int h = o->GetHandle();
    struct M {
        int id, p1, p2, p3, seq, target;
    } msgs[] = {{5, 1, 0, 0, 7, 100}, {5, 2, 0, 0, 7, 101}, {6, 1, 0, 0, 7, 102},
                {5, 1, 3, 0, 8, 103}, {5, 1, 0, 4, 7, 104}, {5, 1, 0, 0, 7, 105}};
    for (const M& m : msgs)
        PostMsg(h, new XMSG(-1, m.id, m.p1, m.p2, m.p3, nullptr, nullptr, nullptr, m.seq, m.target));
    // id 5, param1 1, seq 7, param2 0, any param3: targets 100, 104, 105.
    o->RemoveMsgs(7, 1, 5, 1, 0, XMSG_ANY);
    // Target 101 stays because its param1 is 2, 102 because its id is 6, and 103 because both its
    // param2 and seq differ. Target 104 goes although its param3 is 4, since that criterion is the
    // wildcard.
    const std::vector<support::SGot> sunk = sink->Got();
    ASSERT_EQ(sunk.size(), 3u);
    EXPECT_EQ(sunk[0].hWnd, 100);
    EXPECT_EQ(sunk[1].hWnd, 104);
    EXPECT_EQ(sunk[2].hWnd, 105);
    // With the second argument 1, each removed message is answered to its own target, in queue
    // order.
    for (auto& s : sunk) EXPECT_EQ(s.param1, EE_MSG_CANCELLED);
    o->RunAll();
    EXPECT_EQ(o->ids, (std::vector<int>{5, 6, 5}));  // the rest kept their order
}

TEST_F(MsgObjectTest, AttributesThroughMessages) {
    CManual* o = Make();
    EXPECT_EQ(o->SetIntAttr(1, 11), 0);
    EXPECT_EQ(o->SetStrAttr(2, nullptr), 0);
    EXPECT_EQ(o->SetStrAttr(3, "three"), 0);
    EXPECT_EQ(o->GetIntAttr(1), 0);  // not before the messages are handled
    o->RunAll();
    EXPECT_EQ(o->strs[1], "");  // a null text travels as ""
    EXPECT_EQ(o->GetIntAttr(1), 11);
    EXPECT_STREQ(o->GetStrAttr(2), "");
    EXPECT_STREQ(o->GetStrAttr(3), "three");
    // Called directly, the handler takes effect at once, with no message to run first.
    o->OnSetStrAttr(3, nullptr);  // null only erases
    EXPECT_STREQ(o->GetStrAttr(3), "");
    o->OnSetStrAttr(3, "again");
    o->ClearAttrs();
    EXPECT_STREQ(o->GetStrAttr(3), "");
    EXPECT_EQ(o->GetIntAttr(1), 0);
}

TEST_F(MsgObjectTest, OwnerHearsOfChildBirthAndDeath) {
    CManual* owner = Make();
    // Created with new rather than Make, because this test destroys the child itself and TearDown
    // would otherwise use a dead pointer.
    CManual* child = new CManual(&driver, owner->GetHandle());
    int hc = child->GetHandle();
    // The child's constructor only queued its announcement; the owner knows the child once it has
    // handled that message.
    owner->RunAll();
    EXPECT_EQ(owner->ids, std::vector<int>{EMSG_SYS_ATTACH_CHILD});
    EXPECT_EQ(owner->FindChild(0, 0), hc);
    EXPECT_EQ(owner->FindChild(1, 0), 0);
    // A second 2006 from the same child changes nothing; 2007 of a stranger neither.
    PostMsg(owner->GetHandle(), new XMSG(hc, EMSG_SYS_ATTACH_CHILD, 4, 4));
    PostMsg(owner->GetHandle(), new XMSG(12345, EMSG_SYS_CHILD_GONE));
    owner->RunAll();
    EXPECT_EQ(owner->FindChild(0, 0), hc);
    EXPECT_EQ(owner->FindChild(4, 4), 0);

    DestroyObj(hc, 0);
    owner->RunAll();
    EXPECT_EQ(owner->ids.back(), EMSG_SYS_CHILD_GONE);
    EXPECT_EQ(owner->FindChild(0, 0), 0);

    // A direct call needs no message, and 777 is recorded without being an object made here.
    // Attached with 0 and then 3, it is found under 3 and then 0.
    owner->AttachChild(777, 0, 3);
    EXPECT_EQ(owner->FindChild(3, 0), 777);
}

TEST_F(MsgObjectTest, SendToUserAndSetUser) {
    CManual* a = Make();
    CManual* b = Make(a->GetHandle());
    // Clears b's birth announcement from the queue before the message under test is sent.
    a->RunAll();
    EXPECT_EQ(b->SendToUser(42, 5, 9), 0);
    a->RunAll();
    EXPECT_EQ(a->ids.back(), 42);

    CManual* orphan = Make();
    EXPECT_EQ(orphan->SendToUser(42, 5, 9), -1);
    EXPECT_EQ(orphan->SetUser(0x7FFF0001), 0);  // still 0 for an invalid owner
    EXPECT_EQ(orphan->GetUser(), 0x7FFF0001);
}

TEST_F(MsgObjectTest, DebugNotesKeepTheLastTen) {
    CManual* o = Make();
    // Eleven notes, 0 to 10, are one more than is kept, so note0 drops out.
    for (int i = 0; i < 11; ++i) o->AddDebugNote(("note" + std::to_string(i)).c_str(), "src", i);
    char buf[4096] = {};
    int n = o->DumpDebugInfo(buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(strlen(buf)));
    std::string text(buf);
    EXPECT_EQ(text.find("note0)"), std::string::npos);
    EXPECT_NE(text.find("src:1(note1)\r\n"), std::string::npos);
    EXPECT_NE(text.find("src:10(note10)\r\n"), std::string::npos);
    // A reverse search limited to position 0 succeeds only if the text starts with this prefix.
    EXPECT_EQ(text.rfind("--Time:", 0), 0u);
}

TEST_F(MsgObjectTest, DebugTextValuesNotesChildrenAndCount) {
    CManual* parent = Make();
    CManual* child = Make();
    parent->SetDebugValue("state", "on");
    parent->SetDebugValue("name", nullptr);
    parent->SetDebugValue("state", "off");  // replaced in place
    child->SetDebugValue("kid", "1");
    parent->AttachChild(child->GetHandle(), 0, 0);
    char buf[256] = {};
    int n = parent->DumpDebugInfo(buf, sizeof buf);
    EXPECT_STREQ(buf, "state=off\r\nname=\r\nkid=1\r\n");
    // The lines take 11 + 7 + 7 characters with their CR LF. The object's own values come first,
    // in the order first set, then those of the child reached through its handle.
    EXPECT_EQ(n, 25);

    // A short buffer: the text is cut, the count is the full one.
    char small[8];
    // Filling with x proves that the call writes the terminator itself: 8 bytes hold 7 characters
    // and a NUL.
    memset(small, 'x', sizeof small);
    EXPECT_EQ(parent->DumpDebugInfo(small, sizeof small), 25);
    EXPECT_STREQ(small, "state=o");
    EXPECT_EQ(parent->DumpDebugInfo(nullptr, 0), 25);

    SZString s;
    parent->GetDebugInfo(s);
    EXPECT_STREQ(s.c_str(), "state=off\r\nname=\r\nkid=1\r\n");
    SZString viaHandle;
    DumpObjDebugInfo(parent->GetHandle(), &viaHandle);
    EXPECT_STREQ(viaHandle.c_str(), s.c_str());

    // Long lines are cut at 255 characters.
    std::string longValue(400, 'v');
    CManual* wide = Make();
    wide->SetDebugValue("k", longValue.c_str());
    std::vector<char> big(1024);
    // The whole line would be 2 + 400 + 2 = 404 characters. Unlike a short buffer, the line limit
    // lowers the returned count too.
    EXPECT_EQ(wide->DumpDebugInfo(big.data(), 1024), 255);
    EXPECT_EQ(strlen(big.data()), 255u);
}

TEST_F(MsgObjectTest, StopReleasesQueuedMessages) {
    CManual* o = Make();
    for (int i = 0; i < 3; ++i)
        PostMsg(o->GetHandle(), new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, new TrackedPayload));
    EXPECT_EQ(o->Stop(), 1);  // it was in the (thread-less) pool's ready queue
    EXPECT_EQ(TrackedPayload::Live().load(), 0);
    EXPECT_EQ(o->Stop(), 0);
}

TEST(WndSink, ResultsReachTheInstalledSink) {
    auto sink = std::make_unique<support::ResultSink>();
    // Compared again further down, to show that each message made in between has been freed.
    int64_t live = GetLiveMsgCount();
    EXPECT_EQ(SendResultToWnd(5, 77, 5128, 1, 2, 3, "Camera.Param", "{\"a\":1}", 7, 33), 0);
    // With a null text the body is dropped too, so the sink sees no object.
    EXPECT_EQ(SendResultToWnd(5, 77, 5128, 1, 2, 3, nullptr, "ignored", 0, 33), 0);
    EXPECT_EQ(SendIntResultToWnd(78, 5101, 4, 0), 0);
    std::vector<support::SGot> got = sink->Got();
    ASSERT_EQ(got.size(), 3u);
    for (const support::SGot& g : got) EXPECT_TRUE(!g.hasObject || g.pDataIsPayload);
    EXPECT_EQ(got[0].hWnd, 77);
    EXPECT_EQ(got[0].sender, -1);
    EXPECT_EQ(got[0].id, 5128);
    EXPECT_EQ(got[0].param1 + got[0].param2 + got[0].param3, 6);
    EXPECT_EQ(got[0].seq, 33);
    EXPECT_EQ(got[0].target, 0);
    EXPECT_EQ(got[0].text, "Camera.Param");
    EXPECT_EQ(got[0].body, "{\"a\":1}");
    EXPECT_EQ(got[1].text, "");
    EXPECT_FALSE(got[1].hasObject);
    EXPECT_EQ(got[2].hWnd, 78);
    EXPECT_EQ(got[2].id, 5101);
    EXPECT_EQ(got[2].seq, 4);
    EXPECT_EQ(GetLiveMsgCount(), live);

    // The caller's own reference stays its own.
    XMSG* mine = new XMSG(-1, 1);
    // A new message has a count of 0, so this makes it 1; the delivery must add and give back its
    // own reference.
    mine->AddRef();
    EXPECT_EQ(PostMsgToWnd(9, mine), 0);
    EXPECT_EQ(mine->RefCount(), 1);
    mine->Release();

    // A message whose count is broken is not delivered.
    XMSG* broken = new XMSG(-1, 2);
    testing::internal::CaptureStdout();
    broken->Release();  // -1
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PostMsgToWnd(9, broken), -1);
    // Three results and mine; the broken message added nothing.
    EXPECT_EQ(sink->Size(), 4u);
    broken->AddRef();
    broken->Release();  // back to 0: freed

    sink.reset();
    // Without a sink the send fails, yet its message must still be freed, as the live count shows.
    EXPECT_EQ(SendIntResultToWnd(78, 5101, 4, 0), -1);
    EXPECT_EQ(GetLiveMsgCount(), live);
}

// A result sink replaced while a worker is delivering through it: the
// replacement returns only once that delivery is over, so the caller may
// then destroy what the old sink writes to (a test fixture's recorder).
TEST(WndSink, ReplacingTheSinkWaitsForItsRunningDeliveries) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> delivered{false};
    SetPostMsgToWndSink([&](int hWnd, XMSG* m) {
        // Only window 1 is held. The probes to window 2 below may still reach this sink, and they
        // must return at once; a second entered.set_value would also throw.
        if (hWnd == 1) {  // the worker's: held until the test lets it go
            entered.set_value();
            released.wait();
            delivered = true;
        }
        m->Release();
        return 0;
    });
    std::thread worker([] { SendIntResultToWnd(1, 5101, 0, 0); });
    entered.get_future().wait();

    bool deliveredWhenReplaced = false;
    // Needs its own thread: the call blocks until the worker's delivery ends, and that waits for
    // this test to release it.
    std::thread replacer([&] {
        SetPostMsgToWndSink(nullptr);
        deliveredWhenReplaced = delivered;
    });
    // The sink is out (a new result finds none) before the delivery ends.
    while (SendIntResultToWnd(2, 5101, 0, 0) != -1) std::this_thread::yield();
    // Released only now, so the replacer had a delivery to wait for; the joins that follow make
    // the plain bool fit to read.
    release.set_value();
    replacer.join();
    worker.join();
    EXPECT_TRUE(deliveredWhenReplaced);

    // A sink that replaces itself during a delivery does not wait for itself.
    int calls = 0;
    SetPostMsgToWndSink([&](int, XMSG* m) {
        ++calls;
        SetPostMsgToWndSink(nullptr);
        m->Release();
        return 0;
    });
    EXPECT_EQ(SendIntResultToWnd(3, 5101, 0, 0), 0);
    // The sink removed itself during the first delivery, so this send finds none and calls stays
    // at 1.
    EXPECT_EQ(SendIntResultToWnd(3, 5101, 0, 0), -1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
