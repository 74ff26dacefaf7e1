// The video synthesis screen over the SDK's real joiner and preview player:
// clips made by the ffmpeg tool, the UI on the manual clock, the SDK on its
// own clock (run faster while the preview plays); the joined files are
// checked with ffprobe and ffmpeg's framemd5, the music through the
// platform audio player's record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/media/MediaProbe.h"
#include "app/media/ZJProgressHUD.h"
#include "app/media/ZJVideoSynVC.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/AudioPlayer.h"
#include "platform/LongPress.h"
#include "platform/Platform.h"
#include "platform/Storage.h"
#include "sdk/api/ApiObjects.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"
#include "sdk/api/ResultBridge.h"
#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XObjTable.h"
#include "support/ClockSpeed.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

// POSIX has the program declare this itself. Tool hands it to the child, so ffmpeg and ffprobe run
// with the test's own environment.
extern char** environ;

namespace {

using namespace platform;
using Strings = std::vector<std::string>;

// Result of one tool run: ok needs a successful start, a normal exit and status 0, so a tool
// killed by a signal counts as failed. The texts are filled in either way, which lets a failed
// check print err.
struct Run {
    bool ok = false;
    std::string out, err;
};

// Runs args[0], looked up on PATH, and blocks until it ends. Output goes to temporary files, not
// pipes: the parent reads nothing while it waits, and a child with much to say would block forever
// on a full pipe. The arguments are taken by value because argv needs writable strings that
// outlive the spawn.
Run Tool(std::vector<std::string> args) {
    Run r;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char outPath[] = "/tmp/brindle-syn-out-XXXXXX", errPath[] = "/tmp/brindle-syn-err-XXXXXX";
    const int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With an empty stdin the tool can neither wait for keyboard input nor swallow the test
    // runner's own.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // Stays -1 when the spawn fails; r.ok tests rc first, so this value is then not interpreted.
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    // Read by path after the child has been reaped, so the text is complete. The files are
    // unlinked only afterwards.
    r.out = support::ReadFile(outPath);
    r.err = support::ReadFile(errPath);
    unlink(outPath);
    unlink(errPath);
    r.ok = rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Splits on newlines, drops empty lines and keeps a last line that has no newline: "a\n\nb" gives
// {"a", "b"}. As no returned line is empty, Frames may look at l[0] unchecked.
Strings Lines(const std::string& text) {
    Strings out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// "codec_name|codec_type[|width|height]" of every stream.
Strings Streams(const std::string& path) {
    // The compact writer with p=0 and nk=1 leaves out section names and keys, so a line holds bare
    // values such as "h264|video|640|360" or "aac|audio". ffprobe prints the fields in its own
    // order, not in the order asked for here.
    return Lines(Tool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
                       "-of", "compact=p=0:nk=1", path})
                     .out);
}

// Gives 0 when ffprobe fails or the stream is not there, as atof reads an empty text as 0; the
// length checks then fail instead of throwing.
double StreamSeconds(const std::string& path, const char* stream) {
    return std::atof(Tool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                           "stream=duration", "-of", "default=nw=1:nk=1", path})
                         .out.c_str());
}

// Picture count of the first video stream, by ffmpeg's framemd5.
size_t Frames(const std::string& path) {
    // framemd5 writes one line for each picture and starts its header lines with '#', so the
    // remaining lines are the count. A failed run counts as 0.
    size_t n = 0;
    for (const std::string& l :
         Lines(Tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"})
                   .out))
        if (l[0] != '#') n++;
    return n;
}

struct Clips {
    support::TempDir dir;
    std::string wide, small;  // 640x360 5 s, 320x240 13 s, both with sound
    Clips() {
        wide = dir.File("2016-03-09 10_00_00.mp4");
        small = dir.File("2016-03-09 11_00_00.mp4");
        for (const auto& [path, size, secs] : {std::tuple{wide, "640x360", "5"}, {small, "320x240", "13"}}) {
            // At 25 pictures a second, "-g 25" allows at most a second between key frames, and
            // "-bf 0" keeps the pictures stored in display order. The lengths give 5 x 25 = 125
            // and 13 x 25 = 325 pictures, the 450 that the saving test relies on.
            const Run r = Tool({"ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                std::string("testsrc2=rate=25:size=") + size + ":d=" + secs,
                                "-f",
                                "lavfi",
                                "-i",
                                std::string("sine=d=") + secs,
                                "-c:v",
                                "libx264",
                                "-preset",
                                "veryfast",
                                "-g",
                                "25",
                                "-bf",
                                "0",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a",
                                "aac",
                                "-shortest",
                                path});
            // A constructor cannot use the ASSERT macros, which return from the function; SetUp
            // therefore checks for the small clip before a test goes on.
            EXPECT_TRUE(r.ok) << r.err;
        }
    }
};

// The clips are encoded on the first call and shared by the later tests, as encoding is slow.
// Tests must leave these files unchanged.
Clips& TheClips() {
    static Clips c;
    return c;
}

// The screen with every result recorded before it handles it.
class RecordedSyn : public ZJVideoSynVC {
public:
    using ZJVideoSynVC::ZJVideoSynVC;
    // Copies the numbers out of the message, so the record does not depend on how long the message
    // lives. Because the entry is added first, seen.back() during the handler is the result being
    // handled.
    void OnKivSDKResult(SWndMsg* msg) override {
        seen.push_back({msg->id, msg->param1, msg->param2});
        ZJVideoSynVC::OnKivSDKResult(msg);
    }
    // Searches the whole record since the screen was made, so once true it stays true. INT32_MIN
    // means "whatever param1 was". To wait for a further result of the same kind, count the
    // entries before and after, as the music panel test does.
    bool Saw(int id, int param1 = INT32_MIN) const {
        return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.id == id && (param1 == INT32_MIN || s.param1 == param1);
        });
    }
    struct Seen {
        int id, param1, param2;
    };
    std::vector<Seen> seen;
};

// Gives each test a new platform, window and opener on a manual clock, while the SDK runtime
// started in SetUpTestSuite is shared by the suite. SDK jobs for the main queue are posted to the
// UI run loop, so results reach the screen while Wait or Advance drives the clock.
class VideoSynTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Makes OpenAL Soft use its null output, so the music plays without a sound device. It is
        // set before any player exists because the library reads it when it starts up.
        setenv("ALSOFT_DRIVERS", "null", 1);
        InitXBase(4);
        InstallResultBridge();
        InstallApiObjects();
    }
    void SetUp() override {
        // The first use of TheClips runs ffmpeg, so a machine without the tool stops here and not
        // in the middle of a screen test.
        ASSERT_TRUE(std::filesystem::exists(TheClips().small));
        LoginShowControl::ResetForTests();
        AvAudioPlayer::ClearRecord();
        clock_ = std::make_shared<ManualClock>(1457445719000);
        PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = dir_.File("sandbox");
        o.bundlePath = support::SourcePath("app/bundle");
        o.globalThreads = 1;
        platform_ = std::make_unique<Platform>(o);
        // Must stay installed as long as the SDK may still deliver jobs; TearDown takes it away
        // before the platform is destroyed.
        SetMainQueueHook([](MainQueueJob job) { RunLoop::Main().Post(std::move(job)); });
        opener_ = std::make_shared<ViewController>();
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window_->SetRootViewController(opener_);
        window_->MakeKeyAndVisible();
        clock_->RunUntilIdle();
    }
    // The order matters. Alerts, notices and the screen are closed first, the clock then runs what
    // is still due, and the screen is released. Jobs already queued are run off before the hook
    // goes, and the window and opener are dropped while the platform they live on still exists.
    void TearDown() override {
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        if (opener_->PresentedViewController()) opener_->DismissViewController(false);
        clock_->Advance(2000);
        screen_.reset();
        clock_->RunUntilIdle();
        SetMainQueueHook(nullptr);
        window_.reset();
        opener_.reset();
        platform_.reset();
    }

    // Presents a new screen and returns once the preview has reported a start with param1 0, so
    // callers can count on a playing preview. An empty |dest| means Output(). It may be called
    // again after the earlier screen has closed: the record of results starts empty, but blocks_
    // keeps its values until the test clears it.
    void Open(Strings clips, std::string dest = "") {
        screen_ = std::make_shared<RecordedSyn>(std::move(clips), dest.empty() ? Output() : dest,
                                                [this](int v) { blocks_.push_back(v); });
        ASSERT_TRUE(opener_->PresentViewController(screen_, false));
        clock_->RunUntilIdle();
        clock_->Advance(500);  // the thumbnails come 0.4 s after loading
        ASSERT_TRUE(Wait([&] { return screen_->Saw(EMSG_START_PLAY, 0); }));
    }
    std::string Output() { return dir_.File("2016-03-09 12_00_00 1hc.mp4"); }
    // Saving re-encodes up to 18 s of video: under the sanitizers, with every
    // core of the machine busy, one save took more than 90 s.
    bool Wait(const std::function<bool()>& pred) { return clock_->RunUntil(pred, std::chrono::seconds(300)); }
    bool Presented() const { return opener_->PresentedViewController() == screen_.get(); }
    // Looks at the direct children of the screen's view only, not deeper in the tree.
    bool HasOverlay() {
        for (const auto& v : screen_->GetView()->Subviews())
            if (dynamic_cast<ZJProgressHUD*>(v.get())) return true;
        return false;
    }
    // Taps the window point at the centre of |v| and returns the view that the hit test found
    // there, or null. Callers compare it with the view they meant, so a hidden or covered button
    // shows up as a failed check and not as a tap that a person could not make.
    static View* Press(const View& v) {
        const Point p = v.ConvertToWindow(v.Bounds().Center());
        View* hit = Application::Shared().KeyWindow()->HitTest(p);
        if (!hit) return nullptr;
        // A tap can take the view out of the tree, as "Cancel" does by closing the screen; this
        // reference keeps the view alive until its own handler has returned.
        auto keep = hit->shared_from_this();
        hit->Tap(hit->ConvertFromWindow(p));
        return hit;
    }
    // Drags a clip tile so that its top-left corner ends at |to| (window
    // points), through |via| first.
    void DragTile(int index, std::vector<Point> via) {
        const ClipTileView& tile = VideoSynProbe(*screen_).Tile(static_cast<size_t>(index));
        // The finger goes down on the tile's centre and then follows |via|, whose last point ends
        // the path. The check below makes sure that the tile itself took the touch.
        std::vector<Point> path{tile.ConvertToWindow(tile.Bounds().Center())};
        path.insert(path.end(), via.begin(), via.end());
        EXPECT_EQ(DeliverTouchPath(path).get(), &tile);
    }
    // Long-presses inside the thumbnail strip, at (200, 35) in the strip's own points, and expects
    // the order panel to show at once.
    void EnterOrderMode() {
        const VideoSynProbe probe(*screen_);
        const Point p = probe.Strip().ConvertToWindow({200, 35});
        ASSERT_EQ(DeliverLongPress(p).get(), &probe.Strip());
        ASSERT_FALSE(probe.OrderPanel().Hidden());
    }
    // Saves and waits for the screen to close.
    void SaveAndWait() {
        // blocks_ must be empty on entry, or the wait below would end before anything is written.
        // The completion is expected exactly once, with 1; the extra second lets the screen finish
        // closing.
        const MyNavigationBar& bar = VideoSynProbe(*screen_).NavBar();
        ASSERT_EQ(Press(*bar.RightButton()), bar.RightButton().get());
        ASSERT_TRUE(Wait([&] { return !blocks_.empty(); }));
        clock_->Advance(1000);
        EXPECT_FALSE(Presented());
        EXPECT_EQ(blocks_, std::vector<int>{1});
    }

    // Declared first and so destroyed last, after everything that may still use the sandbox or the
    // saved file in it.
    support::TempDir dir_;
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<Platform> platform_;
    std::shared_ptr<ViewController> opener_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<RecordedSyn> screen_;
    // The values the screen passed to its completion, in order. It stays empty when the person
    // cancels or the save fails.
    std::vector<int> blocks_;
};

TEST(VideoSynRulesTest, TimesAndMusicPositions) {
    EXPECT_EQ(ZJVideoSynVC::timeFormatted(0), "00:00:00");
    EXPECT_EQ(ZJVideoSynVC::timeFormatted(3725), "01:02:05");
    // t is the place in the video, d the length of the music that repeats under it, want the place
    // in the music. 95 s over 40 s music is 95 - 2 x 40 = 15, and 8.5 over 4 is 0.5. A negative
    // time and a music length of zero both give 0.
    struct Case {
        double t, d, want;
    } cases[] = {{95, 40, 15}, {30, 40, 30}, {8.5, 4, 0.5}, {1.03, 0.05, 0.03}, {-1, 4, 0}, {3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(ZJVideoSynVC::MusicTimeAt(c.t, c.d), c.want, 1e-9) << c.t << " " << c.d;
}

TEST_F(VideoSynTest, ThePreviewPlaysTheJoinedClipsAndTheStripFollowsAndSeeks) {
    Open({TheClips().wide, TheClips().small});
    auto& s = *screen_;
    const VideoSynProbe p(s);
    // 5 s and 13 s: 1 + 3 thumbnails, 18 s, 4 x 106.67 / 18 points a second.
    EXPECT_EQ(p.Strip().Thumbnails().size(), 4u);
    EXPECT_FLOAT_EQ(p.TotalSeconds(), 18);
    EXPECT_NEAR(p.WidthPerSecond(), 23.70, 0.01);
    EXPECT_NEAR(p.Strip().Scroller().ContentSize().width, 4 * 106.667 + kScreenWidth, 0.01);
    EXPECT_TRUE(p.PlayButton().Hidden());
    EXPECT_TRUE(p.Playing());
    // Pictures reach the video view.
    ASSERT_TRUE(Wait([&] { return p.Video().FrameCount() > 0; }));
    EXPECT_GT(p.Video().LatestFrame().Width(), 0);

    // Positions move the strip and the label; the end shows the play button.
    {
        // Speeds up the SDK's clock for this block only, so 18 s of preview need not be sat
        // through; the seek and pause checks below run at normal speed.
        support::ClockSpeed fast(8);
        ASSERT_TRUE(Wait([&] { return s.Saw(EMSG_ON_PLAY_INFO) && s.seen.back().param2 > 0; }));
        // param2 of a position report is in whole seconds. At 2 the label reads
        // "00:00:02/00:00:18" and the strip has moved 2 x 23.70 = 47.4 points.
        const int at = s.seen.back().param2;
        EXPECT_EQ(p.TimeLabel().Text(), ZJVideoSynVC::timeFormatted(at) + "/00:00:18");
        EXPECT_NEAR(p.Strip().Scroller().ContentOffset().x, p.WidthPerSecond() * at, 0.5);
        ASSERT_TRUE(Wait([&] { return s.Saw(EMSG_ON_PLAY_END); }));
    }
    EXPECT_FALSE(p.PlayButton().Hidden());
    EXPECT_TRUE(p.RepeatPlay());

    // With "lively" (4 s) chosen, a drag to about 9.5 s seeks there and the
    // music goes on at the same place of its third pass.
    s.Mp3Play(2);
    // The probe is read-only, so the same scroller is looked up again in the screen to be dragged.
    // The target is 9.5 x 23.70, about 225 points.
    screen_kit::Find<TouchScrollView>(s, p.Strip().Scroller())->DragTo({9.5f * p.WidthPerSecond(), 0});
    // Read back from the strip, because the music check below needs the time the drag really
    // reached.
    const double t = p.Strip().Scroller().ContentOffset().x / p.WidthPerSecond();
    ASSERT_GT(t, 9);
    ASSERT_LT(t, 10);
    EXPECT_EQ(p.TouchOperation(), 2);
    EXPECT_TRUE(p.PlayButton().Hidden());
    EXPECT_EQ(p.TimeLabel().Text(), "00:00:09/00:00:18");
    ASSERT_TRUE(p.Music());
    EXPECT_TRUE(p.Music()->IsPlaying());
    const auto record = AvAudioPlayer::Record();
    ASSERT_FALSE(record.empty());
    const double d = p.Music()->Duration();
    EXPECT_NEAR(d, 4, 0.1);
    // For t = 9.5 and music of 4 s this is 9.5 - 8 = 1.5 s, or 1500 ms. The measured length is
    // used, not 4, since a small difference counts twice by the third pass and the tolerance is 2
    // ms.
    EXPECT_NEAR(record.back().positionMs, (t - 2 * d) * 1000, 2);
    ASSERT_TRUE(Wait([&] { return s.Saw(EMSG_ON_SEEK_TO_TIME); }));
    EXPECT_TRUE(s.Saw(EMSG_ON_BUFFER_BEGIN));

    // A tap on the video pauses both; the play button resumes both.
    ASSERT_EQ(Press(p.VideoTap()), &p.VideoTap());
    EXPECT_FALSE(p.Playing());
    EXPECT_FALSE(p.Music()->IsPlaying());
    EXPECT_FALSE(p.PlayButton().Hidden());
    ASSERT_EQ(Press(p.PlayButton()), &p.PlayButton());
    EXPECT_TRUE(p.Playing());
    EXPECT_TRUE(p.Music()->IsPlaying());

    // "Cancel" closes without writing.
    ASSERT_EQ(Press(*p.NavBar().LeftButton()), p.NavBar().LeftButton().get());
    clock_->Advance(1000);
    EXPECT_FALSE(Presented());
    // The probe may still be read after closing because screen_ keeps the screen alive. Joiner 0
    // means that the screen has given its joiner up.
    EXPECT_EQ(p.Joiner(), 0);
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_TRUE(blocks_.empty());
}

TEST_F(VideoSynTest, TheMusicPanelSwitchesMusicAndTheFilterPageOffersNone) {
    Open({TheClips().wide, TheClips().small});
    auto& s = *screen_;
    const VideoSynProbe p(s);
    ASSERT_EQ(p.MusicButtons(), 3u);
    const std::string bundle = support::SourcePath("app/bundle/");
    // "lively" comes twice in a row: a tap on the button already chosen must restart the preview
    // and the music, not switch the music off.
    struct Case {
        int index;
        std::string file;
    } cases[] = {{0, "nostalgia.mp3"}, {1, "lively.mp3"}, {1, "lively.mp3"}, {2, "Thedynamic.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Saw would already be true from an earlier round, so the wait below looks for one more
        // seek result than there was before the tap.
        const size_t seeksBefore =
            std::count_if(s.seen.begin(), s.seen.end(), [](auto& e) { return e.id == EMSG_ON_SEEK_TO_TIME; });
        // Makes record.front() further down the first thing the player did after this tap.
        AvAudioPlayer::ClearRecord();
        ASSERT_EQ(Press(p.MusicButton(static_cast<size_t>(c.index))),
                  &p.MusicButton(static_cast<size_t>(c.index)));
        for (size_t i = 0; i < p.MusicButtons(); i++)
            EXPECT_EQ(p.MusicButton(i).Selected(), static_cast<int>(i) == c.index);
        EXPECT_EQ(p.ChosenMusic(), Strings{bundle + c.file});
        ASSERT_TRUE(p.Music());
        // A negative loop count repeats without end, which short music needs to last under a
        // longer video.
        EXPECT_EQ(p.Music()->NumberOfLoops(), -1);
        EXPECT_EQ(p.Strip().Scroller().ContentOffset().x, 0);
        // The preview restarts at 0; its seek result starts the music from its start.
        ASSERT_TRUE(Wait([&] {
            return static_cast<size_t>(std::count_if(s.seen.begin(), s.seen.end(), [](auto& e) {
                       return e.id == EMSG_ON_SEEK_TO_TIME;
                   })) > seeksBefore;
        }));
        const auto record = AvAudioPlayer::Record();
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record.front().path, bundle + c.file);
        EXPECT_EQ(record.front().positionMs, 0);
    }
    auto* tabs = screen_kit::Find<SegmentedControl>(s, p.Tabs());
    ASSERT_TRUE(tabs);
    // Sets the index and then sends the action, the two things a person's tap on the tab brings
    // about.
    tabs->SetSelectedSegmentIndex(1);
    tabs->SendActions(kValueChanged);
    EXPECT_TRUE(p.MusicPanel().Hidden());
    EXPECT_FALSE(p.FilterPanel().Hidden());
    ASSERT_EQ(p.FilterPanel().Subviews().size(), 1u);
    auto* label = dynamic_cast<Label*>(p.FilterPanel().Subviews()[0].get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->Text(), GUI::GUI_TS("no_filters"));
    EXPECT_EQ(p.TabLine().Frame().x, 40);
}

// Three saves of the same two clips: as listed without music; reordered in
// the order mode with the 4 s music (repeated); the first clip dropped on
// the trash with the 30 s music (cut).
TEST_F(VideoSynTest, SavingWritesTheClipsInTheJoinersOrderWithTheMusicAsLongAsTheVideo) {
    // The picture size comes from the first clip joined, so it tells the order: 640x360 when the
    // wide clip leads, 320x240 when the small one does. Leaving the order panel by a tap still
    // saves 640x360, as only OK passes the new order to the joiner. Deleting the first tile leaves
    // 13 s, the small clip alone, although the wide one was listed twice.
    struct Case {
        const char* name;
        int music;   // 0: none, else the button's tag
        int change;  // 0: none, 1: reorder and OK, 2: reorder and leave by a tap, 3: delete the first
        const char* size;
        double seconds;
    } cases[] = {
        {"as listed", 0, 0, "640|360", 18},
        {"reordered", 2, 1, "320|240", 18},
        {"reorder left untold", 0, 2, "640|360", 18},
        {"first deleted", 1, 3, "320|240", 13},
    };
    // 125 + 325 = 450 pictures. A save of both clips must have the same count, so none is lost or
    // doubled where they meet.
    const size_t frames = Frames(TheClips().wide) + Frames(TheClips().small);
    ASSERT_EQ(frames, 18u * 25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SaveAndWait needs an empty list, and a file left from the round before could pass for
        // this round's result.
        blocks_.clear();
        std::filesystem::remove(Output());
        // A clip listed twice is joined once.
        Open({TheClips().wide, TheClips().small, TheClips().wide});
        auto& s = *screen_;
        const VideoSynProbe p(s);
        // The strip of tiles shows the repeated clip although the joiner takes it once.
        EXPECT_EQ(p.Tiles(), 3u);
        if (c.change != 0) {
            EnterOrderMode();
            const double R = s.RowY();
            if (c.change == 3) {
                DragTile(
                    0, {{120, kScreenHeight / 2}, {120, (kScreenHeight + 20 - kStatusBarHeight) / 2 - 100}});
            } else {
                // Tile 0 over the second slot, then dropped there: 1, 0, 2.
                DragTile(0, {{60, R - 10}, {105, R - 10}});
                EXPECT_EQ(p.Tiles(), 3u);
                EXPECT_EQ(p.Clips(), (Strings{TheClips().small, TheClips().wide, TheClips().wide}));
                // A tile's tag is its present place, so the tags must be numbered anew after a
                // move.
                for (int i = 0; i < 3; i++) EXPECT_EQ(p.Tile(static_cast<size_t>(i)).Tag(), i);
                if (c.change == 1)
                    ASSERT_EQ(Press(p.OrderDone()), &p.OrderDone());
                else
                    ASSERT_EQ(Press(p.OrderPanel()), &p.OrderPanel());
            }
            EXPECT_TRUE(p.OrderPanel().Hidden());
            clock_->Advance(500);
        }
        // Tag 2 is the 4 s music, which has to repeat to fill 18 s; tag 1 is the 30 s music, which
        // has to be cut at 13 s.
        if (c.music) s.Mp3Play(c.music);
        SaveAndWait();
        EXPECT_FALSE(HasOverlay());
        // The clips' own sound is not carried over: without chosen music the file has no audio
        // stream at all, though both sources have one.
        Strings want{std::string("h264|video|") + c.size};
        if (c.music) want.push_back("aac|audio");
        EXPECT_EQ(Streams(Output()), want);
        const double video = StreamSeconds(Output(), "v:0");
        EXPECT_NEAR(video, c.seconds, 0.2);
        if (c.seconds == 18) {
            EXPECT_EQ(Frames(Output()), frames);
        }
        if (c.music) {
            EXPECT_NEAR(StreamSeconds(Output(), "a:0"), video, 0.15);
        }
    }
}

TEST_F(VideoSynTest, CancelAndFailureLeaveNoOverlayAndNoFile) {
    // Cancel while the joiner writes: back to the paused preview.
    Open({TheClips().wide, TheClips().small});
    auto& s = *screen_;
    const VideoSynProbe p(s);
    ASSERT_EQ(Press(*p.NavBar().RightButton()), p.NavBar().RightButton().get());
    EXPECT_TRUE(p.Saving());
    EXPECT_TRUE(HasOverlay());
    // While saving, the bar's buttons do nothing.
    s.RightAction();
    s.leftAction();
    EXPECT_TRUE(Presented());
    // Waits for a progress report, so that the cancel reaches a joiner already at work.
    ASSERT_TRUE(Wait([&] { return s.Saw(EMSG_FORMATE_MP4_PROGRESS); }));
    // Cancelling only asks the joiner to stop. The screen stays in this state until the closing
    // report, a progress message with param1 -90000, arrives.
    s.Methodtorealize(true);
    EXPECT_TRUE(p.Cancelling());
    ASSERT_TRUE(Wait([&] { return s.Saw(EMSG_FORMATE_MP4_PROGRESS, -90000); }));
    clock_->Advance(1000);
    EXPECT_FALSE(HasOverlay());
    EXPECT_FALSE(p.Saving());
    EXPECT_FALSE(p.Cancelling());
    EXPECT_FALSE(p.PlayButton().Hidden());
    // What had been written before the cancel must be gone too.
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_TRUE(blocks_.empty());
    ASSERT_EQ(Press(*p.NavBar().LeftButton()), p.NavBar().LeftButton().get());
    clock_->Advance(1000);
    EXPECT_FALSE(Presented());

    // A destination that cannot be made: "save_f", the screen stays with a
    // new joiner.
    Open({TheClips().wide, TheClips().small}, dir_.File("missing/out 1hc.mp4"));
    auto& f = *screen_;
    const VideoSynProbe q(f);
    // Kept to show that the failed joiner, reported with -99998, is replaced: the id afterwards
    // must be neither 0 nor this one, so the person can try again on the same screen.
    const int first = q.Joiner();
    ASSERT_EQ(Press(*q.NavBar().RightButton()), q.NavBar().RightButton().get());
    ASSERT_TRUE(Wait([&] { return f.Saw(EMSG_FORMATE_MP4_PROGRESS, -99998); }));
    clock_->Advance(1000);
    EXPECT_FALSE(HasOverlay());
    EXPECT_TRUE(Presented());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("save_f"));
    EXPECT_FALSE(q.Saving());
    EXPECT_NE(q.Joiner(), 0);
    EXPECT_NE(q.Joiner(), first);
    EXPECT_TRUE(blocks_.empty());
}

}  // namespace
