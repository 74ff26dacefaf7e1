// `make run`'s launcher: the page's socket on the host's loopback, devemu,
// logsrv, nginx and the application in a private namespace. Started on a
// camera hotspot's name, the application logs into devemu directly and
// lists it online; the advert came from nginx and the log lines reached
// logsrv. SIGTERM ends everything.
#include <gtest/gtest.h>

#include <string>

#include "platform/AppProcess.h"
#include "platform/HttpClient.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/Wait.h"

using namespace platform_test;

namespace {

TEST(RunLauncherTest, TheDemonstrationStartsOnAHotspotAndEndsOnSigterm) {
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3", {support::SourcePath("tools/run-brindle.py"),
                                             support::BuildRoot(), run, "--fresh", "--ssid", "IPC_cam01"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const int port = std::atoi(url.c_str() + url.find(':', 7) + 1);
    const std::string token = url.substr(url.find("token=") + 6);
    std::string body;
    EXPECT_TRUE(support::WaitUntil(
        [&] {
            body = Http(port, "GET", "/tree", token).body;
            // The row's name label and its state label, or, once the
            // hotspot's device has opened by itself, its live picture.
            const bool row = body.find("Device1(IPC_cam01)") != std::string::npos &&
                             body.find("\"Online\"") != std::string::npos;
            const bool live = body.find("\"Live view\"") != std::string::npos &&
                              body.find("\"picture\":true") != std::string::npos;
            return row || live;
        },
        60000))
        << body;
    EXPECT_TRUE(support::WaitUntil(
        [&] {
            return support::ReadFile(run + "/nginx/access.log").find("/brindle_log/LogInfo.txt") !=
                   std::string::npos;
        },
        60000));
    EXPECT_TRUE(support::WaitUntil([&] { return !support::ReadFile(run + "/logsrv.jsonl").empty(); }, 60000));
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
