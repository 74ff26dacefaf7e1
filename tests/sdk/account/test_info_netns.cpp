// Info-server names that do not resolve. Inside a private network namespace,
// so that no name look-up leaves the machine.
#include <gtest/gtest.h>

#include <string>

#include "InfoSrv.h"
#include "netns/NetNs.h"
#include "sdk/account/GetInfoManager.h"
#include "sdk/runtime/XMSG.h"
#include "support/ClockSpeed.h"

// Starts the info-server client with a name that cannot resolve, first alone and then ahead of a
// working address, and checks that the failed name opens no connection and ends the call only when
// no server follows it.
BRINDLE_PRIVATE_NETNS();

namespace {

std::string ErrorText() {
    char buf[128];
    CGetInfoManager::GetErrorText(buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(InfoNetNs, AnUnresolvableNameFailsOverToTheNextServer) {
    REQUIRE_PRIVATE_NETNS();
    InitXBase(4);
    support::ClockSpeed fast(20);
    infosrv::InfoSrv srv("127.0.0.1", 0);
    ASSERT_TRUE(srv.Start());
    infosrv::SScript ok;
    ok.result = 1;
    srv.SetDefault(ok);

    ASSERT_EQ(CGetInfoManager::Init("no-such-host.invalid", srv.Port(), 0), 1);
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 20000), INFO_ERR_DOMAIN);
    EXPECT_EQ(ErrorText(), "ERROR_SOCKET_DOMAIN[no-such-host.invalid]");
    EXPECT_EQ(srv.Connections(), 0);

    // Semicolons separate the servers. The first entry fails at the look-up, so the second serves
    // the same call and is then reported as the current server.
    ASSERT_EQ(CGetInfoManager::Init("no-such-host.invalid;127.0.0.1", srv.Port(), 0), 1);
    EXPECT_EQ(CGetInfoManager::CheckUser("bob", 20000), 1);
    char current[64];
    CGetInfoManager::GetCurrentServer(current, sizeof current);
    EXPECT_STREQ(current, "127.0.0.1");
}
