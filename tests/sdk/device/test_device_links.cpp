// A device known by its serial number logs in and answers a configuration
// read (5128) over each of the three links, end to end through the device
// object of the registry: TCP to the address the LAN search found,
// peer-to-peer (status bit 0: emulated NAT servers and a natbridge process in
// front of the emulated device) and the relay (status bit 2: the relay server
// emulator in front of the emulated device, with the device's auth code);
// and a relayed read that waits while the LAN search finds the device.
// Everything runs in the program's private network namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "AuthCodeDouble.h"
#include "DevEmu.h"
#include "LanSearch.h"
#include "NatSrv.h"
#include "RelaySrv.h"
#include "device_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/p2p_test_util.h"
#include "sdk/runtime/XObjTable.h"

using namespace dev_test;
using namespace support;

namespace {

constexpr char kNatServer[] = "127.0.0.2";
constexpr char kAuthCode[] = "tps-3f9e61c0";
constexpr char kConfig[] = R"({"BLCMode": "0x00000001", "Style": "type2"})";
constexpr int kWnd = 0x7101;

// Status bits the login reads, per test.
class CStatus : public FakeCloud {
public:
    int GetDevStatusMask(const char*) override { return mask.load(); }
    std::atomic<int> mask{0};
};

CStatus& Status() {
    static CStatus* s = new CStatus;  // installed for the whole process
    return *s;
}

relaysrv::AuthCodeDouble& Auth() {
    static auto* a = new relaysrv::AuthCodeDouble;
    return *a;
}

class DeviceLinksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        NatClock::SetSpeed(10.0);
        NatSetLocalAddrSource([](std::vector<std::string>& out) {
            out.clear();
            return 0;
        });
        nat = new natsrv::NatSrv();
        if (!nat->Start()) return;  // outside a private namespace: the tests skip
        StartRuntime();
        SetDevCloudServices(&Status());
        SetNetAuthCodeSource(&Auth());
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        LogLines log;
        CDataCenter::CreateInstance(nullptr, &init, 0, kNatServer, 8000);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER, result = 1", 60000));
    }
    static void TearDownTestSuite() {
        if (CDataCenter::Instance()) CDataCenter::Instance()->UnInitNetSDK();
        SetNetAuthCodeSource(nullptr);
        nat->Stop();
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        devemu::Options opt;
        opt.port = 0;
        emu = std::make_unique<devemu::DevEmu>(opt);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig("Camera.Param.[0]", kConfig);
        Status().mask = 0;
    }
    void TearDown() override {
        if (!serial.empty() && CDataCenter::Instance()) {
            CDataCenter::Instance()->DelDevice(serial.c_str());
            CDataCenter::Instance()->DelDevInfo(serial.c_str());
        }
        bridge.reset();
        if (relay) relay->Stop();
        if (lan) lan->Stop();
        if (emu) emu->Stop();
    }

    // The registry's device object of |id| with its record (user "admin",
    // the emulator's empty password).
    void AddDevice(const std::string& id) {
        serial = id;
        SDBDeviceInfo d = Dev(id.c_str(), "cam");
        d.nPort = 0;
        CDataCenter::Instance()->AddDevInfo(&d);
        hDev = CDataCenter::Instance()->GetDevice(id.c_str());
        ASSERT_GT(hDev, 0);
    }

    // Reads "Camera.Param" of channel 0 as a settings screen does; the
    // result reaching the screen.
    SGot ReadConfig(int seq) {
        SDevConfigRequest r{0, 0, 0, 20000};
        auto* data = new XData(&r, sizeof r);
        auto* msg =
            new XMSG(-1, EMSG_DEV_GET_CONFIG_JSON, 0, 0, 0, data->m_pBuf, "Camera.Param", data, seq, kWnd);
        msg->AddRef();
        PostMsg(hDev, msg);
        msg->Release();
        SGot res;
        EXPECT_TRUE(sink.WaitIdSeq(EMSG_DEV_GET_CONFIG_JSON, seq, &res, 90000));
        return res;
    }
    // The relay emulator in front of the emulated device for |id|, with its
    // auth code. The relay endpoint is set up once per program, as the
    // account server object does: later relays take the first one's port.
    void StartRelayFor(const std::string& id, LogLines& log) {
        relay = std::make_unique<relaysrv::RelaySrv>("127.0.0.1", relayPort);
        ASSERT_TRUE(relay->Start());
        relay->SetDevice(id, "127.0.0.1", emu->Port());
        relay->SetAuthCode(id, kAuthCode);
        Auth().Set(id, kAuthCode);
        if (relayPort != 0) return;
        relayPort = relay->Port();
        SNetServerInfo info{};
        info.nKind = 1;
        strcpy(info.szClientId, "user-77");
        strcpy(info.szServerHost, "127.0.0.1");
        info.nServerPort = relayPort;
        ZIreRUV_SendMsg(ZIreRUV_GetServer(NET_SERVER_TRANSPORT), CDataCenter::Instance()->GetHandle(),
                        ECMD_START_STARTSERVER, 0, 10000, "", &info, sizeof info, 0);
        ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER, result = 1"));
    }
    void ExpectRecord(const SGot& r) {
        EXPECT_EQ(r.param1, 1) << r.body;
        EXPECT_EQ(r.text, "Camera.Param");
        EXPECT_NE(r.body.find("\"Style\""), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("type2"), std::string::npos) << r.body;
    }

    static natsrv::NatSrv* nat;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::LanResponder> lan;
    std::unique_ptr<p2p_test::CBridgeProcess> bridge;
    std::unique_ptr<relaysrv::RelaySrv> relay;
    static int relayPort;
    ResultSink sink;
    std::string serial;
    int hDev = 0;
};

natsrv::NatSrv* DeviceLinksTest::nat = nullptr;
int DeviceLinksTest::relayPort = 0;

}  // namespace

TEST_F(DeviceLinksTest, TcpToTheAddressTheLanSearchFound) {
    devemu::LanOptions lo;
    lo.sn = "a1b2c3d4e5f60003";
    lo.tcpPort = emu->Port();
    lan = std::make_unique<devemu::LanResponder>(lo);
    ASSERT_TRUE(lan->Start());
    const int hCenter = CDataCenter::Instance()->GetHandle();
    PostMsg(hCenter, new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 600, 0, 0, nullptr, nullptr, nullptr, 41, kWnd));
    SGot found;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SEARCH_DEVICE, 41, &found));
    AddDevice(lo.sn);
    Status().mask = 1 << 2;  // the LAN comes first whatever the status says
    const SGot r = ReadConfig(1);
    ExpectRecord(r);
    EXPECT_EQ(emu->AcceptedCount(), 1);  // straight to the device
    EXPECT_EQ(nat->Stats().connectReqs, 0);
}

TEST_F(DeviceLinksTest, PeerToPeerWithStatusBit0) {
    const std::string id = "a1b2c3d4e5f60001";
    bridge = std::make_unique<p2p_test::CBridgeProcess>(kNatServer, id,
                                                        "127.0.0.1:" + std::to_string(emu->Port()), 10.0);
    ASSERT_TRUE(bridge->Started());
    ASSERT_EQ(bridge->WaitLine("init"), "init 1");
    ASSERT_TRUE(nat->WaitRegistered(id, 1, 30000));
    Status().mask = 1 << 0;
    AddDevice(id);
    const SGot r = ReadConfig(2);
    ExpectRecord(r);
    EXPECT_EQ(bridge->Count("bridged"), 1);  // through the device's NAT library
}

TEST_F(DeviceLinksTest, RelayWithStatusBit2) {
    const std::string id = "a1b2c3d4e5f60002";
    LogLines log;
    StartRelayFor(id, log);
    Status().mask = 1 << 2;
    AddDevice(id);
    const SGot r = ReadConfig(3);
    ExpectRecord(r);
    const std::vector<relaysrv::Request> reqs = relay->Requests();
    ASSERT_GE(reqs.size(), 2u);  // the login and the read at least
    for (const relaysrv::Request& q : reqs) {
        EXPECT_TRUE(q.accepted);
        EXPECT_EQ(q.Header("AuthCode"), kAuthCode);
        EXPECT_EQ(q.Header("DestUuid"), id);
    }
    EXPECT_TRUE(log.Leaks(kAuthCode).empty());
}

// Logged in through the relay, the device shows up in a LAN search while a
// read waits for the device's answer: the session that carries the read is
// kept (the read ends with its own answer or time-out), not replaced by a
// LAN login that would lose the answer and leave the screen waiting.
TEST_F(DeviceLinksTest, ALanRecordDuringARelayedReadKeepsTheReadsSession) {
    const std::string id = "a1b2c3d4e5f60004";
    LogLines log;
    StartRelayFor(id, log);
    Status().mask = 1 << 2;
    AddDevice(id);
    ExpectRecord(ReadConfig(4));  // logged in through the relay
    const size_t relayed = relay->Requests().size();

    // The next read is held by the device; the LAN search finds the device
    // (a new record) while the read waits.
    emu->SetSilent(1042, true);
    emu->ClearRequests();
    SDevConfigRequest r{0, 0, 0, 20000};
    auto* data = new XData(&r, sizeof r);
    auto* msg = new XMSG(-1, EMSG_DEV_GET_CONFIG_JSON, 0, 0, 0, data->m_pBuf, "Camera.Param", data, 5, kWnd);
    msg->AddRef();
    PostMsg(hDev, msg);
    msg->Release();
    ASSERT_TRUE(emu->WaitForRequests(1042, 1, 30000));
    devemu::LanOptions lo;
    lo.sn = id;
    lo.mac = "00:12:34:56:78:a4";
    lo.tcpPort = emu->Port();
    lan = std::make_unique<devemu::LanResponder>(lo);
    ASSERT_TRUE(lan->Start());
    PostMsg(CDataCenter::Instance()->GetHandle(),
            new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 600, 0, 0, nullptr, nullptr, nullptr, 42, kWnd));
    SGot found;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SEARCH_DEVICE, 42, &found));

    // The held read ends with an answer (the device never gave one: a
    // failure), and it went through the relay.
    SGot held;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_GET_CONFIG_JSON, 5, &held, 90000));
    EXPECT_LT(held.param1, 0) << held.body;
    EXPECT_GT(relay->Requests().size(), relayed);
    emu->SetSilent(1042, false);
}
