// The result bridge under load: SDK objects on the worker pool answer
// requests posted by the function API's posting step while the main loop
// delivers, and other threads register and unregister meanwhile.
#include <atomic>
#include <map>

#include "api_test_util.h"
#include "sdk/api/ApiPost.h"
#include "sdk/runtime/XWndSink.h"

using namespace api_test;

namespace {

constexpr int kAskMsg = 9100;
constexpr int kAnswerMsg = 9101;

// Answers a request with param1 results to its reply target, each with a
// text and data, numbered in param1 and carrying the request's seq.
class CAnswerer : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        if (m->id != kAskMsg) return CMSGObject::OnMsg(m);
        const std::string text = m->szStr;
        for (int i = 0; i < m->param1; ++i) {
            const std::string data = text + "#" + std::to_string(i);
            SendResultToWnd(GetHandle(), m->target, kAnswerMsg, i, GetHandle(), 0, text.c_str(), data.c_str(),
                            static_cast<int>(data.size()), m->seq);
        }
        return 0;
    }
};

class BridgeThreads : public ::testing::Test {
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
        EXPECT_TRUE(main.RunUntil([&] { return GetLiveMsgCount() == baseMsgs; }, 5000));
    }

    PlatformScope main;
    int64_t baseMsgs = 0;
};

TEST_F(BridgeThreads, AnswersOfSdkWorkersReachTheReceiverOnTheMainThreadInEachSendersOrder) {
    constexpr int kObjects = 4;
    constexpr int kAnswers = 300;
    CTestReceiver r;
    WndScope h(KIV_RegWnd(&r));
    std::vector<int> objects;
    for (int i = 0; i < kObjects; ++i) objects.push_back((new CAnswerer())->GetHandle());
    for (int i = 0; i < kObjects; ++i) {
        const std::string name = "obj" + std::to_string(i);
        XMSG* ask = NewApiMsg(h.get(), kAskMsg, kAnswers, 0, 0, name.c_str(), nullptr, 40 + i);
        ASSERT_EQ(PostApiMsg(objects[i], ask), 0);
    }
    ASSERT_TRUE(main.RunUntil([&] { return r.Count() == size_t(kObjects * kAnswers); }, 60000));

    std::map<int, int> next;  // sender -> next expected number
    for (const SDelivered& d : r.Got()) {
        EXPECT_TRUE(d.onMainThread);
        EXPECT_EQ(d.id, kAnswerMsg);
        EXPECT_EQ(d.sender, -1);
        const int obj = d.seq - 40;
        ASSERT_TRUE(obj >= 0 && obj < kObjects);
        EXPECT_EQ(d.str, "obj" + std::to_string(obj));
        EXPECT_EQ(d.payload, d.str + "#" + std::to_string(d.param1));
        EXPECT_EQ(d.param1, next[d.param2]++) << "out of order from " << d.param2;
    }
    for (int hObj : objects) DestroyObj(hObj);
}

TEST_F(BridgeThreads, RegistrationsOnOtherThreadsWhileResultsAreDelivered) {
    constexpr int kPosters = 4;
    constexpr int kPosts = 400;
    CTestReceiver fixed;
    WndScope hFixed(KIV_RegWnd(&fixed));
    // Receivers that other threads register, post to and unregister again;
    // they outlive the threads and every delivery.
    std::vector<std::unique_ptr<CTestReceiver>> churned;
    for (int i = 0; i < 8; ++i) churned.push_back(std::make_unique<CTestReceiver>(i));
    constexpr int kRounds = 400;

    testing::internal::CaptureStderr();  // results to given-up handles are printed
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            CTestReceiver* rec = churned[round % churned.size()].get();
            const int h = KIV_RegWnd(rec);
            EXPECT_GT(h, 0);
            SendIntResultToWnd(h, 2, round, 0);
            KIV_UnRegWnd(h);
        }
    });
    for (int t = 0; t < kPosters; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) SendIntResultToWnd(hFixed.get(), 1, t, i);
        });
    const bool all = main.RunUntil([&] { return fixed.Count() == size_t(kPosters * kPosts); }, 60000);
    for (auto& th : threads) th.join();
    ASSERT_TRUE(all);
    main.RunUntilIdle();
    testing::internal::GetCapturedStderr();

    std::vector<int> next(kPosters, 0);
    for (const SDelivered& d : fixed.Got()) {
        EXPECT_EQ(d.id, 1);
        EXPECT_EQ(d.param1, next[d.seq]++);
    }
    size_t churnDelivered = 0;
    for (auto& c : churned) churnDelivered += c->Count();
    EXPECT_LE(churnDelivered, size_t(kRounds));
}

#ifdef NDEBUG
// Release builds: a receiver destroyed while registered loses its
// registrations, so a later result is dropped instead of calling it.
TEST_F(BridgeThreads, ReleaseBuildDropsTheRegistrationsOfADestroyedReceiver) {
    auto* r = new CTestReceiver();
    const int h = KIV_RegWnd(r);
    testing::internal::CaptureStderr();
    delete r;
    SendIntResultToWnd(h, 1, 0, 0);
    main.RunUntilIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("destroyed while registered"), std::string::npos);
    EXPECT_NE(err.find("NO MSG Object....."), std::string::npos);
}
#endif

}  // namespace
