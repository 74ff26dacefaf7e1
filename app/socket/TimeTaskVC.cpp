/*
 * Builds the task list screen, fills it from the device and sends deletions back. A read starts in
 * getTimeTaskInfo and is answered later in OnKivSDKResult, which hands it to OnRead; that replaces
 * config and numRow together and reloads the table. Rows, the editor and deletion all work from
 * this pair. A deletion does not touch config: it sends a changed copy, and the answer to that
 * write starts a new read, so the table follows what the device reports.
 */
#include "app/socket/TimeTaskVC.h"

#include <functional>

#include "app/shell/AppShared.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LongPressTable.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "app/socket/AddTaskVC.h"
#include "app/socket/TimeTaskCells.h"
#include "app/socket/TimedTasks.h"
#include "platform/Application.h"
#include "platform/LongPress.h"

using namespace platform;
namespace st = socket_tasks;

namespace {

constexpr const char* kCellId = "TaskCell";

}  // namespace

void TimeTaskVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    // Taken once and used for each later read and write of this screen, so it has to be set before
    // getTimeTaskInfo below.
    devID = AppShared() ? AppShared()->PushSerial() : "";
    config = std::make_shared<PValue>(PValue::Dict{});
    numRow = 0;
    setBackgroundImage();
    createNavigationBar();
    createMyTableViewTask();
    createConfirmButton();
    // Comes last: the views and devID are in place before a result can arrive.
    getTimeTaskInfo();
}

void TimeTaskVC::setBackgroundImage() {
    GetView()->SetBackgroundColor(Color::White());
}

void TimeTaskVC::createNavigationBar() {
    const double W = kScreenWidth;
    auto bar = JudgeSystemVersion::createByJudgeSystemVersionWithIOS7({0, kStatusBarHeight, W, 40});
    auto item = std::make_shared<NavigationItem>();
    // The arrow is only a picture; the taps are handled by the clear 80 x 40 button that becomes
    // the left view.
    auto arrow = std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png");
    bar->AddSubview(arrow);
    auto title = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, GUI::GUI_TS(st::TitleKey(tType)));
    title->SetBackgroundColor(Color::Clear());
    title->SetAlignment(TextAlignment::Center);
    item->titleView = title;
    // The screen owns these buttons, so a strong pointer to the screen held by their handlers
    // would keep both alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    backButton = std::make_shared<Button>(Rect{0, 0, 80, 40});
    backButton->SetBackgroundColor(Color::Clear());
    backButton->AddTarget(weak, kTouchUpInside, [this](Control&) { btnBackClicked(); });
    item->leftView = backButton;
    addButton = std::make_shared<Button>(Rect{0, 0, 40, 40});
    addButton->SetBackgroundImage("add.png");
    addButton->AddTarget(weak, kTouchUpInside, [this](Control&) { addTaskAction(); });
    item->rightView = addButton;
    bar->PushItem(item);
    GetView()->AddSubview(bar);
}

void TimeTaskVC::createMyTableViewTask() {
    // The 40 is the height of the bar made in createNavigationBar; change the two together.
    const double top = kStatusBarHeight + 40;
    auto table =
        std::make_shared<LongPressTable>(Rect{0, top, kScreenWidth, kScreenHeight - top}, TableStyle::Plain);
    // The table is a member of this screen, so its handler holds the screen weakly. The cast back
    // from ViewController holds because the pointer came from this very object.
    table->SetOnLongPress([weak = weak_from_this()](Point p) {
        if (auto self = weak.lock()) static_cast<TimeTaskVC&>(*self).longPressGestureAction(p);
    });
    table->SetRowHeight(TimeTaskCell::kRowHeight);
    table->RegisterCell(kCellId, [](const std::string& id) { return std::make_shared<TimeTaskCell>(id); });
    // shared_from_this gives a ViewController, which has to become a TimeTaskVC again before it
    // can be turned into either table interface.
    auto self = std::static_pointer_cast<TimeTaskVC>(shared_from_this());
    table->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    // A one-point light grey line as the footer.
    table->SetSectionFooterHeight(1);
    myTaskTV = table;
    GetView()->AddSubview(table);
}

// Must run after createMyTableViewTask: the table reaches down to the bottom of the screen, and
// the button, centred 40 points above that edge, has to lie over it.
void TimeTaskVC::createConfirmButton() {
    confirmButton = std::make_shared<Button>(Rect{0, 0, 80, 35});
    confirmButton->SetCenter({kScreenWidth / 2, kScreenHeight - 40});
    confirmButton->SetCornerRadius(5);
    confirmButton->SetBackgroundColor(Color::RGB(100, 179, 52));
    confirmButton->SetTitle(GUI::GUI_TS("Confirm"));
    confirmButton->SetTitleColor(Color::White());
    confirmButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnConfirmClicked(); });
    GetView()->AddSubview(confirmButton);
}

// ---- reading and results ----

void TimeTaskVC::getTimeTaskInfo() {
    // An unknown output sends nothing: no indicator that nothing would take away.
    const char* name = st::ConfigName(tType);
    if (!name) return;
    ProgressHud::Shared().Show("", HudMask::Black);
    // The return value only tells whether the request was taken; the configuration itself arrives
    // in OnKivSDKResult.
    const int ret = st::Read(MsgHandle(), devID, tType);
    if (ret < 0) {
        // Refused at once: no result will come to take the indicator away.
        ProgressHud::Shared().Dismiss();
        Context().Errors().ShowNError(ret, name, "Get_Failed");
    }
}

void TimeTaskVC::OnKivSDKResult(SWndMsg* msg) {
    if (!msg) return;
    ProgressHud::Shared().Dismiss();
    // Messages about other configurations end here, after the indicator has been taken away.
    if (!st::IsTaskConfig(msg->szStr)) return;
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        // A failed write is reported and then read again like a successful one, so the list
        // returns to what the device holds.
        if (msg->param1 < 0) Context().Errors().ShowNError(msg->param1, msg->szStr, "Save Failed");
        getTimeTaskInfo();
    } else if (msg->id == EMSG_DEV_GET_CONFIG_JSON) {
        OnRead(msg);
    }
}

void TimeTaskVC::OnRead(SWndMsg* msg) {
    // On an error, or on text that is no dictionary, config, numRow and the table keep their last
    // good state.
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, "Get_Failed");
        return;
    }
    std::optional<PValue> parsed = XValue::ToDictionary(msg->pObject ? msg->pObject : "");
    if (!parsed) return;
    // The editor holding the previous object keeps it: this is a new one.
    config = std::make_shared<PValue>(std::move(*parsed));
    // Counted from the object just stored, so that rows and array indexes agree. A missing array
    // counts as 0.
    numRow = static_cast<int32_t>(st::Tasks(*config, tType).size());
    // Also reached after the last task was deleted, since that write ends in a read. The alert has
    // no delegate, so its answer changes nothing.
    if (numRow == 0) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Timing_Task_Tips"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
    }
    // Only after config and numRow are both new, because NumberOfRows and CellForRow read them
    // during the reload.
    if (myTaskTV) myTaskTV->ReloadData();
}

// ---- rows ----

std::shared_ptr<TableViewCell> TimeTaskVC::CellForRow(TableView& table, IndexPath p) {
    // The cast relies on kCellId being registered for TimeTaskCell alone.
    auto cell = std::static_pointer_cast<TimeTaskCell>(table.DequeueReusableCell(kCellId));
    if (!cell) cell = std::make_shared<TimeTaskCell>(kCellId);
    // A reference into config, not a copy; it must not be kept beyond this call, as the next read
    // replaces the object.
    const PValue::Array& tasks = st::Tasks(*config, tType);
    // A row outside the array, such as row 3 of 3 tasks, gets an empty value instead of an access
    // past the end.
    cell->setTask(p.row >= 0 && static_cast<size_t>(p.row) < tasks.size() ? tasks[static_cast<size_t>(p.row)]
                                                                          : PValue());
    return cell;
}

double TimeTaskVC::HeightForRow(TableView&, IndexPath) {
    return TimeTaskCell::kRowHeight;
}

void TimeTaskVC::DidSelectRow(TableView&, IndexPath p) {
    OpenEditor(p.row);
}

// ---- adding and changing ----

void TimeTaskVC::addTaskAction() {
    // The limit is kMaxTasks, 10, whatever the text key's name suggests. At the limit the alert
    // replaces the editor.
    if (numRow == st::kMaxTasks) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("warning"), GUI::GUI_TS("Exist_Three_Task"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("Confirm"),
                                             std::vector<std::string>{});
        a->Show();
        return;
    }
    // -1 stands for a new task; DidSelectRow passes the index of an existing one, which is 0 or
    // more.
    OpenEditor(-1);
}

void TimeTaskVC::OpenEditor(int cType) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    AddTaskVC::Opening o;
    o.cType = cType;
    o.config = config;
    o.curNum = numRow;
    o.tType = tType;
    // Held weakly, since the editor could still run this after the list screen is gone.
    o.reFreshBlock = [weak] {
        if (auto self = weak.lock()) static_cast<TimeTaskVC&>(*self).getTimeTaskInfo();
    };
    auto vc = std::make_shared<AddTaskVC>(std::move(o));
    editor = vc;
    PresentViewController(vc, true);
}

// ---- deleting ----

void TimeTaskVC::longPressGestureAction(Point p) {
    if (!myTaskTV) return;
    // Finds the pressed row by testing each row's rectangle. A press that hits no row leaves the
    // selection alone and asks nothing.
    for (int i = 0; i < myTaskTV->NumberOfRows(0); i++) {
        if (!myTaskTV->RectForRow({0, i}).Contains(p)) continue;
        // Remembered here because the answer to the alert comes later, without a row.
        mySelectedNum = i;
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("delete ready"),
                                             std::static_pointer_cast<AlertViewDelegate>(
                                                 std::static_pointer_cast<TimeTaskVC>(shared_from_this())),
                                             GUI::GUI_TS("Cancel"),
                                             std::vector<std::string>{GUI::GUI_TS("Confirm")});
        a->SetTag(kDeleteAlertTag);
        a->Show();
        return;
    }
}

void TimeTaskVC::ClickedButtonAtIndex(AlertView& a, int index) {
    // The tag ties the answer to the delete question; cancelling leaves everything as it is.
    if (a.Tag() != kDeleteAlertTag || index == a.CancelButtonIndex()) return;
    DeleteSelected();
}

void TimeTaskVC::DeleteSelected() {
    // A copy, so config still shows the old list if the write fails.
    PValue::Array tasks = st::Tasks(*config, tType);
    // Checked again because a read may have shortened the list while the question was open: with
    // row 2 chosen and 2 tasks left, nothing is deleted.
    if (mySelectedNum < 0 || mySelectedNum >= numRow || mySelectedNum >= static_cast<int64_t>(tasks.size()))
        return;
    tasks.erase(tasks.begin() + mySelectedNum);
    // The indicator is shown only for a write that was taken, because only then does an answer
    // come to remove it.
    if (Write(st::WithTasks(*config, tType, std::move(tasks))))
        ProgressHud::Shared().Show("", HudMask::Black);
}

// True means only that the call was accepted. The device's verdict comes later in OnKivSDKResult
// and may still be an error.
bool TimeTaskVC::Write(const PValue& value) {
    const char* name = st::ConfigName(tType);
    if (!name) return false;
    const int ret = st::Write(MsgHandle(), devID, tType, value);
    if (ret < 0) {
        Context().Errors().ShowNError(ret, name, "Save Failed");
        return false;
    }
    return true;
}

// ---- leaving ----

void TimeTaskVC::btnBackClicked() {
    // The indicator is shared by the whole app, so it would otherwise stay up after this screen
    // has left.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}

void TimeTaskVC::btnConfirmClicked() {
    // There is nothing left to save: a deletion is written as soon as its question is confirmed.
    btnBackClicked();
}
