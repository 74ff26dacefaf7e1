// Client messages against nginx: the log notice merged into
// "ClientMessage.txt", the advertised video fetched only once the
// application asked for its path and not for a listed version, names from the
// server that are no plain file names refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sdk/account/ClientMessage.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/Nginx.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using support::FileExists;
using support::ReadFile;
using support::WriteFile;

std::string Value(const char* key) {
    return CClientMessage::Instance()->GetValue(key, "");
}

std::string VideoPath() {
    return CClientMessage::Instance()->GetVideoPath();
}

TEST(ClientMessageNames, FileNameOfAndPlainNames) {
    EXPECT_EQ(CClientMessage::FileNameOf("/a/b/c.mp4"), "c.mp4");
    EXPECT_EQ(CClientMessage::FileNameOf("a\\b.mp4"), "b.mp4");
    EXPECT_EQ(CClientMessage::FileNameOf("plain.mp4"), "plain.mp4");
    EXPECT_EQ(CClientMessage::FileNameOf(nullptr), "");
    for (const char* good : {"ad.mp4", "ad?x.mp4", "a.b.mp4", "广告.mp4"})
        EXPECT_TRUE(CClientMessage::IsPlainFileName(good)) << good;
    for (const char* bad : {"", "..", "../x.mp4", "a/b.mp4", "/abs.mp4", "a\\b.mp4", "x..y", "a\tb", "a\x7f"})
        EXPECT_FALSE(CClientMessage::IsPlainFileName(bad)) << bad;
}

class ClientMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitXBase(4);
        m_saved = DeploySettings();
        nginx = std::make_unique<support::Nginx>(web.Path(), true);
        ASSERT_TRUE(nginx->Ok());
        mkdir((nginx->Www() + "/brindle_log").c_str(), 0755);
        DeploySettings().upgradeServerHost = "127.0.0.1";
        DeploySettings().clientMessageServerPort = nginx->Port();
        DeploySettings().appBundleVersion = "1.0";
        CClientMessage::Instance()->SetConfigPath(0, cfg.Dir().c_str());
        folder = cfg.Dir() + "ClientMessage/";
    }
    void TearDown() override { DeploySettings() = m_saved; }

    void Publish(const std::string& notice) { WriteFile(nginx->Www() + "/brindle_log/LogInfo.txt", notice); }
    void PublishFile(const std::string& name, const std::string& bytes) {
        WriteFile(nginx->Www() + "/brindle_log/" + name, bytes);
    }
    // Fetches the notice and waits until it was merged (its "Stamp" value
    // shows, set last in every notice of these tests).
    void Fetch(const std::string& stamp) {
        CClientMessage::Instance()->RequestLogInfo();
        ASSERT_TRUE(support::WaitUntil([&] { return Value("Stamp") == stamp; })) << nginx->Log();
    }
    size_t Gets(const std::string& path) { return nginx->Requests("GET " + path + " ").size(); }

    support::TempDir web;
    support::TempDir cfg;
    std::unique_ptr<support::Nginx> nginx;
    std::string folder;

private:
    SDeploySettings m_saved;
};

TEST_F(ClientMessageTest, TheVideoComesOnlyAfterThePathWasAskedAndOnce) {
    PublishFile("ad1.mp4", "video-one");
    Publish("Version=2.1\r\nVideoFile=ad1.mp4\r\nNO_VideoFile=0.8|0.9\r\nStamp=1\r\n");
    Fetch("1");
    EXPECT_EQ(Value("Version"), "2.1");
    EXPECT_NE(ReadFile(folder + "ClientMessage.txt").find("Version=2.1"), std::string::npos);
    EXPECT_EQ(Gets("/brindle_log/ad1.mp4"), 0u) << "the application has not asked for the video yet";

    // The first ask stores the wish, also without a video.
    EXPECT_EQ(VideoPath(), "");
    EXPECT_NE(ReadFile(folder + "ClientMessage.txt").find("CM_VideoAPEnable=1"), std::string::npos);

    Publish("Version=2.1\r\nVideoFile=ad1.mp4\r\nNO_VideoFile=0.8|0.9\r\nStamp=2\r\n");
    Fetch("2");
    ASSERT_TRUE(support::WaitUntil([&] { return VideoPath() == folder + "ad1.mp4"; }));
    EXPECT_EQ(ReadFile(folder + "ad1.mp4"), "video-one");
    EXPECT_FALSE(FileExists(folder + "ad1.mp4.temp"));
    EXPECT_EQ(Value("CM_VideoFile"), "ad1.mp4");

    // The same notice again: the video is there, nothing is fetched; a new
    // name replaces the old video.
    Publish("VideoFile=ad1.mp4\r\nStamp=3\r\n");
    Fetch("3");
    PublishFile("ad2.mp4", "video-two");
    Publish("VideoFile=ad2.mp4\r\nStamp=4\r\n");
    Fetch("4");
    ASSERT_TRUE(support::WaitUntil([&] { return VideoPath() == folder + "ad2.mp4"; }));
    EXPECT_EQ(Gets("/brindle_log/ad1.mp4"), 1u);
    EXPECT_EQ(Gets("/brindle_log/ad2.mp4"), 1u);
    EXPECT_FALSE(FileExists(folder + "ad1.mp4")) << "the old video goes";
}

TEST_F(ClientMessageTest, NoVideoForAListedVersion) {
    EXPECT_EQ(VideoPath(), "");  // asked for
    PublishFile("ad3.mp4", "video-three");
    DeploySettings().appBundleVersion = "0.9";
    Publish("VideoFile=ad3.mp4\r\nNO_VideoFile=0.8|0.9\r\nStamp=5\r\n");
    Fetch("5");
    DeploySettings().appBundleVersion = "1.0";
    Publish("VideoFile=ad3.mp4\r\nNO_VideoFile=0.8|0.9\r\nStamp=6\r\n");
    Fetch("6");
    ASSERT_TRUE(support::WaitUntil([&] { return VideoPath() == folder + "ad3.mp4"; }));
    EXPECT_EQ(Gets("/brindle_log/ad3.mp4"), 1u) << "only for the version not listed";
}

TEST_F(ClientMessageTest, NamesFromTheServerThatAreNoPlainFileNamesAreRefused) {
    EXPECT_EQ(VideoPath(), "");
    PublishFile("ok.mp4", "fine");
    const std::string outside = cfg.File("outside.mp4");
    WriteFile(outside, "not ours");
    int stamp = 10;
    for (const char* name : {"../outside.mp4", "sub/ok.mp4", "sub\\ok.mp4", "..ok.mp4"}) {
        Publish(std::string("VideoFile=") + name + "\r\nStamp=" + std::to_string(++stamp) + "\r\n");
        Fetch(std::to_string(stamp));
    }
    // A kept name that leaves the folder is never handed out.
    Publish("CM_VideoFile=../outside.mp4\r\nStamp=20\r\n");
    Fetch("20");
    EXPECT_EQ(VideoPath(), "");

    // A name that needs percent-encoding in the URL.
    PublishFile("ad?x.mp4", "queried");
    Publish("VideoFile=ad?x.mp4\r\nStamp=21\r\n");
    Fetch("21");
    ASSERT_TRUE(support::WaitUntil([&] { return VideoPath() == folder + "ad?x.mp4"; })) << nginx->AccessLog();
    EXPECT_EQ(ReadFile(folder + "ad?x.mp4"), "queried");
    ASSERT_TRUE(nginx->WaitRequests("GET /brindle_log/ad%3Fx.mp4 ", 1)) << nginx->AccessLog();
    EXPECT_EQ(Gets("/brindle_log/ad%3Fx.mp4"), 1u);
    // Nothing but the notice and that video was asked for (counted in one
    // read of the log).
    const std::vector<std::string> gets = nginx->Requests("GET ");
    const auto notices = std::count_if(gets.begin(), gets.end(), [](const std::string& line) {
        return line.find("GET /brindle_log/LogInfo.txt ") != std::string::npos;
    });
    EXPECT_EQ(gets.size(), static_cast<size_t>(notices) + 1) << nginx->AccessLog();
    EXPECT_EQ(ReadFile(outside), "not ours");
}

}  // namespace
