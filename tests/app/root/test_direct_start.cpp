// A start on a camera's own hotspot, in a private network namespace where
// devemu listens at the hotspot's device address 192.168.10.1: the root
// screen starts the direct login, the device list gets the hotspot's
// device, opens it and reads its "SystemInfo" through the real SDK.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "DevEmu.h"
#include "ReqSim.h"
#include "RootFixture.h"
#include "app/devices/DevicesProbe.h"
#include "sdk/net/DevPtl.h"

using namespace root_test;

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

class DirectStartTest : public RootTest {};

TEST_F(DirectStartTest, TheHotspotDeviceIsListedOpenedAndMarkedOnline) {
    REQUIRE_PRIVATE_NETNS();
    ASSERT_TRUE(AddLoopbackAddress("192.168.10.1")) << strerror(errno);
    devemu::Options o;
    o.bindAddr = "192.168.10.1";
    o.port = 34567;
    devemu::DevEmu emu(o);
    devemu::ReqSim requests(emu);
    emu.SetConfig("SystemInfo", R"({"DigChannel": 0, "VideoInChannel": 1, "SoftWareVersion": "V5.00"})");
    ASSERT_TRUE(emu.Start());

    SetNet("IPC_cam01");
    Launch();
    ASSERT_TRUE(MainVCProbe(Main()).DeviceList());
    DeviceListVC& list = *MainVCProbe(Main()).DeviceList();
    ASSERT_TRUE(clock_->RunUntil(
        [&] { return !DeviceListProbe(list).Rows().empty() && DeviceListProbe(list).Rows()[0]->state == 1; },
        std::chrono::seconds(30)));
    EXPECT_STREQ(DeviceListProbe(list).Rows()[0]->obj->Devmac, "192.168.10.1");
    EXPECT_STREQ(DeviceListProbe(list).Rows()[0]->obj->Devname, "IPC_cam01");
    EXPECT_EQ(DeviceListProbe(list).Rows()[0]->obj->nPort, 34567);
    // The device opens by itself after its "SystemInfo".
    EXPECT_TRUE(clock_->RunUntil([&] { return delegate_->PushSerial() == "192.168.10.1"; },
                                 std::chrono::seconds(30)));
    EXPECT_EQ(delegate_->GetDeviceCount(), 1);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    EXPECT_TRUE(emu.WaitForRequests(DEVPTL_LOGIN_REQ, 1, 15000));
    auto cell = std::dynamic_pointer_cast<MyDeviceListCell>(
        list.CellForRow(*std::make_shared<platform::TableView>(), platform::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(DeviceCellProbe(*cell).State().Text(), "Online");
    EXPECT_EQ(DeviceCellProbe(*cell).Name().Text(), "Device1(IPC_cam01)");
}

}  // namespace
