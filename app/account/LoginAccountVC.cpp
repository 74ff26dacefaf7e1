#include "app/account/LoginAccountVC.h"

#include <algorithm>
#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/device/LocServer.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {
constexpr int kSeq = 0;

void CopyText(char* dst, size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(src.size(), size - 1));
}
}  // namespace

SDBDeviceInfo LoginAccountVC::APDeviceRecord(const std::string& ssid) {
    SDBDeviceInfo d{};
    const bool socketLike = ssid.rfind("socket_", 0) == 0 || ssid.rfind("zvjp_socket_", 0) == 0 ||
                            ssid.rfind("zvjp_bulb", 0) == 0;
    CopyText(d.Devmac, sizeof d.Devmac, socketLike ? "172.16.10.1" : "192.168.10.1");
    CopyText(d.Devname, sizeof d.Devname, ssid);
    CopyText(d.loginName, sizeof d.loginName, DeploySettings().devDefaultUser);
    d.nPort = socketLike ? 9001 : DeploySettings().devDefaultTcpPort;
    d.nType = DealInternet::getDeviceTypeWithSSID(ssid);
    return d;
}

void LoginAccountVC::btnAPLoginClicked() {
    apLoginPresses++;
    ProgressHud::Shared().Show();
    if (RootScreen()) RootScreen()->replaceChildVC(false);
    const std::string ssid = DealInternet::getCurrent_SSID();
    KIV_SysInitAsAP(GUI::GetDocumentPath("APDeviceInfo.txt").c_str());
    SDBDeviceInfo d = APDeviceRecord(ssid);
    KIV_SysAdd_Device(MsgHandle(), &d, "", "", kSeq);
    KIV_SysGetDevList(MsgHandle(), "", "", kSeq);
    LoginShowControl::getInstance().setLoginType(1);
}

void LoginAccountVC::btnLoginClicked() {
    loginPresses++;
    AppLog("login pressed");
}

void LoginAccountVC::setAccount(const std::string& name, const std::string& password) {
    GetView();
    accountField->SetText(name);
    passwordField->SetText(password);
}

void LoginAccountVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == EMSG_SYS_ADD_DEVICE) {
        if (msg->param1 >= 0) {
            GUI::SendMessag(AppNotification::kNFOnAddDev, const_cast<char*>(msg->pObject), msg->param1);
            if (RootScreen()) RootScreen()->setClickAPLogin(true);
        } else {
            KIV_SysGetDevList(MsgHandle(), "", "", kSeq);
            LoginShowControl::getInstance().setLoginType(1);
        }
        return;
    }
    if (msg->id == EMSG_SYS_GET_DEV_LIST) {
        ProgressHud::Shared().Dismiss();
        if (msg->param1 < 0) return;
        GUI::SendMessag(AppNotification::kNFDevListUpdate, const_cast<char*>(msg->pObject), msg->param1);
        if (LoginShowControl::getInstance().getLoginType() == 1 && !DealInternet::checkzvjp_mov())
            NotificationCenter::Default().Post(AppNotification::kMyApModelAutoLoginCommand);
    }
}

void LoginAccountVC::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 30, kScreenWidth, 30}, GUI::GUI_TS("Login"));
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(18));
    v->AddSubview(title);
    accountField = std::make_shared<TextField>(Rect{20, 100, kScreenWidth - 40, 40});
    accountField->SetPlaceholder(GUI::GUI_TS("UserName"));
    accountField->SetBorderWidth(1);
    v->AddSubview(accountField);
    passwordField = std::make_shared<TextField>(Rect{20, 150, kScreenWidth - 40, 40});
    passwordField->SetSecureTextEntry(true);
    passwordField->SetBorderWidth(1);
    v->AddSubview(passwordField);
    loginButton = std::make_shared<Button>(Rect{20, 210, kScreenWidth - 40, 44});
    loginButton->SetTitle(GUI::GUI_TS("Login"));
    loginButton->SetTitleColor(Color::White());
    loginButton->SetBackgroundColor(Color::RGB(233, 76, 60));
    loginButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnLoginClicked(); });
    v->AddSubview(loginButton);
    SetView(v);
}
