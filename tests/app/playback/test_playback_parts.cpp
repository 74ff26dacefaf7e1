// The parts both remote playback screens are built from: the tap area (one
// and two taps), the top bar with its back and date buttons, and the
// full-screen turn of the video with its backdrop and tool bar.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "app/channel/PlayerTurn.h"
#include "app/channel/TapArea.h"
#include "app/playback/AppActivity.h"
#include "app/playback/PlaybackNavBar.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"

using namespace platform;

namespace {

// Two taps run the action only when the second comes within the double-tap
// time of the first; a slow second tap starts over; one tap runs at once.
TEST(TapAreaTest, OneAndTwoTaps) {
    api_test::PlatformScope main;
    struct {
        int taps;
        std::vector<int64_t> gaps;  // the time before each tap
        int runs;
    } const cases[] = {
        {1, {0}, 1},
        {1, {0, 10, 10}, 3},
        {2, {0}, 0},
        {2, {0, TapArea::kDoubleTapMs}, 1},
        {2, {0, TapArea::kDoubleTapMs + 1}, 0},
        {2, {0, TapArea::kDoubleTapMs + 1, 100}, 1},  // the slow tap became a first one
        {2, {0, 10, 10}, 1},                          // a third quick tap is a first one again
        {2, {0, 10, 10, 10}, 2},
    };
    for (const auto& c : cases) {
        int runs = 0;
        TapArea area(Rect{0, 0, 100, 100}, c.taps, [&] { ++runs; });
        for (int64_t gap : c.gaps) {
            main.Clock().Advance(gap);
            area.Tap({50, 50});
        }
        EXPECT_EQ(runs, c.runs) << c.taps << " taps, " << c.gaps.size() << " taps made";
    }
}

// The bar's title and buttons at both screens' looks; the buttons run the
// actions only while the owner lives.
TEST(PlaybackNavBarTest, TitleButtonsAndActions) {
    api_test::PlatformScope main;
    struct {
        PlaybackNavBar::Look look;
    } cases[2];
    cases[0].look.frame = {0, 20, kScreenWidth, 44};
    cases[0].look.date = {kScreenWidth - 80, 0, 80, 44};
    cases[0].look.titleFont = Font::Bold(18);
    cases[1].look.frame = {0, 22, kScreenWidth, 40};
    cases[1].look.backdrop = "My_Tabbar_BG.png";
    cases[1].look.backWidth = 80;
    cases[1].look.date = {kScreenWidth - 80, 5, 80, 30};
    cases[1].look.textColor = Color::White();
    for (const auto& c : cases) {
        auto owner = std::make_shared<int>(0);
        View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
        std::vector<std::string> called;
        PlaybackNavBar nav;
        nav.Build(
            owner, parent, c.look, "Remote", [&] { called.push_back("back"); },
            [&] { called.push_back("date"); });
        ASSERT_EQ(parent.Subviews().size(), 1u);
        EXPECT_EQ(parent.Subviews()[0].get(), &nav.Bar());
        EXPECT_EQ(nav.Bar().Frame().y, c.look.frame.y);
        EXPECT_EQ(nav.Bar().TitleLabel()->Text(), "Remote");
        // The title fills what the two buttons leave.
        const Rect t = nav.Bar().TitleLabel()->Frame();
        EXPECT_EQ(t.x, c.look.backWidth);
        EXPECT_EQ(t.x + t.width, c.look.date.x);
        EXPECT_EQ(nav.Bar().TitleLabel()->GetFont().bold, c.look.titleFont.bold);
        EXPECT_EQ(nav.BackButton().CurrentImage(), "white_back.png");
        EXPECT_EQ(nav.BackButton().Frame().width, c.look.backWidth);
        nav.SetDateTitle("3-5");
        EXPECT_EQ(nav.DateButton().CurrentTitle(), "3-5");
        const_cast<Button&>(nav.BackButton()).SendActions(kTouchUpInside);
        const_cast<Button&>(nav.DateButton()).SendActions(kTouchUpInside);
        EXPECT_EQ(called, (std::vector<std::string>{"back", "date"}));
        owner.reset();
        const_cast<Button&>(nav.BackButton()).SendActions(kTouchUpInside);
        EXPECT_EQ(called.size(), 2u);
    }
}

class PlayerTurnTest : public ::testing::Test {
protected:
    void Attach(bool sports) {
        PlayerTurn::Look look;
        look.portrait = portrait;
        look.longSide = sports ? kScreenHeight + 20 - kStatusBarHeight : kScreenHeight;
        look.hudTurns = sports;
        look.tapShowsTools = sports;
        look.laidOut = [this](double w, double h) { laidOut.push_back({w, h}); };
        video->SetFrame(portrait);
        screen->AddSubview(video);
        video->AddSubview(tools);
        tools->SetAlpha(0);
        turn->Attach(owner, screen, video, *tools, look);
    }
    View* Backdrop() { return const_cast<View*>(turn->Backdrop()); }

    api_test::PlatformScope main;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    const Rect portrait{0, 64, kScreenWidth, kScreenWidth * 0.75};
    std::shared_ptr<View> screen = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    std::shared_ptr<View> video = std::make_shared<View>(Rect{});
    std::shared_ptr<View> tools = std::make_shared<View>(Rect{10, 10, 300, 70});
    std::vector<Size> laidOut;
    std::unique_ptr<PlayerTurn> turn = std::make_unique<PlayerTurn>();
};

// Upright before any turn changes nothing; each landscape side turns the
// video its quarter way onto the backdrop, stretched to the long side, with
// the tool bar shown; upright again puts it back and hides both.
TEST_F(PlayerTurnTest, TurnsBothWaysAndBack) {
    for (bool sports : {false, true}) {
        SCOPED_TRACE(sports);
        screen = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
        turn = std::make_unique<PlayerTurn>();
        laidOut.clear();
        Attach(sports);
        const double longSide = sports ? kScreenHeight + 20 - kStatusBarHeight : kScreenHeight;
        turn->Turn(kOrientationPortrait);
        turn->Turn(kOrientationFaceUp);
        EXPECT_EQ(turn->Backdrop(), nullptr);
        EXPECT_EQ(video->Superview(), screen.get());
        EXPECT_TRUE(laidOut.empty());
        EXPECT_FALSE(turn->FullScreen());

        for (int side : {kOrientationLandscapeLeft, kOrientationLandscapeRight}) {
            turn->Turn(side);
            ASSERT_NE(turn->Backdrop(), nullptr);
            EXPECT_EQ(turn->Side(), side == kOrientationLandscapeLeft ? 1 : 2);
            EXPECT_TRUE(turn->FullScreen());
            EXPECT_EQ(video->Superview(), turn->Backdrop());
            EXPECT_EQ(turn->Backdrop()->Superview(), screen.get());
            EXPECT_FALSE(turn->Backdrop()->Hidden());
            EXPECT_EQ(turn->Backdrop()->Frame().height, kScreenHeight);
            // Its own size is the long side by the width; turned, its frame is upright.
            EXPECT_DOUBLE_EQ(video->Bounds().width, longSide);
            EXPECT_DOUBLE_EQ(video->Bounds().height, kScreenWidth);
            const Rect f = video->Frame();
            EXPECT_NEAR(f.width, kScreenWidth, 1e-9);
            EXPECT_NEAR(f.height, longSide, 1e-9);
            EXPECT_NEAR(f.x + f.width / 2, kScreenWidth / 2, 1e-9) << "centred on the screen";
            EXPECT_NEAR(f.y + f.height / 2, kScreenHeight / 2, 1e-9);
            const double quarter = side == kOrientationLandscapeLeft ? M_PI / 2 : -M_PI / 2;
            EXPECT_NEAR(video->GetTransform().b, std::sin(quarter), 1e-9);
            EXPECT_EQ(ProgressHud::Shared().ViewTransform().IsIdentity(), !sports);
            EXPECT_DOUBLE_EQ(tools->Alpha(), 0.8);
            ASSERT_FALSE(laidOut.empty());
            EXPECT_EQ(laidOut.back().width, longSide);
            EXPECT_EQ(laidOut.back().height, kScreenWidth);
        }

        turn->Turn(kOrientationPortrait);
        EXPECT_FALSE(turn->FullScreen());
        EXPECT_EQ(turn->Side(), 2) << "the last side is kept";
        EXPECT_EQ(video->Superview(), screen.get());
        EXPECT_TRUE(turn->Backdrop()->Hidden());
        EXPECT_TRUE(video->GetTransform().IsIdentity());
        EXPECT_TRUE(ProgressHud::Shared().ViewTransform().IsIdentity());
        EXPECT_EQ(video->Frame().y, portrait.y);
        EXPECT_EQ(video->Frame().height, portrait.height);
        EXPECT_EQ(tools->Alpha(), 0);
        EXPECT_EQ(laidOut.back().width, portrait.width);
        EXPECT_EQ(laidOut.back().height, portrait.height);
    }
}

// With taps on the backdrop, the first hides the shown tool bar and the next
// shows it again; without, the backdrop takes no part; once the owner is
// gone the taps do nothing.
TEST_F(PlayerTurnTest, BackdropTapsShowAndHideTheTools) {
    Attach(false);
    turn->Turn(kOrientationLandscapeLeft);
    Backdrop()->Tap({10, 10});
    EXPECT_DOUBLE_EQ(tools->Alpha(), 0.8);

    screen = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    turn = std::make_unique<PlayerTurn>();
    Attach(true);
    turn->Turn(kOrientationLandscapeRight);
    Backdrop()->Tap({10, 10});
    EXPECT_EQ(tools->Alpha(), 0);
    Backdrop()->Tap({10, 10});
    EXPECT_DOUBLE_EQ(tools->Alpha(), 0.8);
    Backdrop()->Tap({10, 10});
    EXPECT_EQ(tools->Alpha(), 0);
    // A new turn shows the bar, and the next tap hides it.
    turn->Turn(kOrientationLandscapeLeft);
    EXPECT_DOUBLE_EQ(tools->Alpha(), 0.8);
    Backdrop()->Tap({10, 10});
    EXPECT_EQ(tools->Alpha(), 0);
    owner.reset();
    Backdrop()->Tap({10, 10});
    EXPECT_EQ(tools->Alpha(), 0);
    ProgressHud::Shared().SetViewTransform(Transform::Identity());
}

}  // namespace

namespace {

// The device's turns reach the screen only between FollowDevice and
// StopFollowing, and only while the owner lives.
TEST_F(PlayerTurnTest, FollowsTheDeviceWhileAsked) {
    Attach(false);
    std::vector<int> seen;
    DeviceOrientationSource::Set(kOrientationPortrait);
    turn->FollowDevice([&](int o) { seen.push_back(o); });
    DeviceOrientationSource::Set(kOrientationLandscapeLeft);
    DeviceOrientationSource::Set(kOrientationPortrait);
    main.RunUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{kOrientationLandscapeLeft, kOrientationPortrait}));
    turn->StopFollowing();
    EXPECT_FALSE(DeviceOrientationSource::GeneratingNotifications());
    DeviceOrientationSource::Set(kOrientationLandscapeRight);
    main.RunUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
    turn->FollowDevice([&](int o) { seen.push_back(o); });
    owner.reset();
    DeviceOrientationSource::Set(kOrientationPortrait);
    main.RunUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
    turn->StopFollowing();
}

// The application's moves to the background and back reach the screen
// between Follow and Stop, while the owner lives.
TEST(AppActivityTest, FollowsTheApplicationWhileAsked) {
    api_test::PlatformScope main;
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> seen;
    AppActivity activity;
    activity.Follow(
        owner, [&] { seen.push_back("resign"); }, [&] { seen.push_back("active"); });
    // A second Follow replaces the first rather than adding to it.
    activity.Follow(
        owner, [&] { seen.push_back("resign"); }, [&] { seen.push_back("active"); });
    NotificationCenter::Default().Post(kAppWillResignActive);
    NotificationCenter::Default().Post(kAppDidBecomeActive);
    EXPECT_EQ(seen, (std::vector<std::string>{"resign", "active"}));
    activity.Stop();
    NotificationCenter::Default().Post(kAppWillResignActive);
    EXPECT_EQ(seen.size(), 2u);
    activity.Follow(
        owner, [&] { seen.push_back("resign"); }, nullptr);
    owner.reset();
    NotificationCenter::Default().Post(kAppWillResignActive);
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
