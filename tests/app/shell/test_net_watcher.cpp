// The Wi-Fi watcher on its own thread, on the manual clock: the first check
// at 10 s, one notification on the main thread when the name differs from
// the one seen at creation, and stops from the main thread.
#include <memory>
#include <string>
#include <vector>

#include "app/shell/NetStateDetectTool.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/ShellFixture.h"
#include "platform/Network.h"
#include "platform/Notifications.h"

namespace {

class NetWatcherTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetSsid("home");
        platform::NotificationCenter::Default().AddObserver(
            this, AppNotification::kOrvendalNetDetectNotification, [this](const platform::Notification& n) {
                onMain_.push_back(platform::RunLoop::IsMainThread());
                EXPECT_FALSE(n.object.has_value());
            });
    }
    void TearDown() override {
        NetStateDetectTool::shrareInstance().stopDetect();
        clock_->RunUntilIdle();
        EXPECT_FALSE(NetStateDetectTool::shrareInstance().IsRunning());
        platform::NotificationCenter::Default().RemoveObserver(this);
        ShellTest::TearDown();
    }
    void SetSsid(const std::string& ssid) {
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.ssid = ssid;
        platform::NetworkFacts::Current().Reset(f);
    }
    NetStateDetectTool& W() { return NetStateDetectTool::shrareInstance(); }
    void Start() {
        W().startDetectNetState();
        clock_->RunUntilIdle();
        ASSERT_TRUE(W().IsRunning());
    }
    std::vector<bool> onMain_;
};

TEST_F(NetWatcherTest, PostsOnceOnTheMainThreadWhenTheNameChangesThenStops) {
    EXPECT_EQ(W().currentssid(), "home");
    Start();
    clock_->Advance(9999);
    SetSsid("zvjp_mov_1");
    EXPECT_TRUE(onMain_.empty());
    clock_->Advance(1);  // the first check, 10 s after the start
    ASSERT_EQ(onMain_.size(), 1u);
    EXPECT_TRUE(onMain_[0]);
    EXPECT_FALSE(W().IsRunning());
    clock_->Advance(60000);
    EXPECT_EQ(onMain_.size(), 1u);
    EXPECT_EQ(W().currentssid(), "home");  // not updated after a notification
}

TEST_F(NetWatcherTest, PostsNothingWhileTheNameStaysAndAStopFromTheMainThreadEndsIt) {
    Start();
    clock_->Advance(35000);  // three checks
    EXPECT_TRUE(onMain_.empty());
    EXPECT_TRUE(W().IsRunning());

    W().stopDetect();  // main thread: handed to the watcher's loop
    clock_->RunUntilIdle();
    EXPECT_FALSE(W().IsRunning());
    SetSsid("office");
    clock_->Advance(60000);
    EXPECT_TRUE(onMain_.empty());

    // A stop while idle does nothing.
    W().stopDetect();
    clock_->RunUntilIdle();
    EXPECT_FALSE(W().IsRunning());

    // Already on another network than at creation: a new start posts at its first check.
    Start();
    clock_->Advance(9999);
    EXPECT_TRUE(onMain_.empty());
    clock_->Advance(1);
    EXPECT_EQ(onMain_.size(), 1u);
}

TEST_F(NetWatcherTest, ARestartReplacesTheRunningTimer) {
    Start();
    clock_->Advance(6000);
    Start();  // the old timer goes; checks now run 10 s after this start
    SetSsid("office");
    clock_->Advance(4000);  // the old timer's time
    EXPECT_TRUE(onMain_.empty());
    clock_->Advance(6000);
    EXPECT_EQ(onMain_.size(), 1u);
    clock_->Advance(30000);
    EXPECT_EQ(onMain_.size(), 1u);
}

}  // namespace
