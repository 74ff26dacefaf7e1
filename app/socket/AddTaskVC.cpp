/*
 * Builds the form for one timed task, reads it back and sends it. ViewDidLoad creates the controls
 * with a new task's values, and for an existing row reBuildUI then overwrites them from the
 * configuration. The days and the weekly or one-time choice are kept only as the selected state of
 * buttons, while the times are kept in startTime and stopTime beside the button titles.
 * btnConfirmClicked packs all this into a task, puts it into a copied configuration and writes it;
 * OnKivSDKResult then closes the screen or reports the failure.
 */
#include "app/socket/AddTaskVC.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "app/socket/TimedTasks.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;
namespace st = socket_tasks;

namespace {

const Color kLine = Color::RGB(220, 220, 220);

// Every button under |v|, depth first.
void EachButton(View& v, const std::function<void(Button&)>& f) {
    for (auto& s : v.Subviews()) {
        if (auto* b = dynamic_cast<Button*>(s.get())) f(*b);
        EachButton(*s, f);
    }
}

std::shared_ptr<Label> RowLabel(Rect r, const char* key) {
    auto l = std::make_shared<Label>(r, GUI::GUI_TS(key));
    l->SetFont(Font::System(15));
    l->SetBackgroundColor(Color::Clear());
    return l;
}

std::shared_ptr<Button> TimeButton(Rect r, const char* key) {
    auto b = std::make_shared<Button>(r);
    b->SetTitle(GUI::GUI_TS(key));
    b->SetTitleColor(Color::Black());
    b->SetCornerRadius(5);
    b->SetBorderWidth(1);
    b->SetBorderColor(kLine);
    return b;
}

}  // namespace

// ---- the time picker overlay ----

MyDatePickerView::MyDatePickerView(Rect) {
    const double W = kScreenWidth, H = kScreenHeight + 20 - kStatusBarHeight;
    SetFrame({0, 0, W, H});
    SetBackgroundColor(Color::RGB(64, 64, 64, 0.9));
    SetUserInteractionEnabled(true);
    picker = std::make_shared<DatePicker>(Rect{0, 0, W, 200});
    picker->SetCenter({W / 2, H / 2});
    picker->SetBackgroundColor(Color::Gray(0.9));
    AddSubview(picker);
    // One row per button: the member that receives it, its title key, its horizontal centre and
    // the method it calls. One loop can then build both alike.
    struct ButtonPlace {
        std::shared_ptr<Button>* field;
        const char* key;
        double x;
        void (MyDatePickerView::*action)();
    };
    for (const ButtonPlace& s :
         {ButtonPlace{&btnConfirm, TS_KEY("Confirm"), W / 3, &MyDatePickerView::btnConfirmClicked},
          ButtonPlace{&btnCancel, TS_KEY("Cancel"), 2 * W / 3, &MyDatePickerView::btnCancelClicked}}) {
        auto b = std::make_shared<Button>(Rect{0, 0, 80, 35});
        b->SetCenter({s.x, H / 2 + 120 + 35 / 2.0});
        b->SetCornerRadius(5);
        b->SetBackgroundColor(Color::RGB(100, 179, 52));
        b->SetTitle(GUI::GUI_TS(s.key));
        b->SetTitleColor(Color::White());
        auto action = s.action;
        // The button lives inside the overlay: the overlay outlives its actions.
        b->AddAction(kTouchUpInside, [this, action](Control&) {
            // The action can end in myDismiss, which takes the overlay out of its superview; keep
            // holds the object until the member call has returned.
            auto keep = shared_from_this();
            (this->*action)();
        });
        *s.field = b;
        AddSubview(b);
    }
}

void MyDatePickerView::myShowInView(View& v) {
    // The overlay must already be owned by a shared_ptr, as createMyDatePicker makes it, or
    // shared_from_this throws.
    v.AddSubview(shared_from_this());
}

// Only takes the overlay off the screen. The editor's datePicker still owns it, so the next
// opening shows the same picker again.
void MyDatePickerView::myDismiss() {
    ResignFirstResponder(*picker);
    RemoveFromSuperview();
}

// Does not close the overlay itself: the block has to call myDismiss, as the one from
// createMyDatePicker does for both buttons. Without a block a tap has no effect.
void MyDatePickerView::btnConfirmClicked() {
    if (block_) block_(picker->Time());
}

void MyDatePickerView::btnCancelClicked() {
    if (block_) block_(std::nullopt);
}

// ---- the editor ----

void AddTaskVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    devID = AppShared() ? AppShared()->PushSerial() : "";
    ifStartTimeEdit = true;
    setBackgroundImage();
    createNavigationBar();
    createTaskContentView();
    createConfirmButton();
    // Has to come after the create calls, because reBuildUI sets titles and states on the buttons
    // and the switch they make.
    if (open_.cType != -1) reBuildUI();
}

void AddTaskVC::setBackgroundImage() {
    GetView()->SetBackgroundColor(Color::Gray(0.93));
}

void AddTaskVC::createNavigationBar() {
    const double W = kScreenWidth;
    auto strip = std::make_shared<View>(Rect{0, 0, W, 64});
    strip->SetBackgroundColor(Color::RGB(61, 142, 195));
    auto title = std::make_shared<Label>(Rect{(W - 180) / 2, 20, 180, 44},
                                         GUI::GUI_TS(open_.cType == -1 ? "Create_Task" : "time_task"));
    title->SetTextColor(Color::White());
    title->SetAlignment(TextAlignment::Center);
    strip->AddSubview(title);
    btnBack = std::make_shared<Button>(Rect{0, 20, 80, 40});
    btnBack->SetImage("white_back.png");
    btnBack->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    strip->AddSubview(btnBack);
    GetView()->AddSubview(strip);
}

void AddTaskVC::createTaskContentView() {
    const double W = kScreenWidth - 6;
    bg = std::make_shared<View>(Rect{3, 80, W, 350});
    bg->SetBackgroundColor(Color::White());
    bg->SetCornerRadius(6);
    // The controls get a weak reference, so the views do not own the controller that owns them.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Rows of 50 points (the day rows 75), a grey line under each but the last.
    const double rowTop[] = {0, 50, 100, 150, 200, 275, 350};
    // The first and last entries are the edges of the box, which is 350 high, so the lines fall at
    // 50, 100, 150, 200 and 275.
    for (int i = 1; i < 6; i++) {
        auto line = std::make_shared<View>(Rect{0, rowTop[i], W, 1});
        line->SetBackgroundColor(kLine);
        bg->AddSubview(line);
    }
    bg->AddSubview(RowLabel({15, 0, 150, 50}, TS_KEY("trunOn")));
    fSW = std::make_shared<Switch>(Rect{W - 66, 10, 51, 31});
    fSW->SetOn(true);
    fSW->AddTarget(weak, kValueChanged, [this](Control&) { mySwitchValueChanged(); });
    bg->AddSubview(fSW);

    bg->AddSubview(RowLabel({15, 50, 100, 50}, TS_KEY("onTime")));
    // This title and the 9:30 below match the initial startTime 830 and stopTime 930. Confirm
    // sends those numbers and never reads the titles, so a changed default must be changed in both
    // places.
    btnOpenTime = TimeButton({W - 165, 57.5, 150, 35}, TS_KEY("8:30"));
    btnOpenTime->AddTarget(weak, kTouchUpInside, [this](Control&) { btnOpenTimeClicked(); });
    bg->AddSubview(btnOpenTime);
    bg->AddSubview(RowLabel({15, 100, 100, 50}, TS_KEY("offTime")));
    btnCloseTime = TimeButton({W - 165, 107.5, 150, 35}, TS_KEY("9:30"));
    btnCloseTime->AddTarget(weak, kTouchUpInside, [this](Control&) { btnCloseTimeClicked(); });
    bg->AddSubview(btnCloseTime);

    // Makes one round choice button with its caption and adds both to bg. It does not make the two
    // choices exclude each other; btnRepeatClicked and btnOneClicked do. It captures locals by
    // reference, so it must not be kept beyond this method.
    auto choice = [&](double x, const char* key, void (AddTaskVC::*action)()) {
        auto b = std::make_shared<Button>(Rect{x, 162.5, 25, 25});
        b->SetImage("yuan.png", kStateNormal);
        b->SetImage("seleyuan.png", kStateSelected);
        b->AddTarget(weak, kTouchUpInside, [this, action](Control&) { (this->*action)(); });
        bg->AddSubview(b);
        bg->AddSubview(RowLabel({x + 30, 150, 110, 50}, key));
        return b;
    };
    btnRepeat = choice(15, TS_KEY("repeatWeekly"), &AddTaskVC::btnRepeatClicked);
    btnOne = choice(W / 2 + 5, TS_KEY("repeatone"), &AddTaskVC::btnOneClicked);
    btnRepeat->SetSelected(true);
    btnOne->SetSelected(false);

    bg->AddSubview(RowLabel({15, 200, 45, 75}, TS_KEY("on")));
    // The tag base is one below the first tag because the loop counts days from 1: 100 + 1 = 101
    // for the first day and 100 + 7 = 107 for the last.
    createButtonWithFirstFrame({60, 225, 30, 25}, "day", kStartDayTag - 1, *bg);
    bg->AddSubview(RowLabel({15, 275, 45, 75}, TS_KEY("off")));
    createButtonWithFirstFrame({60, 300, 30, 25}, "day", kStopDayTag - 1, *bg);
    GetView()->AddSubview(bg);
}

// Makes a row of seven day buttons, 35 points apart. Day 3 of the switch-on row gets x = 60 + 35 *
// 2 = 130, the pictures day3.png and day3_pressed.png, and tag 103. DayButton and btnDateClicked
// know a day by its tag alone.
void AddTaskVC::createButtonWithFirstFrame(Rect first, const std::string& pictureName, int tagBase,
                                           View& parent) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (int i = 1; i <= 7; i++) {
        auto b = std::make_shared<Button>(Rect{first.x + 35 * (i - 1), first.y, first.width, first.height});
        char normal[64], selected[64];
        std::snprintf(normal, sizeof normal, "%s%i.png", pictureName.c_str(), i);
        std::snprintf(selected, sizeof selected, "%s%i_pressed.png", pictureName.c_str(), i);
        b->SetImage(normal, kStateNormal);
        b->SetImage(selected, kStateSelected);
        b->SetTag(tagBase + i);
        b->AddTarget(weak, kTouchUpInside, [this](Control& c) { btnDateClicked(static_cast<Button&>(c)); });
        parent.AddSubview(b);
    }
}

void AddTaskVC::createConfirmButton() {
    btnConfirm = std::make_shared<Button>(Rect{0, 0, kScreenWidth - 40, 40});
    btnConfirm->SetCenter({kScreenWidth / 2, kScreenHeight - 40});
    btnConfirm->SetBackgroundColor(Color::RGB(230, 60, 50));
    btnConfirm->SetCornerRadius(5);
    btnConfirm->SetTitle(GUI::GUI_TS("Confirm"));
    btnConfirm->SetTitleColor(Color::White());
    btnConfirm->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnConfirmClicked(); });
    GetView()->AddSubview(btnConfirm);
}

// ---- loading a task ----

void AddTaskVC::reBuildUI() {
    // A negative cType stands for a new task, which has no row to load. The sign is checked before
    // the cast to size_t below, where a negative number would become a huge index.
    if (!open_.config || open_.cType < 0) return;
    const PValue::Array& tasks = st::Tasks(*open_.config, open_.tType);
    // A row that is not in the list loads nothing: the controls keep a new task's values.
    if (static_cast<size_t>(open_.cType) >= tasks.size()) return;
    const st::Task t = st::ReadTask(tasks[static_cast<size_t>(open_.cType)]);
    startTime = t.timeStart;
    stopTime = t.timeStop;
    btnOpenTime->SetTitle(Extention::getTimeStringWihtNumber(t.timeStart));
    btnCloseTime->SetTitle(Extention::getTimeStringWihtNumber(t.timeStop));
    fSW->SetOn(t.enable);
    // Both calls also set the weekly and one-time buttons, so the flag in dayStop, read last,
    // decides. Masks saved by btnConfirmClicked carry the same flag in both, so there the order
    // makes no difference.
    refreshWeekBUttonIfStart(true, t.dayStart);
    refreshWeekBUttonIfStart(false, t.dayStop);
}

// Searches only the direct children of bg, which is where createButtonWithFirstFrame puts the
// days. It gives null before the view has loaded, so callers test the result.
std::shared_ptr<Button> AddTaskVC::DayButton(int tag) const {
    if (!bg) return nullptr;
    for (auto& s : bg->Subviews())
        if (s->Tag() == tag) return std::dynamic_pointer_cast<Button>(s);
    return nullptr;
}

// Bit i stands for day i of the row: mask 5 (bits 0 and 2) selects tags 101 and 103 and deselects
// the other five. The st::kOneTime bit is not a day and drives the two choice buttons instead.
void AddTaskVC::refreshWeekBUttonIfStart(bool start, int mask) {
    const int base = start ? kStartDayTag : kStopDayTag;
    for (int i = 0; i < 7; i++)
        if (auto b = DayButton(base + i)) b->SetSelected((mask & (1 << i)) != 0);
    btnOne->SetSelected((mask & st::kOneTime) != 0);
    btnRepeat->SetSelected((mask & st::kOneTime) == 0);
}

// The reverse of refreshWeekBUttonIfStart for the days only: with tags 201 and 207 selected the
// result is 1 + 64 = 65. The one-time flag is left out here, and btnConfirmClicked adds it.
int AddTaskVC::getAbilityOfWeekTimeIfStart(bool start) {
    const int base = start ? kStartDayTag : kStopDayTag;
    int mask = 0;
    for (int i = 0; i < 7; i++)
        if (auto b = DayButton(base + i); b && b->Selected()) mask |= 1 << i;
    return mask;
}

// ---- choices ----

void AddTaskVC::btnRepeatClicked() {
    // The repeat button toggles and the one-time button takes the opposite state, so exactly one
    // of them is selected afterwards. The chosen days stay as they are.
    btnRepeat->SetSelected(!btnRepeat->Selected());
    btnOne->SetSelected(!btnRepeat->Selected());
}

void AddTaskVC::btnOneClicked() {
    // Clears the days of both rows along with the two choice buttons. It must run before the next
    // lines, or it would take away the selection they make.
    EachButton(*bg, [](Button& b) { b.SetSelected(false); });
    btnOne->SetSelected(true);
    btnRepeat->SetSelected(false);
}

// A weekly task may have any number of days, so the tapped one simply toggles. For a one-time task
// the other days of the same row are cleared first: with 103 selected, a tap on 105 leaves 105
// alone and does not touch the 201 to 207 row. A second tap on the chosen day empties its row.
void AddTaskVC::btnDateClicked(Button& b) {
    if (btnOne->Selected()) {
        const bool stopRow = b.Tag() > 199;
        EachButton(*bg, [&](Button& other) {
            if (&other == &b) return;
            const int t = other.Tag();
            if (stopRow ? t > 199 : (t >= 101 && t <= 199)) other.SetSelected(false);
        });
    }
    b.SetSelected(!b.Selected());
}

// ---- times ----

void AddTaskVC::btnOpenTimeClicked() {
    // Must be set before createMyDatePicker, which copies the flag into the block that later
    // receives the time.
    ifStartTimeEdit = true;
    createMyDatePicker();
    datePicker->myShowInView(*GetView());
}

void AddTaskVC::btnCloseTimeClicked() {
    ifStartTimeEdit = false;
    createMyDatePicker();
    datePicker->myShowInView(*GetView());
}

// One overlay serves both times and is created at the first use. Its block is replaced at each
// opening, so the chosen time goes to the button that was tapped last.
void AddTaskVC::createMyDatePicker() {
    if (!datePicker) datePicker = std::make_shared<MyDatePickerView>(Rect{});
    const bool start = ifStartTimeEdit;
    // The block is stored in the overlay and the overlay belongs to this controller, so strong
    // references here would form a cycle that is never freed. Each one is locked and tested when
    // the block runs.
    std::weak_ptr<Button> open = btnOpenTime, close = btnCloseTime;
    std::weak_ptr<View> pickerView = datePicker;
    std::weak_ptr<ViewController> weak = weak_from_this();
    datePicker->setMyDatePickerBlocke([start, open, close, pickerView, weak](std::optional<TimeOfDay> date) {
        auto overlay = std::static_pointer_cast<MyDatePickerView>(pickerView.lock());
        // Cancel changes neither the title nor the stored time.
        if (!date) {
            if (overlay) overlay->myDismiss();
            return;
        }
        AppLog("date " + DatePicker::Format(*date));
        if (auto b = (start ? open : close).lock()) b->SetTitle(DatePicker::Format(*date));
        // Hours and minutes share one decimal number, the form of the initial 830: 8:30 gives 8 *
        // 100 + 30 = 830, and 0:05 gives 5.
        const int64_t value = date->hour * 100 + date->minute;
        if (auto self = std::static_pointer_cast<AddTaskVC>(weak.lock()))
            (start ? self->startTime : self->stopTime) = value;
        if (overlay) overlay->myDismiss();
    });
}

// ---- saving ----

void AddTaskVC::btnConfirmClicked() {
    // The flag goes into both masks, so reading the task back gives the same choice from either
    // one.
    const int oneTime = btnOne->Selected() ? st::kOneTime : 0;
    st::Task t;
    t.dayStart = getAbilityOfWeekTimeIfStart(true) | oneTime;
    t.dayStop = getAbilityOfWeekTimeIfStart(false) | oneTime;
    t.timeStart = static_cast<int>(startTime);
    t.timeStop = static_cast<int>(stopTime);
    t.enable = fSW->On();
    // A weekly task needs a day in at least one of the two rows. Otherwise nothing is sent and the
    // form stays open.
    if (t.dayStart == 0 && t.dayStop == 0) {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Must_Select_Time"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
        return;
    }
    const char* name = st::ConfigName(open_.tType);
    // The opener's object is only read: the change goes into a copy of it.
    const PValue base = open_.config ? *open_.config : PValue(PValue::Dict{});
    PValue::Array tasks = st::Tasks(base, open_.tType);
    if (!name || (open_.cType >= 0 && static_cast<size_t>(open_.cType) >= tasks.size())) {
        // No output, or the row to change is no longer in the list.
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
        return;
    }
    if (open_.cType < 0) {
        // insert needs a position within the list or at its end, so curNum is limited to that
        // range: with 3 tasks, 10 becomes 3 (append) and -1 becomes 0 (first).
        const size_t at =
            static_cast<size_t>(std::clamp<int64_t>(open_.curNum, 0, static_cast<int64_t>(tasks.size())));
        tasks.insert(tasks.begin() + static_cast<std::ptrdiff_t>(at), st::TaskValue(t));
    } else {
        tasks[static_cast<size_t>(open_.cType)] = st::TaskValue(t);
    }
    // The list is moved into the new configuration, so tasks must not be used after this line.
    const PValue value = st::WithTasks(base, open_.tType, std::move(tasks));
    if (open_.cType < 0) AppLog("MZ_CHECK_JSON:" + Extention::dictionaryToJson(value));
    const int ret = st::Write(MsgHandle(), devID, open_.tType, value);
    if (ret < 0) {
        // Refused at once: no result will come.
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
        return;
    }
    // Stays up until OnKivSDKResult gets an answer or the user goes back.
    ProgressHud::Shared().Show("", HudMask::Black);
}

// Takes the progress indicator away for any message, then goes on only with the answer to a task
// write. After a failure the screen stays open with its choices, so the user can confirm again.
void AddTaskVC::OnKivSDKResult(SWndMsg* msg) {
    if (!msg) return;
    ProgressHud::Shared().Dismiss();
    if (msg->id != EMSG_DEV_SET_CONFIG_JSON || !st::IsTaskConfig(msg->szStr)) return;
    if (msg->param1 < 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Setup failed"));
        return;
    }
    AppLog("-------" + std::to_string(open_.tType));
    // The completion carries its own copy of reFreshBlock, so it does not depend on this
    // controller still being alive when it runs.
    DismissViewController(true, [block = open_.reFreshBlock] {
        if (block) block();
    });
}

void AddTaskVC::btnBackClicked() {
    // The indicator is shared by the whole application and would otherwise stay up after this
    // screen has gone. Leaving this way does not call reFreshBlock.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}
