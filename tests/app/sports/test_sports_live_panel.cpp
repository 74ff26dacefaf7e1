// The sports camera's live video panel on its own, on the manual clock and
// without an SDK (the player's start gives no handle): what a start builds
// and asks of its screen, the full screen by the phone's turn and the
// full-screen button, the tool bars a tap on the video shows and hides,
// and what a running recording refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SharedDouble.h"
#include "ViewTree.h"
#include "api_test_util.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/ShowError.h"
#include "app/sports/SportsLivePanel.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Orientation.h"
#include "support/AppWindow.h"

using namespace platform;

namespace {

class SportsLivePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<support::AppWindow>(shared);
        SportsLivePanel::Hooks hooks;
        hooks.msgHandle = [] { return 42; };
        hooks.screenView = [this] { return &app->Root(); };
        hooks.filming = [this] { return filming; };
        hooks.videoMade = [this](const std::shared_ptr<View>&) { asked.push_back("video"); };
        hooks.channelView = [this](View&) { asked.push_back("channel view"); };
        hooks.toolBarMade = [this](const std::shared_ptr<View>& tool) {
            asked.push_back("tool bar");
            // One switch of the screen's, as its status model adds them.
            auto b = std::make_shared<Button>(Rect{10, 0, 50, 50});
            b->SetTag(101);
            tool->AddSubview(b);
        };
        hooks.started = [this] { asked.push_back("started"); };
        hooks.startTaken = [this] { asked.push_back("taken"); };
        hooks.dismissTip = [this] { asked.push_back("tip closed"); };
        panel = std::make_shared<SportsLivePanel>(context, std::move(hooks));
        panel->getVideoChannel();
        panel->BuildVideoArea(app->Root());
        SetTouchResponder(app->Root(), panel);
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        StatusBar::SetHidden(false);
        panel.reset();
        app.reset();
        main.RunUntilIdle();
    }
    View& Root() { return app->Root(); }
    // The tool bar: wherever it lies, the bar that holds switch 101.
    View* Tool() {
        View* b = view_tree::FindTag(Root(), 101);
        return b ? b->Superview() : nullptr;
    }
    // The button that restarts the stream after a start error.
    const View* RestartButton() {
        return view_tree::Find(Root(), [](const View& v) {
            auto* b = dynamic_cast<const Button*>(&v);
            return b && b->CurrentBackgroundImage() == "new_play.png";
        });
    }
    // The SDK's answer to the live start: |code|.
    void StartAnswer(int code) {
        SWndMsg m{};
        m.sender = -1;
        m.id = 5501;
        m.param1 = code;
        m.szStr = "detail";
        ASSERT_TRUE(panel->OnPlayResult(&m));
    }
    // A finger's tap on the video, away from its middle, once the double
    // tap has failed.
    void TapVideo() {
        view_tree::Tap(*panel->Video(), {80, 60});
        main.Clock().Advance(TapGestureRecognizer::kMultiTapMs);
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    AppContext context;  // the screen's
    std::shared_ptr<SportsLivePanel> panel;
    std::vector<std::string> asked;
    bool filming = false;
};

// A start builds the video view, the tool bars (once) and asks for the
// status reads; a second start builds nothing new.
TEST_F(SportsLivePanelTest, StartBuildsTheVideoAndToolBarsOnce) {
    panel->startRealPlayWithStream(1);
    EXPECT_EQ(asked, (std::vector<std::string>{"video", "channel view", "tool bar", "started"}));
    ASSERT_TRUE(panel->Video());
    EXPECT_EQ(panel->PlayStatus(), 1);
    ASSERT_TRUE(Tool());
    EXPECT_FALSE(Tool()->Hidden());
    EXPECT_TRUE(view_tree::FindTag(Root(), SportsLivePanel::kFullScreenButtonTag));
    EXPECT_TRUE(view_tree::FindImage(Root(), "zoom.png"));
    asked.clear();
    panel->startRealPlayWithStream(1);
    EXPECT_EQ(asked, (std::vector<std::string>{"channel view", "started"}));
}

// The phone's turns and the full-screen button: right turns the video by
// -90 degrees with the status bar hidden, left by +90 with it shown; the
// tool bars turn with the video and the icon shows "zoom_on.png"; portrait
// comes back (closing the screen's tip); face up changes nothing; while a
// recording runs no turn is taken, but portrait still comes back.
TEST_F(SportsLivePanelTest, FullScreenFollowsThePhone) {
    panel->startRealPlayWithStream(1);
    struct Step {
        int orientation;  // 0: the full-screen button
        bool filming;
        bool turned;
        double radians;
        bool statusBarHidden;
        bool back;  // went back to portrait first
    } steps[] = {
        {kOrientationLandscapeRight, false, true, -M_PI / 2, true, false},
        {kOrientationPortrait, false, false, 0, false, true},
        {kOrientationLandscapeLeft, false, true, M_PI / 2, false, false},
        {kOrientationFaceUp, false, true, M_PI / 2, false, false},
        {kOrientationLandscapeRight, false, true, -M_PI / 2, true, true},
        {0, false, false, 0, false, true},
        {0, false, true, -M_PI / 2, true, false},
        {kOrientationPortrait, true, false, 0, false, true},
        {kOrientationLandscapeRight, true, false, 0, false, false},
        {0, true, false, 0, false, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        filming = s.filming;
        asked.clear();
        if (s.orientation)
            panel->orientationChanged(s.orientation);
        else
            view_tree::Tap(*view_tree::FindTag(Root(), SportsLivePanel::kFullScreenButtonTag));
        EXPECT_EQ(panel->Turned(), s.turned);
        EXPECT_NEAR(panel->setTransform(), s.radians, 1e-9);
        EXPECT_EQ(StatusBar::Hidden(), s.statusBarHidden);
        EXPECT_EQ(Tool()->Superview() == static_cast<const View*>(panel->Video()), s.turned);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "tip closed"), s.back ? 1 : 0);
        EXPECT_TRUE(view_tree::FindImage(Root(), s.turned ? "zoom_on.png" : "zoom.png"));
        // Only the right turn lays the screen's view over the whole screen.
        EXPECT_EQ(Root().Frame().height, s.radians < 0 ? kScreenHeight + 20 - kStatusBarHeight
                                                       : kScreenHeight + 20 - kStatusBarHeight - 44);
    }
}

// A tap on the video shows or hides both tool bars; while a recording runs
// taps do nothing.
TEST_F(SportsLivePanelTest, TapOnTheVideoTogglesTheToolBars) {
    panel->startRealPlayWithStream(1);
    struct Step {
        bool filming;
        bool hidden;
    } steps[] = {{false, true}, {false, false}, {true, false}, {false, true}, {true, true}};
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        filming = s.filming;
        TapVideo();
        EXPECT_EQ(Tool()->Hidden(), s.hidden);
    }
}

// A start error waits for the whole seconds of 3 s less the time since the
// login check (manual clock), then shows its key with the restart button;
// code 100 and unlisted codes hide the button. (The SDK makes these codes
// itself, so its answer is handed to the panel here.)
TEST_F(SportsLivePanelTest, StartErrorsWaitForTheFloorAndShowTheirKeys) {
    panel->startRealPlayWithStream(1);
    ASSERT_TRUE(RestartButton());
    struct Case {
        int code;
        int64_t sinceCheckMs;
        int64_t holdMs;
        const char* key;  // null: no keyed alert
        bool restartShown;
    };
    const Case cases[] = {
        {-10005, 500, 2000, "Timeout", true},
        {-10005, 2500, 0, "Timeout", true},
        {-10005, 10000, 0, "Timeout", true},
        {-11614, 0, 3000, "not_connected", true},
        {-11300, 1000, 2000, "Have no legal power", true},
        {-11204, 1999, 1000, "Nat_most", true},
        {-11200, 2999, 0, "play video failed", true},
        {-10000, 3000, 0, "Equipment connection is not stable", true},
        {-10009, 3000, 0, "Equipment connection is not stable", true},
        {-120, 3000, 0, "try_again_after_opening_flow", true},
        {100, 3000, 0, nullptr, false},
        {-12345, 3000, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.sinceCheckMs);
        panel->setDate1(WallMs() - c.sinceCheckMs);
        StartAnswer(c.code);
        if (c.holdMs > 0) {
            main.Clock().Advance(c.holdMs - 1);
            EXPECT_FALSE(TopAlert());
            main.Clock().Advance(1);
        }
        auto a = TopAlert();
        if (c.key) {
            ASSERT_TRUE(a);
            EXPECT_EQ(a->Tag(), ShowError::kErrorAlertTag);
            EXPECT_EQ(a->Message(), c.key);
        } else if (c.code == 100) {
            ASSERT_TRUE(a);
            EXPECT_EQ(a->Message(), "play video failed");
        } else {
            EXPECT_FALSE(a);
        }
        EXPECT_EQ(!RestartButton()->Hidden(), c.restartShown);
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
    }
    // Without a login check the first error sets it and waits the 3 s.
    panel->setDate1(0);
    StartAnswer(-10005);
    main.Clock().Advance(2999);
    EXPECT_FALSE(TopAlert());
    main.Clock().Advance(1);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "Timeout");
}

}  // namespace

// A camera not online (-11307) shows the code's own message at once, with
// no hold and no restart button; a start taken hides the restart button,
// plays and asks for the status reads, and shows no relay hint even when
// the answer names the DSS relay.
TEST_F(SportsLivePanelTest, NotOnlineShowsAtOnceAndATakenStartPlays) {
    panel->startRealPlayWithStream(1);
    ASSERT_TRUE(RestartButton());
    panel->setDate1(WallMs());
    StartAnswer(SportsCodes::kStartRefused);
    auto a = TopAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Tag(), ShowError::kErrorAlertTag);
    EXPECT_NE(a->Message(), "");
    EXPECT_EQ(context.Errors().LastDetail(), "detail") << "the screen's error display";
    EXPECT_TRUE(RestartButton()->Hidden());
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    a->DismissWithClickedButtonIndex(0, false);

    StartAnswer(-10005);
    main.Clock().Advance(3000);
    ASSERT_TRUE(TopAlert());
    TopAlert()->DismissWithClickedButtonIndex(0, false);
    ASSERT_FALSE(RestartButton()->Hidden());
    asked.clear();
    SWndMsg m{};
    m.sender = -1;
    m.id = 5501;
    m.param3 = LiveSession::kThroughDss;
    ASSERT_TRUE(panel->OnPlayResult(&m));
    EXPECT_TRUE(RestartButton()->Hidden());
    EXPECT_EQ(panel->PlayStatus(), 1);
    EXPECT_EQ(asked, std::vector<std::string>{"taken"});
    EXPECT_FALSE(view_tree::Find(Root(), [](const View& v) { return std::string(v.Kind()) == "Toast"; }));
    EXPECT_FALSE(TopAlert());
}
