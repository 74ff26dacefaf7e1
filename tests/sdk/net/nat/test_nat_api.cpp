// The jx_nat_ functions: argument checks, initialisation against the emulated
// NAT servers, registration of a device, error texts.
#include <gtest/gtest.h>

#include <regex>

#include "NatTestEnv.h"
#include "sdk/net/nat/CConnectManager.h"
#include "support/ThreadStatus.h"
#include "support/Wait.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using namespace nattest;
using namespace std::chrono_literals;

constexpr double kSpeed = 20.0;
// The device's start waits for the NAT type test's answers within 1500 ms
// windows: that test runs the clock slower, so a loaded machine still answers.
constexpr double kAnswerSpeed = 3.0;

std::string LastErrorText(int language = 0) {
    char buf[128] = {};
    jx_nat_get_last_error(buf, sizeof buf, language);
    return buf;
}

// Runs first: nothing has been called yet in this process.
TEST(NatApiBeforeInit, LastErrorStartsOkAndCallsAreRefused) {
    char buf[64];
    EXPECT_EQ(jx_nat_get_last_error(buf, sizeof buf, 0), 1);
    EXPECT_STREQ(buf, "everything is ok!");
    char small[31];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(jx_nat_get_last_error(small, sizeof small, 0), 0);
    EXPECT_STREQ(small, "size must more than 32 BYTE!");

    EXPECT_EQ(jx_nat_send(100, "x", 1, 1, 1), 0);
    EXPECT_EQ(jx_nat_close(100), 0);
    jx_nat_connect_type type;
    memset(&type, 0x55, sizeof type);
    EXPECT_EQ(jx_nat_get_connect_type(100, &type), 0);
    EXPECT_EQ(type.bits_0_6, 0);
    EXPECT_EQ(type.bits_27_31, 0);
    EXPECT_EQ(jx_nat_get_connect_type(100, nullptr), 0);
    EXPECT_EQ(jx_nat_get_server_status(), -1);
    EXPECT_EQ(jx_nat_deinit(), -1);
    EXPECT_EQ(jx_nat_set_mtu(1000), 0);
    EXPECT_EQ(jx_nat_set_option(3), 0);
    jx_nat_set_connect_option(1);
}

class NatApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        NatClock::SetSpeed(kSpeed);
        LoopbackOnlyLocalAddrs();
    }
    void TearDown() override {
        jx_nat_deinit();
        if (m_srv) m_srv->Stop();
    }
    void StartServer(natsrv::SNatSrvConfig cfg = natsrv::SNatSrvConfig()) {
        m_srv = std::make_unique<natsrv::NatSrv>(cfg);
        ASSERT_TRUE(m_srv->Start()) << m_srv->Error();
    }
    std::unique_ptr<natsrv::NatSrv> m_srv;
};

TEST_F(NatApiTest, InitRefusesBadArguments) {
    struct Case {
        const char* ip;
        int port;
        int want;
        const char* text;
    } cases[] = {
        {nullptr, 8000, -2, "the serveraddr is null!"},
        {"0.1.2.3", 8000, -3, "the serveraddr is invalid!"},
        {"255.1.1.1", 8765, -3, "the serveraddr is invalid!"},
        {"natserver", 8000, -3, "the serveraddr is invalid!"},
        {"127.0.0", 8000, -3, "the serveraddr is invalid!"},
        {"127.0.0.300", 8000, -3, "the serveraddr is invalid!"},
        {"127.0.0.2", 8777, -4, "the udp port is not 8765!"},
        {"127.0.0.2", 0, -4, "the udp port is not 8765!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip ? c.ip : "(null)") + ":" + std::to_string(c.port));
        EXPECT_EQ(jx_nat_init(c.ip, c.port, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), c.want);
        EXPECT_EQ(LastErrorText(), c.text);
        EXPECT_EQ(jx_nat_get_server_status(), -1);
    }
    jx_nat_init(nullptr, 8000, nullptr, 0, nullptr, 2);
    EXPECT_EQ(LastErrorText(1), "服务器地址为空");
}

TEST_F(NatApiTest, NoServerListWithinSixSecondsGivesMinus9) {
    natsrv::SNatSrvConfig cfg;
    cfg.answerServerList = false;
    StartServer(cfg);
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), -9);
    uint64_t took = NatClock::NowMs() - t0;
    EXPECT_GE(took, 6000u);
    EXPECT_LT(took, 30000u);  // counted in 100 ms steps: a loaded machine stretches them
    EXPECT_EQ(LastErrorText(), "query the server list time out");
    // Asked at once and then every 500 ms.
    EXPECT_GE(m_srv->Stats().serverListReqs, 10);
    EXPECT_LE(m_srv->Stats().serverListReqs, 13);
}

TEST_F(NatApiTest, PhoneInitSucceedsOnceWithARandomUuid) {
    StartServer();
    jx_nat_callbacks cb = PhoneSink::Callbacks();
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);
    EXPECT_EQ(LastErrorText(), "everything is ok!");
    EXPECT_EQ(jx_nat_get_server_status(), 1);
    EXPECT_EQ(CConnectManager::Instance().GetNatType(), 1);  // no NAT here: everything reaches the socket
    EXPECT_EQ(CConnectManager::Instance().GetServerCount(), 2);
    char uuid[100];
    CConnectManager::Instance().GetOwnUuid(uuid, sizeof uuid);
    EXPECT_TRUE(std::regex_match(uuid, std::regex("!zvnatuuid-PhoneClient-[0-9]{8,}"))) << uuid;
    EXPECT_EQ(m_srv->Stats().registerReqs, 0) << "a client program never registers";

    // A second init changes nothing.
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), -1);
    EXPECT_EQ(LastErrorText(), "init flag failed!");
    EXPECT_EQ(jx_nat_get_server_status(), 1);

    EXPECT_EQ(jx_nat_deinit(), 0);
    EXPECT_EQ(jx_nat_deinit(), -1);
    EXPECT_EQ(jx_nat_get_server_status(), -1);
    // Port 8765 works as well; the list is still asked for on 8000.
    int listReqs = m_srv->Stats().serverListReqs;
    EXPECT_EQ(jx_nat_init(kServerIp, 8765, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);
    EXPECT_EQ(m_srv->Stats().serverListReqs, listReqs + 1);
}

// A client program does not register: its manager thread has work only
// every 20 ticks (the re-key check) and every 200 (the reaper), and sleeps
// through the ticks between instead of waking every 50 ms. A stop still ends
// it at once.
TEST_F(NatApiTest, IdleClientsManagerWakesOnlyForItsChecks) {
    StartServer();
    jx_nat_callbacks cb = PhoneSink::Callbacks();
    ASSERT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);
    // The thread records its id as it starts (until then the id of an
    // earlier run, ended, may be read).
    long tid = -1;
    support::SThreadStatuses before;
    ASSERT_TRUE(support::WaitUntil([&] {
        tid = CConnectManager::Instance().GetThreadID();
        before = support::ThreadStatuses();
        return before.count(tid) == 1;
    }));
    // 400 ticks of the library clock.
    const uint64_t start = NatClock::NowMs();
    ASSERT_TRUE(support::WaitUntil([&] { return NatClock::NowMs() - start >= 400 * 50; }, 60000));
    const support::SThreadStatuses after = support::ThreadStatuses();
    ASSERT_EQ(after.count(tid), 1u);
    const long wakes = after.at(tid).voluntary - before.at(tid).voluntary;
    EXPECT_LE(wakes, 40) << "one wake-up per 20 ticks, with room; every tick would be 400";

    // On a slow clock a wait between checks lasts 20 s: the stop cuts it short.
    NatClock::SetSpeed(0.05);
    EXPECT_EQ(jx_nat_deinit(), 0);
    EXPECT_TRUE(support::WaitUntil([&] { return support::ThreadStatuses().count(tid) == 0; }, 10000));
    NatClock::SetSpeed(kSpeed);
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);
}

TEST_F(NatApiTest, ServerListCountIsBoundedByTheDatagram) {
    natsrv::SNatSrvConfig cfg;
    cfg.serverListCount = 100000;  // two addresses follow
    StartServer(cfg);
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), 1);
    EXPECT_EQ(CConnectManager::Instance().GetServerCount(), 2);
    EXPECT_EQ(CConnectManager::Instance().GetNatType(), 1);
}

TEST_F(NatApiTest, UuidGivenForAClientProgramGivesMinus10) {
    StartServer();
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, "PHONE0001", 0, nullptr, JX_NAT_CLIENT_PHONE), -10);
    EXPECT_EQ(LastErrorText(), "the client uuid is not null");
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, "IE0001", 0, nullptr, JX_NAT_CLIENT_IE), -10);
    EXPECT_EQ(jx_nat_get_server_status(), -1);
}

TEST_F(NatApiTest, DeviceRegistersOn8765WithItsNatType) {
    NatClock::SetSpeed(kAnswerSpeed);
    StartServer();
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, "DEVAPI0001", 0, nullptr, JX_NAT_CLIENT_DEVICE), 1);
    ASSERT_TRUE(m_srv->WaitRegistered("DEVAPI0001", 1, 30000));
    EXPECT_EQ(m_srv->RegisteredNatType("DEVAPI0001"), 1);
    EXPECT_TRUE(support::WaitUntil([] { return jx_nat_get_server_status() == 1; }, 30000));
}

TEST_F(NatApiTest, UnansweredRegistrationLeavesTheLibraryUnusable) {
    natsrv::SNatSrvConfig cfg;
    cfg.answerRegister = false;
    StartServer(cfg);
    EXPECT_EQ(jx_nat_init(kServerIp, 8765, "DEVAPI0002", 0, nullptr, JX_NAT_CLIENT_DEVICE), 1);
    EXPECT_TRUE(support::WaitUntil([this] { return m_srv->Stats().registerReqs >= 1; }, 30000));
    EXPECT_EQ(jx_nat_get_server_status(), 0);
    EXPECT_EQ(jx_nat_connect("DEVAPI0003", 0), -1);
    EXPECT_EQ(LastErrorText(), "the device is offline");
}

TEST(NatRandUuid, KindsAndSize) {
    char buf[100];
    EXPECT_EQ(CConnectManager::GetRanduuid(buf, 99, 2), -1);
    struct {
        int kind;
        const char* name;
    } kinds[] = {{0, "DevClient"}, {1, "IEClient"}, {2, "PhoneClient"}, {7, "DevClient"}};
    for (const auto& k : kinds) {
        ASSERT_EQ(CConnectManager::GetRanduuid(buf, sizeof buf, k.kind), 0);
        EXPECT_TRUE(std::regex_match(buf, std::regex(std::string("!zvnatuuid-") + k.name + "-[0-9]{12,}")))
            << buf;
    }
}

TEST(NatSkipFlag, SymmetricAndPortRestrictedPairs) {
    struct {
        int local, dest, skip;
    } cases[] = {{0, 0, 1}, {0, 3, 1}, {3, 0, 1}, {3, 3, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {2, 3, 0}};
    for (const auto& c : cases) EXPECT_EQ(NatSkipFlag(c.local, c.dest), c.skip) << c.local << "," << c.dest;
}

}  // namespace
