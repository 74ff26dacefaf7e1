// The login screen. For now a shell: the account and password fields that
// the root screen's automatic login fills, the login button, and the direct
// login on a device's hotspot (the hotspot's device entered into the SDK's
// direct-mode list, the list asked for, the device list told, the first
// device opened). The cloud login and the rest of the screen come with the
// account screens. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class LoginAccountVC : public BaseViewController, public KivResultHandler {
public:
    // The direct login on the current hotspot.
    void btnAPLoginClicked();
    // The login button (for now only counted).
    void btnLoginClicked();
    void setAccount(const std::string& name, const std::string& password);

    // The hotspot's device record: address, port and kind from the name.
    static SDBDeviceInfo APDeviceRecord(const std::string& ssid);

    void OnKivSDKResult(SWndMsg* msg) override;
    void LoadView() override;

    std::shared_ptr<platform::TextField> accountField, passwordField;
    std::shared_ptr<platform::Button> loginButton;
    int loginPresses = 0;
    int apLoginPresses = 0;
};
