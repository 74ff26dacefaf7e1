// The countdown dials on the platform's touch machinery, the panel widgets,
// and the screen's pure rules: the recording counter's text, the countdown
// preview and the time-zone offset of an abbreviation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/smart/SmartCountdownMath.h"
#include "app/smart/SmartRecordCounter.h"
#include "app/smart/SmartWidgets.h"
#include "app/smart/TBCircularSlider.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Gestures.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/TimeZone.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

// A dial of the screen's size at the window's origin, so that dial and
// window points are the same; drawn once, as the screen shows it.
template <class Dial = TBCircularSlider>
struct DialScene {
    DialScene() {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        auto vc = std::make_shared<ViewController>();
        window->SetRootViewController(vc);
        window->MakeKeyAndVisible();
        dial = std::make_shared<Dial>(Rect{0, 0, 300, 300});
        vc->GetView()->AddSubview(dial);
        dial->AddAction(kValueChanged, [this](Control&) { valueChanged++; });
        dial->AddAction(kTouchUpInside, [this](Control&) { upInside++; });
        View::RunDisplayPass();
    }
    // One finger along |path|, then the drawing that follows it.
    std::shared_ptr<View> Drag(const std::vector<Point>& path) {
        auto taker = DeliverTouchPath(path);
        View::RunDisplayPass();
        return taker;
    }
    Point Handle() const { return DialProbe::HandleCentre(*dial); }
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<Dial> dial;
    int valueChanged = 0, upInside = 0;
};

// Clockwise once round the 300-point dial from the right of 12 o'clock,
// crossing 12 o'clock at the last step.
const std::vector<Point> kTurn = {{240, 150}, {150, 240}, {60, 150}, {100, 80}, {160, 62}};

// A path from |from| round the dial |turns| times clockwise.
std::vector<Point> Turns(Point from, int turns) {
    std::vector<Point> path{from};
    for (int i = 0; i < turns; i++) path.insert(path.end(), kTurn.begin(), kTurn.end());
    return path;
}

// Records the dial notifications: name and "number".
struct TurnRecorder {
    explicit TurnRecorder(std::vector<std::string> names) {
        for (auto& n : names)
            NotificationCenter::Default().AddObserver(this, n, [this](const Notification& note) {
                const PValue* info = std::any_cast<PValue>(&note.userInfo);
                const PValue* number = info ? info->Find("number") : nullptr;
                got.push_back(note.name + "=" + (number ? std::to_string(number->AsInt()) : "?"));
            });
    }
    ~TurnRecorder() { NotificationCenter::Default().RemoveObserver(this); }
    std::vector<std::string> got;
};

TEST(DialTest, AnAcceptedMovementGivesThreeSixtyMinusTheScreenAngleToOneDecimal) {
    struct Case {
        Point to;
        float angle;
    } cases[] = {{{250, 150}, 360.0f},  // 3 o'clock
                 {{150, 250}, 270.0f},  // 6 o'clock
                 {{50, 150}, 180.0f},   // 9 o'clock
                 {{150, 50}, 90.0f},    // 12 o'clock
                 {{150 + 77.94228, 150 - 45}, 30.0f},
                 {{151, 250}, 270.6f}};
    for (const Case& c : cases) {
        DialScene<> s;
        ASSERT_EQ(DeliverTouch(TouchPhase::Began, {s.Handle()}).taker, s.dial);
        EXPECT_EQ(DeliverTouch(TouchPhase::Moved, {c.to}).taker, s.dial);
        EXPECT_EQ(s.valueChanged, 1);
        EXPECT_FLOAT_EQ(s.dial->Angle(), c.angle) << c.to.x << "," << c.to.y;
        EXPECT_EQ(DialProbe::LastPoint(*s.dial).x, c.to.x);
        DeliverTouch(TouchPhase::Cancelled, {c.to});
    }
}

TEST(DialTest, TrackingBeginsOnlyStrictlyWithinTwentyFivePointsOfTheHandle) {
    struct Case {
        double dx, dy;
        bool tracked;
    } cases[] = {{0, 0, true},    {24.9, 24.9, true}, {-24.9, 0, true}, {25, 0, false},
                 {0, -25, false}, {-25, 10, false},   {10, 25, false}};
    for (const Case& c : cases) {
        DialScene<> s;
        const Point h = s.Handle();
        ASSERT_EQ(h.x, 167);  // dot corner at 12 o'clock (137, 44) plus 30
        ASSERT_EQ(h.y, 74);
        const TouchResult r = DeliverTouch(TouchPhase::Began, {{h.x + c.dx, h.y + c.dy}});
        EXPECT_EQ(r.taker == s.dial, c.tracked) << c.dx << "," << c.dy;
        EXPECT_EQ(s.dial->CanCountdown(), !c.tracked);
        EXPECT_EQ(DialProbe::HandleSize(*s.dial), c.tracked ? 40 : 30);
        EXPECT_FLOAT_EQ(s.dial->Angle(), 0.0f);  // going down does not move the handle
        DeliverTouch(TouchPhase::Cancelled, {{h.x + c.dx, h.y + c.dy}});
        EXPECT_TRUE(s.dial->CanCountdown());
        EXPECT_EQ(DialProbe::HandleSize(*s.dial), 30);
    }
    // A touch that misses the handle does not reach the dial.
    DialScene<> s;
    const Point h = s.Handle();
    EXPECT_NE(DeliverTouchPath({{h.x + 30, h.y}, {h.x + 60, h.y + 40}}).get(), s.dial.get());
    EXPECT_EQ(s.valueChanged, 0);
    EXPECT_EQ(DialProbe::Turns(*s.dial), 0);
}

TEST(DialTest, ALeftwardDragAtTheZeroPositionSnapsAndEndsTheTouch) {
    DialScene<> s;
    // Leftward over 12 o'clock with no turns: the handle snaps to the zero
    // position, which the next drawing shows.
    EXPECT_EQ(s.Drag({s.Handle(), {140, 70}, {120, 75}}).get(), s.dial.get());
    EXPECT_FLOAT_EQ(s.dial->Angle(), 90.0f);
    EXPECT_EQ(s.valueChanged, 1);
    const Point h = s.Handle();
    ASSERT_EQ(h.x, 152);  // 12 o'clock: corner (47, -46) plus 105
    ASSERT_EQ(h.y, 59);

    // At the zero position a leftward drag snaps again at its first movement.
    EXPECT_EQ(s.Drag({h, {h.x - 12, h.y}, {h.x - 30, h.y + 2}, {h.x - 40, h.y + 5}}).get(), s.dial.get());
    EXPECT_FLOAT_EQ(s.dial->Angle(), 90.0f);
    EXPECT_EQ(DialProbe::Text(*s.dial), "90");
    EXPECT_EQ(s.valueChanged, 2);  // the snap ended the tracking at the first movement
    EXPECT_EQ(s.upInside, 0);
    EXPECT_TRUE(s.dial->CanCountdown());  // no finger holds the handle any more
    EXPECT_EQ(DialProbe::HandleSize(*s.dial), 30);
    EXPECT_TRUE(DialProbe::SwipeLimit(*s.dial));

    // A rightward drag from there moves the handle clockwise and lifts inside.
    EXPECT_EQ(s.Drag({h, {h.x + 15, h.y + 1}}).get(), s.dial.get());
    EXPECT_GT(s.dial->Angle(), 70.0f);
    EXPECT_LT(s.dial->Angle(), 90.0f);
    EXPECT_EQ(s.upInside, 1);
    EXPECT_EQ(s.valueChanged, 3);
}

template <class Dial>
void CheckCrossings(const std::string& forward, const std::string& backward, const std::string& snapText) {
    SCOPED_TRACE(forward);
    // Backward with no turns: a snap, nothing posted.
    {
        DialScene<Dial> fresh;
        TurnRecorder none({forward, forward + "11", backward, backward + "11"});
        fresh.Drag({fresh.Handle(), {160, 62}, {140, 62}, {120, 70}});
        EXPECT_FLOAT_EQ(fresh.dial->Angle(), 90.0f);
        EXPECT_EQ(DialProbe::Text(*fresh.dial), snapText);
        EXPECT_EQ(DialProbe::Turns(*fresh.dial), 0);
        EXPECT_EQ(fresh.upInside, 0);
        EXPECT_TRUE(none.got.empty());
    }
    DialScene<Dial> s;
    const Dial& d = *s.dial;
    TurnRecorder rec({forward, forward + "11", backward, backward + "11"});
    // 49 forward crossings: the 49th wraps to 0.
    s.Drag(Turns(s.Handle(), 48));
    EXPECT_EQ(DialProbe::Turns(d), 48);
    s.Drag(Turns(s.Handle(), 1));
    EXPECT_EQ(DialProbe::Turns(d), 0);
    std::vector<std::string> posted;
    for (int n = 1; n <= 49; n++)
        for (const char* suffix : {"", "11"})
            posted.push_back(forward + suffix + "=" + std::to_string(n % 49));
    EXPECT_EQ(rec.got, posted);

    // Three turns on, then back over 12 o'clock: 2.
    rec.got.clear();
    std::vector<Point> path = Turns(s.Handle(), 3);
    path.push_back({140, 62});
    EXPECT_EQ(s.Drag(path).get(), s.dial.get());
    EXPECT_EQ(DialProbe::Turns(d), 2);
    EXPECT_EQ(rec.got, (std::vector<std::string>{forward + "=1", forward + "11=1", forward + "=2",
                                                 forward + "11=2", forward + "=3", forward + "11=3",
                                                 backward + "=2", backward + "11=2"}));

    // Backward over 12 o'clock while the touch has just begun (lifted there
    // without moving): a snap, the turns kept, nothing posted.
    rec.got.clear();
    const Point h = s.Handle();
    const Point from{std::max(h.x, 150.0) + 1, h.y};
    ASSERT_LT(from.x - h.x, 25);
    ASSERT_LT(h.y, 150);
    ASSERT_EQ(DeliverTouch(TouchPhase::Began, {from}).taker, s.dial);
    DeliverTouch(TouchPhase::Ended, {{from.x - 11, from.y}});
    View::RunDisplayPass();
    EXPECT_FLOAT_EQ(d.Angle(), 90.0f);
    EXPECT_EQ(DialProbe::Text(d), snapText);
    EXPECT_EQ(DialProbe::Turns(d), 2);
    EXPECT_TRUE(rec.got.empty());

    // Movements in the lower half never count.
    s.Drag({s.Handle(), {140, 200}, {160, 200}, {140, 200}});
    EXPECT_EQ(DialProbe::Turns(d), 2);
    EXPECT_TRUE(rec.got.empty());
}

TEST(DialTest, CrossingsOfTwelveCountTurnsAndPostTheirPairsOfNotifications) {
    CheckCrossings<TBCircularSlider>("tongzhi", "jiantongzhi", "90");
    CheckCrossings<TBslider>("YDtongzhi", "YDjiantongzhi", "90");
    CheckCrossings<TBUSBslider>("USBtongzhi", "USBjiantongzhi", "90.000000");
}

TEST(DialTest, ATapRunsTheMovementOnceAtTouchEndWithoutAValueChange) {
    DialScene<> s;
    const Point h = s.Handle();
    s.dial->Tap(h);
    EXPECT_EQ(s.upInside, 1);
    EXPECT_EQ(s.valueChanged, 0);
    EXPECT_TRUE(DialProbe::TouchBegun(*s.dial));
    EXPECT_TRUE(s.dial->CanCountdown());
    // From (167, 74): 360 - atan2(-76, 17) in degrees.
    EXPECT_NEAR(s.dial->Angle(), 77.4f, 0.051f);
}

TEST(DialTest, DrawingPlacesTheDotAndTheTouchAreaFromPointFromAngle) {
    api_test::PlatformScope main;
    TBCircularSlider mains(Rect{0, 0, 300, 300});
    EXPECT_EQ(DialProbe::Radius(mains), 90);
    struct Case {
        int angle;
        double x, y;
    } cases[] = {{0, 137, 44}, {90, 47, -46}, {180, -43, 44}, {270, 47, 134}, {45, 111, -20}};
    for (const Case& c : cases) {
        Point p = mains.pointFromAngle(c.angle);
        EXPECT_EQ(p.x, c.x) << c.angle;
        EXPECT_EQ(p.y, c.y) << c.angle;
    }
    // First drawing: the dot at the point itself (12 o'clock for angle 0);
    // the touch area 30 (mains) or 15 (the others) further on.
    TBslider light(Rect{0, 0, 300, 300});
    mains.DrawRect({});
    light.DrawRect({});
    EXPECT_EQ(DialProbe::Dot(mains).x, 137);
    EXPECT_EQ(DialProbe::Dot(mains).y, 44);
    EXPECT_EQ(DialProbe::HandleCentre(mains).x, 167);
    EXPECT_EQ(DialProbe::HandleCentre(light).x, 152);
    EXPECT_EQ(DialProbe::HandleCentre(light).y, 59);
    // Later drawings: 90 and 105 further on, so angle 0 is now 3 o'clock.
    mains.DrawRect({});
    EXPECT_EQ(DialProbe::Dot(mains).x, 227);
    EXPECT_EQ(DialProbe::Dot(mains).y, 134);
    EXPECT_EQ(DialProbe::HandleCentre(mains).x, 242);
    EXPECT_EQ(DialProbe::HandleCentre(mains).y, 149);
    EXPECT_FALSE(DialProbe::FirstDrawingPending(mains));
}

TEST(WidgetTest, TheButtonImageIsTheCentredTwentyPointSquare) {
    api_test::PlatformScope main;
    LCKButton b(Rect{5, 7, 60, 40});
    for (Rect content : {Rect{0, 0, 60, 40}, Rect{3, 9, 1, 1}}) {
        Rect r = b.ImageRectForContentRect(content);
        EXPECT_EQ(r.x, 20);
        EXPECT_EQ(r.y, 10);
        EXPECT_EQ(r.width, 20);
        EXPECT_EQ(r.height, 20);
    }
}

TEST(WidgetTest, BarButtonsCallTheirBlocksOnlyWhenSetAndTheCellReportsItsCheckBox) {
    api_test::PlatformScope main;
    auto bar = SHMZNavigationBar::initWithFrame({9, 9, 9, 9});
    EXPECT_EQ(bar->Frame().width, kScreenWidth);
    EXPECT_EQ(bar->Frame().height, 64);
    ASSERT_TRUE(screen_kit::TapIn(*bar, SmartWidgetsProbe::LeftButton(*bar)));  // no block: nothing happens
    int left = 0, right = 0;
    bar->setLeftButtonClickedBlock([&] { left++; });
    ASSERT_TRUE(screen_kit::TapIn(*bar, SmartWidgetsProbe::LeftButton(*bar)));
    ASSERT_TRUE(screen_kit::TapIn(*bar, SmartWidgetsProbe::RightButton(*bar)));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 0);

    auto cell = SocketControlCell::initWithFrame({0, 0, 100, 80});
    // The strip numbers the boxes by their tags.
    auto* box = screen_kit::FindIn<platform::Button>(*cell, SmartWidgetsProbe::CheckBox(*cell));
    ASSERT_TRUE(box);
    box->SetTag(7);
    std::vector<std::pair<int, bool>> got;
    cell->setClickWhichBtn([&](int tag, bool on) { got.emplace_back(tag, on); });
    ASSERT_TRUE(screen_kit::TapIn(*cell, SmartWidgetsProbe::CheckBox(*cell)));
    ASSERT_TRUE(screen_kit::TapIn(*cell, SmartWidgetsProbe::CheckBox(*cell)));
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{7, true}, {7, false}}));
    EXPECT_EQ(SmartWidgetsProbe::CheckBox(*cell).CurrentImage(), "check_normal.png");
}

TEST(ScreenRulesTest, CounterText) {
    struct Case {
        int s;
        const char* text;
    } cases[] = {{1, "00:01"},   {9, "00:09"},   {59, "00:59"},   {60, "01:00"},   {61, "01:01"},
                 {599, "09:59"}, {600, "10:00"}, {3599, "59:59"}, {6000, "100:00"}};
    for (const Case& c : cases) EXPECT_EQ(SmartRecordCounter::Text(c.s), c.text) << c.s;
}

TEST(ScreenRulesTest, CountdownPreview) {
    struct Case {
        float angle;
        int turns;
        const char* text;
    } cases[] = {{360.0f, 0, "00:07:30"}, {180.0f, 0, "00:22:30"}, {90.0f, 0, "00:00:00"},
                 {45.0f, 0, "00:03:45"},  {90.0f, 3, "01:30:00"},  {270.0f, 48, "24:15:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(SmartCountdownMath::PreviewText(c.angle, c.turns), c.text) << c.angle << "/" << c.turns;
}

TEST(ScreenRulesTest, TimeZoneMinutesHaveTheReversedSignAndKeepTheMinutes) {
    struct Case {
        const char* abbreviation;
        int minutes;
    } cases[] = {{"GMT+8", -480}, {"GMT-3", 180},     {"GMT", 0},        {"UTC", 0},
                 {"PST", 0},      {"GMT+5:30", -330}, {"GMT-9:30", 570}, {"GMT+12", -720},
                 {"GMT-", 0},     {"GMT+x", 0},       {"", 0},           {"UTC+1", -60}};
    for (const Case& c : cases)
        EXPECT_EQ(IntelligentControlVC::TimeZoneMinutes(c.abbreviation), c.minutes) << c.abbreviation;
}

TEST(ScreenRulesTest, ThePlatformWritesTheZoneFromTheUtcOffset) {
    struct Case {
        long offset;
        const char* text;
    } cases[] = {{28800, "GMT+8"}, {19800, "GMT+5:30"}, {0, "GMT"}, {-10800, "GMT-3"}, {-34200, "GMT-9:30"}};
    for (const Case& c : cases) EXPECT_EQ(TimeZoneAbbreviationForOffset(c.offset), c.text);
    SetTimeZoneAbbreviationForTests("GMT+3");
    EXPECT_EQ(TimeZoneAbbreviation(), "GMT+3");
    SetTimeZoneAbbreviationForTests(std::nullopt);
    EXPECT_EQ(TimeZoneAbbreviation().rfind("GMT", 0), 0u);
}

}  // namespace
