// The record day list and the record player with the real SDK against the
// emulated device: today's 70 recordings searched 64 at a time and pulled
// on from the newest one (seconds carried), the rows' texts, the download
// queue (names, "moive.plist", progress, done marks, entries that follow
// their records when rows move, stop, leaving), and playing a row in the
// record player: pictures in its view, the elapsed time, the slider's seek,
// play/pause, clips and the end of playback; the player by time.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "DevStream.h"
#include "PictureDeviceFixture.h"
#include "app/channel/DeviceChannel.h"
#include "app/channel/MovieModal.h"
#include "app/daylist/DayListProbe.h"
#include "app/daylist/DownloadViewController.h"
#include "app/playback/PlayVideoController.h"
#include "app/playback/PlayVideoProbe.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "netns/NetNs.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "sdk/net/DevPtl.h"
#include "support/screen_kit.h"

// The program runs in a private network namespace of its own.
BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using namespace picture_test;

namespace {

constexpr int kFirst = 3600;  // the first recording begins at 01:00:00
constexpr int kStep = 120;    // one every two minutes, 59 seconds long

// ---- texts (no SDK) ----

TEST(DayListTextsTest, RowsNamesAndEarlierDownloads) {
    RecordInfo r;
    r.timeBegin = {2016, 7, 5, 0, 8, 15, 0, 0};
    r.timeEnd = {2016, 7, 5, 0, 8, 20, 9, 0};
    EXPECT_EQ(DayListTexts::RowTitle(r), "08:15:00--08:20:09");
    const struct {
        int kb;
        const char* text;
    } sizes[] = {{1023, "size:1023Kb"}, {1024, "size:1.0M"}, {1536, "size:1.5M"}, {0, "size:0Kb"}};
    for (const auto& s : sizes) EXPECT_EQ(DayListTexts::RowSize("size:", s.kb), s.text);
    EXPECT_EQ(DayListTexts::DownloadName("2016-07-05 14_03_22 5", r.timeBegin),
              "2016-07-05 14_03_22 5 08_15_00.mp4");
    const struct {
        const char* path;
        bool ok;
        const char *date, *time;
    } paths[] = {{"/d/2016-07-05 14_03_22 5 08_15_00.mp4", true, "2016-07-05", "08_15_00"},
                 {"/d/RecordMp4/2016-07-05 14_03_22 5.mp4", false, "", ""},  // a clip: no begin time
                 {"/d/2016-07-05 08_15_00.mp4", true, "2016-07-05", "08_15_00"},
                 {"/d/short 08_15_00.mp4", false, "", ""},
                 {"/d/2016-07-05 14_03_22 5 08_15_00.avi", false, "", ""},
                 {"no-folder-2016-07-05 14_03_22 5 08_15_00.mp4", false, "", ""}};
    for (const auto& p : paths) {
        std::string date, time;
        EXPECT_EQ(DayListTexts::EarlierDownload(p.path, &date, &time), p.ok) << p.path;
        if (p.ok) {
            EXPECT_EQ(date, p.date);
            EXPECT_EQ(time, p.time);
        }
    }
    const struct {
        SDK_SYSTEM_TIME t;
        SDateTimeFields next;
    } carries[] = {{{2016, 7, 5, 0, 12, 30, 59, 0}, {2016, 7, 5, 12, 31, 0}},
                   {{2016, 7, 5, 0, 12, 30, 10, 0}, {2016, 7, 5, 12, 30, 11}},
                   {{2016, 7, 5, 0, 23, 59, 59, 0}, {2016, 7, 6, 0, 0, 0}}};
    for (const auto& c : carries) {
        const SDateTimeFields n = DayListTexts::NextSecond(c.t);
        EXPECT_EQ(std::vector<int>({n.dwYear, n.dwMonth, n.dwDay, n.dwHour, n.dwMinute, n.dwSecond}),
                  std::vector<int>({c.next.dwYear, c.next.dwMonth, c.next.dwDay, c.next.dwHour,
                                    c.next.dwMinute, c.next.dwSecond}));
    }
}

// ---- screens against the device ----

class DayListTest : public PictureDeviceTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        PictureDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        shared.pushSerial = kAddr;
        shared.device->videoChannelArray.push_back(DeviceChannel::initWithDeviceLoginID(0, 0, 0));
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        if (auto p = Player(); p && PlayVideoProbe(*p).Handle() > 0)
            KIV_MediaStop(PlayVideoProbe(*p).Handle(), 0);
        if (screen && P().DownloadHandle() > 0) KIV_DevStopDownload(static_cast<int>(P().DownloadHandle()));
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        PictureDeviceTest::TearDown();
        window.reset();
        root.reset();
    }
    // Recording |i| of today: from kFirst + i x kStep, 59 seconds, |kb| long.
    void AddRecordings(int from, int to, uint32_t kb = 1) {
        for (int i = from; i < to; i++) {
            devemu::ReqSim::File f;
            f.begin = today.At(kFirst + i * kStep);
            f.end = today.At(kFirst + i * kStep + 59);
            f.marks = "R";
            f.length = kb;
            files->AddFile(f);
        }
    }
    std::string Title(int i) {
        const int b = kFirst + i * kStep, e = b + 59;
        char s[64];
        snprintf(s, sizeof s, "%02d:%02d:%02d--%02d:%02d:%02d", b / 3600, b / 60 % 60, b % 60, e / 3600,
                 e / 60 % 60, e % 60);
        return s;
    }
    void Open(int rows) {
        screen = std::make_shared<DownloadViewController>();
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
        ASSERT_TRUE(screen->IsViewLoaded());
        ASSERT_TRUE(
            main.RunUntil([&] { return Rows() == rows && !ProgressHud::Shared().IsVisible(); }, 30000));
    }
    DayListProbe P() const { return DayListProbe(*screen); }
    // The list as the screen's view tree holds it.
    TableView& Table() { return *screen_kit::Find<TableView>(*screen, P().Table()); }
    // A person's tap on the button |b| of the screen.
    void Press(const Button& b) { ASSERT_TRUE(screen_kit::Press(*screen, b)); }
    int Rows() { return P().Table().NumberOfRows(0); }
    std::shared_ptr<DownloadCell> Cell(int row) {
        return std::dynamic_pointer_cast<DownloadCell>(Table().CellForRow({0, row}));
    }
    // Scrolls so that |row| is on screen and selects it.
    std::shared_ptr<DownloadCell> Select(int row) {
        Table().SetContentOffset({0, std::max(0.0, row * 50.0 - 100)});
        Table().SelectRow({0, row});
        return Cell(row);
    }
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
    size_t Count(const char* action) {
        size_t n = 0;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_PLAY_REQ &&
                rec.packet.Text().find(std::string("\"") + action + "\"") != std::string::npos)
                ++n;
        return n;
    }
    // Device-stream H.264 of |frames| pictures at 10 a second stamped from
    // the second |begin| of today.
    std::string Stream(int frames, int begin) {
        devstream::SVideoShape v;
        v.width = 160;
        v.height = 96;
        v.frames = frames;
        v.fps = 10;
        v.gop = 10;
        const std::string h264 = dir.File("rec.h264");
        EXPECT_TRUE(devstream::MakeH264(h264, v));
        devstream::SStreamShape shape;
        shape.width = 160;
        shape.height = 96;
        shape.fps = 10;
        struct tm t {};
        t.tm_year = today.year - 1900;
        t.tm_mon = today.month - 1;
        t.tm_mday = today.day;
        t.tm_hour = begin / 3600;
        t.tm_min = begin / 60 % 60;
        t.tm_sec = begin % 60;
        t.tm_isdst = -1;
        shape.start = mktime(&t);
        return devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), shape);
    }
    static std::string Run(const std::string& cmd) {
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    static std::vector<std::string> Mp4sIn(const std::string& folder) {
        std::vector<std::string> out;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mp4") == 0) out.push_back(folder + "/" + n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::shared_ptr<PlayVideoController> Player() {
        if (!screen) return nullptr;
        auto* nav = dynamic_cast<NavigationController*>(screen->PresentedViewController());
        return nav ? std::dynamic_pointer_cast<PlayVideoController>(nav->TopViewController()) : nullptr;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<DownloadViewController> screen;
};

// Opening lists the first 64 of today's 70 recordings, the reply's last on
// top; pulling up asks from one second after the newest end (the seconds
// carried) and puts the rest on top; an empty continuation keeps the rows
// and ends the pull; a one-record reply replaces the top row.
TEST_F(DayListTest, SearchesSixtyFourThenPullsOn) {
    AddRecordings(0, 70, 1536);
    Open(64);
    EXPECT_EQ(P().DeviceMac(), kAddr);
    ASSERT_FALSE(Searches().empty());
    EXPECT_EQ(Searches()[0], today.At(0));
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), Title(63));
    EXPECT_EQ(Cell(0)->DetailLabel()->Text(), GUI::GUI_TS("size") + "1.5M");
    EXPECT_EQ(Cell(0)->PictureView()->Image(), "playback2_normal.png");
    char date[16];
    snprintf(date, sizeof date, "%4d-%02d-%02d", today.year, today.month, today.day);
    EXPECT_EQ(P().DateButton().CurrentTitle(), date);
    ASSERT_TRUE(P().Footer() && P().Header());
    EXPECT_EQ(P().Footer()->Frame().y, 64 * 50);
    // Below the footer's reach nothing is asked.
    const size_t asked = Searches().size();
    Table().Drag(64 * 50 - 400 - 10);
    EXPECT_FALSE(P().Reloading());
    // Pulled up past the bottom and let go.
    Table().Drag(64 * 50 - 400 + 100);
    EXPECT_TRUE(P().Reloading());
    EXPECT_EQ(P().RefreshType(), 2);
    ASSERT_TRUE(main.RunUntil([&] { return Rows() == 70; }, 30000));
    const int next = kFirst + 63 * kStep + 60;  // hh:mm:59 + 1 s
    ASSERT_GT(Searches().size(), asked);
    EXPECT_EQ(Searches()[asked], today.At(next));
    EXPECT_FALSE(P().Reloading());
    EXPECT_EQ(P().Footer()->State(), PullState::Normal);
    Table().SetContentOffset({0, 0});
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), Title(69));
    EXPECT_EQ(Cell(6)->TitleLabel()->Text(), Title(63));
    // Nothing after the newest: the error, the rows stay, the pull ends.
    Table().Drag(70 * 50 - 400 + 100);
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Not found the videotape"));
    TopAlert()->DismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(Rows(), 70);
    EXPECT_FALSE(P().Reloading());
    EXPECT_EQ(P().Footer()->State(), PullState::Normal);
    // One more on the device, pulled down from the top: it replaces row 0.
    AddRecordings(70, 71, 500);
    Table().Drag(-70);
    EXPECT_EQ(P().RefreshType(), 1);
    ASSERT_TRUE(main.RunUntil([&] { return !P().Reloading(); }, 30000));
    EXPECT_EQ(Rows(), 70);
    Table().SetContentOffset({0, 0});
    EXPECT_EQ(Cell(0)->TitleLabel()->Text(), Title(70));
    EXPECT_EQ(Cell(0)->DetailLabel()->Text(), GUI::GUI_TS("size") + "500Kb");
    EXPECT_EQ(Cell(1)->TitleLabel()->Text(), Title(68));
}

// Seven rows: the footer gets nothing, the header refreshes; a day chosen
// in the panel empties the list when its text differs from the title.
TEST_F(DayListTest, SevenRowsAndTheDayPanel) {
    AddRecordings(0, 7);
    Open(7);
    const size_t asked = Searches().size();
    Table().Drag(300);
    EXPECT_FALSE(P().Reloading());
    EXPECT_EQ(P().Footer()->State(), PullState::Normal);
    Table().Drag(-70);
    EXPECT_TRUE(P().Reloading());
    ASSERT_TRUE(main.RunUntil([&] { return !P().Reloading(); }, 30000));
    EXPECT_EQ(Searches().size(), asked + 1);
    Press(P().DateButton());
    ASSERT_TRUE(P().DatePanel() && !P().DatePanel()->Hidden());
    EXPECT_EQ(P().DatePanel()->Tag(), 1002);
    EXPECT_EQ(P().Picker()->Tag(), 1003);
    // The shown day again: "2016-7-5" and "2016-07-05" differ below 10.
    const bool padded = today.month < 10 || today.day < 10;
    Press(*P().OkButton());
    EXPECT_TRUE(P().DatePanel()->Hidden());
    EXPECT_EQ(
        P().DateButton().CurrentTitle(),
        std::to_string(today.year) + "-" + std::to_string(today.month) + "-" + std::to_string(today.day));
    EXPECT_EQ(Rows(), padded ? 0 : 7);
    EXPECT_EQ(Searches().size(), asked + 1);  // no search by itself
    // A day in the future is held at the day the panel was built.
    Press(P().DateButton());
    screen_kit::Find<DatePicker>(*screen, *P().Picker())->SetDate({today.year + 1, 1, 1});
    Press(*P().OkButton());
    EXPECT_EQ(P().Year(), today.year);
    Press(P().DateButton());
    Press(*P().CancelButton());
    EXPECT_TRUE(P().DatePanel()->Hidden());
    Press(P().SearchButton());
    ASSERT_TRUE(main.RunUntil([&] { return Rows() == 7 && !ProgressHud::Shared().IsVisible(); }, 30000));
}

// Two rows queued: the first downloads at once into Documents under the
// time-string name with its begin time, its path enters "moive.plist" at
// the start, the ring's percentage rises, the done mark follows and the
// second starts; both files are H.264 MP4s with the device's pictures.
TEST_F(DayListTest, QueuedDownloadsEndAsMp4Files) {
    const std::string bytes = Stream(40, kFirst);
    media->SetRecordDownload(bytes, 1024, static_cast<int64_t>(bytes.size()));
    AddRecordings(0, 2, static_cast<uint32_t>(bytes.size() / 1024 + 1));
    Open(2);
    // Nothing selected: nothing happens.
    Press(P().DownloadButton());
    EXPECT_TRUE(P().Queue().empty());
    Select(0);
    Press(P().DownloadButton());
    ASSERT_EQ(P().Queue().size(), 1u);
    EXPECT_GT(P().DownloadHandle(), 0);
    EXPECT_FALSE(Cell(0)->Indicator()->Hidden());
    EXPECT_EQ(Cell(0)->PercentLabel()->Text(), "0");
    Select(1);
    Press(P().DownloadButton());
    ASSERT_EQ(P().Queue().size(), 2u);
    EXPECT_EQ(Cell(1)->Mark()->Image(), "wait.png");
    EXPECT_FALSE(Cell(1)->Mark()->Hidden());
    // A queued row again: the progress indicator tells it is taken.
    Press(P().DownloadButton());
    EXPECT_EQ(P().Queue().size(), 2u);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("the video is downloaded"));
    std::vector<std::string> percents;
    auto done = [&](size_t n) {
        return main.RunUntil(
            [&] {
                const Label* percent = P().Percent();
                if (percent && (percents.empty() || percents.back() != percent->Text()))
                    percents.push_back(percent->Text());
                return P().Done().size() == n;
            },
            60000);
    };
    ASSERT_TRUE(done(1));
    // The second starts 0.1 s after the first ended.
    EXPECT_EQ(Count("DownloadStart"), 1u);
    EXPECT_EQ(P().DownloadHandle(), 0);
    main.Clock().Advance(DownloadViewController::kNextDownloadMs);
    EXPECT_GT(P().DownloadHandle(), 0);
    ASSERT_TRUE(done(2));
    EXPECT_TRUE(P().Queue().empty());
    EXPECT_EQ(P().DownloadHandle(), 0);
    EXPECT_GE(percents.size(), 2u);
    EXPECT_EQ(Cell(0)->Mark()->Image(), "selected.png");
    EXPECT_FALSE(Cell(1)->Mark()->Hidden());
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 1);
    const auto mp4s = Mp4sIn(Sandbox::Current().Documents());
    ASSERT_EQ(mp4s.size(), 2u);
    const auto listed = MovieModal::ReadPathList(DealInternet::movieFilePath());
    const std::string framemd5 = dir.File("source.framemd5");
    for (const std::string& p : mp4s) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), p), listed.end()) << p;
        EXPECT_EQ(Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                      p + "' 2>/dev/null"),
                  "h264");
        const std::string name = p.substr(p.rfind('/') + 1);
        int y, mo, d, h, mi, s, n, bh, bm, bs;
        EXPECT_EQ(sscanf(name.c_str(), "%4d-%2d-%2d %2d_%2d_%2d %d %2d_%2d_%2d.mp4", &y, &mo, &d, &h, &mi, &s,
                         &n, &bh, &bm, &bs),
                  10)
            << name;
        // The pictures the device sent, as ffmpeg decodes them.
        const std::string frames =
            Run("ffmpeg -v error -i '" + p + "' -map 0:v -f framemd5 - 2>/dev/null | grep -vc '^#'");
        EXPECT_EQ(frames, "40") << p;
    }
    EXPECT_NE(mp4s[0].substr(mp4s[0].size() - 12), mp4s[1].substr(mp4s[1].size() - 12));
    // A done row: the download button only tells it is downloaded.
    Select(0);
    Press(P().DownloadButton());
    EXPECT_TRUE(P().Queue().empty());
}

// A slow download: pulled rows put on top move its entry with its record;
// the row's select button asks before stopping; leaving stops the next one.
TEST_F(DayListTest, EntriesFollowTheirRecordsAndStop) {
    media->SetRecordDownload(std::string(64 * 1024, 'x'), 1024, 1024);  // about a minute
    AddRecordings(0, 64);
    Open(64);
    Select(0);
    Press(P().DownloadButton());
    ASSERT_EQ(P().Queue().size(), 1u);
    ASSERT_TRUE(main.RunUntil([&] { return Count("DownloadStart") == 1; }, 30000));
    AddRecordings(64, 70);
    Table().Drag(64 * 50 - 400 + 100);
    ASSERT_TRUE(main.RunUntil([&] { return Rows() == 70; }, 30000));
    ASSERT_EQ(P().Queue().size(), 1u);
    EXPECT_EQ(P().Queue()[0].info.path, 6);
    auto running = Select(6);
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->Indicator()->Hidden());
    EXPECT_EQ(running->TitleLabel()->Text(), Title(63));
    // Only the running row has the stop area, over its ring; another row's does nothing; the
    // running one asks.
    EXPECT_FALSE(running->StopArea()->Hidden());
    EXPECT_TRUE(Cell(7)->StopArea()->Hidden());
    Cell(7)->StopArea()->SendActions(kTouchUpInside);
    EXPECT_FALSE(TopAlert());
    running->StopArea()->SendActions(kTouchUpInside);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Are you sure you want to stop download the video?"));
    TopAlert()->PressButton(1);  // Cancel
    EXPECT_EQ(P().Queue().size(), 1u);
    running->StopArea()->SendActions(kTouchUpInside);
    TopAlert()->PressButton(0);  // OK
    EXPECT_TRUE(P().Queue().empty());
    EXPECT_EQ(P().DownloadHandle(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return Count("DownloadStop") >= 1; }, 30000));
    // Leaving the foreground stops the running one (and calls the stop with
    // no download as well); the back button stops again and closes.
    Select(2);
    Press(P().DownloadButton());
    ASSERT_TRUE(main.RunUntil([&] { return Count("DownloadStart") == 2; }, 30000));
    NotificationCenter::Default().Post(kAppWillResignActive);
    ASSERT_TRUE(main.RunUntil([&] { return Count("DownloadStop") >= 2; }, 30000));
    EXPECT_EQ(P().Queue().size(), 1u);
    Press(P().BackButton());
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_FALSE(root->PresentedViewController());
}

// A row played: the player opens by file in a navigation controller, the
// device's pictures reach its view, the elapsed time moves, a clip records,
// a seek sets the slider, play/pause toggles, and the back button closes. While a
// download is queued the play button asks first; "Still_Watch" stops it.
TEST_F(DayListTest, PlayingARowInThePlayer) {
    // As long as the row's span (60 s at 10 pictures a second): the device
    // plays in real time, and the playback must not reach its end while the
    // steps below run on a slow machine.
    media->SetPlayback(Stream(600, kFirst), 4096);
    media->SetRecordDownload(std::string(64 * 1024, 'x'), 1024, 1024);
    AddRecordings(0, 3, 100);
    Open(3);
    Select(2);
    Press(P().DownloadButton());
    ASSERT_TRUE(main.RunUntil([&] { return Count("DownloadStart") == 1; }, 30000));
    Press(P().PlayButton());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), DownloadViewController::kPlayAlertTag);
    EXPECT_EQ(TopAlert()->ButtonTitle(0), GUI::GUI_TS("Waiting_for_download"));
    TopAlert()->PressButton(0);
    EXPECT_FALSE(Player());
    Press(P().PlayButton());
    EXPECT_EQ(TopAlert()->ButtonTitle(1), GUI::GUI_TS("Still_Watch"));
    TopAlert()->PressButton(1);
    EXPECT_TRUE(P().Queue().empty());
    ASSERT_TRUE(main.RunUntil([&] { return Count("DownloadStop") >= 1; }, 30000));
    main.Clock().Advance(kTransitionMs + 1);
    auto player = Player();
    ASSERT_TRUE(player);
    const PlayVideoProbe probe(*player);
    EXPECT_EQ(player->Title(), GUI::GUI_TS("Remote_View"));
    EXPECT_TRUE(Application::Shared().IdleTimerDisabled());
    // Row 2 is the oldest recording.
    EXPECT_EQ(std::string(player->ff().sFileName), devemu::ReqSim::FileName(files->Files()[0]));
    EXPECT_GT(probe.Handle(), 0);
    auto view = shared.device->videoChannel(0)->VideoView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 3 && probe.TotalTime() > 0; }, 30000));
    EXPECT_EQ(probe.TotalLabel()->Text(), "00:01:00");
    // Play information: playing, and the elapsed time moves.
    ASSERT_TRUE(main.RunUntil(
        [&] {
            return probe.ElapsedLabel().Text() != "00:00:00" &&
                   probe.Video()->status() == OpenGLView::kPlaying;
        },
        30000));
    // A 15-second clip while it plays: its path enters "moive.plist" at the
    // start; the 17th tick stops it and the file holds the pictures.
    PlayVideoController::clipCounter() = 0;
    ASSERT_TRUE(screen_kit::Press(*player, probe.RecordButton()));
    ASSERT_TRUE(screen_kit::Press(*player, probe.ClipButton(0)));
    EXPECT_FALSE(TopAlert());
    EXPECT_TRUE(probe.Video()->IsRecord());
    const std::string clip = player->moviePath();
    EXPECT_EQ(clip.find(DealInternet::getRecordMp4FilePath() + "/"), 0u) << clip;
    const auto movies = MovieModal::ReadPathList(DealInternet::movieFilePath());
    EXPECT_NE(std::find(movies.begin(), movies.end(), clip), movies.end());
    // The writer starts with a key picture (one in 10 here). The clip file
    // appears when the player has begun recording; from then on two groups
    // of pictures are shown (the view may still show a few decoded before
    // that), so the clip holds at least one key picture. Then its ticks pass.
    struct stat st {};
    ASSERT_TRUE(main.RunUntil([&] { return stat(clip.c_str(), &st) == 0; }, 30000));
    const uint64_t before = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= before + 20; }, 30000));
    for (int tick = 2; tick <= 17; tick++) main.Clock().Advance(1000);
    EXPECT_FALSE(probe.Video()->IsRecord());
    ASSERT_TRUE(main.RunUntil([&] { return ProgressHud::Shared().Status() == GUI::GUI_TS("Record_success"); },
                              30000));
    EXPECT_EQ(Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                  clip + "' 2>/dev/null"),
              "h264");
    EXPECT_NE(Run("ffmpeg -v error -i '" + clip + "' -map 0:v -f framemd5 - 2>/dev/null | grep -vc '^#'"),
              "0");
    // A seek to the middle.
    screen_kit::Find<Slider>(*player, probe.Slider())->Slide(0.5, true);
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    // (The slider then follows the play information, which keeps coming
    // while the seek is on its way: its value is not checked here.)
    ASSERT_TRUE(main.RunUntil([&] { return probe.PlayPos() == 0.5f; }, 30000));
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    // The run's first press pauses ("videoPuse.png"), the next plays again.
    PlayVideoController::playFlag() = 1;
    ASSERT_TRUE(screen_kit::Press(*player, probe.PlayButton()));
    EXPECT_EQ(probe.PlayButton().CurrentImage(), "videoPuse.png");
    EXPECT_EQ(PlayVideoController::playFlag(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return probe.Video()->status() == OpenGLView::kPaused; }, 30000));
    ASSERT_TRUE(screen_kit::Press(*player, probe.PlayButton()));
    EXPECT_EQ(probe.PlayButton().CurrentImage(), "videoPlay.png");
    EXPECT_EQ(PlayVideoController::playFlag(), 1);
    // The back button stops the player and closes.
    ASSERT_TRUE(screen_kit::Press(*player->GetNavigationController(), probe.BackButton()));
    main.Clock().Advance(PlayVideoController::kCloseWaitMs + kTransitionMs + 1);
    EXPECT_FALSE(screen->PresentedViewController());
    EXPECT_EQ(probe.Handle(), 0);
    EXPECT_FALSE(Application::Shared().IdleTimerDisabled());
}

// The player by time from 10:30:15: the field-wise total, the span's start
// at the device; a clip while nothing plays warns and still counts to its
// end (15 s: 1' to 16', stopped at the 17th tick); answers as the bridge
// hands them; the phone turned shows the video full screen and back; the
// end of the span closes.
TEST_F(DayListTest, PlayerByTimeClipsAndFullScreen) {
    media->SetPlayback(Stream(50, 10 * 3600 + 30 * 60 + 15), 4096);
    auto player = std::make_shared<PlayVideoController>();
    player->SetTitle(GUI::GUI_TS("Remote_View"));
    ASSERT_TRUE(root->PresentViewController(std::make_shared<NavigationController>(player), false));
    main.Clock().Advance(kTransitionMs + 1);
    const PlayVideoProbe probe(*player);
    D264_AVI_FINDINFO find{};
    find.startTime = {today.year, today.month, today.day, 10, 30, 15};
    find.endTime = {today.year, today.month, today.day, 23, 59, 59};
    player->StartPlayRecord(nullptr, &find, shared.device);
    ASSERT_TRUE(probe.TotalLabel());
    EXPECT_EQ(probe.TotalLabel()->Text(), "13:29:44");
    EXPECT_EQ(probe.SpanSeconds(), 13 * 3600 + 29 * 60 + 44);
    EXPECT_GT(probe.Handle(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return Count("Start") >= 1; }, 30000));
    // No device or nothing to play: nothing starts.
    const int handle = probe.Handle();
    player->StartPlayRecord(nullptr, nullptr, shared.device);
    player->StartPlayRecord(nullptr, &find, nullptr);
    EXPECT_EQ(probe.Handle(), handle);
    // A clip before the first picture (the player draws into channel 0's view).
    auto channelView = shared.device->videoChannel(0)->VideoView();
    ASSERT_EQ(channelView.get(), probe.Video());
    channelView->setStatus(OpenGLView::kIdle);
    ASSERT_TRUE(screen_kit::Press(*player, probe.RecordButton()));
    EXPECT_EQ(probe.ClipButton(0).Alpha(), 1);
    EXPECT_EQ(probe.ClipButton(4).Frame().x, 266);
    PlayVideoController::clipCounter() = 0;
    ASSERT_TRUE(screen_kit::Press(*player, probe.ClipButton(0)));
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Only when the video playback that video can shear"));
    TopAlert()->DismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(probe.RecordButton().CurrentTitle(), "1'");
    EXPECT_EQ(probe.ClipButton(0).Alpha(), 0);
    for (int tick = 2; tick <= 16; tick++) {
        main.Clock().Advance(1000);
        EXPECT_EQ(probe.RecordButton().CurrentTitle(), std::to_string(tick) + "'");
    }
    main.Clock().Advance(1000);
    EXPECT_EQ(probe.RecordButton().CurrentTitle(), "");
    EXPECT_EQ(PlayVideoController::clipCounter(), 0);
    EXPECT_FALSE(probe.ClipTicking());
    EXPECT_EQ(probe.RecordButton().CurrentBackgroundImage(), "record1.png");
    // Answers as the bridge hands them: a failed start only flashes the
    // error; play information before the begin leaves the elapsed time but
    // still means playing.
    auto deliver = [&](int id, int p1, const char* text) {
        SWndMsg m{probe.Handle(), id, p1, 0, 0, text, nullptr, 0, nullptr};
        player->OnKivSDKResult(&m);
    };
    screen_kit::Find<Label>(*player, *probe.TotalLabel())->SetText("kept");
    for (const auto& [p1, text] :
         std::vector<std::pair<int, const char*>>{{-1, "length=1"}, {0, ""}, {0, "x"}}) {
        deliver(5501, p1, text);
        EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error) << text;
        EXPECT_EQ(probe.TotalLabel()->Text(), "kept");
    }
    deliver(5501, 0, "length=0;beginTime=2024-03-05_10:30:15;endTime=2024-03-05_23:59:59;TotalTimes=48584");
    EXPECT_EQ(probe.TotalLabel()->Text(), "13:29:44");
    screen_kit::Find<Label>(*player, probe.ElapsedLabel())->SetText("kept");
    channelView->setStatus(OpenGLView::kIdle);
    deliver(5508, 0, "2024-03-05 10:30:14;bits=0;");
    EXPECT_EQ(probe.ElapsedLabel().Text(), "kept");
    EXPECT_EQ(probe.Video()->status(), OpenGLView::kPlaying);
    deliver(5508, 0, "2024-03-05 10:31:15;bits=0;");
    EXPECT_EQ(probe.ElapsedLabel().Text(), "00:01:00");
    EXPECT_NEAR(probe.Slider().Value(), 60.0 / 48584, 1e-9);
    // Full screen by turning the phone, and back.
    const struct { int orientation, status, zoom; } turns[] = {{3, 3, 2}, {4, 2, 2}, {1, 0, 0}, {5, 0, 0}};
    for (const auto& t : turns) {
        DeviceOrientationSource::Set(t.orientation);
        EXPECT_EQ(probe.TransformStatus(), t.status) << t.orientation;
        EXPECT_EQ(player->viewZoomFlag(), t.zoom) << t.orientation;
        EXPECT_EQ(StatusBar::Hidden(), t.status != 0) << t.orientation;
    }
    DeviceOrientationSource::Set(1);
    // The end of the span closes (a failed end does not); closing while
    // the device's pictures wait (4) prepares their folder.
    shared.device->imgLoadStatus = 4;
    deliver(5509, -1, "");
    EXPECT_TRUE(root->PresentedViewController());
    deliver(5509, 0, "");
    EXPECT_EQ(probe.Slider().Value(), 1);
    // The close waits a moment on the main loop, which runs on meanwhile.
    main.Clock().Advance(PlayVideoController::kCloseWaitMs - 1);
    EXPECT_TRUE(root->PresentedViewController());
    main.Clock().Advance(kTransitionMs + 2);
    EXPECT_FALSE(root->PresentedViewController());
    EXPECT_EQ(probe.Handle(), 0);
    struct stat st {};
    EXPECT_EQ(stat((Sandbox::Current().Caches() + "/" + kAddr).c_str(), &st), 0);
    EXPECT_EQ(DownloadImage::getInstance().Serial(), kAddr);
    DownloadImage::getInstance().stopDownload();
}

}  // namespace
