// The shell's small views that no screen creates: the language choice
// (stored row, changed mark, the list shown again a moment later), the cells'
// and headers' switches reporting to delegates that are not kept, and the
// header kept per table and judge number.
#include <memory>
#include <vector>

#include "app/shell/SmallViews.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShellFixture.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Storage.h"

namespace {

using namespace platform;

class SmallViewsTest : public shell_test::ShellTest {};

TEST_F(SmallViewsTest, LanguageChoiceStoresTheRowAndShowsTheListAgainLater) {
    LoginShowControl::ResetForTests();
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    auto screen = std::make_shared<SelectedLanguageViewController>();
    window->SetRootViewController(screen);
    window->MakeKeyAndVisible();
    clock_->RunUntilIdle();
    ASSERT_TRUE(screen->tableView);
    ASSERT_EQ(screen->tableView->NumberOfRows(0), 3);
    EXPECT_EQ(screen->tableView->CellForRow({0, 1})->TextLabel()->Text(), "简体中文");
    EXPECT_EQ(screen->tableView->CellForRow({0, 2})->TextLabel()->Text(), "English");
    EXPECT_EQ(LoginShowControl::getInstance().getLanguage(), 0);
    for (int row : {2, 0, 1}) {
        SCOPED_TRACE(row);
        screen->SetTitle("");
        screen->tableView->SelectRow({0, row});
        EXPECT_EQ(UserDefaults::Standard().StringForKey("selectedLanguage"), std::to_string(row));
        EXPECT_EQ(LoginShowControl::getInstance().getLanguage(), 1);
        clock_->Advance(SelectedLanguageViewController::kReloadDelayMs - 1);
        EXPECT_EQ(screen->Title(), "") << "not yet";
        clock_->Advance(1);
        clock_->RunUntilIdle();
        EXPECT_EQ(screen->Title(), GUI::GUI_TS("Select_language"));
    }
    // A screen gone before the moment passes is left alone.
    screen->tableView->SelectRow({0, 2});
    window->SetRootViewController(nullptr);
    std::weak_ptr<SelectedLanguageViewController> weak = screen;
    screen.reset();
    EXPECT_TRUE(weak.expired());
    clock_->Advance(SelectedLanguageViewController::kReloadDelayMs);
    clock_->RunUntilIdle();
    LoginShowControl::ResetForTests();
}

struct Recorder : AttachedCellDelegate, HeaderVIewDelegate, MZHeadViewDelegate {
    std::vector<const void*> got;
    void selectChannel(Switch& s) override { got.push_back(&s); }
    void headerViewSwitchValueChanged(Switch& s) override { got.push_back(&s); }
    void viewClicked(MZHeadView& h) override { got.push_back(&h); }
};

TEST_F(SmallViewsTest, SwitchesAndTapsReachDelegatesThatAreNotKept) {
    auto rec = std::make_shared<Recorder>();
    AttachedCell attached("attached");
    attached.delegate = rec;
    EXPECT_EQ(attached.ContentView()->BackgroundColor(), Color::Gray(240 / 255.0));
    auto header = HeaderVIew::initWithFrame({0, 0, kScreenWidth, 44});
    header->delegate = rec;
    EXPECT_EQ(header->mySwitch->Frame().x + header->mySwitch->Frame().width, kScreenWidth - 10);
    auto table = std::make_shared<TableView>(Rect{0, 0, kScreenWidth, 400});
    auto head = MZHeadView::headViewWithTableView(table, 1);
    head->delegate = rec;
    attached.mySwitch->Tap({});
    header->mySwitch->Tap({});
    head->Tap({100, 20});
    clock_->Advance(1000);
    clock_->RunUntilIdle();
    EXPECT_EQ(rec->got,
              (std::vector<const void*>{attached.mySwitch.get(), header->mySwitch.get(), head.get()}));
    rec.reset();
    attached.mySwitch->Tap({});  // no delegate any more: nothing happens
    header->mySwitch->Tap({});
    EXPECT_TRUE(attached.mySwitch->On() == false && header->mySwitch->On() == false);

    MainCell main("main");
    EXPECT_TRUE(main.imgView->Hidden());
    EXPECT_EQ(main.titleLabel->GetFont().size, 16);
    EXPECT_EQ(main.infoLabel->GetFont().size, 12);
}

TEST_F(SmallViewsTest, HeadersAreReusedPerTableAndJudgeNumberOnceOffScreen) {
    auto table = std::make_shared<TableView>(Rect{0, 0, kScreenWidth, 400});
    auto other = std::make_shared<TableView>(Rect{0, 0, kScreenWidth, 400});
    auto one = MZHeadView::headViewWithTableView(table, 1);
    EXPECT_EQ(one->ReuseIdentifier(), "myIdentifier1");
    table->AddSubview(one);  // on screen: not handed out again
    auto two = MZHeadView::headViewWithTableView(table, 1);
    EXPECT_NE(two, one);
    one->RemoveFromSuperview();
    EXPECT_EQ(MZHeadView::headViewWithTableView(table, 1), one);
    auto second = MZHeadView::headViewWithTableView(table, 2);
    EXPECT_EQ(second->ReuseIdentifier(), "myIdentifier2");
    EXPECT_NE(second, one);
    EXPECT_NE(MZHeadView::headViewWithTableView(other, 1), one) << "another table's";
    EXPECT_EQ(one->titleLabel->GetFont().size, 16);
}

TEST_F(SmallViewsTest, ImageScreenIsYellow) {
    ImageVC vc;
    EXPECT_EQ(vc.GetView()->BackgroundColor(), (Color{1, 1, 0, 1}));
}

}  // namespace
