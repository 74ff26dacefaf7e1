// The result bridge: registration and its handles, posting through the
// runtime's PostMsgToWnd, and delivery on the platform's main loop.
#include <climits>
#include <cstring>

#include "api_test_util.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XWndSink.h"
#include "support/Recorder.h"

using namespace api_test;

namespace {

// A receiver with a result method of another name.
class COtherReceiver : public IWndReceiver {
public:
    bool RespondsToMethod(const char* name) const override { return name && strcmp(name, "OnOther:") == 0; }
    void PerformMethod(const char* name, uintptr_t record) override {
        methods.push_back(name);
        ids.push_back(reinterpret_cast<SWndMsg*>(record)->id);
    }
    std::vector<std::string> methods;
    std::vector<int> ids;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(5);
        SetMainQueueHook(PlatformMainQueue());
        InstallResultBridge();
        baseMsgs = GetLiveMsgCount();
    }
    void TearDown() override {
        main.RunUntilIdle();
        SetPostMsgToWndSink(nullptr);
        // Every message handed to the bridge was freed.
        EXPECT_EQ(GetLiveMsgCount(), baseMsgs);
    }

    PlatformScope main;
    int64_t baseMsgs = 0;
};

// Runs first in its process (ctest runs every test in a process of its own).
TEST_F(BridgeTest, HandlesStartAtOneAndTheMemoGivesAnUnregisteredReceiverItsHandleAgain) {
    CTestReceiver a, b;
    struct SCleanup {
        ~SCleanup() {
            for (int h = 1; h <= 3; ++h) UnRegisterWnd(h);
        }
    } cleanup;
    const int h1 = KIV_RegWnd(&a);
    EXPECT_EQ(h1, 1);
    const int hb = KIV_RegWnd(&b);
    EXPECT_EQ(hb, 2);

    // Still registered: a second, new handle; both deliver to |a|.
    const int h2 = KIV_RegWnd(&a);
    EXPECT_EQ(h2, 3);
    SendIntResultToWnd(h1, 101, 0, 0);
    SendIntResultToWnd(h2, 102, 0, 0);
    ASSERT_TRUE(main.RunUntil([&] { return a.Count() == 2; }));
    EXPECT_EQ(a.Got()[0].id, 101);
    EXPECT_EQ(a.Got()[1].id, 102);

    // The memo remembers the last handle issued (h2): once that one is
    // unregistered it comes back; h1 stays registered meanwhile.
    KIV_UnRegWnd(h2);
    EXPECT_EQ(KIV_RegWnd(&a), h2);
    KIV_UnRegWnd(h2);
    KIV_UnRegWnd(h1);
    EXPECT_EQ(KIV_RegWnd(&a), h2);
    KIV_UnRegWnd(h2);
    KIV_UnRegWnd(hb);
    KIV_UnRegWnd(12345);  // never issued: ignored
}

TEST_F(BridgeTest, RefusedRegistrationsGiveZeroAndTakeNoHandle) {
    CTestReceiver a;
    COtherReceiver other;
    const int first = KIV_RegWnd(&a);
    ASSERT_GT(first, 0);
    EXPECT_EQ(RegisterWnd(&a, nullptr), 0);
    EXPECT_EQ(RegisterWnd(&a, ""), 0);
    EXPECT_EQ(RegisterWnd(nullptr, kKivResultMethod), 0);
    EXPECT_EQ(RegisterWnd(&a, "OnOther:"), 0);  // |a| does not answer it
    EXPECT_EQ(KIV_RegWnd(&other), 0);           // nor |other| "OnKivSDKResult:"
    // No handle was used up and |other| was not remembered.
    const int hOther = RegisterWnd(&other, "OnOther:");
    EXPECT_EQ(hOther, first + 1);
    KIV_UnRegWnd(hOther);

    // The registration keeps its own method name.
    ASSERT_EQ(RegisterWnd(&other, "OnOther:"), hOther);
    SendIntResultToWnd(hOther, 77, 0, 0);
    ASSERT_TRUE(main.RunUntil([&] { return other.ids.size() == 1; }));
    EXPECT_EQ(other.methods[0], "OnOther:");
    EXPECT_EQ(other.ids[0], 77);
    KIV_UnRegWnd(hOther);
    KIV_UnRegWnd(first);
}

TEST_F(BridgeTest, CounterWrapsToOneAfterTheLargestHandle) {
    CTestReceiver a, b, c;
    SetNextWndHandle(INT_MAX - 1);
    EXPECT_EQ(KIV_RegWnd(&a), INT_MAX - 1);
    EXPECT_EQ(KIV_RegWnd(&b), INT_MAX);
    EXPECT_EQ(KIV_RegWnd(&c), 1);
    for (int h : {INT_MAX - 1, INT_MAX, 1}) KIV_UnRegWnd(h);
}

TEST_F(BridgeTest, RecordsCarryTheMessageFieldsAndTheDataPointer) {
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    const char data[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(SendResultToWnd(999, h.get(), 5128, -7, 8, 9, "Camera.Param", data, 4, 30), 0);
    EXPECT_EQ(SendResultToWnd(999, h.get(), 5129, 1, 0, 0, nullptr, data, 0, 31), 0);
    EXPECT_EQ(SendResultToWnd(999, h.get(), 5130, 1, 0, 0, "x", nullptr, 4, 32), 0);
    // Sequence number third.
    EXPECT_EQ(SendIntResultToWnd(h.get(), 5131, 33, 4, 5, 6), 0);
    // An SDK object's own message: the record's data pointer is the
    // message's pData, not its payload object.
    static char bytes[] = "{\"Ret\":100}";
    auto* own = new XMSG(321, 5132, 1, 2, 3, bytes, "t", new XString("s"), 34, 0);
    own->AddRef();
    EXPECT_EQ(PostMsgToWnd(h.get(), own), 0);
    EXPECT_EQ(own->RefCount(), 2);  // the caller's and the bridge's
    own->Release();

    EXPECT_TRUE(r.Got().empty());  // nothing before the main loop turns
    ASSERT_TRUE(main.RunUntil([&] { return r.Count() == 5; }));
    auto got = r.Got();
    EXPECT_EQ(got[0].sender, -1);
    EXPECT_EQ(got[0].id, 5128);
    EXPECT_EQ(got[0].param1, -7);
    EXPECT_EQ(got[0].param2, 8);
    EXPECT_EQ(got[0].param3, 9);
    EXPECT_EQ(got[0].str, "Camera.Param");
    EXPECT_EQ(got[0].seq, 30);
    EXPECT_FALSE(got[0].objectNull);
    EXPECT_TRUE(got[0].objectIsPData);
    EXPECT_EQ(got[0].payload, std::string(data, 4));
    // No data when the length or the pointer is missing; never a null text.
    for (int i : {1, 2}) {
        EXPECT_TRUE(got[i].objectNull) << i;
        EXPECT_FALSE(got[i].strNull) << i;
    }
    EXPECT_EQ(got[1].str, "");
    EXPECT_EQ(got[3].id, 5131);
    EXPECT_EQ(got[3].seq, 33);
    EXPECT_EQ(got[3].param1, 4);
    EXPECT_EQ(got[3].param2, 5);
    EXPECT_EQ(got[3].param3, 6);
    EXPECT_EQ(got[3].str, "");
    EXPECT_TRUE(got[3].objectNull);
    EXPECT_EQ(got[4].sender, 321);
    EXPECT_TRUE(got[4].objectIsPData);
    EXPECT_TRUE(got[4].payload.empty());  // the payload is an XString
    for (auto& d : got) {
        EXPECT_TRUE(d.onMainThread);
        EXPECT_GE(d.refsDuringCall, 1);
    }
}

TEST_F(BridgeTest, ResultsOfOneThreadArriveInTheirOrder) {
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) SendIntResultToWnd(h.get(), 1, i, i);
    });
    poster.join();
    ASSERT_TRUE(main.RunUntil([&] { return r.Count() == 50; }));
    auto got = r.Got();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].seq, i);
}

TEST_F(BridgeTest, TheReceiverIsChosenAtDeliveryAndUnknownHandlesArePrintedNotLogged) {
    // Log lines go to a recorder: the bridge's notice must not be one of them.
    auto* logClient = new support::CRecorder();
    const int hLogOld = GetLogClientHandle();
    SetLogClientHandle(logClient->GetHandle());

    CTestReceiver r;
    const int h = KIV_RegWnd(&r);
    testing::internal::CaptureStderr();
    // Posted while registered, unregistered before the main loop ran: dropped.
    EXPECT_EQ(SendIntResultToWnd(h, 1, 0, 0), 0);
    KIV_UnRegWnd(h);
    // Never issued.
    EXPECT_EQ(SendIntResultToWnd(777777, 2, 0, 0), 0);
    main.RunUntilIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.Got().empty());
    size_t n = 0;
    for (size_t at = err.find("NO MSG Object.....\n"); at != std::string::npos;
         at = err.find("NO MSG Object.....\n", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << err;

    XLog(XLOG_TRACE, 0, "SDK_LOG", "bridge-log-marker\n");
    ASSERT_TRUE(
        logClient->WaitFor([](const support::SGot& g) { return g.text.find("bridge-log-marker") == 0; }));
    for (auto& g : logClient->Got()) EXPECT_EQ(g.text.find("NO MSG"), std::string::npos) << g.text;
    SetLogClientHandle(hLogOld);
    DestroyObj(logClient->GetHandle());
}

TEST_F(BridgeTest, AReceiverMayUnregisterRegisterAndPostInsideItsCall) {
    CTestReceiver first, second;
    const int h1 = KIV_RegWnd(&first);
    int h2 = 0;
    first.onResult = [&](SWndMsg* m) {
        if (m->id != 1) return;
        KIV_UnRegWnd(h1);
        h2 = KIV_RegWnd(&second);
        SendIntResultToWnd(h2, 2, 0, 0);
        SendIntResultToWnd(h1, 3, 0, 0);  // to the handle just given up
    };
    testing::internal::CaptureStderr();
    SendIntResultToWnd(h1, 1, 0, 0);
    SendIntResultToWnd(h1, 4, 0, 0);  // queued before the unregistration ran
    ASSERT_TRUE(main.RunUntil([&] { return second.Count() == 1; }));
    main.RunUntilIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(first.Count(), 1u);
    EXPECT_EQ(first.Got()[0].id, 1);
    EXPECT_EQ(second.Got()[0].id, 2);
    EXPECT_NE(err.find("NO MSG Object....."), std::string::npos);
    KIV_UnRegWnd(h2);
}

TEST_F(BridgeTest, WithoutAMainQueueOrWithADeadCountNothingIsQueued) {
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    SetMainQueueHook(nullptr);
    EXPECT_EQ(SendIntResultToWnd(h.get(), 1, 0, 0), -1);
    EXPECT_EQ(SendResultToWnd(0, h.get(), 1, 0, 0, 0, "t", "abc", 3, 0), -1);
    auto* msg = new XMSG(-1, 2);
    msg->AddRef();
    EXPECT_EQ(PostMsgToWnd(h.get(), msg), -1);
    EXPECT_EQ(msg->RefCount(), 1);  // the bridge's reference was given back
    msg->Release();
    EXPECT_EQ(GetLiveMsgCount(), baseMsgs);

    SetMainQueueHook(PlatformMainQueue());
    // A message already released below zero: its count after the addition is not positive.
    auto* dead = new XMSG(-1, 3);
    testing::internal::CaptureStdout();
    dead->Release();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PostMsgToWnd(h.get(), dead), -1);
    main.RunUntilIdle();
    EXPECT_TRUE(r.Got().empty());
    delete dead;
}

TEST(BridgeQueue, MessagesStillQueuedWhenTheMainLoopGoesAreFreed) {
    InstallResultBridge();
    const int64_t base = GetLiveMsgCount();
    CTestReceiver r;
    {
        PlatformScope main;
        SetMainQueueHook(PlatformMainQueue());
        WndScope h(KIV_RegWnd(&r));
        for (int i = 0; i < 5; ++i) SendResultToWnd(0, h.get(), 1, 0, 0, 0, "t", "abc", 3, i);
        EXPECT_EQ(GetLiveMsgCount(), base + 5);
    }
    EXPECT_EQ(GetLiveMsgCount(), base);
    EXPECT_TRUE(r.Got().empty());
    SetPostMsgToWndSink(nullptr);
}

#ifndef NDEBUG
TEST(BridgeDeathTest, AReceiverDestroyedWhileRegisteredStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* r = new CTestReceiver();
            const int h = KIV_RegWnd(r);
            delete r;
            (void)h;
        },
        "destroyed while registered under UI handle");
}
#endif

}  // namespace
