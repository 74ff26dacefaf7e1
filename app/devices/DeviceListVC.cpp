#include "app/devices/DeviceListVC.h"

#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/device/DeviceReq.h"

using namespace platform;

namespace {
constexpr int kSeq = 0;
constexpr const char* kSystemInfo = "SystemInfo";

std::string Serial(const SDBDeviceInfo& d) {
    return std::string(d.Devmac, strnlen(d.Devmac, sizeof d.Devmac));
}
std::string Name(const SDBDeviceInfo& d) {
    return GUI::ToNSStr(std::string(d.Devname, strnlen(d.Devname, sizeof d.Devname)).c_str());
}
}  // namespace

void DeviceListVC::resignNSNotification() {
    auto& nc = NotificationCenter::Default();
    nc.AddObserver(this, AppNotification::kNFDevListUpdate, [this](const Notification& n) {
        auto m = NSMessage::From(n);
        if (m) NFDevListUpdate(static_cast<const SDBDeviceInfo*>(m->obj), m->param1);
    });
    nc.AddObserver(this, AppNotification::kNFOnAddDev, [this](const Notification& n) {
        auto m = NSMessage::From(n);
        if (m && m->obj) NFOnAddDev(static_cast<const SDBDeviceInfo*>(m->obj));
    });
    nc.AddObserver(this, AppNotification::kNFOnAddDevWithRefresh, [](const Notification&) {});
    nc.AddObserver(this, AppNotification::kSocketOffLineInfo, [](const Notification&) {});
    nc.AddObserver(this, AppNotification::kMyApModelAutoLoginCommand,
                   [this](const Notification&) { MyApModelAutoLoginCommand(); });
    nc.AddObserver(this, AppNotification::kCheckAccountType,
                   [this](const Notification&) { CheckAccountType(); });
}

void DeviceListVC::removeNotification() {
    NotificationCenter::Default().RemoveObserver(this);
}

void DeviceListVC::NFDevListUpdate(const SDBDeviceInfo* devs, int count) {
    if (!devs || count < 0) count = 0;
    if (AppShared()) AppShared()->UpdateDevicesInfo(devs, count);
    rows_.clear();
    std::string serials;
    for (int i = 0; i < count; i++) {
        rows_.push_back(Row{devs[i], State::Unknown});
        if (i) serials += ";";
        serials += Serial(devs[i]);
    }
    Reload();
    if (count > 0) KIV_SysGetDevState(MsgHandle(), serials.c_str(), kSeq);
    KIV_SysGetShareDevList(MsgHandle(), kSeq);
    KIV_SysGetPublicDevList(MsgHandle(), kSeq);
}

void DeviceListVC::NFOnAddDev(const SDBDeviceInfo* dev) {
    Row r{*dev, State::Unknown};
    if (DealInternet::checkSSID(DealInternet::getCurrent_SSID()) && !rows_.empty())
        rows_[0] = r;
    else
        rows_.push_back(r);
    Reload();
}

void DeviceListVC::MyApModelAutoLoginCommand() {
    if (!rows_.empty()) OpenDevice(0);
}

void DeviceListVC::CheckAccountType() {
    UserDefaults& d = UserDefaults::Standard();
    auto name = d.StringForKey("LOGIN_NAME");
    auto pwd = d.StringForKey("LOGIN_PASSWORD");
    if (LoginShowControl::getInstance().curAccountType == 0 && name && pwd)
        KIV_SysGetUserInfo(MsgHandle(), name->c_str(), pwd->c_str(), kSeq);
}

void DeviceListVC::OpenDevice(size_t index) {
    if (index >= rows_.size()) return;
    const std::string serial = Serial(rows_[index].info);
    if (AppShared()) AppShared()->setPushSerial(serial);
    opening_ = serial;
    KIV_DevGetConfigJson(MsgHandle(), serial.c_str(), kSystemInfo, kSystemInfoBytes, -1, kSystemInfoTimeoutMs,
                         kSeq);
}

DeviceListVC::Row* DeviceListVC::RowOf(const std::string& serial) {
    for (Row& r : rows_)
        if (Serial(r.info) == serial) return &r;
    return nullptr;
}

void DeviceListVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON || std::strcmp(msg->szStr, kSystemInfo) != 0) return;
    // The answer names the configuration only: it belongs to the device
    // opened last.
    if (Row* r = RowOf(opening_)) r->state = msg->param1 >= 0 ? State::Online : State::Offline;
    Reload();
}

std::string DeviceListVC::StateText(State s) {
    switch (s) {
        case State::Online:
            return GUI::GUI_TS("online");
        case State::Offline:
            return GUI::GUI_TS("offline");
        default:
            return GUI::GUI_TS("unknown");
    }
}

void DeviceListVC::Reload() {
    if (table_) table_->ReloadData();
}

std::shared_ptr<TableViewCell> DeviceListVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("device");
    if (!cell) cell = std::make_shared<TableViewCell>("device");
    const Row& r = rows_[p.row];
    cell->TextLabel()->SetText(Name(r.info) + "  " + Serial(r.info) + "  " + StateText(r.state));
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    return cell;
}

void DeviceListVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 20, kScreenWidth, 40}, GUI::GUI_TS("devices"));
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(18));
    v->AddSubview(title);
    table_ = std::make_shared<TableView>(Rect{0, 60, kScreenWidth, kScreenHeight - 60 - 44});
    table_->SetRowHeight(60);
    auto self = std::static_pointer_cast<DeviceListVC>(shared_from_this());
    table_->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table_->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    v->AddSubview(table_);
    SetView(v);
    table_->ReloadData();
}

void NotConnectedViewController::btnDeviceClicked() {
    LoginShowControl::getInstance().setLoginType(1);
    NotificationCenter::Default().Post(AppNotification::kBEGOMEACTIVE);
}

void NotConnectedViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 20, kScreenWidth, 40}, GUI::GUI_TS("devices"));
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(18));
    v->AddSubview(title);
    auto b = std::make_shared<Button>(Rect{40, 200, kScreenWidth - 80, 44});
    b->SetTitle(GUI::GUI_TS("not_connected"));
    b->SetTitleColor(Color::White());
    b->SetBackgroundColor(Color::RGB(233, 76, 60));
    b->SetCornerRadius(6);
    b->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnDeviceClicked(); });
    v->AddSubview(b);
    SetView(v);
}
