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
    int32_t PlayerHandle() const { return Live().play_.handle; }
    // 0 not started, 1 playing, 2 paused, 3 stopped on leaving.
    int32_t PlayStatus() const { return Live().PlayStatus(); }
    // The stream in play (1 secondary, 2 the slow-motion stream).
    int32_t Stream() const { return Live().play_.mediaType; }
    // Seconds since 1970 of the stop on leaving; 0 while playing.
    double ResignTime() const { return Live().play_.resignTime; }
    const std::string& DeviceMac() const { return s_.deviceMac_; }

    // ---- gesture state ----
    // 0 portrait, 2 turned right, 3 turned left.
    int32_t TurnStatus() const { return Full().turn_.TransformStatus; }
    // 2 while the pinched video may be dragged.
    int32_t DragStatus() const { return Live().zoom_.Status(); }
    bool FullScreen() const { return Full().turn_.showStatus; }
    bool Dragging() const { return Live().zoom_.Dragging(); }
    double PlayViewHeight() const { return Live().videoHeight_; }

    // ---- shooting state ----
    // The running function's state (2 recording, 5 time-lapse, 8 slow
    // motion, 9 none; the others wait for the camera's answer).
    int32_t FunctionState() const { return Shooting_().function; }
    // False while a start waits for its answer.
    bool TakesRequests() const { return Shooting_().takesRequests; }
    bool RecordingCounted() const { return Shooting_().recordCounted; }
    int32_t RecordSeconds() const { return Shooting_().recordNum; }
    bool Shooting() const { return Shooting_().shooting; }
    // Flashes started since loading.
    int32_t Flashes() const { return s_.shooting_->displays_.flashCount_; }
    int32_t CountdownFrom() const { return Shooting_().countdownNum; }
    bool CountingDown() const { return Shooting_().countingDown; }
    bool SupportsQuarter() const { return Shooting_().quarter; }

    // ---- camera status ----
    const std::string& SessionId() const { return Status().sessionId_; }
    // The camera's operation-mode reports taken (read or pushed).
    int32_t ModeReports() const { return Status().modeReports_; }
    bool WdrOn() const { return Status().wdrOn_; }
    // No space left, or no card.
    bool CardFull() const { return Status().cardFull_; }
    // (the record's reader is not const; it reads only)
    int PictureFlip() const { return const_cast<Camera_Param&>(Status().param_).PictureFlip.Value(); }
    int Backlight() const { return const_cast<Camera_Param&>(Status().param_).BLCMode.Value(); }
    int LowLight() const { return const_cast<Camera_ParamEx&>(Status().paramEx_).LowLuxMode.Value(); }
    int EncodeCount() const { return Status().encode_.GetCount(); }

    // ---- views, for reading ----
    const OpenGLView* Video() const { return Live().gView_.get(); }
    const platform::View& VideoFrame() const { return *Live().frameView_; }
    const platform::View& ToolBar() const { return *Full().tool_; }
    const platform::View& TopToolBar() const { return *Full().tool2_; }
    const platform::ImageView& FullScreenIcon() const { return *Full().fullscreenImage_; }
    const platform::Button& RestartButton() const { return *Live().reStartBtn_; }
    const platform::SegmentedControl& StreamChoice() const { return *Live().segmentC_; }
    const platform::ImageView& Flash() const { return *s_.shooting_->displays_.flash_; }
    const platform::Label& CountdownLabel() const { return *s_.shooting_->displays_.countdownLabel_; }
    const platform::Label& StateBadge() const { return *s_.shooting_->displays_.badgeLabel_; }
    const platform::Label& CardLabel() const { return *Status().cardLabel_; }
    const platform::ImageView& CardIcon() const { return *Status().cardIcon_; }
    const platform::ImageView& FlipIcon() const { return *Status().flipIcon_; }
    const platform::ImageView& BacklightIcon() const { return *Status().backlightIcon_; }
    const platform::ImageView& LightIcon() const { return *Status().lightIcon_; }
    const platform::ImageView& WdrIcon() const { return *Status().wdrIcon_; }
    const platform::Button& LightButton() const { return *Status().lightBtn_; }
    const platform::Button& WdrButton() const { return *Status().wdrBtn_; }
    const ElectricityView* Gauge() const { return Status().gauge_.get(); }
    const SportsCameraFunctionView* ModePanel() const { return s_.sportfunctionView.get(); }
    const MZ_PRPB_AlertView* PasswordTip() const { return s_.tips_->Tip(); }
    // The screen's own wheels (only wheel 5 is ever built).
    const SportsWheels& Wheels() const { return *s_.shooting_->wheels_; }

private:
    const SportsShootingPanel::ShootingState& Shooting_() const { return s_.shooting_->state_; }
    const SportsCameraStatus& Status() const { return *s_.camera_; }
    const SportsLivePanel& Live() const { return *s_.live_; }
    const SportsFullScreen& Full() const { return *s_.live_->full_; }

    const SportsVideoCameraVC& s_;
};
