// The live view of one device channel: the picture drawn by the SDK's live
// player into the channel's video view, the stream choice (main stream "HD",
// extra stream "SD" or "Fluent" with the device's extra-stream encoding
// tuned to the label), pause, the buffering indicator, the SDK's results and
// errors with the two password dialogs, the screen's life cycle (a covered
// screen stops its player and starts it again when shown), pan and tilt by
// swipe with pinch zoom, sound and push-to-talk, local recording and
// snapshots. The device comes from the current-device record the device
// list prepared. Main thread, apart from the talk recorder's audio thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/live/Recode.h"
#include "app/live/channel/DeviceChannel.h"
#include "app/live/channel/LiveStartErrors.h"
#include "app/live/channel/MovieModal.h"
#include "app/live/channel/OpenGLView.h"
#include "app/live/channel/ProgressView.h"
#include "app/settings/config/ConfigControllerBase.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/Gestures.h"
#include "platform/RunLoop.h"
#include "platform/SegmentedControl.h"
#include "sdk/api/KivConfig.h"

// Device codes the live view tells apart.
namespace LiveCodes {
using namespace LiveStartCodes;
// param3 of the start answer when the stream comes through the DSS relay.
constexpr int kThroughDss = 3;
}  // namespace LiveCodes

class MonitorViewController : public ConfigControllerBase,
                              public ViewStatusDelegate,
                              public platform::AlertViewDelegate,
                              public platform::TouchResponder {
public:
    static constexpr int kPasswordTag = 15;
    static constexpr int kNewPasswordTag = 100;
    static constexpr int kAutoSnapSeq = 1;
    static constexpr int kNewPasswordSeq = 100;
    static constexpr int64_t kDssHintMs = 2000;
    static constexpr int64_t kPoorNetworkMs = 1000;
    // Chooser indexes.
    enum { kFluent = 0, kSD = 1, kHD = 2 };

    MonitorViewController();
    ~MonitorViewController() override;

    // Set by the opener; it changes nothing shown.
    bool canTalk = false;

    std::shared_ptr<DeviceChannel> videoChan;
    std::string deviceMac;
    int32_t handle = -1;    // the live player; -1 before the first start, 0 after a stop
    int32_t playStatu = 0;  // 0 not playing, 1 playing, 2 paused, 3 stopped while covered
    int32_t streamType = 1;
    int32_t lastSelected = kSD;
    bool isDssModel = false;
    bool ifpause = false;
    bool _if_Pause = false;
    bool propation = false;
    int32_t videoWidth = 0, videoHeight = 0;
    double playViewHeight = 0;
    double resignTime = 0;
    JObjArray<Simplify_Encode> encodeCfgs;
    std::shared_ptr<ProgressView> progress;
    int32_t stateWord = 0;  // the view-status delegate's own state

    // Sound and talk.
    std::unique_ptr<Recode> record;  // the microphone recorder, or none
    int32_t talkHandle = 0;          // the talk player, 0 when none
    int32_t voiceStatu = 0;          // 0 off, 1 on
    int32_t talkStatus = 0;          // 0 idle, 1 a talk player was just made for talking, 2 accepted

    // Local recording and snapshots.
    MovieModal* movieModal = nullptr;
    int32_t videoStatu = 0;     // 0 not recording, 1 recording
    int32_t timecutRecord = 0;  // record timer ticks since the start
    std::shared_ptr<platform::Timer> time;
    std::string _moviePath;
    bool canCapture = false;  // a user snapshot is in progress

    // Pan, tilt and zoom.
    struct slideType {
        bool canMove = false;   // the touch began inside the video view
        bool canMoveX = false;  // the enlarged picture may move sideways
        bool canMoveY = false;  // ... up and down
        int32_t movedX = 0, movedY = 0;
        platform::Point beginCenterPoint;
        platform::Point m_startPoint;  // in the video view
        bool m_singleTap = false;
    };
    static constexpr int kSwipeZoom = 2;
    static constexpr int kPtzSpeed = 4;
    static constexpr int kSwipeThreshold = 40;
    static constexpr int64_t kPtzStepMs = 500;
    int32_t swipeStatus = 0;     // 2 zoom mode, else PTZ mode
    platform::Point beginPoint;  // in the picture area
    slideType slType;
    std::shared_ptr<platform::ImageView> directionImgV;
    // Shared by every instance of the screen.
    static bool& PtzReady();
    static platform::Transform& StartTransform();
    // Hidden option panel codes.
    static constexpr int kOptionType = 10;
    static constexpr int kOptionCodeA = 38, kOptionCodeB = 39;

    void startRealPlayWithStream(int stream);
    void stopRealPlayByChn(int channel);
    // The pause button of the tool bar.
    void btnClicked();
    // The stream button: shows or hides the chooser.
    void setclear();
    // A choice in the chooser (its selected index).
    void segmentControlValueChanged();
    // Tunes the extra stream's encoding to label |index| and writes it.
    void setConfigWithSelectedIndex(int index);
    void btnBackClicked();
    void btnSetClicked();
    void playControl();
    void playBack();
    void gotonextVC();

    void btnVoiceClicked();
    void singleTalkAction();
    void singleStopTalkAction();
    void btnRecordClicked();
    void beginRecord();
    void btnCaptureClicked();
    void beginCapture();
    // Arrow 1 up, 2 down, 3 left, 4 right; schedules the step's stop.
    void createDirectionView(int arrow);
    void pinchGR(platform::PinchGestureRecognizer& g);
    void checkTouchPointRect();

    bool TouchesBegan(platform::View& view, platform::Point windowPoint) override;
    void TouchesMoved(platform::View& view, platform::Point windowPoint) override;
    void TouchesEnded(platform::View& view, platform::Point windowPoint) override;

    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void updateViewStatusAtNo(uint32_t port) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;

    // For tests: the controls.
    const std::shared_ptr<OpenGLView>& VideoView() const { return videoView_; }
    const std::shared_ptr<platform::SegmentedControl>& Chooser() const { return chooser_; }
    const std::shared_ptr<platform::Button>& StreamButton() const { return btnStream_; }
    const std::shared_ptr<platform::Button>& TalkButton() const { return btnTalk_; }
    const std::shared_ptr<platform::Button>& BackButton() const { return btnBack_; }
    const std::shared_ptr<platform::Button>& SettingsButton() const { return btnSet_; }
    const std::shared_ptr<platform::Button>& PlayStateImage() const { return playStateImage_; }
    const std::shared_ptr<platform::Button>& PlaybackButton() const { return btnPlayback_; }
    const std::shared_ptr<platform::Button>& PictureButton() const { return btnPictures_; }
    const std::shared_ptr<platform::Button>& HelpButton() const { return btnHelp_; }
    const std::shared_ptr<platform::Button>& SoundButton() const { return btnSound_; }
    const std::shared_ptr<platform::Button>& SnapButton() const { return btnSnap_; }
    const std::shared_ptr<platform::Button>& RecordButton() const { return btnRecord_; }
    const std::shared_ptr<platform::View>& PictureArea() const { return frameView_; }
    const std::shared_ptr<platform::ImageView>& Flash() const { return flash_; }
    const std::shared_ptr<platform::View>& OptionPanel() const { return optionPanel_; }
    const std::shared_ptr<platform::Button>& OptionButton(int i) const { return i ? optionB_ : optionA_; }
    const std::shared_ptr<platform::ImageView>& OptionLamp() const { return lamp_; }

private:
    void BuildControls(platform::View& v);
    void ChooseDefaultStream();
    static std::string LabelOf(int index);
    void SetStreamTitle(int index);
    void ResetPicture();
    void ShowPasswordAlert(int tag);
    void ChangePassword(const std::string& typed, int seq, bool dim);
    // Ends the player, talk and recording and leaves the screen.
    void Teardown();
    void OnStartAnswer(SWndMsg* msg);
    void OnBufferEnd(SWndMsg* msg);
    void ShowPlayState(bool paused);
    void BuildOptionPanel(platform::View& v);
    void OptionPressed(int code);
    void OptionReleased(int code);
    // The tip before recording or a snapshot unless it was ticked away.
    void WithTip(std::function<void()> then);
    // Ends talking and the talk player (leaving or covered).
    void EndTalk();
    void OnRecordStarted(SWndMsg* msg);
    void OnRecordStopped(SWndMsg* msg);
    void OnSnapshot(SWndMsg* msg);
    void RecordTick();
    std::weak_ptr<MonitorViewController> Weak();

    std::shared_ptr<MyNavigationBar> navBar_;
    std::shared_ptr<platform::Button> btnBack_, btnSet_, btnHelp_;
    std::shared_ptr<platform::View> frameView_;
    std::shared_ptr<OpenGLView> videoView_;
    std::shared_ptr<platform::ImageView> flash_;
    std::shared_ptr<platform::Button> btnTalk_, btnPictures_, btnPlayback_, playStateImage_;
    std::shared_ptr<platform::Button> btnSound_, btnSnap_, btnPause_, btnRecord_, btnStream_;
    std::shared_ptr<platform::Label> recordingLabel_;
    std::shared_ptr<platform::SegmentedControl> chooser_;
    int chooserIndex_ = kSD;  // the choice in force (a refused tap goes back to it)
    bool encodeRegistered_ = false;
    bool leaving_ = false;
    std::shared_ptr<platform::PinchGestureRecognizer> pinch_;
    std::shared_ptr<platform::View> optionPanel_;
    std::shared_ptr<platform::Button> optionA_, optionB_;
    std::shared_ptr<platform::ImageView> lamp_;
    int optionHeld_ = 0;  // the code of the option button held, 0 none
};
