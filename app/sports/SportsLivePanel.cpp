#include "app/sports/SportsLivePanel.h"

#include <algorithm>
#include <cmath>

#include "app/devices/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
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
constexpr double H = kScreenHeight;
}  // namespace

SportsLivePanel::SportsLivePanel(Hooks hooks) : hooks_(std::move(hooks)) {}

SportsLivePanel::~SportsLivePanel() {
    // The player and the talk end with the screen.
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
    if (play_.talkHandle != 0) KIV_DevStopTalk(play_.talkHandle);
    play_.talkHandle = 0;
    if (progress_) progress_->cannel();
    if (play_.timer) play_.timer->Invalidate();
    if (gView_) gView_->setDelegate({});
}

void SportsLivePanel::BuildVideoArea(View& v) {
    pview_ = std::make_shared<View>(Rect{0, kPlayTop, W, videoHeight_});
    pview_->SetBackgroundColor(Color::Gray(0.5));
    v.AddSubview(pview_);
    frameView_ = std::make_shared<View>(Rect{0, 0, W, videoHeight_});
    frameView_->SetClipsToBounds(true);
    playView_ = std::make_shared<View>(Rect{0, kPlayTop, W, videoHeight_});
    auto placeholder = std::make_shared<View>(Rect{0, 0, W, videoHeight_});
    placeholder->SetBackgroundColor(Color::RGB(250, 250, 250, 0.15));
    playView_->AddSubview(placeholder);
    btnPlay_ = std::make_shared<Button>(Rect{W / 2 - 30, videoHeight_ / 2 - 30, 60, 60});
    btnPlay_->SetEnabled(false);
    playView_->AddSubview(frameView_);
    if (play_._videoChan && play_._videoChan->videoView)
        frameView_->InsertSubview(play_._videoChan->videoView, 0);
    frameView_->AddSubview(btnPlay_);
    v.AddSubview(playView_);
    if (play_._videoChan) play_._videoChan->isSetting = false;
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
    streamType_ = netype == 2 && wifiType == 0 ? 0 : 1;
    if (auto info = DealInternet::fetchSSIDInfo()) {
        auto ssid = info->find("SSID");
        if (ssid != info->end()) {
            AppLog("SSID: " + ssid->second.AsString());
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
    if (segmentC_) segmentC_->SetSelectedSegmentIndex(streamType_ == 0 ? 2 : streamType_ == 1 ? 1 : 0);
    startRealPlayWithStream(1);
}

void SportsLivePanel::getVideoChannel() {
    std::shared_ptr<Device> dev = AppShared() ? AppShared()->CurrentDevice() : nullptr;
    play_._videoChan = dev ? dev->videoChannel(0) : nullptr;
    if (!play_._videoChan) {
        play_._videoChan = DeviceChannel::initWithDeviceLoginID(0, 0, 0);
        play_._videoChan->deviceMac = kCameraAddress;
    }
}

void SportsLivePanel::BindVideo() {
    gView_->setDelegate(std::dynamic_pointer_cast<ViewStatusDelegate>(shared_from_this()));
    play_._videoChan->bindView(gView_);
}

void SportsLivePanel::startRealPlayWithStream(int stream) {
    if (!progress_) {
        progress_ = ProgressView::Create({W / 2 - 50, videoHeight_ / 2 + 90 - 10, 100, 20});
        Screen().AddSubview(progress_);
    }
    getVideoChannel();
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
    BindVideo();
    if (hooks_.channelView) hooks_.channelView(*play_._videoChan->videoView);
    createToolView();
    AttachGestures();

    StopPlayer();
    play_.mediaType = stream;
    play_.handle = KIV_MediaRealPlay(hooks_.msgHandle(), kCameraAddress, 0, stream,
                                     play_._videoChan->videoView.get(), 0);
    play_.playStatu = 1;
    if (hooks_.started) hooks_.started();
}

void SportsLivePanel::slowActionPlay(int stream) {
    if (!progress_) progress_ = ProgressView::Create({W / 2 - 50, videoHeight_ / 2 + 90 - 10, 100, 20});
    if (play_.mediaType == stream && play_.handle != 0) return;
    progress_->SetCenter({W / 2, videoHeight_ / 2 + 90});
    getVideoChannel();
    Screen().AddSubview(progress_);
    if (gView_ && play_._videoChan) BindVideo();
    StopPlayer();
    play_.mediaType = stream;
    play_.handle = KIV_MediaRealPlay(
        hooks_.msgHandle(), kCameraAddress, 0, stream,
        play_._videoChan && play_._videoChan->videoView ? play_._videoChan->videoView.get() : nullptr, 0);
    play_.playStatu = 1;
}

void SportsLivePanel::StopPlayer() {
    if (play_.handle > 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
}

void SportsLivePanel::EndTalk() {
    if (play_.talkHandle != 0) KIV_DevStopTalk(play_.talkHandle);
    play_.talkHandle = 0;
    play_.talkStatus = 0;
}

bool SportsLivePanel::StopOnLeaving() {
    if (play_.playStatu != 1) return false;
    play_.playStatu = 3;
    StopPlayer();
    play_.resignTime = static_cast<double>(WallMs()) / 1000.0;
    return true;
}

void SportsLivePanel::StopTimer() {
    if (play_.timer) play_.timer->Invalidate();
    play_.timer.reset();
}

void SportsLivePanel::Close() {
    EndTalk();
    StopPlayer();
    if (gView_) {
        gView_->setDelegate({});
        gView_->RemoveFromSuperview();
        gView_.reset();
    }
    if (directionImgV_) directionImgV_->SetImage("");
    if (progress_) progress_->cannel();
}

void SportsLivePanel::btnPlayClicked() {
    KIV_MediaPause(play_.handle, -1, 0);
    play_.ifpause = !play_.ifpause;
    play_._if_Pause = !play_._if_Pause;
    ProgressHud::Shared().Show();
}

void SportsLivePanel::btnVoiceClicked() {
    if (play_.voiceStatu == 1) {
        EndTalk();
        play_.voiceStatu = 0;
        return;
    }
    if (play_.talkHandle == 0)
        play_.talkHandle = std::max(0, KIV_DevStartTalk(hooks_.msgHandle(), kCameraAddress, 0));
    KIV_MediaSetSound(play_.talkHandle, 100, 0);
    play_.voiceStatu = 1;
}

// ---- results ----

void SportsLivePanel::updateViewStatusAtNo(uint32_t) {
    if (!play_._videoChan) return;
    if (play_._videoChan->status == 6 && play_.state == 0) {
        play_.state = 1;
        ProgressHud::Shared().Dismiss();
        btnPlay_->SetImage("");
    } else if (play_._videoChan->status == 3) {
        ProgressHud::Shared().Dismiss();
        btnPlay_->SetImage("video_bg.png");
    }
}

void SportsLivePanel::OnStartAnswer(SWndMsg* msg) {
    const int code = msg->param1;
    if (code == SportsCodes::kStartRefused) {
        if (progress_) progress_->cannel();
        ShowError::getInstance().ShowNError(code, msg->szStr ? msg->szStr : "", std::nullopt);
        return;
    }
    if (code == 0) {
        if (reStartBtn_) reStartBtn_->SetHidden(true);
        play_.playStatu = 1;
        if (hooks_.startTaken) hooks_.startTaken();
        return;
    }
    if (play_.date1 == 0) play_.date1 = WallMs();
    const double elapsed = static_cast<double>(WallMs() - play_.date1) / 1000.0;
    int64_t holdMs = 0;
    if (elapsed >= 0 && elapsed <= 3) holdMs = static_cast<int64_t>(std::floor(3 - elapsed)) * 1000;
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

void SportsLivePanel::ShowStartError(int code, const std::string& text) {
    using namespace SportsCodes;
    if (progress_) progress_->cannel();
    ProgressHud::Shared().Show();
    if (reStartBtn_) reStartBtn_->SetHidden(false);
    const char* key = LiveStartErrorKey(code);
    if (code == kPlayFailed) progress_ = nullptr;
    if (key) {
        ShowError::getInstance().ShowNError(code, text.c_str(), GUI::GUI_TS(key));
        return;
    }
    if (code == kPlayFailedPlain) ShowError::getInstance().ShowError_(GUI::GUI_TS("play video failed"));
    ProgressHud::Shared().Dismiss();
    if (reStartBtn_) reStartBtn_->SetHidden(true);
}

void SportsLivePanel::OnBufferEnd(SWndMsg* msg) {
    AppLog("Buffer end.....");
    if (progress_) progress_->cannel();
    progress_ = nullptr;
    int size[2] = {0, 0};
    if (KIV_GetAttrData(msg->sender, EOA_VIDEO_WIDTH_HEIGHT, size) >= 0 && size[0] >= 1 && size[1] >= 1) {
        play_.videoWidth = size[0];
        play_.videoHeight = size[1];
    }
}

bool SportsLivePanel::OnPlayResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_DEV_START_TALK:
            if (msg->param1 < 0) {
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr ? msg->szStr : "",
                                                    std::string("start talk failure"));
                play_.talkHandle = 0;
            } else {
                play_.talkStatus = 2;
                play_.voiceStatu = 1;
            }
            return true;
        case EMSG_DEV_STOP_TALK:
            play_.talkStatus = 0;
            play_.voiceStatu = 0;
            return true;
        case EMSG_START_PLAY:
            OnStartAnswer(msg);
            return true;
        case EMSG_PAUSE_PLAY:
            ProgressHud::Shared().Dismiss();
            if (play_.playStatu == 2) {
                play_.playStatu = 1;
                btnPlay_->SetImage("");
            } else if (play_.playStatu == 1) {
                play_.playStatu = 2;
                btnPlay_->SetImage("video_bg.png");
            }
            return true;
        case EMSG_ON_PLAY_INFO:
            if (progress_) progress_->cannel();
            return true;
        case EMSG_ON_BUFFER_BEGIN:
            if (progress_) progress_->cannel();
            AppLog("Buffer begin.....");
            return true;
        case EMSG_ON_PLAY_RESTARTED:
            if (gView_) gView_->activityIndicatorView()->StopAnimating();
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Reconnect_success"));
            return true;
        case EMSG_ON_BUFFER_END:
            OnBufferEnd(msg);
            return true;
        default:
            return false;
    }
}

void SportsLivePanel::LostConnection() {
    if (gesture_.TransformStatus == 0) return;
    backToRealPlayView();
    StatusBar::SetHidden(false);
}

// ---- tool bars ----

void SportsLivePanel::createToolView() {
    if (toolsBuilt_) {
        frameView_->AddSubview(tool_);
        frameView_->AddSubview(tool2_);
        return;
    }
    toolsBuilt_ = true;
    tool_ = std::make_shared<View>(Rect{0, 0, W, 50});
    tool2_ = std::make_shared<View>(Rect{0, 0, W, 40});
    for (auto& bar : {tool_, tool2_}) bar->SetBackgroundColor(Color::RGB(40, 40, 40, 0.5));
    PlaceToolBarsPortrait();
    if (hooks_.toolBarMade) hooks_.toolBarMade(tool_);
    fullscreenImage_ = SportsToolIcon(W - 35, "zoom.png");
    fullscreenBtn_ = SportsToolButton(W - 35, kFullScreenButtonTag);
    fullscreenBtn_->SetFrame({W - 35 - 25, -5, 50, 50});
    fullscreenBtn_->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { fullscreenbtnclicked(); });
    tool2_->AddSubview(fullscreenImage_);
    tool2_->AddSubview(fullscreenBtn_);
    frameView_->AddSubview(tool_);
    frameView_->AddSubview(tool2_);
}

void SportsLivePanel::HideToolBars() {
    if (tool_) tool_->SetHidden(true);
    if (tool2_) tool2_->SetHidden(true);
}

void SportsLivePanel::PlaceToolBarsPortrait() {
    tool_->SetCenter({W / 2, videoHeight_ - 15});
    tool2_->SetCenter({W / 2, 20});
}

void SportsLivePanel::PlaceToolBarsTurned() {
    if (!tool_) return;
    tool_->SetCenter({kFullHeight / 2, W - 25});
    tool2_->SetCenter({kFullHeight / 2, 20});
    gView_->AddSubview(tool_);
    gView_->AddSubview(tool2_);
    fullscreenImage_->SetImage("zoom_on.png");
    gesture_.isfullscreem = true;
}

// ---- full screen ----

void SportsLivePanel::fullscreenbtnclicked() {
    if (gesture_.TransformStatus != 0) {
        backToRealPlayView();
        return;
    }
    if (gView_) gView_->SetTransform(Transform::Identity());
    shouMainViewPlayRight();
}

void SportsLivePanel::orientationChanged(int orientation) {
    switch (orientation) {
        case kOrientationLandscapeRight:
            if (gesture_.TransformStatus != 0) backToRealPlayView();
            if (gView_) gView_->SetTransform(Transform::Identity());
            shouMainViewPlayRight();
            return;
        case kOrientationLandscapeLeft:
            if (gesture_.TransformStatus != 0) backToRealPlayView();
            if (gView_) gView_->SetTransform(Transform::Identity());
            showMainViewPlayLeft();
            return;
        case kOrientationPortrait:
            backToRealPlayView();
            return;
        default:
            return;  // face up or down, upside down, unknown
    }
}

bool SportsLivePanel::CanTurn(int status) const {
    return !(hooks_.filming && hooks_.filming()) && gesture_.TransformStatus != status &&
           gesture_._viewZoomFlag != 2;
}

// The video over a dark background across the screen, laid out in |laid|,
// centred on |center| and turned by |angle|.
void SportsLivePanel::TurnVideo(const Rect& laid, const Point& center, double angle) {
    View& v = Screen();
    if (!backGroundV_) {
        backGroundV_ = std::make_shared<View>(Rect{0, 0, W, kFullHeight});
        backGroundV_->SetBackgroundColor(Color::Gray(0.25));
    }
    v.AddSubview(backGroundV_);
    gView_->SetTransform(Transform::Identity());
    gView_->SetFrame(laid);
    gView_->SetCenter(center);
    gView_->SetTransform(Transform::Rotation(angle));
    v.AddSubview(gView_);
}

void SportsLivePanel::shouMainViewPlayRight() {
    if (!CanTurn(2)) return;
    if (!gView_) startRealPlayWithStream(1);
    View& v = Screen();
    v.SetFrame({0, 0, W, kFullHeight});
    zoom_.SetStatus(SportsVideoZoom::kTurned);
    if (play_._videoChan) {
        StatusBar::SetHidden(true);
        gesture_.showStatus = true;
        // The picture is laid out landscape (H wide, W high), then turned.
        TurnVideo({0, 0, H, W}, {W / 2, H / 2}, -M_PI / 2);
        if (progress_) progress_->SetTransform(Transform::Rotation(-M_PI / 2));
        gesture_.TransformStatus = 2;
    }
    gesture_._viewZoomFlag = 2;
    PlaceToolBarsTurned();
}

void SportsLivePanel::showMainViewPlayLeft() {
    if (!CanTurn(3)) return;
    if (!gView_) startRealPlayWithStream(1);
    zoom_.SetStatus(SportsVideoZoom::kTurned);
    gesture_.showStatus = true;
    TurnVideo({0, 0, kFullHeight, W}, {W / 2, kFullHeight / 2}, M_PI / 2);
    gesture_.TransformStatus = 3;
    gesture_._viewZoomFlag = 2;
    PlaceToolBarsTurned();
}

void SportsLivePanel::backToRealPlayView() {
    if (gesture_.TransformStatus == 0 || !play_._videoChan || !gView_) return;
    Screen().SetFrame({0, 0, W, kPortraitHeight});
    gesture_._viewZoomFlag = 0;
    if (backGroundV_) backGroundV_->RemoveFromSuperview();
    StatusBar::SetHidden(false);
    gesture_.showStatus = false;
    gView_->RemoveFromSuperview();
    gView_->SetTransform(Transform::Identity());
    if (progress_) progress_->SetTransform(Transform::Identity());
    if (hooks_.dismissTip) hooks_.dismissTip();
    gView_->SetFrame({0, 0, W, videoHeight_});
    BindVideo();
    frameView_->InsertSubview(gView_, 0);
    frameView_->AddSubview(btnPlay_);
    gesture_.TransformStatus = 0;
    PlaceToolBarsPortrait();
    fullscreenImage_->SetImage("zoom.png");
    gesture_.isfullscreem = false;
    createToolView();
}

double SportsLivePanel::setTransform() const {
    const double degrees = gesture_.TransformStatus == 3 ? 90 : gesture_.TransformStatus == 2 ? -90 : 0;
    return degrees / 180 * M_PI;
}

// ---- touches on the video ----

void SportsLivePanel::AttachGestures() {
    // Once per video view: the view keeps its recognisers while it lives.
    if (!gView_ || gesturesOn_.lock() == gView_) return;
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
    gesture_.singleTapRecognizer->RequireGestureRecognizerToFail(gesture_.doubleTapRecognizer);
    AddGestureRecognizer(*gView_, gesture_.pinchRecognizer);
    AddGestureRecognizer(*gView_, gesture_.singleTapRecognizer);
    AddGestureRecognizer(*gView_, gesture_.doubleTapRecognizer);
}

void SportsLivePanel::singleTapAction() {
    if ((hooks_.filming && hooks_.filming()) || !tool_ || !tool2_) return;
    const bool h = tool_->Hidden();
    tool_->SetHidden(!h);
    tool2_->SetHidden(!h);
}

void SportsLivePanel::pinchGR(PinchGestureRecognizer& g) {
    zoom_.Pinch(g, gesture_.showStatus);
}

bool SportsLivePanel::TouchesBegan(View&, Point windowPoint) {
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
