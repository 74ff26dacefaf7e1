// The phone's Wi-Fi address from the POSIX interface list, in a private
// network namespace with an interface of its own standing for "en0".
#include <cstdlib>
#include <string>

#include "ShellFixture.h"
#include "app/shell/common/NetworkState.h"
#include "netns/NetNs.h"
#include "platform/Network.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using platform::NetFacts;
using platform::NetworkFacts;

class IfaddrTest : public shell_test::ShellTest {
protected:
    // An interface that carries addresses and no traffic: a dummy where the
    // kernel has it, else an empty bridge. False when the kernel has neither.
    static bool AddInterface(const std::string& name) {
        const std::string cmd = "(ip link add " + name + " type dummy 2>/dev/null || ip link add " + name +
                                " type bridge) && ip link set " + name + " up";
        return std::system(cmd.c_str()) == 0;
    }
    static void Ip(const std::string& args) {
        const std::string cmd = "ip " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void MapEn0To(const std::string& name) {
        NetFacts f = NetworkFacts::Current().Get();
        f.wifiInterface = name;
        NetworkFacts::Current().Reset(f);
    }
};

TEST_F(IfaddrTest, LastIpv4AddressOfTheInterfaceStandingForEn0) {
    REQUIRE_PRIVATE_NETNS();
    if (!AddInterface("wifi0")) GTEST_SKIP() << "no dummy or bridge interfaces in this kernel";
    MapEn0To("wifi0");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "error");  // no IPv4 address yet

    Ip("-6 addr add fd00::5/64 dev wifi0 nodad");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "error");  // IPv6 does not count
    Ip("addr add 10.9.8.7/24 dev wifi0");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "10.9.8.7");
    Ip("addr add 10.9.8.8/24 dev wifi0");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "10.9.8.8");

    // Whichever host interface the fact names stands for en0.
    MapEn0To("lo");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "127.0.0.1");
    MapEn0To("wifi9");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "error");
}

TEST_F(IfaddrTest, WithoutAMappingTheInterfaceNamedEn0) {
    REQUIRE_PRIVATE_NETNS();
    if (!AddInterface("en0") || !AddInterface("wlan1"))
        GTEST_SKIP() << "no dummy or bridge interfaces in this kernel";
    Ip("addr add 10.5.5.5/24 dev en0");
    Ip("addr add 10.9.8.7/24 dev wlan1");
    MapEn0To("");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "10.5.5.5");
    MapEn0To("wlan1");
    EXPECT_EQ(DealInternet::getCurrent_IP_Address(), "10.9.8.7");
}

}  // namespace
