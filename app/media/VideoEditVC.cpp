/*
 * Lets the user mark spans of a local video on a thumbnail strip and writes each span to its own
 * mp4 file. Once the clip is measured, one scale, points per second, converts between strip
 * positions and times. A timer scrolls the strip along with playback; while a finger drags the
 * strip, control reverses and its offset seeks the player. The spans are views inside the strip's
 * scroll view, and their frames are the record of their times. Saving starts one cut job per span,
 * and the job messages decide whether the screen closes or reports failure.
 */
#include "app/media/VideoEditVC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

constexpr int kCutDone = 200;  // a cut job's file is complete

constexpr double kSW = kScreenWidth;
// Height the layout is measured against: the full screen height with a 20-point status bar, and 24
// less with a bar of 44.
constexpr double kU = kScreenHeight + 20 - kStatusBarHeight;

// Whole seconds of a single-precision time; 0 for what is not finite.
int WholeSeconds(float s) {
    if (!std::isfinite(s) || s < 0) return 0;
    // Capped before the cast, since converting a float beyond the range of int is undefined.
    return static_cast<int>(std::min(s, 1e9f));
}

Rect Centred(double cx, double cy, double w, double h) {
    return {cx - w / 2, cy - h / 2, w, h};
}

}  // namespace

// The block runs only from Close(true), after a finished cut job; leaving with the back button
// never calls it.
VideoEditVC::VideoEditVC(std::string path, std::function<void(bool)> done)
    : videoPath(std::move(path)), VideoEditBlock(std::move(done)) {}

// The end-of-play observer captures a plain this, so it must be gone before the object is. After
// StopPlayback the timer is already null.
VideoEditVC::~VideoEditVC() {
    if (_timer) _timer->Invalidate();
    NotificationCenter::Default().RemoveObserver(this);
}

// Needs the controller to be owned by a shared_ptr already, so it can't be used in the constructor
// or the destructor.
std::shared_ptr<VideoEditVC> VideoEditVC::Self() {
    return std::static_pointer_cast<VideoEditVC>(shared_from_this());
}

// 3725 gives "01:02:05". Hours don't wrap at 24 or 100; they just take more digits.
std::string VideoEditVC::timeFormatted(int seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buf;
}

// The local time a seconds from now. The division rounds down for times before 1970 as well: -1 ms
// gives second -1, not 0.
std::string VideoEditVC::getSystemTimeString(int a) {
    const int64_t ms = WallMs() + int64_t{a} * 1000;
    const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm tm {};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H_%M_%S", &tm);
    return buf;
}

std::shared_ptr<AvPlayerItem> VideoEditVC::getPlaItemWithVideoPath(const std::string& path) {
    return std::make_shared<AvPlayerItem>(path);
}

// ---- building ----

void VideoEditVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::RGB(240, 241, 244));
    // 2 means that no finger is on the strip and the timer moves it; 0 means that a finger drags
    // it and the timer stands back.
    _curTouchOperation = 2;
    _ifNeedSeekTime = false;
    // The order matters: AddpuseBtn reads the frame of playBG, and the timer callback uses the
    // player, the strip and the time label.
    createNavigationBar();
    createVideoPlayEnviroment();
    createThumbnailPreviewTool();
    createButtons();
    std::weak_ptr<VideoEditVC> weak = Self();
    // Measuring the clip and grabbing its thumbnails waits until 300 ms after loading. The screen
    // may be left within that time, hence the closed_ check.
    RunLoop::Main().PostDelayed(300, [weak] {
        if (auto s = weak.lock(); s && !s->closed_) s->caculateWidth();
    });
    AddpuseBtn();
    _timer = Timer::Schedule(50, true, [weak](Timer&) {
        if (auto s = weak.lock()) s->timeChangedAnimation();
    });
    // Runs the first update now rather than after the first 50 ms.
    _timer->Fire();
    NotificationCenter::Default().AddObserver(this, kAVPlayerItemDidPlayToEndTimeNotification,
                                              [this](const Notification&) { runLoopTheMovie(); });
}

void VideoEditVC::createNavigationBar() {
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, kSW, 44});
    navBar->SetBackgroundColor(Color::RGB(240, 241, 244));
    navBar->SetTitleLabel(std::make_shared<Label>(Rect{0, 0, kSW, 44}, GUI::GUI_TS("Video_Clips")));
    navBar->TitleLabel()->SetBackgroundColor(Color::RGB(240, 241, 244));
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->TitleLabel()->SetTextColor(Color::Black());
    navBar->SetLeftButton(std::make_shared<Button>(Rect{3, 4, 40, 39}));
    navBar->LeftButton()->SetBackgroundImage("liaghtgary.png");
    // The handlers hold the controller weakly: it owns the views that own them, and a strong
    // reference would keep both alive for good.
    std::weak_ptr<VideoEditVC> weak = Self();
    navBar->LeftButton()->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = weak.lock()) s->leftAction();
    });
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void VideoEditVC::createVideoPlayEnviroment() {
    playBG = std::make_shared<TapAreaView>(Rect{0, 64, kSW, kU / 2 - 50});
    playBG->SetBackgroundColor(Color::Gray(0.5));
    std::weak_ptr<VideoEditVC> weak = Self();
    playBG->SetOnTap([weak] {
        if (auto s = weak.lock()) s->OpgLsingleTap();
    });
    GetView()->AddSubview(playBG);
    playItem = getPlaItemWithVideoPath(videoPath);
    player = AvPlayer::WithItem(playItem);
    auto layer = std::make_shared<AvPlayerLayerView>(player, playBG->Bounds());
    // Stretches the picture to fill the area, without keeping its aspect ratio.
    layer->SetVideoGravity("AVLayerVideoGravityResize");
    playBG->AddSubview(layer);
    TimeLab = std::make_shared<Label>(Rect{kSW - 130, 74, 120, 30}, "00:00:00/00:00:00");
    TimeLab->SetBackgroundColor(Color::RGB(78, 78, 78, 0.5));
    TimeLab->SetTextColor(Color::White());
    TimeLab->SetFont(Font::System(13));
    GetView()->AddSubview(TimeLab);
}

void VideoEditVC::createThumbnailPreviewTool() {
    // Starts where the player area ends: 64 + (kU / 2 - 50) = kU / 2 + 14. The height of 70 makes
    // the thumbnails 106.67 wide.
    _previewTool = std::make_shared<ThumbnailPreviewTool>(Rect{0, kU / 2 + 14, kSW, 70});
    auto self = Self();
    _previewTool->SetDelegate(std::static_pointer_cast<TouchScrollViewDelegate>(self));
    std::weak_ptr<VideoEditVC> weak = self;
    _previewTool->SetTouchOperationBlock([weak](int state) {
        if (auto s = weak.lock()) s->dealWithFingerOpetarion(state);
    });
    _previewTool->SetOffsetBlock([weak](float x) {
        if (auto s = weak.lock()) s->dealWithMoveContentOffsetX(x);
    });
    GetView()->AddSubview(_previewTool);
}

void VideoEditVC::createButtons() {
    std::weak_ptr<VideoEditVC> weak = Self();
    auto button = [&](Rect frame, const char* background, void (VideoEditVC::*action)()) {
        auto b = std::make_shared<Button>(frame);
        b->SetBackgroundImage(background);
        b->AddTarget(weak, kTouchUpInside, [weak, action](Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        });
        return b;
    };
    btnCut = button(Centred(kSW / 2, kU - 150, 72, 72), "cut.png", &VideoEditVC::btnCutClicked);
    GetView()->AddSubview(btnCut);
    cutLab = std::make_shared<Label>(Centred(kSW / 2, kU - 100, 150, 30), GUI::GUI_TS("cut_video"));
    cutLab->SetAlignment(TextAlignment::Center);
    cutLab->SetTextColor(Color::RGB(39, 174, 96));
    GetView()->AddSubview(cutLab);
    // Shares the place of the cut button; ShowCutButtons shows one or the other.
    Determinbut =
        button(Centred(kSW / 2, kU - 150, 72, 72), "VideoEditorSelect.png", &VideoEditVC::btnDeterminClicked);
    Determinbut->SetHidden(true);
    GetView()->AddSubview(Determinbut);
    DeleteBut = button(Centred(kSW / 2 + 70, kU - 150, 50, 50), "VideoEditorDelete.png",
                       &VideoEditVC::btnDeleteClicked);
    DeleteBut->SetHidden(true);
    GetView()->AddSubview(DeleteBut);
    SaveBut = button(Rect{kSW - 90, kU - 60, 80, 37}, "Save.png", &VideoEditVC::btnSaveClicked);
    SaveBut->SetTitle(GUI::GUI_TS("Save"));
    SaveBut->SetTitleColor(Color::White());
    GetView()->AddSubview(SaveBut);
}

void VideoEditVC::AddpuseBtn() {
    const Rect area = playBG->Frame();
    puseBtn =
        std::make_shared<ImageView>(Centred(area.Center().x, area.Center().y, 50, 50), "VideosynStop.png");
    puseBtn->SetHidden(true);
    GetView()->AddSubview(puseBtn);
}

// ---- thumbnails and playback ----

void VideoEditVC::caculateWidth() {
    const MediaTime d = playItem ? playItem->Duration() : MediaTime{};
    totalSeconds = d.IsValid() ? static_cast<float>(d.value / d.timescale) : 1;
    // A clip shorter than a whole second counts as one second, like a clip
    // whose length is unknown: the scale must stay finite.
    if (totalSeconds < 1) totalSeconds = 1;
    // One thumbnail for every six whole seconds and one more. A clip of 20 s gets 20 / 6 + 1 = 4,
    // taken at 0, 6, 12 and 18 s.
    const int n = static_cast<int>(totalSeconds) / 6 + 1;
    std::vector<std::shared_ptr<const Image>> thumbs;
    for (int i = 0; i < n; i++) thumbs.push_back(AVVideoOperation::getVideoImageWithURL(videoPath, 6.0 * i));
    _previewTool->setContentImageWithImageArray(std::move(thumbs));
    const float content = static_cast<float>(_previewTool->Scroller().ContentSize().width);
    const float width = static_cast<float>(_previewTool->Frame().width);
    // The strip's width is part of the content size, so the difference is the width of the
    // thumbnails alone. This must follow setContentImageWithImageArray, which sets that size. Four
    // thumbnails for 20 s give 426.67 / 20 = 21.33 points per second, and a frame box of 106.67
    // then covers 5 s.
    _widthWithSecond = std::fabs((content - width) / totalSeconds);
    player->Play();
}

void VideoEditVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    // StopPlayback has taken the item out of the player by then, so there is nothing to resume.
    if (closed_) return;
    player->Play();
    isPlay = true;
}

void VideoEditVC::runLoopTheMovie() {
    if (closed_ || !player) return;
    player->SeekToTime(MediaTime::Make(0, AvPlayer::kTimeScale));
    player->Play();
}

void VideoEditVC::OpgLsingleTap() {
    // isPlay records what taps and ViewDidAppear chose. Handle drags pause and resume the player
    // without changing it.
    if (isPlay) {
        puseBtn->SetHidden(false);
        player->Pause();
        isPlay = false;
    } else {
        puseBtn->SetHidden(true);
        player->Play();
        isPlay = true;
    }
}

void VideoEditVC::timeChangedAnimation() {
    // While a finger drags the strip the offset sets the time; scrolling from here as well would
    // pull the strip away from the finger.
    if (_curTouchOperation != 2 || !player) return;
    const MediaTime now = player->CurrentTime();
    const float c = static_cast<float>(now.Seconds());
    // Loops the selected span. Only its end is tested, so playback that is still before the start
    // runs on into the span.
    if (_ifNeedSeekTime && c > _pEndTime) {
        player->SeekToTime(MediaTime::WithSeconds(_pStartTime, now.timescale));
        player->Play();
    }
    // Brings the current moment under the red line: 6 s * 21.33 = offset 128, which is content x
    // 208 at the line's x 80.
    _previewTool->Scroller().SetContentOffset({c * _widthWithSecond, 0}, false);
    TimeLab->SetText(timeFormatted(WholeSeconds(c)) + "/" + timeFormatted(WholeSeconds(totalSeconds)));
}

void VideoEditVC::dealWithFingerOpetarion(int state) {
    // The strip reports 0 for finger down and 1 for finger up; up is stored as 2, the state in
    // which the timer moves the strip again.
    if (state == 0)
        _curTouchOperation = 0;
    else if (state == 1)
        _curTouchOperation = 2;
    else
        _curTouchOperation = state;
}

void VideoEditVC::dealWithMoveContentOffsetX(float x) {
    // Scrolling that doesn't come from a finger, such as the timer following playback, must not
    // seek the player.
    if (_curTouchOperation != 0) return;
    const float content = static_cast<float>(_previewTool->Scroller().ContentSize().width);
    // An offset pulled past the left edge, such as -30, counts as time 0.
    const float a = x > 0 && x < content ? x : 0;
    const float s = a / _widthWithSecond;
    TimeLab->SetText(timeFormatted(WholeSeconds(s)) + "/" + timeFormatted(WholeSeconds(totalSeconds)));
    player->SeekToTime(MediaTime::WithSeconds(s, player->CurrentTime().timescale));
    player->Play();
}

void VideoEditVC::touchScrollViewDidScroll(TouchScrollView& sv) {
    const double d = sv.ContentOffset().x;
    const double p = _previewTool->StartPosition();
    View* box = &_previewTool->FrameBox();
    const double tw = box->Frame().width;
    // Held as a double so that n - 1 can't wrap around while there are no thumbnails yet.
    const double n = static_cast<double>(_previewTool->Thumbnails().size());
    Rect f = box->Frame();
    // Keeps the box on the thumbnails, with its left edge 40 points before the red line in the
    // middle range. With four thumbnails of 106.67, offsets below 40 leave it at 80, offset 100
    // puts it at 140, and offsets above 360 hold it at 400, on the last thumbnail. The ranges meet
    // without a jump: 40 gives 80 and 360 gives 400.
    if (d < p / 2)
        f.x = p;
    else if (d <= (n - 1) * tw + p / 2)
        f.x = p + d - p / 2;
    else
        f.x = p + (n - 1) * tw;
    box->SetFrame(f);
}

// ---- closing ----

void VideoEditVC::StopPlayback() {
    // The observer goes first, so that reaching the end can't start playback again during the
    // teardown.
    NotificationCenter::Default().RemoveObserver(this, kAVPlayerItemDidPlayToEndTimeNotification);
    if (player) {
        player->Pause();
        player->ReplaceCurrentItem(nullptr);
    }
    if (_timer) _timer->Invalidate();
    _timer.reset();
}

void VideoEditVC::Close(bool written) {
    // Runs once. The first finished job closes the screen, and further job messages or a tap on
    // the back button find closed_ set. The block is called before the dismissal.
    if (closed_) return;
    closed_ = true;
    StopPlayback();
    ZJProgressHUD::DissMissHuDView(*GetView(), true);
    if (written && VideoEditBlock) VideoEditBlock(true);
    DismissViewController(true);
}

void VideoEditVC::leftAction() {
    Close(false);
}

// ---- saving ----

void VideoEditVC::btnSaveClicked() {
    if (arrayCut.empty()) {
        auto alert = std::make_shared<AlertView>(GUI::GUI_TS("Tips"), GUI::GUI_TS("Please capture video"),
                                                 std::static_pointer_cast<AlertViewDelegate>(Self()),
                                                 GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->SetTag(kNoSpanAlertTag);
        alert->Show();
        return;
    }
    ZJProgressHUD::NoCancleShowHuDView(*GetView(), GUI::GUI_TS("Video is shear,please wait..."), true,
                                       std::static_pointer_cast<ZJProgressHUDDelegate>(Self()));
    player->Pause();
    // Job messages are matched by count, not by job, so both counters start again with every save.
    jobsStarted_ = jobsEnded_ = 0;
    const std::string folder = DealInternet::getRecordMp4FilePath();
    int i = 0;
    for (const auto& span : arrayCut) {
        // Cut times are in milliseconds. A span at x 186.67 and 106.67 wide, at 21.33 points per
        // second, runs from 5000 to 10000.
        const float begin = getStartTime(*span) * 1000;
        const float length = getVideoLength(*span) * 1000;
        // Each span's name is dated a second after the one before and also carries its index, so
        // names within one save differ. Saving two spans at 10:00:00 gives names with "10_00_05
        // 0*" and "10_00_06 1*".
        Nowtime = getSystemTimeString(i + 5);
        NowPath = folder + "/" + Nowtime + " " + std::to_string(i) + "*.mp4";
        const int h = KIV_SubMp4_Create(MsgHandle(), videoPath.c_str(), NowPath.c_str(),
                                        static_cast<int>(begin), static_cast<int>(begin + length), 0);
        if (h > 0) jobsStarted_++;
        i++;
    }
    // With no job running, no message will come to take the overlay down, so it is done here.
    if (jobsStarted_ == 0) {
        ZJProgressHUD::DissMissHuDView(*GetView(), true);
        GUI::ShowInfo(GUI::GUI_TS("save_f"), GUI::GUI_TS("Tips"));
    }
}

void VideoEditVC::OnKivSDKResult(SWndMsg* msg) {
    if (closed_ || msg->id != EMSG_CUT_MP4_PROGRESS) return;
    if (msg->param1 == kCutDone) {
        jobsEnded_++;
        Close(true);
        return;
    }
    if (msg->param1 >= 0) return;  // progress in percent
    // A job failed. When none is left that could still write its file,
    // nothing more will come: the overlay goes and the failure shows.
    jobsEnded_++;
    // Only failures are counted when this is reached, since a finished job closes the screen. With
    // three jobs started, the first two failures return here and the third shows the message.
    if (jobsEnded_ < jobsStarted_) return;
    ZJProgressHUD::DissMissHuDView(*GetView(), true);
    GUI::ShowInfo(GUI::GUI_TS("save_f"), GUI::GUI_TS("Tips"));
}

// ---- spans ----

float VideoEditVC::getStartTime(const CutView& span) const {
    // The frame is in the scroll view's content, where time 0 lies at x 80: (186.67 - 80) / 21.33
    // = 5 s.
    return (static_cast<float>(span.Frame().x) - _previewTool->StartPosition()) / _widthWithSecond;
}

float VideoEditVC::getVideoLength(const CutView& span) const {
    return static_cast<float>(span.Frame().width) / _widthWithSecond;
}

void VideoEditVC::UpdateSaveTitle() {
    SaveBut->SetTitle(GUI::GUI_TS("Save") + "(" + std::to_string(arrayCut.size()) + ")");
}

void VideoEditVC::ShowCutButtons(bool cut) {
    btnCut->SetHidden(!cut);
    Determinbut->SetHidden(cut);
    DeleteBut->SetHidden(cut);
}

// Shrinks arrayCut, so a caller must not go on iterating over the list after the call.
void VideoEditVC::RemoveSpan(const std::shared_ptr<CutView>& span) {
    span->RemoveFromSuperview();
    auto& list = arrayCut;
    list.erase(std::remove(list.begin(), list.end(), span), list.end());
}

void VideoEditVC::btnCutClicked() {
    auto& spans = arrayCut;
    // At the limit the button only shows the alert, even where the box would just extend an
    // existing span.
    if (spans.size() >= kMaxSpans) {
        auto alert = std::make_shared<AlertView>("", GUI::GUI_TS("More_screenshots"),
                                                 std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                                 std::vector<std::string>{});
        alert->Show();
        return;
    }
    const Rect box = _previewTool->FrameBox().Frame();
    const double D = box.x, B = box.width, E = D + B;
    std::vector<std::shared_ptr<CutView>> touched;
    for (const auto& s : spans) {
        const Rect f = s->Frame();
        // A span is touched when either edge of the box falls on it, borders included. A box from
        // 140 to 246.67 touches a span from 200 to 400 through its right edge.
        if ((D >= f.x && D <= f.MaxX()) || (E >= f.x && E <= f.MaxX())) touched.push_back(s);
    }
    if (touched.empty()) {
        auto span = std::make_shared<CutView>(Rect{D, 0, B, box.height});
        // The label, the minimum length and the merging drags all work from this scale, so the
        // span gets it before it can be touched.
        span->setPerSecondWidth(_widthWithSecond);
        span->SetDelegate(std::static_pointer_cast<PanGestureStateDelegate>(Self()));
        _previewTool->Scroller().AddSubview(span);
        spans.push_back(span);
    } else if (touched.size() == 1) {
        auto b = touched[0];
        const Rect f = b->Frame();
        // A box starting before the span moves the left edge and keeps the right one: 200 to 400
        // with the box at 140 becomes 140 to 400. A box starting after the span's left edge sets
        // the right edge to its own: with the box at 350 the span ends at 456.67. Equal left edges
        // change nothing.
        if (D < f.x)
            b->setCutViewFrame({D, 0, f.x - D + f.width, box.height});
        else if (D > f.x)
            b->setCutViewFrame({f.x, 0, D - f.x + B, box.height});
    } else if (touched.size() == 2) {
        auto a = touched[0], o = touched[1];
        // The box bridges two spans, so the left one is stretched to the end of the right one: 100
        // to 220 and 300 to 420 become 100 to 420. The right one's frame and selection are read
        // before it is removed.
        if (o->Frame().x < a->Frame().x) std::swap(a, o);
        const Rect fa = a->Frame();
        a->setCutViewFrame({fa.x, 0, o->Frame().MaxX() - fa.x, box.height});
        if (o->Selected()) a->SetSelected(true);
        RemoveSpan(o);
    }
    UpdateSaveTitle();
}

void VideoEditVC::singleTap(CutView& s) {
    // Clearing every span first keeps at most one selected.
    for (const auto& span : arrayCut) {
        span->SetSelected(false);
        span->SetBackgroundColor(Color::RGB(180, 180, 180, 0.7));
    }
    s.SetBackgroundColor(Color::RGB(39, 174, 96, 1));
    s.SetSelected(true);
    s.SetAlpha(0.7);
    // From here on timeChangedAnimation loops between these times until btnDeterminClicked clears
    // the flag.
    _pStartTime = getStartTime(s);
    _pEndTime = _pStartTime + getVideoLength(s);
    _ifNeedSeekTime = true;
    ShowCutButtons(false);
}

void VideoEditVC::btnDeterminClicked() {
    for (const auto& span : arrayCut) {
        if (!span->Selected()) continue;
        span->SetSelected(false);
        span->SetBackgroundColor(Color::RGB(180, 180, 180, 0.7));
        span->LeftHandle().SetImage("cutleft1.png");
        span->RightHandle().SetImage("cutright1.png");
    }
    _ifNeedSeekTime = false;
    ShowCutButtons(true);
    UpdateSaveTitle();
}

void VideoEditVC::btnDeleteClicked() {
    // Collected first, because RemoveSpan changes the list being walked.
    std::vector<std::shared_ptr<CutView>> selected;
    for (const auto& span : arrayCut)
        if (span->Selected()) selected.push_back(span);
    for (const auto& span : selected) RemoveSpan(span);
    // Also ends the loop over the deleted span, brings the cut button back and updates the count
    // on the save button.
    btnDeterminClicked();
}

float VideoEditVC::calculateLeftMoveLimitWithStartX(float x) const {
    const auto& spans = arrayCut;
    // A lone span may go back to the first thumbnail. With more, the limit is the nearest right
    // edge at or before x: for spans 80 to 200 and 300 to 420, x 300 gives 200. It stays 0 when no
    // span lies before, and the drag then stops at kStartPosition by its own check.
    if (spans.size() < 2) return ThumbnailPreviewTool::kStartPosition;
    float limit = 0;
    for (const auto& s : spans) {
        const float right = static_cast<float>(s->Frame().MaxX());
        if (right <= x) limit = std::max(limit, right);
    }
    return limit;
}

float VideoEditVC::calculateRightMoveLimitWithStartX(float x) const {
    const auto& spans = arrayCut;
    const float tw = _previewTool->ThumbWidth();
    const float end =
        ThumbnailPreviewTool::kStartPosition + static_cast<float>(_previewTool->Thumbnails().size()) * tw;
    if (spans.size() <= 1) return end;
    float limit = end;
    for (const auto& s : spans) {
        const float left = static_cast<float>(s->Frame().x);
        // The margin of 0.1 leaves out the dragged span itself, whose own left edge is x. For
        // spans starting at 80 and 300, x 80 gives 300; with none further right, the end of the
        // thumbnails remains.
        if (left > x + 0.1f && left < limit) limit = left;
    }
    return limit < tw ? end : limit;
}

void VideoEditVC::dealWithGestureState(int state) {
    // Playback pauses while a handle is dragged and goes on when it is let go.
    if (state == 0)
        player->Pause();
    else if (state == 2)
        player->Play();
}

std::shared_ptr<CutView> VideoEditVC::SpanOf(PanGestureRecognizer& r) const {
    // The recogniser sits on a handle, whose superview is the span. Looking that view up in
    // arrayCut yields its shared pointer, and null for a span already removed, whose drags are
    // then ignored.
    View* handle = r.GetView();
    View* sup = handle ? handle->Superview() : nullptr;
    for (const auto& s : arrayCut)
        if (s.get() == sup) return s;
    return nullptr;
}

void VideoEditVC::MergeOverlaps(const std::shared_ptr<CutView>& span) {
    bool merged = false;
    for (bool again = true; again;) {
        // Each merge makes the span wider, so it may reach a neighbour that was clear before; the
        // search starts again with the new frame. It ends because every further round has removed
        // one span.
        again = false;
        const Rect f = span->Frame();
        for (const auto& o : arrayCut) {
            if (o == span) continue;
            const Rect g = o->Frame();
            // Spans that only share an edge, such as 80 to 200 and 200 to 320, stay apart.
            if (g.x < f.MaxX() && f.x < g.MaxX()) {
                const double left = std::min(f.x, g.x), right = std::max(f.MaxX(), g.MaxX());
                span->setCutViewFrame({left, f.y, right - left, f.height});
                if (o->Selected()) {
                    span->SetSelected(true);
                    span->SetBackgroundColor(Color::RGB(39, 174, 96, 1));
                    span->SetAlpha(0.7);
                }
                RemoveSpan(o);
                merged = again = true;
                // RemoveSpan has changed the list, so this walk over it can't continue.
                break;
            }
        }
    }
    if (merged) UpdateSaveTitle();
}

void VideoEditVC::passLeftImgpangesture(PanGestureRecognizer& r) {
    auto span = SpanOf(r);
    if (!span) return;
    const Rect f = span->Frame();
    const float x = static_cast<float>(f.x), w = static_cast<float>(f.width);
    // A dragged span is at least 6 s long: 128 points at 21.33 per second. A fresh span as wide as
    // a 106.67 box is below that, so a small drag already widens it.
    const float m = 6 * span->WidthPerSecond();
    switch (r.State()) {
        case GestureState::Began:
            span->LeftHandle().SetImage("seleleftBlue.png");
            dealWithGestureState(0);
            span->SetReferenceX(x);
            _leftMoveLimit = calculateLeftMoveLimitWithStartX(x);
            break;
        case GestureState::Changed: {
            // Measured from the span's current left edge, so each step gives a fresh distance and
            // nothing adds up. With the span at 200 to 400, a finger at -15 gives left 185 and
            // width 215; the right edge stays at 400.
            const float dx = static_cast<float>(r.LocationInView(*span).x);
            if (x + dx < _leftMoveLimit || x + dx < ThumbnailPreviewTool::kStartPosition) return;
            span->setCutViewFrame({x + dx, 0, w - dx, f.height});
            if (static_cast<float>(span->Frame().width) < m) {
                // Too short: the span returns to the last left edge that was accepted and gets the
                // minimum width. That width ignores the neighbours, so overlaps are merged at
                // once.
                span->setCutViewFrame({span->ReferenceX(), span->Frame().y, m, f.height});
                MergeOverlaps(span);
            } else {
                span->SetReferenceX(static_cast<float>(span->Frame().x));
            }
            break;
        }
        case GestureState::Ended:
            // These bounds count only while _ifNeedSeekTime is set, that is, while a span is
            // selected.
            _pStartTime = getStartTime(*span);
            _pEndTime = _pStartTime + getVideoLength(*span);
            dealWithGestureState(2);
            span->LeftHandle().SetImage("cutleft1.png");
            break;
        default:
            break;
    }
}

void VideoEditVC::passRightImgPanGesture(PanGestureRecognizer& r) {
    auto span = SpanOf(r);
    if (!span) return;
    const Rect f = span->Frame();
    const float x = static_cast<float>(f.x), w = static_cast<float>(f.width);
    const float m = 6 * span->WidthPerSecond();
    switch (r.State()) {
        case GestureState::Began:
            span->RightHandle().SetImage("selelerightBlue");
            dealWithGestureState(0);
            span->SetReferenceX(x);
            _rightMoveLimit = calculateRightMoveLimitWithStartX(x);
            break;
        case GestureState::Changed: {
            // The location counts from the left edge, so the width is taken off to get the
            // handle's movement: at width 200, a finger at 215 gives 15.
            const float g = static_cast<float>(r.LocationInView(*span).x) - w;
            if (x + w + g > _rightMoveLimit) return;
            span->setCutViewFrame({x, f.y, w + g, f.height});
            // A finger at 100 on a span from 200 to 340 would leave 100 points, under the 128 of 6
            // s, so the span becomes 200 to 328. The minimum width may pass _rightMoveLimit, hence
            // the merge.
            if (static_cast<float>(span->Frame().width) < m) {
                span->setCutViewFrame({span->ReferenceX(), f.y, m, f.height});
                MergeOverlaps(span);
            } else {
                span->SetReferenceX(x);
            }
            break;
        }
        case GestureState::Ended:
            _pStartTime = getStartTime(*span);
            _pEndTime = _pStartTime + getVideoLength(*span);
            dealWithGestureState(2);
            span->RightHandle().SetImage("cutright1.png");
            break;
        default:
            break;
    }
}
