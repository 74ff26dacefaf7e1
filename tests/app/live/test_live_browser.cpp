// make run's demonstration in headless Chromium: the live view's swipe,
// push-to-talk with the microphone reading a sox-made tone, snapshot and
// recording, checked against what the emulated device logged and received
// and what the application wrote (browser_live.py).
#include <gtest/gtest.h>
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

TEST(LiveBrowserTest, SwipeTalkSnapshotAndRecordingFromThePage) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run", mic = tmp.File("mic.wav");
    ASSERT_EQ(
        std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + mic + "' synth 10 sine 1000").c_str()),
        0);
    AppProcess launcher("/usr/bin/python3", {support::SourcePath("tools/run-brindle.py"),
                                             support::BuildRoot(), run, "--fresh", "--mic", mic});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" +
                            url + "' '" + tmp.Path() + "/profile' '" + run + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
