// make run's demonstration in headless Chromium: the account's camera, its
// live view, then the playback of today's recordings with the ruler, the
// moving picture and a seek by drag that the emulated device receives.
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

TEST(BrowserPlaybackTest, LiveViewThenPlaybackWithTheRulerAndASeek) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3", {support::SourcePath("tools/run-brindle.py"),
                                             support::BuildRoot(), run, "--fresh", "--ssid", "HomeNet"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' demo demo1234 '" + run +
                            "/devemu.jsonl'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

// The sports camera's playback screen on its demonstration program: ruler,
// thumbnails, the changing picture, one seek per drag, the calendar, a
// recording chosen for download, and a 5 s recording.
TEST(BrowserPlaybackTest, SportsCameraPlaybackWithThumbnailsSeekAndRecording) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string sandbox = tmp.Path() + "/sandbox", log = tmp.Path() + "/devemu.jsonl";
    const std::string camera = tmp.Path() + "/devemu.port";
    // The camera holds the day's playback after its first seconds until the
    // script has looked at the picture (however late it gets there).
    AppProcess app(support::BuildPath(SPORTS_DEMO),
                   {"--sandbox", sandbox, "--log", log, "--config-dir", support::SourcePath(DEVCONFIG_DIR),
                    "--camera-control", camera, "--hold-playback", "3"});
    const std::string url = app.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(SPORTS_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + sandbox + "' '" + log + "' '" +
                            camera + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);
}

}  // namespace
