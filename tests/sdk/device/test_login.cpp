// Device login, automatic login before requests, network results and the
// reconnect cycle, against the emulated device over TCP on loopback, in a
// private network namespace (the LAN search uses its fixed port and the
// limited broadcast).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DevEmu.h"
#include "DeviceProbe.h"
#include "LanSearch.h"
#include "device_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/net/DevPtl.h"
#include "sdk/runtime/XSettings.h"

BRINDLE_PRIVATE_NETNS();

using namespace dev_test;
using namespace support;

namespace {

constexpr int kNoticeWnd = 777;
constexpr const char* kPassword = "Pw-9c1e";

// Status bits the test gives the login, per serial.
class CStatusDouble : public IDevCloudServices {
public:
    int CreateUpgradeObj(const char*) override { return 0; }
    int QueryStatus(const char*, int, int, int, int) override { return 0; }
    void PrintStatus(const char*) override {}
    void ClearAllStatus() override {}
    void QueryDevServerIPsAsync(const char*, const char*, const char*, int, const char*, int) override {}
    int GetDevStatusMask(const char*) override { return mask.load(); }
    std::atomic<int> mask{0};
};

// What the device object holds, read on its own worker.
struct SSnap {
    int64_t hLogin = 0;
    int bLogining = 0;
    int netType = 0;
    SNetConnectInfo conn{};
    int loginTimeout = 0;
    int cmdTimeout = 0;
    int loginResult = 0;
    int videoIn = 0;
    int digChannel = 0;
    int devType = 0;
    std::string sessionId;
    size_t parked = 0;
    size_t media = 0;
};

// A device object with two test messages: one that reads its state on its
// own worker, one that adds a live stream entry as a player's start would.
class CProbeDevice : public CDeviceProbe {
public:
    enum { kSnapMsg = 9001, kAddLiveMsg = 9002, kLoginMsg = 9003, kLoginAndHoldMsg = 9004 };
    explicit CProbeDevice(const char* id) : CDeviceProbe(id, 0) {}

    SSnap Snap() {
        int want;
        {
            std::lock_guard<std::mutex> g(m_mu);
            want = ++m_asked;
        }
        PostMsg(GetHandle(), new XMSG(-1, kSnapMsg, want));
        std::unique_lock<std::mutex> lk(m_mu);
        EXPECT_TRUE(m_cv.wait_for(lk, std::chrono::seconds(20), [&] { return m_done >= want; }));
        return m_snap;
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> lk(m_mu);
        return m_cv.wait_for(lk, std::chrono::seconds(20), [&] { return m_held; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(m_mu);
        m_released = true;
        m_cv.notify_all();
    }

protected:
    int OnUserMsg(XMSG* msg, int autoLogin) override {
        if (msg->id == kSnapMsg) {
            SSnap s;
            s.hLogin = hLogin();
            s.bLogining = bLogining();
            s.netType = nNetType();
            s.conn = lastConnect();
            s.loginTimeout = nLoginTimeout();
            s.cmdTimeout = nCmdTimeout();
            s.loginResult = nLoginResult();
            s.videoIn = systemInfo().VideoInChannel.Value();
            s.digChannel = systemInfo().DigChannel.Value();
            s.devType = nDevType();
            s.sessionId = strSessionID().c_str();
            s.parked = listWaitMsg().size();
            s.media = mapMedia().size();
            std::lock_guard<std::mutex> g(m_mu);
            m_snap = s;
            m_done = msg->param1;
            m_cv.notify_all();
            return 0;
        }
        if (msg->id == kAddLiveMsg) {
            SMediaInfo& m = mapMedia()[static_cast<uint64_t>(msg->param1)];
            m.hPlayer = msg->param1;
            m.nStarted = 1;
            m.nPlaying = 1;
            m.nReqParam = msg->param1;
            return 0;
        }
        if (msg->id == kLoginMsg) {
            LoginDevice(msg->param1, msg->param2);
            return 0;
        }
        if (msg->id == kLoginAndHoldMsg) {
            // Sends the login, then keeps the worker until Release: what the
            // test does meanwhile comes before the login's answer.
            LoginDevice(0, msg->param1);
            std::unique_lock<std::mutex> lk(m_mu);
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lk, [&] { return m_released; });
            return 0;
        }
        return CDeviceProbe::OnUserMsg(msg, autoLogin);
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    int m_asked = 0;
    int m_done = 0;
    SSnap m_snap;
    bool m_held = false;
    bool m_released = false;
};

SDBDeviceInfo Record(const std::string& id, int port, const char* user, const char* psw, int kind = 0) {
    SDBDeviceInfo d = Dev(id.c_str(), "", psw);
    snprintf(d.loginName, sizeof(d.loginName), "%s", user);
    d.nPort = port;
    d.nType = kind;
    return d;
}

class LoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StartRuntime();
        SetDevCloudServices(&Status());
        SInitParam init{};
        init.nLoginTypeIndex = 5;
        {
            // The start sets up the peer-to-peer endpoint on a worker; the
            // tests begin once it has answered.
            LogLines log;
            CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
            ASSERT_TRUE(log.WaitFor("ECMD_START_STARTSERVER", 60000));
        }
        const int h = CDataCenter::Instance()->GetHandle();
        PostMsg(h, new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));
        PostMsg(h, new XMSG(-1, EMSG_SYS_SET_INT_ATTR, EKIV_ATTR_NOTICE_HANDLE, 0, kNoticeWnd));
        ASSERT_TRUE(WaitUntil([&] { return GetObjIntAttr(h, EKIV_ATTR_NOTICE_HANDLE) == kNoticeWnd; }));
    }
    // The network layer stops before the process ends (its server endpoint
    // retries on its own).
    static void TearDownTestSuite() { CDataCenter::Instance()->UnInitNetSDK(); }
    static CStatusDouble& Status() {
        static CStatusDouble s;
        return s;
    }

    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        Status().mask = 0;
    }
    void TearDown() override {
        for (int h : objects) DestroyObj(h);
        for (auto& e : emus) e->Stop();
        for (auto& l : lans) l->Stop();
        XClock::SetSpeed(1);
    }

    devemu::DevEmu& StartEmu(int port = 0, const std::string& password = kPassword) {
        devemu::Options o;
        o.port = port;
        o.password = password;
        o.channelNum = 4;
        o.extraChannel = 2;
        o.deviceType = "NVS";
        emus.push_back(std::make_unique<devemu::DevEmu>(o));
        EXPECT_TRUE(emus.back()->Start());
        return *emus.back();
    }
    CProbeDevice* NewDevice(const std::string& id) {
        auto* dev = new CProbeDevice(id.c_str());
        objects.push_back(dev->GetHandle());
        return dev;
    }
    CRecorder* NewRecorder() {
        auto* r = new CRecorder;
        objects.push_back(r->GetHandle());
        return r;
    }
    // A record of the emulated device (its address as id) with |password|;
    // returns the id.
    static std::string AddRecordOf(devemu::DevEmu& emu, const char* password) {
        const std::string id = "127.0.0.1:" + std::to_string(emu.Port());
        SDBDeviceInfo rec = Record(id, 0, "admin", password);
        CDataCenter::Instance()->AddDevInfo(&rec);
        return id;
    }
    // The login requests the emulated device has had.
    static int Logins(devemu::DevEmu& emu) {
        int n = 0;
        for (auto& r : emu.Requests()) n += r.packet.msgId == DEVPTL_LOGIN_REQ;
        return n;
    }
    // Asks the device to log in (EMSG_DEV_LOGIN_REQ) and waits for its login state.
    int LoginState(CProbeDevice* dev, CRecorder* asker) {
        PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_REQ));
        SGot got{};
        EXPECT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &got, 20000));
        return got.param1;
    }

    ResultSink sink;
    std::vector<int> objects;
    std::vector<std::unique_ptr<devemu::DevEmu>> emus;
    std::vector<std::unique_ptr<devemu::LanResponder>> lans;
};

bool HasNotice(ResultSink& sink, int id, const std::string& serial) {
    for (auto& r : sink.Got())
        if (r.hWnd == kNoticeWnd && r.id == id && r.text == serial) return true;
    return false;
}

}  // namespace

TEST_F(LoginTest, AddressWithPortLogsInOverTcpAndReadsTheAnswer) {
    devemu::DevEmu& emu = StartEmu();
    const std::string id = AddRecordOf(emu, kPassword);
    LogLines log;
    CProbeDevice* dev = NewDevice(id);
    CRecorder* asker = NewRecorder();

    EXPECT_EQ(LoginState(dev, asker), 1);
    SSnap s = dev->Snap();
    EXPECT_NE(s.hLogin, 0);
    EXPECT_EQ(s.netType, 2);
    EXPECT_EQ(s.conn.nType, NET_CONNECT_TCP);
    EXPECT_STREQ(s.conn.szAddr, "127.0.0.1");
    EXPECT_EQ(s.conn.nPort, emu.Port());
    EXPECT_EQ(s.loginTimeout, 20000);
    EXPECT_EQ(s.cmdTimeout, 10000);
    EXPECT_EQ(s.videoIn, 4);
    EXPECT_EQ(s.digChannel, 2);
    EXPECT_EQ(s.devType, 1);  // "NVS"
    EXPECT_EQ(s.sessionId, "0x00001a2b");
    // One "SystemFunction" read follows the login.
    ASSERT_TRUE(emu.WaitForRequests(DEVPTL_ABILITY_GET_REQ, 1, 10000));
    int reads = 0;
    for (auto& r : emu.Requests())
        if (r.packet.msgId == DEVPTL_ABILITY_GET_REQ) {
            ++reads;
            EXPECT_NE(r.packet.Text().find("SystemFunction"), std::string::npos);
        }
    EXPECT_EQ(reads, 1);

    // Logged in: a second login request is answered at once, no new login.
    EXPECT_EQ(LoginState(dev, NewRecorder()), 1);
    EXPECT_EQ(Logins(emu), 1);
    EXPECT_TRUE(log.Leaks(kPassword).empty());
}

TEST_F(LoginTest, SerialLogsInOverTcpToTheAddressTheLanSearchFound) {
    devemu::DevEmu& emu = StartEmu();
    devemu::LanOptions lo;
    lo.sn = "0a1b2c3d4e5f6071";
    lo.mac = "00:11:22:33:44:55";
    lo.tcpPort = emu.Port();
    lans.push_back(std::make_unique<devemu::LanResponder>(lo));
    ASSERT_TRUE(lans.back()->Start());
    // The search fills the registry's cache.
    const int hCenter = CDataCenter::Instance()->GetHandle();
    PostMsg(hCenter, new XMSG(-1, EMSG_DEV_SEARCH_DEVICE, 600, 0, 0, nullptr, nullptr, nullptr, 41, 900));
    SGot found;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_SEARCH_DEVICE, 41, &found));
    ASSERT_EQ(found.param2, 1);

    SDBDeviceInfo rec = Record(lo.sn, 0, "admin", kPassword);
    CDataCenter::Instance()->AddDevInfo(&rec);
    Status().mask = 1 << 2;  // whatever the status service says
    CProbeDevice* dev = NewDevice(lo.sn);
    EXPECT_EQ(LoginState(dev, NewRecorder()), 1);
    SSnap s = dev->Snap();
    EXPECT_EQ(s.netType, 2);
    EXPECT_EQ(s.conn.nType, NET_CONNECT_TCP);
    EXPECT_STREQ(s.conn.szAddr, "127.0.0.1");
    EXPECT_EQ(s.conn.nPort, emu.Port());
}

TEST_F(LoginTest, WrongPasswordFailsAndLetsTheNextRequestTryAgainAtOnce) {
    devemu::DevEmu& emu = StartEmu();
    const std::string id = AddRecordOf(emu, "not-it");
    LogLines log;
    CProbeDevice* dev = NewDevice(id);
    EXPECT_EQ(LoginState(dev, NewRecorder()), -11301);
    SSnap s = dev->Snap();
    EXPECT_EQ(s.hLogin, 0);
    EXPECT_EQ(s.bLogining, 0);
    EXPECT_EQ(s.loginResult, -11301);
    // A refused login does not hold the next request back.
    CRecorder* asker = NewRecorder();
    PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
    SGot got{};
    ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &got, 20000));
    EXPECT_EQ(got.param1, -11301);
    EXPECT_EQ(Logins(emu), 2);
    EXPECT_TRUE(log.Leaks("not-it").empty());
}

// The user types the right password while a login with the wrong one is
// out: a request made after the record changed waits for a login with the
// new record instead of taking the old one's refusal.
TEST_F(LoginTest, ARequestAfterTheRecordChangedWaitsForALoginWithTheNewRecord) {
    devemu::DevEmu& emu = StartEmu();
    const std::string id = AddRecordOf(emu, "not-it");
    LogLines log;
    CProbeDevice* dev = NewDevice(id);
    PostMsg(dev->GetHandle(), new XMSG(-1, CProbeDevice::kLoginAndHoldMsg, 8000));
    ASSERT_TRUE(dev->WaitHeld());
    SDBDeviceInfo typed = Record(id, 0, "admin", kPassword);
    ASSERT_EQ(CDataCenter::Instance()->ChangeDevInfo(&typed), 0);
    SetObjAttr(dev->GetHandle(), EDEV_ATTR_DEVINFO, &typed);
    CRecorder* asker = NewRecorder();
    PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
    dev->Release();
    SGot got{};
    ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &got, 20000));
    EXPECT_EQ(got.param1, 1);
    EXPECT_EQ(Logins(emu), 2);
    EXPECT_TRUE(log.Leaks("not-it").empty());
    EXPECT_TRUE(log.Leaks(kPassword).empty());
}

TEST_F(LoginTest, FailedLoginHoldsRequestsBackForTwoAndAHalfSeconds) {
    devemu::DevEmu& emu = StartEmu();
    const int port = emu.Port();
    emu.Stop();  // nothing listens: the connect fails
    const std::string id = "127.0.0.1:" + std::to_string(port);
    SDBDeviceInfo rec = Record(id, 0, "admin", kPassword);
    CDataCenter::Instance()->AddDevInfo(&rec);
    LogLines log;
    CProbeDevice* dev = NewDevice(id);
    const int state = LoginState(dev, NewRecorder());
    EXPECT_LT(state, 0);
    // Within 2.5 s of the answer a request is answered at once with the
    // login result, and no login starts.
    CRecorder* asker = NewRecorder();
    PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
    SGot got{};
    ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &got, 20000));
    EXPECT_EQ(got.param1, state);
    EXPECT_EQ(dev->Snap().parked, 0u);
    auto logins = [&] {
        int n = 0;
        for (auto& l : log.Lines()) n += l.find("LoginDevice[") != std::string::npos;
        return n;
    };
    log.Sync();
    EXPECT_EQ(logins(), 1);
    // Later the next request starts a login again.
    ClockSpeed fast(10);
    XClock::SleepMs(2600);
    CRecorder* later = NewRecorder();
    PostMsg(dev->GetHandle(), new XMSG(later->GetHandle(), EMSG_DEV_LOGIN_STATE));
    ASSERT_TRUE(later->WaitId(EMSG_DEV_LOGIN_STATE, nullptr, 20000));
    log.Sync();
    EXPECT_EQ(logins(), 2);
}

TEST_F(LoginTest, StateRequestWhileLoggedOutLogsInFirstAndIsThenAnswered) {
    devemu::DevEmu& emu = StartEmu();
    const std::string id = AddRecordOf(emu, kPassword);
    CProbeDevice* dev = NewDevice(id);
    // A state request from an SDK object: parked until the login answer.
    CRecorder* asker = NewRecorder();
    PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
    SGot got{};
    ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &got, 20000));
    EXPECT_EQ(got.param1, 1);
    EXPECT_TRUE(emu.WaitForRequests(DEVPTL_LOGIN_REQ, 1, 1000));
}

TEST_F(LoginTest, ConfigurationReadWhileLoggedOutLogsInFirstAndIsThenAnswered) {
    devemu::DevEmu& emu = StartEmu();
    emu.SetConfig("General.General", "{\"MachineName\": \"probe-cam\"}");
    const std::string id = AddRecordOf(emu, kPassword);
    CProbeDevice* dev = NewDevice(id);
    PostMsg(dev->GetHandle(), new XMSG(-1, EMSG_DEV_GET_CONFIG_JSON, 0, -1, 15000, nullptr, "General.General",
                                       nullptr, 4711, 4242));
    SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_GET_CONFIG_JSON, 4711, &r));
    EXPECT_EQ(r.hWnd, 4242);
    EXPECT_GE(r.param1, 0);
    EXPECT_NE(r.body.find("probe-cam"), std::string::npos);
    // The login came first, then the read.
    std::vector<int> ids;
    for (auto& q : emu.Requests())
        if (q.packet.msgId == DEVPTL_LOGIN_REQ || q.packet.msgId == DEVPTL_CONFIG_GET_REQ)
            ids.push_back(q.packet.msgId);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], DEVPTL_LOGIN_REQ);
    EXPECT_EQ(ids.back(), DEVPTL_CONFIG_GET_REQ);
}

TEST_F(LoginTest, LinkChoiceBySerialWithoutLanRecord) {
    ClockSpeed fast(20);  // a login nobody answers ends after its bound
    // Without a LAN record the status bits choose: relay (bit 2), else
    // peer-to-peer; without bits the device kind's default and 8000 ms.
    struct Case {
        int mask;
        int kind;
        int connType;
        int netType;
        int timeout;
    } cases[] = {
        {1 << 2, 0, NET_CONNECT_RELAY, 1, 20000},
        {1 << 6, 0, NET_CONNECT_P2P, 0, 20000},
        {1 | (1 << 2), 0, NET_CONNECT_RELAY, 1, 20000},
        {1 << 3, 0, NET_CONNECT_P2P, 0, 8000},  // DSS alone reaches no link: the kind's default
        {0, 1, NET_CONNECT_RELAY, 1, 8000},     // kind 1 prefers the relay
        {0, 12, NET_CONNECT_RELAY, 1, 8000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        char serial[17];
        snprintf(serial, sizeof(serial), "00000000000000%02x", n++);
        SDBDeviceInfo rec = Record(serial, 0, "admin", kPassword, c.kind);
        CDataCenter::Instance()->AddDevInfo(&rec);
        Status().mask = c.mask;
        CProbeDevice* dev = NewDevice(serial);
        PostMsg(dev->GetHandle(), new XMSG(-1, CProbeDevice::kLoginMsg, 0, 20000));
        SSnap s = dev->Snap();
        EXPECT_EQ(s.conn.nType, c.connType);
        EXPECT_STREQ(s.conn.szAddr, serial);
        EXPECT_EQ(s.conn.nPort, 0);
        EXPECT_EQ(s.netType, c.netType);
        EXPECT_EQ(s.loginTimeout, c.timeout);
        EXPECT_EQ(s.cmdTimeout, c.timeout == 20000 ? 10000 : 8000);
        // The attempt ends, one way or another, with a failure.
        CRecorder* asker = NewRecorder();
        PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
        SGot got{};
        ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &got, 60000));
        EXPECT_LT(got.param1, 0);
    }
}

TEST_F(LoginTest, CommandTimeoutFollowsTheLoginTimeout) {
    devemu::DevEmu& emu = StartEmu();
    const std::string id = "127.0.0.1:" + std::to_string(emu.Port());
    SDBDeviceInfo rec = Record(id, 0, "", kPassword);  // no user: "admin"
    CDataCenter::Instance()->AddDevInfo(&rec);
    for (auto [t, cmd] : {std::pair{15000, 8000}, {16000, 8000}, {20000, 10000}, {30000, 15000}}) {
        CProbeDevice* dev = NewDevice(id);
        PostMsg(dev->GetHandle(), new XMSG(-1, CProbeDevice::kLoginMsg, 0, t));
        CRecorder* asker = NewRecorder();
        PostMsg(dev->GetHandle(), new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
        ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, nullptr, 20000));
        SSnap s = dev->Snap();
        EXPECT_EQ(s.loginTimeout, t);
        EXPECT_EQ(s.cmdTimeout, cmd);
        EXPECT_NE(s.hLogin, 0) << "the empty user logs in as admin";
    }
}

TEST_F(LoginTest, LostDeviceIsToldThenReconnectedAndItsStreamRestarted) {
    ClockSpeed fast(10);  // 5 s and 10 s pauses of the reconnect cycle
    devemu::DevEmu* emu = &StartEmu();
    const int port = emu->Port();
    const std::string id = "127.0.0.1:" + std::to_string(port);
    SDBDeviceInfo rec = Record(id, 0, "admin", kPassword);
    CDataCenter::Instance()->AddDevInfo(&rec);
    CProbeDevice* dev = NewDevice(id);
    ASSERT_EQ(LoginState(dev, NewRecorder()), 1);
    auto notices = [&](int id2) {
        int n = 0;
        for (auto& r : sink.Got()) n += r.hWnd == kNoticeWnd && r.id == id2 && r.text == id;
        return n;
    };
    const int reconnectsBefore = notices(EMSG_DEV_ON_RECONNECT);
    CRecorder* player = NewRecorder();
    PostMsg(dev->GetHandle(), new XMSG(-1, CProbeDevice::kAddLiveMsg, player->GetHandle()));

    emu->Stop();
    ASSERT_TRUE(WaitUntil([&] { return HasNotice(sink, EMSG_DEV_ON_DISCONNECT_UI, id); }, 30000));
    EXPECT_TRUE(player->WaitId(EMSG_ON_PLAY_DISCONNECT, nullptr, 20000));
    EXPECT_EQ(notices(EMSG_DEV_ON_RECONNECT), reconnectsBefore);

    devemu::DevEmu& again = StartEmu(port);
    ASSERT_EQ(again.Port(), port);
    ASSERT_TRUE(WaitUntil([&] { return notices(EMSG_DEV_ON_RECONNECT) > reconnectsBefore; }, 60000));
    SSnap s = dev->Snap();
    EXPECT_NE(s.hLogin, 0);
    EXPECT_EQ(s.media, 1u);
    // The live stream is asked for again on the new session.
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (auto& r : again.Requests())
                if (r.packet.msgId == DEVPTL_MONITOR_REQ || r.packet.msgId == DEVPTL_MONITOR_CLAIM_REQ)
                    return true;
            return false;
        },
        30000));
}

TEST_F(LoginTest, ReconnectCycleGivesUpAfterFiveAttempts) {
    ClockSpeed fast(20);
    // Nothing listens on this port: every attempt fails at once.
    devemu::DevEmu& emu = StartEmu();
    const int port = emu.Port();
    emu.Stop();
    const std::string id = "127.0.0.1:" + std::to_string(port);
    SDBDeviceInfo rec = Record(id, 0, "admin", kPassword);
    CDataCenter::Instance()->AddDevInfo(&rec);
    LogLines log;
    CProbeDevice* dev = NewDevice(id);
    const uint64_t start = XClock::NowMs();
    PostMsg(dev->GetHandle(), new XMSG(dev->GetHandle(), EMSG_RECONNECT));
    // A second cycle while one runs only logs.
    PostMsg(dev->GetHandle(), new XMSG(dev->GetHandle(), EMSG_RECONNECT));
    ASSERT_TRUE(log.WaitFor("EMSG_RECONNECT break"));
    auto count = [&](const std::string& part) {
        int n = 0;
        for (auto& l : log.Lines()) n += l.find(part) != std::string::npos;
        return n;
    };
    // The pauses run fast only while no login is pending: an attempt that
    // finds the last one's login still running is skipped, and on a busy
    // machine a refused connect can outlast a pause at this speed.
    for (int k = 1; k <= 5; ++k) {
        ASSERT_TRUE(WaitUntil([&] { return count("LoginDevice[") >= k; }, 60000)) << k;
        XClock::SetSpeed(1);
        ASSERT_TRUE(WaitUntil([&] { return count("ECMD_LOGIN Result") >= k; }, 60000)) << k;
        XClock::SetSpeed(20);
    }
    // Six deliveries: five attempts and the last, which ends the cycle.
    ASSERT_TRUE(WaitUntil([&] { return count("DEV EMSG_RECONNECT") >= 7; }, 60000));
    const uint64_t took = XClock::NowMs() - start;
    EXPECT_GE(took, 35000u);  // 5 + 5 + 5 + 10 + 10 s
    EXPECT_EQ(count("LoginDevice["), 5);
    // A new cycle may start once this one ended.
    PostMsg(dev->GetHandle(), new XMSG(dev->GetHandle(), EMSG_RECONNECT));
    ASSERT_TRUE(WaitUntil([&] { return count("LoginDevice[") == 6; }, 30000));
}

TEST(DevResultToError, TableEdges) {
    EXPECT_EQ(DevResultToError(0), 0);
    EXPECT_EQ(DevResultToError(100), 0);
    EXPECT_EQ(DevResultToError(1), -10005);
    EXPECT_EQ(DevResultToError(14), -400013);
    EXPECT_EQ(DevResultToError(15), -400008);
    EXPECT_EQ(DevResultToError(17), -11301);
    EXPECT_EQ(DevResultToError(28), -11406);
    EXPECT_EQ(DevResultToError(29), -11405);
    EXPECT_EQ(DevResultToError(39), -400100);
    EXPECT_EQ(DevResultToError(40), EE_FAILED);
    EXPECT_EQ(DevResultToError(-1), EE_FAILED);
    EXPECT_EQ(DevResultToError(101), EE_FAILED);
}
