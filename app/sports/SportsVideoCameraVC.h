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
#include "app/settings/config/ConfigControllerBase.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/sports/SportsCameraStatus.h"
#include "app/sports/SportsLivePanel.h"
#include "app/sports/SportsShootingPanel.h"
#include "app/sports/SportsViews.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/SegmentedControl.h"
#include "sdk/api/KivConfig.h"
#include "sdk/runtime/XTime.h"

// Fills |out| with the local time of |seconds| (weekday and daylight flag
// 0) and returns 1.
int SecondsToSystemTime(time_t seconds, SDK_SYSTEM_TIME* out);

class SportsVideoCameraVC : public ConfigControllerBase,
                            public platform::AlertViewDelegate,
                            public MZ_PRPB_AlertView_Delegate,
                            public personalDelegate {
public:
    static constexpr const char* kCameraAddress = "192.168.10.1";
    static constexpr int kPasswordAlertTag = 15;
    static constexpr int kChangePswTipTag = 100;
    static constexpr int kBackButtonTag = 9001;
    static constexpr int kSettingsButtonTag = 9002;
    static constexpr int kFullScreenButtonTag = SportsLivePanel::kFullScreenButtonTag;
    static constexpr int64_t kErrorFloorMs = SportsLivePanel::kErrorFloorMs;

    SportsVideoCameraVC();
    ~SportsVideoCameraVC() override;

    // ---- called by the shell ----
    // Observes the orientation, the device-list notice and "ZVModeSwitch".
    void resignNSNotification();
    void removeNotification();
    // 0.5 s later the login state's view-controller tag goes back to -1.
    void postRecord();
    void setWifiIsChanged(bool changed) { marks_.wifiIsChanged = changed; }
    // Wall-clock milliseconds of the shell's login check.
    void setDate1(int64_t wallMs) { live_->setDate1(wallMs); }
    void setIsclickAPLogin(bool clicked) { marks_.isclickAPLogin = clicked; }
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
    // The argument is not used: the secondary stream (1) starts.
    void startPlay(int unused);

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

    // ---- layout and orientation ----
    void createFunctionView();
    void cancelclicked();
    void segmentControlValueChanged() {}
    static bool shouldAutorotate() { return false; }
    static bool shouldAutorotateToInterfaceOrientation(int o) { return o == 1; }
    static unsigned supportedInterfaceOrientations() { return 30; }

    // ---- the screen's own wheels ----
    // Wheel 5 with or without "1/4" (also stored as _isSupportQuarter).
    void createscrollview5(bool quarter);
    void createscrollview1() { shooting_->Wheels().createscrollview(1); }
    void createscrollview2() { shooting_->Wheels().createscrollview(2); }
    void createscrollview3() { shooting_->Wheels().createscrollview(3); }
    void createscrollview4() { shooting_->Wheels().createscrollview(4); }
    // The turn view's stop picture of the running function: the screen has
    // no turn view of its own (the mode panel's is turned by the shooting
    // panel).
    void refreshButtonStatus() {}
    SportsWheels& Wheels() { return shooting_->Wheels(); }

    // ---- shooting ----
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

    // The shell's hand-over marks.
    struct ShellMarks {
        bool wifiIsChanged = false;
        bool isclickAPLogin = false;
    };
    ShellMarks marks_;
    // The live video: player, talk, tool bars, full screen and touches.
    std::shared_ptr<SportsLivePanel> live_;
    // The running shooting function and its displays.
    std::shared_ptr<SportsShootingPanel> shooting_;
    // What the camera reports of itself, its records and the picture switches.
    std::shared_ptr<SportsCameraStatus> camera_;
    SystemInfo sysInfo_;
    std::string deviceMac_;
    int32_t playviewMaxHeight = 0;

    // ---- views ----
    std::shared_ptr<platform::Button> btnBack, btnSet;
    std::shared_ptr<platform::Button> _detailbtn, _detailbtn2;
    std::shared_ptr<platform::ImageView> _imageView, _imageView2;
    std::shared_ptr<SportsCameraFunctionView> sportfunctionView;
    std::shared_ptr<MZ_PRPB_AlertView> _alertView;

    std::weak_ptr<SportsVideoCameraVC> Weak();
    void MakeParts();
    void ObserveOrientation();
    void ShowPasswordAlert();
    void SaveTypedPassword(const std::string& typed);
    void StartReads();
    void OnSystemInfo(CfgParam* p);
    void SendClock();
    bool observingOrientation_ = false;
};
