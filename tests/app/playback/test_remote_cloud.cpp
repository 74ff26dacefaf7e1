// The remote playback screen in cloud mode with the real SDK against the
// emulated cloud services, which keep one day of recordings of the device
// (main-stream segments at 01:00, 02:00 and 03:00, a marked one at 02:30,
// sub-stream ones at 01:30 and 02:15): the day search becomes slots, the
// cloud player starts at once at the day's start, its progress moves the
// cursor, and a drag seeks within the day. A day without recordings shows
// the error status and starts nothing.
#include <gtest/gtest.h>

#include "ScreenKit.h"
#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/playback/RemoteVCProbe.h"
#include "app/playback/RemoteViewControllerProbe.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "netns/NetNs.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/SdkReset.h"
#include "sdk/cloud/CSSDateFile.h"
#include "sdk/device/DataCenter.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "tests/sdk/cloud/cloud_day_util.h"

BRINDLE_PRIVATE_NETNS();

using namespace cloud_test;
using namespace platform;

namespace {

class RemoteCloudTest : public CloudDayTest {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        setenv("ALSOFT_DRIVERS", "null", 1);
        SetSdkMainQueue(api_test::PlatformMainQueue());
        InitXBase(5);
        CloudDayTest::SetUp();
        if (HasFatalFailure()) return;
        support::LogLines log;
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        // The peer-to-peer endpoint's set-up without a server (three tries
        // and their pauses on the SDK clock) at a faster clock.
        support::ClockAtLeast fast(20);
        ASSERT_EQ(KIV_Init(nullptr, &init, 0, "", 0), 0);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        LoginShowControl::ResetForTests();
        shared.pushSerial = kDev;
        SetAppShared(&shared);
        AddDay();
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        if (screen && Probe().PlayerHandle() > 0) KIV_MediaStop(Probe().PlayerHandle(), 0);
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        srv->ReleaseHeld();
        EXPECT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }, 30000));
        if (CDataCenter::Instance()) KIV_UnInit();
        main.RunUntilIdle();
        ResetSdkState();
        SetAppShared(nullptr);
        SetAppLogSink(nullptr);
        window.reset();
        root.reset();
        CloudDayTest::TearDown();
    }
    // The screen's log lines (its progress reports among them).
    void Listen() {
        SetAppLogSink([this](const std::string& l) {
            std::lock_guard<std::mutex> g(mu);
            lines.push_back(l);
        });
    }
    // A progress report of a second of the day in [from, to) was logged.
    bool Reported(long from, long to) {
        std::lock_guard<std::mutex> g(mu);
        for (const std::string& l : lines) {
            const size_t at = l.find("---------,c:");
            if (at == std::string::npos) continue;
            const long t = atol(l.c_str() + at + 12) - static_cast<long>(Day());
            if (t >= from && t < to) return true;
        }
        return false;
    }
    // Presents the screen as the cloud video list opens it.
    void Open() {
        PlaybackSource source;
        source.playModel = 1;
        source.mediaName = kDev;
        source.mediaType = 0;
        screen = std::make_shared<RemoteViewController>(source);
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
    }

    RemoteViewControllerProbe Probe() const { return RemoteViewControllerProbe(*screen); }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<RemoteViewController> screen;
    std::mutex mu;
    std::vector<std::string> lines;
};

TEST_F(RemoteCloudTest, PlaysTheChosenDayAndSeeksWithinIt) {
    Listen();
    Open();
    EXPECT_EQ(Probe().MediaType(), 2) << "loading sets the media type";
    EXPECT_EQ(Probe().NavigationBar().TitleLabel()->Text(), GUI::GUI_TS("Video_Cloud"));
    // Today has no recordings: the error status, no ruler, no player.
    main.Clock().Advance(RemoteViewController::kFirstSearchMs);
    ASSERT_TRUE(main.RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Error; }, 30000));
    EXPECT_EQ(Probe().Ruler(), nullptr);
    EXPECT_EQ(Probe().PlayerHandle(), 0);

    // The fixture's day, chosen in the calendar: its segments of both
    // streams become slots (the marked one manual), and the player starts
    // at once at the day's start.
    screen->dateCalenderCOntrollerWithYear(2024, 3, 5);
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayerHandle() > 0; }, 30000));
    const auto& slots = Probe().Slots();
    EXPECT_EQ(slots[60].type, 1);
    EXPECT_EQ(slots[90].type, 1);
    EXPECT_EQ(slots[150].type, 4);
    EXPECT_EQ(slots[100].type, 0);
    EXPECT_EQ(Probe().StartTime(), Day());
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    // The cursor follows the player through the day to its last recording.
    ASSERT_TRUE(main.RunUntil([&] { return Probe().Cursor() >= 10840; }, 60000)) << Probe().Cursor();
    EXPECT_TRUE(Reported(3600, 3660));
    // The seek goes to a source that has fetched everything (a seek while a
    // file of the day is still downloading is not answered until it ends).
    ASSERT_TRUE(main.RunUntil([] { return CCSSFileObj::RunningDownloads() == 0; }, 60000));
    {
        std::lock_guard<std::mutex> g(mu);
        lines.clear();
    }

    // 120 points on the minute scale: an hour earlier, into the 02:00 segment.
    support::LogLines sdkLog;
    const double y = 0.8 * kScreenWidth + 64 + 40;
    playback_test::Finger finger{*screen};
    ASSERT_TRUE(finger.Down({80, y}));
    finger.Move({200, y});
    main.Clock().Advance(300);
    finger.Up({80, y});
    const int sought = static_cast<int>(Probe().Cursor());
    EXPECT_GE(sought, 7200);
    EXPECT_LT(sought, 7260);
    main.Clock().Advance(RemoteViewController::kSeekCheckMs);
    EXPECT_FALSE(Probe().Sliding());
    // The cloud player is asked for the second of the day and its absolute
    // time, and its source answers the seek.
    const std::string asked =
        "KIV_MediaSeekToTime[" + std::to_string(sought) + "," + std::to_string(Day() + sought) + "]";
    ASSERT_TRUE(main.RunUntil([&] { return sdkLog.Has(asked) && sdkLog.Has("OnSeekToTime"); }, 60000));
    EXPECT_GE(Probe().Cursor(), 7200);
    ExpectAccepted();
}

// The sports camera's playback screen in cloud mode: the day's segments by
// 6200 (kind 1 manual, others regular) and the cloud player for that
// midnight under the screen's media name.
TEST_F(RemoteCloudTest, SportsScreenPlaysACloudDay) {
    PlaybackSource source;
    source.playModel = 1;
    source.mediaName = kDev;
    auto vc = std::make_shared<RemoteVC>(source);
    const RemoteVCProbe probe(*vc);
    ASSERT_TRUE(root->PresentViewController(vc, false));
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(probe.NavigationBar().TitleLabel()->Text(), GUI::GUI_TS("Video_Cloud"));
    EXPECT_EQ(probe.DownloadButton(), nullptr);
    main.Clock().Advance(RemoteVC::kFirstSearchMs);
    ASSERT_TRUE(main.RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Error; }, 30000));
    EXPECT_EQ(probe.PlayerHandle(), 0);
    vc->dateCalenderCOntrollerWithYear(2024, 3, 5);
    ASSERT_TRUE(main.RunUntil([&] { return probe.PlayerHandle() > 0; }, 30000));
    const auto& slots = probe.Slots();
    EXPECT_EQ(slots[60].type, 1);
    EXPECT_EQ(slots[150].type, 4);
    EXPECT_EQ(slots[100].type, 0);
    EXPECT_EQ(probe.StartTime(), Day());
    EXPECT_EQ(probe.PlayStatus(), 1);
    EXPECT_EQ(probe.DateButton().CurrentTitle(), "3-5");
    ASSERT_TRUE(playback_test::Press(*vc, probe.BackButton()));
    EXPECT_EQ(probe.PlayerHandle(), -1);
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    ExpectAccepted();
}

}  // namespace
