// make run's demonstration in headless Chromium: from the live view and the
// playback screen into the record download screen, two of today's
// recordings downloaded into MP4 files, then another day chosen; then the
// record day list on a 2G network: search, pull, a download and a row played.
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

TEST(BrowserDownloadTest, TwoRecordingsDownloadedThenYesterday) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run, "--fresh",
                         "--ssid", "HomeNet", "--more-today", "6", "--download-seconds", "3"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" +
                            url + "' '" + tmp.Path() + "/profile' demo demo1234 '" + run + "/sandbox'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
