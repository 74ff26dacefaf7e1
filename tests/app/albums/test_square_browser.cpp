// make run's demonstration in headless Chromium: the cloud login, the video
// square's start page, the live player of the demo camera's link, and a
// device share whose place is hidden (browser_square.py).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/AppProcess.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

using namespace platform_test;

namespace {

TEST(BrowserSquareTest, SquareLivePlayerAndDeviceShare) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run, "--fresh"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + run +
                            "' demo demo1234 b41dd1e0000de301";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

// The album's uploads (browser_uploads.py): three pictures to a cloud album
// made and chosen on the way, then one clip to the video square, on a
// launch whose sandbox holds them beforehand.
TEST(BrowserSquareTest, PicturesToANewCloudAlbumAndAClipToTheSquare) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run", docs = run + "/sandbox/Documents";
    std::filesystem::create_directories(docs + "/CaptureImage");
    std::filesystem::create_directories(docs + "/RecordMp4");
    auto ffmpeg = [](const std::string& args) {
        return std::system(("ffmpeg -v error -y " + args + " </dev/null").c_str()) == 0;
    };
    for (const char* name : {"2016-03-08 09_15_00", "2016-03-08 09_15_01", "2016-03-08 09_15_02"})
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=96x64 -frames:v 1 '" + docs + "/CaptureImage/" + name +
                           ".jpg'"));
    const std::string clip = docs + "/RecordMp4/2016-03-09 10_00_00.mp4";
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -pix_fmt yuv420p -c:v libx264 -preset "
               "ultrafast '" +
               clip + "'"));
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(UPLOADS_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + run + "' demo demo1234 '" +
                            clip + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

// My uploads (browser_my_uploads.py) from the login screen: the demo
// account's album "Holidays" by month, a photo's title edited and the photo
// deleted. It needs a launch of its own: the other scenarios end inside
// screens that cover the tab bar.
TEST(BrowserSquareTest, MyUploadsPhotosByMonthEditedAndDeleted) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run";
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run, "--fresh"});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" +
                            support::SourcePath(MY_UPLOADS_SCRIPT) + "' '" + url + "' '" + tmp.Path() +
                            "/profile' '" + run + "' demo demo1234";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

// The picture viewer and the share tool (browser_share.py): five pictures
// and two clips, one of 10 MiB + 1 byte and one of 10 MiB (each a playable
// MP4 padded with a trailing free box), in the sandbox beforehand.
TEST(BrowserSquareTest, PictureViewerSaveAndWechatVideoShares) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run", docs = run + "/sandbox/Documents";
    std::filesystem::create_directories(docs + "/CaptureImage");
    std::filesystem::create_directories(docs + "/RecordMp4");
    auto ffmpeg = [](const std::string& args) {
        return std::system(("ffmpeg -v error -y " + args + " </dev/null").c_str()) == 0;
    };
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=96x64 -frames:v 1 '" + docs +
                           "/CaptureImage/2016-03-08 09_15_0" + std::to_string(i) + ".jpg'"));
    const std::string big = docs + "/RecordMp4/2016-03-09 10_00_00.mp4";
    const std::string fits = docs + "/RecordMp4/2016-03-09 11_00_00.mp4";
    constexpr int64_t kMost = 10 * 1024 * 1024;
    for (auto [path, size] : {std::pair{big, kMost + 1}, std::pair{fits, kMost}}) {
        ASSERT_TRUE(
            ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -pix_fmt yuv420p -c:v libx264 -preset "
                   "ultrafast '" +
                   path + "'"));
        const int64_t have = static_cast<int64_t>(std::filesystem::file_size(path));
        ASSERT_LT(have + 8, size);
        const uint32_t box = static_cast<uint32_t>(size - have);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const char head[8] = {static_cast<char>(box >> 24),
                              static_cast<char>(box >> 16),
                              static_cast<char>(box >> 8),
                              static_cast<char>(box),
                              'f',
                              'r',
                              'e',
                              'e'};
        out.write(head, 8);
        out << std::string(box - 8, '\0');
        out.close();
        ASSERT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), size);
    }
    AppProcess launcher("/usr/bin/python3",
                        {support::SourcePath("tools/run-brindle.py"), support::BuildRoot(), run});
    const std::string url = launcher.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::SharedPageScriptCommand() + "'" + support::SourcePath(SHARE_SCRIPT) +
                            "' '" + url + "' '" + tmp.Path() + "/profile' '" + run + "' demo demo1234 '" +
                            big + "' '" + fits + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
}

}  // namespace
