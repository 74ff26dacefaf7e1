// The sports camera's live screen, first tab on a sports camera's hotspot.
// For now it holds what the root screen hands it and shows the camera's
// name and a button to the device settings menu; live view and modes come
// with the sports camera screens. Main thread.
#pragma once

#include <cstdint>

#include "app/shell/BaseViewController.h"

class SportsVideoCameraVC : public BaseViewController, public KivResultHandler {
public:
    // Observes "NFDevListUpdate" (the delegate's device table takes the
    // records) and "ZVModeSwitch".
    void resignNSNotification();
    void removeNotification();
    void setWifiIsChanged(bool changed) { wifiIsChanged = changed; }
    void setDate1(int64_t wallMs) { date1 = wallMs; }
    void setIsclickAPLogin(bool clicked) { isclickAPLogin = clicked; }
    // 0.5 s later the shared view-controller tag goes back to -1.
    void postRecord();
    // 5513 (the stream lost the camera) asks the root screen to close screens.
    void OnKivSDKResult(SWndMsg* msg) override;
    void LoadView() override;
    // The device kind of the session becomes a sports camera's (8).
    void ViewDidLoad() override;
    // Opens the device settings menu for the camera at the hotspot's address.
    void openSettings();

    bool wifiIsChanged = false;
    bool isclickAPLogin = false;
    int64_t date1 = 0;
};
