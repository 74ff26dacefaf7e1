// SportsCameraProbe: a read-only look at the sports camera screen for
// tests. It reads what the screen keeps (the player, the running shooting
// function, the camera's status) and hands out its views for reading only;
// tests act on the screen through the view tree and the SDK's answers.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/sports/SportsVideoCameraVC.h"

class SportsCameraProbe {
public:
    explicit SportsCameraProbe(const SportsVideoCameraVC& screen) : s_(screen) {}

    // ---- play state ----
    // The live player: -1 after loading, 0 when stopped.
    int32_t PlayerHandle() const { return s_.play_.handle; }
    // 0 not started, 1 playing, 2 paused, 3 stopped on leaving.
    int32_t PlayStatus() const { return s_.play_.playStatu; }
    // The stream in play (1 secondary, 2 the slow-motion stream).
    int32_t Stream() const { return s_.play_.mediaType; }
    // Seconds since 1970 of the stop on leaving; 0 while playing.
    double ResignTime() const { return s_.play_.resignTime; }
    const std::string& DeviceMac() const { return s_.camera_._deviceMac; }

    // ---- gesture state ----
    // 0 portrait, 2 turned right, 3 turned left.
    int32_t TurnStatus() const { return s_.gesture_.TransformStatus; }
    // 2 while the pinched video may be dragged.
    int32_t DragStatus() const { return s_.zoom_.Status(); }
    bool FullScreen() const { return s_.gesture_.showStatus; }
    bool Dragging() const { return s_.zoom_.Dragging(); }
    double PlayViewHeight() const { return s_._playViewHeight; }

    // ---- shooting state ----
    // The running function's state (2 recording, 5 time-lapse, 8 slow
    // motion, 9 none; the others wait for the camera's answer).
    int32_t FunctionState() const { return s_.shooting_._sportFunctionState; }
    // False while a start waits for its answer.
    bool TakesRequests() const { return s_.shooting_._ifRetain; }
    bool RecordingCounted() const { return s_.shooting_._startRecord; }
    int32_t RecordSeconds() const { return s_.shooting_.recordNum; }
    bool Shooting() const { return s_.shooting_._isShooting; }
    int32_t Flashes() const { return s_.shooting_.flashCount; }
    int32_t CountdownFrom() const { return s_.shooting_.countdownNum; }
    bool CountingDown() const { return s_.shooting_.iscountdowning; }
    bool SupportsQuarter() const { return s_.shooting_._isSupportQuarter; }

    // ---- camera status ----
    const std::string& SessionId() const { return s_.camera_.sessionID; }
    bool WdrOn() const { return s_.camera_.isOn; }
    // No space left, or no card.
    bool CardFull() const { return s_.camera_.isfull; }
    // (the record's reader is not const; it reads only)
    int PictureFlip() const { return const_cast<Camera_Param&>(s_.camera_.pParamCfg).PictureFlip.Value(); }
    int EncodeCount() const { return s_.camera_.encodeCfgs.GetCount(); }

    // ---- views, for reading ----
    const OpenGLView* Video() const { return s_._gView.get(); }
    const platform::View& VideoFrame() const { return *s_.frameView; }
    const platform::View& ToolBar() const { return *s_.tool; }
    const platform::View& TopToolBar() const { return *s_.tool2; }
    const platform::ImageView& FullScreenIcon() const { return *s_.fullscreenImage; }
    const platform::Button& RestartButton() const { return *s_.reStartBtn; }
    const platform::SegmentedControl& StreamChoice() const { return *s_.segmentC; }
    const platform::ImageView& Flash() const { return *s_.imgVaa; }
    const platform::Label& CountdownLabel() const { return *s_._timeLabel; }
    const platform::Label& StateBadge() const { return *s_.showStateLabel; }
    const platform::Label& CardLabel() const { return *s_.capacitylbl; }
    const platform::ImageView& CardIcon() const { return *s_.capacityview; }
    const platform::ImageView& FlipIcon() const { return *s_.flipImage; }
    const platform::ImageView& LightIcon() const { return *s_._lightImage; }
    const platform::ImageView& WdrIcon() const { return *s_.WDRImageview; }
    const platform::Button& LightButton() const { return *s_.lightBtn; }
    const platform::Button& WdrButton() const { return *s_.wdrBtn; }
    const ElectricityView* Gauge() const { return s_.electricityView.get(); }
    const SportsCameraFunctionView* ModePanel() const { return s_.sportfunctionView.get(); }
    const MZ_PRPB_AlertView* PasswordTip() const { return s_._alertView.get(); }
    // The screen's own wheels (only wheel 5 is ever built).
    const SportsWheels& Wheels() const { return *s_.wheels_; }

private:
    const SportsVideoCameraVC& s_;
};
