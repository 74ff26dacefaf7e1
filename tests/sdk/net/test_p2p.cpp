// Peer-to-peer link and endpoint against the emulated NAT servers (natsrv, in
// this process) and a device behind the NAT-traversal library (a natbridge
// process bridging every connection to the device emulator's TCP port), all
// in the test program's private network namespace: the endpoint's start of
// the library, sessions over direct and relayed connections, the connect
// gate (five at once, the priority device first), sends, online queries and
// an unreachable NAT server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DevEmu.h"
#include "NameSrv.h"
#include "NatSrv.h"
#include "net_test_util.h"
#include "netns/NetNs.h"
#include "p2p_test_util.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/NetFactory.h"
#include "sdk/net/NetP2P.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XSettings.h"
#include "support/LogLines.h"

BRINDLE_PRIVATE_NETNS();

using namespace ZIreRUV;
using namespace net_test;
using p2p_test::CBridgeProcess;

namespace {

constexpr double kNatSpeed = 10.0;
constexpr char kServerIp[] = "127.0.0.2";
constexpr char kDevUuid[] = "DEVP2P000001";

class P2PTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZIreRUV_Init(0); }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        NatClock::SetSpeed(kNatSpeed);
        // The peers reach each other by the addresses the servers saw.
        NatSetLocalAddrSource([](std::vector<std::string>& out) {
            out.clear();
            return 0;
        });
        sink = new CRecorder();
        devemu::Options opt;
        opt.port = 0;
        emu = std::make_unique<devemu::DevEmu>(opt);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig("Camera.Param.[0]", "{\"BLCMode\": \"0x00000001\", \"Style\": \"type2\"}");
        saved = DeploySettings();
    }
    void TearDown() override {
        if (h > 0) DestroyObj(h);
        for (int link : links) DestroyObj(link);
        // The endpoint (and with it the library) goes now, not later on the
        // manager's thread, so that the next test starts the library afresh.
        DestroyObj(ZIreRUV_GetServer(NET_SERVER_P2P));
        ZIreRUV_SetPriorityDevice("");
        bridge.reset();
        if (srv) srv->Stop();
        if (emu) emu->Stop();
        if (sink) DestroyObj(sink->GetHandle());
        DeploySettings() = saved;
        XClock::SetSpeed(1.0);
    }

    void StartServer(natsrv::SNatSrvConfig cfg = natsrv::SNatSrvConfig()) {
        srv = std::make_unique<natsrv::NatSrv>(cfg);
        ASSERT_TRUE(srv->Start()) << srv->Error();
    }
    void StartDevice(const char* uuid = kDevUuid) {
        bridge = std::make_unique<CBridgeProcess>(kServerIp, uuid, "127.0.0.1:" + std::to_string(emu->Port()),
                                                  kNatSpeed);
        ASSERT_TRUE(bridge->Started());
        ASSERT_EQ(bridge->WaitLine("init"), "init 1");
        ASSERT_TRUE(srv->WaitRegistered(uuid, 1, 30000));
    }
    // Sets endpoint 0 up for |host|; returns the answer.
    SGot SetUpEndpoint(const char* host = kServerIp, int port = 8000) {
        const int endpoint = ZIreRUV_GetServer(NET_SERVER_P2P);
        SNetServerInfo info{};
        strcpy(info.szServerHost, host);
        info.nServerPort = port;
        info.nMode = 2;
        const int req = ZIreRUV_SendMsg(endpoint, sink->GetHandle(), ECMD_START_STARTSERVER, 0, 10000, "",
                                        &info, sizeof info, 0);
        SGot a{};
        EXPECT_TRUE(sink->WaitFor(
            [&](const SGot& g) { return g.id == ECMD_START_STARTSERVER && g.param3 == req; }, &a, 60000));
        return a;
    }
    int Command(int id, const void* payload, int size, int timeoutMs) {
        return ZIreRUV_SendMsg(h, sink->GetHandle(), id, 0, timeoutMs, "", payload, size, 0);
    }
    SGot Answer(int id, int req, int ms = 30000) {
        SGot g{};
        EXPECT_TRUE(sink->WaitFor([&](const SGot& x) { return x.id == id && x.param3 == req; }, &g, ms));
        return g;
    }
    // A session over a peer-to-peer link to |uuid|, logged in.
    void LoginSession(const char* uuid = kDevUuid) {
        SNetConnectInfo info{};
        info.nType = NET_CONNECT_P2P;
        strcpy(info.szAddr, uuid);
        h = ZIreRUV_CreateDevice(&info);
        ASSERT_GT(h, 0);
        SNetLoginInfo li{};
        strcpy(li.szUserName, "admin");
        ASSERT_EQ(Answer(ECMD_LOGIN, Command(ECMD_LOGIN, &li, sizeof li, 30000)).param1, 0);
    }
    void ReadConfiguration() {
        const int req = ZIreRUV_SendDevPtl(h, sink->GetHandle(), DEVPTL_CONFIG_GET_REQ,
                                           "{\"Name\": \"Camera.Param.[0]\"}", 0, 10000, "", 0);
        const SGot a = Answer(ECMD_DEV_PTL, req);
        EXPECT_EQ(a.param1, 0);
        EXPECT_EQ(a.param2, DEVPTL_CONFIG_GET_REQ);
        EXPECT_NE(a.body.find("\"Style\""), std::string::npos) << a.body;
        EXPECT_NE(a.body.find("type2"), std::string::npos);
    }
    // A bare link to |uuid| whose answers go to the sink.
    int ConnectLink(const char* uuid, int seq = 1) {
        CNet* net = CreateNet(NET_KIND_P2P, uuid, 0);
        links.push_back(net->GetHandle());
        PostMsg(net->GetHandle(),
                new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, seq));
        return net->GetHandle();
    }

    CRecorder* sink = nullptr;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<natsrv::NatSrv> srv;
    std::unique_ptr<CBridgeProcess> bridge;
    std::vector<int> links;
    SDeploySettings saved;
    int h = 0;
};

}  // namespace

TEST_F(P2PTest, EndpointStartsTheLibraryAndASessionReadsAConfiguration) {
    StartServer();
    StartDevice();
    const SGot a = SetUpEndpoint();
    EXPECT_EQ(a.param1, 1);
    EXPECT_EQ(a.param2, 2);
    EXPECT_EQ(jx_nat_get_server_status(), 1);
    EXPECT_EQ(SetUpEndpoint().param1, NET_SERVER_ALREADY_SET);

    LoginSession();
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_P2P_CONNECT_TYPE), 0);  // direct
    ReadConfiguration();
    EXPECT_EQ(srv->Stats().relayRegisterReqs, 0);
    EXPECT_EQ(bridge->Count("bridged"), 1);
}

TEST_F(P2PTest, ConnectionThroughTheLibrarysRelaySetsConnectionType1) {
    natsrv::SNatSrvConfig cfg;
    cfg.emulatedNat = 0;  // symmetric on both ends: no hole can be punched
    StartServer(cfg);
    // A UUID of its own: no connection of an earlier test can be woken.
    StartDevice("DEVP2PRELAY1");
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    const int link = ConnectLink("DEVP2PRELAY1", 5);
    SGot c;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &c, 60000));
    EXPECT_EQ(c.sender, link);
    EXPECT_EQ(c.param1, 0);
    EXPECT_EQ(c.param2, 1);
    EXPECT_EQ(c.seq, 5);
    EXPECT_GE(srv->Stats().relayRegisterReqs, 2);
    // The user's attribute 2 carries the connection type.
    EXPECT_EQ(sink->GetIntAttr(ENET_ATTR_P2P_CONNECT_TYPE), 1);
    DestroyObj(link);
    links.clear();

    LoginSession("DEVP2PRELAY1");
    ReadConfiguration();
}

TEST_F(P2PTest, NatServerFoundThroughTheQueryServers) {
    StartServer();
    namesrv::NameSrv names;
    names.SetEntry("1234567890ab", kServerIp);
    ASSERT_TRUE(names.Start());
    DeploySettings().natServiceDomain = "p2p.example";
    // Nobody answers at the first query server; the second is the name server.
    DeploySettings().natQueryServerAddr1 = "127.0.0.9";
    DeploySettings().natQueryServerAddr2 = "127.0.0.1";
    DeploySettings().natQueryServerPort = names.Port();
    EXPECT_EQ(SetUpEndpoint("p2p.example", 8000).param1, 1);
    ASSERT_GE(names.Requests().size(), 1u);
    EXPECT_EQ(names.Requests()[0], "1234567890ab");
    EXPECT_EQ(jx_nat_get_server_status(), 1);
}

TEST_F(P2PTest, OnlineQueryAnswersEachUuid) {
    StartServer();
    StartDevice();
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    struct {
        int unused = 0;
        int count = 2;
        char uuid[2][64] = {};
    } job;
    strcpy(job.uuid[0], kDevUuid);
    strcpy(job.uuid[1], "OFFLINE00002");
    ZIreRUV_SendMsg(ZIreRUV_GetServer(NET_SERVER_P2P), sink->GetHandle(), ECMD_SERVER_JOB, 0, 1000, "", &job,
                    sizeof job, 0);
    SGot on, off;
    ASSERT_TRUE(
        sink->WaitFor([](const SGot& g) { return g.id == ECMD_SERVER_JOB && g.text == kDevUuid; }, &on));
    ASSERT_TRUE(sink->WaitFor(
        [](const SGot& g) { return g.id == ECMD_SERVER_JOB && g.text == "OFFLINE00002"; }, &off));
    EXPECT_EQ(on.param1, 1);
    EXPECT_EQ(off.param1, 0);
    EXPECT_EQ(on.sender, -1);

    // No job data: -1, reported with the endpoint's attribute 100000 (0).
    ZIreRUV_SendMsg(ZIreRUV_GetServer(NET_SERVER_P2P), sink->GetHandle(), ECMD_SERVER_JOB, 0, 0, "", nullptr,
                    0, 0);
    SGot none;
    ASSERT_TRUE(
        sink->WaitFor([](const SGot& g) { return g.id == ECMD_SERVER_JOB && g.param1 == -1; }, &none));
    EXPECT_EQ(none.param2, 0);
}

TEST_F(P2PTest, SendsOfMaxSizeAreRefused) {
    StartServer();
    StartDevice();
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    const int link = ConnectLink(kDevUuid);
    SGot c;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &c, 60000));
    ASSERT_EQ(c.param1, 0);
    auto send = [&](int total, int seq) {
        std::string body(size_t(total - 20), 'j');
        std::string pkt = RawPacket(DEVPTL_CONFIG_GET_REQ, 8, body);
        auto* d = new XData(pkt.data(), int(pkt.size()));
        PostMsg(link, new XMSG(sink->GetHandle(), E_NET_SEND, 0, 5000, 0, d->m_pBuf, "", d, seq));
    };
    send(32768, 71);
    SGot refused;
    ASSERT_TRUE(sink->WaitId(E_NET_ANSWER, &refused));
    EXPECT_EQ(refused.param1, NET_ERR_SEND);
    EXPECT_EQ(refused.seq, 71);
    send(32767, 72);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_CONFIG_GET_REQ, 1, 30000));
    EXPECT_EQ(emu->Requests().back().packet.body.size(), 32747u);
    for (const SGot& g : sink->Got()) EXPECT_FALSE(g.id == E_NET_ANSWER && g.seq == 72);
    // A link that goes takes its connection with it (the device's answer
    // is in first: no data comes after).
    ASSERT_TRUE(sink->WaitFor([&](const SGot& g) { return g.sender == link && g.seq == 8; }));
    EXPECT_EQ(bridge->Count("disconnected"), 0);
    DestroyObj(link);
    links.clear();
    EXPECT_NE(bridge->WaitLine("disconnected"), "");
}

// Blocks sent faster than the connection acknowledges them wait for room
// instead of being lost.
TEST_F(P2PTest, BurstOfBlocksArrivesWhole) {
    StartServer();
    StartDevice();
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    const int link = ConnectLink(kDevUuid);
    SGot c;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &c, 60000));
    ASSERT_EQ(c.param1, 0);
    constexpr int kBlocks = 40;
    for (int i = 0; i < kBlocks; ++i) {
        std::string pkt =
            RawPacket(DEVPTL_CONFIG_GET_REQ, uint32_t(8 * (i + 1)), std::string(29980, char('a' + i % 26)));
        auto* d = new XData(pkt.data(), int(pkt.size()));
        PostMsg(link, new XMSG(sink->GetHandle(), E_NET_SEND, 0, 20000, 0, d->m_pBuf, "", d, i));
    }
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_CONFIG_GET_REQ, kBlocks, 60000));
    std::vector<devemu::RequestRecord> got = emu->Requests();
    ASSERT_EQ(got.size(), size_t(kBlocks));
    for (int i = 0; i < kBlocks; ++i) {
        EXPECT_EQ(got[size_t(i)].packet.seq, uint32_t(8 * (i + 1)));
        EXPECT_EQ(got[size_t(i)].packet.body, std::string(29980, char('a' + i % 26)));
    }
    // No send came back as failed (the device's own answers come from the link).
    for (const SGot& g : sink->Got()) EXPECT_FALSE(g.id == E_NET_ANSWER && g.sender == sink->GetHandle());
}

// Blocks that the library hands over before the link has its connect result
// are all kept, in order (the library is not started here: the link's own
// connect waits, and the test plays the connect thread).
TEST_F(P2PTest, BlocksBeforeTheConnectResultAreKept) {
    const int link = ConnectLink("NOLIBDEV0001", 4);
    const std::string p1 = RawPacket(DEVPTL_CONFIG_GET_RSP, 8, "{\"first\":1}"),
                      p2 = RawPacket(DEVPTL_CONFIG_GET_RSP, 16, "{\"second\":2}");
    for (const std::string& p : {p1, p2}) {
        auto* d = new XData(p.data(), int(p.size()));
        PostMsg(link, new XMSG(-1, EMSG_P2P_DATA, 0, 0, 0, d->m_pBuf, "", d));
    }
    // The answer of the link's first attempt: connected through the relay.
    PostMsg(link, new XMSG(-1, EMSG_P2P_CONNECT_RESULT, 0, 7777, 1, nullptr, "", nullptr, 1));
    SGot c;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &c));
    EXPECT_EQ(c.param1, 0);
    EXPECT_EQ(c.param2, 1);
    EXPECT_EQ(c.seq, 4);
    EXPECT_EQ(sink->GetIntAttr(ENET_ATTR_P2P_CONNECT_TYPE), 1);
    ASSERT_TRUE(sink->WaitFor([](const SGot& g) { return g.body == "{\"second\":2}"; }));
    std::vector<std::string> bodies;
    for (const SGot& g : sink->Got())
        if (g.sender == link && g.id != E_NET_ON_CONNECT) bodies.push_back(g.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"{\"first\":1}", "{\"second\":2}"}));
}

// A send that finds nothing under the link (here the library holds no
// connection at all) closes it: the user hears 20013 with 2 before the send
// comes back failed, and the next connect request starts a new attempt
// instead of answering 11.
TEST_F(P2PTest, FailedSendLeavesNoLinkThatSaysItIsUp) {
    const int link = ConnectLink("NOLIBDEV0002", 4);
    PostMsg(link, new XMSG(-1, EMSG_P2P_CONNECT_RESULT, 0, 7777, 0, nullptr, "", nullptr, 1));
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT));
    sink->Clear();
    auto* d = new XData("abc", 3);
    PostMsg(link, new XMSG(sink->GetHandle(), E_NET_SEND, 0, 1000, 0, d->m_pBuf, "", d, 40));
    ASSERT_TRUE(sink->WaitFor([](const SGot& g) { return g.id == E_NET_ANSWER && g.seq == 40; }));
    const std::vector<SGot> got = sink->Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, E_NET_ON_DISCONNECT);
    EXPECT_EQ(got[0].param1, NET_ERR_SEND);
    EXPECT_EQ(got[1].param1, NET_ERR_SEND);
    PostMsg(link, new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 5));
    PostMsg(link, new XMSG(-1, EMSG_P2P_CONNECT_RESULT, 0, 7778, 0, nullptr, "", nullptr, 2));  // attempt 2
    SGot c;
    ASSERT_TRUE(sink->WaitFor([](const SGot& g) { return g.id == E_NET_ON_CONNECT && g.seq == 5; }, &c));
    EXPECT_EQ(c.param1, NET_OK);
}

TEST_F(P2PTest, AnswerOfAnOlderAttemptIsDropped) {
    StartServer();
    StartDevice();
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    const int link = ConnectLink(kDevUuid, 1);
    // Disconnect while the first attempt runs, then connect again.
    PostMsg(link, new XMSG(sink->GetHandle(), E_NET_DISCONNECT, 0, 0, 0, nullptr, nullptr, nullptr, 2));
    PostMsg(link, new XMSG(sink->GetHandle(), E_NET_CONNECT, 0, 1000, 0, nullptr, nullptr, nullptr, 3));
    SGot c;
    ASSERT_TRUE(sink->WaitId(E_NET_ON_CONNECT, &c, 60000));
    EXPECT_EQ(c.seq, 3);
    EXPECT_EQ(c.param1, 0);
    // The first attempt's connection was closed: the device saw it go.
    EXPECT_NE(bridge->WaitLine("disconnected"), "");
    int answers = 0;
    for (const SGot& g : sink->Got()) answers += g.id == E_NET_ON_CONNECT;
    EXPECT_EQ(answers, 1);
}

// With no priority device, four connect loops all try; a fifth makes all
// five wait until a loop ends.
TEST_F(P2PTest, AtMostFourLoopsTryAtOnceWithoutPriorityDevice) {
    StartServer();
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    auto log = std::make_unique<support::LogLines>();
    SetLogFlags(0);
    const char* uuids[] = {"OFFDEV000001", "OFFDEV000002", "OFFDEV000003", "OFFDEV000004"};
    std::vector<int> handles;
    for (const char* u : uuids) handles.push_back(ConnectLink(u));
    for (const char* u : uuids) ASSERT_GE(log->Wait({"jx_nat_connect[", u, "]111 Start"}), 0) << u;
    ConnectLink("OFFDEV000005");
    const int fifth = log->Wait({"jx_nat_connect[OFFDEV000005]000 Start"});
    ASSERT_GE(fifth, 0);
    DestroyObj(handles[0]);
    const int ended = log->Wait({"]222 ["}, size_t(fifth));
    ASSERT_GE(ended, 0);
    const int firstTry = log->Wait({"jx_nat_connect[OFFDEV000005]111 Start"});
    ASSERT_GE(firstTry, 0);
    EXPECT_GT(firstTry, ended);
    // While five ran, each of the others finished at most the try it had begun.
    for (const char* u : uuids)
        EXPECT_LE(log->Count({"jx_nat_connect[", u, "]111 Start"}, fifth, ended), 1) << u;
    SetLogFlags(XLOG_FLAG_PRINT);
}

// With a priority device, only its loop tries once two loops run; an IP
// address as priority device changes nothing.
TEST_F(P2PTest, PriorityDeviceGoesFirst) {
    StartServer();
    ASSERT_EQ(SetUpEndpoint().param1, 1);
    auto log = std::make_unique<support::LogLines>();
    SetLogFlags(0);
    ZIreRUV_SetPriorityDevice("PRIODEV00001");
    ConnectLink("OFFDEV00000X");
    ASSERT_GE(log->Wait({"jx_nat_connect[OFFDEV00000X]111 Start"}), 0);  // alone: it may
    ConnectLink("OFFDEV00000Y");
    const int second = log->Wait({"jx_nat_connect[OFFDEV00000Y]000 Start"});
    ASSERT_GE(second, 0);
    ConnectLink("PRIODEV00001");
    const int prio = log->Wait({"jx_nat_connect[PRIODEV00001]111 Start"});
    ASSERT_GE(prio, 0);
    ZIreRUV_SetPriorityDevice("10.1.2.3");
    ZIreRUV_SetPriorityDevice(nullptr);
    // The priority device keeps trying ...
    ASSERT_GE(log->Wait({"jx_nat_connect[PRIODEV00001]111 Start"}, size_t(prio) + 1), 0);
    // ... the others do not.
    int now = int(log->Lines().size());
    EXPECT_EQ(log->Count({"jx_nat_connect[OFFDEV00000Y]111 Start"}, 0, size_t(now)), 0);
    EXPECT_LE(log->Count({"jx_nat_connect[OFFDEV00000X]111 Start"}, size_t(second), size_t(now)), 1);
    // Without a priority device three loops may all try.
    ZIreRUV_SetPriorityDevice("");
    EXPECT_GE(log->Wait({"jx_nat_connect[OFFDEV00000Y]111 Start"}, size_t(now)), now);
    SetLogFlags(XLOG_FLAG_PRINT);
}

TEST_F(P2PTest, UnreachableNatServerIsRetriedUntilItAnswers) {
    XClock::SetSpeed(10.0);
    NatClock::SetSpeed(100.0);
    const uint64_t start = XClock::NowMs();
    const SGot a = SetUpEndpoint();
    EXPECT_LT(a.param1, 0);
    EXPECT_GE(XClock::NowMs() - start, 1200u);
    EXPECT_NE(jx_nat_get_server_status(), 1);
    // The server comes: a background retry starts the library.
    NatClock::SetSpeed(kNatSpeed);
    XClock::SetSpeed(1.0);
    StartServer();
    StartDevice();
    LoginSession();
    ReadConfiguration();
    EXPECT_EQ(SetUpEndpoint().param1, NET_SERVER_ALREADY_SET);
}
