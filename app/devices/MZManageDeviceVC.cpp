/*
 * Builds two screens that share a background and a navigation bar: a table of fixed rows, and a
 * grid of buttons presented over it from the add button. The list fills its row array first and
 * then reloads the table, whose data source callbacks read that array. The grid is pure arithmetic
 * on the screen width: the column count decides the gap, and both decide each button's frame. Both
 * screens close by dismissing themselves.
 */
#include "app/devices/MZManageDeviceVC.h"

#include <cmath>

#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {

// The bar of both screens: a back button, a title and, on the list, the add
// button.
void AddBar(ViewController& vc, View& v, const char* titleKey, std::function<void()> back,
            std::function<void()> add) {
    auto bar =
        JudgeSystemVersion::createByJudgeSystemVersionWithIOS7(Rect{0, kStatusBarHeight, kScreenWidth, 40});
    auto item = std::make_shared<NavigationItem>();
    auto backBtn = std::make_shared<Button>(Rect{0, 0, 80, 40});
    // The arrow is a 20 point picture inside an 80 by 40 button, so the area that takes the tap is
    // much larger than what shows.
    backBtn->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    backBtn->AddTarget(vc.weak_from_this(), kTouchUpInside, [back](Control&) { back(); });
    item->leftView = backBtn;
    auto title = std::make_shared<Label>(Rect{0, 0, 180, 30}, GUI::GUI_TS(titleKey));
    title->SetAlignment(TextAlignment::Center);
    item->titleView = title;
    bar->PushItem(item);
    v.AddSubview(bar);
    // The grid screen passes nullptr, which makes an empty std::function that tests false, so its
    // bar gets no add button.
    if (add) {
        bar->AddSubview(std::make_shared<ImageView>(Rect{kScreenWidth - 50, 5, 30, 30}, "MZ_Add.png"));
        // Added after the picture and wider than it, so the button lies on top and takes the tap:
        // at width 320 the picture spans 270 to 300 and the button 250 to 310.
        auto addBtn = std::make_shared<Button>(Rect{kScreenWidth - 70, 0, 60, 40});
        addBtn->AddTarget(vc.weak_from_this(), kTouchUpInside, [add](Control&) { add(); });
        bar->AddSubview(addBtn);
    }
}

std::shared_ptr<View> Background() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto status = std::make_shared<View>(Rect{0, 0, kScreenWidth, kStatusBarHeight});
    status->SetBackgroundColor(Color::Gray(230 / 255.0));
    v->AddSubview(status);
    return v;
}

}  // namespace

MZManageDeviceCell::MZManageDeviceCell(const std::string& reuseId) : TableViewCell(reuseId) {
    imgHeadView = std::make_shared<ImageView>(Rect{10, 5, 70, 50});
    labName = std::make_shared<Label>(Rect{80, 10, kScreenWidth - 90, 35}, "");
    ContentView()->AddSubview(imgHeadView);
    ContentView()->AddSubview(labName);
}

void MZManageDeviceVC::requestNetData() {
    // Clearing first keeps the list at kRows entries however often this is called.
    _myDeviceArray.clear();
    for (int i = 0; i < kRows; i++) _myDeviceArray.push_back({"socket_list_item_bg.png", "我是一只猫", ""});
}

void MZManageDeviceVC::LoadView() {
    auto v = Background();
    SetView(v);
    AddBar(
        *this, *v, "Manage_Device", [this] { btnBackClicked(); }, [this] { btnAddClicked(); });
    requestNetData();
    _myDeviceTable = std::make_shared<TableView>(Rect{0, 64, kScreenWidth, kScreenHeight - 64});
    // shared_from_this needs the controller to be owned by a shared_ptr already; the cast to the
    // concrete class comes first because the base pointer does not convert to the two table
    // interfaces.
    auto self = std::static_pointer_cast<MZManageDeviceVC>(shared_from_this());
    _myDeviceTable->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    _myDeviceTable->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    v->AddSubview(_myDeviceTable);
    _myDeviceTable->ReloadData();
}

std::shared_ptr<TableViewCell> MZManageDeviceVC::CellForRow(TableView& t, IndexPath p) {
    auto cell =
        std::dynamic_pointer_cast<MZManageDeviceCell>(t.DequeueReusableCell(MZManageDeviceCell::kReuseId));
    // The cast gives null both when there is no cell to reuse and when it is of another class. A
    // reused cell still holds its former row, so picture and name are both set below.
    if (!cell) cell = std::make_shared<MZManageDeviceCell>();
    cell->imgHeadView->SetImage(_myDeviceArray[p.row].imgName);
    cell->labName->SetText(_myDeviceArray[p.row].devName);
    return cell;
}

void MZManageDeviceVC::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

void MZManageDeviceVC::btnAddClicked() {
    PresentViewController(std::make_shared<MZAddManageDeviceVC>(), true);
}

int MZAddManageDeviceVC::Columns(double width) {
    // Each column needs 100 points plus a gap of 15, and one more 15 closes the row: 320 gives 305
    // / 115, so 2 columns. The width must be at least 130, or the result is 0 and ButtonFrame
    // divides by it.
    return static_cast<int>(std::floor((width - 15) / 115));
}

double MZAddManageDeviceVC::Gap(double width) {
    const int v = Columns(width);
    // Spreads the left-over width over the gaps between and outside the columns: at 320, (320 -
    // 200) / 3 = 40.
    return (width - kButtonSize * v) / (v + 1);
}

Rect MZAddManageDeviceVC::ButtonFrame(int i, double width) {
    const int v = Columns(width);
    const double a = Gap(width);
    // Column is i % v and row is i / v. At width 320, button 3 is in column 1 of row 1, at x = 100
    // + 40 * 2 = 180 and y = 140; the first row starts at y = 0.
    return Rect{(i % v) * kButtonSize + a * ((i % v) + 1), (a + kButtonSize) * (i / v), kButtonSize,
                kButtonSize};
}

double MZAddManageDeviceVC::ContentHeight(double width) {
    const double a = Gap(width);
    return (a + kButtonSize) * (kButtons / Columns(width) + 1);
}

void MZAddManageDeviceVC::LoadView() {
    auto v = Background();
    SetView(v);
    AddBar(
        *this, *v, "AddDevice", [this] { btnBackClicked(); }, nullptr);
    _myBtnView = std::make_shared<View>(Rect{0, 64, kScreenWidth, kScreenHeight - 64});
    for (int i = 0; i < kButtons; i++) {
        auto b = std::make_shared<Button>(ButtonFrame(i, kScreenWidth));
        // The tag, 100 to 108, is what tells the buttons apart in the shared handler.
        b->SetTag(100 + i);
        b->SetBackgroundImage("MZ_AlarmInfo.png");
        b->AddTarget(weak_from_this(), kTouchUpInside,
                     [this](Control& c) { btnDeviceClicked(static_cast<Button&>(c)); });
        _myBtnView->AddSubview(b);
    }
    v->AddSubview(_myBtnView);
}

void MZAddManageDeviceVC::btnBackClicked() {
    DismissViewController(true);
}

void MZAddManageDeviceVC::btnDeviceClicked(Button& b) {
    AppLog("==========clicked button with tag:" + std::to_string(b.Tag()) + " ==========");
}
