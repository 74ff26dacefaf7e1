// The server-address query against the name server peer on loopback.
#include <gtest/gtest.h>

#include <cstring>

#include "NameSrv.h"
#include "device_test_util.h"
#include "sdk/device/DataCenter.h"
#include "sdk/runtime/XSettings.h"

using namespace dev_test;
using namespace support;
using namesrv::Mode;
using namesrv::NameSrv;

namespace {

// Runs the two address queries, QueryDeviceIP and QueryServerIP, against a name server peer and
// checks the return code, the caller's buffer and the names the peer recorded. SetUp starts the
// peer and puts its port into the deploy settings before a query runs; TearDown puts default
// settings back, so one test's addresses do not reach the next. A found address gives 1 from
// QueryDeviceIP but 0 from QueryServerIP.
class QueryIPTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartRuntime();
        ASSERT_TRUE(srv.Start());
        // The peer is built with port 0, so its real port is read after Start.
        DeploySettings().nameServerPort = srv.Port();
        srv.SetEntry("AuthServerIP", "10.1.2.3");
    }
    void TearDown() override { DeploySettings() = SDeploySettings(); }
    NameSrv srv{"127.0.0.1", 0};
};

}  // namespace

TEST_F(QueryIPTest, AnswerGivesTheAddress) {
    char out[64] = "unchanged";
    EXPECT_EQ(QueryDeviceIP("127.0.0.1", out, "AuthServerIP"), 1);
    EXPECT_STREQ(out, "10.1.2.3");
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0], "AuthServerIP");

    srv.SetEntry("Full", "123.123.123.123:8080");  // 20 characters
    EXPECT_EQ(QueryDeviceIP("127.0.0.1", out, "Full"), 1);
    EXPECT_STREQ(out, "123.123.123.123:8080");
}

TEST_F(QueryIPTest, LongNameIsCutInsideTheRequest) {
    ClockSpeed speed(20);
    const std::string name(300, 'n');
    char out[64];
    EXPECT_EQ(QueryDeviceIP("127.0.0.1", out, name.c_str()), -1);  // unknown: no answer
    ASSERT_TRUE(srv.WaitForRequests(1, 5000));
    // 300 characters go in and 99 reach the peer.
    EXPECT_EQ(srv.Requests()[0].size(), 99u);
}

TEST_F(QueryIPTest, BadAnswersAreRefused) {
    ClockSpeed speed(20);
    struct {
        Mode mode;
        int result;
        const char* out;
    } cases[] = {
        {Mode::WrongWord, -1, ""},  // the request word coming back
        {Mode::Short, -1, ""},
        {Mode::LongText, 1, "99999999999999999999"},  // read from a terminated copy, at most 20 characters
    };
    for (auto& c : cases) {
        srv.SetMode(c.mode);
        // A fresh buffer per case keeps an earlier answer from passing as this one's.
        char out[64] = "";
        EXPECT_EQ(QueryDeviceIP("127.0.0.1", out, "AuthServerIP"), c.result) << static_cast<int>(c.mode);
        EXPECT_STREQ(out, c.out);
    }
    srv.SetMode(Mode::Silent);
    char out[64] = "";
    const uint64_t start = XClock::NowMs();
    EXPECT_EQ(QueryDeviceIP("127.0.0.1", out, "AuthServerIP"), -1);
    EXPECT_GE(XClock::NowMs() - start, 3000u);
}

TEST_F(QueryIPTest, ServerIPTriesBothNameServersThenTheDomain) {
    ClockSpeed speed(20);
    // The second name server listens on another loopback address, same port.
    NameSrv second("127.0.0.2", srv.Port());
    ASSERT_TRUE(second.Start());
    second.SetEntry("AuthServerIP", "10.9.9.9");
    // The first server stays silent, so the answer has to come from the second.
    srv.SetMode(Mode::Silent);
    DeploySettings().nameServerAddr1 = "127.0.0.1";
    DeploySettings().nameServerAddr2 = "127.0.0.2";
    DeploySettings().serviceDomain = "127.0.0.9";

    char out[64] = "";
    EXPECT_EQ(QueryServerIP(out, "AuthServerIP"), 0);
    EXPECT_STREQ(out, "10.9.9.9");
    EXPECT_EQ(srv.Requests().size(), 1u);

    second.SetMode(Mode::Silent);
    EXPECT_EQ(QueryServerIP(out, "AuthServerIP"), 0);
    EXPECT_STREQ(out, "127.0.0.9");
}
