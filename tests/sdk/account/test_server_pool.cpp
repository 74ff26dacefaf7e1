// A slow account server does not stall the devices: the account server
// objects wait for their servers on the blocking-request pool, so while the
// web server holds two of their requests, a device's configuration read
// answers in its usual time and the device link's keep-alives go out.
//
// The SDK's shared pool has only two workers here: had the two waiting
// requests run on it, nothing else could run.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sdk/account/Server.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "support/ClockSpeed.h"
#include "support/Wait.h"
#include "tests/sdk/account/websrv_test_util.h"
#include "tests/sdk/device/test_req_util.h"

BRINDLE_PRIVATE_NETNS();

using namespace req_test;

namespace {

class SlowServerTest : public ReqTest {
protected:
    static void SetUpTestSuite() {
        InitXBase(2);
        ReqTest::SetUpTestSuite();
    }
    void SetUp() override {
        ReqTest::SetUp();
        m_saved = DeploySettings();
        web = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(web->Start());
        DeploySettings().webServerHost = "127.0.0.1";
        DeploySettings().webServerPort = web->Port();
    }
    void TearDown() override {
        for (int s : servers) DestroyObj(s);
        web->Stop();
        DeploySettings().webServerHost = m_saved.webServerHost;
        DeploySettings().webServerPort = m_saved.webServerPort;
        ReqTest::TearDown();
    }

    std::unique_ptr<websrv::WebSrv> web;
    std::vector<int> servers;

private:
    SDeploySettings m_saved;
};

TEST_F(SlowServerTest, DeviceRequestsAndKeepAlivesGoOnWhileTheWebServerHoldsTwoRequests) {
    ASSERT_EQ(LoginByRead().param1, 1);
    const size_t logins = Received(DEVPTL_LOGIN_REQ).size();
    emu->SetConfig("General.General", R"({"MachineName": "cam"})");

    // The SDK clock runs twice as fast: each held request blocks its server
    // object for its 8 s time-out (4 s real), three of them in a row per
    // object, so the two objects wait for 24 s of SDK time.
    support::ClockSpeed fast(2);
    websrv::Scripted hold;
    hold.delayMs = 8000;
    for (int i = 0; i < 6; ++i) web->Script("sys_logout", hold);
    int seq = 500;
    for (int i = 0; i < 2; ++i) {
        const int s = (new CServer("127.0.0.1", 1))->GetHandle();
        servers.push_back(s);
        for (int k = 0; k < 3; ++k)
            PostMsg(s, new XMSG(-1, EMSG_SYS_LOGOUT, 0, 0, 0, nullptr, "", nullptr, ++seq, kWnd));
    }
    ASSERT_TRUE(support::WaitUntil([&] { return web->InFlight() == 2; }));
    const uint64_t holdStart = XClock::NowMs();
    const size_t keepAlivesBefore = Received(DEVPTL_KEEPALIVE_REQ).size();

    // A configuration read while both are held: well below the 8 s a held
    // worker would add (the bound leaves a slow machine 3 s of real time).
    for (int i = 0; i < 3; ++i) {
        const uint64_t t0 = XClock::NowMs();
        Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "General.General", ConfigPayload(-1), 700 + i);
        EXPECT_EQ(Result(EMSG_DEV_GET_CONFIG_JSON, 700 + i).param1, 1);
        EXPECT_LT(XClock::NowMs() - t0, 6000u) << "read " << i;
        EXPECT_EQ(web->InFlight(), 2) << "the web server still holds both";
    }

    // The six held requests end with their time-outs, one pair after another.
    for (int i = 501; i <= 506; ++i) {
        SGot r = Result(EMSG_SYS_LOGOUT, i, 30000);
        EXPECT_EQ(r.param1, EE_RECV) << "no answer within the time-out";
    }
    const uint64_t held = XClock::NowMs() - holdStart;
    EXPECT_GE(held, 20000u);
    EXPECT_GE(Received(DEVPTL_KEEPALIVE_REQ).size() - keepAlivesBefore, held / 10000 - 1)
        << "keep-alives every 10 s";
    EXPECT_EQ(Received(DEVPTL_LOGIN_REQ).size(), logins) << "the link stayed up: no new login";
}

}  // namespace
