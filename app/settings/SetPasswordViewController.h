// The login password of the device in use: the user types the old password,
// the new one and the new one again. "Save" reads the device's user list
// ("Users"), compares the hash of the old password with the stored hash of
// the list's first user, and sends "ModifyPassword" with the hash of the new
// one for "admin". A device that takes it ("Ret" 100) closes the screen, and
// the device's stored login password becomes the new one. The passwords are
// never logged or shown. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/config/ConfigControllerBase.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class SetPasswordViewController : public ConfigControllerBase, public platform::TextFieldDelegate {
public:
    static constexpr int kOldTag = 10;
    static constexpr int kNewTag = 11;
    static constexpr int kAgainTag = 12;
    static constexpr size_t kMaxPasswordChars = 15;
    static constexpr const char* kUserName = "admin";

    SetPasswordViewController();

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    // The "Users" answer: the check of the old password and the change.
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam*) override {}

    bool ShouldBeginEditing(platform::TextField& f) override;
    bool ShouldReturn(platform::TextField& f) override;

    void btnSaveClicked();
    void btnBackClicked();

    // The command text for the device: the new password's hash, the stored
    // hash of the old one and the user, each escaped into its JSON string.
    static std::string ModifyPasswordText(const std::string& newHash, const std::string& oldHash,
                                          const std::string& user);

private:
    friend class SetPasswordProbe;

    std::string deviceMac;
    UsersInfo usInfo;
    ModifyPassword mPsw;
    std::shared_ptr<platform::ScrollView> backView;
    std::shared_ptr<platform::TextField> oldPasswordTF, newPasswordTF, EnterPswAgainTF;

    void createNav();
    void createBackView();
    // The row of one password field under |top|: its frame, the lock and the field.
    std::shared_ptr<platform::TextField> AddPasswordRow(double top, int tag, const char* placeholder);
    // The device's stored login password becomes |password|.
    void StoreDevicePassword(const std::string& password);
    // The new password of the change on its way.
    std::string sentPassword_;
};
