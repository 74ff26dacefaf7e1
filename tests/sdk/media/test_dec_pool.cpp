// The decoder pool's life with the real device registry: when the last
// decoding driver stops, 4081 reaches the registry 10 s (SDK clock) later and
// the registry's call through the media services deletes the pool, unless a
// driver runs again by then.
#include <gtest/gtest.h>

#include <atomic>

#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/media/IDecoder.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace {

class DecPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        static std::once_flag once;
        std::call_once(once, [] {
            // The registry's LAN search stays on loopback ports of its own.
            DeploySettings().lanSearchBroadcastAddr = "127.0.0.1";
            DeploySettings().lanSearchPort = 0;
            DeploySettings().lanSearchLocalPort = 0;
            SInitParam init{};
            init.nLoginTypeIndex = 5;
            CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
        });
        InstallMediaServices();
        ASSERT_NE(CDataCenter::Instance(), nullptr);
    }
    // Every message posted to the registry before has been handled.
    void RegistryBarrier() {
        static std::atomic<int> seq{1000};
        const int s = ++seq;
        ASSERT_EQ(PostMsg(CDataCenter::Instance()->GetHandle(),
                          new XMSG(-1, EMSG_SYS_GET_DEV_STATE, 0, 0, 0, nullptr, "", nullptr, s, 999)),
                  0);
        ASSERT_TRUE(sink.WaitIdSeq(EMSG_SYS_GET_DEV_STATE, s));
    }
    support::ResultSink sink;
    IFrameBuffer empty;  // gives no frames
};

}  // namespace

TEST_F(DecPoolTest, TheLastStopReleasesThePoolTenSecondsLater) {
    support::ClockSpeed fast(20);
    auto* dec = new IDecoder(0, &empty, 0, new CAudioDecBase, nullptr);
    ASSERT_TRUE(DecDriverExists());
    EXPECT_EQ(DecDriverRunningCount(), 1);
    const uint64_t stopped = XClock::NowMs();
    delete dec;
    EXPECT_EQ(DecDriverRunningCount(), 0);
    EXPECT_TRUE(DecDriverExists());
    ASSERT_TRUE(support::WaitUntil([] { return !DecDriverExists(); }));
    EXPECT_GE(XClock::NowMs() - stopped, 10000u);
    // The next start makes a new pool.
    auto* again = new IDecoder(0, &empty, 0, new CAudioDecBase, nullptr);
    EXPECT_TRUE(DecDriverExists());
    delete again;
}

TEST_F(DecPoolTest, ADriverStartedWithinTenSecondsKeepsThePool) {
    support::ClockSpeed fast(20);
    auto* first = new IDecoder(0, &empty, 0, new CAudioDecBase, nullptr);
    const uint64_t stopped = XClock::NowMs();
    delete first;
    auto* second = new IDecoder(0, &empty, 0, new CAudioDecBase, nullptr);
    // Past the 4081 of the first stop, and the registry has handled it.
    ASSERT_TRUE(support::WaitUntil([&] { return XClock::NowMs() >= stopped + 11000; }));
    RegistryBarrier();
    EXPECT_TRUE(DecDriverExists());
    EXPECT_EQ(DecDriverRunningCount(), 1);
    delete second;
    ASSERT_TRUE(support::WaitUntil([] { return !DecDriverExists(); }));
}
