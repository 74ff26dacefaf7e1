/*
 * Turns the form's input into two SDK requests, one for a verification code and one for the
 * registration, and closes the screen once the account exists. A tap runs the local checks, posts
 * the request and raises the progress display; the answer comes back through OnKivSDKResult, which
 * takes the display down again. _getCodeNum counts the code requests and decides which reminder
 * TicksOver shows when the countdown ends. _needPhoneREG selects registration with or without a
 * phone, and only the second reminder switches it off. A request that cannot be posted takes the
 * same path as one answered with an error.
 */
#include "app/account/MZRegisterVC.h"

#include <string>
#include <vector>

#include "app/account/AccountRules.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "sdk/api/AccountMsgIds.h"

using namespace platform;

namespace {
// The warning of an empty required field (no delegate).
void ShowMissingInput() {
    // The delegate link is empty, so a tap on OK only closes the alert and never reaches
    // ClickedButtonAtIndex.
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("warning"), GUI::GUI_TS("Info_Error1"),
                                         std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                         std::vector<std::string>{});
    a->Show();
}
}  // namespace

void MZRegisterVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    _ifEditing = false;
    _needPhoneREG = true;
    _getCodeNum = 0;
    View& root = *GetView();
    // weak_from_this gives a usable link only when a shared_ptr owns the screen, so it has to be
    // created as a shared object.
    std::weak_ptr<void> self = weak_from_this();
    // The background goes in first and so lies under the title bar and the form. A tap on it ends
    // editing, as does a tap on the form panel.
    AccountFrame::AddBackground(root, self, [this] { btnClearClicked(); });
    AccountFrame::AddTitleBar(root, TS_KEY("login_register"), 22, self, [this] { leftAction(); });
    createInputView();
}

void MZRegisterVC::createInputView() {
    std::weak_ptr<void> self = weak_from_this();
    // Positions below are relative to this panel, so txUp and txDown can shift the whole form by
    // moving its centre.
    _bg = AccountFrame::MakeFormPanel(self, [this] { btnClearClicked(); });

    const Color hint = Color::RGB(235, 169, 160);
    _txUserName =
        AccountFrame::MakeField({50, 0, 220, 40}, "MZ_Login_User.png", TS_KEY("Enter_user_name"), hint);
    _txUserName->SetTag(11);
    _txPassword1 = AccountFrame::MakeField({50, 50, 220, 40}, "MZ_Login_Lock.png", TS_KEY("passEmpty"), hint);
    _txPassword1->SetSecureTextEntry(true);
    _txPassword2 =
        AccountFrame::MakeField({50, 100, 220, 40}, "MZ_Login_Lock.png", TS_KEY("passEmpty"), hint);
    _txPassword2->SetSecureTextEntry(true);
    _txPhoneNum =
        AccountFrame::MakeField({50, 150, 220, 40}, "MZ_Phone.png", TS_KEY("Enter_your_phone"), hint);
    // The code field shares its row with the button: it runs from 50 to 170 and the button from
    // 180 to 270, which is also the right edge of the 220-wide fields above.
    _txIDCode = AccountFrame::MakeField({50, 200, 120, 30}, nullptr, TS_KEY("hint_captcha"),
                                        Color::RGB(233, 166, 158));
    _txIDCode->SetTag(10101);
    // shared_from_this yields a base class pointer; the cast brings back this class, which is both
    // the text field delegate and the target of the countdown callback.
    auto delegate = std::dynamic_pointer_cast<MZRegisterVC>(shared_from_this());
    for (auto& f : {_txUserName, _txPassword1, _txPassword2, _txPhoneNum, _txIDCode}) {
        f->SetDelegate(std::weak_ptr<TextFieldDelegate>(delegate));
        _bg->AddSubview(f);
    }

    _btnGetID = std::make_shared<Button>(Rect{180, 200, 90, 30});
    _btnGetID->SetTitle(GUI::GUI_TS("get_captcha"));
    _btnGetID->SetTitleColor(Color::White());
    _btnGetID->SetTitleFont(Font::System(12));
    _btnGetID->SetBackgroundImage("MZ_Code_BG_Enabled.png");
    _btnGetID->AddTarget(self, kTouchUpInside, [this](Control&) { btnGetIDClidked(); });
    _bg->AddSubview(_btnGetID);
    _countdown = std::make_shared<CodeCountdown>(_btnGetID);
    // The screen owns the countdown and the countdown owns this callback. A strong pointer in it
    // would close a circle and neither would ever be freed, so the callback locks a weak one and
    // does nothing once the screen is gone.
    std::weak_ptr<MZRegisterVC> weak = delegate;
    _countdown->onTicksOver = [weak] {
        if (auto s = weak.lock()) s->TicksOver();
    };

    _btnRegister = std::make_shared<Button>(Rect{50, 260, 220, 40});
    _btnRegister->SetTitle(GUI::GUI_TS("login_register"));
    _btnRegister->SetTitleColor(Color::White());
    _btnRegister->SetBackgroundImage("MZ_Login_Login.png");
    _btnRegister->AddTarget(self, kTouchUpInside, [this](Control&) { btnRegisterClicekd(); });
    _bg->AddSubview(_btnRegister);
    GetView()->AddSubview(_bg);
}

void MZRegisterVC::btnGetIDClidked() {
    // One request at a time: a tap while the countdown runs is dropped without a message.
    if (_countdown->Receiving()) return;
    const std::string name = _txUserName->Text(), phone = _txPhoneNum->Text();
    if (name.empty() || phone.empty()) {
        ShowMissingInput();
        resignFirst();
        return;
    }
    if (!AccountRules::CodeRequestNameAccepted(name)) {
        // The key itself: the alert looks it up in the bundle.
        GUI::ShowError("userName_Tips");
        return;
    }
    // The request carries just the name and the phone, yet the passwords are checked too, so that
    // a code is not spent on a form that registration would turn down. Two empty passwords match
    // here and are left to PasswordAccepted.
    if (_txPassword1->Text() != _txPassword2->Text()) {
        Context().Errors().Showmessage(GUI::GUI_TS("password_not_same"));
        return;
    }
    if (!AccountRules::PasswordAccepted(_txPassword1->Text())) {
        Context().Errors().Showmessage(GUI::GUI_TS("Password_Tips"));
        return;
    }
    if (!AccountRules::PhoneAccepted(phone)) {
        Context().Errors().Showmessage(GUI::GUI_TS("error_PhoneNumber"));
        return;
    }
    // The result only tells whether the request was posted. The progress display and the countdown
    // start before it is looked at, so CodeRequestFailed finds both running and can end them.
    const int ret = KIV_SysSendPhoneCode(MsgHandle(), name.c_str(), phone.c_str(), kSeqCode);
    ProgressHud::Shared().Show("", HudMask::Clear);
    _countdown->Start();
    // The button shows no pressed look while it would ignore the tap; TicksOver restores it.
    _btnGetID->SetAdjustsImageWhenHighlighted(false);
    // Counted after all checks, so an input that was turned down does not bring the direct
    // registration closer.
    _getCodeNum++;
    // A request that could not be posted gets no answer: end it as a failed one.
    if (ret < 0) CodeRequestFailed(ret, nullptr);
}

void MZRegisterVC::TicksOver() {
    _btnGetID->SetAdjustsImageWhenHighlighted(true);
    // Reminders only for a screen that is still shown.
    if (!PresentingViewController() || !_txIDCode->Text().empty()) return;
    std::weak_ptr<AlertViewDelegate> self = std::dynamic_pointer_cast<MZRegisterVC>(shared_from_this());
    // The first run-out offers another request and the second offers registration without a phone.
    // For example, OK on the first alert raises the count from 1 to 2, so the next run-out takes
    // the second branch. At 3 or more no alert appears.
    if (_getCodeNum == 1) {
        auto a =
            std::make_shared<AlertView>("", GUI::GUI_TS("register_code_get_once"), self,
                                        GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
        a->SetTag(kTagGetOnce);
        a->Show();
    } else if (_getCodeNum == 2) {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("register_code_get_failure"), self,
                                             GUI::GUI_TS("Continue_Get_Code"),
                                             std::vector<std::string>{GUI::GUI_TS("Direct_registration")});
        a->SetTag(kTagGetFailure);
        a->Show();
    }
}

void MZRegisterVC::ClickedButtonAtIndex(AlertView& alert, int index) {
    // Index 0 is the alert's cancel title, 1 the extra button. In the second alert the cancel
    // title is the one that asks for another code, so 0 is an action there too.
    if (alert.Tag() == kTagGetOnce) {
        if (index != 0) btnGetIDClidked();
    } else if (alert.Tag() == kTagGetFailure) {
        if (index != 0) {
            // Nothing in this class sets the flag back before the next ViewDidLoad, so after a
            // failed direct registration the register button repeats the attempt without a phone.
            _needPhoneREG = false;
            btnRegisterClicekd();
        } else {
            // Takes one off so that the request made next brings the count back to 2, not 3: 2, 1,
            // 2. The following run-out then offers the direct registration again.
            _getCodeNum--;
            btnGetIDClidked();
        }
    }
}

void MZRegisterVC::btnRegisterClicekd() {
    const std::string name = _txUserName->Text(), phone = _txPhoneNum->Text(), code = _txIDCode->Text();
    const std::string pwd = _txPassword1->Text();
    // With a phone, the name, phone and code must be filled in before any rule is tested. Without
    // one, phone and code are ignored and the two passwords are compared first.
    if (_needPhoneREG) {
        if (name.empty() || phone.empty() || code.empty()) {
            ShowMissingInput();
            resignFirst();
            return;
        }
    } else if (pwd != _txPassword2->Text()) {
        Context().Errors().Showmessage(GUI::GUI_TS("password_not_same"));
        return;
    }
    if (!AccountRules::RegisterNameAccepted(name)) {
        Context().Errors().ShowError_(GUI::GUI_TS("userName_Tips"));
        return;
    }
    if (pwd != _txPassword2->Text()) {
        Context().Errors().Showmessage(GUI::GUI_TS("password_not_same"));
        return;
    }
    if (!AccountRules::PasswordAccepted(pwd)) {
        Context().Errors().Showmessage(GUI::GUI_TS("Password_Tips"));
        return;
    }
    if (_needPhoneREG && !AccountRules::PhoneAccepted(phone)) {
        Context().Errors().Showmessage(GUI::GUI_TS("error_PhoneNumber"));
        return;
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Register_new_user"));
    // The flag picks the request, and with it the reply id that OnKivSDKResult will see. A
    // negative result means no reply will come, so the failure is handled here or the progress
    // display would stay up.
    const int ret = _needPhoneREG ? KIV_SysUserRegisterByPhone(MsgHandle(), name.c_str(), pwd.c_str(),
                                                               code.c_str(), phone.c_str(), kSeqRegister)
                                  : KIV_SysUserRegister(MsgHandle(), name.c_str(), pwd.c_str(), kSeqDirect);
    if (ret < 0) RegisterFailed(ret, nullptr);
}

void MZRegisterVC::CodeRequestFailed(int code, const char* text) {
    ProgressHud::Shared().Dismiss();
    Context().Errors().ShowNError(code, text, std::nullopt);
    resignFirst();
    // The request still counts in _getCodeNum.
    _countdown->Finish();
}

// The input and the countdown are left as they are, so the user can correct a field and try again.
void MZRegisterVC::RegisterFailed(int code, const char* text) {
    ProgressHud::Shared().Dismiss();
    Context().Errors().ShowNError(code, text, std::nullopt);
    resignFirst();
}

void MZRegisterVC::OnKivSDKResult(SWndMsg* msg) {
    // Replies are told apart by message id alone; the sequence numbers could not do it, since the
    // code request and the direct registration both use 0. A negative param1 is an error code with
    // its text in szStr.
    switch (msg->id) {
        case EMSG_SYS_SEND_PHONE_CODE:
            if (msg->param1 < 0) {
                CodeRequestFailed(msg->param1, msg->szStr);
            } else {
                // The countdown goes on after a success: it measures the wait for the code, not
                // for this reply.
                ProgressHud::Shared().Dismiss();
            }
            break;
        case EMSG_SYS_REGISTER_BY_PHONE:
            if (msg->param1 < 0) {
                RegisterFailed(msg->param1, msg->szStr);
                break;
            }
            ProgressHud::Shared().Dismiss();
            resignFirst();
            GUI::ShowInfo(GUI::GUI_TS("Register_Success"));
            DismissViewController(true);
            break;
        case EMSG_SYS_NO_VALIDATED_REGISTER: {
            if (msg->param1 < 0) {
                RegisterFailed(msg->param1, msg->szStr);
                break;
            }
            ProgressHud::Shared().Dismiss();
            auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Register_Success"),
                                                 std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                                 std::vector<std::string>{});
            a->Show();
            resignFirst();
            DismissViewController(true);
            break;
        }
        default:
            break;
    }
}

void MZRegisterVC::leftAction() {
    // Stops the countdown before the screen closes, so it does not run on for a form the user has
    // left.
    _countdown->Cancel();
    DismissViewController(true);
}

void MZRegisterVC::resignFirst() {
    for (auto& f : {_txUserName, _txPassword1, _txPassword2, _txPhoneNum, _txIDCode})
        f->ResignFirstResponder();
}

void MZRegisterVC::btnClearClicked() {
    // If ending the edit has already lowered the form through DidEndEditing, the flag is clear by
    // now and the form is not lowered a second time.
    resignFirst();
    if (_ifEditing) txDown();
    _ifEditing = false;
}

void MZRegisterVC::txUp() {
    // The centre moves from 350 to 280, which lifts the form by 70 points; txDown is the way back.
    View::Animate(0.3, [this] { _bg->SetCenter({kScreenWidth / 2, 280}); });
}

void MZRegisterVC::txDown() {
    View::Animate(0.3, [this] { _bg->SetCenter({kScreenWidth / 2, 350}); });
}

void MZRegisterVC::DidBeginEditing(TextField&) {
    // The flag keeps a form that is already raised from being animated again.
    if (!_ifEditing) txUp();
    _ifEditing = true;
}

void MZRegisterVC::DidEndEditing(TextField&) {
    txDown();
    _ifEditing = false;
}

bool MZRegisterVC::ShouldReturn(TextField& f) {
    f.ResignFirstResponder();
    return true;
}
