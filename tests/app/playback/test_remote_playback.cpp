// The remote playback screen with the real SDK against the emulated device:
// the device keeps today's recordings (its file store) and plays back a
// device stream stamped at today's hours, starting at the key frame of the
// asked time. Checked: the searches and their slots, the cursor, the player
// started for the day, the picture and the progress that moves the ruler,
// the drag that seeks (the device starts again at the sought time), a
// record chosen in the download screen, recording and snapshots.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "DevEmu.h"
#include "DevStream.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "ScreenKit.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/files/FilesProbe.h"
#include "app/playback/RemoteViewControllerProbe.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Image.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "tests/support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using live_test::SharedDouble;

namespace {

constexpr const char* kAddr = "127.0.0.1";

struct Today {
    int year, month, day;
    std::string Date() const {
        char b[16];
        snprintf(b, sizeof b, "%04d-%02d-%02d", year, month, day);
        return b;
    }
    std::string At(int second) const {
        char b[32];
        snprintf(b, sizeof b, "%s %02d:%02d:%02d", Date().c_str(), second / 3600, second / 60 % 60,
                 second % 60);
        return b;
    }
};

Today Now() {
    const time_t t = ::time(nullptr);
    struct tm lt {};
    localtime_r(&t, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
}

// Today's recordings as the device plays them back: |seconds| of video from
// each start, 10 pictures a second with a key frame every second.
std::string PlaybackStream(const support::TempDir& dir, const Today& d, std::vector<int> starts,
                           int seconds) {
    devstream::SVideoShape v;
    v.frames = 10 * seconds;
    v.fps = 10;
    v.gop = 10;
    const std::string h264 = dir.File("rec.h264");
    EXPECT_TRUE(devstream::MakeH264(h264, v));
    const auto units = devstream::SplitH264(devstream::ReadFile(h264));
    std::string out;
    for (int s : starts) {
        devstream::SStreamShape shape;
        shape.fps = 10;
        struct tm t {};
        t.tm_year = d.year - 1900;
        t.tm_mon = d.month - 1;
        t.tm_mday = d.day;
        t.tm_hour = s / 3600;
        t.tm_min = s / 60 % 60;
        t.tm_sec = s % 60;
        t.tm_isdst = -1;
        shape.start = mktime(&t);
        out += devstream::Build(units, shape);
    }
    return out;
}

class RemotePlaybackTest : public ApiSdkTest {
protected:
    void SetUp() override {
        // A zone with daylight saving time.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        setenv("ALSOFT_DRIVERS", "null", 1);
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        SetAppShared(&shared);
        today = Now();
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        files = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
        AddFile(0, 10 * 3600, 10 * 3600 + 1800, "R");  // 10:00-10:30 regular
        AddFile(0, 11 * 3600, 11 * 3600 + 600, "H");   // 11:00-11:10 manual
        media->SetPlayback(PlaybackStream(dir, today, {10 * 3600, 11 * 3600}, 5), 4096);
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.records = {d};
        shared.pushSerial = kAddr;
        LoginShowControl::getInstance().setLoginType(2);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        SetAppLogSink(nullptr);
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        if (screen && Probe().PlayerHandle() > 0) KIV_MediaStop(Probe().PlayerHandle(), 0);
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        SetAppShared(nullptr);
        window.reset();
        root.reset();
        files.reset();
        media.reset();
        LoginShowControl::ResetForTests();
    }

    void AddFile(int channel, int begin, int end, const std::string& marks) {
        devemu::ReqSim::File f;
        f.channel = channel;
        f.begin = today.At(begin);
        f.end = today.At(end);
        f.marks = marks;
        f.length = 0x1000;
        files->AddFile(f);
    }
    // Presents the screen as the live view opens it, and lets it appear.
    void Open() {
        Listen();
        PlaybackSource source;
        source.channelNum = 0;
        source.playModel = 0;
        source.devID = kAddr;
        screen = std::make_shared<RemoteViewController>(source);
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
    }
    // The first search 0.5 s after loading, its answer, and the start 2 s later.
    void UntilPlaying() {
        main.Clock().Advance(RemoteViewController::kFirstSearchMs);
        ASSERT_TRUE(main.RunUntil([&] { return Probe().Ruler() != nullptr; }, 30000));
        main.Clock().Advance(RemoteViewController::kFirstPlayMs);
        ASSERT_GT(Probe().PlayerHandle(), 0);
        ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    }
    // The "StartTime" of every playback start the device was asked for.
    std::vector<std::string> PlaybackStarts() {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests()) {
            if (rec.packet.msgId != DEVPTL_PLAY_REQ) continue;
            const std::string t = rec.packet.Text();
            if (t.find("\"Start\"") == std::string::npos) continue;
            const size_t at = t.find("\"StartTime\"");
            if (at == std::string::npos) continue;
            const size_t q = t.find('"', t.find(':', at) + 1);
            out.push_back(t.substr(q + 1, 19));
        }
        return out;
    }
    bool UntilStarts(size_t n) {
        return main.RunUntil([&] { return PlaybackStarts().size() >= n; }, 30000);
    }
    // The screen's log lines (its progress reports among them).
    void Listen() {
        SetAppLogSink([this](const std::string& l) {
            std::lock_guard<std::mutex> g(mu);
            lines.push_back(l);
        });
    }
    void Forget() {
        std::lock_guard<std::mutex> g(mu);
        lines.clear();
    }
    // The player reported a second of the day in [from, from + 10] since the
    // last Forget, and the cursor took it.
    bool UntilCursorNear(int from) {
        return main.RunUntil(
            [&] {
                std::lock_guard<std::mutex> g(mu);
                for (const std::string& l : lines) {
                    const size_t at = l.find("---------,c:");
                    if (at == std::string::npos) continue;
                    const long t = atol(l.c_str() + at + 12) - static_cast<long>(Probe().StartTime());
                    if (t >= from && t <= from + 10) return true;
                }
                return false;
            },
            30000);
    }
    // A drag of the ruler by |dx| points, released off the timer's beat.
    void Drag(double dx) {
        const double y = 0.8 * kScreenWidth + 64 + 40;
        ASSERT_TRUE(Finger().Down({160, y}));
        Finger().Move({160 + dx, y});
        main.Clock().Advance(300);
        Finger().Up({160 + dx, y});
    }
    // The day playing and recorded for some twenty pictures and six seconds.
    void RecordForSixSeconds() {
        Open();
        ASSERT_NO_FATAL_FAILURE(UntilPlaying());
        const DisplayView* view = &Probe().Video();
        ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
        Press(Probe().RecordButton());
        ASSERT_TRUE(main.RunUntil([&] { return Probe().Recording(); }, 30000));
        const uint64_t n = view->FrameCount();
        ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 20; }, 30000));
        main.Clock().Advance(6000);
    }
    // The player's answer that the file is closed lists one clip ffprobe
    // reads, and "Record_success" is said once more than |before|.
    void ExpectTheClipListedOnce(int before) {
        ASSERT_TRUE(main.RunUntil([&] { return Plist("moive.plist").size() == 1; }, 30000));
        EXPECT_EQ(playback_test::VideoCodec(Plist("moive.plist")[0].AsString()), "h264");
        main.RunUntilIdle();
        EXPECT_EQ(playback_test::SavedNotices(), before + 1) << ToJson(ProgressHud::Shared().DescribeNotices());
        EXPECT_FALSE(Probe().Recording());
    }
    RemoteViewControllerProbe Probe() const { return RemoteViewControllerProbe(*screen); }
    playback_test::Finger Finger() { return {*screen}; }
    // A press of one of the screen's controls.
    void Press(const View& control) { ASSERT_TRUE(playback_test::Press(*screen, control)); }
    static PValue::Array Plist(const std::string& name) {
        auto v = ReadPlistFile(Sandbox::Current().Documents() + "/" + name);
        return v && v->type() == PValue::Type::Array ? v->AsArray() : PValue::Array{};
    }

    SharedDouble shared;
    CTestReceiver r;
    support::TempDir dir;
    Today today{};
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::ReqSim> files;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<RemoteViewController> screen;
    std::mutex mu;
    std::vector<std::string> lines;
};

// The main road: the day's records become slots, the cursor stands on the
// last recorded minute, the player starts for the whole day and the cursor
// goes to its first recording, the picture moves and the progress carries
// the cursor on through the recording; a drag of 40
// points on the minute scale seeks 20 minutes later, and the device starts
// again at that time.
TEST_F(RemotePlaybackTest, SearchesPlaysFollowsAndSeeksTheDay) {
    Open();
    EXPECT_EQ(Probe().MediaType(), 2);
    EXPECT_EQ(Probe().SearchType(), 1);
    EXPECT_TRUE(Probe().Video().ReconnectLabel()->Hidden());
    char date[16];
    snprintf(date, sizeof date, "%02d-%02d", today.month, today.day);
    EXPECT_EQ(Probe().DateButton().CurrentTitle(), date);
    EXPECT_TRUE(emu->Requests().empty() || PlaybackStarts().empty());
    main.Clock().Advance(RemoteViewController::kFirstSearchMs);
    ASSERT_TRUE(main.RunUntil([&] { return Probe().Ruler() != nullptr; }, 30000));
    const auto& slots = Probe().Slots();
    ASSERT_EQ(slots.size(), 1440u);
    EXPECT_EQ(slots[600].type, 1);
    EXPECT_EQ(slots[630].type, 1);
    EXPECT_EQ(slots[640].type, 0);
    EXPECT_EQ(slots[665].type, 4);
    EXPECT_EQ(Probe().Records().size(), 2u);
    // The cursor on the last recorded minute, 11:10, and the slots within
    // 80 minutes of it on the minute scale.
    EXPECT_EQ(Probe().Cursor(), 670 * 60);
    EXPECT_EQ(Probe().MiddleSlot(), 669);  // the first slot holding the second (its end)
    EXPECT_EQ(Probe().LeftSlot(), 588);
    EXPECT_EQ(Probe().RightSlot(), 751);
    // The day plays from its start: the cursor and its label go to its
    // first recorded minute, where the device's playback begins (a file's
    // begin at 10:00:00 also marks the minute that ends there).
    main.Clock().Advance(RemoteViewController::kFirstPlayMs);
    ASSERT_GT(Probe().PlayerHandle(), 0);
    EXPECT_EQ(slots[599].type, 1);
    EXPECT_EQ(Probe().Cursor(), 599 * 60);
    EXPECT_EQ(Probe().TimeLabel()->Text(), "09:59:00");
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    ASSERT_TRUE(UntilStarts(1));
    EXPECT_EQ(PlaybackStarts()[0], today.At(0));

    const DisplayView* view = &Probe().Video();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    const Image first = view->LatestFrame();
    // The picture moves: one other than the first is shown.
    EXPECT_TRUE(main.RunUntil([&] { return view->LatestFrame().Bytes() != first.Bytes(); }, 30000))
        << "the picture does not move";
    ASSERT_TRUE(UntilCursorNear(36000));
    ASSERT_TRUE(main.RunUntil([&] { return Probe().TimeLabel()->Text() >= "10:00:00"; }, 30000));
    EXPECT_FALSE(Probe().Video().Spinner()->IsAnimating());

    const int at = static_cast<int>(Probe().Cursor());
    Forget();
    Drag(-40);
    EXPECT_EQ(static_cast<int>(Probe().Cursor()), at + 1200);
    EXPECT_EQ(Probe().TimeLabel()->Text(), RecordSlots::SecondString(at + 1200));
    main.Clock().Advance(RemoteViewController::kSeekCheckMs);
    EXPECT_FALSE(Probe().Sliding());
    ASSERT_TRUE(UntilStarts(2));
    EXPECT_EQ(PlaybackStarts()[1], today.At(at + 1200));
}

// A drag followed within two seconds by another seeks once, after the second
// release; a cancelled drag does not seek.
TEST_F(RemotePlaybackTest, OnlyTheLastDragSeeksAndACancelDoesNot) {
    Open();
    UntilPlaying();
    ASSERT_TRUE(UntilStarts(1));
    ASSERT_TRUE(UntilCursorNear(36000));
    const int at = static_cast<int>(Probe().Cursor());
    Drag(-40);
    main.Clock().Advance(1000);
    Drag(-40);
    main.Clock().Advance(RemoteViewController::kSeekCheckMs);
    ASSERT_TRUE(UntilStarts(2));
    EXPECT_EQ(PlaybackStarts()[1], today.At(at + 2400));
    const double y = 0.8 * kScreenWidth + 64 + 40;
    ASSERT_TRUE(Finger().Down({160, y}));
    Finger().Move({300, y});
    Finger().Cancel({300, y});
    main.Clock().Advance(3 * RemoteViewController::kSeekCheckMs);
    main.RunUntil([] { return false; }, 300);
    EXPECT_EQ(PlaybackStarts().size(), 2u);
    // Touches above the ruler are no drag.
    EXPECT_FALSE(Finger().Down({160, 100}));
    // A double tap plays anew: the running player is ended first.
    const int old = Probe().PlayerHandle();
    ASSERT_NE(Probe().RulerArea(), nullptr);
    ASSERT_TRUE(playback_test::TapView(*screen, *Probe().RulerArea()));
    ASSERT_TRUE(playback_test::TapView(*screen, *Probe().RulerArea()));
    EXPECT_GT(Probe().PlayerHandle(), 0);
    EXPECT_NE(Probe().PlayerHandle(), old);
    ASSERT_TRUE(main.RunUntil([&] { return KIV_GetIntAttr(old, 1) == EE_OBJ_NOT_EXIST; }, 30000));
    ASSERT_TRUE(UntilStarts(3));
    EXPECT_EQ(PlaybackStarts()[2], today.At(0));
}

// A record chosen in the download screen: the covered screen stops its
// player, the day is searched by time (the device's minute map), playback
// starts at the record; a later drag seeks to the sought time of the day,
// not to that second counted from the record.
TEST_F(RemotePlaybackTest, ARecordChosenInTheDownloadScreenPlaysFromItsStart) {
    Open();
    UntilPlaying();
    ASSERT_TRUE(UntilStarts(1));
    ASSERT_NE(Probe().DownloadButton(), nullptr);
    Press(*Probe().DownloadButton());
    main.Clock().Advance(kTransitionMs + 1);
    auto* download = dynamic_cast<DownLoadController*>(screen->PresentedViewController());
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(DownLoadProbe(*download).DeviceMac(), kAddr);
    EXPECT_EQ(Probe().PlayStatus(), 3);
    EXPECT_EQ(Probe().PlayerHandle(), 0);
    // Today's recordings, newest first: a tap on 11:00 hands its start back.
    ASSERT_TRUE(main.RunUntil([&] { return DownLoadProbe(*download).Table().NumberOfRows(0) == 2; }, 30000));
    EXPECT_EQ(DownLoadProbe(*download).Records()[0]->timeBegin.hour, 11);
    ASSERT_TRUE(screen_kit::SelectRow(*download, DownLoadProbe(*download).Table(), 0));
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
    char date[16];
    snprintf(date, sizeof date, "%i-%i", today.month, today.day);
    EXPECT_EQ(Probe().DateButton().CurrentTitle(), date);
    ASSERT_TRUE(UntilStarts(2));
    EXPECT_EQ(PlaybackStarts()[1], today.At(11 * 3600));
    // The minute map's kinds: regular from "R", manual from "H".
    EXPECT_EQ(Probe().Slots()[600].type, 1);
    EXPECT_EQ(Probe().Slots()[599].type, 0);
    EXPECT_EQ(Probe().Slots()[665].type, 4);
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    ASSERT_TRUE(UntilCursorNear(39600));
    const int at = static_cast<int>(Probe().Cursor());
    Drag(40);  // 20 minutes earlier
    main.Clock().Advance(RemoteViewController::kSeekCheckMs);
    ASSERT_TRUE(UntilStarts(3));
    EXPECT_EQ(PlaybackStarts()[2], today.At(at - 1200));
}

// Recording needs a playing player, is refused within its first three ticks
// and then stops into an MP4 listed in "moive.plist"; play while recording
// asks first; a snapshot is listed in "picture.plist".
TEST_F(RemotePlaybackTest, RecordsAndCapturesThePlayedStream) {
    Open();
    Press(Probe().RecordButton());
    EXPECT_FALSE(Probe().Recording());
    UntilPlaying();
    const DisplayView* view = &Probe().Video();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    Press(Probe().RecordButton());
    ASSERT_TRUE(main.RunUntil([&] { return Probe().Recording(); }, 30000));
    EXPECT_EQ(Probe().RecordButton().CurrentTitle(), "0'");
    const uint64_t n = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 10; }, 30000));
    main.Clock().Advance(2000);
    Press(Probe().RecordButton());  // three ticks: refused
    main.RunUntil([] { return false; }, 200);
    EXPECT_TRUE(Probe().Recording());
    // Play while recording: the confirmation; Cancel leaves both running.
    Press(Probe().PlayButton());
    EXPECT_FALSE(Probe().ConfirmWindow().Hidden());
    Press(Probe().ConfirmCancelButton());
    EXPECT_TRUE(Probe().ConfirmWindow().Hidden());
    EXPECT_TRUE(Probe().Recording());
    main.Clock().Advance(1000);
    Press(Probe().RecordButton());
    ASSERT_TRUE(main.RunUntil([&] { return !Probe().Recording(); }, 30000));
    const PValue::Array movies = Plist("moive.plist");
    ASSERT_EQ(movies.size(), 1u);
    const std::string mp4 = movies[0].AsString();
    EXPECT_EQ(mp4.substr(mp4.size() - 4), ".mp4");
    EXPECT_EQ(playback_test::VideoCodec(mp4), "h264");
    EXPECT_EQ(Probe().RecordButton().CurrentTitle(), "");
    EXPECT_EQ(Probe().RecordTicks(), 0);

    Press(Probe().CaptureButton());
    ASSERT_TRUE(main.RunUntil([&] { return Plist("picture.plist").size() == 1; }, 30000));
    const std::string jpg = Plist("picture.plist")[0].AsString();
    auto bytes = ReadFile(jpg);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(DecodeImage(*bytes).has_value());
}

// Going back while it records: the player is stopped, and its answer that
// the file is closed still lists the clip and says it is saved, once.
TEST_F(RemotePlaybackTest, GoingBackWhileRecordingStillListsTheClip) {
    ASSERT_NO_FATAL_FAILURE(RecordForSixSeconds());
    const int before = playback_test::SavedNotices();
    Press(Probe().BackButton());
    EXPECT_EQ(Probe().PlayerHandle(), -1);
    ExpectTheClipListedOnce(before);
}

// Another screen over it while it records (the recordings list): the same,
// and the record button counts no more.
TEST_F(RemotePlaybackTest, AScreenOverARecordingStillListsTheClip) {
    ASSERT_NO_FATAL_FAILURE(RecordForSixSeconds());
    const int before = playback_test::SavedNotices();
    ASSERT_NE(Probe().DownloadButton(), nullptr);
    Press(*Probe().DownloadButton());
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_NE(dynamic_cast<DownLoadController*>(screen->PresentedViewController()), nullptr);
    EXPECT_EQ(Probe().PlayerHandle(), 0);
    ExpectTheClipListedOnce(before);
    EXPECT_EQ(Probe().RecordButton().CurrentTitle(), "");
}

// A day without recordings: the first search's error alert and nothing
// else; the back button ends the screen's player and ignores turning.
TEST_F(RemotePlaybackTest, ADayWithoutRecordingsShowsTheErrorAndStartsNothing) {
    files->SetFiles({});
    Open();
    main.Clock().Advance(RemoteViewController::kFirstSearchMs);
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(Probe().Ruler(), nullptr);
    main.Clock().Advance(RemoteViewController::kFirstPlayMs);
    EXPECT_EQ(Probe().PlayerHandle(), 0);
    EXPECT_TRUE(PlaybackStarts().empty());
    Press(Probe().BackButton());
    EXPECT_EQ(Probe().PlayerHandle(), -1);
    screen->orientationChanged(3);
    EXPECT_FALSE(Probe().FullScreen());
}

// The phone turned while a day plays: the video leaves the screen's view
// for a backdrop over the whole screen, laid along the long side and turned
// its quarter way, the full-screen tool bar shown inside it at the side the
// video's bottom turned to, where a finger on its play button reaches it;
// the busy indicator and the recording question turn along. Upright again
// all goes back; once the screen has gone, turns reach it no more.
TEST_F(RemotePlaybackTest, TurnedThePlayerFillsTheScreenWithItsToolBar) {
    Open();
    UntilPlaying();
    const DisplayView& video = Probe().Video();
    const View& bar = *Probe().FullScreenPlayButton().Superview();
    const View& panel = *Probe().ConfirmWindow().Subviews().at(0);
    ASSERT_EQ(panel.Tag(), RemoteViewController::kConfirmPanelTag);
    const Rect portrait = video.Frame();
    EXPECT_EQ(bar.Alpha(), 0);
    struct Case {
        int orientation;
        double sine;  // of the quarter turn
        double barX;  // the bar's left edge on the screen
    };
    // The video's bottom, where the bar lies 10 points in, turns to the
    // screen's left (turned left) or right (turned right).
    for (const Case& c :
         {Case{kOrientationLandscapeLeft, 1, 10}, Case{kOrientationLandscapeRight, -1, 240}}) {
        SCOPED_TRACE(c.orientation);
        DeviceOrientationSource::Set(c.orientation);
        main.RunUntilIdle();
        ASSERT_TRUE(Probe().FullScreen());
        EXPECT_NE(video.Superview(), screen->GetView().get());
        EXPECT_EQ(video.Bounds().width, kScreenHeight);
        EXPECT_EQ(video.Bounds().height, kScreenWidth);
        EXPECT_NEAR(video.GetTransform().b, c.sine, 1e-9);
        const Point a = video.ConvertToWindow({0, 0}),
                    b = video.ConvertToWindow({kScreenHeight, kScreenWidth});
        EXPECT_NEAR(std::min(a.x, b.x), 0, 1e-9);
        EXPECT_NEAR(std::max(a.y, b.y), kScreenHeight, 1e-9);
        EXPECT_DOUBLE_EQ(bar.Alpha(), 0.8);
        const Rect bf = bar.Frame();
        EXPECT_EQ(bf.x, (kScreenHeight - 300) / 2);
        EXPECT_EQ(bf.y, kScreenWidth - 80);
        const Point p = bar.ConvertToWindow({0, 0}), q = bar.ConvertToWindow({bf.width, bf.height});
        EXPECT_NEAR(std::min(p.x, q.x), c.barX, 1e-9);
        EXPECT_NEAR(std::fabs(q.x - p.x), 70, 1e-9);
        EXPECT_NEAR(std::fabs(q.y - p.y), 300, 1e-9);
        const Button& play = Probe().FullScreenPlayButton();
        auto hit = DeliverTouchPath({play.ConvertToWindow(play.Bounds().Center())});
        EXPECT_EQ(hit.get(), &play);
        ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 2; }, 30000));
        Press(play);
        ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
        EXPECT_NEAR(video.Spinner()->Center().x, kScreenHeight / 2, 1e-9);
        EXPECT_NEAR(video.Spinner()->Center().y, kScreenWidth / 2, 1e-9);
        EXPECT_NEAR(ProgressHud::Shared().ViewTransform().b, c.sine, 1e-9);
        EXPECT_NEAR(panel.GetTransform().b, c.sine, 1e-9);
    }
    DeviceOrientationSource::Set(kOrientationPortrait);
    main.RunUntilIdle();
    EXPECT_FALSE(Probe().FullScreen());
    EXPECT_EQ(video.Superview(), screen->GetView().get());
    EXPECT_TRUE(video.GetTransform().IsIdentity());
    EXPECT_EQ(video.Frame().y, portrait.y);
    EXPECT_EQ(video.Frame().height, portrait.height);
    EXPECT_EQ(bar.Alpha(), 0);
    EXPECT_EQ(bar.Frame().y, portrait.height - 80);
    EXPECT_TRUE(ProgressHud::Shared().ViewTransform().IsIdentity());
    EXPECT_TRUE(panel.GetTransform().IsIdentity());

    Press(Probe().BackButton());
    main.Clock().Advance(kTransitionMs + 1);
    DeviceOrientationSource::Set(kOrientationLandscapeLeft);
    main.RunUntilIdle();
    EXPECT_FALSE(Probe().FullScreen());
    EXPECT_FALSE(DeviceOrientationSource::GeneratingNotifications());
    DeviceOrientationSource::Set(kOrientationPortrait);
}

// Today chosen again in the calendar: the covered screen's player ended,
// the day is searched and played again from its start, and the busy
// indicator that spins while the new player opens stops once its pictures
// move. The indicator has its own size, centred on the video, so that it is
// drawn whole wherever it spins.
TEST_F(RemotePlaybackTest, TodayChosenAgainPlaysFromItsStartAndTheSpinnerStopsOnItsPicture) {
    Open();
    const ActivityIndicator& spinner = *Probe().Video().Spinner();
    const Rect video = Probe().Video().Bounds();
    const Rect box = spinner.Frame();
    EXPECT_EQ(box.width, 20);
    EXPECT_EQ(box.height, 20);
    EXPECT_EQ(box.x + box.width / 2, video.width / 2);
    EXPECT_EQ(box.y + box.height / 2, video.height / 2);
    UntilPlaying();
    ASSERT_TRUE(UntilStarts(1));
    const DisplayView* view = &Probe().Video();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    ASSERT_TRUE(main.RunUntil([&] { return !spinner.IsAnimating(); }, 30000));

    Press(Probe().DateButton());
    main.Clock().Advance(kTransitionMs + 1);
    auto* calendar = dynamic_cast<CalendarViewController*>(screen->PresentedViewController());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(Probe().PlayStatus(), 3);
    calendar->dateClickToSearchWithYear(today.year, today.month, today.day);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
    ASSERT_TRUE(UntilStarts(2));
    EXPECT_EQ(PlaybackStarts()[1], today.At(0));
    // The ruler says where the new playback begins, the day's first
    // recording, not the last recorded minute nor the time played before.
    EXPECT_EQ(Probe().Cursor(), 600 * 60);
    EXPECT_EQ(Probe().TimeLabel()->Text(), "10:00:00");
    Forget();
    // The new player's pictures move; the indicator does not spin over them.
    const uint64_t n = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 10; }, 30000));
    EXPECT_TRUE(main.RunUntil([&] { return !spinner.IsAnimating(); }, 30000))
        << "the indicator spins over the new player's picture";
    EXPECT_TRUE(spinner.Hidden());
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    EXPECT_EQ(PlaybackStarts().size(), 2u);
    // The new player's progress carries the cursor through the recording.
    ASSERT_TRUE(UntilCursorNear(36000));
}

// The playback actions ("Pause", "Continue", ...) the device was asked for.
std::vector<std::string> PlaybackActions(devemu::DevEmu& emu) {
    std::vector<std::string> out;
    for (auto& rec : emu.Requests()) {
        if (rec.packet.msgId != DEVPTL_PLAY_REQ) continue;
        const std::string t = rec.packet.Text();
        const size_t at = t.find("\"Action\"");
        if (at == std::string::npos) continue;
        const size_t q = t.find('"', t.find(':', at) + 1);
        out.push_back(t.substr(q + 1, t.find('"', q + 1) - q - 1));
    }
    return out;
}

// Progress reports outside the played day, or during a drag, leave the
// cursor; pause and resume by the play button and by the application's
// life cycle; the calendar covering the screen stops its player, a cancel
// plays the same day again from its start, a chosen day without
// recordings shows the alert and still plays.
TEST_F(RemotePlaybackTest, ProgressPauseLifeCycleAndCalendar) {
    Open();
    UntilPlaying();
    ASSERT_TRUE(UntilStarts(1));
    ASSERT_TRUE(UntilCursorNear(36000));
    media->SetPlayback("", 4096);  // nothing more to play: no reports move the cursor now
    main.RunUntil([] { return false; }, 300);
    const float at = Probe().Cursor();
    for (int64_t t :
         {static_cast<int64_t>(Probe().StartTime()) - 5, static_cast<int64_t>(Probe().StartTime()),
          static_cast<int64_t>(Probe().StartTime()) + 86400}) {
        playback_test::Answer(*screen,
                              playback_test::PlayerReport(Probe().PlayerHandle(), EMSG_ON_PLAY_INFO, t));
        EXPECT_EQ(Probe().Cursor(), at) << t - Probe().StartTime();
    }
    // A report of a player the screen no longer holds is not its own.
    playback_test::Answer(*screen, playback_test::PlayerReport(Probe().PlayerHandle() + 1, EMSG_ON_PLAY_INFO,
                                                               Probe().StartTime() + 50));
    EXPECT_EQ(Probe().Cursor(), at);
    // A record text without a date changes nothing.
    screen->dealWithTotalTime(100, "bad");
    EXPECT_EQ(Probe().SelectedYear(), today.year);
    EXPECT_FALSE(Probe().NeedsSeek());
    // (a finger on the ruler)
    const double low = 0.8 * kScreenWidth + 64 + 40;
    ASSERT_TRUE(Finger().Down({160, low}));
    const SWndMsg inDay =
        playback_test::PlayerReport(Probe().PlayerHandle(), EMSG_ON_PLAY_INFO, Probe().StartTime() + 100);
    playback_test::Answer(*screen, inDay);
    EXPECT_EQ(Probe().Cursor(), at);
    Finger().Cancel({160, low});
    playback_test::Answer(*screen, inDay);
    EXPECT_EQ(Probe().Cursor(), 100);
    EXPECT_EQ(Probe().TimeLabel()->Text(), "00:01:40");

    Press(Probe().PlayButton());
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 2; }, 30000));
    EXPECT_EQ(Probe().PlayButton().CurrentImage(), "player_play_btn_nor.png");
    Press(Probe().FullScreenPlayButton());
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    EXPECT_EQ(Probe().FullScreenPlayButton().CurrentImage(), "player_play_btn_pre.png");
    NotificationCenter::Default().Post(kAppWillResignActive);
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 2; }, 30000));
    NotificationCenter::Default().Post(kAppDidBecomeActive);
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    // The device is told both ways.
    auto told = [&](const char* action) {
        return main.RunUntil(
            [&] {
                const auto a = PlaybackActions(*emu);
                return std::count(a.begin(), a.end(), action) >= 1;
            },
            30000);
    };
    EXPECT_TRUE(told("Pause"));
    EXPECT_TRUE(told("Continue"));

    // The calendar, cancelled: the same day again from its start.
    Press(Probe().DateButton());
    main.Clock().Advance(kTransitionMs + 1);
    auto* calendar = dynamic_cast<CalendarViewController*>(screen->PresentedViewController());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(CalendarScreenProbe(*calendar).CloudType(), 0);
    EXPECT_EQ(Probe().PlayStatus(), 3);
    EXPECT_EQ(Probe().PlayerHandle(), 0);
    calendar->CanenderDelegateCancelBtnClicked();
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_GT(Probe().PlayerHandle(), 0);
    ASSERT_TRUE(UntilStarts(2));
    EXPECT_EQ(PlaybackStarts()[1], today.At(0));

    // A day without recordings: slots empty, the alert, and playback anyway.
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 1; }, 30000));
    Press(Probe().DateButton());
    main.Clock().Advance(kTransitionMs + 1);
    calendar = dynamic_cast<CalendarViewController*>(screen->PresentedViewController());
    ASSERT_NE(calendar, nullptr);
    calendar->dateClickToSearchWithYear(2024, 7, 5);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(Probe().DateButton().CurrentTitle(), "7-5");
    ASSERT_TRUE(UntilStarts(3));
    EXPECT_EQ(PlaybackStarts()[2], "2024-07-05 00:00:00");
    EXPECT_EQ(RecordSlots::LastRecordedSlot(Probe().Slots()), -1);
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Message(), "Video_Not_Found");
}

}  // namespace
