// NAT-type test against the emulated servers, which answer as if a NAT of a
// chosen type stood in front of this host.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

#include "NatTestEnv.h"
#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/NatStop.h"
#include "sdk/net/nat/NatTypeTest.h"
#include "support/Wait.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using namespace nattest;

constexpr double kSpeed = 20.0;
// A test that waits for an answer within one of the type test's 1500 ms
// windows runs the clock slower, so a loaded machine still answers in time.
constexpr double kAnswerSpeed = 3.0;

class NatTypeTestF : public ::testing::Test {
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
    void StartServer(natsrv::SNatSrvConfig cfg) {
        m_srv = std::make_unique<natsrv::NatSrv>(cfg);
        ASSERT_TRUE(m_srv->Start()) << m_srv->Error();
    }
    std::unique_ptr<natsrv::NatSrv> m_srv;
};

TEST_F(NatTypeTestF, EachEmulatedNatIsClassified) {
    struct {
        int emulated;
        int want;
    } cases[] = {{-1, NAT_TYPE_FULL_CONE},
                 {0, NAT_TYPE_SYMMETRIC},
                 {1, NAT_TYPE_FULL_CONE},
                 {2, NAT_TYPE_ADDRESS_RESTRICTED},
                 {3, NAT_TYPE_PORT_RESTRICTED}};
    NatClock::SetSpeed(kAnswerSpeed);
    StartServer(natsrv::SNatSrvConfig());
    const char* servers[] = {"127.0.0.2", "127.0.0.3"};
    for (const auto& c : cases) {
        m_srv->Configure([&](natsrv::SNatSrvConfig& cfg) { cfg.emulatedNat = c.emulated; });
        EXPECT_EQ(NatTypeTest(kServerIp, servers, 2), c.want) << "emulated NAT " << c.emulated;
    }
}

TEST_F(NatTypeTestF, TwoEntriesOfOneServerGiveNoResult) {
    StartServer(natsrv::SNatSrvConfig());
    const char* servers[] = {"127.0.0.2", "127.0.0.2"};
    EXPECT_EQ(NatTypeTest(kServerIp, servers, 2), NAT_TYPE_NO_RESULT);
    const char* one[] = {"127.0.0.2"};
    EXPECT_EQ(NatTypeTest(kServerIp, one, 1), NAT_TYPE_NO_RESULT);
}

TEST_F(NatTypeTestF, UnansweredAddressQueriesGiveNoResult) {
    natsrv::SNatSrvConfig cfg;
    cfg.answerWanIp = false;
    StartServer(cfg);
    const char* servers[] = {"127.0.0.2", "127.0.0.3"};
    uint64_t t0 = NatClock::NowMs();
    EXPECT_EQ(NatTypeTest(kServerIp, servers, 2), NAT_TYPE_NO_RESULT);
    EXPECT_GE(NatClock::NowMs() - t0, 1500u);
    // Twice to each server. The server counts on its own thread, which a
    // loaded machine may run after the test's window has closed.
    EXPECT_TRUE(support::WaitUntil([&] { return m_srv->Stats().wanIpReqs >= 4; }));
    EXPECT_EQ(m_srv->Stats().wanIpReqs, 4);
    EXPECT_EQ(m_srv->Stats().fullConeReqs, 0);
}

TEST_F(NatTypeTestF, InitStoresTheTypeAndOneServerSkipsTheTest) {
    natsrv::SNatSrvConfig cfg;
    cfg.emulatedNat = 2;
    NatClock::SetSpeed(kAnswerSpeed);
    StartServer(cfg);
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), 1);
    EXPECT_EQ(CConnectManager::Instance().GetNatType(), NAT_TYPE_ADDRESS_RESTRICTED);
    EXPECT_GE(m_srv->Stats().restrictReqs, 1);
    jx_nat_deinit();

    m_srv->Configure([](natsrv::SNatSrvConfig& c) { c.serverList = {"127.0.0.2"}; });
    int wanIp = m_srv->Stats().wanIpReqs;
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), 1);
    EXPECT_EQ(CConnectManager::Instance().GetNatType(), -2);
    EXPECT_EQ(m_srv->Stats().wanIpReqs, wanIp) << "no test with one server";
}

// The user's stop request, as the SDK's shut-down gives it: a flag and a
// descriptor that polls readable while it stands.
std::atomic<bool> g_stop{false};
bool StopAsked() {
    return g_stop.load();
}

class StopSignal {
public:
    StopSignal() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { NatSetStopSignal(m_fd, &StopAsked); }
    ~StopSignal() {
        NatSetStopSignal(-1, nullptr);
        g_stop = false;
        close(m_fd);
    }
    void Ask() {
        g_stop = true;
        const uint64_t one = 1;
        EXPECT_EQ(write(m_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    int m_fd;
};

// A set-up waiting on servers that do not answer (the server list, then the
// NAT-type test's address query) ends as soon as the user asks.
TEST_F(NatTypeTestF, StopRequestEndsTheSetUpsWaitsAtOnce) {
    struct {
        const char* what;
        bool answerList;
        int natsrv::SNatSrvStats::*request;  // the request the set-up waits on the answer to
    } cases[] = {{"server list", false, &natsrv::SNatSrvStats::serverListReqs},
                 {"public address query", true, &natsrv::SNatSrvStats::wanIpReqs}};
    // A hundred times slower than real time, the waits' own bounds are 600 s
    // and 150 s: a set-up that ends within the guard below was ended by the
    // stop, however slow the machine.
    NatClock::SetSpeed(0.01);
    natsrv::SNatSrvConfig cfg;
    cfg.answerWanIp = false;
    StartServer(cfg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_srv->Configure([&](natsrv::SNatSrvConfig& x) { x.answerServerList = c.answerList; });
        const int before = m_srv->Stats().*c.request;
        StopSignal stop;
        auto init = std::async(std::launch::async, [] {
            return jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE);
        });
        ASSERT_TRUE(support::WaitUntil([&] { return m_srv->Stats().*c.request > before; }));
        stop.Ask();
        ASSERT_EQ(init.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(init.get(), -11);
        char text[64] = "";
        EXPECT_EQ(jx_nat_get_last_error(text, sizeof text, 0), -11);
        EXPECT_STREQ(text, "the set-up was stopped") << "not a time-out";
        EXPECT_NE(jx_nat_get_server_status(), 1) << "not started";
    }
    // Without the request the library starts as before.
    NatClock::SetSpeed(1.0);
    m_srv->Configure([](natsrv::SNatSrvConfig& x) { x.serverList = {"127.0.0.2"}; });
    EXPECT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, nullptr, JX_NAT_CLIENT_PHONE), 1);
}

}  // namespace
