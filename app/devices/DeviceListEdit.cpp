// The device list's operations that change an entry or its visibility:
// the operations sheet of a long-pressed row (rename through the editor
// panel, delete), sharing and publishing and their cancelling, the add
// button, and the notice of a newer application version.
#include <algorithm>
#include <climits>
#include <cstring>

#include "app/devices/AddDeviceScreens.h"
#include "app/devices/DeviceListVC.h"
#include "app/shell/AlarmNetManager.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
// Sequence value for the delete and cancel requests, whose answers are matched by a remembered
// serial. The rename request passes its row number instead.
constexpr int kSeq = 0;
// Tag of a row button whose device is offline. The code that opens devices compares the same
// buttons with its own constant, so the two values must stay equal.
constexpr int kTagOffline = 888;
// Wait in milliseconds between the answer to a rename and the reload of the list.
constexpr int64_t kReloadAfterChangeMs = 1000;
// Results of the sharing requests.
constexpr const char* kLocalVersionKey = "localVersion";
constexpr const char* kShowTipsClosedKey = "MZ_SHOW_TIPS_CLOSED";

// Login type 1 is the one in which deleting, sharing and publishing are refused.
bool HotspotLogin(AppContext& context) {
    return context.Marks().getLoginType() == 1;
}

void ShowNotOnline() {
    auto a =
        std::make_shared<AlertView>(GUI::GUI_TS("Not_Online_NoEdit"), "", std::weak_ptr<AlertViewDelegate>(),
                                    "", std::vector<std::string>{GUI::GUI_TS("OK")});
    a->Show();
}

void ShowModeError() {
    ProgressHud::Shared().ShowError(GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
}

// The leading decimal digits as a number (0 for none), as a text's integer
// value reads; saturates instead of overflowing.
long long LeadingInteger(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool negative = false;
    // The sign is read and stepped over in one expression, so a plus also moves on but leaves the
    // number positive. A sign with no digit after it gives 0.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        // Tests before multiplying, because signed overflow is undefined. With v at
        // 922337203685477580 a next digit 7 still fits and gives exactly LLONG_MAX, while an 8
        // lowers the limit to 922337203685477579 and saturates.
        if (v > (LLONG_MAX - (s[i] - '0')) / 10) {
            v = LLONG_MAX;
            break;
        }
        v = v * 10 + (s[i] - '0');
    }
    // Negating is in range even after saturation, since -LLONG_MAX is still one above LLONG_MIN.
    return negative ? -v : v;
}

// Works on its own copy: remove shifts the kept characters forward and erase cuts off the leftover
// tail, so "2.4.1" becomes "241".
std::string WithoutDots(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return s;
}

// Gives a view into the message's own buffer, not a copy, so it must not be used after the message
// is gone. A message without data or buffer gives an empty view, which callers catch through its
// size.
std::string_view ResultBytes(SWndMsg* msg) {
    XData* d = msg->msg ? msg->msg->Data() : nullptr;
    if (!d || !d->m_pBuf) return {};
    return {d->m_pBuf, d->m_nLen};
}
}  // namespace

// Opens the screen for adding a device. It is refused when the network name passes the check and
// the login type is not 0; with type 0 the name makes no difference.
void DeviceListVC::rightAction() {
    if (DealInternet::checkSSID(Context().Marks().getWifiSSID()) && Context().Marks().getLoginType() != 0) {
        ShowModeError();
        return;
    }
    if (NavigationController* nav = GetNavigationController())
        nav->PushViewController(std::make_shared<EquipmentselectionViewController>(), true);
}

// Measures a name in double-width units: ASCII counts 1, other characters up to 0xFFFF count 2,
// those above count 4, and the sum is halved, rounding up. "abc" gives (3 + 1) / 2 = 2, and two
// Chinese characters give (4 + 1) / 2 = 2.
int DeviceListVC::unicodeLengthOfString(const std::string& text) {
    int sum = 0;
    for (char32_t c : DealInternet::Utf8CodePoints(text)) sum += c > 0xFFFF ? 4 : c > 127 ? 2 : 1;
    return (sum + 1) / 2;
}

// Finds the pressed row by testing the point against each row's rectangle, so the location must be
// in the coordinates RectForRow uses. A point outside the rows does nothing.
void DeviceListVC::longPressToDo(Point location) {
    if (!_tbDevList) return;
    for (size_t i = 0; i < dataArray.size(); i++) {
        if (!_tbDevList->RectForRow({static_cast<int>(i), 0}).Contains(location)) continue;
        const auto& item = dataArray[i];
        // The pressed row is found at this point, so a row that offers no operations ends the
        // search instead of moving on.
        if (!item || !item->obj || item->type == kDeviceKindNoSheet) return;
        const std::string name = DecodeHTMLEntities(GUI::ToNSStr(SDB_TEXT(*item->obj, Devname).c_str()));
        // Kept in a member because the answer is accepted only from this very sheet.
        sheet_ = std::make_shared<ActionSheet>(
            GUI::GUI_TS("Device_Operation") + ":" + name,
            std::static_pointer_cast<AlertViewDelegate>(
                std::static_pointer_cast<DeviceListVC>(shared_from_this())),
            GUI::GUI_TS("Cancel"), GUI::GUI_TS("Delete"), std::vector<std::string>{GUI::GUI_TS("Edit")});
        // The row travels in the sheet's tag and comes back as _curNum when a button is pressed.
        sheet_->SetTag(static_cast<int>(i));
        sheet_->ShowInView(*GetView());
        return;
    }
}

// Answers from alerts other than the current sheet are dropped. Index 0 deletes and 1 edits;
// another index, such as Cancel, changes nothing but _curNum.
void DeviceListVC::ClickedButtonAtIndex(AlertView& a, int index) {
    if (!sheet_ || &a != sheet_.get()) return;
    _curNum = a.Tag();
    if (index == 1)
        showEditor(static_cast<size_t>(_curNum));
    else if (index == 0)
        deleteDevice(static_cast<size_t>(_curNum));
}

void DeviceListVC::showEditor(size_t row) {
    // The row number dates from when the sheet was opened, and the list may have shrunk since
    // then, so it is checked again.
    if (row >= dataArray.size() || !dataArray[row]->obj) return;
    const SDBDeviceInfo& rec = *dataArray[row]->obj;
    const std::string serial = SDB_TEXT(rec, Devmac);
    std::string name = DecodeHTMLEntities(GUI::ToNSStr(SDB_TEXT(rec, Devname).c_str()));
    // A device without a name is offered its serial as the text to edit.
    if (name.empty()) name = serial;
    if (editView_) editView_->myDismiss();
    const int type = MyStringManager::getStrType(serial);
    // The record's id is an address (an IPv4 address or a host name) or a
    // serial: each shows in its own row, the other row says it is not known.
    const bool address = type == 1 || type == 2;
    // The height makes up for status bars other than 20 points: with a screen of 812 and a bar of
    // 44 the panel is 812 + 20 - 44 = 788 high.
    editView_ = EditDevNameView::initWithFrame(
        {0, 0, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight},
        {name, address ? serial : GUI::GUI_TS("Unknow"), address ? GUI::GUI_TS("Unknow") : serial});
    // The list owns the panel and the panel keeps the block, so strong captures here would form a
    // cycle and neither object would be freed.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<EditDevNameView> weakPanel = editView_;
    editView_->SetBlock([weakSelf, weakPanel, type](const std::optional<std::string>& newName, int confirmed,
                                                    const std::optional<std::string>& user,
                                                    const std::optional<std::string>& pwd) {
        auto self = std::static_pointer_cast<DeviceListVC>(weakSelf.lock());
        // Saving needs both the confirmation and a name that is not empty. The panel is closed in
        // either case.
        if (self && confirmed == 1 && newName && !newName->empty())
            self->changeDeviceWithName(*newName, type, user, pwd);
        if (auto panel = weakPanel.lock()) panel->myDismiss();
        // Another editor may have taken the member in the meantime; it is cleared only while it
        // still refers to this panel.
        if (self && self->editView_ == weakPanel.lock()) self->editView_.reset();
    });
    editView_->myShow(*GetView());
}

// Sends the edited record of row _curNum to the server. The row itself keeps its old record until
// OnEditResult gets a successful answer, so a failed save leaves the list's data as it was.
void DeviceListVC::changeDeviceWithName(const std::string& name, int, const std::optional<std::string>& user,
                                        const std::optional<std::string>& password) {
    if (unicodeLengthOfString(name) > kMaxNameUnits) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("too_long"));
        return;
    }
    if (_curNum < 0 || static_cast<size_t>(_curNum) >= dataArray.size() || !dataArray[_curNum]->obj) return;
    std::memset(&_tempInfo, 0, sizeof _tempInfo);
    // The edits go into this copy, not into the record the row shares. Being a member, the copy
    // also stays in place after this method returns.
    std::memcpy(&_tempInfo, dataArray[_curNum]->obj.get(), sizeof _tempInfo);
    SDB_SET_TEXT(_tempInfo, Devname, name);
    // An empty or absent user name or password means unchanged: the value copied from the row
    // stays.
    if (user && !user->empty()) SDB_SET_TEXT(_tempInfo, loginName, *user);
    if (password && !password->empty()) SDB_SET_TEXT(_tempInfo, loginPsw, *password);
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"));
    // The row goes along as the sequence number, by which OnEditResult finds the row to refresh.
    KIV_SysChangeDevInfo(MsgHandle(), &_tempInfo, "", "", static_cast<int>(_curNum));
}

// Asks the server to delete the device. The row stays in the list until OnEditResult sees the
// request succeed.
void DeviceListVC::deleteDevice(size_t row) {
    if (row >= dataArray.size() || dataArray[row]->type == kDeviceKindNoSheet) return;
    if (HotspotLogin(Context())) {
        ShowModeError();
        return;
    }
    // The answer is matched by serial, not by row, because rows can move while the request is
    // under way.
    deletingSerial_ = dataArray[row]->Serial();
    ProgressHud::Shared().Show("", HudMask::Black);
    KIV_SysDeleteDev(MsgHandle(), deletingSerial_.c_str(), "", "", kSeq);
}

// The caller must have set currentSerial_ to the same serial, as dealWithButton does: OnEditResult
// removes that one from the shared list when the answer comes.
void DeviceListVC::cancelShareDevice(const std::string& serial) {
    KIV_SysCancelShareDevVideo(MsgHandle(), serial.c_str(), kSeq);
    ProgressHud::Shared().Show("", HudMask::Black);
}

// Has the same precondition on currentSerial_ as cancelling a share; here the answer removes the
// serial from PublicArray.
void DeviceListVC::cancelPublicDevice(const std::string& serial) {
    KIV_SysCancelDevPublic(MsgHandle(), serial.c_str(), kSeq);
    ProgressHud::Shared().Show("", HudMask::Black);
}

// Handles a camera row's buttons: 1 and 2 open screens, 0 toggles sharing and 3 toggles
// publishing.
void DeviceListVC::dealWithButton(MZDeviceListButton& b) {
    if (b.Num() == 1 || b.Num() == 2) {
        dealWithOpenButton(b);
        return;
    }
    if (b.Row() < 0 || static_cast<size_t>(b.Row()) >= dataArray.size()) return;
    const std::string serial = dataArray[b.Row()]->Serial();
    // The pressed row becomes the current device before the button's number and state are looked
    // at, so this holds even when the action is then refused.
    if (AppShared()) AppShared()->setPushSerial(serial);
    currentSerial_ = serial;
    if (b.Num() != 0 && b.Num() != 3) return;
    if (b.Tag() == kTagOffline) {
        ShowNotOnline();
        return;
    }
    const bool on = b.Num() == 0 ? b.Shared() : b.Published();
    // Switching off comes before the hotspot check, so sharing or publishing can still be
    // cancelled in a hotspot login; switching on cannot be started there.
    if (on) {
        if (b.Num() == 0)
            cancelShareDevice(serial);
        else
            cancelPublicDevice(serial);
        return;
    }
    if (HotspotLogin(Context())) {
        ShowModeError();
        return;
    }
    NavigationController* nav = GetNavigationController();
    if (!nav) return;
    if (b.Num() == 0) {
        nav->PushViewController(ScreenMaker::Make("ShareViewController"), false);
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    ScreenMaker::Opening publish;
    publish.serial = serial;
    // Runs after the publishing screen reports success, when the list may be gone, hence the weak
    // reference. The added serial is what a later cancel looks for.
    publish.done = [weak](const std::string& published) {
        if (auto self = std::static_pointer_cast<DeviceListVC>(weak.lock()))
            self->PublicArray.push_back(published);
    };
    nav->PushViewController(ScreenMaker::Make("PublicVC", publish), false);
}

// The counterpart of dealWithButton for socket rows: 1 opens the alarm settings, 0 shares the
// serial as text through the share tool, and other numbers just make the row current.
void DeviceListVC::dealWithSocketButton(MZDeviceListButton& b) {
    if (b.Num() == 1) {
        dealWithOpenSocketButton(b);
        return;
    }
    if (b.Row() < 0 || static_cast<size_t>(b.Row()) >= dataArray.size()) return;
    const std::string serial = dataArray[b.Row()]->Serial();
    if (AppShared()) AppShared()->setPushSerial(serial);
    currentSerial_ = serial;
    if (b.Num() != 0) return;
    if (b.Tag() == kTagOffline) {
        ShowNotOnline();
        return;
    }
    if (HotspotLogin(Context())) {
        auto a = std::make_shared<AlertView>(
            GUI::GUI_TS("Tips"), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"),
            std::weak_ptr<AlertViewDelegate>(), "", std::vector<std::string>{GUI::GUI_TS("OK")});
        a->Show();
        return;
    }
    ScreenMaker::Opening share;
    // The serial is the content to share, under a fixed title meaning "device sharing".
    share.reading = PValue::Dict{{"ZVShareTitleKey", "设备分享"}, {"ZVShareContentKey", serial}};
    share.from = weak_from_this();
    share.anchor = &b;
    PresentViewController(ScreenMaker::Make("ZVShareTool", share), true);
    // Sets the list's frame again once the share tool is presented, 44 points shorter than the
    // editor panel: 812 + 20 - 44 - 44 = 744 for a bar of 44.
    GetView()->SetFrame({0, 0, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - 44});
}

// Takes the answers to the change, delete and cancel requests. A negative param1 means failure,
// and other message ids are ignored.
void DeviceListVC::OnEditResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_SYS_CHANGEDEVINFO: {
            if (msg->param1 < 0) {
                ProgressHud::Shared().Dismiss();
                Context().Errors().ShowNError(msg->param1, msg->szStr, std::nullopt);
            } else {
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
                // Row |seq| takes the stored record, when it still holds that device.
                std::string_view data = ResultBytes(msg);
                // The sequence number and the buffer come from outside the list, so the row must
                // exist and the buffer must hold a whole record before it is copied.
                if (msg->seq >= 0 && static_cast<size_t>(msg->seq) < dataArray.size() &&
                    data.size() >= sizeof(SDBDeviceInfo)) {
                    SDBDeviceInfo rec;
                    std::memcpy(&rec, data.data(), sizeof rec);
                    auto& item = dataArray[static_cast<size_t>(msg->seq)];
                    if (item->Serial() == SDB_TEXT(rec, Devmac)) {
                        auto fresh = TableItemInfo::FromRecord(rec);
                        // The new item is built from the stored record alone, so the state and
                        // kind the list already knows are carried over.
                        fresh->state = item->state;
                        fresh->type = item->type;
                        item = fresh;
                    }
                }
            }
            // The reload follows failure as well as success, and is skipped if the list is gone by
            // then.
            std::weak_ptr<ViewController> weak = weak_from_this();
            RunLoop::Main().PostDelayed(kReloadAfterChangeMs, [weak] {
                if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).reloadData();
            });
            return;
        }
        case EMSG_SYS_DELETE_DEV: {
            if (msg->param1 < 0) {
                ProgressHud::Shared().Dismiss();
                // Code -99988 gets the network error text; for other codes no text is supplied.
                Context().Errors().ShowNError(
                    msg->param1, msg->szStr,
                    msg->param1 == -99988 ? std::optional<std::string>(TS_KEY("EE_NET")) : std::nullopt);
                return;
            }
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("delete_s"));
            const std::string serial = deletingSerial_;
            // The manager gets this list's message handle before it is asked to unlink the deleted
            // device's alarms.
            AlarmNetManager::getInstance().setHandle(MsgHandle());
            AlarmNetManager::getInstance().alarmNetUNLink(serial);
            // The row of the serial the request named, wherever it is now.
            for (size_t i = 0; i < dataArray.size(); i++)
                if (dataArray[i]->Serial() == serial) {
                    // Erasing shifts the rows behind it, so the loop ends here, at the first
                    // match.
                    dataArray.erase(dataArray.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            reloadData();
            return;
        }
        case EMSG_SYS_CANCEL_DEV_PUBLIC:
        case EMSG_SYS_CANCEL_SHARE_DEV_VIDEO: {
            if (msg->param1 < 0) {
                Context().Errors().ShowNError(msg->param1, msg->szStr,
                                              std::string(TS_KEY("Failed to shut down")));
                return;
            }
            ProgressHud::Shared().Dismiss();
            // Both cancel answers share this branch; the message id picks which list loses the
            // serial.
            auto& list = msg->id == EMSG_SYS_CANCEL_DEV_PUBLIC ? PublicArray : shareDevArray;
            auto it = std::find(list.begin(), list.end(), currentSerial_);
            // When the serial is not in the list nothing has changed, and the reload is left out.
            if (it != list.end()) {
                list.erase(it);
                reloadData();
            }
            return;
        }
        default:
            return;
    }
}

// Offers an update when the newest known version reads as a larger number than the running one; a
// missing, equal or lower version ends the check without a reload.
void DeviceListVC::checkAppUpdate() {
    const std::optional<std::string> newest = Context().Marks().getappVersion();
    const std::string mine = Bundle::Main().Version();
    if (!newest || *newest == mine) return;
    if (!(LeadingInteger(WithoutDots(mine)) < LeadingInteger(WithoutDots(*newest)))) return;
    UserDefaults& defaults = UserDefaults::Standard();
    // The version last announced is remembered, so repeated checks for the same version skip the
    // prompt and just reload the list.
    if (defaults.StringForKey(kLocalVersionKey) != newest) {
        defaults.SetString(kLocalVersionKey, *newest);
        if (IsViewLoaded()) {
            if (updateAlert_) updateAlert_->myDismiss();
            updateAlert_ = MZ_PRPB_AlertView::initWithFrame();
            updateAlert_->initWithTitle(GUI::GUI_TS("Update_tip"), GUI::GUI_TS("Update_Option"), std::nullopt,
                                        2);
            updatetips = true;
            std::weak_ptr<ViewController> weak = weak_from_this();
            // Shared by both buttons. The weak reference keeps the alert, which the list owns,
            // from keeping the list alive in turn.
            auto close = [weak] {
                auto self = std::static_pointer_cast<DeviceListVC>(weak.lock());
                if (!self) return;
                if (self->updateAlert_) self->updateAlert_->myDismiss();
                self->updatetips = false;
            };
            updateAlert_->setMyConfirmBtnBlock([close](bool) {
                close();
                // Stored and written out before OpenURL, which takes the user out of the
                // application.
                UserDefaults::Standard().SetBool(kShowTipsClosedKey, false);
                UserDefaults::Standard().Synchronize();
                Application::Shared().OpenURL(DeviceListSettings::Get().appStorePage);
            });
            updateAlert_->setMyCancelBtnBlock([close](bool) { close(); });
            updateAlert_->myShowInView(*GetView());
        }
    }
    reloadData();
}
