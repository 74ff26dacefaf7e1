// Read-only looks at the account screens for tests: each probe reads what
// its screen keeps (what was handed over, what the servers answered) and
// hands out its views for reading only; tests act on a screen through its
// views, found again in the screen's view tree, and through the SDK's
// answers. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/account/AboutSubclassVC.h"
#include "app/account/AccountFrame.h"
#include "app/account/BindPhoneVC.h"
#include "app/account/EmailBindingVC.h"
#include "app/account/LoginAccountVC.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/account/MZForgetPasswordVC.h"
#include "app/account/MZRegisterVC.h"
#include "app/account/PersonalCenterViewController.h"
#include "app/account/SettingVC.h"
#include "app/account/ZVwebsiteVC.h"

class LoginProbe {
public:
    explicit LoginProbe(const LoginAccountVC& screen) : s_(screen) {}

    const platform::TextField& AccountField() const { return *s_.acountField; }
    const platform::TextField& PasswordField() const { return *s_.passwordField; }
    const platform::Button& RememberButton() const { return *s_.rememberPasswordBtn; }
    const platform::Button& AutoLoginButton() const { return *s_.autoLoginBtn; }
    // The drop-down of the account history beside the account field.
    const platform::Button& HistoryButton() const { return *s_.acountButton; }
    const platform::Button& LoginButton() const { return *s_.loginBtn; }
    const platform::Button& BackButton() const { return *s_.backButton; }
    const platform::Button& ShowPasswordButton() const { return *s_.showPasswordBtn; }
    const platform::Button& RegisterButton() const { return *s_.registerBtn; }
    const platform::Button& ForgetPasswordButton() const { return *s_.forgetPasswordBtn; }
    const platform::TableView& HistoryList() const { return *s_.acountHistoryTableView; }
    // The part under the account row, moved down while the list is open.
    const platform::View& LowerHalf() const { return *s_.lowerHalfView; }
    const platform::View& AccountLine() const { return *s_.acountLine; }
    const MyNavigationBar& NavBar() const { return *s_.navBar; }
    // The history entries as the list shows them.
    const platform::PValue::Array& History() const { return s_.array_History; }
    // When the last cloud request was sent (platform clock, ms); 0 before.
    int64_t LoginSentAt() const { return s_.loginDate; }
    // Automatic login on and the screen not yet gone once.
    bool FirstStart() const { return s_.ifFirstStart; }
    // Presses of the cloud and the direct login.
    int LoginPresses() const { return s_.loginPresses; }
    int APLoginPresses() const { return s_.apLoginPresses; }
    // Timed waits of a login's answer not yet run.
    int PendingWaits() const { return s_.pendingWaits; }

private:
    const LoginAccountVC& s_;
};

class PersonalCenterProbe {
public:
    explicit PersonalCenterProbe(const PersonalCenterViewController& screen) : s_(screen) {}

    // The rows' texts and pictures, one row per section.
    const std::vector<std::string>& Rows() const { return s_.cellNames; }
    const std::vector<std::string>& RowPictures() const { return s_.cellPictures; }
    const platform::TableView& List() const { return *s_.socialTV; }
    // The header's account name (or "not logged in").
    const platform::Label& UserLabel() const { return *s_.downloadLb; }
    // The header's account area.
    const platform::Button& AccountButton() const { return *s_.accountButton; }
    // The logout and the change-password buttons of a cloud login (null
    // otherwise).
    const platform::Button* ExitButton() const { return s_.exitButton.get(); }
    const platform::Button* ChangePasswordButton() const { return s_.changePasswordButton.get(); }

private:
    const PersonalCenterViewController& s_;
};

class RegisterProbe {
public:
    explicit RegisterProbe(const MZRegisterVC& screen) : s_(screen) {}

    const platform::TextField& UserField() const { return *s_._txUserName; }
    const platform::TextField& PasswordField() const { return *s_._txPassword1; }
    const platform::TextField& RepeatField() const { return *s_._txPassword2; }
    const platform::TextField& PhoneField() const { return *s_._txPhoneNum; }
    const platform::TextField& CodeField() const { return *s_._txIDCode; }
    const platform::Button& CodeButton() const { return *s_._btnGetID; }
    const platform::Button& RegisterButton() const { return *s_._btnRegister; }
    const CodeCountdown& Countdown() const { return *s_._countdown; }
    // Whether the server asks for a phone number at registration.
    bool NeedsPhone() const { return s_._needPhoneREG; }
    // Code requests answered since the screen opened.
    int CodeRequests() const { return s_._getCodeNum; }

private:
    const MZRegisterVC& s_;
};

class ForgetPasswordProbe {
public:
    explicit ForgetPasswordProbe(const MZForgetPasswordVC& screen) : s_(screen) {}

    // 0: the phone number, 1: the code, 2: the new password.
    int Step() const { return s_._myStep; }
    const platform::TextField& PhoneField() const { return *s_._myPhoneNum; }
    // The first step's "next".
    const platform::Button& ConfirmButton() const { return *s_._btnConfirm; }
    // The code's and the new password's "next".
    const platform::Button& NextButton() const { return *s_._btnConfirmBG; }
    const platform::TextField& CodeField() const { return *s_._txCode; }
    const platform::TextField& NewPasswordField() const { return *s_._txNewPW; }
    // The panel of the later steps (null before the first step passed).
    const platform::View* PasswordPanel() const { return s_._bgSetPW.get(); }
    const platform::Label& UserLabel() const { return *s_._userLabel; }

private:
    const MZForgetPasswordVC& s_;
};

class BindPhoneProbe {
public:
    explicit BindPhoneProbe(const BindPhoneVC& screen) : s_(screen) {}

    const platform::TextField& PhoneField() const { return *s_._txPhoneNum; }
    const platform::TextField& CodeField() const { return *s_._txIDCode; }
    const platform::Button& CodeButton() const { return *s_._btnGetID; }
    const platform::Button& BindButton() const { return *s_._btnBind; }
    const CodeCountdown& Countdown() const { return *s_._countdown; }

private:
    const BindPhoneVC& s_;
};

class EmailBindingProbe {
public:
    explicit EmailBindingProbe(const EmailBindingVC& screen) : s_(screen) {}

    const platform::TextField& EmailField() const { return *s_._txEmail; }
    const platform::TextField& CodeField() const { return *s_._txIDCode; }
    const platform::Button& CodeButton() const { return *s_._btnGetID; }
    const platform::Button& BindButton() const { return *s_._btnBind; }

private:
    const EmailBindingVC& s_;
};

class ChangePasswordProbe {
public:
    explicit ChangePasswordProbe(const MZChangePasswordVC& screen) : s_(screen) {}

    const platform::TextField& UserField() const { return *s_.txUserName; }
    // The old, the new and the repeated password.
    const platform::TextField& OldField() const { return *s_.txPassword1; }
    const platform::TextField& NewField() const { return *s_.txPassword2; }
    const platform::TextField& AgainField() const { return *s_.txPassword3; }
    const platform::Button& ConfirmButton() const { return *s_.btnConfirm; }

private:
    const MZChangePasswordVC& s_;
};

class WebsiteProbe {
public:
    explicit WebsiteProbe(const ZVwebsiteVC& screen) : s_(screen) {}

    const platform::WebView& Web() const { return *s_.webView; }
    const platform::ActivityIndicator& Activity() const { return *s_.activity; }
    const MyNavigationBar& NavBar() const { return *s_.navBar; }
    // The request the page was asked with.
    const platform::URLRequest& Request() const { return s_.request; }

private:
    const ZVwebsiteVC& s_;
};

class AboutProbe {
public:
    explicit AboutProbe(const AboutSubclassVC& screen) : s_(screen) {}

    const platform::TableView& List() const { return *s_.tableV; }
    // The application's name and version.
    const platform::Label& NameLabel() const { return *s_.nameLabel; }
    const platform::Button& HiddenButton() const { return *s_.hiddenButton; }

private:
    const AboutSubclassVC& s_;
};

class AppSettingProbe {
public:
    explicit AppSettingProbe(const SettingVC& screen) : s_(screen) {}

    const platform::TableView& List() const { return *s_.settingTV; }

private:
    const SettingVC& s_;
};
