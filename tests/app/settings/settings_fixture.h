// Fixture of the settings-screen tests: the real SDK on a manual clock
// against devemu holding the recorded configurations (with its clock and
// storage commands), logged in as a local device; a window whose root
// screen presents the screen under test. The device's request log is the
// oracle.
#pragma once

#include <cjson/cJSON.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DevCmdSim.h"
#include "DevEmu.h"
#include "ReqSim.h"
#include "api_sdk_fixture.h"
#include "app/settings/SettingViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/net/DevPtl.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

namespace settings_test {

using namespace api_test;

// The application's shared state as the settings screens read it: the
// device in use and its light mode.
class SettingsAppShared : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 0; }
    const SDBDeviceInfo* GetDevInfoByDevId(const char*) override { return &zero; }
    void setPushSerial(const std::string& s) override { serial = s; }
    int GetCurNetModel() override { return 0; }
    std::string PushSerial() const override { return serial; }
    bool IsSupportLightMode() const override { return lightMode; }
    bool CheckupState() const override { return checkedUp; }
    int Netype() const override { return netype; }
    void SetNetype(int n) override { netype = n; }
    SDBDeviceInfo zero{};
    std::string serial;
    bool lightMode = false;
    bool checkedUp = false;
    int netype = 0;
};

class SettingsScreenTest : public ApiSdkTest {
protected:
    static constexpr const char* kAddr = "127.0.0.1";
    static inline const std::string kFixtures = support::SourcePath("tests/sdk/runtime/fixtures/devconfig");

    void SetUp() override { SetUpKind(0); }
    void SetUpKind(int kind) {
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        LoginShowControl::getInstance().setLoginDeviceType(kind);
        shared.serial = kAddr;
        SetAppShared(&shared);
        Start();
        if (HasFatalFailure()) return;
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        reqs = std::make_unique<devemu::ReqSim>(*emu);
        cmds = std::make_unique<devemu::DevCmdSim>(*emu);
        std::string error;
        ASSERT_TRUE(emu->LoadConfigDir(kFixtures, &error)) << error;
        BeforeDeviceStart();
        ASSERT_TRUE(emu->Start());
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        opener = std::make_shared<platform::ViewController>();
        window = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        window->SetRootViewController(opener);
        window->MakeKeyAndVisible();
        main.RunUntilIdle();
    }
    // Runs once devemu holds the recorded configurations, before it starts.
    virtual void BeforeDeviceStart() {}
    void TearDown() override {
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        platform::ProgressHud::Shared().Dismiss();
        if (opener) opener->DismissViewController(false);
        SettingViewController::ReleaseScreenSlots();
        main.RunUntilIdle();
        window.reset();
        opener.reset();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        cmds.reset();
        reqs.reset();
        SetAppShared(nullptr);
    }

    // Presents |screen| (which takes the device in use, kAddr, from the
    // shared state) and runs the main loop until |ready| holds.
    template <class T>
    void Open(const std::shared_ptr<T>& screen, const std::function<bool()>& ready) {
        ASSERT_TRUE(opener->PresentViewController(screen, false));
        ASSERT_TRUE(main.RunUntil(ready, 30000));
    }
    bool RunUntil(const std::function<bool()>& cond) { return main.RunUntil(cond, 30000); }
    bool Closed() {
        main.Clock().Advance(platform::kTransitionMs + 10);
        return opener->PresentedViewController() == nullptr;
    }
    // The requests of |msgId| devemu got, in order.
    std::vector<devemu::Packet> Got(int msgId) {
        std::vector<devemu::Packet> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == msgId) out.push_back(rec.packet);
        return out;
    }
    // "Name" of each request of |msgId|.
    std::vector<std::string> Names(int msgId) {
        std::vector<std::string> out;
        for (auto& p : Got(msgId)) {
            cJSON* j = cJSON_Parse(p.Text().c_str());
            const cJSON* n = cJSON_GetObjectItemCaseSensitive(j, "Name");
            out.push_back(cJSON_IsString(n) ? n->valuestring : "");
            cJSON_Delete(j);
        }
        return out;
    }
    // The stored configuration |name| with |edit| applied to its parsed value.
    void EditConfig(const std::string& name, const std::function<void(cJSON*)>& edit) {
        std::string text;
        ASSERT_TRUE(emu->GetConfig(name, &text)) << name;
        cJSON* j = cJSON_Parse(text.c_str());
        ASSERT_TRUE(j);
        edit(j);
        char* p = cJSON_PrintUnformatted(j);
        emu->SetConfig(name, p);
        cJSON_free(p);
        cJSON_Delete(j);
    }
    cJSON* StoredJson(const std::string& name) {
        std::string text;
        emu->GetConfig(name, &text);
        return cJSON_Parse(text.c_str());
    }
    // The session id text the device gave this login.
    std::string SessionText() {
        auto reqs = Got(DEVPTL_CONFIG_GET_REQ);
        return devemu::DevEmu::SessionText(reqs.empty() ? 0 : reqs[0].session);
    }

    SettingsAppShared shared;
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::ReqSim> reqs;
    std::unique_ptr<devemu::DevCmdSim> cmds;
    CTestReceiver r;
    std::shared_ptr<platform::ViewController> opener;
    std::shared_ptr<platform::Window> window;
};

// Sets the member at |path| (object keys; array items by number) of |root|.
inline cJSON* At(cJSON* root, std::initializer_list<const char*> path) {
    cJSON* n = root;
    for (const char* k : path) {
        if (cJSON_IsArray(n))
            n = cJSON_GetArrayItem(n, std::atoi(k));
        else
            n = cJSON_GetObjectItemCaseSensitive(n, k);
    }
    return n;
}

}  // namespace settings_test
