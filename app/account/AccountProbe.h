// Read-only looks at the account screens for tests: each probe reads what
// its screen keeps (what was handed over, what the servers answered) and
// hands out its views for reading only; tests act on a screen through its
// views, found again in the screen's view tree, and through the SDK's
// answers. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/account/LoginAccountVC.h"
#include "app/account/PersonalCenterViewController.h"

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
