/*
 * Runs a password change in two exchanges with the device. Save checks the two new entries against
 * each other and then reads the user list; the answer arrives in OnGetConfig, which checks the old
 * password's hash and posts the change; the reply to that is judged in OnKivSDKResult, which
 * updates the stored record and closes the screen. Both exchanges go through the one config list
 * of the base class, which is emptied before each. sentPassword_ carries the new password from the
 * second step to the third, and a failure leaves the screen open for another try.
 */
#include "app/settings/SetPasswordViewController.h"

#include <cstring>

#include "app/records/DeviceRecords.h"
#include "app/settings/JsonText.h"
#include "app/settings/SettingsBar.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {
constexpr const char* kUsers = "Users";
constexpr const char* kModify = "ModifyPassword";
constexpr int kRetOk = 100;
constexpr double kPageWidth = 320;
constexpr double kFieldWidth = 280;
const Color kWarning = Color::RGB(246, 99, 69);

std::string Hash(const std::string& password) {
    // The buffer is zeroed and has room for eight hash characters and a terminator; the result is
    // exactly eight long, so it can be compared with the hash the device lists.
    char out[9] = {};
    KIV_DevPasswordHash(password.c_str(), out, sizeof out);
    return std::string(out, 8);
}

std::shared_ptr<Label> Prompt(double top, const std::string& text) {
    const Font font = Font::System(12);
    // The height comes from the wrapped text, so a longer translation makes a taller label, and
    // callers place the next item from its MaxY().
    const Size s = MeasureText(text, font, kFieldWidth);
    auto l = std::make_shared<Label>(Rect{20, top, kFieldWidth, s.height}, text);
    l->SetFont(font);
    l->SetNumberOfLines(0);
    return l;
}
}  // namespace

SetPasswordViewController::SetPasswordViewController() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

std::string SetPasswordViewController::ModifyPasswordText(const std::string& newHash,
                                                          const std::string& oldHash,
                                                          const std::string& user) {
    return std::string(
               "{\"Name\":\"ModifyPassword\", \"ModifyPassword\":{\"EncryptType\":\"MD5\",\"NewPassWord\":") +
           JsonQuoted(newHash) + ",\"PassWord\":" + JsonQuoted(oldHash) +
           ",\"UserName\":" + JsonQuoted(user) + "}}";
}

void SetPasswordViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    // The serial may still have been empty at construction, so it is asked for once more before
    // anything is sent to the device.
    if (AppShared() && deviceMac.empty()) deviceMac = AppShared()->PushSerial();
    GetView()->SetBackgroundColor(Color::White());
    createBackView();
    createNav();
}

void SetPasswordViewController::createNav() {
    GetView()->AddSubview(MakeSettingsBar(
        weak_from_this(), GUI::GUI_TS("Modify_pwd"), [this] { btnBackClicked(); },
        [this] { btnSaveClicked(); }));
}

std::shared_ptr<TextField> SetPasswordViewController::AddPasswordRow(double top, int tag,
                                                                     const char* placeholder) {
    auto frame = std::make_shared<TextField>(Rect{20, top, kFieldWidth, 40});
    // This disabled field only draws the border; input goes to the second field, which starts at
    // 60 to leave room for the lock.
    frame->SetEnabled(false);
    frame->SetBorderWidth(1);
    frame->SetBorderColor(Color::RGB(206, 206, 206));
    backView->AddSubview(frame);
    backView->AddSubview(std::make_shared<ImageView>(Rect{25, top + 5, 30, 30}, "lock_password.png"));
    auto field = std::make_shared<TextField>(Rect{60, top, 230, 40});
    field->SetTag(tag);
    field->SetSecureTextEntry(true);
    field->SetPlaceholder(GUI::GUI_TS(placeholder));
    field->SetReturnKeyType(tag == kAgainTag ? "done" : "next");
    field->SetDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(shared_from_this()));
    backView->AddSubview(field);
    return field;
}

void SetPasswordViewController::createBackView() {
    const double height = kScreenHeight - kStatusBarHeight;
    backView = std::make_shared<ScrollView>(Rect{(kScreenWidth - kPageWidth) / 2, 20, kPageWidth, height});
    backView->SetBackgroundColor(Color::White());
    // Content 160 points taller than the view leaves room for the offsets of 40, 80 and 120 that
    // ShouldBeginEditing sets, the largest for the lowest field.
    backView->SetContentSize(Size{kPageWidth, height + 160});
    GetView()->AddSubview(backView);
    double y = 50;
    auto notice =
        std::make_shared<Label>(Rect{20, y, kFieldWidth, 25}, GUI::GUI_TS("Important_Notification"));
    notice->SetFont(Font::Bold(16));
    notice->SetTextColor(kWarning);
    backView->AddSubview(notice);
    y += 30;
    auto prompt = Prompt(y, GUI::GUI_TS("Func_Dev_Modify_Pwd_Prompt"));
    backView->AddSubview(prompt);
    y = prompt->Frame().MaxY() + 10;
    backView->AddSubview(std::make_shared<Label>(Rect{20, y, kFieldWidth, 25}, GUI::GUI_TS("Old_Password")));
    y += 27;
    auto empty = Prompt(y, GUI::GUI_TS("Factory_Pwd_NULL_Prompt"));
    backView->AddSubview(empty);
    y = empty->Frame().MaxY() + 5;
    oldPasswordTF = AddPasswordRow(y, kOldTag, TS_KEY("Input_Old_Pwd"));
    y += 50;
    backView->AddSubview(std::make_shared<Label>(Rect{20, y, kFieldWidth, 25}, GUI::GUI_TS("New_Password")));
    y += 27;
    newPasswordTF = AddPasswordRow(y, kNewTag, TS_KEY("Input_New_Pwd"));
    y += 50;
    backView->AddSubview(std::make_shared<Label>(Rect{20, y, kFieldWidth, 25}, GUI::GUI_TS("New_Password")));
    y += 27;
    EnterPswAgainTF = AddPasswordRow(y, kAgainTag, TS_KEY("Sure_New_Pwd"));
}

bool SetPasswordViewController::ShouldBeginEditing(TextField& f) {
    const double offset = f.Tag() == kOldTag ? 40 : f.Tag() == kNewTag ? 80 : f.Tag() == kAgainTag ? 120 : 0;
    if (offset > 0) backView->SetContentOffset(Point{0, offset}, true);
    return true;
}

bool SetPasswordViewController::ShouldReturn(TextField& f) {
    if (f.Tag() == kOldTag) {
        newPasswordTF->BecomeFirstResponder();
    } else if (f.Tag() == kNewTag) {
        EnterPswAgainTF->BecomeFirstResponder();
    } else {
        f.ResignFirstResponder();
        backView->SetContentOffset(Point{0, 0}, true);
    }
    return true;
}

void SetPasswordViewController::btnBackClicked() {
    DismissViewController(true);
}

void SetPasswordViewController::btnSaveClicked() {
    ProgressHud& hud = ProgressHud::Shared();
    // A visible progress means an exchange may still be under way, so a second touch of Save is
    // ignored.
    if (hud.IsVisible()) return;
    const std::string next = newPasswordTF->Text();
    if (next != EnterPswAgainTF->Text()) {
        hud.ShowError(GUI::GUI_TS("Twice input the new password is not the same"));
        return;
    }
    // The limit is inclusive: 15 characters pass and 16 are refused.
    if (CharCount(next) > kMaxPasswordChars) {
        hud.ShowError(GUI::GUI_TS("Password_length_less_than_15"));
        return;
    }
    oldPasswordTF->ResignFirstResponder();
    newPasswordTF->ResignFirstResponder();
    hud.Show("", HudMask::Black);
    auto users = std::make_shared<CfgParam>(kUsers, deviceMac, -1, &usInfo, true, false);
    users->setSet(false);
    // A failed earlier try can leave its change entry in the list; emptying it first makes this
    // GetConfig ask for the user list alone.
    RemoveAllConfig();
    AddConfig(users);
    GetConfig();
}

void SetPasswordViewController::OnGetConfig(CfgParam* p) {
    if (!p || p->Name() != kUsers) return;
    if (p->ErrorCode() < 1) {
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()), "", std::nullopt);
        return;
    }
    // Without a user there is nothing to check the old password against.
    UserInfos* first = usInfo.userList.GetAt(0);
    if (!first) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_Failed"));
        return;
    }
    // This hash does two jobs: the typed old password has to match it, and it then goes into the
    // command as the old password.
    const std::string stored = first->Password.Value();
    if (Hash(oldPasswordTF->Text()) != stored) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Old_password_not_correct"));
        return;
    }
    // The command holds only the hash, while the stored device record needs the password itself,
    // so it is kept until the reply.
    sentPassword_ = newPasswordTF->Text();
    mPsw.Parse(ModifyPasswordText(Hash(sentPassword_), stored, kUserName).c_str());
    auto modify = std::make_shared<CfgParam>(kModify, deviceMac, -1, &mPsw, true, false);
    modify->setGet(false);
    RemoveAllConfig();
    AddConfig(modify);
    // A result of 0 is treated as a failed save at once, which replaces the progress instead of
    // waiting for a reply.
    if (SetConfig() == 0) ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
}

void SetPasswordViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    // Answers to other commands, such as the user list, stop here; they were passed to the base
    // class above.
    if (msg->id != EMSG_DEV_SET_CONFIG_JSON || std::strcmp(msg->szStr, kModify) != 0) return;
    ProgressHud& hud = ProgressHud::Shared();
    if (msg->param1 < 0) {
        hud.ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    const auto answer = XValue::ToDictionary(msg->pObject);
    // A delivered reply still has to carry Ret 100; with another value neither the stored record
    // nor the screen changes.
    if (XValue::GetIntValue(answer, "Ret") != kRetOk) {
        hud.ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    StoreDevicePassword(sentPassword_);
    hud.ShowSuccess(GUI::GUI_TS("save_s"));
    DismissViewController(true);
}

void SetPasswordViewController::StoreDevicePassword(const std::string& password) {
    if (!AppShared()) return;
    const SDBDeviceInfo* cur = AppShared()->GetDevInfoByDevId(deviceMac.c_str());
    // Only the device's own record: an empty one would replace it.
    if (!cur || deviceMac.empty() || SDB_TEXT(*cur, Devmac) != deviceMac) return;
    // The lookup gives a read-only record, so a copy is edited; starting from it keeps the
    // device's other fields as they were.
    SDBDeviceInfo rec = *cur;
    CopyLoginPassword(rec, password);
    KIV_SysChangeDevInfo(MsgHandle(), &rec, "", "", 0);
}
