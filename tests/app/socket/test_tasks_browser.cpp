// The timed tasks of the socket's mains switch in headless Chromium,
// through the control page alone: a task added from the output's task list
// reaches the device as one write and shows in the list; a long press
// deletes it again. The device's request log is the oracle. And the
// socket's remote controls from its settings menu: one paired, renamed and
// deleted, the device's accessory table the oracle. And the socket's own
// settings list: the energy statistics with the appliance power set, and
// the password change. And the compact settings list: the motion switch
// written, and the QR code fetched over https from our WeChat peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Image.h"
#include "support/Nginx.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "tests/platform/AppProcess.h"

using namespace platform_test;

namespace {

TEST(TaskBrowserTest, ATaskAddedInTheEditorReachesTheDeviceAndALongPressDeletesIt) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string log = tmp.Path() + "/devemu.jsonl";
    AppProcess app(support::BuildPath(SMART_DEMO), {"--kind", "socket", "--sandbox", tmp.Path() + "/sandbox",
                                                    "--log", log, "--open", "tasks"});
    const std::string url = app.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + log + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);
}

TEST(RemoteBrowserTest, ARemoteControlPairedFromTheSettingsIsRenamedAndDeleted) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string log = tmp.Path() + "/devemu.jsonl", control = tmp.Path() + "/control";
    AppProcess app(support::BuildPath(SMART_DEMO),
                   {"--kind", "socket", "--sandbox", tmp.Path() + "/sandbox", "--log", log, "--control",
                    control, "--open", "settings"});
    const std::string url = app.WaitForUrl(60000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(REMOTE_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + control + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);
}

TEST(SocketSettingsBrowserTest, EnergyShowsTheRecordThePowerIsSetAndThePasswordChanged) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string log = tmp.Path() + "/devemu.jsonl";
    AppProcess app(support::BuildPath(SMART_DEMO), {"--kind", "socket", "--sandbox", tmp.Path() + "/sandbox",
                                                    "--log", log, "--open", "socketlist"});
    const std::string url = app.WaitForUrl(60000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(SOCKET_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + log + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);
}

TEST(CompactListBrowserTest, TheMotionSwitchIsWrittenAndTheQrRowShowsThePeersPicture) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string log = tmp.Path() + "/devemu.jsonl", wechat = tmp.Path() + "/wechat";
    ASSERT_EQ(::mkdir(wechat.c_str(), 0700), 0);
    ASSERT_TRUE(support::Nginx::TestCertificates(wechat));
    platform::Image qr(21, 21, platform::AlphaMode::Last);
    for (int y = 0; y < 21; y++)
        for (int x = 0; x < 21; x++) {
            uint8_t* p = qr.MutableRow(y) + x * 4;
            p[0] = p[1] = p[2] = ((x + y) % 2) ? 0 : 255;
            p[3] = 255;
        }
    const auto png = platform::EncodePng(qr);
    ASSERT_TRUE(png);
    FILE* f = std::fopen((wechat + "/qr.png").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
    AppProcess app(support::BuildPath(SMART_DEMO), {"--kind", "socket", "--sandbox", tmp.Path() + "/sandbox",
                                                    "--log", log, "--open", "compact", "--wechat", wechat});
    const std::string url = app.WaitForUrl(60000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(COMPACT_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + log + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);
}

}  // namespace
