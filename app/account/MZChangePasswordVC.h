// The password-change screen of a cloud account (request 5013): the user
// name stored by the login, the old password, the new one and its
// confirmation. After a successful change the new password replaces the
// old one wherever this phone keeps it for the account ("LOGIN_PASSWORD",
// the login state, a remembered "MZ_PASSWORD" and the account's entry in
// the login history), so that later requests of this login still
// authenticate. Presented modally by the personal centre. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class MZChangePasswordVC : public BaseViewController,
                           public KivResultHandler,
                           public platform::TextFieldDelegate {
public:
    static constexpr int kSeq = 5;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    // The form checks in order; shows the first failure's message.
    bool checkInputMessage();
    void btnRegisterClicekd();
    void btnClearClicked();
    void leftAction();

    void DidBeginEditing(platform::TextField&) override;
    void DidEndEditing(platform::TextField&) override;
    bool ShouldReturn(platform::TextField& f) override;

    // Writes |password| for |user| where the phone keeps the account's
    // password: "LOGIN_PASSWORD" (when "LOGIN_NAME" is |user|), the login
    // state, "MZ_PASSWORD" (when present for |user|) and the user's entry
    // of the login history file (rewritten atomically, owner-only).
    void StoreChangedPassword(const std::string& user, const std::string& password);
    // The login history file: Library/user_history/user_History.plist.
    static std::string HistoryFile();

private:
    friend class ChangePasswordProbe;

    std::shared_ptr<platform::TextField> txUserName, txPassword1, txPassword2, txPassword3;
    std::shared_ptr<platform::View> bg;
    std::shared_ptr<platform::Button> btnConfirm;
    bool ifEditing = false;

    void createInputView();
    void ChangeFailed(int code, const char* text);
    // The request under way: the account and its new password (dropped at
    // the answer).
    std::string pendingUser_, pendingPassword_;
};
