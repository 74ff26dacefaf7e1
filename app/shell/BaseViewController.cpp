/*
 * Gives a screen its SDK message handle and closes it when the application's current screen tag no
 * longer matches its own. The handle is registered at the first MsgHandle call, and results reach
 * the subclass through PerformMethod. Observers added in ViewDidLoad stay until the destructor
 * removes them.
 */
#include "app/shell/BaseViewController.h"

#include <cstring>

#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Notifications.h"

CBaseObjInfo::~CBaseObjInfo() {
    KIV_UnRegWnd(_hWnd);
    _hWnd = 0;
}

BaseViewController::~BaseViewController() {
    platform::NotificationCenter::Default().RemoveObserver(this);
    // _info unregisters the handle after this, before the receiver base goes.
}

int BaseViewController::MsgHandle() {
    if (_info._hWnd != 0) return _info._hWnd;
    _info._pWnd = this;
    _info._hWnd = KIV_RegWnd(this);
    return _info._hWnd;
}

bool BaseViewController::RespondsToMethod(const char* name) const {
    // Only a subclass that also derives from KivResultHandler takes results.
    return name && std::strcmp(name, kKivResultMethod) == 0 && dynamic_cast<const KivResultHandler*>(this);
}

void BaseViewController::PerformMethod(const char* name, uintptr_t recordAddress) {
    if (!RespondsToMethod(name)) return;
    // The address is an SWndMsg pointer passed as an integer; the check above ensures the cast to
    // the handler succeeds.
    dynamic_cast<KivResultHandler*>(this)->OnKivSDKResult(reinterpret_cast<SWndMsg*>(recordAddress));
}

void BaseViewController::dismis() {
    if (platform::NavigationController* nav = GetNavigationController())
        nav->PopToRootViewController(false);
    else
        DismissViewController(false);
}

void BaseViewController::DeviceDisconnect() {
    // Unlike ViewWillAppear, this makes no exception for tag -1.
    if (vcTag_ != Context().Marks().getViewControllerTag()) dismis();
}

void BaseViewController::applicationWillResignActives() {
    platform::ProgressHud& hud = platform::ProgressHud::Shared();
    if (hud.IsVisible()) hud.Dismiss();
}

void BaseViewController::ViewDidLoad() {
    platform::ViewController::ViewDidLoad();
    vcTag_ = 0;
    auto& nc = platform::NotificationCenter::Default();
    nc.AddObserver(this, platform::kAppWillResignActive,
                   [this](const platform::Notification&) { applicationWillResignActives(); });
    nc.AddObserver(this, platform::kAppWillEnterForeground,
                   [this](const platform::Notification&) { applicationWillEnterForegrounds(); });
    nc.AddObserver(this, AppNotification::kDeviceDisconnect,
                   [this](const platform::Notification&) { DeviceDisconnect(); });
}

void BaseViewController::ViewWillAppear(bool animated) {
    platform::ViewController::ViewWillAppear(animated);
    const int tag = Context().Marks().getViewControllerTag();
    // A tag of -1 leaves the screen open. With vcTag_ at the 0 set on load, tag 0 keeps it too,
    // while 5 closes it.
    if (tag != -1 && tag != vcTag_) dismis();
}
