// The advert refresh against a real nginx: the maker's notice (its
// "Version") comes through the SDK's client messages, the picture from
// "/brindle_log/"; only a picture that decodes is written, as PNG, and only
// then is its version kept.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "RootFixture.h"
#include "platform/Image.h"
#include "platform/PList.h"
#include "sdk/runtime/XSettings.h"
#include "support/Nginx.h"

using namespace root_test;

namespace {

class AdvertTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        ASSERT_TRUE(nginx_.Ok()) << nginx_.Log();
        ASSERT_TRUE(platform::MakeDirs(nginx_.Www() + "/brindle_log"));
        SDeploySettings& s = DeploySettings();
        s.upgradeServerHost = "127.0.0.1";
        s.clientMessageServerPort = nginx_.Port();
        s.webServerHost = "127.0.0.1";
        s.webServerPort = nginx_.Port();
    }
    void Serve(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileAtomically(nginx_.Www() + "/brindle_log/" + name, bytes));
    }
    std::string Jpeg() {
        const std::string out = root_ + "/ad.jpg";
        const std::string cmd =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return platform::ReadFile(out).value_or("");
    }
    // Launches, waits until the SDK holds the notice's version, lets the
    // refresh finish, notes the application version the launch learnt, and
    // quits; then the same again (a second run).
    void TwoRuns(const std::string& version) {
        for (int run = 0; run < 2; run++) {
            if (run) MakePlatform();
            Launch();
            ASSERT_TRUE(support::WaitUntil([&] { return KIV_GetClientMsgValue("Version", "") == version; }));
            clock_->RunUntilIdle();
            appVersions_.push_back(Context().Marks().getappVersion());
            Quit();
            DropPlatform();
        }
        MakePlatform();
    }
    std::string Picture() { return root_ + "/sandbox/Documents/ADImages/adIpone6.jpg"; }

    support::TempDir www_;
    support::Nginx nginx_{www_.Path(), true};
    std::vector<std::optional<std::string>> appVersions_;  // what each run's launch learnt
};

TEST_F(AdvertTest, ANewerVersionIsFetchedOnceAndStoredAsPng) {
    const std::string jpeg = Jpeg();
    Serve("LogInfo.txt", "Version=3\r\nappVersion=2.1\r\n");
    Serve("adIpone6.jpg", jpeg);
    TwoRuns("3");
    EXPECT_EQ(Defaults().IntegerForKey("PIC_VERSION_NUM"), 3);
    auto stored = platform::ReadFile(Picture());
    ASSERT_TRUE(stored);
    auto png = platform::DecodePng(*stored);
    ASSERT_TRUE(png) << "the file holds PNG";
    EXPECT_EQ(png->Width(), 64);
    EXPECT_EQ(png->Height(), 48);
    ASSERT_TRUE(nginx_.WaitRequests("/brindle_log/adIpone6.jpg", 1)) << nginx_.AccessLog();
    EXPECT_EQ(nginx_.Requests("/brindle_log/adIpone6.jpg").size(), 1u);
    // Each launch learns the newest application version from the notice.
    EXPECT_EQ(appVersions_, (std::vector<std::optional<std::string>>(2, std::string("2.1"))));
}

TEST_F(AdvertTest, APictureThatDoesNotDecodeOrIsTooLargeChangesNothing) {
    Defaults().SetInteger("PIC_VERSION_NUM", 2);
    struct Case {
        const char* version;
        std::string bytes;
    } cases[] = {
        {"5", "<html>not a picture</html>"},
        {"6", Jpeg() + std::string(AppDelegate::kAdvertMaxBytes, '\0')},
    };
    for (const Case& c : cases) {
        Serve("LogInfo.txt", std::string("Version=") + c.version + "\r\n");
        Serve("adIpone6.jpg", c.bytes);
        TwoRuns(c.version);
        EXPECT_FALSE(support::FileExists(Picture())) << c.version;
        EXPECT_EQ(Defaults().IntegerForKey("PIC_VERSION_NUM"), 2) << c.version;
    }
}

}  // namespace
