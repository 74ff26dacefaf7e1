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
        panel = std::make_shared<SportsLivePanel>(std::move(hooks));
        panel->getVideoChannel();
        panel->BuildVideoArea(app->Root());
        SetTouchResponder(app->Root(), panel);
    }
    void TearDown() override {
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
    // A finger's tap on the video, away from its middle, once the double
    // tap has failed.
    void TapVideo() {
        view_tree::Tap(*panel->Video(), {80, 60});
        main.Clock().Advance(TapGestureRecognizer::kMultiTapMs);
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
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

}  // namespace
