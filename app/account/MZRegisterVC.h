// The registration screen: a user name, a password twice, a mobile number
// and the verification code sent to it (requests 5010 and 5011); when the
// second code request has run out without a code, registration without a
// phone (5048) is offered. Registration stores nothing on the phone: the
// screen confirms and closes, and the user logs in on the login screen.
// Presented modally by the login screen. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/account/AccountFrame.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/Views.h"

class MZRegisterVC : public BaseViewController,
                     public KivResultHandler,
                     public platform::TextFieldDelegate,
                     public platform::AlertViewDelegate {
public:
    static constexpr int kSeqCode = 0;       // 5010
    static constexpr int kSeqRegister = 30;  // 5011
    static constexpr int kSeqDirect = 0;     // 5048
    static constexpr int kTagGetOnce = 38;
    static constexpr int kTagGetFailure = 39;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void btnGetIDClidked();
    void btnRegisterClicekd();
    void leftAction();
    void resignFirst();
    void btnClearClicked();
    void txUp();
    void txDown();

    // Text fields: the form rises while a field is edited.
    void DidBeginEditing(platform::TextField&) override;
    void DidEndEditing(platform::TextField&) override;
    bool ShouldReturn(platform::TextField& f) override;
    // The two reminder alerts (tags 38 and 39).
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class RegisterProbe;

    std::shared_ptr<platform::TextField> _txUserName, _txPassword1, _txPassword2, _txPhoneNum, _txIDCode;
    std::shared_ptr<platform::Button> _btnGetID, _btnRegister;
    std::shared_ptr<platform::View> _bg;
    std::shared_ptr<CodeCountdown> _countdown;
    bool _ifEditing = false;
    bool _needPhoneREG = true;
    int32_t _getCodeNum = 0;

    void createInputView();
    // The end of a code request that failed (its result or its post).
    void CodeRequestFailed(int code, const char* text);
    void RegisterFailed(int code, const char* text);
    // After the count ran out: the reminders.
    void TicksOver();
};
