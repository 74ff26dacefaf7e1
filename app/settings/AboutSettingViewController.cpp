/*
 * Shows a device's facts as a table of titled values and runs its firmware check, upgrade and
 * factory reset. ViewDidLoad fixes the rows in titleArray and asks for SystemInfo and
 * Status.NatInfo; their answers fill detailArray, which CellForRow pairs with the titles by index,
 * so both lists must grow in the same order. The last row belongs to the upgrade and takes its
 * text from updateLab. Firmware messages reach OnKivSDKResult, which moves cState, upState and the
 * ring on, while ClickedButtonAtIndex acts on the alerts by their tags.
 */
#include "app/settings/AboutSettingViewController.h"

#include <cstdio>
#include <utility>

#include "app/settings/SettingsBar.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/QRCodeGenerator.h"
#include "app/shell/common/ShowError.h"
#include "app/socket/DebugVC.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

// The question's text is also its translation key.
constexpr const char* kUpgradeQuestion =
    TS_KEY("You have the new version can upgrade of connected devices, whether to upgrade?");

constexpr int kHotspotLogin = 1;
constexpr double kTableTop = 200;
constexpr int kValueTagBase = 100;
constexpr const char* kJumpNotification = "JUMP_TO_SPORT_PLAY_VIEW";
// Phases of the device's upgrade progress.
constexpr int kPhaseDownload = 1, kPhaseSend = 2, kPhaseUpgrade = 3, kPhaseEnd = 10;
// All ten areas back to their factory defaults.
constexpr const char* kFactoryDefaults =
    R"({"Name":"OPDefaultConfig", "OPDefaultConfig":{"General":1,"Encode":1,"Record":1,"CommPtz":1,)"
    R"("NetServer":1,"NetCommon":1,"Alarm":1,"Account":1,"Preview":1,"CameraPARAM":1}})";
}  // namespace

// Neither argument picks the device that is queried: that is deviceMac, taken from AppShared in
// ViewDidLoad. devID is only passed on to DebugVC, and name is only compared with kSocketName.
AboutSettingViewController::AboutSettingViewController(std::string devID, std::string name)
    : devID(std::move(devID)), name(std::move(name)) {}

// Splits whole minutes by 1440 and 60 and joins numbers and words without spaces. 90 gives 1 hour
// 30 minutes with no day part; 1500 gives 1 day, 1 hour, 0 minutes. snprintf cuts a text that
// would overrun the buffer.
std::string AboutSettingViewController::getRunTime(int m) {
    const int days = m / 1440, hours = (m / 60) % 24, minutes = m % 60;
    const std::string h = GUI::GUI_TS("hour"), mi = GUI::GUI_TS("minute");
    char text[256];
    if (m < 1440)
        snprintf(text, sizeof text, "%d%s%d%s", hours, h.c_str(), minutes, mi.c_str());
    else
        snprintf(text, sizeof text, "%d%s%d%s%d%s", days, GUI::GUI_TS("day2").c_str(), hours, h.c_str(),
                 minutes, mi.c_str());
    return text;
}

// Several spellings share one key, "Conneted" among them. An unknown status gives an empty string
// rather than null, which lets AppendNatTexts test the first character.
const char* AboutSettingViewController::NatStatusKey(const std::string& s) {
    if (s == "Closed" || s == "DisEnable") return TS_KEY("Nat_Status_Disenable");
    if (s == "Detect" || s == "Probing") return TS_KEY("Nat_Status_Probing");
    if (s == "Connecting") return TS_KEY("Nat_Status_Connecting");
    if (s == "Conneted" || s == "Connected") return TS_KEY("Nat_Status_Connected");
    return "";
}

void AboutSettingViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    judge = 0;
    kind = Context().Marks().getLoginDeviceType();
    auto v = GetView();
    v->SetBackgroundColor(Color::RGB(240, 241, 244));
    v->AddSubview(MakeSettingsBar(weak_from_this(), GUI::GUI_TS("about_dev"), [this] { btnBackClicked(); }));

    titleArray.clear();
    for (const char* k : {TS_KEY("Serial_Number2"), TS_KEY("dev_model"), TS_KEY("Device_Version2"),
                          TS_KEY("Software_Version_Num2"), TS_KEY("Update_Time2")})
        titleArray.push_back(GUI::GUI_TS(k));
    // A sports camera has no run time or cloud row, which makes 7 rows instead of 9. OnGetConfig
    // and AppendNatTexts test the same kind before adding those values; a change here needs the
    // same change there.
    if (kind != DeviceKind::kSportsCamera) {
        titleArray.push_back(GUI::GUI_TS("RunTime2"));
        titleArray.push_back(GUI::GUI_TS("Cloud_State"));
    }
    titleArray.push_back(GUI::GUI_TS("Video_Mode"));
    // This title has to stay last, because UpgradeRow() is the size of titleArray less one: 8 in
    // the long list, 6 for a sports camera.
    titleArray.push_back(GUI::GUI_TS("Device_Update_Type"));
    detailArray.clear();

    tableV = std::make_shared<TableView>(Rect{0, kTableTop, kScreenWidth, kScreenHeight - kTableTop});
    tableV->SetCornerRadius(10);
    tableV->RegisterCell("cellID", [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    auto me = std::dynamic_pointer_cast<AboutSettingViewController>(shared_from_this());
    tableV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    tableV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    if (AppShared()) deviceMac = AppShared()->PushSerial();

    // In a hotspot login the code waits for the serial that SystemInfo reports. OnGetConfig calls
    // createCode again then, which does nothing if a picture already exists.
    if (Context().Marks().getLoginType() != kHotspotLogin) createCode(deviceMac);

    v->AddSubview(tableV);
    if (kind == DeviceKind::kSportsCamera) {
        // The footer under the last row.
        const double rowsBottom = kTableTop + 45.0 * static_cast<double>(titleArray.size());
        auto footer = std::make_shared<View>(Rect{0, rowsBottom, kScreenWidth, 80});
        auto reset = std::make_shared<Button>(Rect{0, 0, kScreenWidth * 0.7, 45});
        reset->SetCenter(Point{kScreenWidth / 2, 40});
        reset->SetBorderColor(Color::Gray(0.8));
        reset->SetBorderWidth(1);
        reset->SetCornerRadius(5);
        reset->SetTitle(GUI::GUI_TS("about_dev_factory_settings"));
        reset->SetTitleColor(Color::RGB(253, 151, 84));
        reset->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnReSettingClicked(); });
        footer->AddSubview(reset);
        v->AddSubview(footer);
    }

    if (name == kSocketName) {
        debugEntry = std::make_shared<Button>(Rect{(kScreenWidth - 140) / 2, 60, 140, 140});
        debugEntry->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { ActionDebug(); });
        v->AddSubview(debugEntry);
    }

    AddConfig(std::make_shared<CfgParam>("SystemInfo", deviceMac, -1, &sysInfo, true, false));
    AddConfig(std::make_shared<CfgParam>("Status.NatInfo", deviceMac, -1, &natInfo, true, false));
    GetConfig();

    cState = 0;
    upState = 0;
    if (!(AppShared() && AppShared()->CheckupState())) checkUpState(deviceMac);
    tableV->ReloadData();
}

void AboutSettingViewController::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

// Compares before counting: touches one to four find judge at 0 to 3 and only raise it, the fifth
// finds 4 and opens the screen. The count then starts again from 0.
void AboutSettingViewController::ActionDebug() {
    const bool open = judge > 3;
    ++judge;
    if (!open) return;
    auto debug = std::make_shared<DebugVC>(devID);
    PresentViewController(debug, false);
    judge = 0;
}

void AboutSettingViewController::checkUpState(const std::string& serial) {
    KIV_DevCheckUpgrade(MsgHandle(), serial.c_str(), 0);
    ProgressHud::Shared().Show(GUI::GUI_TS("Checking the device version"));
}

void AboutSettingViewController::createCode(const std::string& text) {
    // The first call wins: a later text does not replace a picture that is already there.
    if (imgV) return;
    qrPicture = QRCodeGenerator::qrImageForString(text, 360, nullptr);
    imgV = std::make_shared<ImageView>(Rect{(kScreenWidth - 140) / 2, 60, 140, 140}, "qrcode");
    GetView()->AddSubview(imgV);
}

// Takes a share from 0 to 1. A full ring is set back to 0 without animation, so the next phase
// starts from an empty one. Before CellForRow has drawn the upgrade row there is no ring, and the
// value is dropped.
void AboutSettingViewController::setprogress(double fraction) {
    if (!progressView) return;
    progressView->SetProgress(fraction, true);
    if (fraction >= 1) progressView->SetProgress(0, false);
}

// Makes this screen the delegate; the tag tells ClickedButtonAtIndex which question was answered,
// so it is set before the alert is shown. An empty list of others leaves the cancel text as the
// single button.
void AboutSettingViewController::ShowAlert(const std::string& title, const std::string& message,
                                           const std::string& cancel, std::vector<std::string> others,
                                           int tag) {
    auto me = std::dynamic_pointer_cast<AboutSettingViewController>(shared_from_this());
    auto a = std::make_shared<AlertView>(title, message, std::weak_ptr<AlertViewDelegate>(me), cancel,
                                         std::move(others));
    a->SetTag(tag);
    a->Show();
}

void AboutSettingViewController::btnReSettingClicked() {
    ShowAlert("", GUI::GUI_TS("factory_settings_prompt"), GUI::GUI_TS("Cancel"), {GUI::GUI_TS("Continue")},
              kTagReset);
}

void AboutSettingViewController::StartUpgrade() {
    KIV_DevStartUpgrade(MsgHandle(), deviceMac.c_str(), upMode, 0);
}

// Index 0 is the cancel text and index 1 the first of the others. The two closing alerts have one
// button, so their cases do not look at the index.
void AboutSettingViewController::ClickedButtonAtIndex(AlertView& alert, int index) {
    switch (alert.Tag()) {
        case kTagUpgrade:
            if (index == 1) {
                StartUpgrade();
                ProgressHud::Shared().Show();
            }
            break;
        case kTagReset:
            if (index == 1) {
                // opCfg is filled before SetConfig sends it, and the earlier entries are removed
                // to keep SystemInfo and Status.NatInfo out of this write. OnSetConfig gets the
                // answer.
                opCfg.Parse(kFactoryDefaults);
                RemoveAllConfig();
                auto p = std::make_shared<CfgParam>("OPDefaultConfig", deviceMac, -1, &opCfg, true, false);
                p->setGet(false);
                AddConfig(p);
                SetConfig();
            }
            break;
        case kTagResetDone:
            // The notification goes out in the completion handler, so whoever acts on it does not
            // find this screen still up.
            DismissViewController(true, [] { NotificationCenter::Default().Post(kJumpNotification); });
            break;
        case kTagUpgraded:
            // Through the application's own end, as SIGTERM ends it: the
            // defaults are written and the main loop stops after this
            // handler has returned.
            Application::Shared().Exit(0);
            break;
        default:
            break;
    }
}

void AboutSettingViewController::OnGetConfig(CfgParam* p) {
    if (!p) return;
    if (p->ErrorCode() <= 0) {
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), "",
                                      std::string("Get Configuration Failed"));
        if (p->Name() == "SystemInfo") {
            sysInfoAnswered_ = true;
            if (natAnswered_) AppendNatTexts();
        }
        return;
    }
    if (p->Name() == "SystemInfo") {
        sysInfoAnswered_ = true;
        // Pushed in the order of the titles, since only the index links them. For a device with a
        // run time these are rows 0 to 5, and the NAT state and connection mode follow as rows 6
        // and 7.
        detailArray.push_back(sysInfo.SerialNo.Value());
        detailArray.push_back(sysInfo.HardWare.Value());
        const std::string hw = sysInfo.HardWareVersion.Value();
        detailArray.push_back(hw == "Unknown" ? GUI::GUI_TS("Unknow") : hw);
        detailArray.push_back(sysInfo.SoftWareVersion.Value());
        detailArray.push_back(sysInfo.BuildTime.Value());
        if (kind != DeviceKind::kSportsCamera)
            detailArray.push_back(getRunTime(sysInfo.DeviceRunTime.Value()));
        tableV->ReloadData();
        createCode(sysInfo.SerialNo.Value());
        // A NAT answer that came first goes to its own rows now.
        if (natAnswered_) AppendNatTexts();
    } else if (p->Name() == "Status.NatInfo") {
        natAnswered_ = true;
        // An answer that comes too early is only remembered: appended before the SystemInfo
        // values, its texts would take rows 0 and 1 and push the others down.
        if (sysInfoAnswered_) AppendNatTexts();
    }
}

void AboutSettingViewController::AppendNatTexts() {
    if (kind != DeviceKind::kSportsCamera) {
        const char* key = NatStatusKey(natInfo.NatStatus.Value());
        // An unknown status still takes its row with an empty text; leaving it out would move the
        // connection mode up into the cloud row.
        detailArray.push_back(*key ? GUI::GUI_TS(key) : std::string());
    }
    const int netype = AppShared() ? AppShared()->Netype() : 0;
    detailArray.push_back(GUI::GUI_TS(netype == 0   ? "P2P_Mode"
                                      : netype == 1 ? "Transmit_Mode"
                                                    : "IP connection"));
    // A socket visit leaves the socket type at 1 for good; the list then
    // shows these values only when it is next drawn.
    if (Context().Marks().getSocketType() != 1) tableV->ReloadData();
}

void AboutSettingViewController::OnSetConfig(CfgParam* p) {
    if (!p || p->Name() != "OPDefaultConfig") return;
    if (p->ErrorCode() >= 1) {
        ProgressHud::Shared().Dismiss();
        ShowAlert("", GUI::GUI_TS("Configuration_is_success"), GUI::GUI_TS("OK"), {}, kTagResetDone);
    } else {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
    }
}

void AboutSettingViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    switch (msg->id) {
        case EMSG_DEV_CHECK_UPGRADE:
            ProgressHud::Shared().Dismiss();
            // Above 0 means newer firmware, 0 a current one. A negative answer leaves cState and
            // updateLab as they were.
            if (msg->param1 > 0) {
                cState = 4;
                updateLab = GUI::GUI_TS("new version");
                // The answer's number is not the mode: 2 becomes upMode 1 and 1 becomes upMode 2,
                // which StartUpgrade hands on.
                if (msg->param1 == 2) upMode = 1;
                if (msg->param1 == 1) upMode = 2;
                ShowAlert(GUI::GUI_TS("warm prompt"), GUI::GUI_TS(kUpgradeQuestion), GUI::GUI_TS("Cancel"),
                          {GUI::GUI_TS("OK")}, kTagUpgrade);
            } else if (msg->param1 == 0) {
                updateLab = GUI::GUI_TS("Device firmware upgrade");
                cState = 3;
            }
            if (progressView) {
                progressView->SetHidden(true);
                progressView->SetProgress(0);
            }
            tableV->ReloadData();
            break;
        case EMSG_DEV_START_UPGRADE:
            if (msg->param1 != 0) break;
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("To upgrade equipment"), 1000);
            updateLab = GUI::GUI_TS("resource download");
            if (progressView) progressView->SetHidden(false);
            break;
        case EMSG_DEV_UPGRADE_PROGRESS: {
            const int phase = msg->param1;
            if (phase == kPhaseDownload || phase == kPhaseSend || phase == kPhaseUpgrade) {
                // Blocks the upgrade row from here on, also when the upgrade began from the alert,
                // which does not set upState itself.
                if (phase == kPhaseDownload) upState = 1;
                if (phase == kPhaseUpgrade) updateLab = GUI::GUI_TS("In the upgrade");
                setprogress(msg->param2 / 100.0);
            } else if (phase == kPhaseEnd) {
                if (progressView) {
                    progressView->SetHidden(true);
                    progressView->SetProgress(0);
                }
                updateLab = GUI::GUI_TS("Device firmware upgrade");
                // The device restarts: the next request logs in anew.
                KIV_SysDeleteDevObj(0, deviceMac.c_str());
                // When checkSSID accepts the phone's current network, the user gets an alert whose
                // button ends the application; otherwise a short notice appears and the
                // application goes on.
                if (DealInternet::checkSSID(DealInternet::getCurrent_SSID()))
                    ShowAlert(GUI::GUI_TS("warm prompt"),
                              GUI::GUI_TS("Equipment upgrade is complete, is restarted"), GUI::GUI_TS("OK"),
                              {}, kTagUpgraded);
                else
                    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("warm prompt"));
            }
            break;
        }
        default:
            break;
    }
}

std::shared_ptr<TableViewCell> AboutSettingViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("cellID");
    const size_t row = static_cast<size_t>(p.row);
    cell->TextLabel()->SetText(row < titleArray.size() ? titleArray[row] : std::string());
    cell->TextLabel()->SetFont(Font::System(16));
    const int tag = p.row + kValueTagBase;
    if (auto old = cell->ContentView()->ViewWithTag(tag)) old->RemoveFromSuperview();
    const bool chinese = LoginShowControl::languageIsChinese();
    auto value = std::make_shared<Label>(chinese ? Rect{140, 5, 140, 40} : Rect{150, 5, 150, 40});
    value->SetTag(tag);
    value->SetTextColor(Color::Red());
    value->SetFont(Font::System(14));
    value->SetNumberOfLines(0);
    if (row < detailArray.size()) {
        value->SetText(detailArray[row]);
        cell->ContentView()->AddSubview(value);
    }
    if (p.row == UpgradeRow()) {
        // One ring serves the whole life of the screen, so its progress survives ReloadData. It is
        // made hidden and shown once an upgrade starts.
        if (!progressView) {
            progressView = std::make_shared<CircularProgressView>(Rect{231, 11, 28, 28});
            progressView->SetHidden(true);
        }
        if (!chinese) {
            value->SetFrame(Rect{150, 5, 115, 40});
            progressView->SetFrame(Rect{286, 11, 28, 28});
        }
        cell->ContentView()->AddSubview(progressView);
        value->SetText(updateLab);
        // The upgrade row normally has no entry in detailArray, so the label was not added above;
        // the check avoids adding it twice.
        if (!value->Superview()) cell->ContentView()->AddSubview(value);
    }
    return cell;
}

void AboutSettingViewController::DidSelectRow(TableView& t, IndexPath p) {
    t.DeselectRow(p, false);
    // Lets the user start an upgrade after cancelling the question: cState 4 says newer firmware
    // is there, and upState 1 that an upgrade is already under way.
    if (p.row != UpgradeRow() || cState != 4 || upState == 1) return;
    StartUpgrade();
    // Set before the device reports anything, so a second touch cannot send a second start.
    upState = 1;
    updateLab = GUI::GUI_TS("resource download");
    if (progressView) progressView->SetHidden(false);
}
