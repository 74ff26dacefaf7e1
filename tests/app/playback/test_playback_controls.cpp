// The playback screens' smaller controls without a device: both rulers'
// drags and the seek each makes, the day chooser, the recording question,
// the ruler's unit switch and legend, and the guide's button.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "LocalNoon.h"
#include "api_test_util.h"
#include "app/playback/DayChooser.h"
#include "app/playback/PlaybackHelp.h"
#include "app/playback/RecordingConfirm.h"
#include "app/playback/RemoteScrollerVC.h"
#include "app/playback/RulerDrag.h"
#include "app/playback/RulerLegend.h"
#include "app/playback/TickedRulerDrag.h"
#include "app/shell/common/AppContext.h"
#include "platform/Application.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

constexpr double kLow = 400;  // a point low enough for the ruler

class DragTest : public ::testing::Test {
protected:
    void SetUp() override {
        day.SetSlots(RecordSlots::EmptyDay());
        label = std::make_shared<Label>(Rect{0, 0, 100, 30}, "");
        day.AttachRuler(MyProgressView::initWithFrame({0, 0, kScreenWidth, 100}), label);
        day.SetUnit(1);
        day.SetCursor(36000);
    }
    api_test::PlatformScope main;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    AppContext launch;
    DayPlayback day{launch};
    std::shared_ptr<Label> label;
    int pauses = 0;
    std::vector<int> seeks;
    bool stopped = false;
};

// The sports screen's drag: a touch high up counts but drags nothing; one
// low pauses and drags; the seek waits for a second without a touch's end
// and then comes once, to the label's second.
TEST_F(DragTest, QuietSeekAfterTheLastTouch) {
    RulerDrag drag(day);
    drag.SetHooks(owner, {[&] { ++pauses; }, [&](int s) { seeks.push_back(s); }, [&] { return stopped; }});
    EXPECT_TRUE(drag.Began({160, 100}));
    EXPECT_FALSE(drag.Sliding());
    drag.Moved({100, 100});
    EXPECT_EQ(day.Cursor(), 36000);
    EXPECT_TRUE(drag.Began({160, kLow}));
    EXPECT_TRUE(drag.Sliding());
    EXPECT_EQ(pauses, 1);
    drag.Moved({128, kLow});
    EXPECT_EQ(day.Cursor(), 36960);
    EXPECT_EQ(label->Text(), "10:16:00");
    drag.Ended();
    EXPECT_NE(drag.LastEnd(), 0u);
    main.Clock().Advance(RulerDrag::kCheckMs + 100);
    drag.Ended();  // another touch ended: the wait starts again
    main.Clock().Advance(RulerDrag::kQuietMs - 100);
    EXPECT_TRUE(seeks.empty());
    main.Clock().Advance(RulerDrag::kQuietMs);
    EXPECT_EQ(seeks, (std::vector<int>{36960}));
    EXPECT_FALSE(drag.Sliding());
    EXPECT_EQ(drag.LastEnd(), 0u);
    main.Clock().Advance(5 * RulerDrag::kQuietMs);
    EXPECT_EQ(seeks.size(), 1u);

    // Closed in between: no seek. Disabled: no touch counts.
    drag.Began({160, kLow});
    drag.Ended();
    stopped = true;
    main.Clock().Advance(3 * RulerDrag::kQuietMs);
    EXPECT_EQ(seeks.size(), 1u);
    drag.Reset();
    drag.Enable(false);
    EXPECT_FALSE(drag.Began({160, kLow}));
    EXPECT_FALSE(drag.Sliding());
    drag.Ended();
    EXPECT_EQ(drag.LastEnd(), 0u);
}

// The remote screen's drag: a touch high up is not its own; the seek comes
// kSeekCheckMs after the finger lifts when two ticks were counted since,
// and not when a new drag began in between.
TEST_F(DragTest, TickedSeekAfterTheFingerLifts) {
    TickedRulerDrag drag(day);
    drag.SetHooks(owner, {[&](int s) { seeks.push_back(s); }, [&] { return stopped; }});
    drag.StartTicking();
    EXPECT_FALSE(drag.Began({160, 100}));
    ASSERT_TRUE(drag.Began({160, kLow}));
    drag.Moved({200, kLow});
    EXPECT_EQ(day.Cursor(), 34800);
    main.Clock().Advance(2500);  // held: the ticks stay at 0
    drag.Ended();
    main.Clock().Advance(TickedRulerDrag::kSeekCheckMs);
    EXPECT_EQ(seeks, (std::vector<int>{34800}));
    EXPECT_FALSE(drag.Sliding());

    // A new drag within the wait: the first check finds no quiet ticks.
    drag.Began({160, kLow});
    drag.Ended();
    main.Clock().Advance(TickedRulerDrag::kTickMs);
    drag.Began({160, kLow});
    main.Clock().Advance(TickedRulerDrag::kSeekCheckMs - TickedRulerDrag::kTickMs);
    EXPECT_EQ(seeks.size(), 1u);
    // Without ticks (the screen is covered) no seek follows either.
    drag.StopTicking();
    drag.Ended();
    main.Clock().Advance(2 * TickedRulerDrag::kSeekCheckMs);
    EXPECT_EQ(seeks.size(), 1u);
    EXPECT_TRUE(drag.Sliding());
    drag.Cancelled();
    EXPECT_FALSE(drag.Sliding());
}

// A day from the calendar or a record from the list becomes the date
// button's title and a search; a record's text without a date does nothing.
TEST(DayChooserTest, ChoicesTitleAndSearch) {
    api_test::PlatformScope main;
    auto owner = std::make_shared<int>(0);
    View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
    AppContext launch;
    DayPlayback day(launch);
    day.StartOn(LocalNoon(2024, 3, 5));
    PlaybackNavBar nav;
    PlaybackNavBar::Look look;
    look.frame = {0, 20, kScreenWidth, 44};
    look.date = {kScreenWidth - 80, 0, 80, 44};
    nav.Build(owner, parent, look, "", nullptr, nullptr);
    int searches = 0;
    DayChooser chooser(day, nav, [&] { ++searches; });
    chooser.ChooseDay(2024, 7, 9);
    EXPECT_EQ(nav.DateButton().CurrentTitle(), "7-9");
    EXPECT_EQ(searches, 1);
    EXPECT_FALSE(day.SeekPending());
    chooser.ChooseRecord(100, "bad");
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(nav.DateButton().CurrentTitle(), "7-9");
    chooser.ChooseRecord(3600, "2024-07-10 01:00:00");
    EXPECT_EQ(nav.DateButton().CurrentTitle(), "7-10");
    EXPECT_EQ(searches, 2);
    EXPECT_TRUE(day.SeekPending());
    EXPECT_EQ(day.SeekSecond(), 3600);
}

// The question shows over its parent; Cancel only hides it, OK hides it and
// runs the action, while the owner lives.
TEST(RecordingConfirmTest, CancelAndOk) {
    api_test::PlatformScope main;
    auto owner = std::make_shared<int>(0);
    View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
    int oks = 0;
    RecordingConfirm confirm;
    confirm.Build(owner, [&] { ++oks; });
    EXPECT_TRUE(confirm.Window().Hidden());
    EXPECT_EQ(confirm.Window().Superview(), nullptr);
    ASSERT_NE(confirm.Window().ViewWithTag(RecordingConfirm::kPanelTag), nullptr);
    confirm.Show(parent);
    EXPECT_FALSE(confirm.Window().Hidden());
    EXPECT_EQ(confirm.Window().Superview(), &parent);
    const_cast<Button&>(confirm.CancelButton()).SendActions(kTouchUpInside);
    EXPECT_TRUE(confirm.Window().Hidden());
    EXPECT_EQ(oks, 0);
    confirm.Show(parent);
    const_cast<Button&>(confirm.OkButton()).SendActions(kTouchUpInside);
    EXPECT_TRUE(confirm.Window().Hidden());
    EXPECT_EQ(oks, 1);
    owner.reset();
    confirm.Show(parent);
    const_cast<Button&>(confirm.OkButton()).SendActions(kTouchUpInside);
    EXPECT_EQ(oks, 1);
}

// Minutes first; the switch reports hours as 0 and minutes as 1; the legend
// shows the ruler's three colours.
TEST(RulerLegendTest, UnitSwitchAndColours) {
    api_test::PlatformScope main;
    auto owner = std::make_shared<int>(0);
    View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
    std::vector<int> units;
    RulerLegend legend;
    legend.Build(owner, parent, [&](int u) { units.push_back(u); });
    auto* seg = const_cast<SegmentedControl*>(legend.UnitSwitch());
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->SelectedSegmentIndex(), 1);
    seg->SetSelectedSegmentIndex(0);
    seg->SendActions(kValueChanged);
    seg->SetSelectedSegmentIndex(1);
    seg->SendActions(kValueChanged);
    EXPECT_EQ(units, (std::vector<int>{0, 1}));
    std::vector<Color> squares;
    for (const auto& v : parent.Subviews())
        if (v->Frame().width == 10) squares.push_back(v->BackgroundColor());
    ASSERT_EQ(squares.size(), 3u);
    EXPECT_EQ(squares[0], RulerLegend::kRegular);
    EXPECT_EQ(squares[1], RulerLegend::kAlarm);
    EXPECT_EQ(squares[2], RulerLegend::kManual);
    for (const auto& v : parent.Subviews()) EXPECT_GE(v->Frame().y, kScreenHeight - 50) << "along the bottom";
}

// Unread, the first picture shows; a tap marks the guide read, shows the
// second and opens the guide; built again it starts read.
TEST(PlaybackHelpTest, ReadOnceThenTheOtherPicture) {
    api_test::PlatformScope main;
    auto owner = std::make_shared<int>(0);
    View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
    std::vector<std::shared_ptr<ViewController>> opened;
    PlaybackHelp help;
    help.Build(owner, parent, kScreenWidth - 35, 65, [&](auto vc) { opened.push_back(vc); });
    EXPECT_FALSE(help.Unread().Hidden());
    EXPECT_TRUE(help.Read().Hidden());
    EXPECT_EQ(help.Unread().CurrentImage(), "detail.png");
    const_cast<Button&>(help.Unread()).SendActions(kTouchUpInside);
    EXPECT_EQ(UserDefaults::Standard().StringForKey("ifread"), std::optional<std::string>("no"));
    EXPECT_TRUE(help.Unread().Hidden());
    EXPECT_FALSE(help.Read().Hidden());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<RemoteScrollerVC>(opened[0]), nullptr);
    View again(Rect{0, 0, kScreenWidth, kScreenHeight});
    PlaybackHelp second;
    second.Build(owner, again, kScreenWidth - 35, 65, nullptr);
    EXPECT_TRUE(second.Unread().Hidden());
    EXPECT_FALSE(second.Read().Hidden());
    EXPECT_EQ(second.Read().CurrentImage(), "detail2.png");
}

}  // namespace
