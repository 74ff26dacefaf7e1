// The request posting step of the function API: message fields, payload
// kinds and the data pointer, copies of the caller's buffers, dead targets
// and posting to the head of a queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "sdk/api/ApiPost.h"
#include "sdk/runtime/XObjTable.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace {

// Fixture that gives each test a live recorder object as the posting target and checks at the end
// that no message leaked. The baseline is taken once the recorder exists, and teardown compares
// the global live-message count with it, so a message that is posted but never released fails the
// test that made it.
class PostTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(5);
        rec = new support::CRecorder();
        base = GetLiveMsgCount();
    }
    void TearDown() override {
        // The recorder is destroyed through its handle, not with delete. The count is polled
        // because messages may still be on their way out when the call returns.
        DestroyObj(rec->GetHandle());
        EXPECT_TRUE(support::WaitUntil([&] { return GetLiveMsgCount() <= base; }));
    }
    support::CRecorder* rec = nullptr;
    int64_t base = 0;
};

TEST_F(PostTest, RequestsCarryTheirFieldsACopyOfTheTextAndTheDataBytes) {
    char bytes[8] = {'c', 'f', 'g', 0, 1, 2, 3, 4};
    char text[] = "Camera.Param";
    // XData: the data pointer is its bytes, a copy of the caller's.
    ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(77, 5128, 1, 2, 3, text, NewApiData(bytes, 8), 30)), 0);
    // Both caller buffers are overwritten after the post; a message that only pointed at them
    // would show 'x' bytes or "Xamera.Param" in the checks below.
    memset(bytes, 'x', sizeof bytes);
    text[0] = 'X';
    // XRefObjS starting with an XData: that member's bytes.
    ASSERT_EQ(PostApiMsg(rec->GetHandle(),
                         NewApiMsg(77, 5030, 0, 0, 0, "album",
                                   new XRefObjS(NewApiData("pic.jpg", 7), new XString("t", "l")), 31)),
              0);
    // XString, XRefObjS starting with an XString, and no payload: no data pointer; null text is "".
    ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(0, 5000, 0, 0, 0, nullptr, new XString("u", "p"), 32)),
              0);
    // The XData is second here, so this shows that only the first member decides the data pointer.
    ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(0, 5001, 0, 0, 0, nullptr,
                                                     new XRefObjS(new XString("u"), NewApiData("d", 1)), 33)),
              0);
    ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(0, 4058, 0, 0, 0, nullptr, nullptr, 0)), 0);
    ASSERT_TRUE(rec->WaitCount(5));

    auto got = rec->Got();
    EXPECT_EQ(got[0].sender, -1);
    EXPECT_EQ(got[0].target, 77);
    EXPECT_EQ(got[0].id, 5128);
    EXPECT_EQ(got[0].param1, 1);
    EXPECT_EQ(got[0].param2, 2);
    EXPECT_EQ(got[0].param3, 3);
    EXPECT_EQ(got[0].seq, 30);
    EXPECT_EQ(got[0].param64, 0);
    EXPECT_EQ(got[0].text, "Camera.Param");
    // The length is given because byte 3 is a NUL; without it the expected string would end at
    // "cfg".
    EXPECT_EQ(got[0].body, std::string("cfg\0\1\2\3\4", 8));
    EXPECT_TRUE(got[0].pDataIsPayload);
    EXPECT_EQ(got[1].text, "album");
    EXPECT_TRUE(got[1].hasObject);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(got[i].text, "") << i;
        EXPECT_FALSE(got[i].pDataIsPayload) << i;
    }
    EXPECT_FALSE(got[4].hasObject);

    // Read on the receiver's side: the XRefObjS's data pointer.
    std::atomic<int> checked{0};
    // Runs on the receiver's side while the message is at hand. The result stays 0 until the hook
    // has run, then becomes 1 for a match or -1 for a mismatch, so the wait below ends either way.
    rec->m_hook = [&](XMSG* m) {
        auto* objs = m->Payload<XRefObjS>();
        auto* first = objs ? dynamic_cast<XData*>(objs->m_pObjs[0]) : nullptr;
        checked = first && m->pData == first->m_pBuf && std::string(first->m_pBuf) == "pic.jpg" ? 1 : -1;
    };
    ASSERT_EQ(
        PostApiMsg(rec->GetHandle(), NewApiMsg(77, 5030, 0, 0, 0, "album",
                                               new XRefObjS(NewApiData("pic.jpg", 7), new XString("t")), 34)),
        0);
    ASSERT_TRUE(support::WaitUntil([&] { return checked.load() != 0; }));
    EXPECT_EQ(checked.load(), 1);
    ASSERT_TRUE(rec->WaitCount(6));  // the hook has returned
    // The hook refers to a local of this test, so it is removed before that local goes away.
    rec->m_hook = nullptr;
}

TEST_F(PostTest, ADeadTargetGivesMinusOneAndLeavesNoMessage) {
    auto* gone = new support::CRecorder();
    const int hGone = gone->GetHandle();
    DestroyObj(hGone);
    // No handle, a negative one, and one that was valid until its object was destroyed.
    for (int h : {0, -1, hGone}) {
        EXPECT_EQ(PostApiMsg(h, NewApiMsg(1, 5128, 0, 0, 0, "x", NewApiData("abc", 3), 0)), -1) << h;
        EXPECT_EQ(PostApiMsg(h, NewApiMsg(1, 5134, 0, 0, 0, "x", nullptr, 0), API_POST_FRONT), -1) << h;
        // Compared at once, without waiting: a failed post must have released the message and its
        // payload by the time it returns.
        EXPECT_EQ(GetLiveMsgCount(), base) << h;
    }
    EXPECT_EQ(PostApiMsg(rec->GetHandle(), nullptr), -1);
}

TEST_F(PostTest, AFrontPostOvertakesWhatIsQueued) {
    std::atomic<bool> started{false}, release{false};
    rec->m_hook = [&](XMSG* m) {
        // Only message 1 blocks the receiver; the later ones pass straight through.
        if (m->id != 1) return;
        started = true;
        support::WaitUntil([&] { return release.load(); }, 15000);
    };
    ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(0, 1, 0, 0, 0, nullptr, nullptr, 0)), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return started.load(); }));  // the receiver is busy now
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(0, 5133, 0, 0, 0, nullptr, nullptr, 0)), 0);
    ASSERT_EQ(PostApiMsg(rec->GetHandle(), NewApiMsg(0, 5134, 0, 0, 0, nullptr, nullptr, 0), API_POST_FRONT),
              0);
    // Released only when all three are queued; earlier, the receiver could take a 5133 before 5134
    // was posted. The queue is then 5134, 5133, 5133.
    release = true;
    ASSERT_TRUE(rec->WaitCount(4));
    auto got = rec->Got();
    EXPECT_EQ(got[0].id, 1);
    EXPECT_EQ(got[1].id, 5134);
    EXPECT_EQ(got[2].id, 5133);
    EXPECT_EQ(got[3].id, 5133);
    rec->m_hook = nullptr;
}

}  // namespace
