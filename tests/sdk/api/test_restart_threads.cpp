// The network layer's restart beside the main thread, as the application's
// logout runs it: another thread stops the SDK (KIV_UnInit, which joins the
// SDK's connect threads and lets the device objects go) and starts its
// network layer again (KIV_SysInitNet), while the main thread keeps calling
// the SDK (attributes, the reconnect of every device, requests to a device)
// and its loop delivers their results; and the shut-down while several
// threads make device requests, each of which is answered once or fails at
// the call. ThreadSanitizer runs it too.
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "DevEmu.h"
#include "ReqSim.h"
#include "api_device_fixture.h"
#include "platform/RunLoop.h"
#include "sdk/device/DeviceMsgIds.h"
#include "sdk/net/DevPtlIds.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "support/TempDir.h"
#include "support/Threads.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

constexpr int kRestarts = 3;
constexpr int kConfigGet = 5128;  // the answer to KIV_DevGetConfigJson
constexpr int kConfigSet = 5129;  // the answer to KIV_DevSetConfigJson

class RestartThreads : public ApiDeviceTest {
protected:
    void StartWithDevice() {
        ApiDeviceTest::StartWithDevice(1, "Camera.Param", R"({"PictureFlip": "0x00000000"})");
    }
    void TearDown() override {
        if (restarter.joinable()) restarter.join();
        ApiDeviceTest::TearDown();
    }

    std::thread restarter;
    bool done = false;  // set on the main loop when the restarts are over
};

}  // namespace

// Each restart stops every SDK thread it must and starts the network layer
// again; afterwards the device answers through the restarted SDK, and a last
// shut-down leaves no SDK thread behind and the process with the threads it
// had after the first.
TEST_F(RestartThreads, NetworkLayerRestartsWhileTheMainThreadCallsTheSdk) {
    StartWithDevice();
    if (HasFatalFailure()) return;
    ASSERT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 5000, 1), 0);
    SDelivered first;
    ASSERT_TRUE(RunUntilResult(r, kConfigGet, 1, &first));
    ASSERT_GE(first.param1, 0) << "the device answers before the restarts";

    // The threads of the process once the SDK is down, after one shut-down
    // and start that run alone (the worker pools stay).
    KIV_UnInit();
    ASSERT_EQ(RunningCountedThreads(), 0);
    const int threads = support::ThreadsOfProcess();
    {
        support::LogLines log;
        support::ClockAtLeast fast(20);
        ASSERT_EQ(KIV_SysInitNet(0, "", 0), 0);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
    }

    // The logout's restarts, one after the other on a thread of their own;
    // each waits for the network layer's start before the next shut-down.
    // The last tells the main loop.
    support::LogLines log;
    std::atomic<int> restarts{0};
    std::atomic<bool> started{true};
    restarter = std::thread([&] {
        support::ClockAtLeast fast(20);
        for (int i = 0; i < kRestarts; ++i) {
            const size_t from = log.Lines().size();
            KIV_UnInit();
            KIV_SysInitNet(0, "", 0);
            if (log.Wait({"ECMD_START_STARTSERVER"}, from, 60000) < 0) started = false;
            ++restarts;
        }
        platform::RunLoop::Main().Post([this] { done = true; });
    });

    // The main thread's calls meanwhile, as the screens make them: the net
    // type (which reconnects the devices when it changes), the reconnect of
    // every device, and a request to the device; the loop delivers results.
    int seq = 100;
    int netType = 1;
    const bool finished = main.RunUntil(
        [&] {
            if (done) return true;
            KIV_SysSetIntAttr(EKIV_ATTR_SET_NET_TYPE, netType);
            netType = netType == 1 ? 4 : 1;
            KIV_SysReconnectAll(w);
            KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 5000, ++seq);
            return false;
        },
        300000);
    restarter.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(restarts.load(), kRestarts);
    EXPECT_TRUE(started.load()) << "a restart's network layer did not start";

    // The device answers through the restarted SDK. Reconnects the main
    // thread asked for may still be on their way and cut the device's session
    // short once or twice: each failed answer is followed by the request again.
    SDelivered after;
    for (int ask = 1; ask <= 10; ++ask) {
        ASSERT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 5000, 1000 + ask), 0);
        ASSERT_TRUE(RunUntilResult(r, kConfigGet, 1000 + ask, &after));
        if (after.param1 >= 0) break;
    }
    EXPECT_GE(after.param1, 0);
    EXPECT_NE(after.payload.find("PictureFlip"), std::string::npos) << after.payload;

    KIV_UnInit();
    main.RunUntilIdle();
    EXPECT_EQ(RunningCountedThreads(), 0);
    EXPECT_EQ(CDataCenter::Instance()->GetDevice0(kAddr), 0);
    EXPECT_EQ(support::ThreadsOfProcess(), threads);
}

// Requests from several threads while another thread shuts the SDK down:
// reads the device holds unanswered (sent, owed an answer when the shut-down
// destroys the device object), writes it answers, and whatever is queued or
// on its way to the object at that moment. Each request either fails at the
// call or is answered exactly once on the main thread, every answer is handed
// over before KIV_UnInit returns, and a request made after it returned fails
// at the call.
TEST_F(RestartThreads, EveryRequestMadeWhileTheSdkShutsDownIsAnsweredOnceOrRefused) {
    constexpr int kThreads = 4;
    constexpr int kMostPerThread = 1500;  // bounds the work if the shut-down is slow to start
    constexpr int kAfterReturn = 20;      // requests each thread makes once KIV_UnInit has returned
    constexpr int kHeldBefore = 4;        // reads the device holds before the shut-down starts
    StartWithDevice();
    if (HasFatalFailure()) return;
    ASSERT_EQ(KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 60000, 1), 0);
    ASSERT_TRUE(RunUntilResult(r, kConfigGet, 1));
    ASSERT_GE(r.Got().back().param1, 0) << "the device is logged in before the shut-down";
    // From now on the device reads every configuration request and answers
    // none: each read stays owed until the shut-down.
    emu->SetSilent(DEVPTL_CONFIG_GET_REQ, true);
    size_t readsBefore = 0;
    for (const devemu::RequestRecord& rec : emu->Requests())
        if (rec.packet.msgId == DEVPTL_CONFIG_GET_REQ) ++readsBefore;
    const size_t resultsBefore = r.Count();

    struct SAsked {
        int seq;
        int id;
        bool accepted;
        bool afterReturn;  // made once KIV_UnInit had returned
    };
    std::vector<std::vector<SAsked>> asked(kThreads);
    std::atomic<bool> returned{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; ++t) {
        askers.emplace_back([&, t] {
            const char* json = R"({"Camera.Param": {"PictureFlip": "0x00000001"}})";
            int tail = 0;
            for (int i = 0; i < kMostPerThread && tail < kAfterReturn; ++i) {
                const bool after = returned.load();
                if (after) ++tail;
                const int seq = 10000 * (t + 1) + i;
                const bool read = i % 2 == 0;
                const int ret = read ? KIV_DevGetConfigJson(w, kAddr, "Camera.Param", 4096, -1, 60000, seq)
                                     : KIV_DevSetConfigJson(w, kAddr, "Camera.Param", json,
                                                            static_cast<int>(strlen(json)), -1, 60000, seq);
                asked[t].push_back({seq, read ? kConfigGet : kConfigSet, ret == 0, after});
            }
            ++finished;
        });
    }

    // The shut-down, once the device holds reads, on a thread of its own as
    // the logout runs it. What the main loop has delivered when the marker
    // after it runs is what was handed over before KIV_UnInit returned.
    std::atomic<size_t> deliveredAtReturn{0};
    std::atomic<bool> marked{false};
    bool held = false;
    restarter = std::thread([&] {
        held = emu->WaitForRequests(DEVPTL_CONFIG_GET_REQ, readsBefore + kHeldBefore, 60000);
        KIV_UnInit();
        returned = true;
        platform::RunLoop::Main().Post([&] {
            deliveredAtReturn = r.Count();
            marked = true;
        });
    });
    const bool done = main.RunUntil([&] { return marked.load() && finished.load() == kThreads; }, 300000);
    for (std::thread& a : askers) a.join();
    restarter.join();
    ASSERT_TRUE(done);
    ASSERT_TRUE(held) << "the device did not get the reads it holds";

    // A second shut-down destroys any device object the first left behind;
    // none may answer now.
    main.RunUntilIdle();
    KIV_UnInit();
    main.RunUntilIdle();

    std::map<std::pair<int, int>, std::vector<SDelivered>> answers;  // (id, seq) -> answers
    const std::vector<SDelivered> got = r.Got();
    for (size_t i = resultsBefore; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].onMainThread);
        answers[{got[i].id, got[i].seq}].push_back(got[i]);
    }
    size_t accepted = 0;
    size_t cancelled = 0;
    for (const auto& list : asked) {
        for (const SAsked& a : list) {
            auto it = answers.find({a.id, a.seq});
            const size_t n = it == answers.end() ? 0 : it->second.size();
            if (a.afterReturn)
                EXPECT_FALSE(a.accepted) << "seq " << a.seq << " made after KIV_UnInit returned";
            if (!a.accepted) {
                EXPECT_EQ(n, 0u) << "refused seq " << a.seq << " was answered";
                continue;
            }
            ++accepted;
            ASSERT_EQ(n, 1u) << "accepted request " << a.id << " seq " << a.seq << " answered " << n
                             << " times";
            if (it->second[0].param1 == EE_MSG_CANCELLED) ++cancelled;
            answers.erase(it);
        }
    }
    for (const auto& [key, list] : answers)
        ADD_FAILURE() << list.size() << " answers of id " << key.first << " seq " << key.second
                      << " to no request made";
    EXPECT_GE(accepted, static_cast<size_t>(kHeldBefore));
    EXPECT_GE(cancelled, static_cast<size_t>(kHeldBefore)) << "the held reads end as cancelled";
    EXPECT_EQ(r.Count(), deliveredAtReturn.load()) << "answers handed over after KIV_UnInit returned";
}
