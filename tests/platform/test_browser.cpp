// The control page in headless Chromium: the demo screen's label, a tap, typing
// (secure text as bullets), an alert button, and a tap whose release arrives
// late against a long press, through the page alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/PageScript.h"
#include "support/TreePaths.h"
#include "tests/platform/AppProcess.h"
#include "tests/platform/PlatformFixture.h"

using namespace platform_test;

TEST(BrowserTest, DemoPageLabelTapTypeAndAlert) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string dir = tmp.Path();
    AppProcess app(support::BuildPath(BRINDLE_APP), {"--sandbox", dir + "/sandbox", "--port", "0"});
    // Bounds that only matter when the demo is wrong: a loaded machine may take long to start it
    // and to end it.
    std::string url = app.WaitForUrl(180000);
    ASSERT_FALSE(url.empty());
    // Debian's selenium lives with Debian's python, whatever PATH says.
    std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" + url +
                      "' '" + dir + "/profile'";
    if (const char* shot = std::getenv("BRINDLE_SCREENSHOT")) cmd += std::string(" '") + shot + "'";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 120000), 0);
}
