// The sports camera's playback screen with the real SDK against the emulated
// camera: the day search by time and its minute map, the file search with
// its pages, thumbnails fetched into the cache, playback of the day and its
// states, the ruler drag with its one seek, locking the file under the
// needle in "MarkFile", and recording the playback.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "DevEmu.h"
#include "DevStream.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "ScreenKit.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/files/FilesProbe.h"
#include "app/playback/PlaybackTool.h"
#include "app/playback/RemoteVCProbe.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Image.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/net/DevPtl.h"
#include "tests/support/TreePaths.h"
#include "tests/support/screen_kit.h"

using namespace api_test;
using namespace platform;
using live_test::SharedDouble;

namespace {

constexpr const char* kAddr = "127.0.0.1";

struct Day {
    int year, month, day;
    std::string At(int second) const {
        char b[32];
        snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, second / 3600,
                 second / 60 % 60, second % 60);
        return b;
    }
};

// A JSON text's string member |key| (first occurrence), or "".
std::string Member(const std::string& t, const std::string& key) {
    const size_t at = t.find("\"" + key + "\"");
    if (at == std::string::npos) return "";
    const size_t q = t.find('"', t.find(':', at) + 1);
    return q == std::string::npos ? "" : t.substr(q + 1, t.find('"', q + 1) - q - 1);
}

// The "FileNameList" of a "MarkFile" write, in compact JSON.
std::string Entries(const std::string& body) {
    auto d = XValue::ToDictionary(body.c_str());
    const PValue* list = XValue::GetObjValue(XValue::GetObjValue(d, "MarkFile"), "FileNameList");
    return list ? Extention::dictionaryToJsonWithoutWritingPrettyPrinted(*list) : "";
}

class RemoteVCTest : public ApiSdkTest {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        setenv("ALSOFT_DRIVERS", "null", 1);
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        SetAppShared(&shared);
        const time_t t = static_cast<time_t>(WallMs() / 1000);
        struct tm lt {};
        localtime_r(&t, &lt);
        today = {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        files = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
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
        LoginShowControl::getInstance().setLoginType(1);
        LoginShowControl::getInstance().setLoginDeviceType(8);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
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

    void AddFile(int begin, int end, const std::string& marks, uint32_t length = 0x1000) {
        devemu::ReqSim::File f;
        f.begin = today.At(begin);
        f.end = today.At(end);
        f.marks = marks;
        f.length = length;
        files->AddFile(f);
    }
    // Today's recordings as the camera plays them back, 10 pictures a second.
    void SetPlayback(std::vector<int> starts, int seconds) {
        devstream::SVideoShape v;
        v.frames = 10 * seconds;
        v.fps = 10;
        v.gop = 10;
        const std::string h264 = dir.File("rec.h264");
        ASSERT_TRUE(devstream::MakeH264(h264, v));
        const auto units = devstream::SplitH264(devstream::ReadFile(h264));
        std::string out;
        for (int s : starts) {
            devstream::SStreamShape shape;
            shape.fps = 10;
            struct tm t {};
            t.tm_year = today.year - 1900;
            t.tm_mon = today.month - 1;
            t.tm_mday = today.day;
            t.tm_hour = s / 3600;
            t.tm_min = s / 60 % 60;
            t.tm_sec = s % 60;
            t.tm_isdst = -1;
            shape.start = mktime(&t);
            out += devstream::Build(units, shape);
        }
        media->SetPlayback(out, 4096);
    }
    std::string Jpeg() {
        const std::string out = dir.File("thumb.jpg");
        const std::string cmd =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=176x122 -frames:v 1 '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ReadFile(out).value_or("");
    }
    // Presents the screen as the sports camera opens it.
    void Open() {
        PlaybackSource source;
        source.channelNum = 0;
        source.playModel = 0;
        source.devID = kAddr;
        screen = std::make_shared<RemoteVC>(source);
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
    }
    // The first day search and its answer; the file list's last page.
    void UntilListed(size_t files) {
        main.Clock().Advance(RemoteVC::kFirstSearchMs);
        ASSERT_TRUE(main.RunUntil([&] { return Probe().Ruler() != nullptr; }, 30000));
        ASSERT_TRUE(main.RunUntil(
            [&] { return Probe().StripFiles() && Probe().StripFiles()->size() == files; }, 30000));
    }
    std::vector<std::string> Bodies(int msgId) {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == msgId) out.push_back(rec.packet.Text());
        return out;
    }
    // The delayed first play, until the camera was asked for the day from
    // its start.
    void UntilPlaying() {
        main.Clock().Advance(RemoteVC::kFirstPlayMs);
        ASSERT_TRUE(main.RunUntil(
            [&] {
                const auto s = Starts();
                return Probe().PlayerHandle() != 0 && std::find(s.begin(), s.end(), today.At(0)) != s.end();
            },
            30000));
    }
    // Pictures flowing (state 2): the strip settling on its last picture
    // may have paused the new player (either order is allowed); the play
    // button resumes it.
    void UntilFlowing() {
        ASSERT_TRUE(
            main.RunUntil([&] { return Probe().PlayStatus() == 2 || Probe().PlayStatus() == 3; }, 30000));
        if (Probe().PlayStatus() == 3) Press(Probe().PlayButton());
        ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 2; }, 30000));
    }
    // The "StartTime" of every playback start the camera was asked for.
    std::vector<std::string> Starts() {
        std::vector<std::string> out;
        for (const std::string& t : Bodies(DEVPTL_PLAY_REQ))
            if (Member(t, "Action") == "Start" || t.find("\"Start\"") != std::string::npos)
                out.push_back(Member(t, "StartTime").substr(0, 19));
        return out;
    }
    bool UntilStarts(size_t n) {
        return main.RunUntil([&] { return Starts().size() >= n; }, 30000);
    }
    // A drag of the ruler by |dx| points, low on the screen.
    void Drag(double dx) {
        const double y = 0.8 * kScreenWidth + 64 + 30;
        ASSERT_TRUE(Finger().Down({160, y}));
        Finger().Move({160 + dx, y});
        Finger().Up({160 + dx, y});
    }
    RemoteVCProbe Probe() const { return RemoteVCProbe(*screen); }
    playback_test::Finger Finger() { return {*screen}; }
    // A press of one of the screen's controls.
    void Press(const View& control) { ASSERT_TRUE(playback_test::Press(*screen, control)); }
    // A tap on the picture of the strip's entry |index| (the needle goes to
    // its start).
    void TapStripPicture(int index) {
        ASSERT_NE(Probe().Strip(), nullptr);
        auto* strip = dynamic_cast<RemoteThumbnail*>(playback_test::Find(*screen, *Probe().Strip()));
        ASSERT_NE(strip, nullptr);
        strip->tapActionHappened(RemoteThumbnail::kPictureTagBase + index);
    }
    // The day's one file, at 10:00, plays and its pictures flow.
    void PlayTheDaysOneFile() {
        AddFile(10 * 3600, 10 * 3600 + 600, "R");
        SetPlayback({10 * 3600}, 60);
        Open();
        UntilListed(1);
        UntilPlaying();
        UntilFlowing();
    }
    // The day's one file plays and has been recorded for six seconds (past
    // the shortest recording kept).
    void RecordForSixSeconds() {
        ASSERT_NO_FATAL_FAILURE(PlayTheDaysOneFile());
        const DisplayView* view = &Probe().Video();
        Press(Probe().RecordButton());
        ASSERT_TRUE(main.RunUntil([&] { return Probe().Recording(); }, 30000));
        const uint64_t n = view->FrameCount();
        ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 20; }, 30000));
        main.Clock().Advance(6000);
    }
    // The recordings in "moive.plist".
    static size_t ListedMovies() {
        auto list = ReadPlistFile(RemoteVC::movieFilePath());
        return list && list->type() == PValue::Type::Array ? list->AsArray().size() : size_t{0};
    }
    // The device turned to |orientation|.
    static void Turn(int orientation) {
        NotificationCenter::Default().Post(kOrientationDidChange, orientation);
    }

    SharedDouble shared;
    CTestReceiver r;
    support::TempDir dir;
    Day today{};
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::ReqSim> files;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<RemoteVC> screen;
};

// Opening: the day's minute map places the needle on the latest recorded
// minute; the files (a size-0 one left out) fill the strip and their
// thumbnails are fetched into the cache, once; playback runs both from the
// last file's start (the strip's seek, no player yet) and from midnight
// (the delayed first play), in either order; the picture moves and the
// progress carries the needle.
TEST_F(RemoteVCTest, DaySearchFilesThumbnailsAndPlayback) {
    files->SetPicture(Jpeg());
    AddFile(10 * 3600, 10 * 3600 + 300, "R");
    AddFile(10 * 3600 + 300, 10 * 3600 + 600, "H");
    AddFile(12 * 3600, 12 * 3600 + 60, "R", 0);
    SetPlayback({10 * 3600, 10 * 3600 + 300}, 60);
    Open();
    char date[16];
    snprintf(date, sizeof date, "%02d-%02d", today.month, today.day);
    EXPECT_EQ(Probe().DateButton().CurrentTitle(), date);
    EXPECT_EQ(Probe().MediaType(), 2);
    UntilListed(2);
    const auto byTime = Bodies(DEVPTL_FILE_QUERY_BY_TIME_REQ);
    ASSERT_EQ(byTime.size(), 1u);
    EXPECT_NE(byTime[0].find(today.At(0)), std::string::npos) << byTime[0];
    EXPECT_NE(byTime[0].find(today.At(86399)), std::string::npos) << byTime[0];
    const auto& v = Probe().Slots();
    ASSERT_EQ(v.size(), 1440u);
    EXPECT_EQ(v[600].type, 1);
    EXPECT_EQ(v[605].type, 4);
    EXPECT_EQ(v[720].type, 1);  // the minute map still holds the empty file
    EXPECT_EQ(v[610].type, 0);
    EXPECT_EQ(RecordSlots::LastRecordedSlot(v), 720);
    // The strip's new list moved the needle to the start of the last file.
    EXPECT_EQ(Probe().Needle(), 10 * 3600 + 300);
    // The file search: from midnight, recordings of the extra stream.
    const auto queries = Bodies(DEVPTL_FILE_QUERY_REQ);
    ASSERT_GE(queries.size(), 1u);
    EXPECT_EQ(Member(queries[0], "StreamType"), "0x00000001") << queries[0];
    EXPECT_EQ(Member(queries[0], "BeginTime"), today.At(0)) << queries[0];
    EXPECT_EQ(Member(queries[0], "EndTime"), today.At(86399)) << queries[0];
    ASSERT_EQ(Probe().Files().size(), 2u);
    EXPECT_EQ(Probe().Files()[1]->startTime, 10 * 3600 + 300);
    EXPECT_EQ(Probe().Strip()->Entries().size(), 2u);
    // Thumbnails: one request per file with the exact text, then cached.
    ASSERT_TRUE(main.RunUntil([&] { return files->PictureRequests().size() == 2; }, 30000));
    const std::string name = Probe().Files()[0]->picName;
    // (the SDK sends the request text as its own JSON, re-printed)
    auto ask = XValue::ToDictionary(files->PictureRequests()[0].c_str());
    ASSERT_TRUE(ask);
    EXPECT_EQ(XValue::GetStrValue2(ask, "OPCompressPic", "PicName").AsString(), name);
    EXPECT_EQ(XValue::GetIntValue2(ask, "OPCompressPic", "Width"), 700);
    EXPECT_EQ(XValue::GetIntValue2(ask, "OPCompressPic", "Height"), 486);
    EXPECT_EQ(XValue::GetIntValue2(ask, "OPCompressPic", "IsGeo"), 1);
    for (int i = 0; i < 2; ++i) {
        const std::string path =
            RemoteThumbnail::getCaptureImagePath(Probe().Files()[size_t(i)]->recordInfo.get());
        ASSERT_TRUE(main.RunUntil([&] { return ReadFile(path).has_value(); }, 30000)) << path;
    }
    // The strip settling on either entry asks for the thumbnails around it.
    ASSERT_NE(Probe().Strip(), nullptr);
    auto* strip = dynamic_cast<RemoteThumbnail*>(playback_test::Find(*screen, *Probe().Strip()));
    ASSERT_NE(strip, nullptr);
    strip->OnScrollViewFinalTimeBlock(0);
    strip->OnScrollViewFinalTimeBlock(1);
    main.RunUntil([] { return false; }, 200);
    EXPECT_EQ(files->PictureRequests().size(), 2u) << "a cached thumbnail is asked for again";

    UntilPlaying();
    UntilFlowing();
    // The strip's player may be replaced before it asked the camera.
    const auto starts = Starts();
    EXPECT_EQ(starts.back(), today.At(0));
    for (const std::string& s : starts) EXPECT_TRUE(s == today.At(0) || s == today.At(10 * 3600 + 300)) << s;
    EXPECT_FALSE(Probe().Video().Spinner()->IsAnimating());
    const DisplayView* view = &Probe().Video();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    const Image first = view->LatestFrame();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 8; }, 30000));
    EXPECT_NE(view->LatestFrame().Bytes(), first.Bytes()) << "the picture does not move";
    ASSERT_TRUE(main.RunUntil([&] { return Probe().TimeLabel()->Text() >= "10:00:00"; }, 30000));
    EXPECT_LT(Probe().TimeLabel()->Text(), "10:11:00");
}

// The drag: low on the screen it pauses and moves the ruler 9600 s per
// screen width, held within the day; two quick drags seek once, 1 to 1.5 s
// after the last touch ends, to the label's second of the day (the
// absolute time goes along, so a playback started at a sought second lands
// right); a touch high up moves nothing.
TEST_F(RemoteVCTest, DragSeeksOnceAfterTheLastTouch) {
    AddFile(10 * 3600, 10 * 3600 + 600, "R");
    SetPlayback({10 * 3600}, 60);
    Open();
    UntilListed(1);
    UntilPlaying();
    const size_t n = Starts().size();
    TapStripPicture(0);  // the needle to the file's start, 10:00
    ASSERT_EQ(Probe().Needle(), 10 * 3600);
    Drag(-32);  // 960 s later
    EXPECT_NE(Probe().PlayStatus(), 2) << "paused (or already at its end)";
    EXPECT_TRUE(Probe().Sliding());
    EXPECT_EQ(Probe().TimeLabel()->Text(), "10:16:00");
    main.Clock().Advance(600);
    Drag(-32);
    EXPECT_EQ(Probe().TimeLabel()->Text(), "10:32:00");
    main.Clock().Advance(999);
    main.RunUntilIdle();
    EXPECT_EQ(Starts().size(), n) << "sought within a second of the last touch";
    main.Clock().Advance(501);
    ASSERT_TRUE(UntilStarts(n + 1));
    EXPECT_EQ(Starts()[n], today.At(10 * 3600 + 1920));
    EXPECT_FALSE(Probe().Sliding());
    EXPECT_EQ(Probe().LastTouchEnd(), 0u);
    main.Clock().Advance(3000);
    main.RunUntil([] { return false; }, 200);
    EXPECT_EQ(Starts().size(), n + 1);
    // Past either end of the day the ruler holds there. (A drag of more than
    // a day's width each way: the played stream's progress may have moved
    // the ruler anywhere in the day by now.)
    const double y = 0.8 * kScreenWidth + 64 + 30;
    struct Case {
        double dx;
        const char* label;
    } cases[] = {{4000, "00:00:00"}, {-4000, "24:00:00"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Finger().Down({160, y}));
        Finger().Move({160 + c.dx, y});
        EXPECT_EQ(Probe().TimeLabel()->Text(), c.label);
        Finger().Cancel({160 + c.dx, y});
        EXPECT_FALSE(Probe().Sliding());
    }
    // High up: no drag.
    const float needle = Probe().Needle();
    EXPECT_TRUE(Finger().Down({160, 100}));
    EXPECT_FALSE(Probe().Sliding());
    Finger().Move({60, 100});
    EXPECT_EQ(Probe().Needle(), needle);
}

// Pages of 64: the next search begins one second after the 64th file's end
// and the strip shows every file only after the last page.
TEST_F(RemoteVCTest, FileSearchPagesOnFromTheLastEnd) {
    for (int i = 0; i < 70; ++i) AddFile(3600 + 120 * i, 3600 + 120 * i + 60, "R");
    Open();
    UntilListed(70);
    const auto queries = Bodies(DEVPTL_FILE_QUERY_REQ);
    // (later queries are the player's own, for the files after its start)
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(Member(queries[1], "BeginTime"), today.At(3600 + 120 * 63 + 61));
    EXPECT_EQ(Member(queries[1], "EndTime"), today.At(86399));
    EXPECT_EQ(Probe().Files().size(), 70u);
    // The first ten thumbnails are asked for (the camera has no picture: they stay placeholders).
    ASSERT_TRUE(main.RunUntil([&] { return files->PictureRequests().size() == 10; }, 30000));
}

// Locking: one entry for the file under the needle goes to "MarkFile"
// (compact, channel -1); the indicator flips, the configuration is read
// back and the index shows the needle's time locked; unlocking sends
// "False".
TEST_F(RemoteVCTest, LocksAndUnlocksTheFileUnderTheNeedle) {
    PlaybackTool::getInstance().setLockDic(std::nullopt);
    PlaybackTool::getInstance().setLockNameArray(std::nullopt);
    std::string error;
    ASSERT_TRUE(emu->LoadConfigDir(support::SourcePath(DEVCONFIG_FIXTURES), &error)) << error;
    AddFile(5 * 3600, 5 * 3600 + 600, "R");
    AddFile(10 * 3600, 10 * 3600 + 600, "R");
    Open();
    UntilListed(2);
    ProgressHud::Shared().Dismiss();
    TapStripPicture(1);  // the needle on 10:00
    const ImageView* lock = Probe().LockIndicator();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->Tag(), 0);
    const std::string name = Probe().Files()[1]->picName;
    ASSERT_NE(Probe().LockButton(), nullptr);
    Press(*Probe().LockButton());
    ASSERT_TRUE(main.RunUntil([&] { return lock->Tag() == 1; }, 30000));
    auto sets = Bodies(DEVPTL_CONFIG_SET_REQ);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Entries(sets[0]), "[{\"FileName\":\"" + name + "\",\"Flag\":\"True\",\"StrmType\":1}]")
        << sets[0];
    EXPECT_EQ(Member(sets[0], "Name"), "MarkFile");
    ASSERT_TRUE(
        main.RunUntil([&] { return PlaybackTool::getInstance().lockNameArray().has_value(); }, 30000));
    EXPECT_EQ(lock->Image(), "lock-on.png");
    main.Clock().Advance(1000);
    EXPECT_EQ(lock->Tag(), 1);
    // Off the file the refresh shows unlocked.
    TapStripPicture(0);
    main.Clock().Advance(1000);
    EXPECT_EQ(lock->Tag(), 0);
    TapStripPicture(1);
    main.Clock().Advance(1000);
    ASSERT_EQ(lock->Tag(), 1);
    Press(*Probe().LockButton());
    ASSERT_TRUE(main.RunUntil([&] { return Bodies(DEVPTL_CONFIG_SET_REQ).size() == 2; }, 30000));
    EXPECT_EQ(Entries(Bodies(DEVPTL_CONFIG_SET_REQ)[1]),
              "[{\"FileName\":\"" + name + "\",\"Flag\":\"False\",\"StrmType\":1}]");
    ASSERT_TRUE(main.RunUntil([&] { return lock->Tag() == 0; }, 30000));
    // Closing stops the refresh.
    Press(Probe().BackButton());
    EXPECT_FALSE(Probe().LockRefreshing());
}

// Recording: refused before the fourth tick with the notice, then an MP4
// listed in "moive.plist" that ffprobe reads; the end of the playback
// stops the player, after which pause, resume and turning change nothing.
TEST_F(RemoteVCTest, RecordsThenStopsAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(PlayTheDaysOneFile());
    const DisplayView* view = &Probe().Video();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    Press(Probe().RecordButton());
    ASSERT_TRUE(main.RunUntil([&] { return Probe().Recording(); }, 30000));
    EXPECT_EQ(Probe().RecordButton().CurrentTitle(), "0'");
    EXPECT_EQ(Probe().RecordButton().CurrentImage(), "composer_cut.png");
    main.Clock().Advance(2000);
    EXPECT_EQ(Probe().FullScreenRecordButton().CurrentTitle(), "2'");
    Press(Probe().RecordButton());
    EXPECT_TRUE(Probe().Recording());
    EXPECT_EQ(ProgressHud::Shared().Status(), "Shorter than 5 seconds of video,will not be able to play");
    const uint64_t n = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 10; }, 30000));
    main.Clock().Advance(1000);
    Press(Probe().RecordButton());
    ASSERT_TRUE(main.RunUntil([&] { return !Probe().Recording(); }, 30000));
    auto list = ReadPlistFile(RemoteVC::movieFilePath());
    ASSERT_TRUE(list && list->type() == PValue::Type::Array && list->AsArray().size() == 1);
    const std::string mp4 = list->AsArray()[0].AsString();
    EXPECT_NE(mp4.find("/RecordMp4/"), std::string::npos);
    EXPECT_EQ(playback_test::VideoCodec(mp4), "h264");

    // A snapshot is listed in "picture.plist".
    Press(Probe().CaptureButton());
    ASSERT_TRUE(main.RunUntil(
        [&] {
            auto p = ReadPlistFile(RemoteVC::pictureFilePath());
            return p && p->type() == PValue::Type::Array && p->AsArray().size() == 1;
        },
        30000));
    const std::string jpg = ReadPlistFile(RemoteVC::pictureFilePath())->AsArray()[0].AsString();
    auto bytes = ReadFile(jpg);
    ASSERT_TRUE(bytes.has_value()) << jpg;
    EXPECT_TRUE(DecodeImage(*bytes).has_value());

    // Progress moves the needle only while playing, not sliding, and within the day.
    ASSERT_TRUE(main.RunUntil([&] { return Probe().PlayStatus() == 2; }, 30000));
    const int64_t midnight = Probe().StartTime();
    const double low = 0.8 * kScreenWidth + 64 + 30;
    struct {
        int64_t time;
        bool sliding;
        bool taken;
    } const reports[] = {{midnight + 100, true, false},
                         {midnight - 5, false, false},
                         {midnight + 86401, false, false},
                         {midnight + 36100, false, true}};
    for (const auto& c : reports) {
        if (c.sliding) {
            // A finger on the ruler (which pauses); the player buffered on.
            ASSERT_TRUE(Finger().Down({160, low}));
            playback_test::Answer(*screen,
                                  playback_test::PlayerReport(Probe().PlayerHandle(), EMSG_ON_BUFFER_END));
            ASSERT_EQ(Probe().PlayStatus(), 2);
        }
        const float before = Probe().Needle();
        playback_test::Answer(*screen,
                              playback_test::PlayerReport(Probe().PlayerHandle(), EMSG_ON_PLAY_INFO, c.time));
        EXPECT_EQ(Probe().Needle(), c.taken ? 36100 : before) << c.time - midnight;
        if (c.sliding) Finger().Cancel({160, low});
    }
    EXPECT_EQ(Probe().TimeLabel()->Text(), "10:01:40");

    // The end of the span stops the player.
    playback_test::Answer(*screen, playback_test::PlayerReport(Probe().PlayerHandle(), EMSG_ON_PLAY_END));
    EXPECT_EQ(Probe().PlayerHandle(), -1);
    EXPECT_EQ(Probe().PlayStatus(), 4);
    NotificationCenter::Default().Post(kAppWillResignActive);
    NotificationCenter::Default().Post(kAppDidBecomeActive);
    EXPECT_EQ(Probe().PlayStatus(), 4);
    Turn(kOrientationLandscapeLeft);
    EXPECT_EQ(Probe().TurnStatus(), 0);
    // The play button starts the day again.
    Press(Probe().PlayButton());
    EXPECT_GT(Probe().PlayerHandle(), 0);
    EXPECT_EQ(Probe().PlayStatus(), 1);
}

// The playback ending while it records stops the recording: the clip is
// listed and readable, and "Recording saved" is said once, when the player
// has answered that the file is closed, not before.
TEST_F(RemoteVCTest, TheEndOfThePlaybackWhileRecordingSavesTheClipOnce) {
    ASSERT_NO_FATAL_FAILURE(RecordForSixSeconds());
    const int before = playback_test::SavedNotices();

    playback_test::Answer(*screen, playback_test::PlayerReport(Probe().PlayerHandle(), EMSG_ON_PLAY_END));
    EXPECT_FALSE(Probe().Recording());
    // Nothing is said before the player's answer that the file is closed.
    EXPECT_EQ(playback_test::SavedNotices(), before);
    ASSERT_TRUE(main.RunUntil([&] { return ListedMovies() == 1; }, 30000));
    EXPECT_EQ(playback_test::SavedNotices(), before + 1) << ToJson(ProgressHud::Shared().DescribeNotices());
    const std::string mp4 = ReadPlistFile(RemoteVC::movieFilePath())->AsArray()[0].AsString();
    EXPECT_EQ(playback_test::VideoCodec(mp4), "h264");
    main.RunUntilIdle();
    EXPECT_EQ(playback_test::SavedNotices(), before + 1);
}

// Going back while it records: the screen is closed when the player answers
// that the file is closed, and the clip is still listed and said saved once.
TEST_F(RemoteVCTest, GoingBackWhileRecordingStillListsTheClip) {
    ASSERT_NO_FATAL_FAILURE(RecordForSixSeconds());
    const int before = playback_test::SavedNotices();
    Press(Probe().BackButton());
    ASSERT_TRUE(main.RunUntil([&] { return ListedMovies() == 1; }, 30000));
    main.RunUntilIdle();
    EXPECT_EQ(playback_test::SavedNotices(), before + 1) << ToJson(ProgressHud::Shared().DescribeNotices());
}

// A double tap under the strip plays the day again while it records: the
// recording ends with the old player and is listed and said saved, once.
TEST_F(RemoteVCTest, PlayingTheDayAgainWhileRecordingSavesTheClipOnce) {
    ASSERT_NO_FATAL_FAILURE(RecordForSixSeconds());
    const int before = playback_test::SavedNotices();
    const int oldPlayer = Probe().PlayerHandle();
    ASSERT_NE(Probe().TimeArea(), nullptr);
    ASSERT_TRUE(playback_test::TapView(*screen, *Probe().TimeArea()));
    ASSERT_TRUE(playback_test::TapView(*screen, *Probe().TimeArea()));
    EXPECT_NE(Probe().PlayerHandle(), oldPlayer);
    EXPECT_FALSE(Probe().Recording());
    ASSERT_TRUE(main.RunUntil([&] { return ListedMovies() == 1; }, 30000));
    const std::string mp4 = ReadPlistFile(RemoteVC::movieFilePath())->AsArray()[0].AsString();
    EXPECT_EQ(playback_test::VideoCodec(mp4), "h264");
    main.RunUntilIdle();
    EXPECT_EQ(playback_test::SavedNotices(), before + 1) << ToJson(ProgressHud::Shared().DescribeNotices());
}

// Screens over it stop the playback; coming back replays the day from its
// start unless a day was picked (the calendar) or a seek is pending (a
// recording chosen in the download screen, played from its start, with the
// old day not replayed in between). The guide marks itself read.
TEST_F(RemoteVCTest, CoveredScreensStopAndTheReturnReplays) {
    AddFile(10 * 3600, 10 * 3600 + 600, "R");
    AddFile(11 * 3600, 11 * 3600 + 600, "H");
    SetPlayback({10 * 3600, 11 * 3600}, 60);
    Open();
    UntilListed(2);
    UntilPlaying();
    auto fromMidnight = [&] {
        const auto s = Starts();
        return std::count(s.begin(), s.end(), today.At(0));
    };
    // The calendar, cancelled: stopped while covered, then the day again.
    Press(Probe().DateButton());
    main.Clock().Advance(kTransitionMs + 1);
    auto* calendar = dynamic_cast<CalendarViewController*>(screen->PresentedViewController());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(Probe().PlayerHandle(), -1);
    EXPECT_EQ(Probe().PlayStatus(), 4);
    const auto once = fromMidnight();
    calendar->CanenderDelegateCancelBtnClicked();
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_TRUE(main.RunUntil([&] { return fromMidnight() == once + 1; }, 30000));
    EXPECT_GT(Probe().PlayerHandle(), 0);
    // The download screen: a tap on the 10:00 recording plays from it.
    ASSERT_NE(Probe().DownloadButton(), nullptr);
    Press(*Probe().DownloadButton());
    EXPECT_FALSE(Probe().TakesTouches());
    main.Clock().Advance(kTransitionMs + 1);
    auto* download = dynamic_cast<DownLoadController*>(screen->PresentedViewController());
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(Probe().PlayerHandle(), -1);
    ASSERT_TRUE(main.RunUntil([&] { return DownLoadProbe(*download).Table().NumberOfRows(0) == 2; }, 30000));
    const size_t before = Starts().size();
    ASSERT_TRUE(
        screen_kit::SelectRow(*download, DownLoadProbe(*download).Table(), 1));  // newest first: 10:00
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_TRUE(Probe().TakesTouches());
    char date[16];
    snprintf(date, sizeof date, "%i-%i", today.month, today.day);
    EXPECT_EQ(Probe().DateButton().CurrentTitle(), date);
    ASSERT_TRUE(UntilStarts(before + 1));
    EXPECT_EQ(Probe().SeekTime(), 10 * 3600);
    // From the recording, or already moved on by the file list to the last
    // file (a seek that can replace the first start): never the old day.
    for (size_t i = before; i < Starts().size(); ++i)
        EXPECT_TRUE(Starts()[i] == today.At(10 * 3600) || Starts()[i] == today.At(11 * 3600)) << Starts()[i];
    EXPECT_EQ(fromMidnight(), once + 1) << "the old day was replayed";
    // The guide.
    UserDefaults::Standard().SetObject("ifread", PValue());
    Press(Probe().HelpButton());
    EXPECT_EQ(UserDefaults::Standard().StringForKey("ifread"), std::optional<std::string>("no"));
    EXPECT_TRUE(Probe().HelpButton().Hidden());
    EXPECT_FALSE(Probe().ReadHelpButton().Hidden());
}

// The thumbnail request text, the time text and the kinds of the minute map.
TEST(RemoteVCText, RequestTimeAndKinds) {
    const std::string head =
        "{\"Name\" : \"OPCompressPic\", \"OPCompressPic\": {\"Width\" : 700,\"Height\" :486,  \"IsGeo\" :1, "
        "\"PicName\" :\"";
    const std::string tail = "\"},\"SessionID\" : \"0x00000002\"}";
    struct {
        std::string name, inside;
    } names[] = {
        {"/idea0/2026-12-15/001/10.00.00-10.05.00[R][@1000][0].h264",
         "/idea0/2026-12-15/001/10.00.00-10.05.00[R][@1000][0].h264"},
        {"a\"b\\c\n", "a\\\"b\\\\c\\u000a"},
    };
    for (const auto& c : names) EXPECT_EQ(RemoteFileStrip::ThumbRequest(c.name), head + c.inside + tail);
    const size_t room = 511 - head.size() - tail.size();
    EXPECT_EQ(RemoteFileStrip::ThumbRequest(std::string(room, 'x')).size(), 511u);
    EXPECT_EQ(RemoteFileStrip::ThumbRequest(std::string(room + 1, 'x')), "");

    struct {
        int s;
        const char* text;
    } times[] = {
        {5, "00:00:05"}, {36000, "10:00:00"}, {599, "00:09:59"}, {3600, "01:00:00"}, {86400, "24:00:00"}};
    for (const auto& c : times) EXPECT_EQ(RecordSlots::SecondString(c.s), c.text) << c.s;
    const int kinds[] = {0, 1, 2, 3, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int code = 0; code < 16; ++code) EXPECT_EQ(RecordSlots::DayMapKind(code), kinds[code]) << code;
}

}  // namespace
