// make run's demonstration in headless Chromium: started on a sports
// camera's hotspot, the sports screen opens the settings menu, the remote
// control screen and the custom remote keys screen; a changed key is written
// once to devemu, an unchanged save writes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/AppProcess.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

using namespace platform_test;

namespace {

TEST(BrowserCustomRemoteTest, ChangedKeyWrittenOnceUnchangedSaveWritesNothing) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run, "--fresh",
                         "--ssid", "zvjp_mov_cam01"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + run + "/devemu.jsonl'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
