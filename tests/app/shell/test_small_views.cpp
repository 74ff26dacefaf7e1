// The shell's small views that no screen creates: the language choice
// (stored row, changed mark, the list shown again a moment later), the cells'
// and headers' switches reporting to delegates that are not kept, and the
// header kept per table and judge number.
#include <memory>
#include <vector>

#include "app/shell/ShellProbe.h"
#include "app/shell/SmallViews.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShellFixture.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Storage.h"
#include "support/screen_kit.h"

namespace {

using namespace platform;

// Adds nothing to the base fixture; the tests share its manual clock_, so delayed work runs only
// when a test advances the time.
class SmallViewsTest : public shell_test::ShellTest {};

TEST_F(SmallViewsTest, LanguageChoiceStoresTheRowAndShowsTheListAgainLater) {
    // The singleton outlives a test, and each choice below leaves getLanguage() at 1, so it is
    // reset here for the check for 0 and again at the end.
    LoginShowControl::ResetForTests();
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto screen = std::make_shared<SelectedLanguageViewController>();
    window->SetRootViewController(screen);
    window->MakeKeyAndVisible();
    clock_->RunUntilIdle();
    const TableView* list = SelectedLanguageProbe(*screen).List();
    ASSERT_TRUE(list);
    // The probe hands out a const table; looking the same one up in the screen's tree gives a
    // pointer through which cells can be asked for.
    auto* shown = screen_kit::Find<TableView>(*screen, *list);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->NumberOfRows(0), 3);
    EXPECT_EQ(shown->CellForRow({0, 1})->TextLabel()->Text(), "简体中文");
    EXPECT_EQ(shown->CellForRow({0, 2})->TextLabel()->Text(), "English");
    EXPECT_EQ(LoginShowControl::getInstance().getLanguage(), 0);
    // The stored string follows the row ("2", "0", "1") while getLanguage() is 1 each time: it
    // marks that a choice was made, not which one.
    for (int row : {2, 0, 1}) {
        SCOPED_TRACE(row);
        // An emptied title makes the delayed refresh visible. Without this, the second and third
        // rounds would find the title left by the round before.
        screen->SetTitle("");
        ASSERT_TRUE(screen_kit::SelectRow(*screen, *list, row));
        EXPECT_EQ(UserDefaults::Standard().StringForKey("selectedLanguage"), std::to_string(row));
        EXPECT_EQ(LoginShowControl::getInstance().getLanguage(), 1);
        clock_->Advance(SelectedLanguageViewController::kReloadDelayMs - 1);
        EXPECT_EQ(screen->Title(), "") << "not yet";
        clock_->Advance(1);
        clock_->RunUntilIdle();
        EXPECT_EQ(screen->Title(), GUI::GUI_TS("Select_language"));
    }
    // A screen gone before the moment passes is left alone.
    ASSERT_TRUE(screen_kit::SelectRow(*screen, *list, 2));
    // The window and the local pointer both own the screen, so both must let go before it can
    // expire. The choice just made is still pending, so expiry also shows that the waiting work
    // does not own the screen. list and shown point into it and must not be used afterwards.
    window->SetRootViewController(nullptr);
    std::weak_ptr<SelectedLanguageViewController> weak = screen;
    screen.reset();
    EXPECT_TRUE(weak.expired());
    clock_->Advance(SelectedLanguageViewController::kReloadDelayMs);
    clock_->RunUntilIdle();
    LoginShowControl::ResetForTests();
}

// One list for all three delegate kinds keeps the order of the reports as well as the senders. The
// addresses are only compared, never followed.
struct Recorder : AttachedCellDelegate, HeaderVIewDelegate, MZHeadViewDelegate {
    std::vector<const void*> got;
    void selectChannel(Switch& s) override { got.push_back(&s); }
    void headerViewSwitchValueChanged(Switch& s) override { got.push_back(&s); }
    void viewClicked(MZHeadView& h) override { got.push_back(&h); }
};

TEST_F(SmallViewsTest, SwitchesAndTapsReachDelegatesThatAreNotKept) {
    auto rec = std::make_shared<Recorder>();
    AttachedCell attached("attached");
    attached.SetDelegate(rec);
    EXPECT_EQ(attached.ContentView()->BackgroundColor(), Color::Gray(240 / 255.0));
    auto header = HeaderVIew::initWithFrame({0, 0, kScreenWidth, 44});
    header->SetDelegate(rec);
    const Switch& headerSwitch = HeaderViewProbe(*header).Switch();
    EXPECT_EQ(headerSwitch.Frame().x + headerSwitch.Frame().width, kScreenWidth - 10);
    auto table = std::make_shared<TableView>(Rect{0, 0, kScreenWidth, 400});
    auto head = MZHeadView::headViewWithTableView(table, 1);
    head->SetDelegate(rec);
    const Switch& attachedSwitch = AttachedCellProbe(attached).Switch();
    ASSERT_TRUE(screen_kit::TapIn(attached, attachedSwitch));
    ASSERT_TRUE(screen_kit::TapIn(*header, headerSwitch));
    head->Tap({100, 20});
    // Time passes before the comparison, so a late or repeated report within that second would
    // also show up in the list.
    clock_->Advance(1000);
    clock_->RunUntilIdle();
    EXPECT_EQ(rec->got, (std::vector<const void*>{&attachedSwitch, &headerSwitch, head.get()}));
    // This was the test's only owning pointer; the taps that follow reach views whose delegate is
    // gone.
    rec.reset();
    ASSERT_TRUE(screen_kit::TapIn(attached, attachedSwitch));  // no delegate any more: nothing happens
    ASSERT_TRUE(screen_kit::TapIn(*header, headerSwitch));
    // Each switch has had two taps, one with a delegate and one without, and must end up off.
    EXPECT_TRUE(attachedSwitch.On() == false && headerSwitch.On() == false);

    MainCell main("main");
    EXPECT_TRUE(MainCellProbe(main).Picture().Hidden());
    EXPECT_EQ(MainCellProbe(main).Title().GetFont().size, 16);
    EXPECT_EQ(MainCellProbe(main).Info().GetFont().size, 12);
}

TEST_F(SmallViewsTest, HeadersAreReusedPerTableAndJudgeNumberOnceOffScreen) {
    auto table = std::make_shared<TableView>(Rect{0, 0, kScreenWidth, 400});
    auto other = std::make_shared<TableView>(Rect{0, 0, kScreenWidth, 400});
    auto one = MZHeadView::headViewWithTableView(table, 1);
    EXPECT_EQ(one->ReuseIdentifier(), "myIdentifier1");
    table->AddSubview(one);  // on screen: not handed out again
    auto two = MZHeadView::headViewWithTableView(table, 1);
    EXPECT_NE(two, one);
    // Leaving the superview is enough to make a header available again, and the next call must
    // return this very one, although two was made for the same table and number.
    one->RemoveFromSuperview();
    EXPECT_EQ(MZHeadView::headViewWithTableView(table, 1), one);
    auto second = MZHeadView::headViewWithTableView(table, 2);
    EXPECT_EQ(second->ReuseIdentifier(), "myIdentifier2");
    // one is off screen by now, so the different judge number, not its being in use, must account
    // for a different header.
    EXPECT_NE(second, one);
    EXPECT_NE(MZHeadView::headViewWithTableView(other, 1), one) << "another table's";
    EXPECT_EQ(MZHeadViewProbe(*one).Title().GetFont().size, 16);
}

TEST_F(SmallViewsTest, ImageScreenIsYellow) {
    ImageVC vc;
    EXPECT_EQ(vc.GetView()->BackgroundColor(), (Color{1, 1, 0, 1}));
}

}  // namespace
