/*
 * Builds the form that binds an e-mail address to the account and runs its two requests, one
 * asking for a code and one submitting address and code. A tap checks the input, posts a request
 * with MsgHandle() and returns; the answer arrives later in OnKivSDKResult, which sorts by message
 * id. A negative result, whether from posting or from the answer, ends in that request's failure
 * method. The countdown starts with a code request and turns further code taps away while it
 * reports Receiving().
 */
#include "app/account/EmailBindingVC.h"

#include <string>
#include <vector>

#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/api/AccountMsgIds.h"

using namespace platform;

namespace {
// The account's stored name and password, read at each tap.
std::string Stored(const char* key) {
    return UserDefaults::Standard().StringForKey(key).value_or("");
}
}  // namespace

bool EmailBindingVC::EmailAccepted(const std::string& email) {
    const size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
    const std::string domain = email.substr(at + 1);
    const size_t dot = domain.find('.');
    if (domain.empty() || dot == 0 || dot == std::string::npos || domain.back() == '.') return false;
    // The cast keeps UTF-8 bytes of 0x80 and above from turning negative where char is signed,
    // which would reject them along with spaces and control characters.
    for (char c : email)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    return true;
}

void EmailBindingVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    AccountFrame::AddBackground(root, weak_from_this(), [this] { btnClearClicked(); });
    AccountFrame::AddTitleBar(root, TS_KEY("Email_binding"), 20, weak_from_this(), [this] { leftAction(); });
    createInputView();
}

void EmailBindingVC::createInputView() {
    _bg = AccountFrame::MakeFormPanel(weak_from_this(), [this] { btnClearClicked(); });

    // The field delegates need a pointer of this class's type, and shared_from_this() works only
    // once a shared_ptr owns the screen, so this cannot move into a constructor.
    auto self = std::dynamic_pointer_cast<EmailBindingVC>(shared_from_this());
    _txEmail = AccountFrame::MakeField({50, 50, 220, 40}, "MZ_Login_User.png", TS_KEY("Enter_your_email"),
                                       Color::RGB(235, 169, 160));
    _txEmail->SetKeyboardType("emailAddress");
    _txEmail->SetDelegate(std::weak_ptr<TextFieldDelegate>(self));
    _bg->AddSubview(_txEmail);

    _btnGetID = std::make_shared<Button>(Rect{180, 100, 90, 30});
    _btnGetID->SetTitle(GUI::GUI_TS("get_captcha"));
    _btnGetID->SetTitleColor(Color::White());
    _btnGetID->SetTitleFont(Font::System(12));
    _btnGetID->SetBackgroundImage("MZ_Code_BG_Enabled.png");
    _btnGetID->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnGetIDClicked(); });
    _bg->AddSubview(_btnGetID);
    // Takes the button just built, so it must come after the button's creation.
    _countdown = std::make_shared<CodeCountdown>(_btnGetID);

    _txIDCode = AccountFrame::MakeField({50, 100, 120, 30}, nullptr, TS_KEY("hint_captcha"),
                                        Color::RGB(233, 166, 158));
    _txIDCode->SetDelegate(std::weak_ptr<TextFieldDelegate>(self));
    _bg->AddSubview(_txIDCode);

    _btnBind = std::make_shared<Button>(Rect{50, 160, 220, 40});
    _btnBind->SetTitle(GUI::GUI_TS("Bind_Email"));
    _btnBind->SetTitleColor(Color::White());
    _btnBind->SetBackgroundImage("MZ_Login_Login.png");
    _btnBind->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBindClicked(); });
    _bg->AddSubview(_btnBind);
    GetView()->AddSubview(_bg);
}

void EmailBindingVC::btnGetIDClicked() {
    btnClearClicked();
    // A tap during a countdown does no more than close the keyboard.
    if (_countdown->Receiving()) return;
    const std::string email = _txEmail->Text();
    if (!EmailAccepted(email)) {
        Context().Errors().Showmessage(GUI::GUI_TS("error_Email"));
        return;
    }
    const std::string name = Stored("LOGIN_NAME"), pwd = Stored("LOGIN_PASSWORD");
    const int ret = KIV_SysSendBindingEmailCode(MsgHandle(), email.c_str(), name.c_str(), pwd.c_str(), kSeq);
    // Box and countdown start before ret is looked at, so that CodeRequestFailed has both to undo
    // when the request was not posted.
    ProgressHud::Shared().Show("", HudMask::Clear);
    _countdown->Start();
    // A request that could not be posted gets no answer: end it as a failed one.
    if (ret < 0) CodeRequestFailed(ret, nullptr);
}

void EmailBindingVC::btnBindClicked() {
    const std::string email = _txEmail->Text(), code = _txIDCode->Text();
    if (!EmailAccepted(email)) {
        Context().Errors().ShowError_(GUI::GUI_TS("error_Email"));
        return;
    }
    if (code.empty()) {
        Context().Errors().Showmessage(GUI::GUI_TS("hint_captcha"));
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Clear);
    const std::string name = Stored("LOGIN_NAME"), pwd = Stored("LOGIN_PASSWORD");
    const int ret =
        KIV_SysBindingEmail(MsgHandle(), name.c_str(), pwd.c_str(), email.c_str(), code.c_str(), kSeq);
    if (ret < 0) BindFailed(ret, nullptr);
}

void EmailBindingVC::CodeRequestFailed(int code, const char* text) {
    // The error display also dismisses the busy indicator.
    Context().Errors().ShowNError(code, text, std::nullopt);
    // Left running, it would make btnGetIDClicked turn taps away although no code is coming.
    _countdown->Finish();
    btnClearClicked();
}

void EmailBindingVC::BindFailed(int code, const char* text) {
    // The countdown is left alone: it belongs to the code request, and the user may correct the
    // code and bind again.
    ProgressHud::Shared().Dismiss();
    Context().Errors().ShowNError(code, text, std::nullopt);
}

void EmailBindingVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == EMSG_SYS_SEND_BINDING_EMAIL_CODE) {
        if (msg->param1 < 0) {
            CodeRequestFailed(msg->param1, msg->szStr);
            return;
        }
        // The countdown runs on after a success and holds back a second request until it ends.
        ProgressHud::Shared().Dismiss();
        btnClearClicked();
        return;
    }
    if (msg->id != EMSG_SYS_BINDING_EMAIL) return;
    if (msg->param1 < 0) {
        BindFailed(msg->param1, msg->szStr);
        return;
    }
    ProgressHud::Shared().Dismiss();
    // No delegate is set, so the OK tap triggers nothing here, and the screen closes without
    // waiting for it.
    auto a =
        std::make_shared<AlertView>("", GUI::GUI_TS("Bind_Email_Success"), std::weak_ptr<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
    DismissViewController(true);
}

void EmailBindingVC::btnClearClicked() {
    _txEmail->ResignFirstResponder();
    _txIDCode->ResignFirstResponder();
}

void EmailBindingVC::leftAction() {
    // A running countdown goes on and ends by itself.
    DismissViewController(true);
}
