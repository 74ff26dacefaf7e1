// The sports camera's live screen, first tab on a sports camera's hotspot.
//
// The camera is always reached over its own hotspot at 192.168.10.1, and
// that address is the device identifier of every SDK call. The screen plays
// the camera's live stream into the channel's video view, reads the
// camera's status and picture configurations at every start, registers for
// the camera's own uploads (operation mode and battery), sets the camera's
// clock on a connection of kind 2 and hands a lost connection and a Wi-Fi
// change over to the shell. Its parts do the rest: the live video
// (SportsLivePanel), the shooting functions (SportsShootingPanel), the
// camera's status (SportsCameraStatus), the tips and the password question
// (SportsTips) and the ways to other screens (SportsNavigation).
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/account/PersonalCenterViewController.h"
#include "app/config/ConfigControllerBase.h"
#include "app/sports/SportsCameraStatus.h"
#include "app/sports/SportsLivePanel.h"
#include "app/sports/SportsNavigation.h"
#include "app/sports/SportsShootingPanel.h"
#include "app/sports/SportsTips.h"
#include "app/sports/SportsViews.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivConfig.h"

class SportsVideoCameraVC : public ConfigControllerBase,
                            public platform::AlertViewDelegate,
                            public personalDelegate {
public:
    static constexpr const char* kCameraAddress = "192.168.10.1";
    static constexpr int kPasswordAlertTag = SportsTips::kPasswordAlertTag;
    static constexpr int kChangePswTipTag = SportsTips::kChangePswTipTag;
    static constexpr int kBackButtonTag = SportsNavigation::kBackButtonTag;
    static constexpr int kSettingsButtonTag = SportsNavigation::kSettingsButtonTag;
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

    static bool shouldAutorotate() { return false; }
    static bool shouldAutorotateToInterfaceOrientation(int o) { return o == 1; }
    static unsigned supportedInterfaceOrientations() { return 30; }

    // ---- shooting ----
    // Sends the shooting commands through |send| instead of
    // KIV_DevCmdGeneral (tests wrap the SDK's call).
    void SetSnapCommandSender(SportsShootingPanel::CmdGeneralFn send) {
        shooting_->SetCommandSender(std::move(send));
    }
    static constexpr int kCardFullAlertTag = SportsCameraStatus::kCardFullAlertTag;

    // ---- SDK ----
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;
    // The password question's "OK" (the tips hear it).
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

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
    // The tips and the password question; the ways to other screens.
    std::shared_ptr<SportsTips> tips_;
    std::shared_ptr<SportsNavigation> nav_;
    SystemInfo sysInfo_;
    std::string deviceMac_;
    int32_t playviewMaxHeight = 0;
    std::shared_ptr<SportsCameraFunctionView> sportfunctionView;

    // ---- notices ----
    // |rec|: the device-list notice's record (read during the call only).
    void NFDevListUpdate(const SDBDeviceInfo* rec);
    // |msg|: the result record of a "ZVModeSwitch" read.
    void ZVModeSwitch(const SWndMsg* msg);
    void networkchange();

    // ---- play ----
    // The argument is not used: the secondary stream (1) starts.
    void startPlay(int unused);

    // ---- layout ----
    void createFunctionView();
    void cancelclicked();

    std::weak_ptr<SportsVideoCameraVC> Weak();
    void MakeParts();
    void MakeWays();
    // The mode panel's request: 2 the photo, 1 a function, 0 the popup.
    void showResult(int type, int a, int b);
    void ObserveOrientation();
    void StartReads();
    void OnSystemInfo(CfgParam* p);
    void SendClock();
    bool observingOrientation_ = false;
};
