// The picture carousel over a temporary Documents folder of JPEG pictures
// made by ffmpeg: the names it reads, the pages it decodes into its three
// buffers while the carousel moves (in the background, checked under the
// sanitizers), its taps and buttons and the device's picture load state.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "api_test_util.h"
#include "app/files/FilesProbe.h"
#include "app/files/ThumbnailView.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The carousel of the view as its view tree holds it.
Carousel& Items(ThumbnailView& v) {
    return *screen_kit::FindIn<Carousel>(v, ThumbnailProbe(v).Carousel());
}

class CurrentDeviceDouble : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 0; }
    const SDBDeviceInfo* GetDevInfoByDevId(const char*) override { return &none; }
    void setPushSerial(const std::string&) override {}
    int GetCurNetModel() override { return 0; }
    std::shared_ptr<Device> CurrentDevice() override { return device; }
    std::shared_ptr<Device> device = std::make_shared<Device>();
    SDBDeviceInfo none{};
};

struct Host : PlayBackDelegate {
    void updatePlayStatus(int status, const std::string& name, int error) override {
        plays.push_back(std::to_string(status) + "/" + name + "/" + std::to_string(error));
    }
    void backtoMainview() override { ++backs; }
    std::vector<std::string> plays;
    int backs = 0;
};

// 45 different pictures (ffmpeg's test pattern, a frame a second), made once.
const std::string& Frames() {
    static support::TempDir dir;
    static bool made = false;
    if (!made) {
        const std::string cmd =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=48x32:rate=1 -frames:v 45 " +
            dir.File("p%02d.jpg");
        const int rc = std::system(cmd.c_str());
        made = rc == 0;
        // Said here: the tests would only see a missing file.
        if (!made)
            std::fprintf(stderr, "making the pictures failed: status %d, %s\n", rc, std::strerror(errno));
    }
    return dir.Path();
}

std::string Read(const std::string& path) {
    return support::ReadFile(path);
}

class CarouselTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Frames().empty());
        SetAppShared(&shared);
        shared.device->info->deviceSerialNo = "SER1";
        folder = Sandbox::Current().Documents() + "/SER1";
        fs::create_directories(folder + "/sub");
        for (int i = 1; i <= 45; ++i) {
            char name[16];
            snprintf(name, sizeof name, "p%02d.jpg", i);
            fs::copy_file(Frames() + "/" + name, folder + "/" + name);
        }
        fs::copy_file(Frames() + "/p01.jpg", folder + "/sub/a.jpg");
        fs::copy_file(Frames() + "/p02.jpg", folder + "/sub/b.jpg");
        fs::copy_file(Frames() + "/p03.jpg", folder + "/X.JPG");
    }
    void TearDown() override {
        ThumbnailView::Discard();
        SetAppShared(nullptr);
    }
    std::vector<std::string> Expected() const {
        std::vector<std::string> names;
        for (int i = 1; i <= 45; ++i) {
            char name[16];
            snprintf(name, sizeof name, "p%02d.jpg", i);
            names.push_back(name);
        }
        names.push_back("sub/a.jpg");
        names.push_back("sub/b.jpg");
        return names;
    }
    // The decoded picture of a name, as the view should hold it.
    const Image& Decoded(const std::string& name) {
        auto it = decoded.find(name);
        if (it == decoded.end()) it = decoded.emplace(name, *DecodeImage(Read(folder + "/" + name))).first;
        return it->second;
    }
    // Every shown item shows its own picture or the placeholder, and at
    // most 60 pictures are held.
    // Returns how many show the placeholder.
    int CheckShown(ThumbnailView& v) {
        int placeholders = 0;
        size_t held = 0;
        for (int p = 0; p < 3; ++p) held += v.getcurrentBufArray(p).size();
        EXPECT_LE(held, 60u);
        for (int i : Items(v).IndexesForVisibleItems()) {
            auto item = std::dynamic_pointer_cast<ThumbnailItemView>(Items(v).ItemViewAtIndex(i));
            EXPECT_NE(item, nullptr);
            if (!item) continue;
            EXPECT_EQ(item->caption()->Text(), ThumbnailView::CaptionOf(v.totalPath()[i]));
            if (item->picture())
                EXPECT_EQ(item->picture()->Bytes(), Decoded(v.totalPath()[i]).Bytes()) << i;
            else
                ++placeholders;
        }
        return placeholders;
    }
    void WaitLoads(ThumbnailView& v) {
        ASSERT_TRUE(main.RunUntil([&] { return !v.isRefresh(); }, 60000));
        Items(v).ReloadData();
    }

    api_test::PlatformScope main;
    CurrentDeviceDouble shared;
    std::string folder;
    std::map<std::string, Image> decoded;
};

TEST(CarouselNamesTest, CaptionsKeepNineteenCharacters) {
    EXPECT_EQ(ThumbnailView::CaptionOf("2024-03-05 07_08_09[M].jpg"), "2024-03-05 07_08_09");
    EXPECT_EQ(ThumbnailView::CaptionOf("a.jpg"), "a.jpg");
    EXPECT_EQ(ThumbnailView::CaptionOf(""), "");
    // Characters, not bytes: a two-byte letter stays whole.
    EXPECT_EQ(ThumbnailView::CaptionOf(std::string(18, 'x') + "\xc3\xa9zz"),
              std::string(18, 'x') + "\xc3\xa9");
}

// 45 pictures, "X.JPG" and two in a subfolder: 47 items, the first page
// decoded at once; new names are read every 2 s without a reload.
TEST_F(CarouselTest, ReadsLowerCaseJpegsAtAnyDepth) {
    auto v = ThumbnailView::getInstance();
    EXPECT_EQ(v->totalPath(), Expected());
    EXPECT_EQ(Items(*v).NumberOfItems(), 47);
    EXPECT_EQ(v->number(), 20);
    const auto first = v->getcurrentBufArray(0);
    ASSERT_EQ(first.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first[i]->Bytes(), Decoded(Expected()[i]).Bytes()) << i;
    EXPECT_EQ(Items(*v).Type(), CarouselType::CoverFlow2);
    CheckShown(*v);
    EXPECT_FALSE(ThumbnailProbe(*v).Shown());

    fs::copy_file(folder + "/p01.jpg", folder + "/sub/c.jpg");
    main.Clock().Advance(ThumbnailView::kNamesMs);
    main.RunUntilIdle();
    EXPECT_EQ(v->totalPath().size(), 48u);
    EXPECT_EQ(Items(*v).NumberOfItems(), 47);
    fs::remove(folder + "/sub/c.jpg");
    NotificationCenter::Default().Post(ThumbnailView::kDownloadSuccess);
    EXPECT_EQ(v->totalPath().size(), 47u);
    // A later getInstance reloads the carousel.
    fs::copy_file(folder + "/p01.jpg", folder + "/sub/d.jpg");
    NotificationCenter::Default().Post(ThumbnailView::kDownloadSuccess);
    EXPECT_EQ(ThumbnailView::getInstance(), v);
    EXPECT_EQ(Items(*v).NumberOfItems(), 48);
}

// Paging forward to the last picture and back: each page lands in buffer
// p mod 3, every item shows its own picture or the placeholder.
TEST_F(CarouselTest, PagesFollowTheCarouselBothWays) {
    auto v = ThumbnailView::getInstance();
    for (int i = 1; i < 47; ++i) {
        Items(*v).ScrollToItemAtIndex(i, true);
        EXPECT_EQ(v->oldItem(), i - 1);
        WaitLoads(*v);
        EXPECT_EQ(CheckShown(*v), 0) << i;
    }
    // The last page is page 2, in the last buffer.
    const auto last = v->getcurrentBufArray(2);
    ASSERT_EQ(last.size(), 7u);
    EXPECT_EQ(last[6]->Bytes(), Decoded("sub/b.jpg").Bytes());
    auto item = std::dynamic_pointer_cast<ThumbnailItemView>(Items(*v).ItemViewAtIndex(46));
    ASSERT_TRUE(item && item->picture());
    EXPECT_EQ(item->caption()->Text(), "sub/b.jpg");
    for (int i = 45; i >= 0; --i) {
        Items(*v).ScrollToItemAtIndex(i, true);
        WaitLoads(*v);
        EXPECT_EQ(CheckShown(*v), 0) << i;
    }
    item = std::dynamic_pointer_cast<ThumbnailItemView>(Items(*v).ItemViewAtIndex(0));
    ASSERT_TRUE(item && item->picture());
}

// Flipping fast while pages load in the background: the main loop reads
// the buffers meanwhile; nothing is read outside them.
TEST_F(CarouselTest, FastFlippingWhilePagesLoad) {
    auto v = ThumbnailView::getInstance();
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i < 47; ++i) {
            Items(*v).ScrollToItemAtIndex(i, true);
            main.RunUntilIdle();
            CheckShown(*v);
        }
        for (int i = 45; i >= 0; --i) {
            Items(*v).ScrollToItemAtIndex(i, true);
            main.RunUntilIdle();
            CheckShown(*v);
        }
    }
    WaitLoads(*v);
    // Pictures that vanish: the names shrink, the buffers stay, no reads outside.
    fs::remove_all(folder);
    v->getTotalPath();
    Items(*v).ReloadData();
    EXPECT_EQ(Items(*v).NumberOfItems(), 0);
}

TEST_F(CarouselTest, TapsAndButtonsReachTheHost) {
    auto host = std::make_shared<Host>();
    auto v = ThumbnailView::getInstance();
    v->setDelegate(host);
    Application::Shared().KeyWindow();
    Items(*v).ScrollToItemAtIndex(2, false);
    // Beside the centred picture: only the indicator goes.
    ProgressHud::Shared().Show("wait");
    v->DidSelectItemAtIndex(Items(*v), 3);
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(host->plays.empty());
    // The centred one, by a tap on its view.
    auto item = Items(*v).ItemViewAtIndex(2);
    Items(*v).Tap(item->Center());
    EXPECT_EQ(host->plays, (std::vector<std::string>{"0/p03.jpg/0"}));
    v->setIfRotate(true);
    Items(*v).Tap(item->Center());
    EXPECT_EQ(host->plays.size(), 1u);
    v->setIfRotate(false);

    v->showThView();
    EXPECT_TRUE(ThumbnailProbe(*v).Shown());
    ASSERT_TRUE(screen_kit::TapIn(*v, ThumbnailProbe(*v).BackButton()));
    EXPECT_EQ(host->backs, 1);
    EXPECT_FALSE(ThumbnailProbe(*v).Shown());
    v->showThView();
    ASSERT_TRUE(screen_kit::TapIn(*v, ThumbnailProbe(*v).ChangeButton()));
    EXPECT_TRUE(v->Hidden());
    EXPECT_FALSE(ThumbnailProbe(*v).Shown());
    // Without a host the back button leaves the view shown.
    v->setDelegate({});
    v->showThView();
    ASSERT_TRUE(screen_kit::TapIn(*v, ThumbnailProbe(*v).BackButton()));
    EXPECT_TRUE(ThumbnailProbe(*v).Shown());
}

TEST_F(CarouselTest, LoadStateDecidesWhatTheIndicatorSays) {
    auto v = ThumbnailView::getInstance();
    fs::copy_file(folder + "/p01.jpg", folder + "/sub/e.jpg");
    v->getTotalPath();
    const struct {
        int state;
        bool visible;
        HudKind kind;
        const char* text;
        int items;
    } rows[] = {{0, false, HudKind::Progress, "", 47},
                {1, true, HudKind::Error, "check resourse", 47},
                {2, true, HudKind::Error, "loading", 47},
                {3, true, HudKind::Success, "load success", 48}};
    for (const auto& r : rows) {
        ProgressHud::Shared().Dismiss();
        shared.device->imgLoadStatus = r.state;
        v->showThView();
        EXPECT_FALSE(v->Hidden());
        EXPECT_EQ(ProgressHud::Shared().IsVisible(), r.visible) << r.state;
        if (r.visible) {
            EXPECT_EQ(ProgressHud::Shared().GetKind(), r.kind) << r.state;
            EXPECT_EQ(ProgressHud::Shared().Status(), r.text) << r.state;
        }
        EXPECT_EQ(Items(*v).NumberOfItems(), r.items) << r.state;
    }
}

// The serial names one folder: "/", "." and ".." show nothing; an empty
// serial is the home folder itself. A picture that does not decode shows
// the placeholder.
TEST_F(CarouselTest, SerialIsOneFolderAndBrokenPicturesShowThePlaceholder) {
    const struct {
        const char* serial;
        size_t names;
    } rows[] = {{"/", 0}, {".", 0}, {"..", 0}, {"SER1/../SER1", 0}, {"NONE", 0}, {"", 47}, {"SER1", 47}};
    auto v = ThumbnailView::getInstance();
    for (const auto& r : rows) {
        shared.device->info->deviceSerialNo = r.serial;
        v->getTotalPath();
        EXPECT_EQ(v->totalPath().size(), r.names) << r.serial;
    }
    shared.device->info->deviceSerialNo = "";
    v->getTotalPath();
    EXPECT_EQ(v->totalPath().front(), "Documents/SER1/p01.jpg");

    ThumbnailView::Discard();
    shared.device->info->deviceSerialNo = "SER1";
    ASSERT_TRUE(support::WriteFile(folder + "/a_broken.jpg", "not a picture"));
    v = ThumbnailView::getInstance();
    auto item = std::dynamic_pointer_cast<ThumbnailItemView>(Items(*v).ItemViewAtIndex(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->caption()->Text(), "a_broken.jpg");
    EXPECT_EQ(item->picture(), nullptr);
    EXPECT_EQ(CheckShown(*v), 1);
}

// No pictures: no items, an empty first buffer. Exactly 20: the first page
// holds them all; moving forward asks for page 1, which stays empty.
TEST_F(CarouselTest, NoneAndExactlyTwentyPictures) {
    shared.device->info->deviceSerialNo = "EMPTY";
    auto v = ThumbnailView::getInstance();
    EXPECT_EQ(Items(*v).NumberOfItems(), 0);
    EXPECT_TRUE(v->getcurrentBufArray(0).empty());
    ThumbnailView::Discard();

    const std::string twenty = Sandbox::Current().Documents() + "/TWENTY";
    fs::create_directories(twenty);
    for (int i = 1; i <= 20; ++i) {
        char name[16];
        snprintf(name, sizeof name, "p%02d.jpg", i);
        fs::copy_file(Frames() + "/" + name, twenty + "/" + name);
    }
    shared.device->info->deviceSerialNo = "TWENTY";
    v = ThumbnailView::getInstance();
    EXPECT_EQ(v->getcurrentBufArray(0).size(), 20u);
    for (int i = 1; i < 20; ++i) {
        Items(*v).ScrollToItemAtIndex(i, true);
        WaitLoads(*v);
    }
    EXPECT_EQ(v->getcurrentBufArray(0).size(), 20u);
    EXPECT_TRUE(v->getcurrentBufArray(1).empty());
}

// The carousel's answers: wrap and spacing 1.05 times the default, no fade
// limit in the custom kind, and items turned by 22.5 degrees and pushed
// along the depth by their offset.
TEST_F(CarouselTest, CarouselOptionsAndItemPlaces) {
    auto v = ThumbnailView::getInstance();
    Carousel& c = Items(*v);
    EXPECT_FLOAT_EQ(static_cast<float>(c.ValueForOption(CarouselOption::Spacing)), 0.25f * 1.05f);
    EXPECT_EQ(c.ValueForOption(CarouselOption::Wrap), 0);
    EXPECT_EQ(c.ValueForOption(CarouselOption::Tilt), 0.9);
    c.SetType(CarouselType::Custom);
    EXPECT_EQ(c.ValueForOption(CarouselOption::FadeMax), 0);
    c.ReloadData();
    EXPECT_EQ(c.ItemWidth(), ThumbnailView::kItemWidth);
    const Transform3D t = c.TransformOfItem(2);
    const Transform3D want =
        Transform3D::Identity().Rotated(M_PI / 8, 0, 1, 0).Translated(0, 0, 2 * ThumbnailView::kItemWidth);
    EXPECT_TRUE(t == want);
    // A point on the item's right edge goes back in depth and towards the middle.
    double in[3] = {100, 0, 0}, out[3];
    Transform3D::Rotation(M_PI / 8, 0, 1, 0).Apply(in, out);
    EXPECT_NEAR(out[0], 100 * std::cos(M_PI / 8), 1e-9);
    EXPECT_NEAR(std::fabs(out[2]), 100 * std::sin(M_PI / 8), 1e-9);
}

}  // namespace
