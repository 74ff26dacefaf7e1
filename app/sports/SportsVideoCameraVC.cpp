#include "app/sports/SportsVideoCameraVC.h"

#include "app/settings/SettingViewController.h"

#include "app/shell/AppShared.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"

using namespace platform;

namespace {
constexpr int kStreamLost = 5513;
constexpr int kSportsCamera = 8;
// A sports camera on its own hotspot is addressed by this device identifier.
constexpr const char* kHotspotDevice = "192.168.10.1";
}  // namespace

void SportsVideoCameraVC::resignNSNotification() {
    auto& nc = NotificationCenter::Default();
    nc.AddObserver(this, AppNotification::kNFDevListUpdate, [](const Notification& n) {
        auto m = NSMessage::From(n);
        if (m && AppShared()) AppShared()->UpdateDevicesInfo(static_cast<SDBDeviceInfo*>(m->obj), m->param1);
    });
    nc.AddObserver(this, "ZVModeSwitch", [](const Notification&) {});
}

void SportsVideoCameraVC::removeNotification() {
    NotificationCenter::Default().RemoveObserver(this);
}

void SportsVideoCameraVC::postRecord() {
    RunLoop::Main().PostDelayed(500, [] { LoginShowControl::getInstance().setViewControllerTag(-1); });
}

void SportsVideoCameraVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == kStreamLost && RootScreen()) RootScreen()->postDismissNotification();
}

void SportsVideoCameraVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::Black());
    auto title =
        std::make_shared<Label>(Rect{0, 30, kScreenWidth, 30}, LoginShowControl::getInstance().getWifiSSID());
    title->SetAlignment(TextAlignment::Center);
    title->SetTextColor(Color::White());
    v->AddSubview(title);
    auto settings = std::make_shared<Button>(Rect{kScreenWidth - 90, 30, 80, 30});
    settings->SetTitle(GUI::GUI_TS("Settings"));
    settings->SetTitleColor(Color::White());
    settings->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { openSettings(); });
    v->AddSubview(settings);
    SetView(v);
}

void SportsVideoCameraVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    LoginShowControl::getInstance().setLoginDeviceType(kSportsCamera);
}

void SportsVideoCameraVC::openSettings() {
    if (AppShared()) AppShared()->setPushSerial(kHotspotDevice);
    PresentViewController(std::make_shared<SettingViewController>(), true);
}
