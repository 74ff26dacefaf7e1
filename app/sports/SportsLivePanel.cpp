/*
 * Runs the camera's live picture from the start request to the stop. A start looks up the channel,
 * binds the video view to it, stops the old player and opens a new one, whose handle is kept in
 * play_. The SDK's answers come in through OnPlayResult, which drops those of replaced players,
 * holds back start refusals and passes the rest to the live session. The session calls back
 * through its hooks for the button image and the error text. BuildVideoArea must run before a
 * start, and a shared_ptr must own the panel, because binding and delayed work take references to
 * it.
 */
#include "app/sports/SportsLivePanel.h"

#include <algorithm>
#include <cmath>

#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "app/sports/SportsCameraStatus.h"
#include "platform/Alerts.h"
#include "platform/Orientation.h"
#include "platform/Platform.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
}  // namespace

SportsLivePanel::SportsLivePanel(AppContext& context, Hooks hooks)
    : context_(context), hooks_(std::move(hooks)), session_(SessionHooks()) {
    // The full screen lives and dies with the panel: its hooks reach it directly.
    SportsFullScreen::Hooks full;
    full.screen = [this]() -> View& { return Screen(); };
    full.frame = [this]() -> View& { return *frameView_; };
    full.video = [this] { return gView_; };
    full.hasChannel = [this] { return play_._videoChan != nullptr; };
    full.startVideo = [this] { startRealPlayWithStream(1); };
    // Puts the video back into the portrait frame. Index 0 places it under the frame's other
    // views, and adding the play button afterwards keeps the button on top.
    full.videoBack = [this] {
        BindVideo();
        frameView_->InsertSubview(gView_, 0);
        frameView_->AddSubview(btnPlay_);
    };
    // Before the first start there is no progress view, so a turn then has nothing to rotate.
    full.turnProgress = [this](double angle) {
        if (ProgressView* progress = session_.Progress())
            progress->SetTransform(angle == 0 ? Transform::Identity() : Transform::Rotation(angle));
    };
    full.zoomTurned = [this] { zoom_.SetStatus(SportsVideoZoom::kTurned); };
    full.filming = hooks_.filming;
    full.toolBarMade = hooks_.toolBarMade;
    full.dismissTip = hooks_.dismissTip;
    full_ = std::make_shared<SportsFullScreen>(std::move(full), videoHeight_);
}

// Runs inside the constructor's initializer list, before the views and full_ are constructed. The
// lambdas therefore capture the panel and read its members when they are called; reading a view
// here directly would touch an unbuilt member.
LiveSession::Hooks SportsLivePanel::SessionHooks() {
    LiveSession::Hooks session;
    session.msgHandle = [this] { return hooks_.msgHandle(); };
    session.serial = [] { return std::string(kCameraAddress); };
    session.showPaused = [this](bool paused) { btnPlay_->SetImage(paused ? "video_bg.png" : ""); };
    session.video = [this] { return gView_.get(); };
    session.showError = [this](int code, const std::string& text, const std::optional<std::string>& message) {
        context_.Errors().ShowNError(code, text.c_str(), message);
    };
    // Runs when the camera has taken the start, unlike hooks_.started, which fires as soon as the
    // start has been requested.
    session.started = [this](bool) {
        if (reStartBtn_) reStartBtn_->SetHidden(true);
        if (hooks_.startTaken) hooks_.startTaken();
    };
    return session;
}

SportsLivePanel::~SportsLivePanel() {
    // The player and the talk end with the screen.
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
    session_.CancelProgress();
    if (play_.timer) play_.timer->Invalidate();
    // The view is shared with the channel and the videoMade hook, so it may outlive the panel and
    // must not keep reporting to it.
    if (gView_) gView_->setDelegate({});
}

void SportsLivePanel::BuildVideoArea(View& v) {
    pview_ = std::make_shared<View>(Rect{0, kPlayTop, W, videoHeight_});
    pview_->SetBackgroundColor(Color::Gray(0.5));
    v.AddSubview(pview_);
    frameView_ = std::make_shared<View>(Rect{0, 0, W, videoHeight_});
    // Clipping keeps a zoomed or dragged picture inside the video area.
    frameView_->SetClipsToBounds(true);
    playView_ = std::make_shared<View>(Rect{0, kPlayTop, W, videoHeight_});
    auto placeholder = std::make_shared<View>(Rect{0, 0, W, videoHeight_});
    placeholder->SetBackgroundColor(Color::RGB(250, 250, 250, 0.15));
    playView_->AddSubview(placeholder);
    btnPlay_ = std::make_shared<Button>(Rect{W / 2 - 30, videoHeight_ / 2 - 30, 60, 60});
    // The button serves as a status picture: it is disabled, and its image is set by the channel's
    // status and the session's pause hook.
    btnPlay_->SetEnabled(false);
    playView_->AddSubview(frameView_);
    // A channel that already has a video view is shown at once, at index 0 so that the play button
    // added next lies above it.
    if (play_._videoChan && play_._videoChan->VideoView())
        frameView_->InsertSubview(play_._videoChan->VideoView(), 0);
    frameView_->AddSubview(btnPlay_);
    v.AddSubview(playView_);
    if (play_._videoChan) play_._videoChan->setIsSetting(false);
    // Lets the next channel status 6 clear the button image and the progress display in
    // updateViewStatusAtNo.
    play_.state = 0;
}

void SportsLivePanel::BuildStreamChoice(View& v) {
    segmentC_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{GUI::GUI_TS("Fluent"), GUI::GUI_TS("SD"), GUI::GUI_TS("HD")},
        Rect{W - 150, kPlayTop + videoHeight_ + 5, 120, 25});
    segmentC_->SetSelectedSegmentIndex(1);
    segmentC_->SetTintColor(Color::RGB(31, 166, 148));
    const int wifiType = DealInternet::getNetworkStatue() == "WIFI" ? 0 : 1;
    const int netype = AppShared() ? AppShared()->Netype() : 0;
    // HD (0) needs both netype 2 and Wi-Fi; netype 2 on a mobile network still gives SD (1).
    streamType_ = netype == 2 && wifiType == 0 ? 0 : 1;
    if (auto info = DealInternet::fetchSSIDInfo()) {
        auto ssid = info->find("SSID");
        if (ssid != info->end()) {
            AppLog("SSID: " + ssid->second.AsString());
            // A matching network name overrides the choice above with HD. A name that does not
            // match, or no name at all, leaves that choice as it was.
            if (DealInternet::checkSSID(ssid->second.AsString())) streamType_ = 0;
        }
    }
    segmentC_->SetHidden(true);
    v.AddSubview(segmentC_);
    auto decoration = std::make_shared<SegmentedControl>(std::vector<std::string>{" "},
                                                         Rect{W - 30, kPlayTop + videoHeight_ + 5, 25, 25});
    decoration->SetSelectedSegmentIndex(0);
    decoration->SetTintColor(Color::RGB(0, 200, 0));
    decoration->SetUserInteractionEnabled(false);
    decoration->SetHidden(true);
    v.AddSubview(decoration);
}

// ---- play ----

void SportsLivePanel::startPlay() {
    // The segments run Fluent, SD, HD while streamType_ counts from HD, so the index is turned
    // round: 0 selects segment 2 and 1 selects segment 1. The value sets the shown segment, not
    // the stream, which is 1 below.
    if (segmentC_) segmentC_->SetSelectedSegmentIndex(streamType_ == 0 ? 2 : streamType_ == 1 ? 1 : 0);
    startRealPlayWithStream(1);
}

// Looks the channel up afresh at each start. Without a current device, or when that device has no
// channel 0, the earlier channel is dropped and a new one is made for the camera's address, so
// callers have to bind the video view again afterwards.
void SportsLivePanel::getVideoChannel() {
    std::shared_ptr<Device> dev = AppShared() ? AppShared()->CurrentDevice() : nullptr;
    play_._videoChan = dev ? dev->videoChannel(0) : nullptr;
    if (!play_._videoChan) {
        play_._videoChan = DeviceChannel::initWithDeviceLoginID(0, 0, 0, kCameraAddress);
    }
}

// Needs both gView_ and the channel to exist. The panel becomes the view's delegate first, so it
// is in place for status changes once the channel has the view.
void SportsLivePanel::BindVideo() {
    gView_->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
    play_._videoChan->bindView(gView_);
}

void SportsLivePanel::startRealPlayWithStream(int stream) {
    if (!session_.Progress()) {
        session_.SetProgress(ProgressView::Create({W / 2 - 50, videoHeight_ / 2 + 90 - 10, 100, 20}));
        Screen().AddSubview(session_.ProgressRef());
    }
    getVideoChannel();
    // The video view is made once and reused by later starts until Close() drops it. The restart
    // button outlives it and is added to the next view.
    if (!gView_) {
        gView_ = OpenGLView::Create({0, 0, W, videoHeight_}, 0);
        frameView_->InsertSubview(gView_, 0);
        if (hooks_.videoMade) hooks_.videoMade(gView_);
        if (!reStartBtn_) {
            reStartBtn_ = std::make_shared<Button>(Rect{W / 2 - 30, videoHeight_ / 2 - 30, 60, 60});
            reStartBtn_->SetBackgroundImage("new_play.png");
            // The button restarts the secondary stream (the button itself is no stream type).
            reStartBtn_->AddTarget(weak_from_this(), kTouchUpInside,
                                   [this](Control&) { startRealPlayWithStream(1); });
        }
        gView_->AddSubview(reStartBtn_);
        reStartBtn_->SetHidden(true);
    }
    gView_->SetBackgroundColor(Color::Black());
    // Must come before the channel's VideoView() is read below, as getVideoChannel() may just have
    // made a channel with no view bound.
    BindVideo();
    if (hooks_.channelView) hooks_.channelView(*play_._videoChan->VideoView());
    full_->createToolView();
    AttachGestures();

    // The old player has to stop before its handle is overwritten, or nothing here could stop it
    // any more.
    StopPlayer();
    play_.mediaType = stream;
    play_.handle = KIV_MediaRealPlay(hooks_.msgHandle(), kCameraAddress, 0, stream,
                                     play_._videoChan->VideoView().get(), 0);
    // The status becomes playing at the request, before the camera answers, so StopOnLeaving()
    // also stops a stream that is still opening.
    session_.SetPlayStatus(1);
    if (hooks_.started) hooks_.started();
}

// Changes the stream under the existing picture. It makes no video view, tool bars or gestures and
// does not call the started hook; without a video view the player gets the channel's own view, or
// null.
void SportsLivePanel::slowActionPlay(int stream) {
    if (!session_.Progress())
        session_.SetProgress(ProgressView::Create({W / 2 - 50, videoHeight_ / 2 + 90 - 10, 100, 20}));
    // The same stream with a live handle keeps its player. After StopPlayer() the handle is 0, so
    // asking for the same stream starts it again.
    if (play_.mediaType == stream && play_.handle != 0) return;
    session_.Progress()->SetCenter({W / 2, videoHeight_ / 2 + 90});
    getVideoChannel();
    Screen().AddSubview(session_.ProgressRef());
    if (gView_ && play_._videoChan) BindVideo();
    StopPlayer();
    play_.mediaType = stream;
    play_.handle = KIV_MediaRealPlay(
        hooks_.msgHandle(), kCameraAddress, 0, stream,
        play_._videoChan && play_._videoChan->VideoView() ? play_._videoChan->VideoView().get() : nullptr, 0);
    session_.SetPlayStatus(1);
}

// Handles of 0 and below stand for no player and are not passed to the SDK, so a repeated call
// does nothing more.
void SportsLivePanel::StopPlayer() {
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
}

void SportsLivePanel::EndTalk() {
    session_.EndTalk();
    session_.TalkQuiet();
}

// Acts on status 1 alone: a paused (2) or already stopped (3) stream returns false and keeps its
// resignTime. Wall milliseconds are stored as seconds, so 5500 becomes 5.5; MarkPlaying() clears
// the value.
bool SportsLivePanel::StopOnLeaving() {
    if (session_.PlayStatus() != 1) return false;
    session_.SetPlayStatus(3);
    StopPlayer();
    play_.resignTime = static_cast<double>(WallMs()) / 1000.0;
    return true;
}

void SportsLivePanel::StopTimer() {
    if (play_.timer) play_.timer->Invalidate();
    play_.timer.reset();
}

// The delegate is cleared before the view is released, so a view still held elsewhere no longer
// reports here. With gView_ empty, the next start builds a new view and attaches new recognisers
// to it.
void SportsLivePanel::Close() {
    EndTalk();
    StopPlayer();
    if (gView_) {
        gView_->setDelegate({});
        gView_->RemoveFromSuperview();
        gView_.reset();
    }
    if (directionImgV_) directionImgV_->SetImage("");
    session_.CancelProgress();
}

// Both flags flip at the request, without waiting for the answer; the button image changes later
// through the session's showPaused hook.
void SportsLivePanel::btnPlayClicked() {
    KIV_MediaPause(play_.handle, -1, 0);
    play_.ifpause = !play_.ifpause;
    play_._if_Pause = !play_._if_Pause;
    ProgressHud::Shared().Show();
}

void SportsLivePanel::btnVoiceClicked() {
    if (session_.TalkState().voice == 1) {
        EndTalk();
        session_.SetVoice(false);
        return;
    }
    session_.StartSound();
}

// ---- results ----

void SportsLivePanel::updateViewStatusAtNo(uint32_t) {
    if (!play_._videoChan) return;
    // The state check lets the first status 6 after BuildVideoArea() through, so later ones do not
    // dismiss a progress display that something else has opened.
    if (play_._videoChan->Status() == 6 && play_.state == 0) {
        play_.state = 1;
        ProgressHud::Shared().Dismiss();
        btnPlay_->SetImage("");
    } else if (play_._videoChan->Status() == 3) {
        ProgressHud::Shared().Dismiss();
        btnPlay_->SetImage("video_bg.png");
    }
}

// Holds the error back while the login check is recent. The wait is cut to whole seconds: 1.2 s
// after the check, floor(1.8) gives 1, so the error waits 1000 ms. Past 3 s, or if the clock went
// backwards, it shows at once. Without a login time, the first refusal sets it.
void SportsLivePanel::OnStartRefused(SWndMsg* msg) {
    const int code = msg->param1;
    if (play_.date1 == 0) play_.date1 = WallMs();
    const double elapsed = static_cast<double>(WallMs() - play_.date1) / 1000.0;
    int64_t holdMs = 0;
    if (elapsed >= 0 && elapsed <= 3) holdMs = static_cast<int64_t>(std::floor(3 - elapsed)) * 1000;
    // The delayed call gets its own copy of the text and a weak reference, since the message or
    // the panel may be gone by then.
    const std::string text = msg->szStr ? msg->szStr : "";
    std::weak_ptr<SportsLivePanel> self = weak_from_this();
    auto show = [self, code, text] {
        if (auto s = self.lock()) s->ShowStartError(code, text);
    };
    if (holdMs > 0)
        RunLoop::Main().PostDelayed(holdMs, show);
    else
        show();
}

// The restart button is shown first and stays when the session answers true. Otherwise it is
// hidden again at the end, and code 100 gets its own text in between.
void SportsLivePanel::ShowStartError(int code, const std::string& text) {
    if (reStartBtn_) reStartBtn_->SetHidden(false);
    if (session_.ShowStartError(code, text.c_str())) return;
    if (code == SportsCodes::kPlayFailedPlain) ShowError::ShowError_(GUI::GUI_TS("play video failed"));
    ProgressHud::Shared().Dismiss();
    if (reStartBtn_) reStartBtn_->SetHidden(true);
}

bool SportsLivePanel::OnPlayResult(SWndMsg* msg) {
    // Answers of a player this panel has stopped or replaced are not its
    // own: a late start answer must not mark a stopped stream playing.
    const bool player = msg->id == EMSG_START_PLAY || msg->id == EMSG_PAUSE_PLAY ||
                        msg->id == EMSG_ON_PLAY_INFO || msg->id == EMSG_ON_PLAY_END ||
                        msg->id == EMSG_ON_BUFFER_BEGIN || msg->id == EMSG_ON_BUFFER_END;
    // If player 7 was replaced by 9, a message from 7 ends here, and true tells the caller it
    // needs no further handling. After a stop the handle is 0, so messages with a positive sender
    // are dropped; those without a sender pass.
    if (player && msg->sender > 0 && msg->sender != play_.handle) return true;
    switch (msg->id) {
        case EMSG_START_PLAY:
            // A start taken, and a refusal of a camera not online (shown at
            // once, with no message of its own), are the session's; other
            // refusals wait for the login check.
            if (msg->param1 == 0 || msg->param1 == SportsCodes::kStartRefused) break;
            OnStartRefused(msg);
            return true;
        case EMSG_ON_BUFFER_BEGIN:
            // Buffering has begun, so the progress of the start goes; the message still reaches
            // the session below.
            session_.CancelProgress();
            break;
        case EMSG_ON_BUFFER_END:
            AppLog("Buffer end.....");
            break;
        default:
            break;
    }
    // Talk results and unknown messages also arrive here, and the session's answer decides whether
    // the caller sees false.
    return session_.OnResult(msg);
}

void SportsLivePanel::LostConnection() {
    if (!full_->Turned()) return;
    full_->backToRealPlayView();
    StatusBar::SetHidden(false);
}

// ---- touches on the video ----

void SportsLivePanel::AttachGestures() {
    // Once per video view: the view keeps its recognisers while it lives.
    if (!gView_ || gesturesOn_.lock() == gView_) return;
    // Held weakly, so a closed video view is not kept alive and its successor does not pass for
    // it.
    gesturesOn_ = gView_;
    std::weak_ptr<SportsLivePanel> self = weak_from_this();
    gesture_.pinchRecognizer = std::make_shared<PinchGestureRecognizer>([self](GestureRecognizer& g) {
        if (auto s = self.lock()) s->pinchGR(static_cast<PinchGestureRecognizer&>(g));
    });
    gesture_.singleTapRecognizer = std::make_shared<TapGestureRecognizer>([self](GestureRecognizer&) {
        if (auto s = self.lock()) s->singleTapAction();
    });
    gesture_.doubleTapRecognizer = std::make_shared<TapGestureRecognizer>([self](GestureRecognizer&) {
        if (auto s = self.lock()) s->doubleTapAction();
    });
    gesture_.doubleTapRecognizer->SetNumberOfTapsRequired(2);
    // A single tap waits until a double tap is ruled out. Otherwise the two taps of a double tap
    // would toggle the tool bars twice.
    gesture_.singleTapRecognizer->RequireGestureRecognizerToFail(gesture_.doubleTapRecognizer);
    AddGestureRecognizer(*gView_, gesture_.pinchRecognizer);
    AddGestureRecognizer(*gView_, gesture_.singleTapRecognizer);
    AddGestureRecognizer(*gView_, gesture_.doubleTapRecognizer);
}

void SportsLivePanel::singleTapAction() {
    full_->ToggleToolBars();
}

void SportsLivePanel::pinchGR(PinchGestureRecognizer& g) {
    zoom_.Pinch(g, full_->Shown());
}

bool SportsLivePanel::TouchesBegan(View&, Point windowPoint) {
    // Touches are refused until a start has made the video view.
    if (!gView_ || !playView_) return false;
    zoom_.Began(*gView_, *playView_, windowPoint);
    return true;
}

void SportsLivePanel::TouchesMoved(View&, Point windowPoint) {
    if (!gView_ || !playView_) return;
    zoom_.Moved(*gView_, *playView_, windowPoint);
}

void SportsLivePanel::TouchesEnded(View&, Point) {
    zoom_.Ended(gView_);
}

void SportsLivePanel::createDirectionView(int direction) {
    std::weak_ptr<SportsLivePanel> self = weak_from_this();
    // The stop is posted before the checks below, so the camera gets it even when no arrow can be
    // drawn.
    RunLoop::Main().PostDelayed(500, [self] {
        if (auto s = self.lock()) s->stopSwipe();
    });
    if (!gView_) return;
    if (!directionImgV_) {
        directionImgV_ = std::make_shared<ImageView>();
        gView_->AddSubview(directionImgV_);
    }
    directionImgV_->SetHidden(false);
    const Rect b = gView_->Bounds();
    const double w = b.width, h = b.height;
    struct Arrow {
        Rect frame;
        const char* image;
    };
    // The order matches direction - 1. With h = 200, direction 2 gives y = 110, so the 60-high
    // arrow ends 30 above the bottom edge.
    const Arrow arrows[] = {{{w / 2 - 30, 30, 60, 60}, "up_selected.png"},
                            {{w / 2 - 30, h - 90, 60, 60}, "down_selected.png"},
                            {{30, h / 2 - 30, 60, 60}, "left_selected.png"},
                            {{w - 90, h / 2 - 30, 60, 60}, "right_selected.png"}};
    if (direction < 1 || direction > 4) return;
    directionImgV_->SetFrame(arrows[direction - 1].frame);
    directionImgV_->SetImage(arrows[direction - 1].image);
}

void SportsLivePanel::stopSwipe() {
    KIV_DevPTZControl(hooks_.msgHandle(), kCameraAddress, 0, 1, 1, 4, 0);
    if (directionImgV_) directionImgV_->SetHidden(true);
}
