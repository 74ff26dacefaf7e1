// The login password change of the smart socket (or bulb socket) in use:
// old password, new password and the new one again. Save hashes the old and
// the new password with the device login password hash and sends
// "ModifyPassword" for "admin" once; "Ret" 100 closes the screen. Nothing
// is checked beforehand except that the two new passwords are equal, and
// nothing is stored on the phone. The passwords and their hashes are never
// logged or shown. Presented modally; main thread.
#pragma once

#include <memory>
#include <string>

#include "app/config/ConfigControllerBase.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class SocketSetPasswordViewController : public ConfigControllerBase, public platform::TextFieldDelegate {
public:
    static constexpr int kOldTag = 10;
    static constexpr int kNewTag = 11;
    static constexpr int kAgainTag = 12;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnSetConfig(CfgParam*) override {}
    bool ShouldReturn(platform::TextField& f) override;

    void btnSaveClicked();
    void btnBackClicked();

    // The 8-character device hash of a typed text (its UTF-8 bytes).
    static std::string Hash(const std::string& password);
    // The command text of a change from |oldPassword| to |newPassword|.
    static std::string CommandText(const std::string& oldPassword, const std::string& newPassword);

private:
    friend class SocketSetPasswordProbe;

    ModifyPassword mPsw;
    std::string deviceMac;
    std::shared_ptr<platform::TextField> oldPasswordTF, newPasswordTF, EnterPswAgainTF;

    std::shared_ptr<platform::TextField> Field(double top, int tag, const char* placeholder);
};
