// The e-mail binding screen: binds an e-mail address to the cloud account
// logged in (code request 5054, binding 5055; both carry the account's
// stored name and password). On success it says so and closes. A running
// countdown outlives the screen. No screen of the application opens it.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/account/AccountFrame.h"
#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class EmailBindingVC : public BaseViewController,
                       public KivResultHandler,
                       public platform::TextFieldDelegate {
public:
    static constexpr int kSeq = 0;

    // One "@" with a name before it and a domain after it, no blanks.
    static bool EmailAccepted(const std::string& email);

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void btnGetIDClicked();
    void btnBindClicked();
    void btnClearClicked();
    void leftAction();

private:
    friend class EmailBindingProbe;

    std::shared_ptr<platform::View> _bg;
    std::shared_ptr<platform::TextField> _txEmail, _txIDCode;
    std::shared_ptr<platform::Button> _btnGetID, _btnBind;
    std::shared_ptr<CodeCountdown> _countdown;

    void createInputView();
    void CodeRequestFailed(int code, const char* text);
    void BindFailed(int code, const char* text);
};
