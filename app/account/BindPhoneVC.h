// The phone-binding screen: binds a mobile number to the cloud account
// logged in (code request 5050, binding 5051; both carry the account's
// stored name and password). On success the login state marks the account
// as bound, "BindPhoneSuccess" is posted and the screen closes. A running
// countdown outlives the screen. Presented modally by the personal centre.
// Main thread.
#pragma once

#include <memory>

#include "app/account/AccountFrame.h"
#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class BindPhoneVC : public BaseViewController, public KivResultHandler, public platform::TextFieldDelegate {
public:
    static constexpr int kSeq = 0;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void btnGetIDClidked();
    void btnRegisterClicekd();
    void getCodeBtnResign();
    void btnClearClicked();
    void leftAction();

private:
    friend class BindPhoneProbe;

    std::shared_ptr<platform::View> _bg;
    std::shared_ptr<platform::TextField> _txPhoneNum, _txIDCode;
    std::shared_ptr<platform::Button> _btnGetID, _btnBind;
    std::shared_ptr<CodeCountdown> _countdown;
    bool _ifEditing = false;

    void createInputView();
    void CodeRequestFailed(int code, const char* text);
    void BindFailed(int code, const char* text);
};
