/*
 * Builds the four-field form, checks it, sends one change request and handles its answer. The
 * account and new password that were sent wait in pendingUser_ and pendingPassword_, and the
 * phone's stored copies are rewritten from them once a non-negative answer arrives. A refused call
 * and a negative answer both end in ChangeFailed, which drops the pending pair and leaves the
 * screen open. The focus callbacks and ifEditing move the panel up for the keyboard and back.
 */
#include "app/account/MZChangePasswordVC.h"

#include <vector>

#include "app/account/AccountFrame.h"
#include "app/account/AccountRules.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/PList.h"
#include "platform/Storage.h"
#include "sdk/api/AccountMsgIds.h"

using namespace platform;

namespace {
// The delegate is empty, so the alert has no tie to the screen and can be raised while the screen
// is being closed.
void ShowAlert(const std::string& title, const std::string& message) {
    auto a = std::make_shared<AlertView>(title, message, std::weak_ptr<AlertViewDelegate>(),
                                         GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
}
}  // namespace

std::string MZChangePasswordVC::HistoryFile() {
    return Sandbox::Current().Library() + "/user_history/user_History.plist";
}

// Each place is matched against the user separately, so another account's remembered password is
// left alone.
void MZChangePasswordVC::StoreChangedPassword(const std::string& user, const std::string& password) {
    UserDefaults& d = UserDefaults::Standard();
    // A missing name reads as "", which would match an empty user; OnKivSDKResult therefore calls
    // this only with a non-empty one.
    if (d.StringForKey("LOGIN_NAME").value_or("") == user) d.SetString("LOGIN_PASSWORD", password);
    // Replaces an existing "MZ_PASSWORD" but never creates one, so a password that was not
    // remembered stays that way.
    if (d.StringForKey("MZ_USERNAME").value_or("") == user && d.StringForKey("MZ_PASSWORD"))
        d.SetString("MZ_PASSWORD", password);
    d.Synchronize();
    LoginSession& session = Context().Session();
    // A login state without a user name also takes the new password; only one naming a different
    // user is skipped.
    if (!session.UserName() || *session.UserName() == user) session.SetPassword(password);

    const std::string file = HistoryFile();
    std::optional<PValue> history = ReadPlistFile(file);
    // With no readable array there is no history to update; the defaults and the login state have
    // already been changed by now.
    if (!history || history->type() != PValue::Type::Array) return;
    bool changed = false;
    // Edits the loaded list in place and stops at the first match: for entries a, b, b and user b
    // only the second entry changes. Malformed entries are passed over but kept when the list is
    // written back.
    for (PValue& entry : history->MutableArray()) {
        if (entry.type() != PValue::Type::Dict) continue;
        const PValue* name = entry.Find("UserName");
        if (!name || name->type() != PValue::Type::String || name->Bytes() != user) continue;
        entry.MutableDict()["Password"] = PValue(password);
        changed = true;
        break;
    }
    // The history holds passwords: owner-only.
    if (changed) WritePlistFile(file, *history, 0600);
}

void MZChangePasswordVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    ifEditing = false;
    View& root = *GetView();
    AccountFrame::AddBackground(root, weak_from_this(), [this] { btnClearClicked(); });
    AccountFrame::AddTitleBar(
        root, "Modify_User_Pwd_Title", 20, weak_from_this(), [this] { leftAction(); }, 300, 24);
    createInputView();
    ShowAlert(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Password_Tips"));
}

void MZChangePasswordVC::createInputView() {
    bg = AccountFrame::MakeFormPanel(weak_from_this(), [this] { btnClearClicked(); });

    const Color hint = Color::RGB(235, 169, 160);
    txUserName =
        AccountFrame::MakeField({50, 0, 220, 40}, "MZ_Login_User.png", TS_KEY("Enter_user_name"), hint);
    txUserName->SetTag(11);
    txUserName->SetText(UserDefaults::Standard().StringForKey("LOGIN_NAME").value_or(""));
    // Locked, so the request is for the stored login name; if none is stored, checkInputMessage
    // refuses the empty field.
    txUserName->SetEnabled(false);
    txPassword1 =
        AccountFrame::MakeField({50, 50, 220, 40}, "MZ_Login_Lock.png", TS_KEY("Old_Password"), hint);
    txPassword2 =
        AccountFrame::MakeField({50, 100, 220, 40}, "MZ_Login_Lock.png", TS_KEY("New_Password"), hint);
    txPassword3 =
        AccountFrame::MakeField({50, 150, 220, 40}, "MZ_Login_Lock.png", TS_KEY("New_Password"), hint);
    auto self = std::dynamic_pointer_cast<MZChangePasswordVC>(shared_from_this());
    for (auto& f : {txUserName, txPassword1, txPassword2, txPassword3}) {
        if (f != txUserName) f->SetSecureTextEntry(true);
        // Held weakly because the screen owns the fields; a strong pointer back would keep both
        // alive for good.
        f->SetDelegate(std::weak_ptr<TextFieldDelegate>(self));
        bg->AddSubview(f);
    }
    btnConfirm = std::make_shared<Button>(Rect{50, 200, 220, 40}, ButtonType::Custom);
    btnConfirm->SetBackgroundImage("MZ_Login_Login.png");
    btnConfirm->SetTitle(GUI::GUI_TS("Sure_Modify"));
    btnConfirm->SetTitleColor(Color::White());
    btnConfirm->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnRegisterClicekd(); });
    bg->AddSubview(btnConfirm);
    GetView()->AddSubview(bg);
}

bool MZChangePasswordVC::checkInputMessage() {
    if (txUserName->Text().empty() || txPassword3->Text().empty()) {
        ShowAlert(GUI::GUI_TS("warning"), GUI::GUI_TS("Info_Error1"));
        return false;
    }
    // Also catches an empty new password, since the confirmation is known to be non-empty here: ""
    // against "abc" fails as different.
    if (txPassword2->Text() != txPassword3->Text()) {
        Context().Errors().Showmessage(GUI::GUI_TS("password_not_same"));
        return false;
    }
    // The two new entries are equal by now, so comparing the old password with either gives the
    // same result.
    if (txPassword1->Text() == txPassword3->Text()) {
        Context().Errors().Showmessage(GUI::GUI_TS("Password_Could_Not_The_Same"));
        return false;
    }
    return true;
}

void MZChangePasswordVC::btnRegisterClicekd() {
    if (!checkInputMessage()) return;
    if (!AccountRules::PasswordAccepted(txPassword2->Text())) {
        Context().Errors().Showmessage(GUI::GUI_TS("Password_Tips"));
        return;
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Modify_User_Pwd_Title"));
    // Copied before the call because the fields can change before the answer, and the stored
    // password must be the one sent.
    pendingUser_ = txUserName->Text();
    pendingPassword_ = txPassword2->Text();
    const int ret = KIV_SysChangePwd(MsgHandle(), pendingUser_.c_str(), txPassword1->Text().c_str(),
                                     pendingPassword_.c_str(), kSeq);
    if (ret < 0) ChangeFailed(ret, nullptr);
}

// Text is null when the call itself was refused, as there is then no answer message to show.
void MZChangePasswordVC::ChangeFailed(int code, const char* text) {
    pendingUser_.clear();
    pendingPassword_.clear();
    ProgressHud::Shared().Dismiss();
    Context().Errors().ShowNError(code, text, std::nullopt);
}

void MZChangePasswordVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_EDIT_PWD_ZV) return;
    if (msg->param1 < 0) {
        ChangeFailed(msg->param1, msg->szStr);
        return;
    }
    ProgressHud::Shared().Dismiss();
    // Empty after a failure or an answer already handled, so such a message cannot write a blank
    // password over the stored ones.
    if (!pendingUser_.empty()) StoreChangedPassword(pendingUser_, pendingPassword_);
    pendingUser_.clear();
    pendingPassword_.clear();
    // The success alert waits for the dismissal to finish, and its lambda captures nothing, so it
    // does not need the closed screen.
    DismissViewController(true, [] { ShowAlert("", GUI::GUI_TS("Modify_pwd_success")); });
}

void MZChangePasswordVC::btnClearClicked() {
    for (auto& f : {txUserName, txPassword1, txPassword2, txPassword3}) f->ResignFirstResponder();
    // Skipped when DidEndEditing has already lowered the panel and cleared the flag.
    if (ifEditing) View::Animate(0.3, [this] { bg->SetCenter({kScreenWidth / 2, 350}); });
    ifEditing = false;
}

void MZChangePasswordVC::leftAction() {
    DismissViewController(true);
}

void MZChangePasswordVC::DidBeginEditing(TextField&) {
    // Moves the centre from the resting 350 to 280, a lift of 70 points, unless the panel is
    // already up.
    if (!ifEditing) View::Animate(0.3, [this] { bg->SetCenter({kScreenWidth / 2, 280}); });
    ifEditing = true;
}

void MZChangePasswordVC::DidEndEditing(TextField&) {
    View::Animate(0.3, [this] { bg->SetCenter({kScreenWidth / 2, 350}); });
    ifEditing = false;
}

bool MZChangePasswordVC::ShouldReturn(TextField& f) {
    f.ResignFirstResponder();
    return true;
}
