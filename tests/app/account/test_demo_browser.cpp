// make run's cloud account by clicking the page in headless Chromium: a
// wrong password, the right one, a password change, the alarm list and its
// push switch, the logout (browser_demo.py). The screenshots of the screens
// it reaches are kept in the run folder's "shots".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/AppProcess.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

using namespace platform_test;

namespace {

TEST(DemoBrowserTest, WrongPasswordPasswordChangeAlarmsPushAndLogout) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run, "--fresh"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string shots = run + "/shots";
    ::mkdir(shots.c_str(), 0700);
    const std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" +
                            url + "' '" + tmp.Path() + "/profile' '" + run + "' demo demo1234 demo5678x '" +
                            shots + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
