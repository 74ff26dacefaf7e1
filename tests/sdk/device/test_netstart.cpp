// Registry start-up and network start: the registry is made once, starts
// the network layer and sets the peer-to-peer endpoint up with the NAT server
// it was given (the emulated NAT servers, in the program's private network
// namespace); the shut-down removes every device object and the endpoints,
// and the network can be started again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "NatSrv.h"
#include "device_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/XObjTable.h"

using namespace dev_test;
using namespace support;

namespace {

constexpr char kNatServer[] = "127.0.0.2";

TEST(NetStart, RegistryStartsTheNetworkOnceAndStopsIt) {
    REQUIRE_PRIVATE_NETNS();
    KeepLanSearchOnLoopback();
    NatClock::SetSpeed(10.0);
    NatSetLocalAddrSource([](std::vector<std::string>& out) {
        out.clear();
        return 0;
    });
    natsrv::NatSrv srv;
    ASSERT_TRUE(srv.Start()) << srv.Error();
    InitXBase(4);
    LogLines log;

    SInitParam init{};
    init.nLoginTypeIndex = 4;
    ASSERT_EQ(CDataCenter::CreateInstance(nullptr, &init, 0, kNatServer, 8000), 0);
    CDataCenter* center = CDataCenter::Instance();
    ASSERT_NE(center, nullptr);
    // The endpoint's answer reaches the registry, which logs it.
    ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER, result = 1", 60000));
    SNetServerInfo rec;
    ASSERT_TRUE(ZIreRUV::GetServerRecord(NET_SERVER_P2P, &rec));
    EXPECT_EQ(rec.nKind, 0);
    EXPECT_STREQ(rec.szServerHost, kNatServer);
    EXPECT_EQ(rec.nServerPort, 8000);
    EXPECT_EQ(rec.nMode, 2);
    EXPECT_EQ(jx_nat_get_server_status(), 1);
    EXPECT_EQ(srv.Stats().serverListReqs, 1);

    // Made once: a second call changes nothing and starts nothing. The
    // network start of KIV_SysInitNet that follows is answered 21; had the
    // second call started the network too, its answer would have come first.
    ASSERT_EQ(CDataCenter::CreateInstance(nullptr, &init, 1, "other.example", 8765), 0);
    EXPECT_EQ(CDataCenter::Instance(), center);
    center->InitNetSDK(0, kNatServer, 8000);
    ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER, result = 21"));
    int answers = 0;
    for (const std::string& l : log.Lines()) answers += l.find("ECMD_START_STARTSERVER") != std::string::npos;
    EXPECT_EQ(answers, 2);
    ASSERT_TRUE(ZIreRUV::GetServerRecord(NET_SERVER_P2P, &rec));
    EXPECT_STREQ(rec.szServerHost, kNatServer);

    // The shut-down: device objects and endpoints go.
    const int d1 = center->GetDevice("NETSTART0001");
    const int d2 = center->GetDevice("NETSTART0002");
    const int d3 = center->GetDevice("NETSTART0003");
    ASSERT_GT(d1, 0);
    ASSERT_GT(d2, 0);
    ASSERT_GT(d3, 0);
    const int endpoint = ZIreRUV_GetServer(NET_SERVER_P2P);
    EXPECT_EQ(center->UnInitNetSDK(), 0);
    EXPECT_EQ(center->GetDevice0("NETSTART0001"), 0);
    EXPECT_EQ(center->GetDevice0("NETSTART0003"), 0);
    // Until the network starts again no device object is made: a request
    // fails at the call.
    EXPECT_EQ(center->GetDevice("NETSTART0001"), 0);
    EXPECT_EQ(center->GetDevice0("NETSTART0001"), 0);
    EXPECT_FALSE(ZIreRUV::GetServerRecord(NET_SERVER_P2P, &rec));
    EXPECT_TRUE(WaitUntil([&] { return !IsObjValid(d1) && !IsObjValid(d2) && !IsObjValid(d3); }));
    EXPECT_TRUE(WaitUntil([&] { return !IsObjValid(endpoint); }));
    // The endpoint stopped the library when it went.
    EXPECT_TRUE(WaitUntil([] { return jx_nat_get_server_status() == -1; }));

    // After a logout the network starts again (KIV_SysInitNet).
    center->InitNetSDK(0, kNatServer, 8000);
    EXPECT_TRUE(WaitUntil([] { return jx_nat_get_server_status() == 1; }, 60000));
    ASSERT_TRUE(ZIreRUV::GetServerRecord(NET_SERVER_P2P, &rec));
    EXPECT_NE(ZIreRUV_GetServer(NET_SERVER_P2P), endpoint);
    EXPECT_GT(center->GetDevice("NETSTART0001"), 0);
    EXPECT_EQ(srv.Stats().serverListReqs, 2);
    center->UnInitNetSDK();
}

}  // namespace
