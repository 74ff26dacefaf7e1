// make run's demonstration in headless Chromium: after the cloud login, the
// add button, a kind, the LAN search listing the emulated devices and the
// one not in the account added; then a typed serial number added. Each
// added device's row appears in the list. Then a logout and the login
// screen's back button: the start screen's help video plays, then the
// carousel of its pictures turns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/AppProcess.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

using namespace platform_test;

namespace {

TEST(BrowserAddTest, LanSearchAndTypedSerialAddRows) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3", {support::SourcePath("tools/run-brindle.py"),
                                             support::BuildRoot(), run, "--fresh", "--ssid", "HomeNet"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" +
                            url + "' '" + tmp.Path() +
                            "/profile' demo demo1234 b41dd1e0000de302 0123456789abcdef";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
