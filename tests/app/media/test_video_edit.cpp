// The video trimming editor, its strip, spans and progress overlay on the
// manual clock over clips made by the ffmpeg tool; saving runs the SDK's
// real cut jobs (on the real clock), whose results come back through the
// result bridge to the platform's main loop, and what they wrote is checked
// with ffprobe and ffmpeg (run through argv: the names hold "*").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/media/MediaProbe.h"
#include "app/media/ThumbnailPreviewTool.h"
#include "app/media/VideoEditVC.h"
#include "app/media/ZJProgressHUD.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/Platform.h"
#include "platform/Storage.h"
#include "sdk/api/ResultBridge.h"
#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XObjTable.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"
#include "tests/platform/HttpClient.h"

extern char** environ;

namespace {

using namespace platform;
using Strings = std::vector<std::string>;

// 2016-03-08 14:01:59 UTC: a save one second into a test starts at 14:02:00.
constexpr int64_t kStartWall = 1457445719000;

// ---- tools through argv ----

struct RunResult {
    bool ok = false;
    std::string out, err;
};

RunResult RunTool(std::vector<std::string> args) {
    RunResult r;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char outPath[] = "/tmp/brindle-edit-out-XXXXXX", errPath[] = "/tmp/brindle-edit-err-XXXXXX";
    const int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    r.out = support::ReadFile(outPath);
    r.err = support::ReadFile(errPath);
    unlink(outPath);
    unlink(errPath);
    r.ok = rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    RunResult r = RunTool(args);
    EXPECT_TRUE(r.ok) << r.err;
    return r.ok;
}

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

// "codec_name|codec_type" of every stream.
Strings Streams(const std::string& path) {
    return Lines(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,codec_type", "-of",
                          "compact=p=0:nk=1", path})
                     .out);
}

// The picture checksums of the first video stream.
Strings VideoMd5s(const std::string& path) {
    Strings out;
    for (const std::string& line : Lines(RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map",
                                                  "0:v:0", "-f", "framemd5", "-"})
                                             .out))
        if (line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

// ---- clips, made once per program ----

struct Clips {
    support::TempDir dir;
    std::string clip30, clip10, truncated, audioOnly;
    Strings md5s30;
    Clips() {
        clip30 = dir.File("c30.mp4");
        clip10 = dir.File("c10.mp4");
        truncated = dir.File("cut.mp4");
        audioOnly = dir.File("a.mp4");
        // A 1 s group of pictures, as the record screens write them.
        Ffmpeg({"-f",       "lavfi",   "-i",      "testsrc2=size=96x54:rate=25:d=30",
                "-f",       "lavfi",   "-i",      "sine=sample_rate=16000:d=30",
                "-c:v",     "libx264", "-preset", "veryfast",
                "-g",       "25",      "-bf",     "0",
                "-pix_fmt", "yuv420p", "-c:a",    "aac",
                "-b:a",     "24k",     clip30});
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25:d=10.9", "-c:v", "libx264", "-preset",
                "veryfast", "-g", "25", "-pix_fmt", "yuv420p", clip10});
        Ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=16000:d=3", "-c:a", "aac", "-b:a", "24k", audioOnly});
        const std::string whole = support::ReadFile(clip10);
        support::WriteFile(truncated, whole.substr(0, whole.size() / 2));
        md5s30 = VideoMd5s(clip30);
    }
};

Clips& TheClips() {
    static Clips c;
    return c;
}

// The editor with every result it got recorded before it handles it.
class RecordedEdit : public VideoEditVC {
public:
    using VideoEditVC::VideoEditVC;
    struct Seen {
        int id, param1;
        std::string text;
    };
    void OnKivSDKResult(SWndMsg* msg) override {
        seen.push_back({msg->id, msg->param1, msg->szStr});
        VideoEditVC::OnKivSDKResult(msg);
    }
    int Count(int param1) const {
        return static_cast<int>(
            std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.param1 == param1; }));
    }
    int Failures() const {
        return static_cast<int>(
            std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.param1 < 0; }));
    }
    std::vector<Seen> seen;
};

class VideoEditTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitXBase(4);
        InstallResultBridge();
    }
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_FALSE(TheClips().md5s30.empty());
        LoginShowControl::ResetForTests();
        clock_ = std::make_shared<ManualClock>(kStartWall);
        PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = dir_.File("sandbox");
        o.bundlePath = support::SourcePath("app/bundle");
        o.globalThreads = 1;
        platform_ = std::make_unique<Platform>(o);
        SetMainQueueHook([](MainQueueJob job) { RunLoop::Main().Post(std::move(job)); });
        SetAppLogSink([this](const std::string& line) { appLog_.push_back(line); });
        opener_ = std::make_shared<ViewController>();
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window_->SetRootViewController(opener_);
        window_->MakeKeyAndVisible();
        clock_->RunUntilIdle();
    }
    void TearDown() override {
        endpoint_.reset();
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (opener_->PresentedViewController()) opener_->DismissViewController(false);
        clock_->Advance(2000);
        editor_.reset();
        clock_->RunUntilIdle();
        SetMainQueueHook(nullptr);
        SetAppLogSink(nullptr);
        window_.reset();
        opener_.reset();
        platform_.reset();
    }

    // Opens the editor on |path| as the album does; |advanceMs| later.
    void Open(const std::string& path, int64_t advanceMs = 1000) {
        editor_ = std::make_shared<RecordedEdit>(path, [this](bool ok) { blocks_.push_back(ok); });
        ASSERT_TRUE(opener_->PresentViewController(editor_, false));
        clock_->RunUntilIdle();
        clock_->Advance(advanceMs);
    }
    VideoEditProbe P() const { return VideoEditProbe(*editor_); }
    // The editor's strip, found again in its view tree.
    ThumbnailPreviewTool& Strip() { return *screen_kit::Find<ThumbnailPreviewTool>(*editor_, P().Strip()); }
    // The editor's spans, found again in its view tree.
    std::vector<std::shared_ptr<CutView>> Spans() {
        std::vector<std::shared_ptr<CutView>> out;
        for (const auto& span : P().Spans())
            if (auto* v = screen_kit::Find<CutView>(*editor_, *span))
                out.push_back(std::static_pointer_cast<CutView>(v->shared_from_this()));
        return out;
    }
    // A tap at the centre of a view, as the control endpoint delivers one:
    // whatever lies on top there gets it. Returns the view hit.
    static View* Press(const View& v) {
        const Point p = v.ConvertToWindow(v.Bounds().Center());
        View* hit = Application::Shared().KeyWindow()->HitTest(p);
        if (!hit) return nullptr;
        auto keep = hit->shared_from_this();
        hit->Tap(hit->ConvertFromWindow(p));
        return hit;
    }
    // Scrolls the strip as code does (the editor's timer does the same).
    void ScrollTo(double x) { Strip().Scroller().SetContentOffset({x, 0}); }
    // Puts the frame box's left edge on time |t| (in the strip's middle range).
    void BoxAt(float t) { ScrollTo(40 + t * P().WidthPerSecond()); }
    void Cut(float t) {
        BoxAt(t);
        ASSERT_EQ(Press(P().CutButton()), &P().CutButton());
    }
    // Drags a span's handle by |dx| window points in |steps| steps, after
    // scrolling the strip so that the handle is on screen.
    void Drag(HandleView& handle, double dx, int steps = 4) {
        if (editor_) ScrollTo(std::max(0.0, handle.Superview()->Frame().x + handle.Frame().x - 160));
        const Point c = handle.ConvertToWindow(handle.Bounds().Center());
        std::vector<Point> path{c};
        for (int k = 1; k <= steps; k++) path.push_back({c.x + dx * k / steps, c.y});
        std::shared_ptr<View> took = DeliverTouchPath(path);
        EXPECT_EQ(took.get(), &handle) << (took ? took->Kind() : "nothing");
    }
    struct Span {
        float start, length;
    };
    std::vector<Span> Times() {
        std::vector<Span> out;
        for (auto& s : Spans()) out.push_back({editor_->getStartTime(*s), editor_->getVideoLength(*s)});
        return out;
    }
    std::string Record() { return Sandbox::Current().Documents() + "/RecordMp4"; }
    Strings RecordFiles() {
        Strings out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Record(), ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    bool Presented() const { return opener_->PresentedViewController() == editor_.get(); }
    bool HasOverlay() {
        for (const auto& v : editor_->GetView()->Subviews())
            if (dynamic_cast<ZJProgressHUD*>(v.get())) return true;
        return false;
    }
    // Waits for results on the main loop (the jobs run on the real clock).
    // A save cuts and writes clips: under the sanitizers with every core of
    // the machine busy one took 39 s, so the bound is well above that.
    bool WaitResults(const std::function<bool()>& pred) {
        return clock_->RunUntil(pred, std::chrono::seconds(300));
    }

    support::TempDir dir_;
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<Platform> platform_;
    std::shared_ptr<ViewController> opener_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<RecordedEdit> editor_;
    std::unique_ptr<ControlEndpoint> endpoint_;
    std::vector<bool> blocks_;
    Strings appLog_;
};

// ---- the overlay ----

class HudDelegate : public ZJProgressHUDDelegate {
public:
    void Methodtorealize(bool cancel) override { calls.push_back(cancel); }
    std::vector<bool> calls;
};

TEST_F(VideoEditTest, TheOverlayTakesEveryTouchAndGoesOnlyWhenItsHostRemovesIt) {
    auto host = opener_->GetView();
    auto under = std::make_shared<Button>(Rect{0, 300, 320, 100});
    int underPresses = 0;
    under->AddAction(kTouchUpInside, [&](Control&) { underPresses++; });
    host->AddSubview(under);
    auto d = std::make_shared<HudDelegate>();

    // Without a cancel button: a 150 x 100 toast, the spinner turning.
    auto plain = ZJProgressHUD::NoCancleShowHuDView(*host, "wait", true, d);
    EXPECT_EQ(plain->Frame().width, kScreenWidth);
    EXPECT_EQ(HudProbe(*plain).Toast().Bounds().height, 100);
    EXPECT_FALSE(HudProbe(*plain).Toast().Hidden());
    EXPECT_TRUE(HudProbe(*plain).CancelButton().Hidden());
    EXPECT_EQ(HudProbe(*plain).Text().Text(), "wait");
    EXPECT_EQ(HudProbe(*plain).SpinnerKeys(), Strings{ZJProgressHUD::kRotateKey});
    EXPECT_DOUBLE_EQ(HudProbe(*plain).Toast().GetTransform().a, 1.2) << "popping in";
    clock_->Advance(300);
    EXPECT_DOUBLE_EQ(HudProbe(*plain).Toast().GetTransform().a, 1.0);
    clock_->Advance(300);
    EXPECT_TRUE(HudProbe(*plain).Toast().GetTransform().IsIdentity());
    // Popped in, the toast stands at its place.
    const Rect toast = HudProbe(*plain).Toast().Frame();
    EXPECT_DOUBLE_EQ(toast.x, (kScreenWidth - 70) / 2 - 45);
    EXPECT_DOUBLE_EQ(toast.y, (kScreenHeight - 70) / 2 - 50);
    EXPECT_EQ(toast.height, 100);
    // Where the button would be, and over the host's own button: the overlay.
    EXPECT_EQ(Press(HudProbe(*plain).CancelButton()), plain.get());
    EXPECT_EQ(DeliverTouchPath({{160, 350}}).get(), plain.get());
    EXPECT_EQ(underPresses, 0);
    EXPECT_TRUE(d->calls.empty());
    clock_->Advance(60000);
    EXPECT_EQ(plain->Superview(), host.get()) << "it stays until its host removes it";

    // With a cancel button on top: each press sends YES and changes nothing.
    auto withCancel = ZJProgressHUD::ShowHuDView(*host, "busy", true, d);
    EXPECT_EQ(HudProbe(*withCancel).Toast().Bounds().height, 150);
    EXPECT_EQ(HudProbe(*withCancel).CancelButton().CurrentTitle(), GUI::GUI_TS("Cancel"));
    EXPECT_EQ(Press(HudProbe(*withCancel).CancelButton()), &HudProbe(*withCancel).CancelButton());
    EXPECT_EQ(Press(HudProbe(*withCancel).CancelButton()), &HudProbe(*withCancel).CancelButton());
    EXPECT_EQ(d->calls, (std::vector<bool>{true, true}));
    EXPECT_FALSE(HudProbe(*withCancel).CancelButton().Hidden());

    // The cancelling form: no button, two lines, a 100-point toast.
    clock_->Advance(600);  // popped in
    ZJProgressHUD::changeView(*host, "stopping");
    for (auto* h : {plain.get(), withCancel.get()}) {
        EXPECT_TRUE(HudProbe(*h).CancelButton().Hidden());
        EXPECT_EQ(HudProbe(*h).Text().Text(), "stopping");
        EXPECT_EQ(HudProbe(*h).Text().NumberOfLines(), 2);
        EXPECT_EQ(HudProbe(*h).Toast().Frame().height, 100);
    }
    EXPECT_EQ(Press(HudProbe(*withCancel).CancelButton()), withCancel.get());
    EXPECT_EQ(d->calls.size(), 2u);

    // One dismissal removes both, in order, after 1.2 then 0.2 (0.3 s each).
    auto found = ZJProgressHUD::DissMissHuDView(*host, true);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], plain);
    EXPECT_EQ(found[1], withCancel);
    EXPECT_DOUBLE_EQ(HudProbe(*plain).Toast().GetTransform().a, 1.2);
    clock_->Advance(300);
    EXPECT_DOUBLE_EQ(HudProbe(*plain).Toast().GetTransform().a, 0.2);
    EXPECT_EQ(plain->Superview(), host.get());
    clock_->Advance(300);
    EXPECT_EQ(plain->Superview(), nullptr);
    EXPECT_EQ(withCancel->Superview(), nullptr);
    EXPECT_TRUE(HudProbe(*plain).SpinnerKeys().empty());
    EXPECT_EQ(Press(*under), under.get());
    EXPECT_EQ(underPresses, 1);

    // Without animation both steps take no time and still run in order.
    auto quick = ZJProgressHUD::ShowHuDView(*host, "x", true, d);
    ZJProgressHUD::DissMissHuDView(*host, false);
    clock_->RunUntilIdle();
    EXPECT_EQ(quick->Superview(), nullptr);
    EXPECT_TRUE(ZJProgressHUD::DissMissHuDView(*host, true).empty());
    ZJProgressHUD::changeView(*host, "nothing");
}

// ---- the strip and its spans ----

class StripLog : public TouchScrollViewDelegate, public PanGestureStateDelegate {
public:
    void touchScrollViewDidScroll(TouchScrollView& sv) override {
        log.push_back("scroll " + std::to_string(int(sv.ContentOffset().x)));
    }
    void passLeftImgpangesture(PanGestureRecognizer& r) override {
        log.push_back(std::string("left ") + GestureStateName(r.State()));
    }
    void passRightImgPanGesture(PanGestureRecognizer& r) override {
        log.push_back(std::string("right ") + GestureStateName(r.State()));
    }
    void singleTap(CutView& s) override { log.push_back("tap " + std::to_string(int(s.Frame().x))); }
    Strings log;
};

TEST_F(VideoEditTest, TheStripLaysOutThumbnailsAndReportsFingersOffsetsAndSpans) {
    auto strip = std::make_shared<ThumbnailPreviewTool>(Rect{0, 100, 320, 70});
    opener_->GetView()->AddSubview(strip);
    auto log = std::make_shared<StripLog>();
    strip->SetDelegate(log);
    strip->SetTouchOperationBlock([&](int s) { log->log.push_back("finger " + std::to_string(s)); });
    strip->SetOffsetBlock([&](float x) { log->log.push_back("offset " + std::to_string(int(x))); });
    EXPECT_FLOAT_EQ(strip->ThumbHeight(), 60);
    EXPECT_NEAR(strip->ThumbWidth(), 106.67, 0.01);
    auto picture = AVVideoOperation::getVideoImageWithURL(TheClips().clip10, 6);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 96);
    strip->setContentImageWithImageArray({picture, nullptr, picture});
    Strings frames;
    for (const auto& v : strip->Scroller().Subviews())
        if (auto* p = dynamic_cast<PictureView*>(v.get()))
            frames.push_back(std::to_string(std::lround(p->Frame().x * 100)) +
                             (p->Picture() ? "" : " " + p->Image()));
    EXPECT_EQ(frames, (Strings{"8000", "18667 02-2.png", "29333"}));
    EXPECT_NEAR(strip->Scroller().ContentSize().width, 640, 0.01);
    EXPECT_EQ(strip->Scroller().Subviews().back().get(), &strip->FrameBox())
        << "the box lies over the thumbnails";

    // A finger's drag: 0 when it starts, every offset, 1 when it lifts.
    EXPECT_EQ(DeliverTouchPath({{200, 130}, {150, 130}, {100, 130}}).get(), &strip->Scroller());
    EXPECT_EQ(log->log,
              (Strings{"finger 0", "offset 50", "scroll 50", "offset 100", "scroll 100", "finger 1"}));
    log->log.clear();
    strip->Scroller().SetContentOffset({30, 0});
    EXPECT_EQ(log->log, (Strings{"offset 30", "scroll 30"}));

    // A span: its seconds, a tap, the handles' drags.
    log->log.clear();
    auto span = std::make_shared<CutView>(Rect{100, 0, 120, 60});
    span->setPerSecondWidth(17.5f);
    EXPECT_EQ(span->TimeLabel().Text(), "6\u201C");
    span->setCutViewFrame({100, 0, 34, 60});
    EXPECT_EQ(span->TimeLabel().Text(), "1\u201C");
    EXPECT_EQ(span->RightHandle().Frame().x, 14);
    span->setCutViewFrame({100, 0, 120, 60});
    span->SetDelegate(log);
    strip->Scroller().AddSubview(span);
    const Point body = span->ConvertToWindow({60, 30});
    span->Tap({60, 30});
    EXPECT_EQ(DeliverTouchPath({span->RightHandle().ConvertToWindow({10, 30})}).get(), &span->RightHandle());
    Drag(span->RightHandle(), 20);
    Drag(span->LeftHandle(), -10, 1);
    EXPECT_EQ(log->log, (Strings{"tap 100", "tap 100", "right began", "right changed", "right changed",
                                 "right changed", "right ended", "left began", "left ended"}));
    (void)body;

    // A file that has no picture gives the placeholder.
    EXPECT_EQ(AVVideoOperation::getVideoImageWithURL(TheClips().truncated, 0), nullptr);
    EXPECT_EQ(AVVideoOperation::getVideoImageWithURL(TheClips().audioOnly, 0), nullptr);
    ASSERT_FALSE(appLog_.empty());
    EXPECT_EQ(appLog_.back().rfind("截取视频缩略图时发生错误，错误信息：", 0), 0u);
}

// ---- the editor: playback and the strip ----

TEST_F(VideoEditTest, PlaybackMovesTheStripAndTheLabelAndDraggingSeeks) {
    Open(TheClips().clip10, 0);
    auto& e = *editor_;
    const VideoEditProbe p(e);
    EXPECT_EQ(p.TimeLabel().Text(), "00:00:00/00:00:00");
    EXPECT_EQ(p.NavBar().TitleLabel()->Text(), GUI::GUI_TS("Video_Clips"));
    EXPECT_EQ(p.SaveButton().CurrentTitle(), GUI::GUI_TS("Save"));
    EXPECT_TRUE(p.Playing());
    EXPECT_TRUE(Strip().Thumbnails().empty());
    clock_->Advance(300);
    // 10.9 s: 10 whole seconds, two thumbnails (0 s and 6 s).
    EXPECT_EQ(p.TotalSeconds(), 10);
    ASSERT_EQ(Strip().Thumbnails().size(), 2u);
    EXPECT_TRUE(Strip().Thumbnails()[0] && Strip().Thumbnails()[1]);
    EXPECT_FLOAT_EQ(p.WidthPerSecond(), 2 * Strip().ThumbWidth() / 10);
    EXPECT_NEAR(p.WidthPerSecond(), 21.33, 0.01);

    clock_->Advance(2700);
    EXPECT_EQ(p.TimeLabel().Text(), "00:00:03/00:00:10");
    EXPECT_NEAR(Strip().Scroller().ContentOffset().x, 3 * p.WidthPerSecond(), 0.01);
    EXPECT_NEAR(Strip().FrameBox().Frame().x, 40 + 3 * p.WidthPerSecond(), 0.01);
    // At the end the clip starts again from 0.
    clock_->Advance(8000);
    EXPECT_LT(p.Player()->CurrentTime().Seconds(), 0.5);
    EXPECT_EQ(p.TimeLabel().Text(), "00:00:00/00:00:10");

    // A tap on the video pauses it under the pause mark; another resumes it.
    EXPECT_EQ(Press(p.VideoArea()), &p.VideoArea());
    EXPECT_FALSE(p.PauseMark().Hidden());
    EXPECT_EQ(p.Player()->Rate(), 0);
    const int64_t paused = p.Player()->CurrentTime().value;
    clock_->Advance(1000);
    EXPECT_EQ(p.Player()->CurrentTime().value, paused);
    Press(p.VideoArea());
    EXPECT_TRUE(p.PauseMark().Hidden());
    EXPECT_EQ(p.Player()->Rate(), 1);

    // Dragging the strip seeks to the time under the red line and plays.
    const Point s = Strip().Scroller().ConvertToWindow(Strip().Scroller().Bounds().Center());
    ScrollTo(0);
    DeliverTouchPath({s, {s.x - 50, s.y}, {s.x - 100, s.y}});
    EXPECT_EQ(p.TouchOperation(), 2) << "the finger lifted";
    EXPECT_NEAR(p.Player()->CurrentTime().Seconds(), 100 / p.WidthPerSecond(), 0.002);
    EXPECT_EQ(p.TimeLabel().Text(), "00:00:04/00:00:10");
    // While a finger is down, offsets outside the content seek to 0.
    e.dealWithFingerOpetarion(0);
    e.dealWithMoveContentOffsetX(-30);
    EXPECT_EQ(p.Player()->CurrentTime().value, 0);
    e.dealWithMoveContentOffsetX(100000);
    EXPECT_EQ(p.Player()->CurrentTime().value, 0);
    e.dealWithFingerOpetarion(1);

    // The frame box follows the offset between the first and last thumbnails.
    const double tw = Strip().ThumbWidth();
    struct Case {
        double offset, boxX;
    } cases[] = {{0, 80},       {39, 80}, {40, 80}, {100, 140}, {tw + 40, 80 + tw}, {tw + 41, 80 + tw},
                 {300, 80 + tw}};
    for (const Case& c : cases) {
        ScrollTo(c.offset);
        EXPECT_NEAR(Strip().FrameBox().Frame().x, c.boxX, 1e-3) << c.offset;
    }
}

TEST_F(VideoEditTest, BackClosesWithoutCallingTheOpenerOrWritingAndStopsPlayback) {
    Open(TheClips().clip10);
    Cut(2);
    ASSERT_EQ(Press(*P().NavBar().LeftButton()), P().NavBar().LeftButton().get());
    clock_->Advance(1000);
    EXPECT_FALSE(Presented());
    EXPECT_TRUE(blocks_.empty());
    EXPECT_EQ(P().Timer(), nullptr);
    EXPECT_EQ(P().Player()->CurrentItem(), nullptr);
    const std::string label = P().TimeLabel().Text();
    clock_->Advance(20000);
    EXPECT_EQ(P().TimeLabel().Text(), label) << "no timer fires into the closed screen";
    EXPECT_TRUE(RecordFiles().empty());
}

TEST_F(VideoEditTest, TheCutButtonAddsGrowsAndMergesSpansAtTheFrameBox) {
    Open(TheClips().clip30);
    auto& e = *editor_;
    const VideoEditProbe p(e);
    ASSERT_EQ(Strip().Thumbnails().size(), 6u);
    const float unit = 30.0f / 6;  // one thumbnail
    EXPECT_EQ(p.SaveButton().CurrentTitle(), GUI::GUI_TS("Save"));

    struct Step {
        float boxAt;  // the box's left edge, seconds
        std::vector<std::pair<float, float>> spans;
    } steps[] = {
        {2, {{2, unit}}},                 // empty place: one thumbnail wide
        {0, {{0, 2 + unit}}},             // box sticks out left: grows to its left edge
        {4, {{0, 4 + unit}}},             // box starts inside, sticks out right
        {1, {{0, 1 + unit}}},             // box inside: the right edge moves back to the box's
        {9, {{0, 1 + unit}, {9, unit}}},  // a second span
        {5, {{0, 9 + unit}}},             // touching both: merged
        {22, {{0, 9 + unit}, {22, unit}}},
        {20, {{0, 9 + unit}, {20, 2 + unit}}},  // the right one grows left
    };
    for (const Step& s : steps) {
        Cut(s.boxAt);
        auto got = Times();
        ASSERT_EQ(got.size(), s.spans.size()) << s.boxAt;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].start, s.spans[i].first, 1e-3) << s.boxAt << " span " << i;
            EXPECT_NEAR(got[i].length, s.spans[i].second, 1e-3) << s.boxAt << " span " << i;
        }
        EXPECT_EQ(p.SaveButton().CurrentTitle(),
                  GUI::GUI_TS("Save") + "(" + std::to_string(got.size()) + ")");
    }
    // A box over three spans changes nothing; a sixth span is refused.
    // (the spans go first: each chosen and deleted)
    while (!Spans().empty()) {
        Spans()[0]->Tap({30, 30});
        ASSERT_EQ(Press(p.DeleteButton()), &p.DeleteButton());
    }
    for (float t : {0.f, 5.5f, 11.f, 16.5f, 22.f}) Cut(t);
    ASSERT_EQ(Spans().size(), 5u);
    Cut(3);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("More_screenshots"));
    EXPECT_EQ(TopAlert()->Title(), "");
    EXPECT_EQ(Spans().size(), 5u);
    EXPECT_NEAR(Times()[0].length, unit, 1e-3);
}

TEST_F(VideoEditTest, ATappedSpanLoopsPlaybackUntilConfirmedOrDeleted) {
    Open(TheClips().clip30);
    auto& e = *editor_;
    const VideoEditProbe p(e);
    Cut(10);
    Cut(20);
    auto first = Spans()[0], second = Spans()[1];
    second->Tap({30, 30});
    EXPECT_TRUE(second->Selected());
    EXPECT_EQ(second->BackgroundColor(), Color::RGB(39, 174, 96, 1));
    EXPECT_EQ(first->BackgroundColor(), Color::RGB(180, 180, 180, 0.7));
    EXPECT_TRUE(p.CutButton().Hidden());
    EXPECT_FALSE(p.ConfirmButton().Hidden());
    EXPECT_FALSE(p.DeleteButton().Hidden());
    EXPECT_NEAR(p.SpanStart(), 20, 1e-3);
    EXPECT_NEAR(p.SpanEnd(), 25, 1e-3);
    // Playback passes the end and jumps back to the start of the span.
    screen_kit::Find<TouchScrollView>(e, Strip().Scroller())->DragTo({24.9f * p.WidthPerSecond(), 0});
    clock_->Advance(200);
    EXPECT_GE(p.Player()->CurrentTime().Seconds(), 20);
    EXPECT_LT(p.Player()->CurrentTime().Seconds(), 20.2);
    // Another tap moves the selection.
    first->Tap({30, 30});
    EXPECT_FALSE(second->Selected());
    EXPECT_NEAR(p.SpanStart(), 10, 1e-3);
    Press(p.ConfirmButton());
    EXPECT_FALSE(first->Selected());
    EXPECT_FALSE(p.LoopsSpan());
    EXPECT_FALSE(p.CutButton().Hidden());
    EXPECT_TRUE(p.DeleteButton().Hidden());
    EXPECT_EQ(Spans().size(), 2u);
    second->Tap({30, 30});
    Press(p.DeleteButton());
    ASSERT_EQ(Spans().size(), 1u);
    EXPECT_EQ(Spans()[0], first);
    EXPECT_EQ(second->Superview(), nullptr);
    EXPECT_FALSE(p.CutButton().Hidden());
    EXPECT_EQ(p.SaveButton().CurrentTitle(), GUI::GUI_TS("Save") + "(1)");
}

TEST_F(VideoEditTest, HandleDragsStayBetweenTheirNeighboursAndNeverBelowSixSeconds) {
    Open(TheClips().clip30);
    auto& e = *editor_;
    const VideoEditProbe p(e);
    const float pps = p.WidthPerSecond();
    Cut(2);
    Cut(14);
    auto left = Spans()[0], right = Spans()[1];
    // A short drag of the right handle makes the new span six seconds long; the
    // drag pauses playback and resumes it at its end.
    Drag(left->RightHandle(), 2, 2);
    EXPECT_NEAR(Times()[0].length, 6, 1e-3);
    EXPECT_EQ(p.Player()->Rate(), 1);
    EXPECT_EQ(left->RightHandle().Image(), "cutright1.png");
    EXPECT_NEAR(p.SpanStart(), 2, 1e-3);
    EXPECT_NEAR(p.SpanEnd(), 8, 1e-3);
    // Far to the right: it stops at the next span's left edge.
    Drag(left->RightHandle(), 400, 40);
    EXPECT_LE(Times()[0].start + Times()[0].length, 14 + 1e-3);
    EXPECT_GT(Times()[0].start + Times()[0].length, 13);
    // Back to the left: never below six seconds.
    Drag(left->RightHandle(), -400, 40);
    EXPECT_NEAR(Times()[0].length, 6, 1e-3);
    EXPECT_NEAR(Times()[0].start, 2, 1e-3);
    // The left handle: not before time 0, and not below six seconds.
    Drag(left->LeftHandle(), -200, 20);
    EXPECT_GE(Times()[0].start, 0);
    EXPECT_LT(Times()[0].start, 0.5);
    // The right span's left edge stops at the left span's right edge.
    const float leftEnd = Times()[0].start + Times()[0].length;
    Drag(right->LeftHandle(), -pps * 12, 30);
    EXPECT_GE(Times()[1].start, leftEnd - 1e-3);
    // Its right edge stops at the end of the thumbnail row.
    Drag(right->RightHandle(), 600, 30);
    EXPECT_LE(Times()[1].start + Times()[1].length, 30 + 1e-3);

    // Through the control endpoint: the pan's states come back.
    ScrollTo(right->Frame().x + right->RightHandle().Frame().x - 160);
    endpoint_ = std::make_unique<ControlEndpoint>(EndpointOptions{});
    std::string error;
    ASSERT_TRUE(endpoint_->Start(&error)) << error;
    const std::string body = ToJson(PValue(
        PValue::Dict{{"id", static_cast<int64_t>(right->RightHandle().Id())}, {"dx", -5.0}, {"steps", 2}}));
    const int port = endpoint_->Port();
    const std::string token = endpoint_->Token();
    auto f = std::async(std::launch::async,
                        [=] { return platform_test::Http(port, "POST", "/pan", token, body); });
    ASSERT_TRUE(
        clock_->RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(30)));
    auto reply = f.get();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("\"states\":[\"began\",\"changed\",\"ended\"]"), std::string::npos)
        << reply.body;
}

// The six-second rule can push a short span over its neighbour: the two
// become one span instead of overlapping.
TEST_F(VideoEditTest, ASpanGrownToSixSecondsOverItsNeighbourMergesWithIt) {
    Open(TheClips().clip30);
    Cut(2);
    Cut(7.5);  // 2..7 and 7.5..12.5: a six-second first span reaches 8
    ASSERT_EQ(Spans().size(), 2u);
    Spans()[1]->Tap({30, 30});
    Drag(Spans()[0]->RightHandle(), 2, 2);
    ASSERT_EQ(Spans().size(), 1u);
    EXPECT_NEAR(Times()[0].start, 2, 1e-3);
    EXPECT_NEAR(Times()[0].length, 10.5, 1e-3);
    EXPECT_TRUE(Spans()[0]->Selected()) << "the merged span keeps the selection";
    EXPECT_EQ(P().SaveButton().CurrentTitle(), GUI::GUI_TS("Save") + "(1)");
}

// ---- saving ----

TEST_F(VideoEditTest, SaveWithoutSpansAsksForOne) {
    Open(TheClips().clip10);
    Press(P().SaveButton());
    auto a = TopAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Title(), GUI::GUI_TS("Tips"));
    EXPECT_EQ(a->Message(), GUI::GUI_TS("Please capture video"));
    EXPECT_EQ(a->Tag(), VideoEditVC::kNoSpanAlertTag);
    EXPECT_FALSE(HasOverlay());
    a->PressButton(0);
    EXPECT_TRUE(Presented());
}

TEST_F(VideoEditTest, SaveCutsEachSpanIntoAClipThatStartsAtAKeyFrame) {
    Open(TheClips().clip30);  // 14:02:00
    Cut(6);
    Drag(Spans()[0]->RightHandle(), 2, 2);
    Cut(18);
    Drag(Spans()[1]->RightHandle(), 2, 2);
    ASSERT_NEAR(Times()[0].length, 6, 1e-3);
    ASSERT_NEAR(Times()[1].start, 18, 1e-3);
    ASSERT_EQ(WallMs(), kStartWall + 1000);

    ASSERT_EQ(Press(P().SaveButton()), &P().SaveButton());
    EXPECT_TRUE(HasOverlay());
    EXPECT_EQ(P().Player()->Rate(), 0);
    EXPECT_TRUE(P().Timer() && P().Timer()->IsValid()) << "the timer keeps running while saving";
    EXPECT_EQ(editor_->JobsStarted(), 2);
    EXPECT_EQ(Press(P().SaveButton()), editor_->GetView()->Subviews().back().get())
        << "the overlay takes touches";
    const std::string first = Record() + "/2016-03-08 14_02_05 0*.mp4";
    const std::string second = Record() + "/2016-03-08 14_02_06 1*.mp4";

    // The first complete file closes the screen and tells the opener.
    ASSERT_TRUE(WaitResults([&] { return !blocks_.empty(); }));
    EXPECT_EQ(blocks_, std::vector<bool>{true});
    clock_->Advance(1000);
    EXPECT_FALSE(Presented());
    EXPECT_FALSE(HasOverlay());
    EXPECT_EQ(P().Timer(), nullptr);
    // The other job still completes its file.
    ASSERT_TRUE(WaitResults([&] { return editor_->Count(200) == 2; }));
    EXPECT_EQ(blocks_.size(), 1u);
    EXPECT_EQ(editor_->Failures(), 0);
    for (const auto& s : editor_->seen) EXPECT_TRUE(s.text == first || s.text == second) << s.text;

    EXPECT_EQ(RecordFiles(), (Strings{"2016-03-08 14_02_05 0*.mp4", "2016-03-08 14_02_06 1*.mp4"}));
    const Strings& src = TheClips().md5s30;
    for (const auto& [path, beginFrame] :
         {std::make_pair(first, size_t{150}), std::make_pair(second, size_t{450})}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Streams(path), Strings{"h264|video"}) << "video only";
        const RunResult decode =
            RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_TRUE(decode.ok);
        EXPECT_EQ(decode.err, "");
        const Strings got = VideoMd5s(path);
        // Six seconds from the key frame at the begin: 150 or 151 pictures
        // (the end is truncated to whole milliseconds).
        ASSERT_GE(got.size(), 150u);
        ASSERT_LE(got.size(), 151u);
        ASSERT_LE(beginFrame + got.size(), src.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin() + static_cast<long>(beginFrame)));
    }
}

TEST_F(VideoEditTest, WhenEveryJobFailsTheOverlayGoesAndTheFailureShows) {
    for (const std::string* src : {&TheClips().truncated, &TheClips().audioOnly}) {
        SCOPED_TRACE(*src);
        Open(*src);
        Cut(0);
        Press(P().SaveButton());
        EXPECT_TRUE(HasOverlay());
        ASSERT_TRUE(WaitResults([&] { return editor_->Failures() == 1; }));
        clock_->Advance(1000);
        EXPECT_FALSE(HasOverlay());
        EXPECT_TRUE(Presented()) << "the user can go back or try again";
        ASSERT_TRUE(TopAlert());
        EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("save_f"));
        EXPECT_TRUE(blocks_.empty());
        EXPECT_TRUE(RecordFiles().empty()) << "a failed job leaves no file";
        TopAlert()->PressButton(0);
        Press(*P().NavBar().LeftButton());
        clock_->Advance(1000);
        EXPECT_FALSE(Presented());
    }
}

TEST_F(VideoEditTest, OneJobThatWritesItsFileIsEnoughToClose) {
    Open(TheClips().clip30);
    Cut(2);
    Cut(14);
    // The second span's destination cannot be written: a folder lies there.
    ASSERT_EQ(mkdir(Record().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Record() + "/2016-03-08 14_02_06 1*.mp4").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Record() + "/2016-03-08 14_02_06 1*.mp4/x").c_str(), 0755), 0);
    Press(P().SaveButton());
    ASSERT_TRUE(WaitResults([&] { return editor_->Count(200) == 1 && editor_->Failures() == 1; }));
    EXPECT_EQ(blocks_, std::vector<bool>{true});
    clock_->Advance(1000);
    EXPECT_FALSE(Presented());
    EXPECT_FALSE(TopAlert()) << "no failure is shown once a file is written";
    EXPECT_EQ(Streams(Record() + "/2016-03-08 14_02_05 0*.mp4"), Strings{"h264|video"});
}

}  // namespace
