// The live view's tool bars on their own, with fingers through hit testing:
// each button of the control bar and of the full-screen bar, pressed where
// it is drawn, reaches its own action (the full-screen sound, snapshot and
// record buttons the control bar's, play the pause); the full-screen bar
// sits in the video, hidden until shown, 80 points above its bottom; the
// pause button shows play while paused. (What the actions do is the live
// view's and its parts' tests.)
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/live/LiveToolBars.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "support/AppWindow.h"

using namespace platform;
using P = TouchPhase;

namespace {

class ToolBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<support::AppWindow>(shared);
        video = std::make_shared<View>(Rect{0, 80, kScreenWidth, 240});
        app->Root().AddSubview(video);
        bars = LiveToolBars::Make({[this] { ++pressed["pause"]; }}, app->Root(), kBarTop);
        bars->AddFullScreenBar(*video);
        // The parts that own these buttons act on their presses.
        const std::pair<const char*, std::shared_ptr<Button>> owned[] = {{"sound", bars->Sound()},
                                                                         {"snap", bars->Snap()},
                                                                         {"record", bars->Record()},
                                                                         {"stream", bars->Stream()}};
        for (const auto& [name, button] : owned) {
            const std::string n = name;
            button->AddTarget(owner, kTouchUpInside, [this, n](Control&) { ++pressed[n]; });
        }
    }

    // A finger down and up in the middle of |b| where the window shows it.
    void Press(const std::shared_ptr<Button>& b) {
        const Point at = b->ConvertToWindow(b->Bounds().Center());
        const TouchResult r = DeliverTouch(P::Began, {at});
        EXPECT_EQ(r.taker, b) << "another view lies over the button";
        DeliverTouch(P::Ended, {at});
    }

    static constexpr double kBarTop = 320;
    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<View> video;
    std::shared_ptr<LiveToolBars> bars;
    std::shared_ptr<int> owner = std::make_shared<int>();
    std::map<std::string, int> pressed;
};

TEST_F(ToolBarsTest, EveryButtonReachesItsOwnAction) {
    // Shown as the turn shows it.
    bars->PlaceFullBar(video->Bounds().width, video->Bounds().height);
    bars->ShowFullBar(true);
    bars->FullBar()->SetAlpha(1);
    const struct {
        const char* name;
        std::shared_ptr<Button> button;
        const char* action;
    } cases[] = {
        {"sound", bars->Sound(), "sound"},
        {"snapshot", bars->Snap(), "snap"},
        {"pause", bars->Pause(), "pause"},
        {"record", bars->Record(), "record"},
        {"stream", bars->Stream(), "stream"},
        {"full-screen sound", bars->FullButton(LiveToolBars::kFullSound), "sound"},
        {"full-screen snapshot", bars->FullButton(LiveToolBars::kFullSnap), "snap"},
        {"full-screen play", bars->FullButton(LiveToolBars::kFullPlay), "pause"},
        {"full-screen record", bars->FullButton(LiveToolBars::kFullRecord), "record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pressed.clear();
        Press(c.button);
        EXPECT_EQ(pressed, (std::map<std::string, int>{{c.action, 1}}));
    }
}

TEST_F(ToolBarsTest, ControlBarLiesAcrossTheScreenUnderTheRecordingLabel) {
    const std::shared_ptr<Button> buttons[] = {bars->Sound(), bars->Snap(), bars->Pause(), bars->Record(),
                                               bars->Stream()};
    double right = 0;
    for (const auto& b : buttons) {
        const Rect f = b->FrameInWindow();
        EXPECT_GE(f.x, right) << "left to right, apart";
        EXPECT_GE(f.y, kBarTop);
        EXPECT_LE(f.MaxY(), kBarTop + LiveToolBars::kHeight);
        right = f.MaxX();
    }
    EXPECT_LE(right, kScreenWidth);
    const auto& label = bars->RecordingLabel();
    EXPECT_TRUE(label->Hidden());
    EXPECT_EQ(label->Superview(), &app->Root());
    EXPECT_LE(label->Frame().MaxY(), kBarTop);
    EXPECT_EQ(label->Text(), "recording...");
}

TEST_F(ToolBarsTest, FullScreenBarStaysInTheVideoHiddenUntilShown) {
    const auto& bar = bars->FullBar();
    EXPECT_EQ(bar->Superview(), video.get());
    EXPECT_TRUE(bar->Hidden());
    EXPECT_EQ(bar->Alpha(), 0);
    // Turned, the video is the screen's long side wide.
    bars->PlaceFullBar(kScreenHeight, kScreenWidth);
    const Rect f = bar->Frame();
    EXPECT_EQ(f.y, kScreenWidth - 80);
    EXPECT_EQ(f.x + f.width / 2, kScreenHeight / 2);
    for (int i = 0; i < LiveToolBars::kFullButtons; ++i) {
        const Rect b = bars->FullButton(i)->Frame();
        EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.MaxX() <= f.width && b.MaxY() <= f.height)
            << "button " << i << " lies outside the bar";
    }
    bars->ShowFullBar(true);
    EXPECT_FALSE(bar->Hidden());
    bars->ShowFullBar(false);
    EXPECT_TRUE(bar->Hidden());
}

TEST_F(ToolBarsTest, PauseButtonShowsPlayWhilePaused) {
    EXPECT_EQ(bars->Pause()->CurrentImage(), "new_pouse.png");
    bars->ShowPaused(true);
    EXPECT_EQ(bars->Pause()->CurrentImage(), "new_play.png");
    bars->ShowPaused(false);
    EXPECT_EQ(bars->Pause()->CurrentImage(), "new_pouse.png");
}

}  // namespace
