// The direct login on a device's own hotspot: end to end in a private
// network namespace where devemu listens at the camera hotspot's device
// address 192.168.10.1 (the SDK's direct-mode list file checked byte by
// byte, the device opened), and the screen's handling of the add result.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "DevEmu.h"
#include "LoginFixture.h"
#include "app/account/AccountProbe.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "sdk/device/LocServer.h"
#include "sdk/net/DevPtl.h"
#include "sdk/runtime/XErrors.h"
#include "support/Wait.h"
#include "support/screen_kit.h"

using namespace login_test;

namespace {

// Gives the namespace's loopback the hotspot device's address as well.
bool AddLoopbackAddress(const char* address) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo:1");
    auto* a = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, address, &a->sin_addr);
    bool ok = ioctl(s, SIOCSIFADDR, &ifr) == 0;
    inet_pton(AF_INET, "255.255.255.255", &a->sin_addr);
    ok = ok && ioctl(s, SIOCSIFNETMASK, &ifr) == 0;
    close(s);
    return ok;
}

class DirectLoginTest : public LoginTest {};

}  // namespace

// The root screen starts the direct login at launch on an instance whose
// controls were never built: the device is entered, listed, opened and
// online, and the remembered login and stored texts stay as they were.
TEST_F(DirectLoginTest, AStartOnACameraHotspotLogsInAndKeepsTheRememberedLogin) {
    REQUIRE_PRIVATE_NETNS();
    ASSERT_TRUE(AddLoopbackAddress("192.168.10.1")) << strerror(errno);
    devemu::Options o;
    o.bindAddr = "192.168.10.1";
    o.port = 34567;
    devemu::DevEmu emu(o);
    ASSERT_TRUE(emu.Start());
    Defaults().SetString("MZ_USERNAME", "bob");
    Defaults().SetString("MZ_PASSWORD", "bob-pw");
    Defaults().SetBool("MZ_REMEMBER_USER_PASSWORD", true);
    Defaults().SetString("LOGIN_NAME", "bob");
    Defaults().SetString("LOGIN_PASSWORD", "bob-pw");
    auto added = Count(AppNotification::kNFOnAddDev);
    auto openCmd = Count(AppNotification::kMyApModelAutoLoginCommand);

    SetNet("IPC_cam01");
    Launch();
    ASSERT_TRUE(MainVCProbe(Main()).DeviceList());
    DeviceListVC& list = *MainVCProbe(Main()).DeviceList();
    ASSERT_TRUE(clock_->RunUntil(
        [&] { return !DeviceListProbe(list).Rows().empty() && DeviceListProbe(list).Rows()[0]->state == 1; },
        std::chrono::seconds(30)));
    EXPECT_EQ(*added, 1);
    EXPECT_EQ(*openCmd, 1);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    EXPECT_TRUE(emu.WaitForRequests(DEVPTL_LOGIN_REQ, 1, 15000));
    LoginAccountVC& vc = *LoginScreen();
    EXPECT_FALSE(vc.IsViewLoaded());
    // The 1.5 s close finds the screen never shown; nothing happens.
    clock_->Advance(LoginAccountVC::kAddDeviceCloseMs);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());

    EXPECT_EQ(Defaults().StringForKey("MZ_USERNAME"), std::optional<std::string>("bob"));
    EXPECT_EQ(Defaults().StringForKey("MZ_PASSWORD"), std::optional<std::string>("bob-pw"));
    EXPECT_TRUE(Defaults().BoolForKey("MZ_REMEMBER_USER_PASSWORD"));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_NAME"), std::optional<std::string>("bob"));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_PASSWORD"), std::optional<std::string>("bob-pw"));
    EXPECT_FALSE(platform::ReadFile(root_ + "/sandbox/Library/user_history/user_History.plist"));
    ASSERT_EQ(alarmUsers_.size(), 1u);
    EXPECT_FALSE(alarmUsers_[0]);

    // The SDK's direct-mode list: the hotspot's record, byte for byte, after
    // the file's header.
    const SDBDeviceInfo want = LoginAccountVC::APDeviceRecord("IPC_cam01");
    const std::string file = Caches() + "/APDeviceInfo.txt.ap";
    std::string bytes;
    EXPECT_TRUE(support::WaitUntil(
        [&] {
            auto b = platform::ReadFile(file);
            if (!b || b->size() < sizeof want) return false;
            bytes = *b;
            return true;
        },
        20000))
        << file;
    ASSERT_GE(bytes.size(), sizeof want);
    EXPECT_LT(bytes.size() - sizeof want, sizeof want) << "one record and a header";
    EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - sizeof want, &want, sizeof want), 0);
}

// The record of each hotspot kind.
TEST_F(DirectLoginTest, TheHotspotNameGivesAddressPortAndKind) {
    Launch();
    struct Case {
        const char* ssid;
        const char* addr;
        int port;
    } cases[] = {{"zvjp_bulb_01", "172.16.10.1", 9001},    {"zvjp_bulbsocket_01", "172.16.10.1", 9001},
                 {"socket_01", "172.16.10.1", 9001},       {"zvjp_socket_01", "172.16.10.1", 9001},
                 {"zvjp_fbulb_01", "192.168.10.1", 34567}, {"IPC_cam01", "192.168.10.1", 34567},
                 {"zvjp_mov_01", "192.168.10.1", 34567}};
    for (const Case& c : cases) {
        SDBDeviceInfo d = LoginAccountVC::APDeviceRecord(c.ssid);
        EXPECT_STREQ(d.Devmac, c.addr) << c.ssid;
        EXPECT_STREQ(d.Devname, c.ssid);
        EXPECT_STREQ(d.devIP, "");
        EXPECT_STREQ(d.loginName, "admin");
        EXPECT_STREQ(d.loginPsw, "");
        EXPECT_EQ(d.nPort, c.port) << c.ssid;
        EXPECT_EQ(d.nType, DealInternet::getDeviceTypeWithSSID(std::string(c.ssid))) << c.ssid;
        EXPECT_EQ(d.nID, 0);
    }
    EXPECT_EQ(LoginAccountVC::APDeviceRecord("zvjp_bulb_01").nType, 2);
    EXPECT_EQ(LoginAccountVC::APDeviceRecord("zvjp_bulbsocket_01").nType, 3);
    EXPECT_EQ(LoginAccountVC::APDeviceRecord("socket_01").nType, 1);
}

// The add result on a shown screen: success closes it 1.5 s later,
// animated; -99992 is silent while still on a hotspot and "Device_Exist"
// after leaving it; other codes show their error text. Every failure keeps
// the direct login going.
TEST_F(DirectLoginTest, TheAddResultClosesLaterOrShowsItsError) {
    Launch();
    Main().presentLoignViewNormally();
    clock_->RunUntilIdle();
    LoginAccountVC& vc = *LoginScreen();
    auto added = Count(AppNotification::kNFOnAddDev);
    SDBDeviceInfo d = LoginAccountVC::APDeviceRecord("IPC_cam01");
    platform::ProgressHud::Shared().Show();
    Deliver(vc, EMSG_SYS_ADD_DEVICE, 0, &d);
    EXPECT_EQ(*added, 1);
    clock_->Advance(LoginAccountVC::kAddDeviceCloseMs - 1);
    EXPECT_TRUE(vc.PresentingViewController());
    EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
    clock_->Advance(1);
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    clock_->Advance(platform::kTransitionMs);
    EXPECT_FALSE(vc.PresentingViewController());

    Main().presentLoignViewNormally();
    clock_->RunUntilIdle();
    struct Case {
        const char* ssid;
        int code;
        bool shown;
    } cases[] = {
        {"IPC_cam01", EE_OBJ_EXIST, false}, {"HomeNet", EE_OBJ_EXIST, true}, {"IPC_cam01", EE_FAILED, true}};
    for (const Case& c : cases) {
        CloseAlerts();
        LoginShowControl::getInstance().setWifiSSID(std::string(c.ssid));
        LoginShowControl::getInstance().setLoginType(-1);
        platform::ProgressHud::Shared().Show();
        Deliver(vc, EMSG_SYS_ADD_DEVICE, c.code);
        EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
        EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
        EXPECT_EQ(Top() != nullptr, c.shown) << c.ssid << " " << c.code;
        if (c.shown && c.code == EE_OBJ_EXIST) {
            EXPECT_EQ(Top()->Message(), DealInternet::setLocalizedString(T("Device_Exist")));
        }
    }
    EXPECT_EQ(*added, 1);
}

// The list result of a direct login: "MyApModelAutoLoginCommand" and the
// close, except on a sports camera's hotspot, where only the close comes.
TEST_F(DirectLoginTest, TheListResultOpensTheDeviceUnlessOnASportsCamera) {
    Launch();
    auto openCmd = Count(AppNotification::kMyApModelAutoLoginCommand);
    for (const char* ssid : {"IPC_cam01", "zvjp_mov_01"}) {
        Main().presentLoignViewNormally();
        clock_->RunUntilIdle();
        LoginAccountVC& vc = *LoginScreen();
        ASSERT_TRUE(vc.PresentingViewController()) << ssid;
        LoginShowControl::getInstance().setWifiSSID(std::string(ssid));
        LoginShowControl::getInstance().setLoginType(1);
        const int before = *openCmd;
        const int64_t t0 = clock_->NowMs();
        Deliver(vc, EMSG_SYS_GET_DEV_LIST, 0);
        EXPECT_EQ(clock_->NowMs(), t0) << "a direct login does not wait";
        EXPECT_EQ(*openCmd - before, std::string(ssid) == "IPC_cam01" ? 1 : 0) << ssid;
        clock_->RunUntilIdle();
        EXPECT_FALSE(vc.PresentingViewController()) << ssid;
    }
}

// Back on the login screen after a logout, the typed password is gone
// unless "Remember password" is ticked; the account name stays.
TEST_F(LoginTest, ALogoutForgetsTheTypedPasswordUnlessItIsRemembered) {
    Launch();
    for (bool remember : {false, true}) {
        Main().presentLoignViewNormally();
        clock_->RunUntilIdle();
        LoginAccountVC& vc = *LoginScreen();
        vc.setAccount("alice", "typed-pw");
        if (LoginProbe(vc).RememberButton().Selected() != remember)
            screen_kit::Press(vc, LoginProbe(vc).RememberButton());
        ASSERT_EQ(LoginProbe(vc).RememberButton().Selected(), remember);
        Main().presentLoignViewNormally();
        clock_->RunUntilIdle();
        EXPECT_EQ(LoginProbe(vc).PasswordField().Text(), remember ? "typed-pw" : "") << remember;
        EXPECT_EQ(LoginProbe(vc).AccountField().Text(), "alice") << remember;
    }
}
