// The device list opening a device: a tap on a row, the automatic opening
// after a hotspot login, the readings before the live view or the socket
// screen opens, the row buttons that open screens, and the prompts on the
// way (offline, mobile data, wrong device password).
#include <cstring>

#include "app/devices/DeviceListVC.h"
#include "app/shell/AlarmSettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"

using namespace platform;

namespace {
// The current record of a device of the login, as the alarm screen reads it
// when its link is switched on.
SDBDeviceInfo DeviceRecord(const std::string& serial) {
    // Returns a copy, so the alarm screen holds no pointer into the shared device data. Without
    // shared state or a matching device the record is all zero.
    IAppShared* shared = AppShared();
    const SDBDeviceInfo* info = shared ? shared->GetDevInfoByDevId(serial.c_str()) : nullptr;
    return info ? *info : SDBDeviceInfo{};
}

// Name under which the system information is registered, requested and recognised in the answer;
// the three uses have to agree.
constexpr const char* kSystemInfo = "SystemInfo";
// Sent as the request's name and compared with the text of the answer in OnSocketReading.
constexpr const char* kSocketGet = "OPPowerSocketGet";
constexpr int kSocketOutSize = 4096;
constexpr int kReadTimeoutMs = 15000;
// Error code that leads to the password prompt instead of an error message, for cameras and
// sockets alike.
constexpr int kWrongPassword = -11301;
// Has to match the constant of the same name in the editing code, since both test the same
// buttons.
constexpr int kTagOffline = 888;

// Kinds 1 and 3 open the socket control screen after a reading; other kinds go to the live view.
bool IsSocketKind(int type) {
    return type == 1 || type == 3;
}
}  // namespace

// Answers the list's opening alerts for the list, which it does not keep alive.
class DeviceOpenAlerts : public AlertViewDelegate {
public:
    // The list holds this object in openAlerts_, so a strong reference back would keep both alive
    // for good.
    explicit DeviceOpenAlerts(std::weak_ptr<ViewController> list) : list_(std::move(list)) {}
    // One object serves several alerts and tells them apart by tag, so an alert shown without one
    // of these tags gets no reaction.
    void ClickedButtonAtIndex(AlertView& a, int index) override {
        auto self = list_.lock();
        if (!self) return;
        auto& list = static_cast<DeviceListVC&>(*self);
        const bool other = index != a.CancelButtonIndex();
        switch (a.Tag()) {
            case DeviceListVC::kOfflineTag:
                // The offline alert passes on both answers, because cancelling has work to do as
                // well: it stops the refresh timer.
                list.OnOfflineAnswer(other);
                break;
            case DeviceListVC::kPasswordTag:
                if (other) list.OnPasswordAnswer(a.TextFieldText());
                break;
            case DeviceListVC::kCloudVideoTag:
                if (other) {
                    // The cloud recordings of the device in use.
                    ScreenMaker::Opening cloud;
                    cloud.source = 1;
                    list.PresentViewController(ScreenMaker::Make("RemoteViewController", cloud), true);
                }
                break;
            default:
                break;
        }
    }

private:
    std::weak_ptr<ViewController> list_;
};

// Entry for a tapped row. An offline device gets the refresh alert, a socket is read first, and a
// camera goes to the live view, with a mobile data prompt before it when needed.
void DeviceListVC::OpenDevice(size_t index) {
    if (index >= dataArray.size()) return;
    // Set before the branches because the later steps, some of them running after an alert or a
    // network answer, find the row through _curNum.
    _curNum = static_cast<int64_t>(index);
    // A starting value: the live view path replaces it with the row's own kind.
    Context().Marks().setLoginDeviceType(DeviceKind::kCamera);
    const TableItemInfo& item = *dataArray[index];
    // State 2 means offline; a failed socket reading sets the same value.
    if (item.state == 2) {
        ShowOfflineAlert();
        return;
    }
    if (IsSocketKind(item.type)) {
        _operateMac = item.Serial();
        _operateDevType = item.type;
        if (AppShared()) AppShared()->setPushSerial(_operateMac);
        // Only starts the reading. The socket screen opens from OnSocketReading once the answer is
        // there.
        getSocketInformation();
        return;
    }
    // The two ways differ: without a prompt the live view opens at once, while confirming the
    // prompt first reads the system information through myLoginMonitorDevice.
    if (MobileDataPromptNeeded())
        ShowMobileDataPrompt(TS_KEY("Tips_Network"));
    else
        loginMonitorDevice();
}

// Opens the first row without a tap. Unlike OpenDevice, a camera here has its system information
// read before the live view opens, with no progress display.
void DeviceListVC::MyApModelAutoLoginCommand() {
    if (dataArray.empty()) return;
    _curNum = 0;
    const TableItemInfo& item = *dataArray[0];
    if (item.state == 2) {
        ShowOfflineAlert();
    } else if (IsSocketKind(item.type)) {
        _operateMac = item.Serial();
        _operateDevType = item.type;
        if (AppShared()) AppShared()->setPushSerial(_operateMac);
        getSocketInformation();
    } else if (MobileDataPromptNeeded()) {
        ShowMobileDataPrompt(TS_KEY("network_prompt"));
    } else {
        myLoginMonitorDevice(false);
    }
}

// True on 2G, 3G or an undetermined network in login type 0, unless the user has switched the
// prompt off. The stored choice is tested first, so the network is not queried when it is set.
bool DeviceListVC::MobileDataPromptNeeded() const {
    if (UserDefaults::Standard().BoolForKey(kNoWifiTipsClosed)) return false;
    const std::string kind = DealInternet::getNetworkStatue();
    return (kind == "2G" || kind == "3G" || kind == "Unknow") && Context().Marks().getLoginType() == 0;
}

void DeviceListVC::ShowMobileDataPrompt(const char* title) {
    // Replacing the member would not close a prompt still on screen, so the earlier one is
    // dismissed first.
    if (_alertView) _alertView->myDismiss();
    _alertView = MZ_PRPB_AlertView::initWithFrame();
    _alertView->SetTag(kMobileDataTag);
    _alertView->initWithTitle(GUI::GUI_TS(title), GUI::GUI_TS("network_mobile_prompt"),
                              GUI::GUI_TS("No_Tips_Again"), 2);
    std::weak_ptr<ViewController> weakList = weak_from_this();
    std::weak_ptr<MZ_PRPB_AlertView> weak = _alertView;
    // Both buttons save the tick box, so "do not show again" counts even when the user cancels.
    // The alert is captured weakly because it holds these blocks itself.
    auto store = [weak](bool selected) {
        UserDefaults::Standard().SetBool(kNoWifiTipsClosed, selected);
        UserDefaults::Standard().Synchronize();
        if (auto a = weak.lock()) a->myDismiss();
    };
    // Confirming saves the choice, closes the prompt and then goes on with the row in _curNum.
    _alertView->setMyConfirmBtnBlock([store, weakList](bool selected) {
        store(selected);
        if (auto self = weakList.lock()) static_cast<DeviceListVC&>(*self).myLoginMonitorDevice(true);
    });
    _alertView->setMyCancelBtnBlock(store);
    _alertView->myShowInView(*GetView());
}

void DeviceListVC::ShowOfflineAlert() {
    // The delegate is made on first use and shared by the offline, password and cloud alerts.
    if (!openAlerts_) openAlerts_ = std::make_shared<DeviceOpenAlerts>(weak_from_this());
    auto a =
        std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("device_offline"), openAlerts_,
                                    GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("refresh")});
    // The tag leads the answer to OnOfflineAnswer.
    a->SetTag(kOfflineTag);
    a->Show();
}

// Asks for the password of the device in row _curNum. It is reached from both the system
// information answer and the socket answer.
void DeviceListVC::ShowPasswordAlert() {
    if (!openAlerts_) openAlerts_ = std::make_shared<DeviceOpenAlerts>(weak_from_this());
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("modify_e"), GUI::GUI_TS("passEmpty"), openAlerts_,
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    a->SetAlertViewStyle(AlertViewStyle::SecureTextInput);
    a->SetTag(kPasswordTag);
    a->Show();
}

// Refresh starts a repeating search for devices, and cancel ends one that is running. A timer that
// is not null counts as running.
void DeviceListVC::OnOfflineAnswer(bool refresh) {
    if (!refresh) {
        // Both steps matter: Invalidate stops the repeats, and clearing the member lets a later
        // refresh start a new timer.
        if (timer) timer->Invalidate();
        timer = nullptr;
        return;
    }
    // A second refresh keeps the running timer, so two searches never repeat side by side.
    if (timer) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer = Timer::Schedule(kRefreshIntervalMs, true, [weak](Timer&) {
        if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).RefreshToSearch();
    });
    // Runs the first search now instead of after a whole interval.
    timer->Fire();
}

// Saves the typed password for the selected device. The row is checked again because the list may
// have changed while the alert was open.
void DeviceListVC::OnPasswordAnswer(const std::string& typed) {
    if (!ValidRow() || !dataArray[static_cast<size_t>(_curNum)]->obj) return;
    TableItemInfo& item = *dataArray[static_cast<size_t>(_curNum)];
    // A new record replaces the old one instead of being edited in place, so other holders of the
    // old pointer see no change. Unlike a rename, the row takes the new value before the server
    // has answered.
    auto rec = std::make_shared<SDBDeviceInfo>(*item.obj);
    CopyLoginPassword(*rec, typed);
    item.obj = rec;
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Black);
    // The answer is handled by OnEditResult like that of a rename, with the row as sequence
    // number.
    KIV_SysChangeDevInfo(MsgHandle(), rec.get(), "", "", static_cast<int>(_curNum));
}

// Presents from the window's root controller when the list is on screen, and from the list itself
// when its view is not loaded, has no window or the window has no root.
void DeviceListVC::PresentFromRoot(std::shared_ptr<ViewController> vc) {
    Window* w = IsViewLoaded() ? GetView()->GetWindow() : nullptr;
    ViewController* root = w ? w->RootViewController().get() : nullptr;
    if (root)
        root->PresentViewController(std::move(vc), true);
    else
        PresentViewController(std::move(vc), true);
}

// Opens the live view directly, without reading the system information. The serial and kind must
// be stored first, since LiveOpening takes them from the members.
void DeviceListVC::loginMonitorDevice() {
    if (!ValidRow()) return;
    const TableItemInfo& item = *dataArray[static_cast<size_t>(_curNum)];
    _operateMac = item.Serial();
    _operateDevType = item.type;
    if (AppShared()) AppShared()->setPushSerial(_operateMac);
    Context().Marks().setLoginDeviceType(_operateDevType);
    PresentFromRoot(ScreenMaker::Make("MonitorViewController", LiveOpening()));
}

// Reads the operated device's members, not the row in _curNum, so the opening still names the
// right device if the rows change during a request.
ScreenMaker::Opening DeviceListVC::LiveOpening() const {
    ScreenMaker::Opening live;
    live.serial = _operateMac;
    live.channel = 0;
    live.deviceType = _operateDevType;
    return live;
}

// Requests the system information and returns; the live view opens later, when the answer passes
// through OnGetConfig to OnSystemInfo.
void DeviceListVC::myLoginMonitorDevice(bool showProgress) {
    if (!ValidRow()) return;
    const TableItemInfo& item = *dataArray[static_cast<size_t>(_curNum)];
    _operateMac = item.Serial();
    _operateDevType = item.type;
    if (showProgress) ProgressHud::Shared().Show("", HudMask::Black);
    // A name already registered is kept as it is: the earlier device's entry goes first.
    RemoveConfig(kSystemInfo);
    // Ties sysInfo to the request, so it must be registered before GetConfig. OnSystemInfo then
    // reads the channel counts and software version from it.
    AddConfig(CfgParam::initWithName(_operateMac, &sysInfo, -1, 1));
    GetConfig(kSystemInfo);
}

// The base class sees every answer first; the list itself goes on with the system information
// alone.
void DeviceListVC::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (p && p->Name() == kSystemInfo) OnSystemInfo(*p);
}

// Ends the reading begun by myLoginMonitorDevice: a wrong password leads to the prompt, another
// error is shown, and success opens the live view.
void DeviceListVC::OnSystemInfo(CfgParam& p) {
    // Zero counts as failure here, unlike the message results, where failure starts below zero.
    if (p.ErrorCode() < 1) {
        if (p.ErrorCode() == kWrongPassword) {
            ProgressHud::Shared().Dismiss();
            ShowPasswordAlert();
            return;
        }
        Context().Errors().ShowNError(static_cast<int>(p.ErrorCode()),
                                      p.ErrorInfo() ? p.ErrorInfo()->c_str() : nullptr, std::nullopt);
        // After other errors the row's device is asked for its state again, as it may no longer be
        // reachable.
        if (ValidRow()) GetDevState(dataArray[static_cast<size_t>(_curNum)]->Serial() + ";");
        return;
    }
    // The device's own counts: summed wide, so no count it reports overflows.
    // Counts below zero leave the channels prepared before.
    const int64_t channels =
        static_cast<int64_t>(sysInfo.DigChannel.Value()) + sysInfo.VideoInChannel.Value();
    // A sum of zero is still accepted: 0 + 0 gives the full opening, while -1 + 0 gives one with
    // no serial or kind filled in.
    ScreenMaker::Opening live = channels >= 0 ? LiveOpening() : ScreenMaker::Opening{};
    if (AppShared()) AppShared()->setPushSerial(_operateMac);
    auto monitor = ScreenMaker::Make("MonitorViewController", live);
    Context().Marks().setLoginDeviceType(_operateDevType);
    DealInternet::checkDirectlyLife(std::string(sysInfo.SoftWareVersion.Value()), Context().Marks());
    PresentFromRoot(monitor);
    // Dismissed last, so the progress display covers the list until the live view has been
    // presented.
    ProgressHud::Shared().Dismiss();
}

// Needs _operateMac set by the caller. The answer arrives as a message in OnSocketReading.
void DeviceListVC::getSocketInformation() {
    ProgressHud::Shared().Show("", HudMask::Black);
    KIV_DevGetConfigJson(MsgHandle(), _operateMac.c_str(), kSocketGet, kSocketOutSize, -1, kReadTimeoutMs, 0);
}

void DeviceListVC::OnSocketReading(SWndMsg* msg) {
    // Answers to other requests can come the same way, so those with a different name are left
    // alone.
    if (std::strcmp(msg->szStr, kSocketGet) != 0) return;
    // Goes before the error branches, so no alert appears underneath the progress display.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) {
        if (msg->param1 == kWrongPassword) {
            ShowPasswordAlert();
            return;
        }
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::nullopt);
        if (ValidRow()) {
            // A failure other than a wrong password marks the row offline, so the next tap brings
            // up the offline alert instead of another reading.
            dataArray[static_cast<size_t>(_curNum)]->state = 2;
            reloadData();
        }
        return;
    }
    // The request can succeed and still carry no text; that gets its own message, before any
    // parsing.
    if (!msg->pObject || msg->pObject[0] == '\0') {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Get_Socket_Info_Failed"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
        return;
    }
    auto dict = XValue::ToDictionary(msg->pObject);
    // Text that is not a dictionary ends here without a message, and no screen opens.
    if (!dict || dict->type() != PValue::Type::Dict) return;
    // True for network type 2 or a hotspot login; without shared state the login type alone
    // decides.
    const bool setTime = (AppShared() && AppShared()->Netype() == 2) || Context().Marks().getLoginType() == 1;
    const PValue* name = XValue::GetObjValue(&*dict, "Name");
    // A missing name, or one that is not a string, becomes empty instead of stopping the opening.
    const std::string nameText =
        name && name->type() == PValue::Type::String ? name->AsString() : std::string();
    ScreenMaker::Opening socket;
    socket.serial = _operateMac;
    socket.deviceType = _operateDevType;
    socket.name = nameText;
    socket.setTime = setTime;
    // The whole reading goes along, so the control screen has the socket's values from the start.
    socket.reading = *dict;
    PresentViewController(ScreenMaker::Make("IntelligentControlVC", socket), true);
}

// Reached from dealWithButton for two buttons: 1 opens the alarm settings, the other offers the
// cloud recordings.
void DeviceListVC::dealWithOpenButton(MZDeviceListButton& b) {
    if (b.Row() < 0 || static_cast<size_t>(b.Row()) >= dataArray.size()) return;
    const TableItemInfo& item = *dataArray[static_cast<size_t>(b.Row())];
    if (AppShared()) {
        AppShared()->setPushSerial(item.Serial());
        // Brings the login stored in the row into the shared current device. It is skipped when
        // either side has no record.
        if (auto dev = AppShared()->CurrentDevice(); dev && dev->info && item.obj) {
            dev->info->loginName = SDB_TEXT(*item.obj, loginName);
            dev->info->loginPsw = SDB_TEXT(*item.obj, loginPsw);
        }
    }
    const bool hotspot = Context().Marks().getLoginType() == 1;
    // Offline matters for the alarm button only; the cloud button below is refused just for a
    // hotspot login.
    if (b.Num() == 1) {
        if (b.Tag() == kTagOffline) {
            std::make_shared<AlertView>(GUI::GUI_TS("Not_Online_NoEdit"), "",
                                        std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                        std::vector<std::string>{})
                ->Show();
        } else if (hotspot) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
        } else {
            PresentFromRoot(AlarmSettingViewController::initWithDevId(item.Serial(), DeviceRecord));
        }
        return;
    }
    if (hotspot) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
        return;
    }
    if (!openAlerts_) openAlerts_ = std::make_shared<DeviceOpenAlerts>(weak_from_this());
    auto a =
        std::make_shared<AlertView>(GUI::GUI_TS("feature_is_closed"), "", openAlerts_, GUI::GUI_TS("Give_Up"),
                                    std::vector<std::string>{GUI::GUI_TS("Continue")});
    // With this tag, Continue makes DeviceOpenAlerts open the recordings; Give_Up just closes the
    // alert.
    a->SetTag(kCloudVideoTag);
    a->Show();
}

// Opens the alarm settings of a socket row. Offline is tested before the hotspot login, so when
// both apply the offline message is shown.
void DeviceListVC::dealWithOpenSocketButton(MZDeviceListButton& b) {
    if (b.Row() < 0 || static_cast<size_t>(b.Row()) >= dataArray.size()) return;
    if (b.Tag() == kTagOffline) {
        std::make_shared<AlertView>(GUI::GUI_TS("Not_Online_NoEdit"), "", std::weak_ptr<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{})
            ->Show();
        return;
    }
    if (Context().Marks().getLoginType() == 1) {
        std::make_shared<AlertView>(
            GUI::GUI_TS("Tips"), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"),
            std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{})
            ->Show();
        return;
    }
    // Copied out of the row, because the posted step runs later, when that row may have changed or
    // gone.
    const std::string serial = dataArray[static_cast<size_t>(b.Row())]->Serial();
    if (AppShared()) AppShared()->setPushSerial(serial);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Presents on a later turn of the run loop, after this button handler has returned, and does
    // nothing if the list is gone by then.
    RunLoop::Main().Post([weak, serial] {
        if (auto self = weak.lock())
            static_cast<DeviceListVC&>(*self).PresentFromRoot(
                AlarmSettingViewController::initWithDevId(serial, DeviceRecord));
    });
}
