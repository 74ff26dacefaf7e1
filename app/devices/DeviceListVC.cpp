/*
 * Shows the device list and keeps it in step with the device SDK. App-wide notifications fill
 * dataArray, and requests then go out for device states and for the shared and published serials.
 * The answers return through OnKivSDKResult, which updates the rows or serial lists and reloads
 * the table. Row i of dataArray is section i, and the cells are filled afresh from dataArray,
 * shareDevArray, PublicArray and ssid. Pulling the list down sets _reloading and asks for states
 * again; doneLoadingTableDataHeader ends that cycle. The observers exist only after
 * resignNSNotification has been called.
 */
#include "app/devices/DeviceListVC.h"

#include <sys/stat.h>

#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/LongPressTable.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "platform/LongPress.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

// Sent with each SDK request made here. OnKivSDKResult tells answers apart by message id, and by
// serial for device states, so requests need no numbers of their own.
constexpr int kSeq = 0;

// The account button at the top right that opens the personal centre: its
// picture (a person) alone, as on the other screens' bars; a title would lie
// over the picture in a 35-point button.
std::shared_ptr<Button> PersonButton(std::weak_ptr<ViewController> owner, std::function<void()> action,
                                     Rect frame = {kScreenWidth - 50, 22.5, 35, 35}) {
    auto b = std::make_shared<Button>(frame);
    b->SetBackgroundImage("MZ_Person.png");
    b->AddTarget(std::move(owner), kTouchUpInside, [action = std::move(action)](Control&) { action(); });
    return b;
}
// FillCell and FillSocketCell put one of these two tags on a row's buttons. Only state 2 gets the
// offline tag; a device whose state is unknown (0) carries the online one.
constexpr int kTagOnline = 111;
constexpr int kTagOffline = 888;

std::string Serial(const SDBDeviceInfo& d) {
    return SDB_TEXT(d, Devmac);
}

// One path component: no separator, not empty, not "." or "..".
bool IsComponent(const std::string& s) {
    // The NUL test matters because a std::string may hold one in the middle, while stat reads the
    // path through c_str() and would stop there, looking at a shorter name than the one checked.
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // Any stat failure, such as a missing file or no permission, counts as "not a file". stat
    // follows symbolic links, so a link to a regular file passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

// One shared, changeable set of values. The code reads it at each comparison, so a change applies
// from the next SDK answer on; rows already classified keep their state.
DeviceListSettings& DeviceListSettings::Get() {
    static DeviceListSettings s;
    return s;
}

DeviceListVC::AlarmLinkFn& DeviceListVC::AlarmNetLink() {
    static AlarmLinkFn fn = [](int hWnd, const std::string& serial, const std::string& user,
                               const std::string& pwd) {
        KIV_MCLinkDev(hWnd, serial.c_str(), user.c_str(), pwd.c_str(), kSeq);
    };
    return fn;
}

double DeviceListVC::RowHeight() {
    // A 16:9 picture across the full width plus 70 points for the rest of the row. At a width of
    // 320 this is 180 + 70 = 250.
    return kScreenWidth * 9 / 16 + 70;
}

// Despite its name, this starts the observing; removeNotification ends it.
void DeviceListVC::resignNSNotification() {
    auto& nc = NotificationCenter::Default();
    // Dropping the old registrations first makes a second call harmless; without it each
    // notification would be handled twice.
    nc.RemoveObserver(this);
    // Yields null both when the notification carries no NSMessage and when the message has no
    // record, so the two add handlers below never pass a null on to AddItem, which dereferences
    // it.
    auto record = [](const Notification& n) -> const SDBDeviceInfo* {
        auto m = NSMessage::From(n);
        return m ? static_cast<const SDBDeviceInfo*>(m->obj) : nullptr;
    };
    nc.AddObserver(this, AppNotification::kNFDevListUpdate, [this](const Notification& n) {
        auto m = NSMessage::From(n);
        // A null record pointer is let through here on purpose: NFDevListUpdate reads it as an
        // empty list.
        if (m) NFDevListUpdate(static_cast<const SDBDeviceInfo*>(m->obj), m->param1);
    });
    nc.AddObserver(this, AppNotification::kNFOnAddDev, [this, record](const Notification& n) {
        if (auto* d = record(n)) NFOnAddDev(d);
    });
    nc.AddObserver(this, AppNotification::kNFOnAddDevWithRefresh, [this, record](const Notification& n) {
        if (auto* d = record(n)) NFOnAddDevWithRefresh(d);
    });
    nc.AddObserver(this, AppNotification::kSocketOffLineInfo, [this](const Notification& n) {
        // The pointer form of any_cast gives null when the object is not a std::string, so such a
        // notification is ignored instead of throwing.
        if (const auto* s = std::any_cast<std::string>(&n.object)) SocketOffLineInfo(*s);
    });
    nc.AddObserver(this, AppNotification::kMyApModelAutoLoginCommand,
                   [this](const Notification&) { MyApModelAutoLoginCommand(); });
    nc.AddObserver(this, AppNotification::kCheckAccountType,
                   [this](const Notification&) { checkAccountType(); });
}

void DeviceListVC::removeNotification() {
    NotificationCenter::Default().RemoveObserver(this);
}

void DeviceListVC::GetDevState(const std::string& serials) {
    KIV_SysGetDevState(MsgHandle(), serials.c_str(), kSeq);
}

void DeviceListVC::NFDevListUpdate(const SDBDeviceInfo* devs, int count) {
    // A null pointer or a negative count becomes an empty list, which still clears the rows and
    // passes a count of 0 on to the app-wide device info.
    if (!devs || count < 0) count = 0;
    dataArray.clear();
    if (AppShared()) AppShared()->UpdateDevicesInfo(devs, count);
    std::string serials;
    for (int i = 0; i < count; i++) {
        dataArray.push_back(TableItemInfo::FromRecord(devs[i]));
        // Each serial is followed by a semicolon, the last one too: devices A and B give "A;B;".
        // An empty list gives an empty string, and the request is sent all the same.
        serials += Serial(devs[i]) + ";";
    }
    reloadData();
    GetDevState(serials);
    // The count test must stand before devs[0] is read. Only the first record's password is looked
    // at, and only with login type 1.
    if (Context().Marks().getLoginType() == 1 && count > 0 && devs[0].loginPsw[0] == '\0' &&
        !UserDefaults::Standard().BoolForKey(kChangePswClosed))
        ShowChangePasswordHint();
    // Order matters: GetShareDevList clears both serial lists, GetPublicDevlist only its own. The
    // rows lose their share and publish marks until the answers arrive.
    GetShareDevList();
    GetPublicDevlist();
}

void DeviceListVC::ShowChangePasswordHint() {
    if (!IsViewLoaded()) return;
    // The member holds one prompt at a time, so one still showing is dismissed before its pointer
    // is replaced.
    if (_alertView) _alertView->myDismiss();
    _alertView = MZ_PRPB_AlertView::initWithFrame();
    _alertView->SetTag(kChangePswTag);
    _alertView->initWithTitle(GUI::GUI_TS("network_prompt"), GUI::GUI_TS("Please_change_Psd"),
                              GUI::GUI_TS("No_Tips_Again"), 1);
    // The alert keeps this block, so the block holds the alert weakly; a shared pointer would make
    // the alert own itself and never be freed.
    std::weak_ptr<MZ_PRPB_AlertView> weak = _alertView;
    _alertView->setMyConfirmBtnBlock([weak](bool selected) {
        // The choice is stored only when the box is ticked. Confirming without the tick just
        // closes the prompt, and the next matching list update shows it again.
        if (selected) {
            UserDefaults::Standard().SetBool(kChangePswClosed, true);
            UserDefaults::Standard().Synchronize();
        }
        if (auto a = weak.lock()) a->myDismiss();
    });
    _alertView->myShowInView(*GetView());
}

void DeviceListVC::AddItem(const SDBDeviceInfo* dev, bool refresh) {
    auto item = TableItemInfo::FromRecord(*dev);
    // Without refresh, and when checkSSID accepts the current Wi-Fi name, the new device takes the
    // place of row 0 instead of adding a row. In the other cases it is appended, with no check for
    // a serial already listed.
    if (!refresh && DealInternet::checkSSID(DealInternet::getCurrent_SSID()) && !dataArray.empty())
        dataArray[0] = item;
    else
        dataArray.push_back(item);
    reloadData();
    // Asks for the new device's state alone; the other rows keep the state they have.
    if (refresh) GetDevState(item->Serial() + ";");
}

void DeviceListVC::NFOnAddDev(const SDBDeviceInfo* dev) {
    AddItem(dev, false);
}
void DeviceListVC::NFOnAddDevWithRefresh(const SDBDeviceInfo* dev) {
    AddItem(dev, true);
}

void DeviceListVC::SocketOffLineInfo(const std::string& serial) {
    // Stops at the first match, as the state answer in OnKivSDKResult does, so both count on a
    // serial standing in the list once. An unknown serial changes nothing.
    for (auto& item : dataArray)
        if (item->Serial() == serial) {
            item->state = 2;
            return;
        }
}

void DeviceListVC::checkAccountType() {
    UserDefaults& d = UserDefaults::Standard();
    auto name = d.StringForKey("LOGIN_NAME");
    auto pwd = d.StringForKey("LOGIN_PASSWORD");
    // Asks only while the account type is still 0 and both login texts are stored. The answer sets
    // the type to 1 or 2, after which further calls do nothing.
    if (Context().Marks().getCurAccountType() != 0 || !name || !pwd) return;
    KIV_SysGetUserInfo(MsgHandle(), GUI::AutoCopyUTF8Str(*name), GUI::AutoCopyUTF8Str(*pwd), kSeq);
}

void DeviceListVC::GetShareDevList() {
    // Both lists are emptied here, so a caller that wants the published marks back must call
    // GetPublicDevlist as well. Clearing at the request is also what keeps old serials out, since
    // the answers only append.
    shareDevArray.clear();
    PublicArray.clear();
    KIV_SysGetShareDevList(MsgHandle(), kSeq);
}

void DeviceListVC::GetPublicDevlist() {
    PublicArray.clear();
    KIV_SysGetPublicDevList(MsgHandle(), kSeq);
}

void DeviceListVC::RefreshToSearch() {
    std::string serials;
    int n = 0;
    for (auto& item : dataArray)
        if (item->state != 1) {
            serials += item->Serial() + ";";
            n++;
        }
    GetDevState(serials);
    // With nothing to ask about, or with login type 0, the header is closed by a timer after 2
    // seconds and does not depend on an answer. The weak pointer lets the screen go away in the
    // meantime.
    if (n == 0 || Context().Marks().getLoginType() == 0) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        RunLoop::Main().PostDelayed(kHeaderReturnMs, [weak] {
            if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).doneLoadingTableDataHeader();
        });
    }
}

void DeviceListVC::doneLoadingTableDataHeader() {
    // The flag is cleared before the header is told, because the header's second callback, set in
    // LoadView, reports this very flag.
    _reloading = false;
    if (_refreshHeaderView) _refreshHeaderView->egoRefreshScrollViewDataSourceDidFinishedLoading();
    reloadData();
}

void DeviceListVC::reloadData() {
    if (_tbDevList) _tbDevList->ReloadData();
}

bool DeviceListVC::Contains(const std::vector<std::string>& v, const std::string& s) const {
    for (auto& e : v)
        if (e == s) return true;
    return false;
}

void DeviceListVC::registerNotification(const TableItemInfo& item) {
    // Without a record there is no login name or password to subscribe with.
    if (!item.obj) return;
    // Everything the background step reads is copied here, on the main
    // thread: the list may be rebuilt while it runs.
    const std::string serial = item.Serial();
    const std::string user = SDB_TEXT(*item.obj, loginName);
    const std::string pwd = SDB_TEXT(*item.obj, loginPsw);
    const std::optional<std::string> token = Context().Session().PushToken();
    const int handle = MsgHandle();
    Global().Async([serial, user, pwd, token, handle] {
        // The token is only a condition here and is not passed on. The alarm switch is kept per
        // device, under a key that ends in the serial.
        if (!token || serial.size() != 16) return;
        if (UserDefaults::Standard().IntegerForKey("AlarmState_SN_" + serial) == 0) return;
        AlarmNetLink()(handle, serial, user, pwd);
    });
}

void DeviceListVC::OnKivSDKResult(SWndMsg* msg) {
    // Stored before the base class and OnEditResult get the message, so that whatever they run
    // already sees the new value.
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON && AppShared()) AppShared()->SetNetype(msg->param2);
    ConfigControllerBase::OnKivSDKResult(msg);
    // Gets every message, whatever its id, before the switch below sorts them.
    OnEditResult(msg);
    switch (msg->id) {
        case EMSG_DEV_GET_CONFIG_JSON:
            OnSocketReading(msg);
            return;
        case EMSG_SYS_GET_DEV_STATE: {
            // Every state answer ends the pull-down, including the one that names no device, so
            // this must come before the return for an empty serial.
            doneLoadingTableDataHeader();
            const std::string serial = GUI::ToNSStr(msg->szStr);
            // The answer to an empty request names no device.
            if (serial.empty()) return;
            for (size_t i = 0; i < dataArray.size(); i++) {
                TableItemInfo& item = *dataArray[i];
                if (GUI::ToNSStr(item.Serial().c_str()) != serial) continue;
                const bool demo = Contains(DeviceListSettings::Get().demoSerials, serial);
                // A demonstration device counts as online whatever the SDK answered.
                const int p1 = demo ? 1 : msg->param1;
                // Above 0 is online (1), exactly 0 is offline (2), and a negative result means the
                // state could not be learned (0). So -1 shows as unknown, not as offline.
                item.state = p1 > 0 ? 1 : p1 == 0 ? 2 : 0;
                reloadData();
                // Runs after each online answer, not just when the state changes, so a device that
                // is asked about again may be subscribed again.
                if (item.state == 1) registerNotification(item);
                return;
            }
            return;
        }
        case EMSG_SYS_GET_SHARE_DEV_LIST:
        case EMSG_SYS_GET_PUBLIC_DEV_LIST: {
            if (msg->param1 < 0) return;
            auto obj = XValue::ToDictionary(msg->szStr);
            if (!obj || obj->type() != PValue::Type::Dict) return;
            if (XValue::GetStrValue(obj, "message").AsString() != "success") return;
            const PValue* data = XValue::GetObjValue(obj, "data");
            if (!data || data->type() != PValue::Type::String) return;
            // The JSON is nested: "data" is a string that itself holds an array, so it is parsed a
            // second time. A failed parse, a different type or an empty array leaves the lists as
            // they were.
            auto arr = XValue::ToDictionary(data->AsString().c_str());
            if (!arr || arr->type() != PValue::Type::Array || arr->AsArray().empty()) return;
            auto& into = msg->id == EMSG_SYS_GET_SHARE_DEV_LIST ? shareDevArray : PublicArray;
            for (const PValue& e : arr->AsArray()) {
                const PValue* sn = XValue::GetObjValue(&e, "sn");
                // An entry without a text "sn" is skipped and the rest are still taken.
                if (sn && sn->type() == PValue::Type::String) into.push_back(sn->AsString());
            }
            reloadData();
            return;
        }
        case EMSG_SYS_GET_USER_INFO: {
            if (msg->param1 < 0) return;
            // The account server object answers with the text; a data
            // pointer, when there is one, holds the same JSON.
            auto obj = XValue::ToDictionary(msg->pObject ? msg->pObject : msg->szStr);
            const PValue* data = XValue::GetObjValue(obj, "data");
            if (!data || data->type() != PValue::Type::Dict) return;
            const std::string phone = XValue::GetStrValue(data, "mobile_phone").AsString();
            const std::string mail = XValue::GetStrValue(data, "email").AsString();
            int type;
            // Type 1 means the account has a phone number or a mail address of its own; type 2
            // means it has neither. A mail of "u7" followed by generatedMailDomain, with no phone,
            // gives 2.
            if (phone.empty()) {
                type = 2;
                const std::string& dom = DeviceListSettings::Get().generatedMailDomain;
                // The length is tested first because the sizes are unsigned: for a mail shorter
                // than the domain the subtraction would wrap to a huge position and compare would
                // throw.
                const bool generated =
                    mail.size() >= dom.size() && mail.compare(mail.size() - dom.size(), dom.size(), dom) == 0;
                if (!mail.empty() && !generated) type = 1;
            } else {
                type = 1;
            }
            Context().Marks().setCurAccountType(type);
            return;
        }
        default:
            return;
    }
}

// Kinds without a picture of their own share the monitor picture, among them 0, 4 to 7 and 9,
// although KindIcon tells those apart.
std::string DeviceListVC::KindPicture(int devType) {
    switch (devType) {
        case 1:
            return "socket_list_item_bg.png";
        case 2:
            return "list_item_bulb_bg.png";
        case 3:
            return "list_item_bulbsocket_bg.png";
        case 11:
            return "list_item_kev_bg.png";
        case 8:
            return "sport_camera.png";
        default:
            return "list_item_monitor_bg(1).png";
    }
}

// Only camera rows use this. CellForRow sends kinds 1 to 3 to the socket cell, which sets no kind
// icon.
std::string DeviceListVC::KindIcon(int devType) {
    switch (devType) {
        case 0:
            return "cameraforeground.png";
        case 1:
            return "socketforeground.png";
        case 2:
            return "bulbforeground.png";
        case 4:
            return "carForeground.png";
        case 5:
            return "BigEyeforeground.png";
        case 6:
            return "SmallDewforeground.png";
        case 7:
            return "robotforeground.png";
        case 8:
            return "sportCameraforeground.png";
        case 9:
            return "panoramaSmallDewforeground.png";
        case 11:
            return "kevForeground.png";
        default:
            return "unknownForeground.png";
    }
}

std::string DeviceListVC::requestImgFromLocal(const std::string& serial, int devType) {
    // The network's name is one folder of the caches (as the live view
    // names it); a serial that is not one file name gets the kind picture.
    std::string folder = Sandbox::Current().Caches();
    // Works on a copy, because ssid itself is still compared in DidEndDragging. A network
    // "Home/5G" gives the folder "Home_5G"; with an empty name the caches folder itself is used.
    std::string net = ssid;
    for (char& ch : net)
        if (ch == '/') ch = '_';
    if (IsComponent(net)) folder += "/" + net;
    if (IsDir(folder)) {
        const std::string file = folder + "/" + serial + ".jpg";
        // The serial is checked before the disk is touched; one that is not a plain file name
        // never reaches stat.
        if (IsComponent(serial) && IsFile(file)) return file;
    } else if (!MakeDirs(folder)) {
        AppLog("create file failed!!!");
    }
    return KindPicture(devType);
}

// The state line of a row: a device is "Online" only once its state came
// back so; until then (or when it could not be asked) it is "Unknown".
std::string DeviceListVC::StateText(int state) {
    return GUI::GUI_TS(state == 1 ? "Online" : state == 2 ? "Not_Online" : "Unknow");
}

std::string DeviceListVC::NameText(const TableItemInfo& item, int section) const {
    // item.obj must not be null here. Names may hold HTML entities, which are decoded for display;
    // section 0 with the name Door reads as the word for device, then "1(Door)".
    const std::string name = DecodeHTMLEntities(GUI::ToNSStr(SDB_TEXT(*item.obj, Devname).c_str()));
    return GUI::GUI_TS("device") + std::to_string(section + 1) + "(" + name + ")";
}

// Cells are reused, so everything that depends on the device is set in every case; a value set
// only for some rows would linger from the row shown before.
void DeviceListVC::FillCell(MyDeviceListCell& c, const TableItemInfo& item, int section) {
    const std::string serial = item.Serial();
    const bool offline = item.state == 2;
    const bool hotspot = Context().Marks().getLoginType() == 1;
    const bool shared = Contains(shareDevArray, serial);
    const bool published = Contains(PublicArray, serial);
    c.imgViewScene->SetImage(requestImgFromLocal(serial, item.type));
    c.imgViewScene->SetGrey(offline);
    c.devState->SetText(StateText(item.state));
    c.devName->SetText(NameText(item, section));
    c.tateimage->SetImage(KindIcon(item.type));
    std::shared_ptr<MZDeviceListButton> buttons[] = {c.btnOne, c.btnTwo, c.btnThree, c.btnFour};
    for (int i = 0; i < 4; i++) {
        buttons[i]->SetTag(offline ? kTagOffline : kTagOnline);
        buttons[i]->Place(section, i);
    }
    c.btnOne->SetSwitches(shared, false);
    c.btnFour->SetSwitches(false, published);
    // The hotspot login is tested before offline, so it decides the pictures even for an online
    // device. An offline device differs from it only in the third button, which keeps its normal
    // picture.
    if (hotspot) {
        c.btnOne->SetImage("9-9.png");
        c.btnTwo->SetImage("10-10.png");
        c.btnThree->SetImage("11-11.png");
        c.btnFour->SetImage(published ? "12-12.png" : "13-13.png");
    } else if (offline) {
        c.btnOne->SetImage("9-9.png");
        c.btnTwo->SetImage("10-10.png");
        c.btnThree->SetImage("11.png");
        c.btnFour->SetImage(published ? "12-12.png" : "13-13.png");
    } else {
        c.btnOne->SetImage(shared ? "share9.png" : "9.png");
        c.btnTwo->SetImage("10.png");
        c.btnThree->SetImage("11.png");
        c.btnFour->SetImage(published ? "12.png" : "13.png");
    }
    // The block stays in a cell that may outlive this screen, hence the weak pointer; a tap after
    // the screen is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    c.CellFunctionBlock = [weak](MZDeviceListButton& b) {
        if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).dealWithButton(b);
    };
}

void DeviceListVC::FillSocketCell(MyDeviceListCellSocket& c, const TableItemInfo& item, int section) {
    const bool offline = item.state == 2;
    // The hotspot login greys the buttons, but the scene picture turns grey only when the device
    // is offline.
    const bool grey = offline || Context().Marks().getLoginType() == 1;
    c.imgViewScene->SetImage(requestImgFromLocal(item.Serial(), item.type));
    c.imgViewScene->SetGrey(offline);
    c.devState->SetText(StateText(item.state));
    c.devName->SetText(NameText(item, section));
    c.btnOne->SetBackgroundImage(grey ? "9-9.png" : "9.png");
    c.btnTwo->SetBackgroundImage(grey ? "10-10.png" : "10.png");
    std::shared_ptr<MZDeviceListButton> buttons[] = {c.btnOne, c.btnTwo};
    for (int i = 0; i < 2; i++) {
        buttons[i]->SetTag(offline ? kTagOffline : kTagOnline);
        buttons[i]->Place(section, i);
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    c.CellSocketFunctionBlock = [weak](MZDeviceListButton& b) {
        if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).dealWithSocketButton(b);
    };
}

int DeviceListVC::NumberOfSections(TableView&) {
    // The table's question for its sections also switches the guide, so every reload that asks it
    // brings the guide in line with the list.
    if (dataArray.empty())
        createGuideView();
    else
        dismissGuideView();
    return static_cast<int>(dataArray.size());
}

std::shared_ptr<TableViewCell> DeviceListVC::CellForRow(TableView& t, IndexPath p) {
    const TableItemInfo& item = *dataArray[p.section];
    std::shared_ptr<TableViewCell> cell;
    // Kinds 1 to 3 get the socket row. Each reuse id must stay tied to its one cell class, because
    // the casts below are unchecked.
    if (item.type >= 1 && item.type <= 3) {
        cell = t.DequeueReusableCell(MyDeviceListCellSocket::kReuseId);
        if (!cell) {
            cell = std::make_shared<MyDeviceListCellSocket>();
            cell->SetBackgroundColor(Color::White());
        }
        FillSocketCell(static_cast<MyDeviceListCellSocket&>(*cell), item, p.section);
    } else {
        cell = t.DequeueReusableCell(MyDeviceListCell::kReuseId);
        if (!cell) {
            cell = std::make_shared<MyDeviceListCell>();
            cell->SetBackgroundColor(Color::White());
        }
        FillCell(static_cast<MyDeviceListCell&>(*cell), item, p.section);
    }
    cell->SetSelected(p.section == _curNum);
    return cell;
}

void DeviceListVC::DidSelectRow(TableView&, IndexPath p) {
    OpenDevice(static_cast<size_t>(p.section));
}

void DeviceListVC::DidScroll(TableView& t) {
    const double y = t.ContentOffset().y;
    // The pull must pass 50 points: an offset of -51 is forwarded, -50 is not. While a refresh is
    // running the header gets no scroll positions.
    if (!_reloading && Context().Marks().getLoginType() != 1 && y < -kPullThreshold && _refreshHeaderView)
        _refreshHeaderView->egoRefreshScrollViewDidScroll(y);
}

void DeviceListVC::DidEndDragging(TableView& t, bool) {
    const double y = t.ContentOffset().y;
    // Unlike DidScroll, this goes by the Wi-Fi name noted in ViewWillAppear and not by the login
    // type.
    if (y < -kPullThreshold && !_reloading && !DealInternet::checkSSID(ssid) &&
        !DealInternet::chechSocketID(ssid) && _refreshHeaderView)
        _refreshHeaderView->egoRefreshScrollViewDidEndDragging(y);
}

void DeviceListVC::createGuideView() {
    if (updatetips || !IsViewLoaded()) return;
    if (guideBuilt_) {
        _btnGuide->SetHidden(false);
        return;
    }
    guideBuilt_ = true;
    // The height left below the bar, shared two to one between the buttons. With a screen height
    // of 568 and a status bar of 20 it is 464, so about 309 and 155.
    const double free = kScreenHeight + 20 - kStatusBarHeight - 64 - 40;
    _btnGuide = std::make_shared<Button>(Rect{0, 64, kScreenWidth, free * 2 / 3});
    _btnGuide->SetImage("guide_person.png");
    _btnGuide->SetBackgroundImage("guide_line.png");
    _btnGuide->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { rightAction(); });
    _btnToSquare = std::make_shared<Button>(Rect{0, 64 + free * 2 / 3, kScreenWidth, free / 3});
    _btnToSquare->SetImage(LoginShowControl::languageIsChinese() ? "guide_wordsinch.png"
                                                                 : "guide_wordsinen.png");
    GetView()->AddSubview(_btnGuide);
    GetView()->AddSubview(_btnToSquare);
}

void DeviceListVC::dismissGuideView() {
    if (_btnGuide) _btnGuide->SetHidden(true);
    if (_btnToSquare) _btnToSquare->SetHidden(true);
}

void DeviceListVC::createNavigationBar(View& v) {
    navBar = std::make_shared<MyNavigationBar>(Rect{0, kStatusBarHeight, kScreenWidth, 44});
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "未标题-1(3).png"));
    navBar->SetTitleLabel(
        std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 44}, GUI::GUI_TS("devices")));
    navBar->TitleLabel()->SetTextColor(Color::White());
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    // The 35-point buttons sit 10 points from either edge, and 4.5 points above and below fill the
    // 44-point bar.
    navBar->SetRightButton(std::make_shared<Button>(Rect{kScreenWidth - 45, 4.5, 35, 35}));
    navBar->RightButton()->SetImage("未标题-1(2).png");
    navBar->RightButton()->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { rightAction(); });
    navBar->SetLeftButton(std::make_shared<Button>(Rect{10, 4.5, 35, 35}));
    navBar->LeftButton()->SetImage("未标题-2(4).png");
    navBar->LeftButton()->AddTarget(weak_from_this(), kTouchUpInside,
                                    [this](Control&) { btnPersonClicked(); });
    navBar->showMyNavBar();
    v.AddSubview(navBar);
}

void DeviceListVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
    _curNum = 0;
    dataArray.clear();
    updatetips = false;
    createNavigationBar(*v);
    // Starts under the bar and leaves 44 points free at the bottom. With a screen height of 568
    // and a status bar of 20 the table is 460 high and ends at 524.
    auto table = std::make_shared<LongPressTable>(
        Rect{0, 64, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - 64 - 44});
    // The table belongs to this screen, so its callback holds the screen weakly; a shared pointer
    // would keep both alive for good. The header callbacks below do the same.
    table->SetOnLongPress([weak = weak_from_this()](Point p) {
        if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).longPressToDo(p);
    });
    _tbDevList = table;
    _tbDevList->SetSectionFooterHeight(0);
    _tbDevList->SetShowsSeparators(false);
    _refreshHeaderView = std::make_shared<PullRefreshHeader>(
        Rect{0, -PullRefreshHeader::kHeight, kScreenWidth, PullRefreshHeader::kHeight});
    std::weak_ptr<ViewController> weak = weak_from_this();
    _refreshHeaderView->SetDelegate(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto& list = static_cast<DeviceListVC&>(*self);
            // Set before the request goes out, so that the flag is already up when an answer or
            // the timer clears it.
            list._reloading = true;
            list.RefreshToSearch();
            list.reloadData();
        },
        [weak] {
            auto self = weak.lock();
            return self && static_cast<DeviceListVC&>(*self)._reloading;
        });
    _tbDevList->AddSubview(_refreshHeaderView);
    // shared_from_this needs the screen to be owned by a shared_ptr already, so LoadView cannot
    // run on a plain object or from the constructor.
    auto self = std::static_pointer_cast<DeviceListVC>(shared_from_this());
    _tbDevList->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    _tbDevList->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    v->AddSubview(_tbDevList);
    // Comes after SetView and after the table was added: the guide of an empty list needs a loaded
    // view and must lie above the table.
    _tbDevList->ReloadData();
    // Over the bar's left button, which opens the personal centre too; the
    // bar's right button is the add button.
    v->AddSubview(
        PersonButton(weak_from_this(), [this] { btnPersonClicked(); }, {10, kStatusBarHeight + 4.5, 35, 35}));
}

void DeviceListVC::btnPersonClicked() {
    auto centre = std::make_shared<PersonalCenterViewController>(std::static_pointer_cast<personalDelegate>(
        std::static_pointer_cast<DeviceListVC>(shared_from_this())));
    PresentViewController(centre, true);
}

void DeviceListVC::personalDelegateLoginOut() {
    // The socket type is reset even when there is no root screen; the logout request and the login
    // screen need one.
    Context().Marks().setSocketTypeWithValue(-1);
    if (IRootScreen* root = RootScreen()) {
        root->sysLogout();
        root->presentLoignViewNormally();
    }
}

void DeviceListVC::ViewWillAppear(bool animated) {
    ConfigControllerBase::ViewWillAppear(animated);
    // Noted before the rows are drawn again, because the snapshot folder is chosen by this name.
    // It is not updated while the list stays on screen.
    ssid = DealInternet::getCurrent_SSID();
    checkAppUpdate();
    // A pending refresh is run at once when the list comes back, without waiting out its interval.
    if (timer && timer->IsValid()) timer->Fire();
}

void DeviceListVC::ViewDidAppear(bool animated) {
    ConfigControllerBase::ViewDidAppear(animated);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The delayed reload draws the rows with the Wi-Fi name just noted. It does nothing if the
    // screen is gone within the 100 ms.
    RunLoop::Main().PostDelayed(100, [weak] {
        if (auto self = weak.lock()) static_cast<DeviceListVC&>(*self).reloadData();
    });
}
