// The network layer's restart beside the main thread, as the application's
// logout runs it: another thread stops the SDK (KIV_UnInit, which joins the
// SDK's connect threads and lets the device objects go) and starts its
// network layer again (KIV_SysInitNet), while the main thread keeps calling
// the SDK (attributes, the reconnect of every device, requests to a device)
// and its loop delivers their results. ThreadSanitizer runs it too.
#include <memory>
#include <thread>

#include "DevEmu.h"
#include "ReqSim.h"
#include "api_device_fixture.h"
#include "platform/RunLoop.h"
#include "sdk/device/DeviceMsgIds.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "support/TempDir.h"
#include "support/Threads.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

constexpr int kRestarts = 3;
constexpr int kConfigGet = 5128;  // the answer to KIV_DevGetConfigJson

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
