// The Wi-Fi quick configuration screen and its guides with the real SDK and
// result bridge on a manual clock, in a private network namespace whose
// phone interface is one end of a veth pair with a default route over it
// (the other end holds the gateway's address): the quick configuration
// against the emulated new device (wifidev) and configuration server
// (cfgsrv), the hotspot configuration against the data centre, the
// count-down, the icons and the add; the remembered networks; the guides.
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "AddDeviceFixture.h"
#include "CfgSrv.h"
#include "WifiDev.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "platform/Notifications.h"
#include "platform/Random.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace add_test;
using platform::Button;

namespace {

constexpr char kSerial[] = "a1b2c3d4e5f60718";
constexpr char kPassword[] = "Pa55-w0rd!x";

// The phone's Wi-Fi interface "en0" is v0 (192.168.1.5/24); v1 holds the
// gateway 192.168.1.1, so what the phone sends to the gateway stays here.
bool MakePhoneNetwork() {
    return std::system(
               "ip link add v0 type veth peer name v1 && ip addr add 192.168.1.5/24 dev v0 && "
               "ip addr add 192.168.1.1/24 dev v1 && ip link set v0 up && ip link set v1 up && "
               "ip route add default via 192.168.1.1 dev v0") == 0;
}
// The network lasts as long as the program's namespace: the first test
// makes it, the others find it.
bool PhoneNetwork() {
    static const bool made = MakePhoneNetwork();
    return made;
}

class WifiConfigTest : public AddDeviceTest {
protected:
    void SetUp() override {
        AddDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(PhoneNetwork());
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.wifiInterface = "v0";
        f.bssid = "10:22:33:44:55:66";
        platform::NetworkFacts::Current().Reset(f);
        DeploySettings().wifiCfgServerHost = "127.0.0.1";
        SelectWifiViewController::SecondsLeft() = SelectWifiViewController::kQuickSeconds;
    }
    void TearDown() override {
        KIV_DevStopAPConfig();
        if (device) device->Stop();
        if (server) server->Stop();
        AddDeviceTest::TearDown();
    }
    // A new device that joins and registers with the configuration server.
    void StartJoiningDevice(int type) {
        server = std::make_unique<cfgsrv::CfgSrv>("127.0.0.1", 9009);
        wifidev::Options opt;
        opt.identity.serial = kSerial;
        opt.identity.deviceType = type;
        cfgsrv::CfgSrv* s = server.get();
        opt.onJoin = [s](const wifidev::Credentials& c, const std::string& json) {
            s->AddDevice(c.ssid, json);
        };
        device = std::make_unique<wifidev::WifiDev>(opt);
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(device->Start());
    }
    std::shared_ptr<SelectWifiViewController> Open(int configState) {
        auto s = std::make_shared<SelectWifiViewController>(configState);
        Push(s);
        return s;
    }
    // A LAN-search record as the data centre hands it over.
    void Deliver(SelectWifiViewController& s, int id, int param1, const char* serial = nullptr,
                 int type = 0) {
        std::string record;
        if (serial) {
            record.assign(244, '\0');
            memcpy(&record[141], serial, strlen(serial));
            memcpy(&record[176], &type, sizeof type);
        }
        SendResultToWnd(-1, s.MsgHandle(), id, param1, 0, 0, nullptr, serial ? record.data() : nullptr,
                        static_cast<int>(record.size()), 0);
        main.RunUntilIdle();
    }
    std::vector<std::shared_ptr<Button>> Icons(SelectWifiViewController& s) {
        std::vector<std::shared_ptr<Button>> out;
        for (auto& v : screen_kit::Find(s, *SelectWifiProbe(s).Radar())->Subviews())
            if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->Tag() <= 99) out.push_back(b);
        return out;
    }

    std::unique_ptr<cfgsrv::CfgSrv> server;
    std::unique_ptr<wifidev::WifiDev> device;
};

// First generation: the phone's network name (not the edited field), the
// password and kind 1 go to the gateway; the device that joins becomes an
// icon; its tap adds it to the on-phone list, tells the device list and
// returns to the root screen 1.5 s later. The list of remembered networks
// is keyed by the field and kept owner-only.
TEST_F(WifiConfigTest, QuickConfigurationFindsTheJoiningDeviceAndAddsIt) {
    REQUIRE_PRIVATE_NETNS();
    LocalLogin();
    support::ClockSpeed speed(10);
    LogLines log;
    StartJoiningDevice(1);
    auto s = Open(0);
    ASSERT_TRUE(screen_kit::Type(*s, SelectWifiProbe(*s).NetworkField(), "Edited Name"));
    ASSERT_TRUE(screen_kit::Type(*s, SelectWifiProbe(*s).PasswordField(), kPassword));
    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).DoneButton()));
    EXPECT_TRUE(SelectWifiProbe(*s).LoginView().Hidden());
    EXPECT_FALSE(SelectWifiProbe(*s).Radar()->Hidden());
    EXPECT_EQ(SelectWifiProbe(*s).CountDown()->Text(), "120'");
    EXPECT_TRUE(log.WaitFor("WifiMac[0:0:0:0:0:0]", 30000));
    // Text A with the phone's network, text B with the addresses of "en0".
    EXPECT_TRUE(log.WaitFor("S:HomeNetP:***T:1", 30000));
    EXPECT_TRUE(
        log.WaitFor("gateway:192.168.1.1 ip:192.168.1.5 submask:255.255.255.0 dns1:192.168.1.1 "
                    "dns2:192.168.1.1 mac:0",
                    30000));

    wifidev::Credentials c;
    ASSERT_TRUE(device->WaitDecoded(&c, 60000));
    EXPECT_EQ(c.form, "nibble");  // datagrams to the gateway 192.168.1.1
    EXPECT_EQ(c.ssid, "HomeNet");
    EXPECT_EQ(c.password, kPassword);
    EXPECT_EQ(c.type, 1);
    ASSERT_TRUE(main.RunUntil([&] { return SelectWifiProbe(*s).Found().size() == 1; }, 60000));
    EXPECT_EQ(SelectWifiProbe(*s).Found()[0].deviceSerialNo, kSerial);
    EXPECT_EQ(SelectWifiViewController::SecondsLeft(), SelectWifiViewController::kFoundSeconds);
    EXPECT_TRUE(SelectWifiProbe(*s).CountDown()->Hidden());
    EXPECT_EQ(LoginShowControl::getInstance().getSocketType(), 1);
    auto icons = Icons(*s);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]->Tag(), 1);
    EXPECT_EQ(icons[0]->CurrentImage(), "add_socket_point.png");
    EXPECT_TRUE(log.Leaks(kPassword).empty());

    auto remembered = platform::ReadPlistFile(DealInternet::getwifiConfiginfoPath());
    ASSERT_TRUE(remembered);
    ASSERT_EQ(remembered->AsArray().size(), 1u);
    EXPECT_EQ(remembered->AsArray()[0].Find("wifiname")->AsString(), "Edited Name");
    EXPECT_EQ(remembered->AsArray()[0].Find("wifipassword")->AsString(), kPassword);
    struct stat st {};
    ASSERT_EQ(stat(DealInternet::getwifiConfiginfoPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    icons[0]->Tap({});
    EXPECT_FALSE(SelectWifiProbe(*s).Timer());  // the search stopped with the tap
    ASSERT_TRUE(RunUntilRows(1));
    EXPECT_EQ(RowText(0, "Devmac"), kSerial);
    EXPECT_EQ(RowText(0, "loginName"), "admin");
    EXPECT_EQ(Top(), s);
    Advance(1500);
    EXPECT_EQ(Top(), list);
}

// Second generation: the access point's MAC selects the multicast sender;
// the broadcast length form carries the phone's address from "en0".
TEST_F(WifiConfigTest, SecondGenerationSendsTheAccessPointMac) {
    REQUIRE_PRIVATE_NETNS();
    LocalLogin();
    support::ClockSpeed speed(10);
    LogLines log;
    StartJoiningDevice(7);
    auto s = Open(1);
    ASSERT_TRUE(screen_kit::Type(*s, SelectWifiProbe(*s).PasswordField(), kPassword));
    // the return key starts it too
    screen_kit::Find<platform::TextField>(*s, SelectWifiProbe(*s).PasswordField())->ReturnKey();
    EXPECT_TRUE(log.WaitFor("WifiMac[10:22:33:44:55:66]", 30000));
    wifidev::Credentials c;
    ASSERT_TRUE(device->WaitDecoded(&c, 60000));
    EXPECT_EQ(c.form, "length");
    EXPECT_EQ(c.ssid, "HomeNet");
    EXPECT_EQ(c.phoneOctet, 5);
    ASSERT_TRUE(main.RunUntil([&] { return SelectWifiProbe(*s).Found().size() == 1; }, 60000));
    // Kind 7 is no socket kind: the camera icon.
    EXPECT_EQ(LoginShowControl::getInstance().getSocketType(), 0);
    EXPECT_EQ(Icons(*s).at(0)->CurrentImage(), "add_monitor_point(3).png");
}

// On a device's hotspot the record goes to the data centre (user "admin",
// empty password, 80 s) and the count-down starts at 90; a failure shows
// the error text and the count-down goes on; 1 only shows the success
// text; a later record shows an icon; after "Cancel" results are ignored.
TEST_F(WifiConfigTest, HotspotConfigurationAndItsResults) {
    REQUIRE_PRIVATE_NETNS();
    SetSsid("IPC_cam01");
    support::ClockSpeed speed(20);
    LogLines log;
    auto s = Open(1);
    ASSERT_TRUE(screen_kit::Type(*s, SelectWifiProbe(*s).PasswordField(), kPassword));
    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).DoneButton()));
    EXPECT_EQ(SelectWifiProbe(*s).CountDown()->Text(), "90'");
    EXPECT_TRUE(log.WaitFor("EMSG_DEV_SET_WIFI_CFG[80][admin,***]", 30000));
    const std::string failed = GUI::GUI_TS("Configuration failed. Please try again later");
    ASSERT_TRUE(main.RunUntil([&] { return Hud() == failed; }, 60000));
    EXPECT_TRUE(SelectWifiProbe(*s).Timer());
    EXPECT_TRUE(log.Leaks(kPassword).empty());

    Deliver(*s, 5127, 1);
    EXPECT_EQ(Hud(), GUI::GUI_TS("Configuration_is_success"));
    EXPECT_TRUE(SelectWifiProbe(*s).Found().empty());
    Deliver(*s, 5127, 244, "fedcba9876543210", 2);
    ASSERT_EQ(SelectWifiProbe(*s).Found().size(), 1u);
    EXPECT_EQ(Icons(*s).at(0)->CurrentImage(), "add_bulb_point.png");

    // With the phone moved to another network than the field names: the
    // prompt to check the chosen network.
    SetSsid("OtherNet");
    s->ViewWillAppear(false);  // back from the phone's settings
    ASSERT_EQ(SelectWifiProbe(*s).Ssid(), "OtherNet");
    Deliver(*s, 5127, -99991);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), GUI::GUI_TS("selectedWifiAndSearch"));
    platform::TopAlert()->PressButton(0);

    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).CancelButton()));
    EXPECT_FALSE(SelectWifiProbe(*s).Timer());
    EXPECT_FALSE(SelectWifiProbe(*s).LoginView().Hidden());
    Deliver(*s, 5127, 244, "0000000000000002", 0);
    Deliver(*s, 5106, 244, "0000000000000003", 0);
    EXPECT_EQ(SelectWifiProbe(*s).Found().size(), 1u);
}

// The count-down shows "%d'" every second; at the end the alert (tag 2001)
// whose OK stops the search; a device sets 1200 s; the counter is shared.
TEST_F(WifiConfigTest, CountDownEndsInTheTimeOutAlert) {
    REQUIRE_PRIVATE_NETNS();
    auto s = Open(0);
    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).DoneButton()));
    Advance(1000);
    EXPECT_EQ(SelectWifiProbe(*s).CountDown()->Text(), "119'");
    Advance(118000);
    EXPECT_EQ(SelectWifiProbe(*s).CountDown()->Text(), "1'");
    EXPECT_FALSE(platform::TopAlert());
    Advance(1000);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Tag(), SelectWifiViewController::kTimeoutAlertTag);
    EXPECT_EQ(platform::TopAlert()->Message(), GUI::GUI_TS("The_configuration_failed"));
    EXPECT_FALSE(SelectWifiProbe(*s).Timer());
    platform::TopAlert()->PressButton(0);
    EXPECT_FALSE(SelectWifiProbe(*s).LoginView().Hidden());
    EXPECT_TRUE(SelectWifiProbe(*s).Radar()->Hidden());
    EXPECT_EQ(SelectWifiProbe(*s).PasswordField().Text(), "");  // remember-password is off

    // A found device gives 1200 s more, from any instance's view.
    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).DoneButton()));
    Deliver(*s, 5106, 244, kSerial, 0);
    EXPECT_EQ(SelectWifiViewController::SecondsLeft(), SelectWifiViewController::kFoundSeconds);
    Advance(1000);
    EXPECT_EQ(SelectWifiViewController::SecondsLeft(), SelectWifiViewController::kFoundSeconds - 1);
}

// Icons never come within 20 points of another on both axes while there is
// room; once the area is full, placing still ends.
TEST_F(WifiConfigTest, IconsKeepTheirDistanceAndPlacingEnds) {
    REQUIRE_PRIVATE_NETNS();
    platform::Random::Seed(52);
    auto s = Open(0);
    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).DoneButton()));
    for (int tag = 1; tag <= 12; tag++) s->creatRaderIdentifier(tag);
    auto icons = Icons(*s);
    ASSERT_EQ(icons.size(), 12u);
    for (size_t i = 0; i < icons.size(); i++) {
        const auto f = icons[i]->Frame();
        EXPECT_EQ(icons[i]->Tag(), static_cast<int>(i) + 1);
        EXPECT_TRUE(f.x >= 60 && f.x < 180 && f.y >= 40 && f.y < 180) << f.x << "," << f.y;
        for (size_t j = 0; j < i; j++) {
            const auto g = icons[j]->Frame();
            EXPECT_FALSE(std::abs(f.x - g.x) < 20 && std::abs(f.y - g.y) < 20) << i << " near " << j;
        }
    }
    for (int tag = 13; tag <= 99; tag++) s->creatRaderIdentifier(tag);
    EXPECT_EQ(Icons(*s).size(), 99u);
    // A new search removes the icons of the last one.
    s->stopSearch();
    ASSERT_TRUE(screen_kit::Tap(*s, SelectWifiProbe(*s).DoneButton()));
    EXPECT_TRUE(Icons(*s).empty());
}

// The remembered password fills the field when remember is on; an older
// list form becomes a list of one entry; the check box writes the defaults.
TEST_F(WifiConfigTest, RememberedNetworksAndTheCheckBox) {
    REQUIRE_PRIVATE_NETNS();
    const std::string path = DealInternet::getwifiConfiginfoPath();
    auto& defaults = platform::UserDefaults::Standard();
    struct Case {
        const char* name;
        platform::PValue list;
        const char* state;
        const char* shown;
    } cases[] = {
        {"remembered",
         platform::PValue::Array{platform::PValue::Dict{{"wifiname", "HomeNet"}, {"wifipassword", "a"}},
                                 platform::PValue::Dict{{"wifiname", "HomeNet"}, {"wifipassword", "b"}}},
         "101", "b"},
        {"remember off",
         platform::PValue::Array{platform::PValue::Dict{{"wifiname", "HomeNet"}, {"wifipassword", "a"}}},
         "102", ""},
        {"old form", platform::PValue::Array{platform::PValue("HomeNet")}, "101", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::WritePlistFile(path, c.list));
        defaults.SetString("wifisercstate", c.state);
        auto s = Open(0);
        EXPECT_EQ(SelectWifiProbe(*s).NetworkField().Text(), "HomeNet") << c.name;
        EXPECT_EQ(SelectWifiProbe(*s).PasswordField().Text(), c.shown) << c.name;
        nav->PopViewController(false);
        main.RunUntilIdle();
    }
    auto converted = platform::ReadPlistFile(path);
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, platform::PValue(platform::PValue::Array{
                              platform::PValue::Dict{{"wifiname", "HomeNet"}, {"wifipassword", ""}}}));

    auto s = Open(0);
    ASSERT_TRUE(screen_kit::Type(*s, SelectWifiProbe(*s).PasswordField(), "typed"));
    s->remberSecurity();
    EXPECT_EQ(defaults.StringForKey("wifisercstate"), "102");
    EXPECT_EQ(defaults.StringForKey("wifiserc"), "");
    s->remberSecurity();
    EXPECT_EQ(defaults.StringForKey("wifisercstate"), "101");
    EXPECT_EQ(defaults.StringForKey("wifiserc"), "typed");
    EXPECT_EQ(SelectWifiProbe(*s).RememberButton().CurrentImage(), "selecttrue.png");
}

// The record written on a hotspot and the quick-config password.
TEST(WifiRecords, HotspotRecordAndQuickPassword) {
    const SDK_NetWifiConfig r =
        SelectWifiViewController::WifiRecord(std::string(40, 'n'), std::string(130, 'k'), 1);
    EXPECT_EQ(r.bEnable, 1);
    EXPECT_EQ(std::string(r.sSSID, strnlen(r.sSSID, sizeof r.sSSID)), std::string(32, 'n'));
    EXPECT_STREQ(r.sNetType, "Infra");
    EXPECT_STREQ(r.sEncrypType, "AES");
    EXPECT_STREQ(r.sAuth, "WPA2");
    EXPECT_EQ(r.nKeyType, 1);
    EXPECT_EQ(strnlen(r.sKeys, sizeof r.sKeys), 127u);
    EXPECT_EQ(r.HostIP | r.Submask | r.Gateway | static_cast<uint32_t>(r.nChannel), 0u);
    const SDK_NetWifiConfig wep = SelectWifiViewController::WifiRecord("n", "0123456789", 3);
    EXPECT_EQ(wep.nKeyType, 0);
    EXPECT_STREQ(wep.sAuth, "SHARED");

    struct Case {
        std::string typed;
        int kind;
        std::string sent;
    } cases[] = {
        {std::string(70, 'p'), 1, std::string(63, 'p')},
        {"0123456789", 1, "0123456789"},
        {"4142434445", 3, "ABCDE"},
        {"41424300zz", 3, "41424300zz"},  // a zero byte: the typed text stays
        {"41424344", 3, "41424344"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectWifiViewController::QuickPassword(c.typed, c.kind), c.sent) << c.typed;

    uint8_t mac[6];
    SelectWifiViewController::MacBytes("10:22:3:4a:b:FF", mac);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x10, 0x22, 3, 0x4a, 0xb, 0xff}));
    SelectWifiViewController::MacBytes("1:2", mac);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(SelectWifiViewController::gatewayToString(0x0101A8C0), "192.168.1.1");
}

// The default gateway of the interface that stands for "en0".
TEST_F(WifiConfigTest, TheGatewayComesFromTheRoutingTable) {
    REQUIRE_PRIVATE_NETNS();
    uint32_t g = 0;
    ASSERT_EQ(getDefaultGateway(&g), 0);
    EXPECT_EQ(SelectWifiViewController::gatewayToString(g), "192.168.1.1");
    platform::NetFacts f = platform::NetworkFacts::Current().Get();
    f.wifiInterface = "v1";
    platform::NetworkFacts::Current().Reset(f);
    EXPECT_EQ(getDefaultGateway(&g), -1);
}

// ---- guides ----

// Both ticks make both buttons act and turn green; either button then opens
// the configuration with its generation.
TEST_F(WifiConfigTest, TheInstructionPageNeedsBothTicks) {
    REQUIRE_PRIVATE_NETNS();
    auto guide = std::make_shared<ConfigurationViewController>();
    Push(guide);
    const platform::Color green = platform::Color::RGB(151, 200, 44);
    const ConfigurationProbe probe(*guide);
    ASSERT_TRUE(screen_kit::Tap(*guide, probe.Distance()));
    ASSERT_TRUE(screen_kit::Tap(*guide, probe.FirstGeneration()));
    main.RunUntilIdle();
    EXPECT_EQ(Top(), guide);
    EXPECT_FALSE(probe.FirstGeneration().BackgroundColor() == green);
    ASSERT_TRUE(screen_kit::Tap(*guide, probe.Blink()));
    EXPECT_TRUE(probe.FirstGeneration().BackgroundColor() == green);
    EXPECT_TRUE(probe.SecondGeneration().BackgroundColor() == green);
    for (auto [button, state] :
         {std::pair{&probe.FirstGeneration(), 0}, std::pair{&probe.SecondGeneration(), 1}}) {
        ASSERT_TRUE(screen_kit::Tap(*guide, *button));
        main.RunUntilIdle();
        auto next = std::dynamic_pointer_cast<SelectWifiViewController>(Top());
        ASSERT_TRUE(next);
        EXPECT_EQ(SelectWifiProbe(*next).ConfigState(), state);
        nav->PopViewController(false);
        main.RunUntilIdle();
    }
    ASSERT_TRUE(screen_kit::Tap(*guide, probe.Distance()));
    EXPECT_FALSE(probe.FirstGeneration().BackgroundColor() == green);
}

// The picture guide shows its tip once; later the start opens the second
// generation at once. Its pictures follow "equipment" and the language.
TEST_F(WifiConfigTest, ThePictureGuideShowsItsTipOnce) {
    REQUIRE_PRIVATE_NETNS();
    platform::UserDefaults::Standard().SetString(kEquipmentKey, "103");
    auto guide = std::make_shared<internetViewController>();
    Push(guide);
    std::set<std::string> pictures;
    for (auto& v : WifiGuideProbe(*guide).Scroll().Subviews())
        if (auto iv = std::dynamic_pointer_cast<platform::ImageView>(v)) pictures.insert(iv->Image());
    EXPECT_TRUE(pictures.count("socketpic1.png"));
    EXPECT_TRUE(pictures.count("Esocketpic1字"));
    EXPECT_EQ(internetViewController::PicturesFor(108), nullptr);

    ASSERT_TRUE(screen_kit::Tap(*guide, *WifiGuideProbe(*guide).Start()));
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), GUI::GUI_TS("Config_Fast_Tips"));
    EXPECT_TRUE(platform::UserDefaults::Standard().BoolForKey(kConfigTipShownKey));
    platform::TopAlert()->PressButton(0);  // cancel
    main.RunUntilIdle();
    EXPECT_EQ(Top(), guide);
    ASSERT_TRUE(screen_kit::Tap(*guide, *WifiGuideProbe(*guide).Start()));
    main.RunUntilIdle();
    EXPECT_FALSE(platform::TopAlert());
    auto next = std::dynamic_pointer_cast<SelectWifiViewController>(Top());
    ASSERT_TRUE(next);
    EXPECT_EQ(SelectWifiProbe(*next).ConfigState(), 1);
    EXPECT_EQ(WifiGuideProbe(*guide).Step1().CurrentImage(), "Eraindrops 5.png");
}

// The hotspot guide's settings button hands over to the Wi-Fi settings in
// one tap and closes without animation.
TEST_F(WifiConfigTest, TheHotspotGuideOpensTheWifiSettings) {
    REQUIRE_PRIVATE_NETNS();
    int posted = 0;
    platform::NotificationCenter::Default().AddObserver(&posted, AppNotification::kALLOW_TEMP_PLAY_NOTY,
                                                        [&](const platform::Notification&) { posted++; });
    auto guide = std::make_shared<MZGuideVC>();
    list->PresentViewController(guide, false);
    main.RunUntilIdle();
    EXPECT_GE(HotspotGuideProbe(*guide).SettingsButton().Frame().y, 30);
    ASSERT_TRUE(screen_kit::Tap(*guide, HotspotGuideProbe(*guide).SettingsButton()));
    main.RunUntilIdle();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(platform::Application::Shared().OpenedURLs().back(), "prefs:root=WIFI");
    EXPECT_EQ(list->PresentedViewController(), nullptr);
    platform::NotificationCenter::Default().RemoveObserver(&posted);
}

}  // namespace
