// The SDK in local mode with one device in its list: devemu on loopback,
// added through the API. Its address stands for the serial.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DevEmu.h"
#include "ReqSim.h"
#include "api_sdk_fixture.h"
#include "support/TempDir.h"

namespace api_test {

class ApiDeviceTest : public ApiSdkTest {
protected:
    // Starts the SDK and devemu with |channels| channels and the
    // configuration |configName| set to |configJson|, and adds the device.
    void StartWithDevice(int channels, const char* configName, const char* configJson) {
        Start();
        if (HasFatalFailure()) return;
        devemu::Options o;
        o.port = 0;
        o.channelNum = channels;
        emu = std::make_unique<devemu::DevEmu>(o);
        sim = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig(configName, configJson);
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        wnd = std::make_unique<WndScope>(KIV_RegWnd(&r));
        w = wnd->get();
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.Devname, sizeof d.Devname, "cam");
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w, &d, "", "", 9001), 0);
        SDelivered added;
        ASSERT_TRUE(RunUntilResult(r, 5004, 9001, &added));
        ASSERT_EQ(added.param1, 0);
    }
    void TearDown() override {
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        wnd.reset();
    }

    static constexpr const char* kAddr = "127.0.0.1";
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::ReqSim> sim;
    CTestReceiver r;
    std::unique_ptr<WndScope> wnd;
    int w = 0;
};

}  // namespace api_test
