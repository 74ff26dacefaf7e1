// The forgotten-password screen: three steps on one screen. The phone
// number (5014: the account server sends a code and names the account bound
// to the number), the code (5015) and the new password (5016). Steps only
// move forward; an error keeps the step and its input. Presented modally by
// the login screen. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

class MZForgetPasswordVC : public BaseViewController,
                           public KivResultHandler,
                           public platform::TextFieldDelegate {
public:
    static constexpr int kSeq = 5;

    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    // Height of |text| in the 14-point system font at the screen width less
    // 40, at most 200.
    static int messageHeight(const std::string& text);
    void textChanged();
    void txCodeChanged();
    void txNewPWChanged();
    void btnConfirmClicked();
    void showInputPasswordView();
    void checkStep();
    void btnConfirmBGClicked();
    void leftAction();

    // The "next" picture colours: enabled and disabled.
    static platform::Color EnabledColor() { return platform::Color::RGB(251, 123, 126); }
    static platform::Color DisabledColor() { return platform::Color::Gray(0.5); }

private:
    friend class ForgetPasswordProbe;

    int32_t _myStep = 0;
    std::shared_ptr<platform::Button> _btnDistrict, _btnConfirm, _btnConfirmBG;
    std::shared_ptr<platform::TextField> _myPhoneNum, _txCode, _txNewPW;
    std::shared_ptr<platform::View> _bgSetPW;
    std::shared_ptr<platform::Label> _userLabel, _noteLabel;

    void createInputView();
    // "next" follows whether its field holds text.
    static void FollowField(platform::Button& next, const platform::TextField& field);
    static void SetNextLook(platform::Button& next, bool enabled);
    void RequestFailed(int code, const char* text);
    bool focusedOnce_ = false;
};
