// The control screen with the real SDK against devemu as a smart socket or
// bulb socket on loopback, on a manual clock; the screen is presented over
// a root screen of a window, as the device list presents it.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "AccessorySim.h"
#include "DevEmu.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "api_sdk_fixture.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/IntelligentControlVC.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/TimeZone.h"
#include "sdk/net/DevPtl.h"
#include "support/TempDir.h"

namespace smart_test {

using namespace api_test;

// Gives the screen the serial of the device in use.
class SharedDouble : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 0; }
    const SDBDeviceInfo* GetDevInfoByDevId(const char*) override { return &none; }
    void setPushSerial(const std::string& s) override { serial = s; }
    std::string PushSerial() const override { return serial; }
    int GetCurNetModel() override { return 0; }
    std::string serial;
    SDBDeviceInfo none{};
};

// One request the device received: message id, configuration name, body.
struct Seen {
    int msgId;
    std::string name;
    std::string body;
};

class SmartScreenTest : public ApiSdkTest {
protected:
    static constexpr const char* kAddr = "127.0.0.1";

    void SetUp() override { ApiSdkTest::SetUp(); }
    // Starts the SDK and an accessory of |kind| and adds it as a local device.
    void StartAccessory(devemu::AccessorySim::Kind kind) {
        Start();
        if (HasFatalFailure()) return;
        LoginShowControl::ResetForTests();
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        // Media links and pictures first, as devemu installs them.
        media = std::make_unique<devemu::MediaSim>(*emu);
        req = std::make_unique<devemu::ReqSim>(*emu);
        bool ok = false;
        sim = std::make_unique<devemu::AccessorySim>(*emu, kind, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(emu->Start());
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.serial = kAddr;
        SetAppShared(&shared);
        window = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        root = std::make_shared<platform::ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        main.RunUntilIdle();
        emu->ClearRequests();
    }
    void TearDown() override {
        if (screen && screen->PresentingViewController()) screen->DismissViewController(false);
        screen.reset();
        root.reset();
        window.reset();
        platform::ProgressHud::Shared().Dismiss();
        SetAppShared(nullptr);
        platform::SetTimeZoneAbbreviationForTests(std::nullopt);
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        LoginShowControl::ResetForTests();
    }
    // Opens the screen as the device list does.
    void Open(int kind, bool needSetTime = false) {
        screen = std::make_shared<IntelligentControlVC>();
        screen->SetOpening(platform::PValue(platform::PValue::Dict{}), needSetTime, "", kind);
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.RunUntilIdle();
    }
    // The screen, read only.
    IntelligentControlProbe P() const { return IntelligentControlProbe(*screen); }
    // |v| as found in the view tree under the window (the full-screen video
    // and its bar lie on the window itself); null when it is not there.
    template <class T>
    T* Tree(const T* v) {
        if (!v) return nullptr;
        platform::View* found = window ? FindIn(*window, v) : nullptr;
        if (!found && screen) found = FindIn(*screen->GetView(), v);
        EXPECT_TRUE(found) << "not in the view tree";
        return dynamic_cast<T*>(found);
    }
    // Taps the control |b| found in the view tree.
    void Press(const platform::Control* b) {
        auto* c = Tree(b);
        ASSERT_TRUE(c);
        c->SendActions(platform::kTouchUpInside);
    }
    // The pager, from the view tree.
    platform::ScrollView& Pager() { return *Tree(P().Pager()); }
    // A finger drags the pager to |x| and lifts; the pager settles there.
    void Visit(double x) {
        Pager().DragTo({x, 0});
        main.Clock().Advance(platform::ScrollView::kSettleMs);
    }
    static platform::View* FindIn(platform::View& root, const platform::View* v) {
        if (&root == v) return &root;
        for (auto& sub : root.Subviews())
            if (platform::View* f = FindIn(*sub, v)) return f;
        return nullptr;
    }

    // Configuration reads and writes the device received, in order.
    std::vector<Seen> ConfigRequests() {
        std::vector<Seen> out;
        for (auto& rec : emu->Requests()) {
            const int id = rec.packet.msgId;
            if (id != DEVPTL_CONFIG_GET_REQ && id != DEVPTL_CONFIG_SET_REQ) continue;
            cJSON* root = cJSON_Parse(rec.packet.Text().c_str());
            const cJSON* n = cJSON_GetObjectItemCaseSensitive(root, "Name");
            out.push_back({id, cJSON_IsString(n) ? n->valuestring : "", rec.packet.Text()});
            cJSON_Delete(root);
        }
        return out;
    }
    bool RunUntilRequests(size_t n) {
        return main.RunUntil([&] { return ConfigRequests().size() >= n; }, 30000);
    }
    size_t CountOf(const std::string& name) {
        size_t n = 0;
        for (auto& s : ConfigRequests()) n += s.name == name;
        return n;
    }

    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::ReqSim> req;
    std::unique_ptr<devemu::AccessorySim> sim;
    CTestReceiver r;
    SharedDouble shared;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<IntelligentControlVC> screen;
};

}  // namespace smart_test
