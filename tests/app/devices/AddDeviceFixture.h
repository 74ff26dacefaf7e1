// The add-device screens with the real SDK and result bridge on a manual
// clock: the device list at the root of a navigation stack in the key
// window, observing the app-wide notifications, and the SDK's on-phone
// device list (local login) or the hotspot list behind the add requests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api_sdk_fixture.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Network.h"
#include "platform/Storage.h"
#include "support/TempDir.h"

namespace add_test {

using namespace api_test;

class AddDeviceTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        SetAppDevices(std::make_shared<Device>());
        SetSsid("HomeNet");
        Start(!realAccount);
        if (HasFatalFailure()) return;
        list = std::make_shared<DeviceListVC>();
        nav = std::make_shared<BaseNavigationController>(list);
        window = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        list->resignNSNotification();
        main.RunUntilIdle();
    }
    void TearDown() override {
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        // Transitions and delayed returns still queued hold screens: let them run.
        main.Clock().Advance(5000);
        if (list) list->removeNotification();
        ApiSdkTest::TearDown();
        if (auto p = SearchShowVIew::Current()) p->RemoveFromSuperview();
        window.reset();
        nav.reset();
        list.reset();
        SetAppDevices(nullptr);
        LoginShowControl::ResetForTests();
    }
    // The local login: the on-phone list over a fresh file.
    void LocalLogin() {
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        LoginShowControl::getInstance().setLoginType(2);
    }
    void SetSsid(const std::string& ssid) {
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.ssid = ssid;
        platform::NetworkFacts::Current().Reset(f);
    }
    void Push(std::shared_ptr<platform::ViewController> vc) {
        nav->PushViewController(std::move(vc), false);
        main.RunUntilIdle();
    }
    std::shared_ptr<platform::ViewController> Top() { return nav->TopViewController(); }
    // Moves the platform's clock (delayed returns, timed indicators).
    void Advance(int64_t ms) { main.Clock().Advance(ms); }
    // The list's rows, read through its probe.
    std::vector<std::shared_ptr<const TableItemInfo>> Rows() const { return DeviceListProbe(*list).Rows(); }
    bool RunUntilRows(size_t n) {
        return main.RunUntil([&] { return Rows().size() >= n; }, 30000);
    }
    std::string RowText(size_t i, const char* field) {
        const SDBDeviceInfo& r = *Rows().at(i)->obj;
        if (std::string(field) == "Devmac") return SDB_TEXT(r, Devmac);
        if (std::string(field) == "Devname") return SDB_TEXT(r, Devname);
        if (std::string(field) == "loginPsw") return SDB_TEXT(r, loginPsw);
        return SDB_TEXT(r, loginName);
    }
    static std::string Hud() { return platform::ProgressHud::Shared().Status(); }

    bool realAccount = false;  // the account services KIV_Init installs, not the double
    support::TempDir dir;
    std::shared_ptr<DeviceListVC> list;
    std::shared_ptr<BaseNavigationController> nav;
    std::shared_ptr<platform::Window> window;
};

}  // namespace add_test
