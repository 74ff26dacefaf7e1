// The control screen in headless Chromium, through the control page alone:
// the socket shows five pages; its mains switch's off and on reach the
// device, its dial, dragged a quarter turn, previews and starts a countdown
// that the page shows running and off cancels in the device; the bulb
// socket shows two pages; the socket's capture shows and zooms the
// accessory's picture; the camera page plays and takes a snapshot.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "tests/platform/AppProcess.h"

using namespace platform_test;

namespace {

void RunScenario(const std::string& kind, const std::vector<std::string>& extra = {},
                 const std::string& scenario = "") {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string control = tmp.Path() + "/devemu.port";
    std::vector<std::string> args = {"--kind",    kind,   "--sandbox", tmp.Path() + "/sandbox",
                                     "--control", control};
    args.insert(args.end(), extra.begin(), extra.end());
    AppProcess app(support::BuildPath(SMART_DEMO), args);
    const std::string url = app.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' " +
                            (scenario.empty() ? kind : scenario) + " '" + control + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);
}

TEST(SmartBrowserTest, TheSocketShowsFivePagesSwitchesAndRunsACountdown) {
    RunScenario("socket");
}

TEST(SmartBrowserTest, TheBulbSocketShowsTwoPages) {
    RunScenario("bulb");
}

TEST(SmartBrowserTest, TheCameraPagePlaysAndTakesASnapshotIntoTheStrip) {
    RunScenario("socket", {"--refuse-authority"}, "camera");
}

}  // namespace
