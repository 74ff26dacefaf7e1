/*
 * Builds the settings menu from rows picked by device kind and opens the screen behind a tapped
 * one. ViewDidLoad fills three parallel lists, so one row index serves titles, tips and targets
 * alike. For kinds that are read, answers arrive in OnGetConfig, which takes down the busy
 * indicator and updates the pilot switch; a moved switch travels the other way, through
 * switchValueChange to OnSetConfig. The pilot-light record and the three screen slots are static,
 * so they outlive any single menu.
 */
#include "app/settings/SettingViewController.h"

#include <cstring>

#include "app/settings/AboutSettingViewController.h"
#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/CustomRemoteViewController.h"
#include "app/settings/ExpertsConfigurationVC.h"
#include "app/settings/HardDiskInformationVCViewController.h"
#include "app/settings/PictureSettingViewController.h"
#include "app/settings/RecordSettingViewController.h"
#include "app/settings/SetPasswordViewController.h"
#include "app/settings/SettingAlarmViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"

using namespace platform;

namespace {
// The bar starts at 20 and is 40 high, so the table begins where it ends.
constexpr double kMenuTop = 60;
// A "SystemInfo" read that fails with this code is reported as "passEmpty" instead of
// "Get_Failed".
constexpr int kLoginRefused = -11301;
const Color kSwitchBlue = Color::RGB(98, 166, 216);
using Target = SettingViewController::Target;
}  // namespace

// ---- MZSettingViewTableViewCell ----

MZSettingViewTableViewCell::MZSettingViewTableViewCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)) {
    // The title ends at 5 + 30 = 35, where the tip starts. The tip's font and width must match
    // TipSize, or the measured row heights no longer fit the text; CellForRow replaces the tip's
    // frame for each row.
    lbTitle = std::make_shared<Label>(Rect{60, 5, kScreenWidth, 30});
    lbTitle->SetFont(Font::System(16));
    lbTips = std::make_shared<Label>(Rect{60, 35, kScreenWidth - 110, 30});
    lbTips->SetFont(Font::System(12));
    lbTips->SetTextColor(Color::Gray(0.67));
    imgIcon = std::make_shared<ImageView>(Rect{20, 5, 30, 30});
    ContentView()->AddSubview(lbTitle);
    ContentView()->AddSubview(lbTips);
    ContentView()->AddSubview(imgIcon);
}

// ---- SettingViewController ----

std::vector<SettingViewController::Row> SettingViewController::RowsFor(int kind) {
    // Titles and tips are keys here and get translated in ViewDidLoad. The number picks the icon
    // file and belongs to the area, not to the position: a sports camera's first row is the
    // picture row, with icon 2.
    const Row alarm{TS_KEY("Configure_Alarm"), TS_KEY("alarm_config_alarm"), 0, Target::Alarm};
    const Row record{TS_KEY("Configure_Video"), TS_KEY("record_config_alarm"), 1, Target::Record};
    const Row picture{TS_KEY("Configure_Encoding"), TS_KEY("picture_config_sport_alarm"), 2, Target::Picture};
    const Row password{TS_KEY("Modify_pwd"), TS_KEY("pwd_modify_alarm"), 3, Target::Password};
    const Row pilot{TS_KEY("pilot_light"), TS_KEY("pilot_light_config_alarm"), 4, Target::Pilot};
    const Row storage{TS_KEY("harddisk_info"), TS_KEY("harddisk_config_alarm"), 5, Target::Storage};
    const Row remote{TS_KEY("Func_Remote"), TS_KEY("remote_control_prompt"), 6, Target::Remote};
    const Row about{TS_KEY("about_dev"), TS_KEY("about_info"), 7, Target::About};
    const Row function{TS_KEY("Configure_Function"), TS_KEY("function_config_prompt"), 8, Target::Function};
    const Row expert{TS_KEY("Configure_Expert"), TS_KEY("expert_config_prompt"), 9, Target::Expert};
    if (kind == DeviceKind::kSportsCamera)
        return {picture, function, expert, storage, password, remote, about};
    // This list and the one below both keep the pilot row at index 4, the value of kPilotRow; a
    // row inserted before it breaks that.
    if (kind == DeviceKind::kLife) return {alarm, record, picture, password, pilot, about};
    return {alarm, record, picture, password, pilot, storage, remote, about};
}

// ViewDidLoad hands this record's address to a CfgParam, so it has to stay in place. A new menu
// starts with the value the last one left, until the device answers.
FbExtraStateCtrl& SettingViewController::SharedPilotLight() {
    static FbExtraStateCtrl* const shared = new FbExtraStateCtrl();  // lives for the whole run
    return *shared;
}

// The slots live for the whole run and are never destroyed at exit: a
// screen in one unregisters from the SDK, which is gone by then.
std::shared_ptr<SettingAlarmViewController>& SettingViewController::AlarmSlot() {
    static auto* const slot = new std::shared_ptr<SettingAlarmViewController>();
    return *slot;
}
std::shared_ptr<RecordSettingViewController>& SettingViewController::RecordSlot() {
    static auto* const slot = new std::shared_ptr<RecordSettingViewController>();
    return *slot;
}
std::shared_ptr<PictureSettingViewController>& SettingViewController::PictureSlot() {
    static auto* const slot = new std::shared_ptr<PictureSettingViewController>();
    return *slot;
}
// Has to run while the SDK is still up, because a screen destroyed here unregisters from it. A
// screen that something else still holds lives on until that reference goes too.
void SettingViewController::ReleaseScreenSlots() {
    AlarmSlot().reset();
    RecordSlot().reset();
    PictureSlot().reset();
}

// The serial is taken once, at construction; without AppShared it stays empty.
SettingViewController::SettingViewController() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

// Covers a menu destroyed without passing through Close, which clears observing_ after
// unregistering.
SettingViewController::~SettingViewController() {
    if (observing_) NotificationCenter::Default().RemoveObserver(this, kJumpNotification);
}

// HeightForRow and CellForRow both measure through here, which keeps a row's height and its tip's
// frame in agreement. The 110 is the 60 left of the text plus 50 kept free on the right.
Size SettingViewController::TipSize(const std::string& tip) {
    return MeasureText(tip, Font::System(12), kScreenWidth - 110, 200);
}

void SettingViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    auto v = GetView();
    auto back =
        std::make_shared<View>(Rect{0, kStatusBarHeight, kScreenWidth, kScreenHeight - kStatusBarHeight});
    back->SetBackgroundColor(Color::RGB(230, 230, 230));
    v->AddSubview(back);
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 40});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    auto title = std::make_shared<Label>(Rect{(kScreenWidth - 180) / 2, 5, 180, 30}, GUI::GUI_TS("Settings"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto backBtn = std::make_shared<Button>(Rect{0, 0, 80, 40});
    // The action captures a bare this, so the weak owner is what ties it to the screen's life; a
    // strong capture would make the screen and its button keep each other alive.
    backBtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backBtn);
    v->AddSubview(bar);
    tableV = std::make_shared<TableView>(Rect{0, kMenuTop, kScreenWidth, kScreenHeight - kMenuTop});
    tableV->RegisterCell(
        "myCell", [](const std::string& id) { return std::make_shared<MZSettingViewTableViewCell>(id); });
    // shared_from_this needs a shared_ptr that already owns the menu, so this cannot move into the
    // constructor. The table gets weak references because the menu itself owns the table.
    auto me = std::dynamic_pointer_cast<SettingViewController>(shared_from_this());
    tableV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    tableV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    v->AddSubview(tableV);

    kind = Context().Marks().getLoginDeviceType();
    rowList = RowsFor(kind);
    listArray.clear();
    settingInfo.clear();
    // NumberOfRows counts listArray while taps and cells index rowList, so the lists must keep the
    // same length and order. The table was attached before they were filled, hence the reload
    // afterwards.
    for (const Row& r : rowList) {
        listArray.push_back(GUI::GUI_TS(r.title));
        settingInfo.push_back(GUI::GUI_TS(r.tip));
    }
    tableV->ReloadData();
    // A sports camera has no pilot row and reads nothing here, so its rows take taps at once. For
    // the others both records are added before the one GetConfig call that requests them.
    if (kind != DeviceKind::kSportsCamera) {
        AddConfig(std::make_shared<CfgParam>("SystemInfo", deviceMac, -1, &sysInfo, true, false));
        AddConfig(
            std::make_shared<CfgParam>("FbExtraStateCtrl", deviceMac, -1, &SharedPilotLight(), true, false));
        GetConfig();
        ProgressHud::Shared().Show(GUI::GUI_TS("Loading Configuration..."));
    }
    // The weak reference turns a notification that arrives after the menu is gone into a no-op;
    // the raw this passed below is the key for unregistering.
    std::weak_ptr<ViewController> weak = weak_from_this();
    NotificationCenter::Default().AddObserver(this, kJumpNotification, [weak](const Notification&) {
        if (auto self = std::dynamic_pointer_cast<SettingViewController>(weak.lock()))
            self->JUMP_TO_SPORT_PLAY_VIEW();
    });
    observing_ = true;
}

// The indicator is shared, so one left up would outlast the menu. Unregistering comes before the
// dismissal, and the cleared flag spares the destructor from doing it again.
void SettingViewController::Close(bool animated) {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    NotificationCenter::Default().RemoveObserver(this);
    observing_ = false;
    DismissViewController(animated);
}

void SettingViewController::btnBackClicked() {
    Close(true);
}

void SettingViewController::JUMP_TO_SPORT_PLAY_VIEW() {
    Close(false);
}

// The 50 is the 35 above the tip plus 15 below it: a tip 30 high gives a row of 80.
double SettingViewController::HeightForRow(TableView&, IndexPath p) {
    const size_t i = static_cast<size_t>(p.row);
    return (i < settingInfo.size() ? TipSize(settingInfo[i]).height : 0) + 50;
}

// The cast is unchecked and relies on "myCell" being registered with this cell class in
// ViewDidLoad.
std::shared_ptr<TableViewCell> SettingViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::static_pointer_cast<MZSettingViewTableViewCell>(t.DequeueReusableCell("myCell"));
    const size_t i = static_cast<size_t>(p.row);
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    if (i >= rowList.size()) return cell;
    // A reused cell may still carry the switch of the pilot-light row.
    if (swich && swich->Superview() == cell->ContentView().get() && rowList[i].target != Target::Pilot)
        swich->RemoveFromSuperview();
    if (rowList[i].target == Target::Pilot) {
        cell->SetAccessory(CellAccessory::None);
        // One switch serves the whole life of the menu and moves to whichever cell shows the pilot
        // row. It starts from the shared record, since the answer may have come before the row was
        // drawn.
        if (!swich) {
            swich = std::make_shared<Switch>(Rect{kScreenWidth - 80, 0, 60, 40});
            swich->SetOnTintColor(kSwitchBlue);
            swich->SetBorderColor(Color::RGB(198, 199, 200));
            swich->SetOn(SharedPilotLight().ison.Value() != 0);
            swich->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { switchValueChange(); });
        }
        // Centred in the row's height, as the phone places a row's switch.
        Rect f = swich->Frame();
        // In a row 80 high, a switch 40 high lands at y = 20.
        f.y = (HeightForRow(t, p) - f.height) / 2;
        swich->SetFrame(f);
        cell->ContentView()->AddSubview(swich);
    }
    // Room for any 32-bit number: 8 letters, up to 11 characters, the 4 of the suffix and the
    // terminator make 24.
    char icon[32];
    snprintf(icon, sizeof icon, "img_icon%i.png", rowList[i].icon);
    cell->imgIcon->SetImage(icon);
    const Size tip = TipSize(settingInfo[i]);
    // Centres the icon on title and tip together, which span 5 to 35 + tip height: for a tip of 30
    // that is 5 to 65, middle 35.
    cell->imgIcon->SetCenter(Point{35, (tip.height + 40) / 2});
    cell->lbTitle->SetText(listArray[i]);
    const Rect title = cell->lbTitle->Frame();
    cell->lbTips->SetFrame(Rect{title.x, title.y + title.height, tip.width, tip.height});
    cell->lbTips->SetNumberOfLines(0);
    cell->lbTips->SetText(settingInfo[i]);
    // Comes last because it fits the label to the text and line limit just set.
    cell->lbTips->SizeToFit();
    return cell;
}

void SettingViewController::DidSelectRow(TableView&, IndexPath p) {
    // No screen opens while a read or write has the indicator up.
    if (ProgressHud::Shared().IsVisible()) return;
    const size_t i = static_cast<size_t>(p.row);
    if (i >= rowList.size()) return;
    std::shared_ptr<ViewController> screen;
    switch (rowList[i].target) {
        case Target::Alarm:
            // Filling the slot drops its reference to the previous alarm screen; the recording and
            // picture rows work the same way. The remaining screens have no slot and are held here
            // by |screen| alone until presented.
            screen = AlarmSlot() = std::make_shared<SettingAlarmViewController>();
            break;
        case Target::Record:
            screen = RecordSlot() = std::make_shared<RecordSettingViewController>();
            break;
        case Target::Picture:
            screen = PictureSlot() = std::make_shared<PictureSettingViewController>();
            break;
        case Target::Function:
            screen = std::make_shared<CameraFunctionalVC>();
            break;
        case Target::Expert:
            screen = std::make_shared<ExpertsConfigurationVC>();
            break;
        case Target::Storage:
            screen = std::make_shared<HardDiskInformationVCViewController>();
            break;
        case Target::Remote:
            // Registers the maker under its name before the remote screen opens, since a row of
            // that screen leads to the custom keys.
            ScreenMaker::Install("CustomRemoteViewController",
                                 [] { return std::make_shared<CustomRemoteViewController>(); });
            screen = std::make_shared<RemoteControlViewController>();
            break;
        case Target::About:
            screen = std::make_shared<AboutSettingViewController>();
            break;
        case Target::Password:
            screen = std::make_shared<SetPasswordViewController>();
            break;
        // This row is worked by its switch; returning here also keeps the null |screen| from being
        // presented.
        case Target::Pilot:
            return;
    }
    PresentViewController(screen, false);
}

// Stores the switch as 1 or 0 in the shared record and has SetConfig send it. The indicator goes
// up first and blocks further moves until OnSetConfig shows the outcome.
void SettingViewController::switchValueChange() {
    if (ProgressHud::Shared().IsVisible()) return;
    ProgressHud::Shared().Show();
    SharedPilotLight().ison.SetValue(swich && swich->On() ? 1 : 0);
    // Only what changed since it was read goes out; nothing to wait for
    // when nothing did.
    if (SetConfig() == 0) ProgressHud::Shared().Dismiss();
}

void SettingViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
}

// Negative codes are failures here and 0 counts as read, unlike OnSetConfig, where success starts
// at 1.
void SettingViewController::OnGetConfig(CfgParam* p) {
    if (!p) return;
    if (p->Name() == "FbExtraStateCtrl") {
        if (p->ErrorCode() < 0) {
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), "", std::string("Get_Failed"));
            return;
        }
        ProgressHud::Shared().Dismiss();
        // The switch is null until its row is first drawn; CellForRow then takes the state from
        // the record.
        if (swich) swich->SetOn(SharedPilotLight().ison.Value() != 0, true);
    } else if (p->Name() == "SystemInfo") {
        if (p->ErrorCode() < 0) {
            Context().Errors().ShowNError(
                static_cast<int>(p->ErrorCode()), "",
                std::string(p->ErrorCode() == kLoginRefused ? "passEmpty" : "Get_Failed"));
            return;
        }
        ProgressHud::Shared().Dismiss();
        // The value stored comes from the answer's channel, not from the record that was read.
        if (AppShared()) AppShared()->SetNetype(static_cast<int>(p->Channel()));
    }
}

// Answers for other record names are ignored.
void SettingViewController::OnSetConfig(CfgParam* p) {
    if (!p || (p->Name() != "SystemInfo" && p->Name() != "FbExtraStateCtrl")) return;
    if (p->ErrorCode() >= 1)
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Setup success"));
    else
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
}
