/*
 * Resets a forgotten password in three steps kept in _myStep: 0 asks for a code by phone number, 1
 * checks the code, 2 sends the new password. The button handlers send the requests, OnKivSDKResult
 * advances the step on success, and checkStep shows the views that belong to it. The panel for
 * steps 1 and 2 is built when the first step succeeds, so its pointers are null until then. The
 * phone field is hidden rather than removed, because the later requests still read the number from
 * it.
 */
#include "app/account/MZForgetPasswordVC.h"

#include <algorithm>
#include <vector>

#include "app/account/AccountFrame.h"
#include "app/account/AccountRules.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/api/AccountMsgIds.h"

using namespace platform;

namespace {
double TopOfForm() {
    return AccountFrame::SystemAtLeast7() ? 114 : 94;
}

// An alert without title, |key| translated, one "OK" button.
void ShowPlain(const char* key) {
    auto a = std::make_shared<AlertView>("", GUI::GUI_TS(key), std::weak_ptr<AlertViewDelegate>(),
                                         GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
}
}  // namespace

void MZForgetPasswordVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    _myStep = 0;
    View& root = *GetView();
    root.SetBackgroundColor(Color::White());
    AccountFrame::AddBackground(root, {}, nullptr);
    AccountFrame::AddTitleBar(root, TS_KEY("Forget_Pwd"), 20, weak_from_this(), [this] { leftAction(); });
    createInputView();
}

void MZForgetPasswordVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    // The phone field takes the keyboard once the screen is in the window.
    if (!focusedOnce_ && _myStep == 0) _myPhoneNum->BecomeFirstResponder();
    // Set on the first appearance whatever the step, so coming back to the screen later does not
    // pull the keyboard up again.
    focusedOnce_ = true;
}

// The font size and the width must match those of _noteLabel, or the measured height will not fit
// the wrapped text.
int MZForgetPasswordVC::messageHeight(const std::string& text) {
    return static_cast<int>(MeasureText(text, Font::System(14), kScreenWidth - 40, 200).height);
}

// Changes colour and enabled state together, so the button's look tells whether it can be pressed.
void MZForgetPasswordVC::SetNextLook(Button& next, bool enabled) {
    next.SetTitleColor(Color::White());
    next.SetBackgroundColor(enabled ? EnabledColor() : DisabledColor());
    next.SetEnabled(enabled);
}

// Any non-empty text enables the button; length and password rules are checked when it is pressed.
void MZForgetPasswordVC::FollowField(Button& next, const TextField& field) {
    SetNextLook(next, !field.Text().empty());
}

void MZForgetPasswordVC::createInputView() {
    const double W = kScreenWidth, top = TopOfForm();
    const Color border = Color::RGB(235, 235, 235);
    View& root = *GetView();
    _btnDistrict = std::make_shared<Button>(Rect{-1, top, W / 4 + 21, 40});
    // Fixed text for display: the requests send the phone field's content alone, without this
    // prefix.
    _btnDistrict->SetTitle(GUI::GUI_TS("China") + " +" + "86");
    _btnDistrict->SetTitleColor(Color::Red());
    _btnDistrict->SetBackgroundColor(Color::White());
    _btnDistrict->SetBorderWidth(1);
    _btnDistrict->SetBorderColor(border);
    root.AddSubview(_btnDistrict);

    _myPhoneNum = std::make_shared<TextField>(Rect{W / 4 + 14, top, 3 * W / 4 - 19, 40});
    _myPhoneNum->SetPlaceholder(GUI::GUI_TS("Enter_PhoneNumber"));
    _myPhoneNum->SetKeyboardType("numberPad");
    _myPhoneNum->SetTag(103);
    _myPhoneNum->SetAlignment(TextAlignment::Center);
    _myPhoneNum->SetBackgroundColor(Color::White());
    _myPhoneNum->SetBorderWidth(1);
    _myPhoneNum->SetBorderColor(border);
    _myPhoneNum->SetDelegate(std::dynamic_pointer_cast<MZForgetPasswordVC>(shared_from_this()));
    root.AddSubview(_myPhoneNum);

    _btnConfirm = std::make_shared<Button>(Rect{20, top + 70, W - 40, 40});
    _btnConfirm->SetTitle(GUI::GUI_TS("next"));
    SetNextLook(*_btnConfirm, false);
    _btnConfirm->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnConfirmClicked(); });
    root.AddSubview(_btnConfirm);

    const std::string note = GUI::GUI_TS("Note_just_Phone");
    _noteLabel = std::make_shared<Label>(Rect{20, top + 140, W - 40, double(messageHeight(note))}, note);
    _noteLabel->SetFont(Font::System(14));
    _noteLabel->SetNumberOfLines(0);
    _noteLabel->SetBackgroundColor(Color::Clear());
    root.AddSubview(_noteLabel);

    // One observer serves all the fields and tells them apart by address. The pointer form of
    // any_cast yields null for an object of another type instead of throwing. The code and
    // password fields are tested for null first, since they do not exist during step 0.
    NotificationCenter::Default().AddObserver(this, kTextFieldTextDidChange, [this](const Notification& n) {
        const auto* v = std::any_cast<View*>(&n.object);
        if (!v) return;
        if (*v == _myPhoneNum.get()) textChanged();
        if (_txCode && *v == _txCode.get()) txCodeChanged();
        if (_txNewPW && *v == _txNewPW.get()) txNewPWChanged();
    });
}

void MZForgetPasswordVC::textChanged() {
    FollowField(*_btnConfirm, *_myPhoneNum);
}

// Shares its button with txNewPWChanged; this works because only one of the two fields is visible
// at a time.
void MZForgetPasswordVC::txCodeChanged() {
    FollowField(*_btnConfirmBG, *_txCode);
}

void MZForgetPasswordVC::txNewPWChanged() {
    FollowField(*_btnConfirmBG, *_txNewPW);
}

void MZForgetPasswordVC::btnConfirmClicked() {
    std::string phone = _myPhoneNum->Text();
    phone.erase(std::remove_if(phone.begin(), phone.end(), [](char c) { return c == '-' || c == ' '; }),
                phone.end());
    // The cleaned number goes back into the field because the later steps read it from there:
    // "123-4567 8901" becomes "12345678901", whose 11 units pass the check below.
    _myPhoneNum->SetText(phone);
    if (AccountRules::Utf16Length(phone) != 11) {
        ShowPlain(TS_KEY("moblie_error"));
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    const int ret = KIV_SysForgetPwdSendCode(MsgHandle(), phone.c_str(), kSeq);
    // A refused call is reported at once, which also takes down the indicator shown just before.
    if (ret < 0) RequestFailed(ret, nullptr);
}

// Builds the second panel once, then lets checkStep choose what it shows; _myStep must already be
// past 0 for the panel to appear.
void MZForgetPasswordVC::showInputPasswordView() {
    if (!_bgSetPW) {
        const double W = kScreenWidth, top2 = AccountFrame::SystemAtLeast7() ? 64 : 44;
        // With a 20-point status bar the height is kScreenHeight - 64; a 44-point bar gives
        // kScreenHeight - 88.
        _bgSetPW = std::make_shared<View>(Rect{0, top2, W, kScreenHeight + 20 - kStatusBarHeight - 64});
        _bgSetPW->SetBackgroundColor(Color::Clear());
        _userLabel = std::make_shared<Label>(Rect{20, top2 + 10, W, 40});
        _userLabel->SetFont(Font::Bold(20));
        _userLabel->SetTextColor(Color::Gray(0.5));
        // Added to the root view, not the panel, so hiding the panel does not hide it. It ends at
        // top2 + 50, 10 points above the panel's field.
        GetView()->AddSubview(_userLabel);
        auto self = std::dynamic_pointer_cast<MZForgetPasswordVC>(shared_from_this());
        // Both fields get the same frame, one over the other; checkStep swaps them by hiding one.
        auto field = [&](const char* placeholderKey, int tag) {
            auto f = std::make_shared<TextField>(Rect{-1, 60, W + 2, 40});
            f->SetBorderWidth(1);
            f->SetBorderColor(Color::Gray(0.6));
            f->SetPlaceholder(GUI::GUI_TS(placeholderKey));
            f->SetTag(tag);
            f->SetBackgroundColor(Color::White());
            f->SetAlignment(TextAlignment::Center);
            f->SetDelegate(std::weak_ptr<TextFieldDelegate>(self));
            _bgSetPW->AddSubview(f);
            return f;
        };
        _txCode = field(TS_KEY("hint_captcha"), 101);
        _txCode->SetKeyboardType("numberPad");
        // The new password shows in plain text, so the person sees what is set.
        _txNewPW = field(TS_KEY("passEmpty"), 102);
        _txNewPW->SetHidden(true);
        _btnConfirmBG = std::make_shared<Button>(Rect{20, 130, W - 40, 40});
        _btnConfirmBG->SetTitle(GUI::GUI_TS("next"));
        SetNextLook(*_btnConfirmBG, false);
        _btnConfirmBG->AddTarget(weak_from_this(), kTouchUpInside,
                                 [this](Control&) { btnConfirmBGClicked(); });
        _bgSetPW->AddSubview(_btnConfirmBG);
        GetView()->AddSubview(_bgSetPW);
    }
    checkStep();
}

// Steps 1 and 2 use the second panel without a null check, so showInputPasswordView must have
// built it; step 0 can run without it.
void MZForgetPasswordVC::checkStep() {
    View::Animate(0.3, [this] {
        const bool first = _myStep == 0;
        _btnConfirm->SetHidden(!first);
        _myPhoneNum->SetHidden(!first);
        _btnDistrict->SetHidden(!first);
        if (first) {
            if (_bgSetPW) _bgSetPW->SetHidden(true);
            return;
        }
        _bgSetPW->SetHidden(false);
        if (_myStep == 1) {
            // Only the state is set here; the disabled colour was given when the button was built.
            _btnConfirmBG->SetEnabled(false);
            _myPhoneNum->ResignFirstResponder();
            _txCode->BecomeFirstResponder();
        } else if (_myStep == 2) {
            _txCode->SetHidden(true);
            _txNewPW->SetHidden(false);
            // The typed code had enabled the button, and the password field is still empty, so it
            // must be disabled again.
            SetNextLook(*_btnConfirmBG, false);
            _myPhoneNum->ResignFirstResponder();
            _txCode->ResignFirstResponder();
            _txNewPW->BecomeFirstResponder();
        }
    });
}

void MZForgetPasswordVC::btnConfirmBGClicked() {
    // Stays 0 when no request is sent, so step 0 falls through without an error.
    int ret = 0;
    if (_myStep == 2) {
        if (!AccountRules::PasswordAccepted(_txNewPW->Text())) {
            Context().Errors().Showmessage(GUI::GUI_TS("Password_Tips"));
            return;
        }
        ProgressHud::Shared().Show("", HudMask::Black);
        ret = KIV_SysResetPwd(MsgHandle(), _myPhoneNum->Text().c_str(), _txNewPW->Text().c_str(), kSeq);
    } else if (_myStep == 1) {
        if (_txCode->Text().empty()) return;
        ProgressHud::Shared().Show("", HudMask::Black);
        ret = KIV_SysForgetPwdCheckCode(MsgHandle(), _myPhoneNum->Text().c_str(), _txCode->Text().c_str(),
                                        kSeq);
    }
    if (ret < 0) RequestFailed(ret, nullptr);
}

// Leaves _myStep and the typed text as they are, so the person can correct the entry and press the
// same button again.
void MZForgetPasswordVC::RequestFailed(int code, const char* text) {
    ProgressHud::Shared().Dismiss();
    Context().Errors().ShowNError(code, text, std::nullopt);
}

void MZForgetPasswordVC::OnKivSDKResult(SWndMsg* msg) {
    // Other messages return before Dismiss, so they do not take down the indicator of a request
    // still under way.
    if (msg->id != EMSG_SYS_FORGET_PWD_ZV && msg->id != EMSG_SYS_REST_PWD_CHECK_ZV &&
        msg->id != EMSG_SYS_RESET_PWD_ZV)
        return;
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) {
        RequestFailed(msg->param1, msg->szStr);
        return;
    }
    // Steps only move forward.
    if (msg->id == EMSG_SYS_FORGET_PWD_ZV) {
        // A repeated answer at step 1 or 2 is dropped; otherwise it would throw the person back to
        // entering the code.
        if (_myStep != 0) return;
        // The step is set first because checkStep reads it, and the label is filled last because
        // showInputPasswordView creates it.
        _myStep = 1;
        showInputPasswordView();
        _userLabel->SetText(GUI::GUI_TS("User_Name") + "\xEF\xBC\x9A" + GUI::ToNSStr(msg->szStr));
    } else if (msg->id == EMSG_SYS_REST_PWD_CHECK_ZV) {
        if (_myStep != 1) return;
        _myStep = 2;
        checkStep();
    } else {
        // The alert is raised once the dismissal completes and captures nothing from the screen.
        DismissViewController(false, [] { ShowPlain(TS_KEY("Reset_S")); });
    }
}

void MZForgetPasswordVC::leftAction() {
    // These two are null if the person leaves before the second panel was built; the phone field
    // exists from ViewDidLoad on.
    if (_txNewPW) _txNewPW->ResignFirstResponder();
    if (_txCode) _txCode->ResignFirstResponder();
    _myPhoneNum->ResignFirstResponder();
    DismissViewController(false);
}
