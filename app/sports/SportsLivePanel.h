// SportsLivePanel: the sports camera screen's live video. It builds the
// video area, plays the camera's live stream (or the slow-motion stream)
// into the channel's video view, shows the stream's start errors no sooner
// than 3 s after the shell's login check, lays the two translucent tool bars
// over the video, turns the video full screen with the phone or the
// full-screen button (the screen itself stays portrait), and takes the
// touches on the video: a tap shows or hides the tool bars, a pinch zooms,
// a drag moves the zoomed picture. It also holds the talk. Start errors,
// buffering and the talk go through the live session it shares with the
// live view. What it needs of
// the screen comes through the hooks its owner installs; the full screen
// and the tool bars are SportsFullScreen's. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/channel/DeviceChannel.h"
#include "app/channel/LiveSession.h"
#include "app/channel/LiveStartErrors.h"
#include "app/channel/OpenGLView.h"
#include "app/channel/ProgressView.h"
#include "app/sports/SportsFullScreen.h"
#include "app/sports/SportsVideoZoom.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/RunLoop.h"
#include "platform/SegmentedControl.h"
#include "platform/Views.h"
#include "sdk/api/KivSDK.h"

class AppContext;

// Result codes the live video tells apart: the live view's, and two of its own.
namespace SportsCodes {
using namespace LiveStartCodes;
constexpr int kStartRefused = -11307;
constexpr int kPlayFailedPlain = 100;
}  // namespace SportsCodes

class SportsLivePanel : public ViewStatusDelegate,
                        public platform::TouchResponder,
                        public std::enable_shared_from_this<SportsLivePanel> {
public:
    static constexpr const char* kCameraAddress = "192.168.10.1";
    static constexpr int kFullScreenButtonTag = SportsFullScreen::kFullScreenButtonTag;
    // The longest hold of a start error after the shell's login check.
    static constexpr int64_t kErrorFloorMs = 3000;
    // Where the video area lies on the screen.
    static constexpr double kPlayTop = 90;
    // The screen's view in full screen and in portrait (under its bar).
    static constexpr double kFullHeight = SportsFullScreen::kFullHeight;
    static constexpr double kPortraitHeight = SportsFullScreen::kPortraitHeight;

    struct Hooks {
        std::function<int()> msgHandle;
        // The screen's own view: full screen lays the video over it.
        std::function<platform::View*()> screenView;
        // Recording or slow motion runs: no full screen, taps on the video
        // do nothing.
        std::function<bool()> filming;
        // A new video view, the channel's video view at a start, the tool
        // bar when it is built (the screen's parts add their views).
        std::function<void(const std::shared_ptr<platform::View>&)> videoMade;
        std::function<void(platform::View&)> channelView;
        std::function<void(const std::shared_ptr<platform::View>&)> toolBarMade;
        // The live stream started (the camera's status reads follow), and
        // the camera took the start.
        std::function<void()> started, startTaken;
        // Full screen ends: the screen's open tip closes.
        std::function<void()> dismissTip;
    };

    // |context| is the screen's.
    SportsLivePanel(AppContext& context, Hooks hooks);
    ~SportsLivePanel() override;

    // The video area on |v|: a grey band, the area with its placeholder, the
    // clipped frame holding the channel's video view and the play button
    // (the area's views above them go into PlayArea()).
    void BuildVideoArea(platform::View& v);
    platform::View& PlayArea() { return *playView_; }
    double VideoHeight() const { return videoHeight_; }
    // The video view once a stream started, and whether it is turned full screen.
    const OpenGLView* Video() const { return gView_.get(); }
    bool Turned() const { return full_->Turned(); }

    // The stream choice under the video (hidden; it mirrors the stream in
    // play) and its start: HD on a camera's own hotspot or the camera's
    // network on Wi-Fi, else SD.
    void BuildStreamChoice(platform::View& v);
    // The stream choice's selected index (0 fluent, 1 SD, 2 HD), -1 before it exists.
    int StreamChoice() const { return segmentC_ ? segmentC_->SelectedSegmentIndex() : -1; }

    // ---- play ----
    void getVideoChannel();
    // The live stream (1) with the stream choice set to the start's stream.
    void startPlay();
    // Plays |stream| with the video view, tool bars and gestures in place,
    // then the status reads.
    void startRealPlayWithStream(int stream);
    // Switches the player to |stream| without the status reads.
    void slowActionPlay(int stream);
    void StopPlayer();
    void EndTalk();
    // Pause and talk toggles.
    void btnPlayClicked();
    void btnVoiceClicked();
    // 0 not started, 1 playing, 2 paused, 3 stopped on leaving.
    int32_t PlayStatus() const { return session_.PlayStatus(); }
    void MarkPlaying() {
        session_.SetPlayStatus(1);
        play_.resignTime = 0;
    }
    // Leaving the screen stops a playing stream (status 3); true when it did.
    bool StopOnLeaving();
    void StopTimer();
    // The network changed under the screen: player, talk and video go.
    void Close();
    // Wall-clock milliseconds of the shell's login check.
    void setDate1(int64_t wallMs) { play_.date1 = wallMs; }
    // A result of the player or the talk; false when it is none of theirs.
    bool OnPlayResult(SWndMsg* msg);
    // The stream lost the camera: back to portrait.
    void LostConnection();

    // ---- tool bars and full screen (SportsFullScreen) ----
    // Device orientation 4 turns right, 3 left, 1 goes back; others nothing.
    void orientationChanged(int orientation) { full_->orientationChanged(orientation); }
    void shouMainViewPlayRight() { full_->shouMainViewPlayRight(); }
    void showMainViewPlayLeft() { full_->showMainViewPlayLeft(); }
    double setTransform() const { return full_->setTransform(); }
    void HideToolBars() { full_->HideToolBars(); }

    // ---- touches on the video ----
    void singleTapAction();
    void doubleTapAction() {}
    void pinchGR(platform::PinchGestureRecognizer& g);
    bool TouchesBegan(platform::View& view, platform::Point windowPoint) override;
    void TouchesMoved(platform::View& view, platform::Point windowPoint) override;
    void TouchesEnded(platform::View& view, platform::Point windowPoint) override;
    // Pan/tilt arrows over the video (1 up, 2 down, 3 left, 4 right) and the
    // stop 0.5 s later.
    void createDirectionView(int direction);
    void stopSwipe();

    // ViewStatusDelegate: the channel's status shows on the play button.
    void updateViewStatusAtNo(uint32_t port) override;

private:
    friend class SportsCameraProbe;

    // The live player and the talk.
    struct PlayState {
        int32_t handle = -1;  // the live player; -1 after loading, 0 when stopped
        int32_t mediaType = 0;
        std::shared_ptr<DeviceChannel> _videoChan;
        double resignTime = 0;  // seconds since 1970 of the stop on leaving; 0 while playing
        int64_t date1 = 0;      // wall ms of the login check; 0 until set
        bool _if_Pause = false, ifpause = false;
        int32_t state = 0;
        std::shared_ptr<platform::Timer> timer;
    };
    // The recognisers on the video.
    struct GestureState {
        std::shared_ptr<platform::PinchGestureRecognizer> pinchRecognizer;
        std::shared_ptr<platform::TapGestureRecognizer> singleTapRecognizer, doubleTapRecognizer;
    };

    // A refused start: its error shows no sooner than 3 s after the login
    // check.
    void OnStartRefused(SWndMsg* msg);
    void ShowStartError(int code, const std::string& text);
    LiveSession::Hooks SessionHooks();
    void BindVideo();
    void AttachGestures();
    platform::View& Screen() const { return *hooks_.screenView(); }

    AppContext& context_;
    Hooks hooks_;
    PlayState play_;
    GestureState gesture_;
    // Play status, buffering, start errors and talk, shared with the live view.
    LiveSession session_;
    std::shared_ptr<SportsFullScreen> full_;
    SportsVideoZoom zoom_{platform::kScreenWidth, platform::kScreenWidth * 9 / 16};
    double videoHeight_ = platform::kScreenWidth * 9 / 16;
    int32_t streamType_ = 1;  // the stream choice's start: 0 HD, 1 SD
    std::weak_ptr<platform::View> gesturesOn_;

    std::shared_ptr<platform::View> pview_, playView_, frameView_;
    std::shared_ptr<platform::Button> btnPlay_, reStartBtn_;
    std::shared_ptr<platform::ImageView> directionImgV_;
    std::shared_ptr<OpenGLView> gView_;
    std::shared_ptr<platform::SegmentedControl> segmentC_;
};
