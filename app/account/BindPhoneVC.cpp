/*
 * Binds a phone number to the stored account in two requests: one asks for a code, the other sends
 * the number with the code. Each tap checks the input, sends its request and returns; the answer
 * comes later to OnKivSDKResult, which tells the two apart by message id. A request refused at
 * once goes through the same failure method as a failed answer, so the clean-up sits in one place.
 * A successful binding posts a notification and closes the screen.
 */
#include "app/account/BindPhoneVC.h"

#include <string>
#include <vector>

#include "app/account/AccountRules.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/api/AccountMsgIds.h"

using namespace platform;

namespace {
// The account's stored name and password, read at each tap.
std::string Stored(const char* key) {
    // A missing value becomes empty text and is sent as such.
    return UserDefaults::Standard().StringForKey(key).value_or("");
}
}  // namespace

void BindPhoneVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    _ifEditing = false;
    View& root = *GetView();
    // The clear button's handler uses the text fields, which do not exist yet; createInputView
    // makes them before this method returns, so no tap can come in between on the main thread.
    AccountFrame::AddBackground(root, weak_from_this(), [this] { btnClearClicked(); });
    AccountFrame::AddTitleBar(root, TS_KEY("Mobile_phone_binding"), 20, weak_from_this(),
                              [this] { leftAction(); });
    createInputView();
}

void BindPhoneVC::createInputView() {
    _bg = AccountFrame::MakeFormPanel(weak_from_this(), [this] { btnClearClicked(); });

    auto self = std::dynamic_pointer_cast<BindPhoneVC>(shared_from_this());
    _txPhoneNum = AccountFrame::MakeField({50, 50, 220, 40}, "MZ_Phone.png", TS_KEY("Enter_your_phone"),
                                          Color::RGB(235, 169, 160));
    _txPhoneNum->SetDelegate(std::weak_ptr<TextFieldDelegate>(self));
    _bg->AddSubview(_txPhoneNum);

    _btnGetID = std::make_shared<Button>(Rect{180, 100, 90, 30});
    _btnGetID->SetTitle(GUI::GUI_TS("get_captcha"));
    _btnGetID->SetTitleColor(Color::White());
    _btnGetID->SetTitleFont(Font::System(12));
    _btnGetID->SetBackgroundImage("MZ_Code_BG_Enabled.png");
    _btnGetID->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnGetIDClidked(); });
    _bg->AddSubview(_btnGetID);
    // No reminders here, and the pressed look stays as it is.
    _countdown = std::make_shared<CodeCountdown>(_btnGetID);

    _txIDCode = AccountFrame::MakeField({50, 100, 120, 30}, nullptr, TS_KEY("hint_captcha"),
                                        Color::RGB(233, 166, 158));
    _txIDCode->SetTag(10101);
    _txIDCode->SetDelegate(std::weak_ptr<TextFieldDelegate>(self));
    _bg->AddSubview(_txIDCode);

    _btnBind = std::make_shared<Button>(Rect{50, 160, 220, 40});
    _btnBind->SetTitle(GUI::GUI_TS("Bind_Phone"));
    _btnBind->SetTitleColor(Color::White());
    _btnBind->SetBackgroundImage("MZ_Login_Login.png");
    _btnBind->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnRegisterClicekd(); });
    _bg->AddSubview(_btnBind);
    // Attached after the background, so the form lies over the full-screen clear button.
    GetView()->AddSubview(_bg);
}

void BindPhoneVC::btnGetIDClidked() {
    _txPhoneNum->ResignFirstResponder();
    _txIDCode->ResignFirstResponder();
    // While the 120 ticks run, a tap only takes the focus from the fields; no second code is asked
    // for.
    if (_countdown->Receiving()) return;
    const std::string phone = _txPhoneNum->Text();
    if (!AccountRules::PhoneAccepted(phone)) {
        Context().Errors().Showmessage(GUI::GUI_TS("error_PhoneNumber"));
        return;
    }
    const std::string name = Stored("LOGIN_NAME"), pwd = Stored("LOGIN_PASSWORD");
    const int ret = KIV_SysSendBindingPhoneCode(MsgHandle(), phone.c_str(), name.c_str(), pwd.c_str(), kSeq);
    ProgressHud::Shared().Show("", HudMask::Clear);
    // Started before ret is looked at, because CodeRequestFailed ends the countdown; the other way
    // round, a refused request would leave the button locked for two minutes.
    _countdown->Start();
    // A request that could not be posted gets no answer: end it as a failed one.
    if (ret < 0) CodeRequestFailed(ret, nullptr);
}

void BindPhoneVC::btnRegisterClicekd() {
    const std::string phone = _txPhoneNum->Text(), code = _txIDCode->Text();
    if (!AccountRules::PhoneAccepted(phone)) {
        Context().Errors().ShowError_(GUI::GUI_TS("error_PhoneNumber"));
        return;
    }
    // The code is tested here only for being empty; whether it is the right one shows in the
    // answer.
    if (code.empty()) {
        Context().Errors().Showmessage(GUI::GUI_TS("hint_captcha"));
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Clear);
    const std::string name = Stored("LOGIN_NAME"), pwd = Stored("LOGIN_PASSWORD");
    const int ret =
        KIV_SysBindingPhone(MsgHandle(), name.c_str(), pwd.c_str(), phone.c_str(), code.c_str(), kSeq);
    if (ret < 0) BindFailed(ret, nullptr);
}

void BindPhoneVC::getCodeBtnResign() {
    _countdown->Finish();
}

void BindPhoneVC::CodeRequestFailed(int code, const char* text) {
    // The error display also dismisses the busy indicator.
    Context().Errors().ShowNError(code, text, std::nullopt);
    // Ends the resend delay, so the person can ask again at once.
    getCodeBtnResign();
    _txPhoneNum->ResignFirstResponder();
    _txIDCode->ResignFirstResponder();
}

// The countdown is left alone: a wrong code can be corrected and sent again while the resend delay
// goes on.
void BindPhoneVC::BindFailed(int code, const char* text) {
    ProgressHud::Shared().Dismiss();
    Context().Errors().ShowNError(code, text, std::nullopt);
}

// A negative param1 means failure for both requests; messages with other ids are ignored.
void BindPhoneVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id == EMSG_SYS_SEND_BINDING_PHONE_CODE) {
        if (msg->param1 < 0) {
            CodeRequestFailed(msg->param1, msg->szStr);
            return;
        }
        // The countdown keeps running after a success, as the wait before another code can be
        // asked for.
        ProgressHud::Shared().Dismiss();
        _txPhoneNum->ResignFirstResponder();
        _txIDCode->ResignFirstResponder();
        return;
    }
    if (msg->id != EMSG_SYS_BINDING_PHONE) return;
    if (msg->param1 < 0) {
        BindFailed(msg->param1, msg->szStr);
        return;
    }
    ProgressHud::Shared().Dismiss();
    // The alert has no delegate, so it needs nothing from the screen that is dismissed below.
    auto a =
        std::make_shared<AlertView>("", GUI::GUI_TS("Bind_Phone_Success"), std::weak_ptr<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
    // Set before the notification is posted, so an observer that reads the account type finds the
    // new one.
    Context().Marks().setCurAccountType(1);
    NotificationCenter::Default().Post(AppNotification::kBindPhoneSuccess);
    DismissViewController(true);
}

// Shared by two clear buttons, the background's and the panel's, so a tap beside the fields ends
// editing in either place.
void BindPhoneVC::btnClearClicked() {
    _txPhoneNum->ResignFirstResponder();
    _txIDCode->ResignFirstResponder();
}

void BindPhoneVC::leftAction() {
    // A running countdown goes on and ends by itself.
    DismissViewController(true);
}
