// The sports camera's small views on the manual clock: the mode panel's
// wheels and reports, the overlay, the battery gauge, the choice sheet, the
// turn view, the driving scene's panel and the guide. Touches go through
// the platform's delivery (hit testing included).
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "ViewTree.h"
#include "api_test_util.h"
#include "app/shell/common/GUI.h"
#include "app/sports/SportsVideoCameraScrollerViewVC.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "app/sports/SportsViewsProbe.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Gestures.h"

using namespace platform;

namespace {

// Checks the sports camera's small views by driving them as their owner or a finger would, then
// reading back what they report, show and colour. Most tests put a view on the fixture's root
// view, because a tap is sent in window points and lands on whatever hit testing finds there.
// Reports come back through a block into a list that is cleared before a press, so an ignored
// press shows as an empty list. Timed effects move only when a test advances the manual clock,
// which lets a test look one millisecond before and exactly at a deadline. The battery report's
// parser is tested last, without views.
constexpr double W = kScreenWidth;
// One cell of a wheel, a fifth of the screen's width. An offset of n cells brings option n to the
// middle. Two empty cells stand before the first option, so option n has the tag of the wheel's
// first cell plus 2 + n: on wheel 2, whose tags begin at 400, option 4 is 406.
constexpr double kCell = W / 5;

using Report = std::tuple<int, int, int>;

// Holds the window the touches are delivered to and the list the blocks write into. The blocks
// capture the fixture itself, so a view that has one must not be pressed after the fixture is
// gone.
class SportsViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    // Alerts go first, since the battery test leaves its warnings open and the next test counts
    // from zero. The loop ends only because a dismissal without animation takes the alert off the
    // top at once. The loop is run idle last, after the views are let go, so that work they left
    // queued is finished inside this test.
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        panel.reset();
        window.reset();
        root.reset();
        main.RunUntilIdle();
    }
    void Advance(int64_t ms) { main.Clock().Advance(ms); }

    // The panel on the root view at y 100, its reports recorded.
    void MakePanel() {
        panel = SportsCameraFunctionView::initWithFrame({0, 100, W, 150});
        panel->setBtnBlockCallBack([this](int a, int f, int v) { reports.emplace_back(a, f, v); });
        root->GetView()->AddSubview(panel);
    }
    // A tap of one finger at the view's centre, as a person's.
    static TouchResult Tap(const View& v) {
        const Point c = v.ConvertToWindow(v.Bounds().Center());
        DeliverTouch(TouchPhase::Began, {c});
        return DeliverTouch(TouchPhase::Ended, {c});
    }
    // A missing tag, or a view that is no button, gives the clear colour, so a wrong tag fails the
    // comparison instead of dereferencing null.
    static Color TitleColor(ScrollView& wheel, int tag) {
        auto* b = dynamic_cast<Button*>(wheel.ViewWithTag(tag));
        return b ? b->CurrentTitleColor() : Color::Clear();
    }
    // Built anew on each call from the current panel, so MakePanel must have run before.
    ModePanelProbe Look() const { return ModePanelProbe(*panel); }
    // Calls the press handler directly, with no touch, so it reads the current choice even where
    // the overlay would take a tap. The three numbers are the action (1 record, 2 capture, 0 the
    // other button), the function and the value; three times -1 means that nothing was reported.
    Report Record() {
        reports.clear();
        panel->recordBtnClicked();
        return reports.empty() ? Report{-1, -1, -1} : reports.back();
    }

    // Declared first, so it is built before the views and destroyed after them: they need its
    // clock and main loop for as long as they live.
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<SportsCameraFunctionView> panel;
    std::vector<Report> reports;
};

// ---- mode panel ----

TEST_F(SportsViewsTest, PanelStartsOnRecord1080WithOnlyWheelThreeShown) {
    MakePanel();
    // Function f is shown by wheel f + 1, so the starting function 2 goes with wheel 3, and its
    // tag on the function wheel is 102 + 2 = 104.
    EXPECT_EQ(panel->functionScrollView()->ContentOffset().x, 2 * kCell);
    EXPECT_EQ(panel->currentIndex(), 2);
    EXPECT_EQ(Look().SceneType(), -1);
    for (int n = 1; n <= 5; n++) EXPECT_EQ(panel->scrollview(n)->Hidden(), n != 3) << n;
    EXPECT_EQ(Look().TurnView().Picture(), "sports6.png");
    // The first picture is set without a turn; later tests count turns from this zero.
    EXPECT_EQ(Look().TurnView().Turns(), 0);
    EXPECT_EQ(TitleColor(*panel->functionScrollView(), 104), Color::RGB(244, 147, 63));
    EXPECT_EQ(TitleColor(*panel->functionScrollView(), 103), Color::Black());
    EXPECT_EQ(TitleColor(*panel->scrollview(3), 202), Color::RGB(244, 147, 63));
    auto* cell = dynamic_cast<Button*>(panel->scrollview(3)->ViewWithTag(202));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->CurrentTitle(), "1080P");
    EXPECT_TRUE(Look().Overlay().Hidden());
    EXPECT_EQ(panel->Subviews().back().get(), &Look().Overlay()) << "the overlay lies above everything";
    EXPECT_EQ(Record(), Report(1, 2, 1080));
}

// The owner turns the wheels by their offsets; the record press reports the
// function and the value of its chosen option.
TEST_F(SportsViewsTest, RecordReportsTheChosenFunctionAndOption) {
    MakePanel();
    // Each row sets both wheels and keeps what the rows before chose elsewhere. Row {1, 7} puts
    // the function wheel at one cell and wheel 2 at seven cells, and the record press then gives
    // (1, 1, 6000). The last row must stay last: it leaves function 1 on option 8, which the scene
    // type check below reads again as 18000.
    struct Case {
        int function, option;
        Report want;
    } cases[] = {
        {1, 7, {1, 1, 6000}}, {3, 3, {1, 3, 200}}, {4, 1, {1, 4, 120}}, {0, 0, {1, 0, 5}},
        {0, 2, {1, 0, 15}},   {2, 1, {1, 2, 720}}, {1, 0, {1, 1, 5}},   {1, 8, {1, 1, 18000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function * 10 + c.option);
        // Set with animation, yet the clock is not advanced before the choice is read: the
        // function changes with the call, not when the movement ends.
        panel->functionScrollView()->SetContentOffset({c.function * kCell, 0}, true);
        panel->scrollview(c.function + 1)->SetContentOffset({c.option * kCell, 0}, false);
        EXPECT_EQ(panel->currentIndex(), c.function);
        for (int n = 1; n <= 5; n++) EXPECT_EQ(panel->scrollview(n)->Hidden(), n != c.function + 1);
        EXPECT_EQ(Record(), c.want);
    }
    // Scene type 0 hides the wheels and always reports recording at 1080.
    panel->setSceneTypes(0);
    // The report is 1080 of function 2 although function 1 is still chosen, so hiding the wheels
    // does not overwrite the choices. Scene type 1 brings back wheel 2 with its 18000.
    EXPECT_TRUE(panel->functionScrollView()->Hidden());
    for (int n = 1; n <= 5; n++) EXPECT_TRUE(panel->scrollview(n)->Hidden());
    EXPECT_EQ(Record(), Report(1, 2, 1080));
    panel->setSceneTypes(1);
    EXPECT_FALSE(panel->functionScrollView()->Hidden());
    EXPECT_FALSE(panel->scrollview(2)->Hidden());
    EXPECT_EQ(Record(), Report(1, 1, 18000));
    // Without a block nothing is reported (and nothing breaks).
    panel->setBtnBlockCallBack(nullptr);
    // The list still holds the last report, so it must be emptied before the two presses or the
    // check could not tell old from new. One press goes through the handler and one through a real
    // tap.
    reports.clear();
    panel->recordBtnClicked();
    Tap(Look().CaptureButton());
    EXPECT_TRUE(reports.empty());
}

TEST_F(SportsViewsTest, TappedOptionsAndFunctionsSelectOnlyRealCells) {
    MakePanel();
    auto* wheel2 = panel->scrollview(2);
    // A tap on "Time_Lapse" (function 1) turns the turn view once.
    panel->functionScrollView()->SetContentOffset({kCell, 0});  // brings cell 103 to the middle
    // Kept as the base for the counts below: choosing the same function again must leave it at 1,
    // and choosing function 3 must make it 2.
    const int turns = Look().TurnView().Turns();
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(Look().TurnView().Picture(), "sports55.png") << "turning";
    Advance(My3DRoateView::kTurnMs);
    EXPECT_EQ(Look().TurnView().Picture(), "sports5.png");
    // Scrolling to the function already chosen turns nothing but shows its wheel again.
    panel->scrollview(4)->SetHidden(false);
    // Wheel 4 was unhidden by hand just before. Setting the offset it already has must still run
    // the choice, which hides wheel 4 again, but must not start a turn.
    panel->functionScrollView()->SetContentOffset({kCell, 0});
    EXPECT_EQ(Look().TurnView().Turns(), turns);
    EXPECT_TRUE(panel->scrollview(4)->Hidden());
    // An option cell in sight is taken.
    wheel2->SetContentOffset({3 * kCell, 0});
    ASSERT_EQ(Tap(*wheel2->ViewWithTag(406)).how, "tap");
    EXPECT_EQ(panel->currentIndexOf(2), 4);
    EXPECT_EQ(wheel2->ContentOffset().x, 4 * kCell);
    EXPECT_EQ(TitleColor(*wheel2, 406), Color::RGB(79, 186, 242));
    EXPECT_EQ(TitleColor(*wheel2, 405), Color::Black());
    EXPECT_EQ(Record(), Report(1, 1, 100));
    // The empty end cells change nothing.
    for (int tag : {400, 401, 411, 412}) {
        panel->Wheels().clickupScollviewsToMove(*static_cast<Button*>(wheel2->ViewWithTag(tag)));
        EXPECT_EQ(panel->currentIndexOf(2), 4) << tag;
        EXPECT_EQ(wheel2->ContentOffset().x, 4 * kCell) << tag;
    }
    // A function cell: "Self_Timer".
    panel->Wheels().clickScollviewToMove(
        *static_cast<Button*>(panel->functionScrollView()->ViewWithTag(105)));
    // Tag 105 less 102 is function 3, which shows wheel 4 and moves the wheel to three cells. Tag
    // 101 stands before the first function and must leave this choice as it is.
    EXPECT_EQ(panel->currentIndex(), 3);
    EXPECT_EQ(Look().TurnView().Turns(), turns + 1);
    EXPECT_FALSE(panel->scrollview(4)->Hidden());
    EXPECT_EQ(panel->functionScrollView()->ContentOffset().x, 3 * kCell);
    panel->Wheels().clickScollviewToMove(
        *static_cast<Button*>(panel->functionScrollView()->ViewWithTag(101)));
    EXPECT_EQ(panel->currentIndex(), 3) << "an empty function cell";
}

TEST_F(SportsViewsTest, PastTheEndColoursTheLastAndKeepsTheChoice) {
    MakePanel();
    panel->functionScrollView()->SetContentOffset({kCell, 0});
    auto* wheel2 = panel->scrollview(2);
    wheel2->SetContentOffset({3 * kCell, 0});
    // The cases below prove something only if the choice starts away from both ends; at 0 or 8 a
    // wrongly moved choice could look like a kept one.
    ASSERT_EQ(panel->currentIndexOf(2), 3);
    // Wheel 2 has options 0 to 8. At 8.6 cells the nearest position is 9, so it counts as past the
    // end: cell 410 is coloured, but the choice stays 3 and does not become 8. The huge values and
    // NAN matter because converting a double that does not fit to an int is undefined in C++, so
    // the range has to be settled before any conversion. NAN takes the low end, 402.
    struct Case {
        double x;
        int coloured;
    } cases[] = {{12 * kCell, 410}, {9 * kCell, 410}, {8.6 * kCell, 410}, {1e300, 410},
                 {-2 * kCell, 402}, {-1e300, 402},    {NAN, 402}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        wheel2->SetContentOffset({c.x, 0});
        EXPECT_EQ(panel->currentIndexOf(2), 3);
        // The whole row of options is looked at, so a colour left behind on an earlier cell fails
        // as well as a missing one.
        for (int tag = 402; tag <= 410; tag++)
            EXPECT_EQ(TitleColor(*wheel2, tag),
                      tag == c.coloured ? Color::RGB(79, 186, 242) : Color::Black());
    }
    // The function wheel ignores functions outside 0-4.
    panel->functionScrollView()->SetContentOffset({7 * kCell, 0});
    // Position 7 has no function, so function 1 stays chosen, and the record press still finds
    // wheel 2's option 3, whose value is 50.
    EXPECT_EQ(panel->currentIndex(), 1);
    EXPECT_EQ(Record(), Report(1, 1, 50));
}

// A finger pulls wheel 3 past its last option: held there the last option
// is coloured and the choice stays; released, the wheel comes back to its
// edge and 0.2 s later rests on the choice.
TEST_F(SportsViewsTest, DraggedWheelPullsPastItsEndAndSnapsAfterRelease) {
    MakePanel();
    auto* wheel3 = panel->scrollview(3);
    const Point c = wheel3->ConvertToWindow(wheel3->Bounds().Center());
    // Wheel 3 has two options, so its furthest resting offset is one cell, 64 points on a screen
    // 320 wide. The finger goes 320 to the left: 64 of that reach the edge, the remaining 256
    // count by half as 128, and 64 + 128 = 192 is three cells.
    DeliverTouch(TouchPhase::Began, {c});
    const TouchResult moved = DeliverTouch(TouchPhase::Moved, {{c.x - W, c.y}});
    EXPECT_EQ(moved.taker.get(), wheel3) << "a finger that moves on a cell drags the wheel";
    EXPECT_NEAR(wheel3->ContentOffset().x, 3 * kCell, 1e-9) << "pulled past the edge by half";
    // Colour and choice part here: the last option is lit while the finger holds the wheel, but
    // option 0 remains the one a record press would use.
    EXPECT_EQ(TitleColor(*wheel3, 203), Color::RGB(244, 147, 63));
    EXPECT_EQ(TitleColor(*wheel3, 202), Color::Black());
    EXPECT_EQ(panel->currentIndexOf(3), 0);
    DeliverTouch(TouchPhase::Ended, {{c.x - W, c.y}});
    // The return to the edge happens on the release itself, with no clock step. It puts option 1
    // in the middle, and that makes it the choice.
    EXPECT_NEAR(wheel3->ContentOffset().x, kCell, 1e-9) << "back at the edge";
    EXPECT_EQ(panel->currentIndexOf(3), 1) << "coming back it passes the last option";

    // A drag that ends between cells rests there until 0.2 s after release.
    panel->functionScrollView()->SetContentOffset({kCell, 0});
    // Function 1 was chosen just before because wheel 2 is hidden otherwise, and the touches below
    // have to find it by hit testing.
    auto* wheel2 = panel->scrollview(2);
    const Point c2 = wheel2->ConvertToWindow(wheel2->Bounds().Center());
    DeliverTouch(TouchPhase::Began, {c2});
    DeliverTouch(TouchPhase::Moved, {{c2.x - 2.3 * kCell, c2.y}});
    DeliverTouch(TouchPhase::Ended, {{c2.x - 2.3 * kCell, c2.y}});
    // The wheel rests at 2.3 cells, where it was let go, but the choice is already the nearest
    // option, 2. The snap changes only the offset, so a record press before it would report the
    // same value.
    EXPECT_NEAR(wheel2->ContentOffset().x, 2.3 * kCell, 1e-9);
    EXPECT_EQ(panel->currentIndexOf(2), 2);
    // One millisecond short of the delay nothing may have moved; the next one brings the offset to
    // exactly two cells.
    Advance(SportsWheels::kSnapMs - 1);
    EXPECT_NEAR(wheel2->ContentOffset().x, 2.3 * kCell, 1e-9);
    Advance(1);
    EXPECT_EQ(wheel2->ContentOffset().x, 2 * kCell);
    EXPECT_EQ(Record(), Report(1, 1, 30));
}

TEST_F(SportsViewsTest, FunctionWheelDraggedToPhotoTurnsAndShowsWheelOne) {
    MakePanel();
    auto* fw = panel->functionScrollView();
    fw->DragTo({0, 0});
    EXPECT_EQ(fw->ContentOffset().x, 0) << "the function wheel does not pull past its edge";
    EXPECT_EQ(panel->currentIndex(), 0);
    EXPECT_FALSE(panel->scrollview(1)->Hidden());
    EXPECT_TRUE(panel->scrollview(3)->Hidden());
    EXPECT_TRUE(Look().TurnView().Turning());
    // The resting picture appears only when the turn is over, so the clock has to pass the turn's
    // length before the name is read.
    Advance(My3DRoateView::kTurnMs);
    EXPECT_EQ(Look().TurnView().Picture(), "sports7.png");
    EXPECT_EQ(TitleColor(*fw, 102), Color::RGB(44, 155, 154));
    EXPECT_EQ(Record(), Report(1, 0, 5));
}

// The overlay swallows every touch that reaches it; with YES the capture
// and record buttons are raised above it.
TEST_F(SportsViewsTest, OverlayRaisesOnlyCaptureAndRecord) {
    MakePanel();
    // Uses a real tap, not the button's handler, since the question is which view lies on top at
    // that point. A button under the overlay gives no report.
    auto pressed = [&](const Button& b) {
        reports.clear();
        Tap(b);
        return !reports.empty();
    };
    // Fresh panel, shown with NO: nothing is usable.
    panel->showClearView(false);
    // On a panel that has had no YES before, NO covers even the record button. The same call near
    // the end of this test gives another result, so the order of the steps matters.
    EXPECT_FALSE(pressed(Look().CaptureButton()));
    EXPECT_FALSE(pressed(Look().RecordButton()));
    EXPECT_FALSE(pressed(Look().OtherButton()));
    panel->showClearView(true);
    EXPECT_EQ(Look().CaptureButton().CurrentImage(), "monitor_cap_normal2.png");
    EXPECT_TRUE(pressed(Look().CaptureButton()));
    EXPECT_EQ(reports.back(), Report(2, 0, 0));
    EXPECT_TRUE(pressed(Look().RecordButton()));
    EXPECT_FALSE(pressed(Look().OtherButton()));
    // Cell 203 is next to the middle and in sight; without the overlay a tap on it would choose
    // option 1 and move the offset by a cell.
    const double before = panel->scrollview(3)->ContentOffset().x;
    Tap(*panel->scrollview(3)->ViewWithTag(203));
    EXPECT_EQ(panel->scrollview(3)->ContentOffset().x, before) << "the wheels lie under the overlay";
    panel->hiddenClearView();
    EXPECT_EQ(Look().CaptureButton().CurrentImage(), "sports2.png");
    EXPECT_TRUE(pressed(Look().OtherButton()));
    EXPECT_EQ(reports.back(), Report(0, 0, 0));
    EXPECT_TRUE(pressed(Look().CaptureButton()));
    // Shown with NO after hiding: the record button stays above it.
    panel->showClearView(false);
    // This NO follows a YES and a hide, and now the record button answers while the capture button
    // is covered again.
    EXPECT_TRUE(pressed(Look().RecordButton()));
    EXPECT_FALSE(pressed(Look().CaptureButton()));
}

// A stored "1/4" that a rebuild without it leaves behind counts as the last
// option rather than reading past the options.
TEST_F(SportsViewsTest, RebuiltWheelFiveClampsAStoredQuarter) {
    MakePanel();
    panel->functionScrollView()->SetContentOffset({4 * kCell, 0});
    panel->scrollview(5)->SetContentOffset({kCell, 0});
    EXPECT_EQ(Record(), Report(1, 4, 120));
    // A plain pointer is enough across both rebuilds only because the wheel is kept and just its
    // cells are replaced. Its owner may hold the same pointer, so a rebuild must not swap the
    // view.
    ScrollView* before = panel->scrollview(5);
    panel->createscrollview5(false);
    EXPECT_EQ(panel->scrollview(5), before) << "rebuilt in place";
    // The stored index remains 1 though only option 0 is left. The record press reads it as option
    // 0 and reports 60 without writing that back, so the next rebuild, with the quarter in it,
    // reports 120 again with no new choice.
    EXPECT_EQ(panel->currentIndexOf(5), 1) << "the choice survives a rebuild";
    // Four empty cells and one option; with the quarter there are six.
    EXPECT_EQ(before->Subviews().size(), 5u);
    EXPECT_FALSE(before->Hidden()) << "function 4 is chosen";
    EXPECT_EQ(Record(), Report(1, 4, 60));
    panel->createscrollview5(true);
    EXPECT_EQ(before->Subviews().size(), 6u);
    EXPECT_EQ(Record(), Report(1, 4, 120));
}

// ---- battery gauge ----

TEST_F(SportsViewsTest, BatteryWarnsOncePerFall) {
    auto gauge = ElectricityView::initWithFrame({15, 70, 20, 10});
    root->GetView()->AddSubview(gauge);
    // Lists the alerts still open. None is dismissed during the test, so the expected counts add
    // up from row to row.
    auto titles = [] {
        std::vector<std::string> out;
        for (auto& a : VisibleAlerts()) out.push_back(a->Title());
        return out;
    };
    const std::string quickly = GUI::GUI_TS("Please_recharge_quickly");
    // A first 2 warns, a repeated 2 or a further fall to 1 does not, and a return to 3 makes the
    // next 2 warn again. Reaching 0 gives its own warning once. Level 9 is unknown: it is stored,
    // but the picture and the fill stay as the row before left them, at one fifth. Levels 1 and 2
    // both fill one fifth, and 6 and 7 both fill five.
    struct Step {
        int level, charging;
        size_t alerts;
        const char* image;
        double fifths;
    } steps[] = {
        {3, 0, 0, "electricity.png", 2},  {2, 0, 1, "electricity.png", 1},  {2, 0, 1, "electricity.png", 1},
        {3, 0, 1, "electricity.png", 2},  {2, 0, 2, "electricity.png", 1},  {1, 0, 2, "electricity.png", 1},
        {0, 0, 3, "need_charing.png", 0}, {0, 0, 3, "need_charing.png", 0}, {3, 1, 3, "charging.png", 2},
        {2, 0, 4, "electricity.png", 1},  {9, 0, 4, "electricity.png", 1},  {7, 0, 4, "electricity.png", 5},
        {6, 0, 4, "electricity.png", 5},  {5, 0, 4, "electricity.png", 4},  {4, 0, 4, "electricity.png", 3},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        gauge->electChange(s.level, s.charging);
        EXPECT_EQ(titles().size(), s.alerts);
        EXPECT_EQ(ElectricityProbe(*gauge).Picture().Image(), s.image);
        EXPECT_DOUBLE_EQ(ElectricityProbe(*gauge).Fill().Frame().width, gauge->FifthsWidth(s.fifths));
        EXPECT_EQ(ElectricityProbe(*gauge).Level(), s.level);
    }
    const auto t = titles();
    EXPECT_EQ(t[0], quickly);
    EXPECT_EQ(t[1], quickly);
    EXPECT_EQ(t[2], GUI::GUI_TS("please_recharge"));
    EXPECT_EQ(t[3], quickly) << "a charging 3 followed by a plain 2 warns";
    EXPECT_EQ(TopAlert()->ButtonTitle(0), GUI::GUI_TS("Cancel"));
    // One fifth is also the width for level 2, so at level 1 the red fill is checked as well.
    gauge->electChange(1, 0);
    EXPECT_EQ(ElectricityProbe(*gauge).Fill().BackgroundColor(), Color::Red());
    // A charging flag other than 0 or 1 only stops the animation.
    gauge->electChange(3, 1);
    gauge->electChange(2, 5);
    // The climb begun by the charging 3 ends, but the rest of the report is dropped: the level
    // stays 3 and does not become 2.
    EXPECT_FALSE(ElectricityProbe(*gauge).Climbing());
    EXPECT_EQ(ElectricityProbe(*gauge).Level(), 3);
}

TEST_F(SportsViewsTest, ChargingClimbsEveryEightTenths) {
    auto gauge = ElectricityView::initWithFrame({15, 70, 20, 10});
    root->GetView()->AddSubview(gauge);
    // The fill starts at the level's resting width, grows by a fifth at each step up to five, then
    // drops back to rest. Level 3 rests at 2 and goes 3, 4, 5, 2, 3. Level 6 rests at 4.5, so it
    // swings between that and 5; level 7 rests at the full 5 and dips to 4.5.
    struct Case {
        int level;
        double rest;
        std::vector<double> steps;
    } cases[] = {
        {3, 2, {3, 4, 5, 2, 3}},    {2, 1, {2, 3, 4, 5, 1}}, {0, 0, {1, 2, 3, 4, 5, 0, 1}},
        {6, 4.5, {5, 4.5, 5, 4.5}}, {7, 5, {4.5, 5, 4.5}},   {5, 4, {5, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // A new level takes effect at once: the fill goes to its own rest, whatever step the case
        // before had reached, and the first step comes a full interval later.
        gauge->electChange(c.level, 1);
        EXPECT_EQ(ElectricityProbe(*gauge).Picture().Image(), "charging.png");
        EXPECT_DOUBLE_EQ(ElectricityProbe(*gauge).Fill().Frame().width, gauge->FifthsWidth(c.rest));
        for (double f : c.steps) {
            Advance(ElectricityView::kChargeStepMs - 1);
            Advance(1);
            EXPECT_DOUBLE_EQ(ElectricityProbe(*gauge).Fill().Frame().width, gauge->FifthsWidth(f));
        }
    }
    // A plain report stops the climb at once.
    gauge->electChange(4, 0);
    // Five intervals pass to show that no timer is left running; level 4 keeps its three fifths.
    Advance(5 * ElectricityView::kChargeStepMs);
    EXPECT_DOUBLE_EQ(ElectricityProbe(*gauge).Fill().Frame().width, gauge->FifthsWidth(3));
    // Charging with an unknown level keeps the resting level and still climbs.
    gauge->electChange(3, 1);
    gauge->electChange(12, 1);
    // Level 12 brings no resting width of its own, so the 2 from level 3 stays and the next step
    // goes to 3.
    EXPECT_EQ(ElectricityProbe(*gauge).ChargeRest(), 2);
    Advance(ElectricityView::kChargeStepMs);
    EXPECT_DOUBLE_EQ(ElectricityProbe(*gauge).Fill().Frame().width, gauge->FifthsWidth(3));
}

// ---- the choice sheet, the turn view, the driving scene ----

TEST_F(SportsViewsTest, ChoiceSheetReportsAndCancelRemovesItFirst) {
    const double T = kScreenHeight + 20 - kStatusBarHeight;
    std::vector<int> choices;
    int cancels = 0;
    auto make = [&] {
        auto sheet = DevFunctionView::initWithFrame({0, 0, W, T});
        sheet->setFunctionClickedCallBack([&](int c) { choices.push_back(c); });
        root->GetView()->AddSubview(sheet);
        // The sheet owns the cancel block, so a strong pointer inside it would keep the sheet
        // alive for good. The weak one may also be empty by the time the block runs, which counts
        // as removed.
        std::weak_ptr<View> weak = sheet;
        sheet->setCancelCallBack([&cancels, weak] {
            auto s = weak.lock();
            EXPECT_TRUE(!s || !s->Superview()) << "removed before the cancel is told";
            cancels++;
        });
        return sheet;
    };
    auto sheet = make();
    EXPECT_EQ(DevFunctionProbe(*sheet).Sheet().Frame().y, T - 180);
    Tap(DevFunctionProbe(*sheet).PictureButton());
    Tap(DevFunctionProbe(*sheet).VideoButton());
    // Picture reports 1 and video 0, in the order tapped. A choice leaves the sheet on the screen;
    // only cancelling takes it off.
    EXPECT_EQ(choices, (std::vector<int>{1, 0}));
    EXPECT_TRUE(sheet->Superview()) << "the owner removes it";
    Tap(DevFunctionProbe(*sheet).CancelButton());
    EXPECT_FALSE(sheet->Superview());
    EXPECT_EQ(cancels, 1);
    // A tap on the dimmed area above the sheet.
    auto second = make();
    // The dimmed area goes the same way as the cancel button: the sheet leaves its parent, then
    // the shared count rises to 2.
    EXPECT_EQ(Tap(DevFunctionProbe(*second).Shade()).how, "tap");
    EXPECT_FALSE(second->Superview());
    EXPECT_EQ(cancels, 2);
    // Without blocks.
    auto bare = DevFunctionView::initWithFrame({0, 0, W, T});
    root->GetView()->AddSubview(bare);
    // With no blocks set, a choice does nothing, while cancelling still has to remove the sheet.
    bare->playControl();
    bare->cancelclicked();
    EXPECT_FALSE(bare->Superview());
}

TEST_F(SportsViewsTest, TurnViewShowsTheOtherPictureWhileTurning) {
    auto turn = My3DRoateView::initWithFrame({0, 0, 63, 63});
    // The first name is the picture to rest on, the second the one shown during the turn.
    turn->startRoate("a.png", "b.png");
    EXPECT_EQ(turn->Picture(), "b.png");
    Advance(My3DRoateView::kTurnMs - 1);
    EXPECT_TRUE(turn->Turning());
    Advance(1);
    EXPECT_FALSE(turn->Turning());
    EXPECT_EQ(turn->Picture(), "a.png");
    // A second turn within the first rests on its own picture.
    turn->startRoate("c.png", "d.png");
    // The second turn begins 200 ms into the first, so its end falls 200 ms after the first one's
    // would have. Waiting a full turn from here passes both ends, and the later turn's picture
    // must be the one that remains.
    Advance(200);
    turn->startRoate("e.png", "f.png");
    Advance(My3DRoateView::kTurnMs);
    EXPECT_EQ(turn->Picture(), "e.png");
}

TEST_F(SportsViewsTest, DrivingScenePanelReportsTheSceneZeroValues) {
    auto drive = SportDrivingSceneView::initWithFrame({0, 100, W, 150});
    drive->setBtnBlockCallBack([this](int a, int f, int v) { reports.emplace_back(a, f, v); });
    root->GetView()->AddSubview(drive);
    auto press = [&](const Button& b) {
        reports.clear();
        Tap(b);
        return reports.empty() ? Report{-1, -1, -1} : reports.back();
    };
    // Unlike the mode panel, a fresh driving scene panel shown with NO keeps its three buttons
    // usable. After a hide, the same NO covers the capture button and leaves the record button
    // free; YES raises the capture button again.
    drive->showClearView(false);  // the buttons lie above the overlay
    EXPECT_EQ(press(DrivingSceneProbe(*drive).RecordButton()), Report(1, 2, 1080));
    EXPECT_EQ(press(DrivingSceneProbe(*drive).CaptureButton()), Report(2, 0, 0));
    EXPECT_EQ(press(DrivingSceneProbe(*drive).OtherButton()), Report(0, 0, 0));
    drive->hiddenClearView();
    drive->showClearView(false);
    EXPECT_EQ(press(DrivingSceneProbe(*drive).CaptureButton()), Report(-1, -1, -1));
    EXPECT_EQ(press(DrivingSceneProbe(*drive).RecordButton()), Report(1, 2, 1080));
    drive->showClearView(true);
    EXPECT_EQ(DrivingSceneProbe(*drive).CaptureButton().CurrentImage(), "monitor_cap_normal2.png");
    EXPECT_EQ(press(DrivingSceneProbe(*drive).CaptureButton()), Report(2, 0, 0));
}

// ---- the guide ----

TEST_F(SportsViewsTest, GuidePagesSidewaysAndAnyTapClosesIt) {
    // The tap closes the guide, so a new one is opened for each page, to show that a tap works
    // from the last page as from the first.
    for (int page = 0; page < SportsVideoCameraScrollerViewVC::kPages; page++) {
        SCOPED_TRACE(page);
        auto guide = std::make_shared<SportsVideoCameraScrollerViewVC>();
        ASSERT_TRUE(root->PresentViewController(guide, false));
        main.RunUntilIdle();
        // The guide's pages, as the tree holds them.
        auto* pages = view_tree::FindKind<ScrollView>(*guide->GetView(), "ScrollView");
        ASSERT_TRUE(pages);
        ScrollView& sv = *pages;
        EXPECT_TRUE(sv.PagingEnabled());
        EXPECT_FALSE(sv.Bounces());
        EXPECT_EQ(sv.ContentSize().width, 4 * W);
        // A height of 0 leaves nothing to scroll up or down, so a drag can only go sideways.
        EXPECT_EQ(sv.ContentSize().height, 0);
        ASSERT_EQ(sv.Subviews().size(), 4u);
        EXPECT_EQ(static_cast<ImageView&>(*sv.Subviews()[3]).Image(), "SportVedioCameraScorllerViewVC4.jpg");
        EXPECT_EQ(sv.Subviews()[3]->Frame().x, 3 * W);
        // A sideways drag only pages.
        for (int k = 0; k < page; k++) sv.DragTo({(k + 0.6) * W, 0});
        // Each drag ended 0.6 of a page on, beyond the half, so paging carried it to the next
        // whole page: from 0 to 0.6 W settles at W. For page 0 there is no drag at all.
        EXPECT_EQ(sv.ContentOffset().x, page * W);
        EXPECT_EQ(root->PresentedViewController(), guide.get());
        Tap(sv);
        // The guide leaves with an animation, so it still counts as presented until the
        // transition's time has passed and the main loop has run.
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        EXPECT_EQ(root->PresentedViewController(), nullptr);
    }
}

}  // namespace

namespace {

// The battery report: level 7 when absent, the session id, and the card's
// free space (hexadecimal megabytes) as the label's size text.
TEST(SportsBatteryReportTest, ReadsLevelSessionAndFreeSpace) {
    // The text is read as hexadecimal with or without 0x: 0x3A98 is 15000 MB, and 15000 / 1024
    // gives 14.65G; "800" is 2048 MB, so 2.00G and not 800M. A size that is malformed, negative,
    // wider than 64 bits or not a string loses only the text, and the rest of the report stands. A
    // percent of 0 stays 0, while an absent one becomes 7. No report comes back if the battery
    // entry is missing or no object, or if the input is not JSON or null.
    struct Case {
        const char* json;
        bool parsed;
        int level, charging;
        const char* session;
        const char* freeText;
    } cases[] = {
        {R"({"Dev.ElectCapacity":{"percent":3,"electable":1,"freecapacity":"0x00003A98"},"SessionID":"0x0b"})",
         true, 3, 1, "0x0b", "idle 14.65G"},
        {R"({"Dev.ElectCapacity":{"freecapacity":"0x1F4"}})", true, 7, 0, nullptr, "idle 500M"},
        {R"({"Dev.ElectCapacity":{"freecapacity":"800"}})", true, 7, 0, nullptr, "idle 2.00G"},
        {R"({"Dev.ElectCapacity":{"freecapacity":"0"}})", true, 7, 0, nullptr, "idle 0K"},
        {R"({"Dev.ElectCapacity":{"freecapacity":"zz"}})", true, 7, 0, nullptr, nullptr},
        {R"({"Dev.ElectCapacity":{"freecapacity":""}})", true, 7, 0, nullptr, nullptr},
        {R"({"Dev.ElectCapacity":{"freecapacity":"-5"}})", true, 7, 0, nullptr, nullptr},
        {R"({"Dev.ElectCapacity":{"freecapacity":"0xFFFFFFFFFFFFFFFFFF"}})", true, 7, 0, nullptr, nullptr},
        {R"({"Dev.ElectCapacity":{"percent":0,"freecapacity":12}})", true, 0, 0, nullptr, nullptr},
        {R"({"Dev.ElectCapacity":5})", false, 0, 0, nullptr, nullptr},
        {R"({"NetWork.OperationMode":{"OpMode":1}})", false, 0, 0, nullptr, nullptr},
        {"not json", false, 0, 0, nullptr, nullptr},
        {nullptr, false, 0, 0, nullptr, nullptr},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        auto r = ParseSportsBatteryReport(c.json, "idle ");
        // Must stop the test on a mismatch, as the lines below read the report through the
        // optional.
        ASSERT_EQ(r.has_value(), c.parsed);
        if (!r) continue;
        EXPECT_EQ(r->level, c.level);
        EXPECT_EQ(r->charging, c.charging);
        // A dash stands for an absent value on both sides, so a missing session or size is
        // compared too and not skipped.
        EXPECT_EQ(r->session.value_or("-"), c.session ? c.session : "-");
        EXPECT_EQ(r->freeText.value_or("-"), c.freeText ? c.freeText : "-");
    }
}

}  // namespace
