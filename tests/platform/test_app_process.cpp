// The brindle binary as a process: it prints the control page's address,
// serves its screen there, keeps its user defaults and ends cleanly on
// SIGTERM.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/PList.h"
#include "tests/platform/AppProcess.h"
#include "tests/platform/HttpClient.h"
#include "tests/platform/PlatformFixture.h"
#include "tests/support/TreePaths.h"

using namespace platform_test;

namespace {
struct Address {
    int port = 0;
    std::string token;
};
Address Parse(const std::string& url) {
    Address a;
    size_t colon = url.find(':', 7);
    if (colon == std::string::npos) return a;
    a.port = std::atoi(url.c_str() + colon + 1);
    size_t t = url.find("token=");
    if (t != std::string::npos) a.token = url.substr(t + 6);
    return a;
}
}  // namespace

class AppProcessTest : public ::testing::Test {
protected:
    support::TempDir tmp_;
    // Declared after tmp_ because its initialiser calls tmp_.Path(), and members are initialised
    // in the order of their declaration.
    std::string dir_ = tmp_.Path();
};

TEST_F(AppProcessTest, ServesTheDemoAndEndsCleanlyOnSigterm) {
    const std::string sandbox = dir_ + "/sandbox";
    const std::string prefs = sandbox + "/Library/Preferences/com.brindle.app.plist";
    // Both runs share one sandbox, so the second has to read what the first left: demoLaunches is
    // 1 after run 1 and 2 after run 2.
    for (int run = 1; run <= 2; run++) {
        AppProcess app(support::BuildPath(BRINDLE_APP), {"--sandbox", sandbox, "--port", "0"});
        std::string url = app.WaitForUrl();
        ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        Address a = Parse(url);
        ASSERT_GT(a.port, 0);
        ASSERT_EQ(a.token.size(), 32u);
        EXPECT_EQ(Http(a.port, "GET", "/tree", "").status, 403);
        HttpReply tree;
        for (int i = 0; i < 100 && tree.body.find("\"Tap me\"") == std::string::npos; i++)
            tree = Http(a.port, "GET", "/tree", a.token);  // until the window shows
        ASSERT_EQ(tree.status, 200);
        EXPECT_NE(tree.body.find("\"Hello\""), std::string::npos);
        EXPECT_EQ(app.Stop(SIGTERM), 0);
        struct stat st;
        // Looked at after Stop, so the file is what the ended process left behind.
        ASSERT_EQ(::stat(prefs.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(support::FileMode(sandbox), 0700);
        auto v = platform::ReadPlistFile(prefs);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->Find("demoLaunches")->AsInt(), run);
    }
}

TEST_F(AppProcessTest, ServesOnAnInheritedListeningSocket) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so sin_port is 0 and the kernel picks a free port at bind; getsockname
    // reads it back to compare with the printed address.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    AppProcess app(support::BuildPath(BRINDLE_APP),
                   {"--sandbox", dir_ + "/sb", "--control-fd", std::to_string(fd)}, fd);
    ::close(fd);
    std::string url = app.WaitForUrl();
    ASSERT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(port) + "/?token=", 0), 0u) << url;
    EXPECT_EQ(Http(port, "GET", "/tree", Parse(url).token).status, 200);
    EXPECT_EQ(app.Stop(SIGTERM), 0);

    // A socket that does not listen is refused.
    int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    AppProcess bad(support::BuildPath(BRINDLE_APP),
                   {"--sandbox", dir_ + "/sb", "--control-fd", std::to_string(plain)}, plain);
    ::close(plain);
    EXPECT_EQ(bad.WaitForUrl(3000), "");
    // The process with the refused socket ends with status 1, where the served one above ended
    // with 0.
    EXPECT_EQ(bad.Stop(0), 1);
}
