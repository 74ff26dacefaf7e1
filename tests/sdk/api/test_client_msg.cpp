// Client-message reads through the function API from several threads at
// once (as the application's advert refresh does beside the main thread):
// each caller gets its own copy of the value, taken under the singleton's
// lock, while the values are reloaded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/account/ClientMessage.h"
#include "sdk/api/KivSDK.h"
#include "sdk/runtime/XSettings.h"
#include "support/TempDir.h"

namespace {

// A configuration folder whose kept notice says Version=|version|.
void WriteNotice(const support::TempDir& cfg, const std::string& version) {
    mkdir((cfg.Dir() + "ClientMessage").c_str(), 0755);
    ASSERT_TRUE(support::WriteFile(cfg.Dir() + "ClientMessage/ClientMessage.txt",
                                   "Version=" + version + "\r\nappVersion=" + version + "-app\r\n"));
}

TEST(ApiClientMessage, ReadsFromManyThreadsGetCopiesWhileTheNoticeIsReloaded) {
    InitXBase(4);
    // The background fetch of the notice goes nowhere.
    DeploySettings().upgradeServerHost = "127.0.0.1";
    DeploySettings().clientMessageServerPort = 1;
    support::TempDir one, two;
    WriteNotice(one, "1.0.0");
    WriteNotice(two, "2.0.0");
    CClientMessage::Instance()->SetConfigPath(0, one.Dir().c_str());
    EXPECT_EQ(KIV_GetClientMsgValue("Version", "none"), "1.0.0");
    EXPECT_EQ(KIV_GetClientMsgValue("absent", "dflt"), "dflt");
    EXPECT_EQ(KIV_GetClientMsgVideoPath(), "");

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string v = KIV_GetClientMsgValue("Version", "none");
                const std::string app = KIV_GetClientMsgValue("appVersion", "none");
                if ((v != "1.0.0" && v != "2.0.0") || (app != "1.0.0-app" && app != "2.0.0-app")) ++bad;
                ++reads;
            }
        });
    // Reloads until the readers have read a while (bounded in case they never run).
    for (int i = 0; (i < 50 || reads.load() < 200) && i < 100000; ++i)
        CClientMessage::Instance()->SetConfigPath(0, (i % 2 ? one : two).Dir().c_str());
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
