// make run's demonstration in headless Chromium on a sports camera's
// hotspot: the picture gallery and viewer against devemu's picture store
// (browser_pictures.py), then, in the same run, the burst screen opened from
// the gallery on the store's full-size burst group, its previews and its
// packing into an MP4 (../burst/browser_burst.py).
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

TEST(BrowserPicturesTest, GalleryViewerSaveDeleteAndBurst) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run, "--fresh",
                         "--ssid", "zvjp_mov_cam01"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" +
                            url + "' '" + tmp.Path() + "/profile' '" + run + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    // The burst scenario takes the gallery as the one before left it (or opens it).
    const std::string burst = support::PageScriptCommand() + "'" + support::SourcePath(BURST_SCRIPT) + "' '" +
                              url + "' '" + tmp.Path() + "/profile-burst' '" + run + "'";
    const int burstRc = std::system(burst.c_str());
    EXPECT_TRUE(WIFEXITED(burstRc) && WEXITSTATUS(burstRc) == 0)
        << "burst browser script failed: " << burstRc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
