// The start screen without connected devices: the help video (made by
// ffmpeg into the bundle, or advertised by the client notice) played once,
// then the carousel of its pictures at 2, 4 and 6 s (compared with ffmpeg's
// own decoding) moving every 3 s on the manual clock; the play button, the
// help pager, the Wi-Fi and device buttons.
#include <cstdlib>

#include "AddDeviceFixture.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/AppNotifications.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/account/ClientMessage.h"
#include "support/screen_kit.h"

using namespace add_test;

namespace {

// A testsrc2 video of |seconds| at 10 pictures a second with a key picture
// every second.
bool MakeVideo(const std::string& path, int seconds) {
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x90:rate=10:duration=" +
                            std::to_string(seconds) + " -pix_fmt yuv420p -c:v libx264 -g 10 '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

// ffmpeg's own picture at |seconds| as RGBA.
std::string FfmpegPicture(const std::string& video, double seconds, const std::string& out) {
    const std::string cmd = "ffmpeg -nostdin -v error -y -ss " + std::to_string(seconds) + " -i '" + video +
                            "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? support::ReadFile(out) : std::string();
}

double MeanDifference(const platform::Image& a, const std::string& b) {
    const auto& bytes = a.Bytes();
    if (b.size() != bytes.size()) return 255;
    double sum = 0;
    for (size_t i = 0; i < bytes.size(); i++)
        if (i % 4 != 3) sum += std::abs(int{bytes[i]} - int{static_cast<uint8_t>(b[i])});
    return sum / (static_cast<double>(bytes.size()) * 3 / 4);
}

class StartScreenTest : public AddDeviceTest {
protected:
    void SetUp() override {
        AddDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        bundle = platform::Bundle::Main().Path();
        ASSERT_TRUE(platform::MakeDirs(bundle));
    }
    std::shared_ptr<NotConnectedViewController> Open() {
        auto s = std::make_shared<NotConnectedViewController>();
        Push(s);
        return s;
    }
    // The carousel as it is in the screen's tree (it turns when scrolled).
    static platform::ScrollView& Carousel(NotConnectedViewController& s) {
        return *screen_kit::Find<platform::ScrollView>(s, *StartScreenProbe(s).Carousel());
    }
    static double W() { return platform::kScreenWidth; }
    std::string bundle;
};

// First start: the video plays at once and its path is stored; at its end
// the carousel shows the first picture with the first dot; then it moves
// every 3 s and wraps from the last picture to the first.
TEST_F(StartScreenTest, TheVideoPlaysOnceThenTheCarouselTurns) {
    REQUIRE_PRIVATE_NETNS();
    const std::string video = bundle + "/sports_ad.mp4";
    ASSERT_TRUE(MakeVideo(video, 8));
    auto s = Open();
    EXPECT_EQ(platform::UserDefaults::Standard().StringForKey("videoPath"), video);
    ASSERT_TRUE(StartScreenProbe(*s).Player());
    EXPECT_FALSE(StartScreenProbe(*s).Player()->GetView()->Hidden());
    EXPECT_TRUE(StartScreenProbe(*s).Carousel()->Hidden());
    EXPECT_TRUE(StartScreenProbe(*s).Player()->IsPlaying());
    ASSERT_EQ(StartScreenProbe(*s).Pictures().size(), 3u);
    const double times[] = {2, 4, 6};
    for (size_t i = 0; i < 3; i++)
        EXPECT_LT(MeanDifference(StartScreenProbe(*s).Pictures()[i],
                                 FfmpegPicture(video, times[i], dir.File("p.rgba"))),
                  4.0)
            << i;
    // Pages: the last picture, the three, the first again.
    for (int tag = 99; tag <= 103; tag++) {
        auto* page = dynamic_cast<ZVInfiniteBannerSingleItem*>(Carousel(*s).ViewWithTag(tag));
        ASSERT_TRUE(page) << tag;
        EXPECT_EQ(page->Frame().x, (tag - 99) * W());
        EXPECT_TRUE(page->imageView()->Picture()) << tag;
    }

    // It starts on the first picture and moves every 3 s, also while the
    // video covers it; past the last picture it wraps to the first.
    EXPECT_EQ(StartScreenProbe(*s).Carousel()->ContentOffset().x, W());
    EXPECT_EQ(StartScreenProbe(*s).Pages()->CurrentPage(), 0);
    std::vector<int> pages;
    for (int i = 0; i < 3; i++) {
        Advance(3000);
        pages.push_back(StartScreenProbe(*s).Pages()->CurrentPage());
        if (i == 1) {
            EXPECT_GT(StartScreenProbe(*s).Player()->GetView()->FrameCount(), 50u);
            EXPECT_TRUE(StartScreenProbe(*s).Carousel()->Hidden());
        }
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(StartScreenProbe(*s).Carousel()->ContentOffset().x, W());
    // The video has ended (8 s): the carousel instead of the player.
    EXPECT_FALSE(StartScreenProbe(*s).Carousel()->Hidden());
    EXPECT_FALSE(StartScreenProbe(*s).Pages()->Hidden());
    EXPECT_TRUE(StartScreenProbe(*s).Player()->GetView()->Hidden());
    EXPECT_TRUE(StartScreenProbe(*s).PlayButton().Hidden());
    // Scrolling back before the first picture lands on the last.
    Carousel(*s).SetContentOffset({0, 0}, false);
    EXPECT_EQ(StartScreenProbe(*s).Carousel()->ContentOffset().x, 3 * W());
    EXPECT_EQ(StartScreenProbe(*s).Pages()->CurrentPage(), 2);
}

// The stored path counts as the same video when the bundle holds a file of
// its last path component (an install in another folder); otherwise the
// video is new and plays.
TEST_F(StartScreenTest, AVideoSeenBeforeShowsTheCarouselAtOnce) {
    REQUIRE_PRIVATE_NETNS();
    ASSERT_TRUE(MakeVideo(bundle + "/sports_ad.mp4", 7));
    struct Case {
        const char* stored;
        bool plays;
    } cases[] = {{"/old/install/app/sports_ad.mp4", false}, {"/old/install/app/other.mp4", true}};
    for (const Case& c : cases) {
        platform::UserDefaults::Standard().SetString("videoPath", c.stored);
        auto s = Open();
        ASSERT_TRUE(StartScreenProbe(*s).Player()) << c.stored;
        EXPECT_EQ(StartScreenProbe(*s).Player()->IsPlaying(), c.plays) << c.stored;
        EXPECT_EQ(StartScreenProbe(*s).Carousel()->Hidden(), c.plays) << c.stored;
        EXPECT_EQ(StartScreenProbe(*s).Pages()->Hidden(), c.plays) << c.stored;
        nav->PopViewController(false);
        main.RunUntilIdle();
    }
}

// The client notice's video comes before the bundle's and plays once more;
// a 5 s video gives two pictures: four carousel pages.
TEST_F(StartScreenTest, TheAdvertisedVideoComesFirst) {
    REQUIRE_PRIVATE_NETNS();
    ASSERT_TRUE(MakeVideo(bundle + "/sports_ad.mp4", 7));
    // The notice and its video live in "ClientMessage/" of the SDK's folder.
    const std::string config = dir.File("notice") + "/";
    const std::string folder = config + "ClientMessage/";
    ASSERT_TRUE(platform::MakeDirs(folder));
    ASSERT_TRUE(MakeVideo(folder + "ad.mp4", 5));
    ASSERT_TRUE(support::WriteFile(folder + "ClientMessage.txt", "CM_VideoFile=ad.mp4\n"));
    CClientMessage::Instance()->SetConfigPath(0, config.c_str());
    platform::UserDefaults::Standard().SetString("videoPath", bundle + "/sports_ad.mp4");
    auto s = Open();
    EXPECT_EQ(s->videoPath(), folder + "ad.mp4");
    ASSERT_TRUE(StartScreenProbe(*s).Player());
    EXPECT_TRUE(StartScreenProbe(*s).Player()->IsPlaying());
    EXPECT_EQ(StartScreenProbe(*s).Pictures().size(), 2u);
    EXPECT_TRUE(Carousel(*s).ViewWithTag(102));
    EXPECT_FALSE(Carousel(*s).ViewWithTag(103));
    EXPECT_EQ(StartScreenProbe(*s).Pages()->NumberOfPages(), 2);
}

// Without any video: no player, no pages, the play button does nothing.
// The first play tap after the automatic start leaves a video playing.
TEST_F(StartScreenTest, ThePlayButton) {
    REQUIRE_PRIVATE_NETNS();
    auto none = Open();
    EXPECT_FALSE(StartScreenProbe(*none).Player());
    EXPECT_TRUE(StartScreenProbe(*none).Pictures().empty());
    EXPECT_FALSE(Carousel(*none).ViewWithTag(100));
    EXPECT_FALSE(StartScreenProbe(*none).Timer());
    ASSERT_TRUE(screen_kit::Tap(*none, StartScreenProbe(*none).PlayButton()));
    nav->PopViewController(false);
    main.RunUntilIdle();

    ASSERT_TRUE(MakeVideo(bundle + "/sports_ad.mp4", 2));
    platform::UserDefaults::Standard().Remove("videoPath");
    auto s = Open();
    ASSERT_TRUE(StartScreenProbe(*s).Player());
    ASSERT_TRUE(screen_kit::Tap(*s, StartScreenProbe(*s).PlayButton()));
    EXPECT_TRUE(StartScreenProbe(*s).Player()->IsPlaying());
    ASSERT_TRUE(screen_kit::Tap(*s, StartScreenProbe(*s).PlayButton()));
    EXPECT_FALSE(StartScreenProbe(*s).Player()->IsPlaying());
    ASSERT_TRUE(screen_kit::Tap(*s, StartScreenProbe(*s).PlayButton()));
    EXPECT_TRUE(StartScreenProbe(*s).Player()->IsPlaying());
}

// The help button with its badge until the pager has been opened; a tap on
// the pager closes it.
TEST_F(StartScreenTest, TheHelpPagerOpensOnceWithTheBadge) {
    REQUIRE_PRIVATE_NETNS();
    auto s = Open();
    EXPECT_FALSE(StartScreenProbe(*s).HelpBadgeButton().Hidden());
    EXPECT_TRUE(StartScreenProbe(*s).HelpButton().Hidden());
    ASSERT_TRUE(screen_kit::Tap(*s, StartScreenProbe(*s).HelpBadgeButton()));
    main.RunUntilIdle();
    EXPECT_EQ(platform::UserDefaults::Standard().StringForKey("ifread"), "yes");
    EXPECT_TRUE(StartScreenProbe(*s).HelpBadgeButton().Hidden());
    auto* pager = dynamic_cast<MainScrollerVC*>(s->PresentedViewController());
    ASSERT_TRUE(pager);
    const HelpPagerProbe probe(*pager);
    EXPECT_EQ(probe.Pager().ContentSize().width, 2 * W());
    EXPECT_EQ(probe.SecondPicture().Image(), "MainScrollerVC2.jpg");
    screen_kit::Find<platform::ScrollView>(*pager, probe.Pager())->SetContentOffset({W(), 0});
    screen_kit::Find(*pager, probe.SecondPicture())->Tap({10, 10});
    Advance(platform::kTransitionMs);
    EXPECT_EQ(s->PresentedViewController(), nullptr);
    nav->PopViewController(false);
    main.RunUntilIdle();
    auto again = Open();
    EXPECT_TRUE(StartScreenProbe(*again).HelpBadgeButton().Hidden());
    EXPECT_FALSE(StartScreenProbe(*again).HelpButton().Hidden());
}

// The device button shows the hotspot the phone was on when the screen was
// built; a tap on a hotspot logs in directly, elsewhere it opens the guide.
TEST_F(StartScreenTest, TheDeviceButtonFollowsTheHotspot) {
    REQUIRE_PRIVATE_NETNS();
    struct Case {
        const char* ssid;
        const char* label;
        const char* picture;
    } cases[] = {{"IPC_cam01", "am01", "cameraforeground.png"},
                 {"IPC", "IPC", "cameraforeground.png"},
                 {"HomeNet", "", ""}};
    for (const Case& c : cases) {
        SetSsid(c.ssid);
        auto s = Open();
        EXPECT_EQ(StartScreenProbe(*s).DeviceTitle().Text(), c.label) << c.ssid;
        EXPECT_EQ(StartScreenProbe(*s).DevicePicture().Image(), c.picture) << c.ssid;
        nav->PopViewController(false);
        main.RunUntilIdle();
    }
    const auto fisheyeBulb = NotConnectedViewController::KindPictures(10);
    EXPECT_STREQ(fisheyeBulb.first, "unknownBackground.png");
    EXPECT_STREQ(fisheyeBulb.second, "bulbforeground.png");

    SetSsid("IPC_cam01");
    auto s = Open();
    int posted = 0;
    platform::NotificationCenter::Default().AddObserver(&posted, AppNotification::kBEGOMEACTIVE,
                                                        [&](const platform::Notification&) { posted++; });
    ASSERT_TRUE(screen_kit::Tap(*s, StartScreenProbe(*s).DeviceButton()));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    // The phone has left the hotspot: the guide, logged out.
    SetSsid("HomeNet");
    ASSERT_TRUE(screen_kit::Tap(*s, StartScreenProbe(*s).DeviceButton()));
    main.RunUntilIdle();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), -1);
    EXPECT_TRUE(dynamic_cast<MZGuideVC*>(s->PresentedViewController()));
    platform::NotificationCenter::Default().RemoveObserver(&posted);
}

}  // namespace
