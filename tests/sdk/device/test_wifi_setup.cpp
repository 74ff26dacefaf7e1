// Wi-Fi setup of new devices against the emulated new device (wifidev) and
// configuration server (cfgsrv), in a private network namespace with the
// default ports (34571, 34565, 9009 from 14886, 8001). The registry and the
// LAN search are doubles; the SDK clock runs faster.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CfgSrv.h"
#include "WifiDev.h"
#include "netns/NetNs.h"
#include "sdk/device/ConfigAPDev.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/SearchAnswer.h"
#include "sdk/device/device_test_util.h"
#include "sdk/runtime/XSettings.h"

BRINDLE_PRIVATE_NETNS();

namespace {

const int kScreen = 0x5C4EE1;
const char* kSsid = "Home Net";
const char* kPassword = "Pa55-w0rd!x";
const char* kConfig = "S:Home NetP:Pa55-w0rd!xT:1";
const char* kNetText =
    "gateway:127.0.0.1 ip:127.0.0.1 submask:255.255.255.0 dns1:127.0.0.1 dns2:127.0.0.1 mac:0";
const uint8_t kRouterMac[6] = {0x10, 0x22, 0x33, 0x44, 0x55, 0x66};
// Long enough that the search check (30 s before the deadline) never stops
// the sender before a slow (sanitised, loaded) device has decoded it.
const int kJoinTimeoutMs = 200000;

SSearchDevInfo Record(const char* sn, const char* mac, int port) {
    SSearchDevInfo r{};
    snprintf(r.SN, sizeof(r.SN), "%s", sn);
    snprintf(r.MAC, sizeof(r.MAC), "%s", mac);
    r.TCPPort = port;
    return r;
}

std::string SerialOf(const support::SGot& r) {
    if (r.body.size() != sizeof(SSearchDevInfo)) return "";
    SSearchDevInfo rec;
    memcpy(&rec, r.body.data(), sizeof(rec));
    return std::string(rec.SN, strnlen(rec.SN, sizeof(rec.SN)));
}

// The LAN search double: answer k to the k-th call (the last one repeats).
class SearchDouble {
public:
    void SetAnswers(std::vector<std::vector<SSearchDevInfo>> answers) {
        std::lock_guard<std::mutex> g(m_mu);
        m_answers = std::move(answers);
    }
    int Search(char* buf, int size, int* bytes, int timeoutMs) {
        std::lock_guard<std::mutex> g(m_mu);
        m_calls.push_back({timeoutMs, XClock::NowMs()});
        *bytes = 0;
        if (m_answers.empty()) return 1;
        const auto& a = m_answers[std::min(m_calls.size(), m_answers.size()) - 1];
        int n = std::min(static_cast<int>(a.size()), size / static_cast<int>(sizeof(SSearchDevInfo)));
        memcpy(buf, a.data(), static_cast<size_t>(n) * sizeof(SSearchDevInfo));
        *bytes = n * static_cast<int>(sizeof(SSearchDevInfo));
        return 1;
    }
    struct Call {
        int timeoutMs;
        uint64_t at;
    };
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_calls;
    }

private:
    std::mutex m_mu;
    std::vector<std::vector<SSearchDevInfo>> m_answers;
    std::vector<Call> m_calls;
};

class WifiSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dev_test::StartRuntime(); }

    void SetUp() override {
        DeploySettings() = SDeploySettings();
        DeploySettings().wifiCfgServerHost = "127.0.0.1";
        m_registry = new dev_test::CNullObj();
        const int h = m_registry->GetHandle();
        SAPConfigHooks hooks;
        hooks.registryHandle = [h] { return h; };
        hooks.searchDevices = [this](char* buf, int size, int* bytes, int ms) {
            return m_search.Search(buf, size, bytes, ms);
        };
        SetAPConfigHooks(hooks);
    }
    void TearDown() override {
        StopAPConfig();
        m_device.reset();
        m_server.reset();
        SetAPConfigHooks(SAPConfigHooks());
        DestroyObj(m_registry->GetHandle());
    }

    int Count(int id) {
        int n = 0;
        for (int i : m_registry->Ids()) n += i == id;
        return n;
    }

    // The configuration server on its default port and a new device that
    // registers with it when it joins (and announces itself on the LAN).
    bool StartJoiningDevice(const wifidev::Identity& id) {
        m_server = std::make_unique<cfgsrv::CfgSrv>("127.0.0.1", 9009);
        wifidev::Options opt;
        opt.identity = id;
        cfgsrv::CfgSrv* server = m_server.get();
        opt.onJoin = [server](const wifidev::Credentials& c, const std::string& json) {
            server->AddDevice(c.ssid, json);
        };
        m_device = std::make_unique<wifidev::WifiDev>(opt);
        return m_server->Start() && m_device->Start();
    }

    // Waits until the announcement has come in on all three paths.
    static void WaitForAllPaths(support::LogLines* logs) {
        EXPECT_TRUE(logs->WaitFor("ThreadWork recBuf:", 30000));
        EXPECT_TRUE(logs->WaitFor("ThreadWork4 RevcData:", 30000));
        EXPECT_TRUE(logs->WaitFor("ThreadWork3:SQUERY_DEV_RSP[0]", 30000));
    }

    void StartDirect(CConfigAPDev* ap, int timeoutMs, int genMode = 0) {
        ap->Start(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, timeoutMs, genMode);
    }

    std::unique_ptr<cfgsrv::CfgSrv> m_server;
    std::unique_ptr<wifidev::WifiDev> m_device;
    support::ResultSink m_sink;
    dev_test::CNullObj* m_registry = nullptr;
    SearchDouble m_search;
};

}  // namespace

// The announcement is the device's "NetWork.NetCommon" JSON.
TEST(SearchAnswer, ReadsTheNetCommonRecord) {
    std::string text = wifidev::NetCommonJson(wifidev::Identity(), "192.168.1.");
    SSearchDevInfo rec{};
    ASSERT_EQ(ParseSearchAnswer(text.data(), &rec), 1);
    EXPECT_STREQ(rec.SN, "a1b2c3d4e5f60718");
    EXPECT_STREQ(rec.MAC, "00:12:34:56:78:9a");
    EXPECT_STREQ(rec.HostName, "IPC");
    EXPECT_EQ(rec.HostIP, 0x0901A8C0u);  // 192.168.1.9, first octet lowest
    EXPECT_EQ(rec.Submask, 0x00FFFFFFu);
    EXPECT_EQ(rec.TCPPort, 34567);
    EXPECT_EQ(rec.ChannelNum, 1);

    // "DeviceType" : 00 is repaired; monitor modes by name; strings as numbers.
    char odd[] =
        "{ \"NetWork.NetCommon\" : { \"DeviceType\" : 00, \"MonMode\" : \"MCAST\", "
        "\"sn\" : \"X1\", \"TCPPort\" : \"34567\", \"UseHSDownLoad\" : true } }";
    SSearchDevInfo r2{};
    ASSERT_EQ(ParseSearchAnswer(odd, &r2), 1);
    EXPECT_EQ(r2.DeviceType, 0);
    EXPECT_EQ(r2.MonMode, 2);
    EXPECT_STREQ(r2.SN, "X1");
    EXPECT_EQ(r2.TCPPort, 34567);
    EXPECT_EQ(r2.UseHSDownLoad, 1);
    EXPECT_EQ(MonModeFromName("UDP"), 1);
    EXPECT_EQ(MonModeFromName("TCP"), 0);
    EXPECT_EQ(MonModeFromName("other"), 0);

    char notJson[] = "not json";
    SSearchDevInfo r3{};
    EXPECT_EQ(ParseSearchAnswer(notJson, &r3), 0);
}

// A device that joins announces itself on all three paths: one 5106, one
// 4030, and the sender stops at that first report.
TEST_F(WifiSetup, DeviceJoinGivesOneResultAndStopsTheSender) {
    REQUIRE_PRIVATE_NETNS();
    support::ClockSpeed speed(10);
    support::LogLines logs;
    const wifidev::Identity id;
    ASSERT_TRUE(StartJoiningDevice(id));
    cfgsrv::CfgSrv& server = *m_server;
    wifidev::WifiDev& device = *m_device;

    CConfigAPDev ap;
    StartDirect(&ap, kJoinTimeoutMs);

    // The device decoded what the phone sent.
    wifidev::Credentials c;
    ASSERT_TRUE(device.WaitDecoded(&c, 30000));
    EXPECT_EQ(c.form, "length");
    EXPECT_EQ(c.ssid, kSsid);
    EXPECT_EQ(c.password, kPassword);
    EXPECT_EQ(c.phoneOctet, 1);

    support::SGot r;
    ASSERT_TRUE(m_sink.WaitIdSeq(EMSG_DEV_AP_CONFIG, 0, &r, 30000));
    EXPECT_EQ(r.hWnd, kScreen);
    EXPECT_EQ(r.param1, 244);
    EXPECT_TRUE(r.pDataIsPayload);
    EXPECT_EQ(SerialOf(r), id.serial);
    // The report stopped the sender (the search check would only at 170 s).
    const uint64_t reportedAt = XClock::NowMs();
    ASSERT_TRUE(ap.WaitSenderDone(30000));
    EXPECT_LT(XClock::NowMs() - reportedAt, 10000u);

    // All three paths delivered their answer before the setup stops.
    WaitForAllPaths(&logs);
    ap.Stop();
    EXPECT_EQ(m_sink.Count(EMSG_DEV_AP_CONFIG), 1);

    // The configuration server was asked from port 14886 for the network.
    std::vector<cfgsrv::Query> q = server.Queries();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].fromPort, 14886);
    ASSERT_EQ(q[0].raw.size(), 72u);
    EXPECT_EQ(q[0].raw.substr(0, 4), std::string("\x15\x20\x02\x80", 4));
    EXPECT_EQ(q[0].ssid, kSsid);

    // Registry: search paused at start, the device, search resumed at stop.
    ASSERT_TRUE(support::WaitUntil([&] { return Count(EMSG_BACK_SEARCH_ENABLE) == 1; }));
    std::vector<int> ids = m_registry->Ids();
    EXPECT_EQ(ids.front(), EMSG_BACK_SEARCH_DISABLE);
    EXPECT_EQ(ids.back(), EMSG_BACK_SEARCH_ENABLE);
    EXPECT_EQ(Count(EMSG_ON_SEARCH_DEVS), 1);

    // The Wi-Fi password never reached the log.
    EXPECT_TRUE(logs.Has("S:Home NetP:***T:1"));
    EXPECT_EQ(logs.Leaks(kPassword), std::vector<std::string>());
}

// A device that does not know its serial number yet is reported with the
// serial the LAN search has for its MAC, once, however often it announces.
TEST_F(WifiSetup, ZeroSerialIsResolvedByMac) {
    REQUIRE_PRIVATE_NETNS();
    support::ClockSpeed speed(10);
    support::LogLines logs;
    wifidev::Identity id;
    id.serial = "00000000000000";
    id.mac = "00:12:34:56:78:9a";
    ASSERT_TRUE(StartJoiningDevice(id));
    m_search.SetAnswers({{Record("OTHERDEVICE001", "00:aa:bb:cc:dd:ee", 34567),
                          Record("REALSERIAL0001", "00:12:34:56:78:9a", 34567)}});

    CConfigAPDev ap;
    StartDirect(&ap, kJoinTimeoutMs);
    support::SGot r;
    ASSERT_TRUE(m_sink.WaitIdSeq(EMSG_DEV_AP_CONFIG, 0, &r, 30000));
    EXPECT_EQ(r.param1, 244);
    EXPECT_EQ(SerialOf(r), "REALSERIAL0001");

    WaitForAllPaths(&logs);
    ap.Stop();
    EXPECT_EQ(m_sink.Count(EMSG_DEV_AP_CONFIG), 1);
    int resolves = 0;
    for (const auto& call : m_search.Calls()) resolves += call.timeoutMs == 2000;
    EXPECT_EQ(resolves, 1) << "a MAC resolved before is answered from memory";
}

// Nothing announces itself: -99991 when the listening ends.
TEST_F(WifiSetup, NoDeviceGivesNothingReceived) {
    REQUIRE_PRIVATE_NETNS();
    support::ClockSpeed speed(50);
    ASSERT_EQ(StartAPConfig(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, 40000), 1);
    support::SGot r;
    ASSERT_TRUE(m_sink.WaitIdSeq(EMSG_DEV_AP_CONFIG, 0, &r, 30000));
    EXPECT_EQ(r.param1, EE_AP_CONFIG_NOTHING);
    EXPECT_TRUE(r.body.empty());
    StopAPConfig();
    EXPECT_EQ(m_sink.Count(EMSG_DEV_AP_CONFIG), 1);
}

// The configuration server answers, but with nothing usable: -99988.
TEST_F(WifiSetup, UnusableAnswersGiveBadAnswer) {
    REQUIRE_PRIVATE_NETNS();
    support::ClockSpeed speed(50);
    cfgsrv::CfgSrv server("127.0.0.1", 9009);
    server.AddDevice(kSsid,
                     "{ \"Name\" : \"NetWork.NetCommon\", \"NetWork.NetCommon\" : { \"SN\" : \"\" } }");
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(StartAPConfig(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, 40000), 1);
    support::SGot r;
    ASSERT_TRUE(m_sink.WaitIdSeq(EMSG_DEV_AP_CONFIG, 0, &r, 30000));
    EXPECT_EQ(r.param1, EE_AP_CONFIG_BAD_ANSWER);
    EXPECT_GE(server.Queries().size(), 1u);
}

// The last resort: a device that joined without a word shows up in the LAN
// search; the check runs 30 s before the deadline, or 60 s after the start
// when more than 200 s remain.
struct SearchCheckCase {
    int timeoutMs;
    uint64_t checkAfterMs;
};

class WifiSearchCheck : public WifiSetup, public ::testing::WithParamInterface<SearchCheckCase> {};

TEST_P(WifiSearchCheck, ReportsASilentDevice) {
    REQUIRE_PRIVATE_NETNS();
    const SearchCheckCase c = GetParam();
    support::ClockSpeed speed(20);
    const SSearchDevInfo known = Record("KNOWN000000001", "00:aa:00:00:00:01", 34567);
    const SSearchDevInfo fresh = Record("NEWDEVICE00001", "00:aa:00:00:00:02", 34567);
    m_search.SetAnswers({{known}, {known, fresh}});
    CConfigAPDev ap;
    const uint64_t start = XClock::NowMs();
    StartDirect(&ap, c.timeoutMs);
    support::SGot r;
    ASSERT_TRUE(m_sink.WaitIdSeq(EMSG_DEV_AP_CONFIG, 0, &r, 30000));
    EXPECT_EQ(r.param1, 244);
    EXPECT_EQ(SerialOf(r), "NEWDEVICE00001");
    EXPECT_TRUE(ap.WaitSenderDone(10000));
    std::vector<SearchDouble::Call> calls = m_search.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].timeoutMs, 4000);
    EXPECT_EQ(calls[1].timeoutMs, 5000);
    // The sender stops at the check time, 2 s later the search runs again.
    // The upper bound only tells the two rules apart (60 s after the start,
    // not 30 s before a 300 s deadline) and leaves a slow worker 10 s of
    // real time.
    EXPECT_GE(calls[1].at - start, c.checkAfterMs + 2000);
    EXPECT_LT(calls[1].at - start, c.checkAfterMs + 2000 + 200000);
    ap.Stop();
    EXPECT_EQ(m_sink.Count(EMSG_DEV_AP_CONFIG), 1);
}

INSTANTIATE_TEST_SUITE_P(CheckTimes, WifiSearchCheck,
                         ::testing::Values(SearchCheckCase{120000, 90000}, SearchCheckCase{300000, 60000}),
                         [](const ::testing::TestParamInfo<SearchCheckCase>& info) {
                             return "Timeout" + std::to_string(info.param.timeoutMs / 1000) + "s";
                         });

// One setup at a time, whichever thread asks; the registry's background
// search pauses while it runs.
TEST_F(WifiSetup, SecondStartAnswersObjectExistFromAnyThread) {
    REQUIRE_PRIVATE_NETNS();
    support::ClockSpeed speed(10);
    const int64_t modeAndTimeout = (int64_t{1} << 32) | 60000;  // multicast sender
    ASSERT_EQ(StartAPConfig(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, modeAndTimeout),
              1);
    EXPECT_EQ(StartAPConfig(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, 0),
              EE_OBJ_EXIST);
    auto other = std::async(std::launch::async, [] {
        return StartAPConfig(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, 0);
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a start must not block";
    EXPECT_EQ(other.get(), EE_OBJ_EXIST);

    // Stop joins the threads, the multicast sender included.
    auto stop = std::async(std::launch::async, [] { StopAPConfig(); });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(support::WaitUntil([&] { return Count(EMSG_BACK_SEARCH_ENABLE) == 1; }));
    EXPECT_EQ(Count(EMSG_BACK_SEARCH_DISABLE), 1);

    EXPECT_EQ(StartAPConfig(kScreen, kSsid, kConfig, kNetText, "127.0.0.1", 1, 0, kRouterMac, 60000), 1);
    StopAPConfig();
    StopAPConfig();  // nothing runs: nothing happens
    ASSERT_TRUE(support::WaitUntil([&] { return Count(EMSG_BACK_SEARCH_ENABLE) == 2; }));
}
