// The day both playback screens play: its titles, a record chosen by its
// day text, the play request with and without a seek, the ruler's slots
// around the cursor at both scales, the drag held within the day and the
// second a seek reads back from the label; the tool bar's buttons and the
// recorder's count and lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "LocalNoon.h"
#include "api_test_util.h"
#include "app/playback/DayPlayback.h"
#include "app/playback/PlaybackProbe.h"
#include "app/playback/PlaybackRecorder.h"
#include "app/playback/PlaybackToolBar.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/ResultBridge.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

TEST(DayPlaybackTest, DayTitlesAndChoices) {
    AppContext launch;
    DayPlayback d(launch);
    d.StartOn(LocalNoon(2024, 3, 5));
    EXPECT_EQ(d.Chosen().year, 2024);
    EXPECT_EQ(d.FirstTitle(), "03-05");
    EXPECT_EQ(d.ChosenTitle(), "3-5");
    EXPECT_FALSE(d.SeekPending());
    struct {
        int second;
        const char* text;
        bool taken;
        int year, month, day, seek;
    } const cases[] = {
        {3600, "2024-07-09 01:00:00", true, 2024, 7, 9, 3600},
        {90000, "2024-07-09", true, 2024, 7, 9, 86399},  // held within the day
        {-5, "2025-01-31 00:00:00", true, 2025, 1, 31, 0},
        {100, "bad", false, 2024, 3, 5, 0},  // no date: nothing changes
        {100, "", false, 2024, 3, 5, 0},
    };
    for (const auto& c : cases) {
        DayPlayback day(launch);
        day.StartOn(LocalNoon(2024, 3, 5));
        EXPECT_EQ(day.ChooseRecord(c.second, c.text), c.taken) << c.text;
        EXPECT_EQ(day.Chosen().year, c.year) << c.text;
        EXPECT_EQ(day.Chosen().month, c.month) << c.text;
        EXPECT_EQ(day.Chosen().day, c.day) << c.text;
        EXPECT_EQ(day.SeekPending(), c.taken) << c.text;
        EXPECT_EQ(day.SeekSecond(), c.seek) << c.text;
    }
    // A day from the calendar plays from its start.
    d.ChooseRecord(500, "2024-07-09");
    d.Choose(2023, 12, 31);
    EXPECT_EQ(d.ChosenTitle(), "12-31");
    EXPECT_EQ(d.SeekSecond(), 0);
    EXPECT_EQ(d.Midnight(), LocalNoon(2023, 12, 31) - 12 * 3600);
}

TEST(DayPlaybackTest, PlayRequestTakesThePendingSeek) {
    AppContext launch;
    DayPlayback d(launch);
    d.StartOn(LocalNoon(2024, 3, 5));
    D264_AVI_FINDINFO f = d.TakePlayRequest(3, 1);
    EXPECT_EQ(f.nChannelN0, 3);
    EXPECT_EQ(f.StreamType, 1);
    EXPECT_EQ(f.nFileType, 0);
    EXPECT_EQ(f.startTime.dwYear, 2024);
    EXPECT_EQ(f.startTime.dwHour, 0);
    EXPECT_EQ(f.endTime.dwHour, 23);
    EXPECT_EQ(f.endTime.dwSecond, 59);
    d.SeekTo(3725);
    f = d.TakePlayRequest(0, 0);
    EXPECT_EQ(f.startTime.dwHour, 1);
    EXPECT_EQ(f.startTime.dwMinute, 2);
    EXPECT_EQ(f.startTime.dwSecond, 5);
    EXPECT_FALSE(d.SeekPending()) << "the request takes the seek";
    EXPECT_EQ(d.TakePlayRequest(0, 0).startTime.dwHour, 0);
}

class DayRulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        day.SetSlots(RecordSlots::EmptyDay());
        ruler = MyProgressView::initWithFrame({0, 0, kScreenWidth, 100});
        label = std::make_shared<Label>(Rect{0, 0, 100, 30}, "");
        day.AttachRuler(ruler, label);
    }
    api_test::PlatformScope main;
    AppContext launch;
    DayPlayback day{launch};
    std::shared_ptr<MyProgressView> ruler;
    std::shared_ptr<Label> label;
};

// Half the screen's width each way: 4800 s on the minute scale, 14400 s on
// the hour scale; the middle slot is the first that holds the second.
TEST_F(DayRulerTest, SlotsAroundTheCursor) {
    struct {
        int unit;
        int second;
        int middle, left, right;
    } const cases[] = {
        {1, 670 * 60, 669, 588, 751},
        {0, 670 * 60, 669, 428, 911},
        {1, 0, 0, 0, 81},
        {1, 86400, 1439, 1358, 1439},
    };
    for (const auto& c : cases) {
        day.SetUnit(c.unit);
        day.SetCursor(static_cast<float>(c.second));
        day.ShowCursor();
        EXPECT_EQ(day.MiddleSlot(), c.middle) << c.unit << " " << c.second;
        EXPECT_EQ(day.LeftSlot(), c.left) << c.unit << " " << c.second;
        EXPECT_EQ(day.RightSlot(), c.right) << c.unit << " " << c.second;
        EXPECT_EQ(MyProgressProbe(*ruler).MiddleSpan(), c.middle);
        EXPECT_EQ(MyProgressProbe(*ruler).From(), c.left);
        EXPECT_EQ(MyProgressProbe(*ruler).To(), c.right);
    }
}

// A finger moving right goes back in the day: 30 s a point on the minute
// scale, 90 s on the hour scale, held at either end of the day; the label
// follows and a seek reads its second back.
TEST_F(DayRulerTest, DragHeldWithinTheDay) {
    struct {
        int unit;
        float from;
        double dx;
        float to;
        const char* label;
    } const cases[] = {
        {1, 36000, -32, 36960, "10:16:00"}, {1, 36000, 40, 34800, "09:40:00"},
        {0, 36000, -10, 36900, "10:15:00"}, {1, 100, 50, 0, "00:00:00"},
        {1, 86000, -50, 86400, "24:00:00"},
    };
    for (const auto& c : cases) {
        day.SetUnit(c.unit);
        day.SetCursor(c.from);
        day.DragBy(c.dx);
        EXPECT_EQ(day.Cursor(), c.to) << c.from << " " << c.dx;
        EXPECT_EQ(label->Text(), c.label);
        EXPECT_EQ(day.ShownSecond(), static_cast<int>(c.to));
    }
    // A label without a time: the cursor's second.
    label->SetText("");
    day.SetCursor(1234.5f);
    EXPECT_EQ(day.ShownSecond(), 1234);
}

TEST(DayPlaybackTest, RulerTouchesAreLowOnTheScreen) {
    const double edge = 0.8 * kScreenWidth + 64;
    EXPECT_FALSE(DayPlayback::IsRulerTouch({160, edge - 0.5}));
    EXPECT_TRUE(DayPlayback::IsRulerTouch({160, edge}));
    EXPECT_TRUE(DayPlayback::IsRulerTouch({0, kScreenHeight}));
}

// The bar's buttons in their order (the record list's only for a device),
// each calling its action, the full-screen bar's too; the captured files'
// list grows by one a capture.
TEST(PlaybackToolBarTest, ButtonsActionsAndTheCaptureList) {
    api_test::PlatformScope main;
    struct {
        bool recordList;
        std::vector<std::string> order;
    } const cases[] = {
        {true, {"sound", "snapshot", "play", "record", "list"}},
        {false, {"play", "sound", "snapshot", "record"}},
    };
    for (const auto& c : cases) {
        auto owner = std::make_shared<int>(0);
        View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
        View video(Rect{0, 64, kScreenWidth, 180});
        std::vector<std::string> called;
        PlaybackToolBar::Actions a;
        a.play = [&] { called.push_back("play"); };
        a.sound = [&] { called.push_back("sound"); };
        a.snapshot = [&] { called.push_back("snapshot"); };
        a.record = [&] { called.push_back("record"); };
        a.recordList = [&] { called.push_back("list"); };
        PlaybackToolBar tools;
        tools.Build(owner, parent, {0, 244, kScreenWidth, PlaybackToolBar::kHeight}, video, c.recordList,
                    PlaybackToolBar::Look{}, a);
        ASSERT_EQ(tools.Bar().Subviews().size(), c.order.size());
        EXPECT_EQ(tools.RecordList() != nullptr, c.recordList);
        for (const auto& b : tools.Bar().Subviews()) {
            EXPECT_DOUBLE_EQ(b->Center().y, PlaybackToolBar::kHeight / 2);
            dynamic_cast<Control&>(*b).SendActions(kTouchUpInside);
        }
        EXPECT_EQ(called, c.order);
        called.clear();
        for (const auto& b : tools.FullScreen().Subviews())
            dynamic_cast<Control&>(*b).SendActions(kTouchUpInside);
        EXPECT_EQ(called, (std::vector<std::string>{"play", "sound", "snapshot", "record"}));
        EXPECT_EQ(tools.FullScreen().Alpha(), 0);
        tools.SetRecordImage("composer_cut.png");
        tools.SetRecordTitle("3'");
        EXPECT_EQ(tools.FullScreenRecord().CurrentTitle(), "3'");
        EXPECT_EQ(tools.Record().CurrentImage(), "composer_cut.png");
        tools.SetSoundImages("audio_normal.png", "");
        EXPECT_EQ(tools.Sound().CurrentImage(), "audio_normal.png");
        EXPECT_EQ(tools.FullScreenSound().CurrentImage(), "audio_disable_normal.png");
        // Once the owner is gone the buttons do nothing.
        owner.reset();
        called.clear();
        dynamic_cast<Control&>(*tools.Bar().Subviews()[0]).SendActions(kTouchUpInside);
        EXPECT_TRUE(called.empty());
    }
    support::TempDir dir;
    const std::string list = dir.File("picture.plist");
    PlaybackToolBar::ListCapture(list, "/a.jpg");
    PlaybackToolBar::ListCapture(list, "/b.jpg");
    auto v = ReadPlistFile(list);
    ASSERT_TRUE(v && v->type() == PValue::Type::Array);
    ASSERT_EQ(v->AsArray().size(), 2u);
    EXPECT_EQ(v->AsArray()[1].AsString(), "/b.jpg");
}

}  // namespace

namespace {

SWndMsg Answer(int id, int result, const char* text = "") {
    return SWndMsg{1, id, result, 0, 0, text, nullptr, 0, nullptr};
}

// The recorder on the player's answers: the buttons count from the start's
// answer on, a failed stop keeps recording, a finished recording and a
// snapshot are listed by the path the player gave, and a stop because the
// player went lists nothing.
TEST(PlaybackRecorderTest, CountsAndListsWhatThePlayerAnswers) {
    api_test::PlatformScope main;
    auto owner = std::make_shared<int>(0);
    View parent(Rect{0, 0, kScreenWidth, kScreenHeight});
    View video(Rect{0, 64, kScreenWidth, 180});
    PlaybackToolBar tools;
    tools.Build(owner, parent, {0, 244, kScreenWidth, PlaybackToolBar::kHeight}, video, true,
                PlaybackToolBar::Look{}, {});
    AppContext launch;
    PlaybackRecorder recorder(launch, tools);
    recorder.OnResult(owner, Answer(EMSG_START_RECORD, -1));
    EXPECT_FALSE(recorder.Recording());
    recorder.OnResult(owner, Answer(EMSG_START_RECORD, 0));
    EXPECT_TRUE(recorder.Recording());
    EXPECT_EQ(tools.Record().CurrentImage(), "composer_cut.png");
    EXPECT_EQ(tools.FullScreenRecord().CurrentTitle(), "0'");
    main.Clock().Advance(3000);
    EXPECT_EQ(tools.Record().CurrentTitle(), "3'");
    EXPECT_EQ(recorder.Ticks(), 4);
    recorder.OnResult(owner, Answer(EMSG_STOP_RECORD, -2));
    EXPECT_TRUE(recorder.Recording());
    EXPECT_EQ(launch.Errors().LastDetail(), GUI::GUI_TS("Error_code") + "-2") << "the screen's error display";
    recorder.OnResult(owner, Answer(EMSG_STOP_RECORD, 0, "/r/a.mp4"));
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(recorder.Ticks(), 0);
    EXPECT_EQ(tools.Record().CurrentImage(), "record_normal.png");
    EXPECT_EQ(tools.Record().CurrentTitle(), "");
    main.Clock().Advance(2000);
    EXPECT_EQ(tools.Record().CurrentTitle(), "") << "the count stopped";
    launch.Marks().setCaptureType(0);
    recorder.OnResult(owner, Answer(EMSG_SNAP_IMAGE, 0, "/p/a.jpg"));
    EXPECT_EQ(launch.Marks().getPictureOrVideoCapture(), 1) << "new media in the screen's marks";
    recorder.OnResult(owner, Answer(EMSG_SNAP_IMAGE, -1, "/p/b.jpg"));
    auto movies = ReadPlistFile(PlaybackRecorder::MovieList());
    auto pictures = ReadPlistFile(PlaybackRecorder::PictureList());
    ASSERT_TRUE(movies && pictures);
    ASSERT_EQ(movies->AsArray().size(), 1u);
    EXPECT_EQ(movies->AsArray()[0].AsString(), "/r/a.mp4");
    ASSERT_EQ(pictures->AsArray().size(), 1u);
    EXPECT_EQ(pictures->AsArray()[0].AsString(), "/p/a.jpg");
    // The player went while recording: no player to tell, nothing listed
    // and nothing said to be saved.
    recorder.OnResult(owner, Answer(EMSG_START_RECORD, 0));
    ProgressHud::Shared().Dismiss();
    recorder.StopNow(-1);
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(tools.Record().CurrentImage(), "record_normal.png");
    EXPECT_EQ(ReadPlistFile(PlaybackRecorder::MovieList())->AsArray().size(), 1u);
    EXPECT_FALSE(ProgressHud::Shared().IsVisible()) << ProgressHud::Shared().Status();
    // Once the owner is gone the count does not run.
    recorder.OnResult(owner, Answer(EMSG_START_RECORD, 0));
    owner.reset();
    main.Clock().Advance(2000);
    EXPECT_EQ(tools.Record().CurrentTitle(), "0'");
    ProgressHud::Shared().Dismiss();
}

}  // namespace
