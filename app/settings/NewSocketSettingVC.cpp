/*
 * Builds the rows of an accessory's settings list for its kind, asks the device for the arm state
 * and three further configurations, and handles the answers. ViewDidLoad fills parallel arrays in
 * which one index stands for the same row; the table callbacks and DidSelectRow read them by that
 * index. A flip of the arm switch goes through WriteArm, which shows the new state at once, while
 * armAsRead_ keeps the last confirmed one for a refused write. Answers arrive in OnKivSDKResult,
 * told apart by message id and configuration name, and may redraw the table, raise an alert or
 * close the list.
 */
#include "app/settings/NewSocketSettingVC.h"

#include "app/settings/AboutSettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {
constexpr int kHotspotLogin = 1;
// Negative like the other errors of the arm read, but answered with a tagged alert whose button
// closes the list, not with the plain error message.
constexpr int kLoginRefused = -11301;
constexpr int kTimeoutMs = 15000;
constexpr int64_t kCloseDelayMs = 100;
constexpr const char* kArm = "PowerSocket.Arm";
// The order counts: OnKivSDKResult judges the answer to entry 0 by other rules than those to
// entries 1 and 2.
constexpr const char* kChecks[] = {"PowerSocket.Image", "PowerSocket.BanLed", "PowerSocket.Sensitive"};

// Measured in the font and at the width CellForRow gives the info label, so the row height and the
// label's wrapping agree. A change to the font size or to the 110 has to be made in both places.
Size InfoSize(const std::string& text) {
    return MeasureText(text, Font::System(12), kScreenWidth - 110, 200);
}
}  // namespace

// ---- NewSocketSettingVC ----

NewSocketSettingVC::NewSocketSettingVC(int type, std::string name) : type(type), name(std::move(name)) {}

// snprintf returns the length without the terminating zero, so n + 1 copies that zero into the
// string too. With the switch on, the text has 13 characters and the returned string has size 14,
// which WriteArm passes on as the length.
std::string NewSocketSettingVC::GuardBody(bool on) {
    char body[128];
    const int n = snprintf(body, sizeof body, "{\n\"Guard\":%d\n}", on ? 1 : 0);
    return std::string(body, static_cast<size_t>(n) + 1);
}

bool NewSocketSettingVC::HotspotLogin() const {
    return Context().Marks().getLoginType() == kHotspotLogin;
}

void NewSocketSettingVC::ViewDidLoad() {
    // Not the base class's start: the list registers for no notification.
    if (type == DeviceKind::kSocket) {
        iamgeArr = {"二维码", "报警", "密码修改", "电量", "指示灯", "关于设备"};
        // Kept in step with the icon names above: index i has to mean the same row in both. With
        // any other type both stay empty and the table shows no rows.
        rows_ = {Row::Code, Row::Alarm, Row::Password, Row::Energy, Row::Picture, Row::About};
    } else if (type == DeviceKind::kBulbSocket) {
        iamgeArr = {"二维码", "密码修改", "关于设备"};
        rows_ = {Row::Code, Row::Password, Row::About};
    }
    // Has to come before the requests below, which are addressed by this serial; without an
    // AppShared() it stays empty.
    if (AppShared()) devID = AppShared()->PushSerial();
    for (const char* check : kChecks)
        KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), check, 4096, -1, kTimeoutMs, 0);
    _devArray.clear();
    arrayInfo.clear();
    for (Row r : rows_) {
        const char *title = "", *info = "";
        switch (r) {
            case Row::Code:
                title = TS_KEY("TWBC_Socket"), info = TS_KEY("device_code_alarm");
                break;
            case Row::Alarm:
                title = TS_KEY("Alarm_Setting"), info = TS_KEY("Socket_Alarm_Prompt");
                break;
            case Row::Password:
                title = TS_KEY("Change_Device_PW1"), info = TS_KEY("pwd_modify_alarm");
                break;
            case Row::Energy:
                title = TS_KEY("workrecord"), info = TS_KEY("workrecord_alarm");
                break;
            case Row::Picture:
                title = TS_KEY("About_sz"), info = TS_KEY("About_sz_Info");
                break;
            case Row::About:
                title = TS_KEY("about_dev"), info = TS_KEY("about_dev_alarm");
                break;
        }
        // The arm state is unknown until its answer comes, and the switch shows off meanwhile.
        _devArray.push_back(RowState{GUI::GUI_TS(title), std::nullopt});
        arrayInfo.push_back(GUI::GUI_TS(info));
    }
    // Sent for a bulb socket as well, though that list has no alarm row: the answer is also what
    // takes the black HUD down. Its handler reloads _devInfoTV, which is built further below, so
    // it has to run after this method is done.
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kArm, 1024, -2, kTimeoutMs, 0);
    ProgressHud::Shared().Show("", HudMask::Black);

    auto v = GetView();
    v->SetBackgroundColor(Color::RGB(250, 250, 250));
    auto bar = std::make_shared<ImageView>(Rect{0, 20, kScreenWidth, 40}, "WhiteNav.png");
    bar->SetUserInteractionEnabled(true);
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    auto title = std::make_shared<Label>(Rect{(kScreenWidth - 180) / 2, 5, 180, 30}, GUI::GUI_TS("Settings"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(back);
    v->AddSubview(bar);
    const double y = 60;
    // With a 20-point status bar the table ends at the screen's bottom edge: for a height of 667
    // it is 667 + 20 - 20 - 60 = 607 high, from 60 to 667. A taller bar shortens it by the
    // difference.
    _devInfoTV =
        std::make_shared<TableView>(Rect{0, y, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - y});
    _devInfoTV->RegisterCell("Setting_Cell",
                             [](const std::string& id) { return std::make_shared<SocketSettingCell>(id); });
    auto me = std::dynamic_pointer_cast<NewSocketSettingVC>(shared_from_this());
    _devInfoTV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    _devInfoTV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    v->AddSubview(_devInfoTV);
    _devInfoTV->ReloadData();
}

// The 50 points are the 40 above the info text, where CellForRow places its label, and 10 below
// it. A text 30 high gives a row of 80.
double NewSocketSettingVC::HeightForRow(TableView&, IndexPath p) {
    const size_t i = static_cast<size_t>(p.row);
    return (i < arrayInfo.size() ? InfoSize(arrayInfo[i]).height : 0) + 50;
}

std::shared_ptr<TableViewCell> NewSocketSettingVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::static_pointer_cast<SocketSettingCell>(t.DequeueReusableCell("Setting_Cell"));
    const size_t i = static_cast<size_t>(p.row);
    if (i >= rows_.size()) return cell;
    const double h = InfoSize(arrayInfo[i]).height;
    cell->SetAccessory(p.row >= 2 ? CellAccessory::DisclosureIndicator : CellAccessory::None);
    cell->image->SetImage(i < iamgeArr.size() ? iamgeArr[i] : "");
    cell->image->SetCenter(Point{30, (h + 50) / 2});
    cell->lbTitle->SetText(_devArray[i].Title);
    cell->lbInfo->SetTextColor(Color::Gray(0.67));
    cell->lbInfo->SetFont(Font::System(12));
    cell->lbInfo->SetNumberOfLines(0);
    cell->lbInfo->SetText(arrayInfo[i]);
    // Fitted at the row's full width: a reused cell's label was fitted to
    // another row's text, and its narrower width would wrap and cut this one.
    cell->lbInfo->SetFrame({60, 40, kScreenWidth - 110, h});
    cell->lbInfo->SizeToFit();
    // A reused cell still carries the target and the block of the row it showed before. Without
    // this clean-up the alarm row would gain one more target with each redraw, and another row
    // could keep the arm block.
    cell->mySW->RemoveTargets(this);
    cell->mySwitchBlock = nullptr;
    if (rows_[i] != Row::Alarm) {
        cell->mySW->SetHidden(true);
        return cell;
    }
    armSwitch_ = cell->mySW;
    cell->mySW->SetHidden(false);
    cell->mySW->AddTarget(weak_from_this(), kValueChanged,
                          [this](Control& c) { switchIsChanged(static_cast<Switch&>(c)); });
    // With this login the switch is drawn off and gets no block, so a flip reaches switchIsChanged
    // but never WriteArm.
    if (HotspotLogin()) {
        cell->mySW->SetOn(false);
        return cell;
    }
    // The arm state is kept in entry 0 of _devArray, although the alarm row itself is the second
    // one.
    cell->mySW->SetOn(_devArray[0].MotionAlarm.value_or(false));
    // The block is held by a cell of this screen's own table, so a strong reference would tie the
    // two into a cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    cell->mySwitchBlock = [weak](bool on) {
        if (auto self = std::dynamic_pointer_cast<NewSocketSettingVC>(weak.lock())) self->WriteArm(on);
    };
    return cell;
}

// Shows the new state before the device has agreed. armAsRead_ is left alone here: it follows on a
// good answer, and a refused write puts it back into the row.
void NewSocketSettingVC::WriteArm(bool on) {
    const std::string body = GuardBody(on);
    KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), kArm, body.data(), static_cast<int>(body.size()), -1,
                         kTimeoutMs, 0);
    _devArray[0].MotionAlarm = on;
    ProgressHud::Shared().Show("", HudMask::Black);
}

void NewSocketSettingVC::switchIsChanged(Switch& sw) {
    if (sw.On()) sw.SetOn(false);
    // The stored state shows again (off on a hotspot login, where nothing
    // was stored or sent).
    _devInfoTV->ReloadData();
}

void NewSocketSettingVC::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(false);
}

// The alert has no delegate, so its button does not close the list; with |close| the short timer
// does. The weak reference covers a list that is gone before the timer fires.
void NewSocketSettingVC::InfoFailed(bool close) {
    auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Get_Socket_Info_Failed"),
                                         std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                         std::vector<std::string>{});
    a->Show();
    if (!close) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kCloseDelayMs, [weak] {
        if (auto self = weak.lock()) self->DismissViewController(true);
    });
}

void NewSocketSettingVC::OnKivSDKResult(SWndMsg* msg) {
    const std::string cfg = msg->szStr ? msg->szStr : "";
    // A null pointer and an empty text both count as an answer with nothing in it.
    const bool hasText = msg->pObject && *msg->pObject;
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON && cfg == kArm) {
        ProgressHud::Shared().Dismiss();
        if (msg->param1 >= 0) {
            // The write is confirmed, so the state now shown becomes the one a later refusal falls
            // back to.
            armAsRead_ = _devArray.empty() ? std::nullopt : _devArray[0].MotionAlarm;
            return;
        }
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
        // Back to what the device holds: the value last read or written.
        if (!_devArray.empty()) _devArray[0].MotionAlarm = armAsRead_;
        _devInfoTV->ReloadData();
        return;
    }
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON) return;
    if (cfg == kArm) {
        ProgressHud::Shared().Dismiss();
        // Has to be tested before the general check for negative results, which would catch this
        // value as well.
        if (msg->param1 == kLoginRefused) {
            auto me = std::dynamic_pointer_cast<NewSocketSettingVC>(shared_from_this());
            auto a = std::make_shared<AlertView>(
                GUI::GUI_TS("warning"), GUI::GUI_TS("password_invalid_and_go_to_change"),
                std::weak_ptr<AlertViewDelegate>(me), GUI::GUI_TS("OK"), std::vector<std::string>{});
            a->SetTag(kTagPasswordRefused);
            a->Show();
            if (mySettingPWErrorBlock) mySettingPWErrorBlock();
            return;
        }
        if (msg->param1 < 0) {
            GUI::ShowNError(msg->param1);
            return;
        }
        const auto json = XValue::ToDictionary(hasText ? msg->pObject : "");
        const bool armed = XValue::GetIntValue2(json, kArm, "Guard") != 0;
        armAsRead_ = armed;
        if (!_devArray.empty()) _devArray[0].MotionAlarm = armed;
        _devInfoTV->ReloadData();
    } else if (cfg == kChecks[0]) {
        // For this first check a negative result warns and leaves the list open, while any other
        // result without text warns and closes it.
        if (msg->param1 < 0)
            InfoFailed(false);
        else if (!hasText)
            InfoFailed(true);
    } else if (cfg == kChecks[1] || cfg == kChecks[2]) {
        // Here errors and a result of 0 pass silently; a result of 1 or more without text closes
        // the list.
        if (msg->param1 >= 1 && !hasText) InfoFailed(true);
    }
}

void NewSocketSettingVC::DidSelectRow(TableView&, IndexPath p) {
    const size_t i = static_cast<size_t>(p.row);
    if (i >= rows_.size()) return;
    std::shared_ptr<ViewController> screen;
    bool animated = true;
    switch (rows_[i]) {
        case Row::Code: {
            // The refusal holds for the socket alone: a bulb socket opens its code screen on the
            // same login.
            if (type == DeviceKind::kSocket && HotspotLogin()) {
                ProgressHud::Shared().Show();
                ProgressHud::Shared().ShowError(
                    GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
                return;
            }
            screen = std::make_shared<TDCodeVC>(devID);
            break;
        }
        case Row::Alarm:
            return;
        case Row::Password:
            screen = std::make_shared<SocketSetPasswordViewController>();
            break;
        case Row::Energy: {
            screen = std::make_shared<BatteryStatVC>(devID);
            break;
        }
        case Row::Picture: {
            screen = std::make_shared<PicViewController>(devID);
            animated = false;
            break;
        }
        case Row::About: {
            screen = std::make_shared<AboutSettingViewController>(devID, name);
            animated = false;
            break;
        }
    }
    PresentViewController(screen, animated);
}

void NewSocketSettingVC::ClickedButtonAtIndex(AlertView& alert, int) {
    // The tag singles out the refused-password alert. It was created with one button, so the index
    // need not be looked at.
    if (alert.Tag() == kTagPasswordRefused) DismissViewController(true);
}

// ---- SocketStandInScreen ----

void SocketStandInScreen::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    auto v = GetView();
    v->SetBackgroundColor(Color::White());
    auto back = std::make_shared<Button>(Rect{0, 20, 80, 40});
    back->SetImage("black_back.png");
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { DismissViewController(true); });
    v->AddSubview(back);
    auto title =
        std::make_shared<Label>(Rect{(kScreenWidth - 180) / 2, 25, 180, 30}, GUI::GUI_TS(titleKey_.c_str()));
    title->SetAlignment(TextAlignment::Center);
    v->AddSubview(title);
    v->AddSubview(std::make_shared<Label>(Rect{20, 80, kScreenWidth - 40, 30}, devID_));
}
