// The live view of one device channel: the picture drawn by the SDK's live
// player into the channel's video view, pause, the buffering indicator, the
// SDK's results and errors with the two password dialogs, the screen's life
// cycle (a covered screen stops its player and starts it again when shown),
// the video full screen with its function bar when the phone turns to
// landscape, and the ways to the settings, playback, pictures and help. Its
// parts, each in its own file: the tool bars under the picture and in full
// screen (LiveToolBars), the stream choice behind the stream button
// (LiveStreamChoice), pan, tilt and zoom (LivePtz), sound and push-to-talk
// (LiveTalk), local recording and snapshots (LiveRecording), the hidden
// option panel (LiveOptionPanel); what it shares with the sports camera is
// the LiveSession. The device comes from the current-device record the
// device list prepared. Main thread, apart from the talk recorder's audio
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/channel/DeviceChannel.h"
#include "app/channel/LiveSession.h"
#include "app/channel/LiveStartErrors.h"
#include "app/channel/MovieModal.h"
#include "app/channel/OpenGLView.h"
#include "app/channel/PlayerTurn.h"
#include "app/config/ConfigControllerBase.h"
#include "app/live/LiveOptionPanel.h"
#include "app/live/LivePtz.h"
#include "app/live/LiveRecording.h"
#include "app/live/LiveStreamChoice.h"
#include "app/live/LiveTalk.h"
#include "app/live/LiveToolBars.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"

// Device codes the live view tells apart.
namespace LiveCodes {
using namespace LiveStartCodes;
// param3 of the start answer when the stream comes through the DSS relay.
constexpr int kThroughDss = LiveSession::kThroughDss;
}  // namespace LiveCodes

class MonitorViewController : public ConfigControllerBase,
                              public ViewStatusDelegate,
                              public platform::AlertViewDelegate {
public:
    static constexpr int kPasswordTag = 15;
    static constexpr int kNewPasswordTag = 100;
    static constexpr int kNewPasswordSeq = 100;
    static constexpr int64_t kDssHintMs = 2000;
    // Chooser indexes.
    enum { kFluent = LiveStreamChoice::kFluent, kSD = LiveStreamChoice::kSD, kHD = LiveStreamChoice::kHD };

    MonitorViewController();
    ~MonitorViewController() override;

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
    const std::shared_ptr<platform::SegmentedControl>& Chooser() const { return stream_->Chooser(); }
    const std::shared_ptr<platform::Button>& StreamButton() const { return bars_->Stream(); }
    const std::shared_ptr<platform::Button>& TalkButton() const { return btnTalk_; }
    const std::shared_ptr<platform::Button>& BackButton() const { return btnBack_; }
    const std::shared_ptr<platform::Button>& SettingsButton() const { return btnSet_; }
    const std::shared_ptr<platform::Button>& PlayStateImage() const { return playStateImage_; }
    const std::shared_ptr<platform::Button>& PlaybackButton() const { return btnPlayback_; }
    const std::shared_ptr<platform::Button>& PictureButton() const { return btnPictures_; }
    const std::shared_ptr<platform::Button>& HelpButton() const { return btnHelp_; }
    const std::shared_ptr<platform::Button>& SoundButton() const { return bars_->Sound(); }
    const std::shared_ptr<platform::Button>& SnapButton() const { return bars_->Snap(); }
    const std::shared_ptr<platform::Button>& RecordButton() const { return bars_->Record(); }
    const std::shared_ptr<platform::View>& PictureArea() const { return frameView_; }
    const std::shared_ptr<platform::ImageView>& Flash() const { return flash_; }
    const std::shared_ptr<platform::View>& OptionPanel() const { return options_->Panel(); }
    const std::shared_ptr<platform::Button>& OptionButton(int i) const { return options_->Button(i); }
    const std::shared_ptr<platform::ImageView>& OptionLamp() const { return options_->Lamp(); }
    // The full-screen function bar in the video view and its buttons (sound,
    // snapshot, play, record).
    enum {
        kFullSound = LiveToolBars::kFullSound,
        kFullSnap = LiveToolBars::kFullSnap,
        kFullPlay = LiveToolBars::kFullPlay,
        kFullRecord = LiveToolBars::kFullRecord,
        kFullButtons = LiveToolBars::kFullButtons
    };
    const std::shared_ptr<platform::View>& FullScreenBar() const { return bars_->FullBar(); }
    const std::shared_ptr<platform::Button>& FullScreenButton(int i) const { return bars_->FullButton(i); }

private:
    friend class MonitorProbe;

    // The live player and what the screen knows of it.
    struct Play {
        int32_t handle = -1;       // -1 before the first start, 0 after a stop
        bool paused = false;       // the pause button's state
        double coveredAt = 0;      // seconds since 1970 when a covering screen stopped it
        int32_t channelState = 0;  // the view-status delegate's own state
        bool leaving = false;
        bool encodeRegistered = false;
    };

    void BuildControls(platform::View& v);
    void BuildParts(platform::View& v);
    // The function bar shown over the video in full screen, and the turn.
    void BuildFullScreen();
    void Turned(int orientation);
    bool DefaultIsMainStream() const;
    void StartPlay(int stream);
    void StopPlay();
    void Restart(int stream);
    void PausePressed();
    void ResetPicture();
    void ShowPasswordAlert(int tag);
    void ChangePassword(const std::string& typed, int seq, bool dim);
    // Ends the player, talk and recording and leaves the screen.
    void Teardown();
    // The session's word: the start was taken, the device refused the
    // password.
    void Started(bool throughDss);
    void PasswordRefused(LiveSession::PasswordRefusal when);
    void OnDeviceChanged(SWndMsg* msg);
    LiveSession::Hooks SessionHooks();
    void ShowPlayState(bool paused);
    void OpenPlayback();
    void OpenHelp();

    std::shared_ptr<DeviceChannel> videoChan_;
    std::string serial_;
    double pictureHeight_ = 0;
    MovieModal* movies_ = nullptr;
    Play play_;

    std::shared_ptr<MyNavigationBar> navBar_;
    std::shared_ptr<platform::Button> btnBack_, btnSet_, btnHelp_;
    std::shared_ptr<platform::View> frameView_;
    std::shared_ptr<OpenGLView> videoView_;
    std::shared_ptr<platform::ImageView> flash_;
    std::shared_ptr<platform::Button> btnTalk_, btnPictures_, btnPlayback_, playStateImage_;
    PlayerTurn turn_;

    std::shared_ptr<LiveToolBars> bars_;
    std::shared_ptr<LiveStreamChoice> stream_;
    std::shared_ptr<LivePtz> ptz_;
    std::shared_ptr<LiveTalk> talk_;
    std::shared_ptr<LiveRecording> recording_;
    std::shared_ptr<LiveOptionPanel> options_;
    // Play status (0 not playing, 1 playing, 2 paused, 3 stopped while
    // covered), buffering, start errors and talk, shared with the sports
    // camera. Declared last: its hooks reach the members above.
    LiveSession session_;
};
