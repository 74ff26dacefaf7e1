// The sports camera's live screen, first tab on a sports camera's hotspot.
//
// The camera is always reached over its own hotspot at 192.168.10.1, and
// that address is the device identifier of every SDK call. The screen plays
// the camera's live stream into the channel's video view, reads the
// camera's status and picture configurations at every start, registers for
// the camera's own uploads (operation mode and battery), sets the camera's
// clock on a connection of kind 2, shows stream errors no sooner than 3 s
// after the shell's login check, asks for a refused password and saves it,
// hands a lost connection and a Wi-Fi change over to the shell, and turns
// the video full screen with the phone (the screen itself stays portrait).
// The two translucent tool bars lie over the video and turn with it.
// Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/account/PersonalCenterViewController.h"
#include "app/live/channel/DeviceChannel.h"
#include "app/live/channel/OpenGLView.h"
#include "app/live/channel/ProgressView.h"
#include "app/settings/config/ConfigControllerBase.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/sports/SportsCameraStatus.h"
#include "app/sports/SportsShootingPanel.h"
#include "app/sports/SportsVideoZoom.h"
#include "app/sports/SportsViews.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/RunLoop.h"
#include "platform/SegmentedControl.h"
#include "sdk/api/KivConfig.h"
#include "sdk/runtime/XTime.h"

// Fills |out| with the local time of |seconds| (weekday and daylight flag
// 0) and returns 1.
int SecondsToSystemTime(time_t seconds, SDK_SYSTEM_TIME* out);

// Result codes the screen tells apart.
namespace SportsCodes {
constexpr int kPasswordNotValid = -11301;
constexpr int kStartRefused = -11307;
constexpr int kNoPower = -11300;
constexpr int kNatMost = -11204;
constexpr int kPlayFailed = -11200;
constexpr int kNotConnected = -11614;
constexpr int kUnstable = -10000;
constexpr int kUnstable2 = -10009;
constexpr int kTimeout = -10005;
constexpr int kOpenFlow = -120;
constexpr int kPlayFailedPlain = 100;
}  // namespace SportsCodes

class SportsVideoCameraVC : public ConfigControllerBase,
                            public ViewStatusDelegate,
                            public platform::AlertViewDelegate,
                            public MZ_PRPB_AlertView_Delegate,
                            public personalDelegate,
                            public platform::TouchResponder {
public:
    static constexpr const char* kCameraAddress = "192.168.10.1";
    static constexpr int kPasswordAlertTag = 15;
    static constexpr int kChangePswTipTag = 100;
    static constexpr int kBackButtonTag = 9001;
    static constexpr int kSettingsButtonTag = 9002;
    static constexpr int kFullScreenButtonTag = 9003;
    // The longest hold of a start error after the shell's login check.
    static constexpr int64_t kErrorFloorMs = 3000;

    SportsVideoCameraVC();
    ~SportsVideoCameraVC() override;

    // ---- called by the shell ----
    // Observes the orientation, the device-list notice and "ZVModeSwitch".
    void resignNSNotification();
    void removeNotification();
    // 0.5 s later the login state's view-controller tag goes back to -1.
    void postRecord();
    void setWifiIsChanged(bool changed) { play_.wifiIsChanged = changed; }
    // Wall-clock milliseconds of the shell's login check.
    void setDate1(int64_t wallMs) { play_.date1 = wallMs; }
    void setIsclickAPLogin(bool clicked) { play_.isclickAPLogin = clicked; }
    // personalDelegate.
    bool respondsToLoginOut() const override { return true; }
    void personalDelegateLoginOut() override;

    // ---- notices ----
    // |rec|: the device-list notice's record (read during the call only).
    void NFDevListUpdate(const SDBDeviceInfo* rec);
    // |msg|: the result record of a "ZVModeSwitch" read.
    void ZVModeSwitch(const SWndMsg* msg);
    void networkchange();

    // ---- play ----
    void getVideoChannel();
    // The argument is not used: the secondary stream (1) starts.
    void startPlay(int unused);
    void startRealPlayWithStream(int stream);

    // ---- controls ----
    void btnBackClicked();
    void btnSetClicked();
    void playBack();
    void playControl();
    void gotonextVC();
    void clickBtnWithType(int type);
    void showResult(int type, int a, int b);
    // The mode panel's other-function button: the popup that opens the playback (0) or the gallery (1).
    void openFunctionPopup();
    void btnPlayClicked();
    void btnVoiceClicked();

    // ---- layout and orientation ----
    void createFunctionView();
    void createToolView();
    void fullscreenbtnclicked();
    // Device orientation 4 turns right, 3 left, 1 goes back; others nothing.
    void orientationChanged(int orientation);
    void shouMainViewPlayRight();
    void showMainViewPlayLeft();
    void backToRealPlayView();
    double setTransform() const;
    void cancelclicked();
    void segmentControlValueChanged() {}
    static bool shouldAutorotate() { return false; }
    static bool shouldAutorotateToInterfaceOrientation(int o) { return o == 1; }
    static unsigned supportedInterfaceOrientations() { return 30; }

    // ---- the screen's own wheels ----
    // Wheel 5 with or without "1/4" (also stored as _isSupportQuarter).
    void createscrollview5(bool quarter);
    void createscrollview1() { wheels_->createscrollview(1); }
    void createscrollview2() { wheels_->createscrollview(2); }
    void createscrollview3() { wheels_->createscrollview(3); }
    void createscrollview4() { wheels_->createscrollview(4); }
    // The turn view's stop picture of the running function.
    void refreshButtonStatus();
    SportsWheels& Wheels() { return *wheels_; }

    // ---- gestures on the video ----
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

    // ---- shooting ----
    // Switches the live player to stream |stream| without the status reads.
    void slowActionPlay(int stream);
    // Sends the shooting commands through |send| instead of
    // KIV_DevCmdGeneral (tests wrap the SDK's call).
    void SetSnapCommandSender(SportsShootingPanel::CmdGeneralFn send) {
        shooting_->SetCommandSender(std::move(send));
    }
    // The recording badge at the video's corner.
    void reSetStatusOfCamera();
    static constexpr int kCardFullAlertTag = SportsCameraStatus::kCardFullAlertTag;

    // ---- SDK ----
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;
    void updateViewStatusAtNo(uint32_t port) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    void btnClickedWithBoolValueIfSelected(bool selected) override;
    void btnClickedWithBoolValueIfSelectedAndOperation(bool selected, bool operation) override;

    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

private:
    friend class SportsCameraProbe;

    // The live player, the talk and the shell's hand-over marks.
    struct PlayState {
        int32_t handle = -1;  // the live player; -1 after loading, 0 when stopped
        int32_t mediaType = 0;
        int32_t playStatu = 0;  // 0 not started, 1 playing, 2 paused, 3 stopped on leaving
        int32_t streamType = 1;
        std::shared_ptr<DeviceChannel> _videoChan;
        double resignTime = 0;  // seconds since 1970 of the stop on leaving; 0 while playing
        int64_t date1 = 0;      // wall ms of the login check; 0 until set
        bool wifiIsChanged = false;
        bool isclickAPLogin = false;
        int32_t videoWidth = 0, videoHeight = 0;
        int32_t videoStatu = 0;
        int32_t talkHandle = 0, talkStatus = 0, voiceStatu = 0;
        bool _if_recording = false, _if_Pause = false, ifpause = false;
        int32_t state = 0;
        std::shared_ptr<platform::Timer> timer;
    };
    // The video's turn, zoom and drag.
    struct GestureState {
        int32_t TransformStatus = 0;  // 0 portrait, 2 turned right, 3 turned left
        int32_t _viewZoomFlag = 0;
        bool isfullscreem = false;
        bool showStatus = false;
        bool isScrolling = false;
        std::shared_ptr<platform::PinchGestureRecognizer> pinchRecognizer;
        std::shared_ptr<platform::TapGestureRecognizer> singleTapRecognizer, doubleTapRecognizer;
    };
    PlayState play_;
    GestureState gesture_;
    SportsVideoZoom zoom_{platform::kScreenWidth, platform::kScreenWidth * 9 / 16};
    // The running shooting function and its displays.
    std::shared_ptr<SportsShootingPanel> shooting_;
    // What the camera reports of itself, its records and the picture switches.
    std::shared_ptr<SportsCameraStatus> camera_;
    SystemInfo sysInfo_;
    std::string deviceMac_;
    double _playViewHeight = 0;
    int32_t playviewMaxHeight = 0;

    // ---- views ----
    std::shared_ptr<platform::View> pview, playView, frameView, tool, tool2, backGroundV;
    std::shared_ptr<platform::Button> _btnPlay, reStartBtn, btnBack, btnSet;
    std::shared_ptr<platform::ImageView> directionImgV, fullscreenImage;
    std::shared_ptr<platform::Button> fullscreenBtn;
    std::shared_ptr<platform::SegmentedControl> segmentC;
    std::shared_ptr<platform::Button> _detailbtn, _detailbtn2;
    std::shared_ptr<platform::ImageView> _imageView, _imageView2;
    std::shared_ptr<SportsCameraFunctionView> sportfunctionView;
    std::shared_ptr<ProgressView> progress;
    std::shared_ptr<MZ_PRPB_AlertView> _alertView;

    std::shared_ptr<OpenGLView> _gView;

    std::weak_ptr<SportsVideoCameraVC> Weak();
    void ObserveOrientation();
    void EndTalk();
    void StopPlayer();
    void OnStartAnswer(SWndMsg* msg);
    void ShowStartError(int code, const std::string& text);
    void OnBufferEnd(SWndMsg* msg);
    void ShowPasswordAlert();
    void SaveTypedPassword(const std::string& typed);
    void PlaceToolBarsPortrait();
    void PlaceToolBarsTurned();
    // Enters full screen turned by |radians|; |status| is the new TransformStatus.
    bool CanTurn(int status) const;
    void StartReads();
    void MakeParts();
    void OnSystemInfo(CfgParam* p);
    void SendClock();
    bool observingOrientation_ = false;
    bool toolsBuilt_ = false;
    void AttachGestures();
    std::shared_ptr<SportsWheels> wheels_;
    std::weak_ptr<platform::View> gesturesOn_;
};
