// The playback building blocks without a device: the cover strip (alone and
// inside the record time bar), the time range chooser, the file and time
// rows, the cloud video list and the box blur of its pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "api_test_util.h"
#include "app/playback/ChoiseTimeView.h"
#include "app/playback/CoverView.h"
#include "app/playback/FileTimeCells.h"
#include "app/playback/PlaybackProbe.h"
#include "app/playback/RecordTimeBar.h"
#include "app/playback/RemoteViewControllerProbe.h"
#include "app/playback/VideoNameViewController.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Gestures.h"
#include "platform/Notifications.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

class PartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        NotificationCenter::Default().AddObserver(
            this, CoverView::kCenterViewData, [this](const Notification& n) {
                const PValue* info = std::any_cast<PValue>(&n.userInfo);
                ASSERT_NE(info, nullptr);
                posted.push_back(info->Find("startTimeOfView")->AsString() + "/" +
                                 info->Find("playStatus")->AsString());
            });
    }
    void TearDown() override {
        NotificationCenter::Default().RemoveObserver(this);
        // Screens shown by a case go before the platform does.
        if (root->PresentedViewController()) root->DismissViewController(false);
        Settle();
    }

    // Lets every animation and settling end.
    void Settle() {
        main.Clock().Advance(1000);
        main.RunUntilIdle();
        View::RunDisplayPass();
    }

    static CollectionModel Card(int startMinutes, const std::string& caption) {
        CollectionModel m;
        if (startMinutes >= 0)
            m.model = std::make_shared<ZVProgressModel>(ZVProgressModel{1, startMinutes, 0});
        m.videoString = caption;
        m.imageName = "card.png";
        return m;
    }

    // A strip of the recordings "a" (01:15) and "b" (10:00) and the live
    // tile, laid out (the live tile centred); what that posted is cleared.
    std::shared_ptr<CoverView> StripOfThree() {
        auto strip = CoverView::initWithFrame({0, 10, kScreenWidth, 50});
        window->AddSubview(strip);
        strip->setData({Card(75, "a"), Card(600, "b"), Card(-1, "online")});
        Settle();
        posted.clear();
        return strip;
    }

    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::vector<std::string> posted;
};

// ---- cover strip ----

TEST(CoverScaleTest, FullAtTheMiddleAndSmallAtTheEdges) {
    const double s = kScreenWidth, w = s / 3;
    const struct {
        double x, scale;
    } rows[] = {{s / 3, 1.0}, {s / 6, 0.8}, {s / 2, 0.8}, {0, 0.6}, {s - w, 0.6}, {-20, 0.6}, {s, 0.6}};
    for (const auto& r : rows) EXPECT_NEAR(CoverView::ScaleAt(r.x, w), r.scale, 1e-9) << r.x;
}

// Three cards: five slots, the live card centred after layout; centring a
// card posts its start in seconds and its caption; the scale follows.
TEST_F(PartsTest, StripLaysOutCentresAndAnnounces) {
    auto strip = CoverView::initWithFrame({0, 10, kScreenWidth, 50});
    window->AddSubview(strip);
    strip->setData({Card(75, "playback"), Card(600, "playback"), Card(-1, "online")});
    Settle();
    EXPECT_DOUBLE_EQ(strip->scrollView()->ContentSize().width, 5 * kScreenWidth / 3);
    const auto cards = strip->tiles();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(strip->scrollView()->Subviews().size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->numberOfThisView(), i + 1);
        EXPECT_EQ(cards[i]->Tag(), i + 11);
    }
    ASSERT_NE(strip->centerView(), nullptr);
    EXPECT_EQ(strip->centerView()->numberOfThisView(), 3);
    // The live card has no span: it posts 0.
    EXPECT_EQ(posted, (std::vector<std::string>{"0/online"}));
    EXPECT_NEAR(cards[2]->GetTransform().a, 1.0, 1e-9);
    EXPECT_NEAR(cards[1]->GetTransform().a, 0.6, 1e-9);
    EXPECT_TRUE(cards[1]->selectBtn()->Hidden());
    EXPECT_FALSE(cards[2]->selectBtn()->Hidden());

    strip->scrollToIndexView(1);
    Settle();
    EXPECT_EQ(posted.back(), "4500/playback");
    EXPECT_EQ(strip->centerView(), cards[0].get());
    EXPECT_NEAR(cards[0]->GetTransform().a, 1.0, 1e-9);
    EXPECT_FALSE(cards[0]->selectBtn()->Hidden());
    EXPECT_TRUE(cards[2]->selectBtn()->Hidden());
    // A tap on a card centres it.
    cards[1]->Tap({5, 5});
    Settle();
    EXPECT_EQ(posted.back(), "36000/playback");
    EXPECT_EQ(strip->centerView(), cards[1].get());

    // No card: nothing moves, nothing is posted.
    const size_t count = posted.size();
    strip->scrollToIndexView(-1);
    strip->scrollToIndexView(9);
    strip->scrollToIndexView(0);
    Settle();
    EXPECT_EQ(posted.size(), count);
    EXPECT_EQ(strip->centerView(), cards[1].get());

    // A picture for card 2 reaches that card and its model only.
    auto picture = std::make_shared<Image>(4, 4);
    strip->setRemoteImage(picture, 2);
    EXPECT_EQ(CoverItemProbe(*cards[1]).Picture().Picture(), picture);
    EXPECT_EQ(CoverItemProbe(*cards[0]).Picture().Picture(), nullptr);
    EXPECT_EQ(CoverItemProbe(*cards[2]).Picture().Picture(), nullptr);
    EXPECT_EQ(strip->data()[1].image, picture);
    EXPECT_EQ(strip->data()[0].image, nullptr);
    strip->setRemoteImage(picture, 5);  // no card, no model: nothing
    // The live picture goes to the card captioned "online".
    auto live = std::make_shared<Image>(2, 2);
    strip->setLiveImage(live);
    EXPECT_EQ(CoverItemProbe(*cards[2]).Picture().Picture(), live);
    EXPECT_EQ(strip->liveImage(), live);
}

// Coming to rest after a drag centres the card nearest the middle.
TEST_F(PartsTest, StripComingToRestCentresACard) {
    auto strip = StripOfThree();
    strip->scrollView()->DragTo({10, 0});
    Settle();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), "4500/a");
    EXPECT_EQ(strip->centerView()->numberOfThisView(), 1);
    EXPECT_DOUBLE_EQ(strip->scrollView()->ContentOffset().x, 0);
}

// A touch that begins on a side tile centres that tile at once, with its
// play button the only one shown, and goes on to the strip, which follows
// the finger from there. The play button takes a touch itself and hides
// until the strip centres its tile again.
TEST_F(PartsTest, TouchBeganOnATileCentresItAndTheStripStillScrolls) {
    auto strip = StripOfThree();
    const auto tiles = strip->tiles();
    ASSERT_EQ(tiles.size(), 3u);
    ScrollView& scroller = *strip->scrollView();
    const double slot = kScreenWidth / 3, middle = kScreenWidth / 2 - slot / 2;
    // The middle of the second tile (slot 2), the live tile being centred.
    const Point down{2.5 * slot - scroller.ContentOffset().x, 35};
    const Point moved{down.x - 40, down.y};
    DeliverTouch(TouchPhase::Began, {down});
    EXPECT_TRUE(posted.empty());  // still a tap or a drag
    const TouchResult r = DeliverTouch(TouchPhase::Moved, {moved});
    EXPECT_EQ(posted, (std::vector<std::string>{"36000/b"}));
    EXPECT_EQ(strip->centerView(), tiles[1].get());
    EXPECT_TRUE(tiles[0]->selectBtn()->Hidden());
    EXPECT_FALSE(tiles[1]->selectBtn()->Hidden());
    EXPECT_TRUE(tiles[2]->selectBtn()->Hidden());
    EXPECT_EQ(r.taker.get(), &scroller);
    EXPECT_DOUBLE_EQ(scroller.ContentOffset().x, 2 * slot - middle + 40);
    DeliverTouch(TouchPhase::Ended, {moved});
    Settle();
    ASSERT_NE(strip->centerView(), nullptr);
    EXPECT_DOUBLE_EQ(scroller.ContentOffset().x, strip->centerView()->numberOfThisView() * slot - middle);

    strip->scrollToIndexView(2);
    Settle();
    ASSERT_FALSE(tiles[1]->selectBtn()->Hidden());
    const size_t count = posted.size();
    const Point button{kScreenWidth / 2, 35};
    DeliverTouch(TouchPhase::Began, {button});
    EXPECT_EQ(DeliverTouch(TouchPhase::Ended, {button}).taker, tiles[1]->selectBtn());
    Settle();
    EXPECT_TRUE(tiles[1]->selectBtn()->Hidden());
    EXPECT_EQ(posted.size(), count);  // the tile's action did not run
    strip->scrollToIndexView(2);
    EXPECT_FALSE(tiles[1]->selectBtn()->Hidden());
}

// Mode 1: the playback card and the live card whatever the list; nothing is posted.
TEST_F(PartsTest, StripModeOneHasTwoFixedCards) {
    auto strip = CoverView::initWithFrame({0, 10, kScreenWidth, 50});
    window->AddSubview(strip);
    strip->setEquement(1);
    strip->setData({Card(1, "x"), Card(2, "y"), Card(3, "z")});
    ASSERT_EQ(strip->data().size(), 2u);
    EXPECT_EQ(strip->data()[0].videoString, "fuc_playback");
    EXPECT_EQ(strip->data()[0].imageName, "list_item_monitor_bg(1).png");
    EXPECT_EQ(strip->data()[1].videoString, "online");
    EXPECT_EQ(strip->data()[1].imageName, "bg3.png");
    EXPECT_EQ(strip->data()[1].model, nullptr);
    strip->SetNeedsLayout();
    Settle();
    strip->scrollToIndexView(1);
    Settle();
    EXPECT_EQ(strip->centerView()->numberOfThisView(), 1);
    EXPECT_TRUE(posted.empty());
    auto picture = std::make_shared<Image>(4, 4);
    strip->setRemoteImage(picture, 1);
    EXPECT_EQ(strip->remoteImage(), picture);
}

// Inside the time bar: 10:00-10:02 and live give two cards; resting on the
// first posts 36000.
TEST_F(PartsTest, TimeBarStripPostsTheFirstRecordsStart) {
    auto bar = ZVPregressViewAndCollectionView::initWithFrame({0, 0, kScreenWidth, 200});
    window->AddSubview(bar);
    bar->setDataArray({{1, 600, 601}, {1, 601, 602}});
    Settle();
    auto* strip = screen_kit::FindIn<CoverView>(*bar, RecordTimeBarProbe(*bar).Strip());
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->tiles().size(), 2u);
    EXPECT_EQ(CoverItemProbe(*strip->tiles()[1]).Caption().Text(), "online");
    posted.clear();
    strip->scrollView()->DragTo({0, 0});
    Settle();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), "36000/fuc_playback");
}

// The time bar names the pictures of its strip's first two tiles by tag:
// 11 the first recording's, 12 the next (here the live tile); no name
// changes nothing.
TEST_F(PartsTest, TimeBarNamesTilePicturesByTag) {
    auto bar = ZVPregressViewAndCollectionView::initWithFrame({0, 0, kScreenWidth, 200});
    window->AddSubview(bar);
    bar->setDataArray({{1, 600, 601}});
    Settle();
    auto* strip = screen_kit::FindIn<CoverView>(*bar, RecordTimeBarProbe(*bar).Strip());
    ASSERT_TRUE(strip);
    const auto tiles = strip->tiles();
    ASSERT_EQ(tiles.size(), 2u);
    bar->changebackvideoimage("back.png");
    bar->changelivevideoiamge("live.png");
    bar->changelivevideoiamge("");
    EXPECT_EQ(CoverItemProbe(*tiles[0]).Picture().Image(), "back.png");
    EXPECT_EQ(CoverItemProbe(*tiles[1]).Picture().Image(), "live.png");
}

// ---- time range chooser ----

struct ChooserEvents : ChoiseTimeViewDelegate {
    void moveLeftScrollView(double f) override { left.push_back(f); }
    void moveRightScrollView(double f) override { right.push_back(f); }
    void showDataPickerView() override { ++pickers; }
    std::vector<double> left, right;
    int pickers = 0;
};

TEST_F(PartsTest, ChooserShowsThePointerAndDragsWithinItsHalf) {
    auto view = ChoiseTimeView::initWithFrame({0, 0, 320, 100});
    auto events = std::make_shared<ChooserEvents>();
    view->setDelegate(events);
    window->AddSubview(view);
    // The bar is 300 wide around x 160; the handles start at 80 and 240.
    EXPECT_EQ(view->bottomView()->Frame().width, 300);
    EXPECT_EQ(view->leftScrollView()->Center().x, 80);
    EXPECT_EQ(view->rightScrollView()->Center().x, 240);
    EXPECT_EQ(view->progressView()->Frame().width, 160);
    EXPECT_EQ(view->leftScrollView()->Tag(), 32);
    EXPECT_EQ(view->firstLabel()->Frame().x, 10);
    EXPECT_DOUBLE_EQ(view->secondLabel()->Frame().x + view->secondLabel()->Frame().width, 310);
    EXPECT_DOUBLE_EQ(view->firstLabel()->Frame().y + view->firstLabel()->Frame().height,
                     view->leftScrollView()->Frame().y);
    auto fig = view->figView();
    EXPECT_TRUE(fig->Hidden());

    // The centre time: the picker only.
    const Point centre = view->centerLabel()->Center();
    DeliverTouchPath({centre});
    EXPECT_EQ(events->pickers, 1);
    EXPECT_TRUE(fig->Hidden());
    EXPECT_EQ(view->curScrollView(), nullptr);

    // A touch on the begin handle (not the pointer) only shows the pointer under it.
    DeliverTouchPath({{80, 50}, {100, 50}, {120, 50}});
    EXPECT_FALSE(fig->Hidden());
    EXPECT_EQ(fig->Center().x, 80);
    EXPECT_EQ(view->leftScrollView()->Center().x, 80);
    EXPECT_TRUE(events->left.empty());
    // Another tap on the left changes nothing; one on the right moves the pointer.
    view->Tap({30, 90});
    EXPECT_EQ(fig->Center().x, 80);
    view->Tap({300, 90});
    EXPECT_EQ(fig->Center().x, 240);
    view->Tap({30, 90});
    EXPECT_EQ(fig->Center().x, 80);

    // Dragging the pointer drags the begin handle; past the middle or the
    // bar's end it stays.
    const double y = fig->Center().y;
    DeliverTouchPath({{80, y}, {100, y}, {120, y}, {159, y}, {170, y}, {5, y}});
    EXPECT_EQ(view->curScrollView(), view->leftScrollView().get());
    EXPECT_EQ(view->leftScrollView()->Center().x, 159);
    ASSERT_EQ(events->left.size(), 3u);
    EXPECT_NEAR(events->left[1], 40.0 / 300, 1e-9);
    EXPECT_NEAR(events->left.back(), 1.0 / 300, 1e-9);
    EXPECT_DOUBLE_EQ(view->progressView()->Frame().x, 157);
    EXPECT_DOUBLE_EQ(view->progressView()->Frame().width, 240 - 159);
    // The pointer hides a second after the finger lifts.
    EXPECT_FALSE(fig->Hidden());
    main.Clock().Advance(ChoiseTimeView::kHideAfterMs);
    main.RunUntilIdle();
    EXPECT_TRUE(fig->Hidden());

    // The end handle: beyond the bar's right end nothing moves.
    view->Tap({300, 90});
    DeliverTouchPath({{240, y}, {280, y}, {315, y}, {150, y}});
    EXPECT_EQ(view->rightScrollView()->Center().x, 280);
    ASSERT_EQ(events->right.size(), 1u);
    EXPECT_NEAR(events->right[0], -120.0 / 300, 1e-9);
    EXPECT_DOUBLE_EQ(view->progressView()->Frame().width, 280 - 159);
    EXPECT_DOUBLE_EQ(view->progressView()->Frame().x, 157);
}

// ---- file and time rows ----

std::string CentreText(DownloadRing& ring) {
    auto* l = dynamic_cast<Label*>(ring.centralView().get());
    return l ? l->Text() : "";
}

std::string CentreImage(DownloadRing& ring) {
    auto* v = dynamic_cast<ImageView*>(ring.centralView().get());
    return v ? v->Image() : "";
}

TEST_F(PartsTest, FileRowShowsItsProgressLooks) {
    FileTableCell cell("file");
    EXPECT_EQ(cell.Frame().height, 70);
    EXPECT_EQ(cell.ZV_imageView()->Frame().x, 20);
    EXPECT_EQ(cell.ZV_imageView()->Frame().width, 50);
    auto ring = cell.progressView();
    EXPECT_NEAR(ring->Frame().width, 50.0 * 2 / 3, 1e-9);
    EXPECT_EQ(CentreImage(*ring), "downloadImage.png");
    EXPECT_EQ(ring->tintColor().a, 0);
    cell.setImage("a.png");
    cell.setImage(std::nullopt);
    EXPECT_EQ(cell.ZV_imageView()->Image(), "a.png");

    const struct {
        double p;
        const char* text;
    } rows[] = {{0.5, "50%"}, {0.004, " 0%"}, {1, "100%"}, {0.123, "12%"}};
    for (const auto& r : rows) {
        cell.setProgress(r.p);
        EXPECT_EQ(CentreText(*ring), r.text) << r.p;
    }
    EXPECT_EQ(ring->tintColor().r, Color::RGB(17, 114, 197).r);
    const struct {
        void (FileTableCell::*reset)();
        const char* picture;
    } looks[] = {{&FileTableCell::resetDownloadState, "downloadImg.png"},
                 {&FileTableCell::resetWaitState, "waitImage.png"},
                 {&FileTableCell::resetDoneState, "doneImage.png"}};
    for (const auto& l : looks) {
        (cell.*l.reset)();
        EXPECT_EQ(CentreImage(*ring), l.picture);
        EXPECT_EQ(ring->tintColor().a, 0);
    }
    // After done a new progress turns the ring blue again with the percentage.
    cell.setProgress(0.25);
    EXPECT_EQ(CentreText(*ring), "25%");
    EXPECT_EQ(ring->tintColor().a, 1);
    EXPECT_EQ(cell.fileSize()->Alignment(), TextAlignment::Right);
}

TEST_F(PartsTest, TimeRowStartsWithSampleTimesAndABlueRing) {
    TimeTableCell cell("time");
    EXPECT_EQ(cell.Frame().height, 70);
    EXPECT_EQ(cell.startTime()->Text(), "Start: 2014-12-23 15:15:52");
    EXPECT_EQ(cell.endTime()->Text(), "End: 2014-12-23 15:15: 59");
    auto ring = cell.progressView();
    EXPECT_EQ(ring->tintColor().a, 1);
    ring->setProgress(0.5);
    auto* label = dynamic_cast<Label*>(ring->centralView().get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text(), "50%");
    EXPECT_DOUBLE_EQ(label->Center().x, ring->Bounds().width / 2);
    cell.setImage(std::nullopt);
    EXPECT_EQ(cell.imageView()->Image(), "");
}

// ---- cloud video list ----

TEST(CloudListTest, MediaTypeIsTheEntrysIntegerValue) {
    const struct {
        PValue value;
        int want;
    } rows[] = {{PValue(std::string("7")), 7},     {PValue(int64_t{3}), 3}, {PValue(std::string("abc")), 0},
                {PValue(std::string(" 12x")), 12}, {PValue(2.9), 2},        {PValue(std::string("-4")), -4},
                {PValue(std::string("")), 0}};
    for (const auto& r : rows) {
        PValue::Dict entry{{"MEDIA_TYPE", r.value}};
        EXPECT_EQ(VideoNameViewController::MediaTypeOf(entry), r.want);
    }
    EXPECT_EQ(VideoNameViewController::MediaTypeOf({}), 0);
}

TEST_F(PartsTest, CloudListOpensCloudPlaybackForTheChosenRow) {
    LoginShowControl::getInstance().setLoginType(0);
    auto list = std::make_shared<VideoNameViewController>();
    root->PresentViewController(list, false);
    Settle();
    EXPECT_EQ(TopAlert(), nullptr);
    const MyNavigationBar* bar = VideoNameProbe(*list).NavigationBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->TitleLabel()->Text(), "Video_Cloud");
    // Without a list there is nothing to choose.
    auto table = list->tableView();
    EXPECT_EQ(table->Superview(), nullptr);
    list->GetView()->AddSubview(table);
    table->ReloadData();
    EXPECT_EQ(table->NumberOfRows(0), 0);

    list->setDataArray(
        {{{"MEDIA_NAME", PValue(std::string("clip one"))}, {"MEDIA_TYPE", PValue(std::string("x"))}},
         {{"MEDIA_NAME", PValue(std::string("clip two"))}, {"MEDIA_TYPE", PValue(int64_t{4})}}});
    table->ReloadData();
    View::RunDisplayPass();
    ASSERT_EQ(table->NumberOfRows(0), 2);
    EXPECT_EQ(table->RectForRow({0, 1}).height, 240);
    auto cell = table->CellForRow({0, 1});
    ASSERT_NE(cell, nullptr);
    auto* picture = dynamic_cast<BlurredImageView*>(cell->ContentView()->Subviews().at(0).get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Image(), "bg3.png");
    EXPECT_DOUBLE_EQ(picture->blur(), 0.15);
    auto* name = dynamic_cast<Label*>(picture->Subviews().at(0).get());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Text(), "clip two");
    EXPECT_DOUBLE_EQ(name->Frame().x + name->Frame().width, picture->Bounds().width - 10);

    table->SelectRow({0, 0});
    auto* remote = dynamic_cast<RemoteViewController*>(list->PresentedViewController());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(RemoteViewControllerProbe(*remote).Source().mediaName, "clip one");
    EXPECT_EQ(RemoteViewControllerProbe(*remote).Source().playModel, 1);
}

TEST_F(PartsTest, CloudListOnAHotspotSaysSoAndGoesBack) {
    LoginShowControl::getInstance().setLoginType(1);
    auto list = std::make_shared<VideoNameViewController>();
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    root->PresentViewController(nav, false);
    nav->PushViewController(list, false);
    Settle();
    auto alert = TopAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->Tag(), VideoNameViewController::kModeAlertTag);
    EXPECT_EQ(alert->Message(), "The_current_mode_does_not_support_this_feature");
    alert->PressButton(0);
    Settle();
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
    LoginShowControl::getInstance().setLoginType(0);
}

TEST_F(PartsTest, CloudListBackStopsTheSetUpAndCloses) {
    LoginShowControl::getInstance().setLoginType(0);
    auto list = std::make_shared<VideoNameViewController>();
    root->PresentViewController(list, false);
    Settle();
    ASSERT_TRUE(screen_kit::Press(*list, *VideoNameProbe(*list).NavigationBar()->LeftButton()));
    Settle();
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

// ---- box blur ----

TEST(BoxBlurTest, SizesAndThePythonReference) {
    EXPECT_EQ(BoxBlurSize(0.15), 7);
    EXPECT_EQ(BoxBlurSize(0), 1);
    EXPECT_EQ(BoxBlurSize(1), 41);
    EXPECT_EQ(BoxBlurSize(-1), 21);
    EXPECT_EQ(BoxBlurSize(NAN), 21);
    EXPECT_TRUE(BoxBlur(Image(), 0.15).Empty());

    // A picture of stripes and noise (fixed seed).
    const int w = 37, h = 23;
    Image src(w, h, AlphaMode::Last);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            uint8_t* p = src.MutableRow(y) + x * 4;
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(seed >> 16);
            p[2] = (y / 3) % 2 ? 255 : 0;
            p[3] = static_cast<uint8_t>(200 + x % 50);
        }
    EXPECT_EQ(BoxBlur(src, 0).Bytes(), src.Bytes());
    support::TempDir dir;
    for (double amount : {0.15, 0.1}) {
        const Image out = BoxBlur(src, amount);
        ASSERT_EQ(out.Width(), w);
        EXPECT_EQ(out.Alpha(), AlphaMode::Last);
        ASSERT_TRUE(
            support::WriteFile(dir.File("in.rgba"), std::string(src.Bytes().begin(), src.Bytes().end())));
        ASSERT_TRUE(
            support::WriteFile(dir.File("out.rgba"), std::string(out.Bytes().begin(), out.Bytes().end())));
        const std::string cmd = std::string("python3 ") + support::SourcePath(BOX_BLUR_SCRIPT) + " " +
                                std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(amount) +
                                " " + dir.File("in.rgba") + " " + dir.File("out.rgba");
        EXPECT_EQ(std::system(cmd.c_str()), 0) << amount;
    }
}

}  // namespace
