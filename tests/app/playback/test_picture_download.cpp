// The device picture screen with the real SDK against the emulated device:
// today's search on opening, the three lists, the marks of local videos,
// paging by pulling, thumbnails after a flick, the download queue with its
// stop question, an existing local file, a chosen day and leaving.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "PictureDeviceFixture.h"
#include "app/files/FilesProbe.h"
#include "app/playback/DownLoadImageProbe.h"
#include "app/playback/DownLoadImageVC.h"
#include "app/playback/PlayVideoController.h"
#include "app/playback/PlayVideoProbe.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/Storage.h"
#include "support/ClockSpeed.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using namespace picture_test;
namespace fs = std::filesystem;

namespace {

class PictureScreenTest : public PictureDeviceTest {
protected:
    void SetUp() override {
        PictureDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        shared.pushSerial = kAddr;
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        PictureDeviceTest::TearDown();
        window.reset();
        root.reset();
    }
    // Opens the screen as the live view does and waits for today's answer.
    void Open(int rows) {
        screen = std::make_shared<DownLoadImageVC>();
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
        ASSERT_TRUE(
            main.RunUntil([&] { return Rows() == rows && !ProgressHud::Shared().IsVisible(); }, 30000));
    }
    DownLoadImageProbe Probe() const { return DownLoadImageProbe(*screen); }
    int Rows() { return Probe().Table().NumberOfRows(0); }
    std::shared_ptr<DownloadImgCell> Cell(int row) {
        return std::dynamic_pointer_cast<DownloadImgCell>(Probe().Table().CellForRow({0, row}));
    }
    // A person's tap on the row |row|.
    void Tap(int row) { ASSERT_TRUE(screen_kit::SelectRow(*screen, Probe().Table(), row)); }
    // The list moved by a person's finger.
    platform::TableView& Table() { return *screen_kit::Find<platform::TableView>(*screen, Probe().Table()); }
    // The file searches the device got, as their "BeginTime".
    std::vector<std::string> Searches() {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests()) {
            const std::string t = rec.packet.Text();
            if (t.find("OPFileQuery") == std::string::npos) continue;
            const size_t at = t.find("\"BeginTime\"");
            if (at == std::string::npos) continue;
            const size_t q = t.find('"', t.find(':', at) + 1);
            out.push_back(t.substr(q + 1, 19));
        }
        return out;
    }
    size_t Asked(const std::string& begin) {
        auto all = Searches();
        return static_cast<size_t>(std::count(all.begin(), all.end(), begin));
    }
    std::string Folder() { return Sandbox::Current().Documents() + "/DeviceCaptureImage/"; }
    // The local name of a picture of today at |second| with the mark "0".
    std::string LocalPath(int second) {
        char b[64];
        snprintf(b, sizeof b, "%s%04d-%02d-%02d %02d_%02d_%02d[0].jpg", kAddr, today.year, today.month,
                 today.day, second / 3600, second / 60 % 60, second % 60);
        return Folder() + b;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<DownLoadImageVC> screen;
};

// Opening searches today's pictures; the rows show time and kind, the
// three buttons switch the lists, a tap on the shown mode does nothing, and
// a local video of the same day and time marks its row.
TEST_F(PictureScreenTest, OpensOnTodaysPicturesInThreeLists) {
    AddPicture(3600, "H");
    AddPicture(7200, "A");
    AddPicture(10800, "M");
    AddPicture(14400, "R");
    char video[96];
    snprintf(video, sizeof video, "/x/RecordMp4/%04d-%02d-%02d 03_00_00.mp4", today.year, today.month,
             today.day);
    ASSERT_TRUE(
        WritePlistFile(Sandbox::Current().Documents() + "/moive.plist",
                       PValue(PValue::Array{PValue(std::string(video)), PValue(std::string("/short.mp4")),
                                            PValue(std::string("nofolder-2024-01-01 00_00_00"))})));
    Open(4);
    ASSERT_FALSE(Searches().empty());
    EXPECT_EQ(Searches()[0], today.At(0));
    EXPECT_EQ(Probe().Serial(), kAddr);
    EXPECT_EQ(LoginShowControl::getInstance().getShowID(), 1);
    const struct {
        int row;
        const char* title;
        const char* detail;
        bool marked;
    } rows[] = {{0, "04:00:00", "Common_Picture", false},
                {1, "03:00:00", "Detect_Picture", true},
                {2, "02:00:00", "Alarm_Picture", false},
                {3, "01:00:00", "Manual_Picture", false}};
    for (const auto& r : rows) {
        auto c = Cell(r.row);
        ASSERT_TRUE(c) << r.row;
        EXPECT_EQ(c->TitleLabel()->Text(), r.title);
        EXPECT_EQ(c->DetailLabel()->Text(), GUI::GUI_TS(r.detail));
        EXPECT_EQ(!c->Mark()->Hidden(), r.marked) << r.row;
        if (r.marked) {
            EXPECT_EQ(c->Mark()->Image(), "selected.png");
        }
        EXPECT_EQ(c->StopArea()->Tag(), r.row);
    }
    EXPECT_TRUE(Probe().AllBox().Selected());
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().DetectionArea()));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), "03:00:00");
    EXPECT_TRUE(Probe().DetectionBox().Selected());
    EXPECT_FALSE(Probe().AllBox().Selected());
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().ManualArea()));
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), "01:00:00");
    // The shown mode again: not even a reload.
    Cell(0)->TitleLabel()->SetText("untouched");
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().ManualArea()));
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), "untouched");
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().AllArea()));
    EXPECT_EQ(Rows(), 4);
}

// The queue: a tap starts the picture's download at once, a second tap on
// another row waits, the same row again does nothing; the first opens in
// the photo browser when complete and the second starts then. The stop
// area of a waiting row does nothing.
TEST_F(PictureScreenTest, QueueDownloadsOneAfterTheOtherAndOpensThePicture) {
    const std::string jpeg = Jpeg();
    AddPicture(3600, "H");
    AddPicture(7200, "H");
    media->SetDownload(std::string(16, 'h') + jpeg, 512, 4096);  // about a second each
    Open(2);
    Tap(0);
    ASSERT_EQ(Probe().Queue().size(), 1u);
    EXPECT_TRUE(Probe().Queue()[0].isDownload);
    EXPECT_GT(Probe().DownloadHandle(), 0);
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(ProgressHud::Shared().Mask(), HudMask::None);
    Tap(1);
    Tap(1);
    ASSERT_EQ(Probe().Queue().size(), 2u);
    EXPECT_FALSE(Probe().Queue()[1].isDownload);
    Cell(1)->StopArea()->SendActions(kTouchUpInside);
    EXPECT_EQ(TopAlert(), nullptr) << "only the head's stop area asks";
    // The first completes: the browser shows it; the second starts.
    ASSERT_TRUE(main.RunUntil(
        [&] {
            main.Clock().Advance(DownloadAndSearch::kCompleteDelayMs);
            return Probe().Browser() != nullptr;
        },
        30000));
    EXPECT_EQ(Probe().Browser()->Picture(), LocalPath(7200)) << "the completed row's picture";
    ASSERT_TRUE(Probe().Browser()->SourceView());
    EXPECT_TRUE(dynamic_cast<DownloadImgCell*>(Probe().Browser()->SourceView()->Superview()))
        << "it opens from the row's thumbnail";
    EXPECT_EQ(support::ReadFile(LocalPath(7200)), jpeg);
    auto list = ReadPlistFile(DownloadAndSearch::pictureFilePath());
    ASSERT_TRUE(list && list->type() == PValue::Type::Array);
    EXPECT_EQ(list->AsArray().front().AsString(), LocalPath(7200));
    ASSERT_EQ(Probe().Queue().size(), 1u);
    EXPECT_EQ(Probe().Queue()[0].path, 1);
    EXPECT_TRUE(Probe().Queue()[0].isDownload);
    ASSERT_TRUE(main.RunUntil(
        [&] {
            main.Clock().Advance(DownloadAndSearch::kCompleteDelayMs);
            return Probe().Queue().empty();
        },
        30000));
    EXPECT_EQ(support::ReadFile(LocalPath(3600)), jpeg);
    // A picture whose download started once opens without a new one.
    const PhotoBrowser* shown = Probe().Browser();
    Tap(0);
    ASSERT_TRUE(Probe().Browser());
    EXPECT_NE(Probe().Browser(), shown) << "a browser of its own";
    EXPECT_EQ(Probe().Browser()->Picture(), LocalPath(7200));
    EXPECT_TRUE(Probe().Queue().empty());
}

// The stop question on the running head: "Cancel" changes nothing; "OK"
// ends the download at the device, drops the head and starts the next.
// A picture already on the phone opens at once and empties the queue.
TEST_F(PictureScreenTest, StopQuestionEndsTheHeadAndExistingFilesOpenAtOnce) {
    const std::string jpeg = Jpeg();
    AddPicture(3600, "H", 64);
    AddPicture(7200, "H", 64);
    AddPicture(10800, "H", 64);
    media->SetDownload(std::string(16, 'h') + std::string(64 * 1024, 'x'), 1024, 2048);  // half a minute
    Open(3);
    Tap(0);
    Tap(1);
    const int64_t first = Probe().DownloadHandle();
    ASSERT_GT(first, 0);
    Cell(0)->StopArea()->SendActions(kTouchUpInside);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("warm prompt"));
    TopAlert()->PressButton(1);
    EXPECT_EQ(Probe().Queue().size(), 2u);
    EXPECT_EQ(Probe().DownloadHandle(), first);
    Cell(0)->StopArea()->SendActions(kTouchUpInside);
    ASSERT_TRUE(TopAlert());
    TopAlert()->PressButton(0);
    EXPECT_TRUE(
        support::WaitUntil([&] { return KIV_GetIntAttr(static_cast<int>(first), 0) == EE_OBJ_NOT_EXIST; }));
    ASSERT_EQ(Probe().Queue().size(), 1u);
    EXPECT_EQ(Probe().Queue()[0].path, 1);
    EXPECT_GT(Probe().DownloadHandle(), 0);
    EXPECT_NE(Probe().DownloadHandle(), first);
    // Row 2's picture is on the phone already: it opens, the queue empties.
    ASSERT_TRUE(MakeDirs(Folder()));
    ASSERT_TRUE(support::WriteFile(LocalPath(3600), jpeg));
    Tap(2);  // waits behind row 1
    ASSERT_EQ(Probe().Queue().size(), 2u);
    const int64_t second = Probe().DownloadHandle();
    Cell(1)->StopArea()->SendActions(kTouchUpInside);
    TopAlert()->PressButton(0);
    ASSERT_TRUE(Probe().Browser());
    EXPECT_EQ(Probe().Browser()->Picture(), LocalPath(3600));
    EXPECT_TRUE(Probe().Queue().empty());
    EXPECT_TRUE(
        support::WaitUntil([&] { return KIV_GetIntAttr(static_cast<int>(second), 0) == EE_OBJ_NOT_EXIST; }));
}

// Paging: a pull up past the list (8 pictures or more) asks from one second
// after the newest picture; with nothing newer the paging mark stays, so a
// further pull up sends nothing, until a pull down asks again.
TEST_F(PictureScreenTest, PullsPageFromTheNewestPicture) {
    for (int i = 0; i < 8; ++i) AddPicture(3600 + 60 * i, "M");
    Open(8);
    const std::string next = today.At(3600 + 7 * 60 + 1);
    const size_t before = Asked(next);  // the device layer's own next page
    const double bottom = 8 * DownLoadImageVC::kRowHeight - 620;
    const double up = std::max(bottom + 1, FootView::kTriggerOffset);
    Table().Drag(up);
    ASSERT_TRUE(main.RunUntil([&] { return Asked(next) == before + 1; }, 30000));
    EXPECT_TRUE(Probe().Refreshing());
    ASSERT_TRUE(main.RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Error; }, 30000));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("No_more_picture"));
    EXPECT_TRUE(Probe().Refreshing());
    main.Clock().Advance(DownloadAndSearch::kNoMoreMs);
    main.RunUntilIdle();
    Table().Drag(up);
    main.RunUntilIdle();
    EXPECT_EQ(Asked(next), before + 1) << "a further pull up sends nothing";
    EXPECT_EQ(Probe().Footer()->State(), PullState::Loading);
    // A new picture and a pull down: asked for and put in front.
    AddPicture(7200, "H");
    Table().Drag(-80);
    ASSERT_TRUE(main.RunUntil([&] { return Rows() == 9; }, 30000));
    EXPECT_EQ(Asked(next), before + 2);
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), "02:00:00");
    EXPECT_FALSE(Probe().Refreshing());
}

// Thumbnails come only after a flick has come to rest: the rows of one
// table height are fetched and shown; a new day empties lists and queue
// and searches that day.
TEST_F(PictureScreenTest, ThumbnailsAfterAFlickAndANewDay) {
    const std::string jpeg = Jpeg();
    files->SetPicture(jpeg);
    for (int i = 0; i < 3; ++i) AddPicture(3600 * (i + 1), "M");
    Open(3);
    main.RunUntilIdle();
    Table().Drag(0);  // a drag without deceleration asks for none
    main.RunUntilIdle();
    EXPECT_TRUE(files->PictureRequests().empty());
    Table().Fling(0);
    const std::string press = DownloadAndSearch::getPressPath();
    ASSERT_TRUE(main.RunUntil(
        [&] { return Cell(2) && Cell(2)->PictureView()->Image() == press + "/01:00:00Press.jpg"; }, 30000));
    EXPECT_EQ(files->PictureRequests().size(), 3u);
    EXPECT_EQ(Cell(0)->PictureView()->Image(), press + "/03:00:00Press.jpg");

    // A new day: the calendar, then that day's search with empty lists.
    media->SetDownload(std::string(16, 'h') + std::string(64 * 1024, 'x'), 1024, 2048);
    Tap(0);
    ASSERT_EQ(Probe().Queue().size(), 1u);
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().DateButton()));
    main.Clock().Advance(kTransitionMs + 1);
    auto calendar = std::dynamic_pointer_cast<CalendarViewController>(
        screen->PresentedViewController() ? screen->PresentedViewController()->shared_from_this() : nullptr);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(CalendarScreenProbe(*calendar).CloudType(), 2);
    const time_t y = ::time(nullptr) - 86400;
    struct tm lt {};
    localtime_r(&y, &lt);
    calendar->dateClickToSearchWithYear(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
    main.Clock().Advance(kTransitionMs + 1);
    char day[64];
    snprintf(day, sizeof day, "%04d-%02d-%02d 00:00:00", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
    ASSERT_TRUE(main.RunUntil([&] { return Asked(day) == 1; }, 30000));
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Probe().Queue().empty());
    EXPECT_EQ(Probe().DateLabel().Text(), std::to_string(lt.tm_mon + 1) + "-" + std::to_string(lt.tm_mday));
}

// Back ends the running download and the thumbnails, and closes.
TEST_F(PictureScreenTest, BackEndsTheDownloadAndCloses) {
    AddPicture(3600, "H", 64);
    media->SetDownload(std::string(16, 'h') + std::string(64 * 1024, 'x'), 1024, 2048);
    Open(1);
    Tap(0);
    const int64_t h = Probe().DownloadHandle();
    ASSERT_GT(h, 0);
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().BackButton()));
    EXPECT_TRUE(
        support::WaitUntil([&] { return KIV_GetIntAttr(static_cast<int>(h), 0) == EE_OBJ_NOT_EXIST; }));
    EXPECT_EQ(LoginShowControl::getInstance().getShowID(), 0);
    EXPECT_TRUE(DownloadAndSearch::getInstance().pictureLists()->empty());
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

}  // namespace

namespace {

// Picture names of the carousel and the spans they start.
TEST(CarouselSpanTest, PictureNamesGiveTheSpanToTheEndOfTheirDay) {
    struct {
        const char* name;
        bool ok;
        int h, m, s;
    } cases[] = {
        {"2016-05-09-08-05-03.jpg", true, 8, 5, 3},  {"sub/dir/2016-05-09-23-59-59.jpg", true, 23, 59, 59},
        {"2016-05-09-08-05.jpg", false, 0, 0, 0},    {"2016-05-09-08-05-xx.jpg", false, 0, 0, 0},
        {"2016-13-09-08-05-03.jpg", false, 0, 0, 0}, {"2016-05-09-24-00-00.jpg", false, 0, 0, 0},
        {"2016--09-08-05-03.jpg", false, 0, 0, 0},   {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto span = DownLoadImageVC::SpanOfPictureName(c.name);
        ASSERT_EQ(span.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(span->startTime.dwYear, 2016);
        EXPECT_EQ(span->startTime.dwMonth, 5);
        EXPECT_EQ(span->startTime.dwDay, 9);
        EXPECT_EQ(span->startTime.dwHour, c.h);
        EXPECT_EQ(span->startTime.dwMinute, c.m);
        EXPECT_EQ(span->startTime.dwSecond, c.s);
        EXPECT_EQ(span->endTime.dwDay, 9);
        EXPECT_EQ(span->endTime.dwHour, 23);
        EXPECT_EQ(span->endTime.dwMinute, 59);
        EXPECT_EQ(span->endTime.dwSecond, 59);
    }
}

// The carousel placed over the screen answers to it: a tap on the centred
// picture presents the player for the picture's moment to the end of its
// day; the carousel's back takes it off the screen.
TEST_F(PictureScreenTest, CarouselPlaysFromThePicturesMomentAndBackClosesIt) {
    shared.device->info = std::make_shared<DeviceInfomation>();
    shared.device->info->deviceSerialNo = std::string(kAddr);
    const std::string folder = Sandbox::Current().Documents() + "/" + kAddr;
    fs::create_directories(folder);
    Image img(8, 8, AlphaMode::NoneSkipLast);
    ASSERT_TRUE(WriteFileAtomically(folder + "/2016-05-09-08-05-03.jpg", *EncodeJpeg(img, 90)));
    AddPicture(3600, "H", 64);
    Open(1);
    screen->showModalView();
    auto carousel = ThumbnailView::getInstance();
    ASSERT_EQ(carousel->Superview(), screen->GetView().get());
    ASSERT_EQ(carousel->totalPath().size(), 1u);
    auto* items = screen_kit::FindIn<Carousel>(*carousel, ThumbnailProbe(*carousel).Carousel());
    ASSERT_NE(items, nullptr);
    carousel->DidSelectItemAtIndex(*items, items->CurrentItemIndex());
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    auto* nav = dynamic_cast<NavigationController*>(screen->PresentedViewController());
    ASSERT_NE(nav, nullptr);
    auto player = std::dynamic_pointer_cast<PlayVideoController>(nav->TopViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(PlayVideoProbe(*player).SpanSeconds(), 15 * 3600 + 54 * 60 + 56);
    EXPECT_GT(PlayVideoProbe(*player).Handle(), 0);
    nav->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    ASSERT_TRUE(screen_kit::TapIn(*carousel, ThumbnailProbe(*carousel).BackButton()));
    EXPECT_EQ(carousel->Superview(), nullptr);
    ThumbnailView::Discard();
}

}  // namespace
