// The device list opening devices against the emulated device (local
// login): a camera into the live view at once or after its "SystemInfo",
// a socket into its screen after its "OPPowerSocketGet", and the prompts on
// the way: offline, mobile data, wrong device password.
#include <cstring>

#include "DevEmu.h"
#include "ReqSim.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/channel/ChannelProbe.h"
#include "app/devices/DevicesProbe.h"
#include "app/live/LiveScreens.h"
#include "app/live/MonitorProbe.h"
#include "app/live/MonitorViewController.h"
#include "app/playback/PlaybackScreens.h"
#include "app/playback/RemoteViewControllerProbe.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/smart/SmartScreens.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Network.h"
#include "platform/Storage.h"
#include "sdk/net/DevPtl.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using live_test::SharedDouble;

namespace {

constexpr const char* kAddr = "127.0.0.1";

// The password goes into the 16-byte field whole characters at a time,
// with room for its terminating zero.
TEST(LoginPassword, CutToFifteenBytesOnACharacterBoundary) {
    struct Case {
        std::string typed, stored;
    };
    const std::string a15(15, 'a'), a14(14, 'a'), a13(13, 'a'), a12(12, 'a');
    const Case cases[] = {{"", ""},
                          {"right", "right"},
                          {a15, a15},
                          {a15 + "b", a15},
                          {a14 + "\xC3\xA9", a14},                       // a 2-byte character would end at 16
                          {a12 + "\xE2\x82\xAC", a12 + "\xE2\x82\xAC"},  // ends at 15: fits
                          {a13 + "\xE2\x82\xAC", a13},
                          {a14 + "\xE2\x82\xAC", a14},
                          {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
                           "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}};
    for (const Case& c : cases) {
        SDBDeviceInfo rec;
        std::memset(&rec, 0x5a, sizeof rec);
        CopyLoginPassword(rec, c.typed);
        EXPECT_EQ(std::string(rec.loginPsw), c.stored) << c.typed;
        EXPECT_EQ(rec.loginPsw[15], '\0');
        EXPECT_EQ(rec.nPort, 0x5a5a5a5a);  // nothing beyond the field
    }
}

class DeviceOpenTest : public ApiSdkTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        SetAppShared(&shared);
        // The screens the list opens, by name, as the application installs them.
        InstallLiveScreens();
        InstallSmartScreens();
        InstallPlaybackScreens();
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        req = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
        SetSystemInfo("V5.00.R02.000529B2.10010.040400.0020000");
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        NetFacts f = NetworkFacts::Current().Get();
        f.ssid = "HomeNet";
        f.dataNetworkType = 5;
        NetworkFacts::Current().Reset(f);
        LoginShowControl::getInstance().setLoginType(2);
        list = std::make_shared<DeviceListVC>();
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window->SetRootViewController(list);
        window->MakeKeyAndVisible();
        list->resignNSNotification();
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        if (auto* m = dynamic_cast<MonitorViewController*>(list ? list->PresentedViewController() : nullptr))
            m->BackButton()->Tap({1, 1});
        if (list) {
            list->DismissViewController(false);
            list->removeNotification();
        }
        main.Clock().Advance(kTransitionMs + 1);
        shared.device->videoChannelArray.clear();
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        req.reset();
        SetAppShared(nullptr);
        window.reset();
        list.reset();
        LoginShowControl::ResetForTests();
    }
    // Adds the emulated device to the on-phone list and shows it as a row
    // of |state| and |type|.
    void AddRow(int type, int state, const char* password = "") {
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.Devname, sizeof d.Devname, "cam");
        snprintf(d.loginName, sizeof d.loginName, "admin");
        snprintf(d.loginPsw, sizeof d.loginPsw, "%s", password);
        d.nPort = emu->Port();
        d.nType = type;
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.records = {d};
        GUI::SendMessag(AppNotification::kNFDevListUpdate, &d, 1);
        ASSERT_EQ(DeviceListProbe(*list).Rows().size(), 1u);
        if (state != 0) {  // the SDK's state answer (0: none came yet)
            SWndMsg m{0, EMSG_SYS_GET_DEV_STATE, state == 1 ? 1 : 0, 0, 0, kAddr, nullptr, 0, nullptr};
            list->OnKivSDKResult(&m);
        }
        ASSERT_EQ(DeviceListProbe(*list).Rows()[0]->state, state);
    }
    void SetSystemInfo(const std::string& version,
                       const std::string& counts = R"("DigChannel": 0, "VideoInChannel": 1)") {
        emu->SetConfig(
            "SystemInfo",
            "{" + counts + R"(, "SerialNo": "3f9c2a7b51d04e86", "SoftWareVersion": ")" + version + "\"}");
    }
    MonitorViewController* Monitor() {
        return dynamic_cast<MonitorViewController*>(list->PresentedViewController());
    }
    bool UntilMonitor() {
        return main.RunUntil([&] { return Monitor() != nullptr; }, 30000);
    }
    std::vector<std::string> ReadNames() {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_SYSINFO_REQ || rec.packet.msgId == DEVPTL_CONFIG_GET_REQ) {
                const std::string t = rec.packet.Text();
                const size_t at = t.find("\"Name\"");
                if (at == std::string::npos) continue;
                const size_t q1 = t.find('"', t.find(':', at) + 1);
                out.push_back(t.substr(q1 + 1, t.find('"', q1 + 1) - q1 - 1));
            }
        return out;
    }

    SharedDouble shared;
    CTestReceiver r;
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::ReqSim> req;
    std::shared_ptr<Window> window;
    std::shared_ptr<DeviceListVC> list;
};

// A tap on an online camera opens the live view at once with the one
// channel of that device, which then plays.
TEST_F(DeviceOpenTest, TapOnACameraOpensTheLiveViewOfItsChannel) {
    AddRow(2, 1);
    list->OpenDevice(0);
    auto* m = Monitor();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(shared.device->videoChannelArray.size(), 1u);
    auto ch = shared.device->videoChannel(0);
    EXPECT_EQ(ch->DeviceMac(), kAddr);
    EXPECT_EQ(DeviceChannelProbe(*ch).Number(), 0);
    EXPECT_EQ(ch->Status(), 3);
    EXPECT_EQ(shared.pushSerial, kAddr);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginDeviceType(), 2);
    EXPECT_EQ(MonitorProbe(*m).Serial(), kAddr);
    EXPECT_EQ(ch->VideoView(), m->VideoView());
    EXPECT_GT(MonitorProbe(*m).Handle(), 0);
    // The live view asks this device for its stream.
    EXPECT_TRUE(emu->WaitForRequests(DEVPTL_MONITOR_REQ, 1, 30000));
}

// Offline: the alert; "refresh" starts one 90 s timer, fired at once; a
// second "refresh" keeps it; "Cancel" stops it.
TEST_F(DeviceOpenTest, OfflineRowOffersOneRefreshTimer) {
    AddRow(0, 2);
    list->OpenDevice(0);
    EXPECT_EQ(list->PresentedViewController(), nullptr);
    auto a = TopAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Tag(), DeviceListVC::kOfflineTag);
    a->PressButton(1);
    auto t = DeviceListProbe(*list).RefreshTimer();
    ASSERT_TRUE(t && t->IsValid());
    EXPECT_EQ(t->IntervalMs(), 90000);
    list->OpenDevice(0);
    TopAlert()->PressButton(1);
    EXPECT_EQ(DeviceListProbe(*list).RefreshTimer(), t);
    list->OpenDevice(0);
    TopAlert()->PressButton(0);
    EXPECT_EQ(DeviceListProbe(*list).RefreshTimer(), nullptr);
    EXPECT_FALSE(t->IsValid());
}

// On mobile data with a cloud login the prompt comes first; OK with the
// box ticked reads "SystemInfo", opens the device and silences the prompt.
TEST_F(DeviceOpenTest, MobileDataPromptThenSystemInfoThenTheLiveView) {
    AddRow(0, 1);
    LoginShowControl::getInstance().setLoginType(0);
    NetFacts f = NetworkFacts::Current().Get();
    f.ssid = "";
    f.dataNetworkType = 2;
    NetworkFacts::Current().Reset(f);
    list->OpenDevice(0);
    auto prompt = DeviceListProbe(*list).Prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->Tag(), DeviceListVC::kMobileDataTag);
    EXPECT_EQ(list->PresentedViewController(), nullptr);
    View::RunDisplayPass();
    auto* shown = screen_kit::FindIn<MZ_PRPB_AlertView>(*list->GetView(), *prompt);
    ASSERT_TRUE(shown);
    shown->btnIfOpenClicked();
    shown->btnConfirmClicked();
    EXPECT_TRUE(UserDefaults::Standard().BoolForKey(DeviceListVC::kNoWifiTipsClosed));
    ASSERT_TRUE(UntilMonitor());
    EXPECT_EQ(ReadNames(), std::vector<std::string>{"SystemInfo"});
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
}

// After a hotspot login the first device opens by itself after its
// "SystemInfo"; a version whose seventh field is 15000 makes it kind 111.
TEST_F(DeviceOpenTest, HotspotLoginOpensTheFirstDeviceWithItsKindFromTheVersion) {
    SetSystemInfo("V5.00.R02.000529B2.10010.040400.15000");
    AddRow(0, 0);
    LoginShowControl::getInstance().setLoginType(1);
    shared.netype = 77;
    list->MyApModelAutoLoginCommand();
    ASSERT_TRUE(UntilMonitor());
    EXPECT_EQ(LoginShowControl::getInstance().getLoginDeviceType(), 111);
    EXPECT_NE(shared.netype, 77);  // every reading stores its connection value
    ASSERT_EQ(shared.device->videoChannelArray.size(), 1u);
    EXPECT_EQ(shared.device->videoChannel(0)->DeviceMac(), kAddr);
    EXPECT_TRUE(Monitor()->PlaybackButton()->Hidden());
}

// Channel counts as a device reports them, however odd: the device still
// opens with its one channel (counts whose sum passes the largest int were
// added in int and overflowed).
TEST_F(DeviceOpenTest, ChannelCountsOfAnySizeStillOpenTheLiveView) {
    SetSystemInfo("V5.00.R02.000529B2.10010.040400.0020000",
                  R"("DigChannel": 2147483647, "VideoInChannel": 2147483647)");
    AddRow(0, 0);
    LoginShowControl::getInstance().setLoginType(1);
    list->MyApModelAutoLoginCommand();
    ASSERT_TRUE(UntilMonitor());
    ASSERT_EQ(shared.device->videoChannelArray.size(), 1u);
    EXPECT_EQ(shared.device->videoChannel(0)->DeviceMac(), kAddr);
}

// A wrong device password on the "SystemInfo" reading: the password
// prompt; its OK stores the typed password in the row's record and through
// the on-phone list, after which the device opens.
TEST_F(DeviceOpenTest, WrongPasswordPromptStoresThePasswordAndTheDeviceThenOpens) {
    emu->SetPassword("right");
    AddRow(0, 1);
    list->MyApModelAutoLoginCommand();
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    auto a = TopAlert();
    EXPECT_EQ(a->Tag(), DeviceListVC::kPasswordTag);
    ASSERT_TRUE(a->HasTextField());
    a->SetTextFieldText("right");
    a->PressButton(1);
    EXPECT_EQ(std::string(DeviceListProbe(*list).Rows()[0]->obj->loginPsw), "right");
    EXPECT_EQ(ProgressHud::Shared().Status(), "Saving");
    ProgressHud::Shared().Dismiss();
    // The change reaches the device object through the on-phone list; an
    // opening that still raced it asks again.
    for (int i = 0; i < 5 && !Monitor(); i++) {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        list->MyApModelAutoLoginCommand();
        main.RunUntil([&] { return Monitor() != nullptr || TopAlert() != nullptr; }, 30000);
    }
    ASSERT_NE(Monitor(), nullptr);
}

// A socket opens its screen with the reading, its name and kind; a wrong
// password shows the prompt instead.
TEST_F(DeviceOpenTest, SocketOpensItsScreenAfterItsReading) {
    emu->SetConfig("OPPowerSocketGet", R"({"Name": "Lamp", "Enable": 1})");
    AddRow(1, 1);
    LoginShowControl::getInstance().setLoginType(1);
    list->OpenDevice(0);
    EXPECT_EQ(DeviceListProbe(*list).Operating(), kAddr);
    EXPECT_EQ(shared.pushSerial, kAddr);
    ASSERT_TRUE(main.RunUntil([&] { return list->PresentedViewController() != nullptr; }, 30000));
    auto* s = dynamic_cast<IntelligentControlVC*>(list->PresentedViewController());
    ASSERT_NE(s, nullptr);
    // The name is the reading's "Name" member; the accessory's own data rides along.
    const IntelligentControlProbe probe(*s);
    EXPECT_EQ(probe.Name(), "OPPowerSocketGet");
    EXPECT_EQ(probe.Kind(), 1);
    const PValue* inner = probe.Socket().Find("OPPowerSocketGet");
    ASSERT_TRUE(inner && inner->Find("Name"));
    EXPECT_EQ(inner->Find("Name")->AsString(), "Lamp");
}

// The cloud button of an online camera row: the "feature is closed"
// question; "Give up" opens nothing, "Continue" the cloud recordings of the
// device in use.
TEST_F(DeviceOpenTest, CloudButtonOpensTheCloudRecordingsAfterTheQuestion) {
    AddRow(0, 1);
    list->reloadData();
    auto cell =
        std::dynamic_pointer_cast<MyDeviceListCell>(DeviceListProbe(*list).Table()->CellForRow({0, 0}));
    ASSERT_TRUE(cell);
    for (int answer : {0, 1}) {
        ASSERT_TRUE(screen_kit::Press(*list, *DeviceCellProbe(*cell).Button(2)));
        auto a = TopAlert();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Tag(), DeviceListVC::kCloudVideoTag);
        EXPECT_EQ(shared.pushSerial, kAddr);
        a->PressButton(answer);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        if (answer == 0) {
            EXPECT_EQ(list->PresentedViewController(), nullptr);
        }
    }
    auto* playback = dynamic_cast<RemoteViewController*>(list->PresentedViewController());
    ASSERT_NE(playback, nullptr);
    const PlaybackSource& source = RemoteViewControllerProbe(*playback).Source();
    EXPECT_EQ(source.playModel, 1);
    EXPECT_EQ(source.channelNum, 0);
    EXPECT_EQ(source.devID, "");  // the cloud screens take the device in use
}

TEST_F(DeviceOpenTest, SocketWithAWrongPasswordShowsThePrompt) {
    emu->SetPassword("right");
    AddRow(3, 1);
    list->OpenDevice(0);
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(TopAlert()->Tag(), DeviceListVC::kPasswordTag);
    EXPECT_EQ(list->PresentedViewController(), nullptr);
    EXPECT_EQ(DeviceListProbe(*list).Rows()[0]->state, 1);
}

}  // namespace
