/*
 * Lays out the password form and carries one change through from tap to answer. Save compares the
 * new entries, builds the command text, parses it into mPsw and hands that to the base class to
 * send, then shows a blocking indicator. The answer arrives later in OnKivSDKResult, which
 * replaces the indicator with an error or a success message and closes the screen only on success.
 * The shared indicator also serves as the busy flag between the two steps.
 */
#include "app/socket/SocketSetPasswordViewController.h"

#include <cstring>

#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

constexpr const char* kModify = "ModifyPassword";
constexpr int kRetOk = 100;
constexpr double kPanelWidth = 320;
constexpr double kItemWidth = 280;

// The left margin of 20 and kItemWidth of 280 leave another 20 at the right of the 320-point
// panel.
std::shared_ptr<Label> Text(double top, const std::string& text, Font font, double height) {
    auto l = std::make_shared<Label>(Rect{20, top, kItemWidth, height}, text);
    l->SetFont(font);
    return l;
}

// A prompt as high as its text for the panel's width, at most 200 points.
std::shared_ptr<Label> Prompt(double top, const std::string& text) {
    // Measuring has to use the same font and width as the label made by Text, or the height would
    // not fit the wrapped lines.
    const Font font = Font::System(12);
    double h = MeasureText(text, font, kItemWidth).height;
    if (h > 200) h = 200;
    auto l = Text(top, text, font, h);
    l->SetTextColor(Color::Gray(0.67));
    l->SetNumberOfLines(0);
    return l;
}

}  // namespace

// The buffer has room for 8 characters and the closing zero; the explicit length makes the result
// 8 characters long in every case.
std::string SocketSetPasswordViewController::Hash(const std::string& password) {
    char out[9] = {};
    KIV_DevPasswordHash(password.c_str(), out, sizeof out);
    return std::string(out, 8);
}

// Joins the JSON by hand without escaping, which works only while the inserted parts hold no
// quotes or backslashes. The typed passwords themselves therefore enter only as hashes. The user
// name falls back to "admin" when the record has none.
std::string SocketSetPasswordViewController::CommandText(const std::string& oldPassword,
                                                         const std::string& newPassword) {
    // The hashes are letters and digits only, and so is the user name.
    const std::string user = DeviceInfomation().loginName.value_or("admin");
    return std::string("{\"Name\":\"ModifyPassword\",\"ModifyPassword\":{\"EncryptType\":\"MD5\",") +
           "\"NewPassWord\":\"" + Hash(newPassword) + "\",\"PassWord\":\"" + Hash(oldPassword) +
           "\",\"UserName\":\"" + user + "\"}}";
}

void SocketSetPasswordViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    // Read once on load, so a save goes to the device that was in use when the screen opened;
    // without a shared app object the serial is empty.
    deviceMac = AppShared() ? AppShared()->PushSerial() : "";
    const double W = kScreenWidth;
    auto v = GetView();
    v->SetBackgroundColor(Color::White());

    auto bar = std::make_shared<ImageView>(Rect{0, kStatusBarHeight, W, 40}, "WhiteNav.png");
    // The back and save buttons lie inside this image view and can be tapped only while it takes
    // touches itself.
    bar->SetUserInteractionEnabled(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->SetImage("black_back.png");
    back->AddTarget(weak, kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(back);
    auto title = std::make_shared<Label>(Rect{(W - 180) / 2, 5, 180, 30}, GUI::GUI_TS("Modify_pwd"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto save = std::make_shared<Button>(Rect{W - 70, 0, 60, 40});
    save->SetTitle(GUI::GUI_TS("Save"));
    save->SetTitleColor(Color::Black());
    save->AddTarget(weak, kTouchUpInside, [this](Control&) { btnSaveClicked(); });
    bar->AddSubview(save);
    v->AddSubview(bar);

    const double top = kStatusBarHeight + 40;
    auto panel = std::make_shared<View>(Rect{(W - kPanelWidth) / 2, top, kPanelWidth, kScreenHeight - top});
    panel->SetBackgroundColor(Color::RGB(230, 230, 230));
    v->AddSubview(panel);
    double y = 10;
    panel->AddSubview(Text(y, GUI::GUI_TS("Important_Notification"), Font::Bold(16), 30));
    y += 30;
    auto prompt = Prompt(y, GUI::GUI_TS("Func_Dev_Modify_Pwd_Prompt"));
    panel->AddSubview(prompt);
    // The prompts' heights depend on the language's text, so the next row starts where the
    // prompt's frame ends: one placed at 40 and 45 points high puts the next label at 85.
    y = prompt->Frame().MaxY();
    panel->AddSubview(Text(y, GUI::GUI_TS("Old_Password"), Font::System(17), 40));
    y += 40;
    auto factory = Prompt(y, GUI::GUI_TS("Factory_Pwd_NULL_Prompt"));
    panel->AddSubview(factory);
    y = factory->Frame().MaxY();
    oldPasswordTF = Field(y, kOldTag, "Input_Old_Pwd");
    panel->AddSubview(oldPasswordTF);
    y += 40;
    panel->AddSubview(Text(y, GUI::GUI_TS("New_Password"), Font::System(17), 40));
    y += 40;
    newPasswordTF = Field(y, kNewTag, "Input_New_Pwd");
    panel->AddSubview(newPasswordTF);
    y += 40;
    panel->AddSubview(Text(y, GUI::GUI_TS("New_Password"), Font::System(17), 40));
    y += 40;
    EnterPswAgainTF = Field(y, kAgainTag, "Input_New_Pwd");
    panel->AddSubview(EnterPswAgainTF);
}

// The tag tells ShouldReturn which field it was called for. The screen must already be owned by a
// shared_ptr, as shared_from_this is used for the delegate.
std::shared_ptr<TextField> SocketSetPasswordViewController::Field(double top, int tag,
                                                                  const char* placeholder) {
    auto f = std::make_shared<TextField>(Rect{20, top, kItemWidth, 40});
    f->SetTag(tag);
    f->SetBorderWidth(1);
    f->SetBorderColor(Color::Black());
    f->SetSecureTextEntry(true);
    f->SetPlaceholder(GUI::GUI_TS(placeholder));
    f->SetDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(shared_from_this()));
    return f;
}

// Return walks from the old password to the new one and on to the repeated one, where it puts the
// keyboard away.
bool SocketSetPasswordViewController::ShouldReturn(TextField& f) {
    if (f.Tag() == kOldTag)
        newPasswordTF->BecomeFirstResponder();
    else if (f.Tag() == kNewTag)
        EnterPswAgainTF->BecomeFirstResponder();
    else
        f.ResignFirstResponder();
    return true;
}

void SocketSetPasswordViewController::btnBackClicked() {
    DismissViewController(true);
}

void SocketSetPasswordViewController::btnSaveClicked() {
    ProgressHud& hud = ProgressHud::Shared();
    // A visible indicator means a save is still waiting for its answer, so a second tap must not
    // send another. The indicator is shared, so one shown by other code blocks the save too.
    if (hud.IsVisible()) return;
    if (newPasswordTF->Text() != EnterPswAgainTF->Text()) {
        hud.ShowError(GUI::GUI_TS("Twice input the new password is not the same"));
        return;
    }
    oldPasswordTF->ResignFirstResponder();
    newPasswordTF->ResignFirstResponder();
    mPsw.Parse(CommandText(oldPasswordTF->Text(), newPasswordTF->Text()).c_str());
    // The entry is given the address of mPsw, which is why that is a member: a local object would
    // be gone before the answer comes.
    auto entry = std::make_shared<CfgParam>(mPsw.name.c_str(), deviceMac, -1, &mPsw, true, false);
    entry->setGet(false);
    // Clears what an earlier try left in the list, so that this save goes out with its own entry
    // alone.
    RemoveAllConfig();
    AddConfig(entry);
    if (SetConfig() == 0) {
        // Nothing went out: no answer would take the indicator away.
        hud.ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    // Stays up until OnKivSDKResult replaces it with the outcome.
    hud.Show("", HudMask::Black);
}

// The base class sees each message first. Past the filter, only answers to the set command named
// "ModifyPassword" touch the indicator; other messages, and ones without a name, are left alone.
void SocketSetPasswordViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    if (!msg || msg->id != EMSG_DEV_SET_CONFIG_JSON || !msg->szStr || std::strcmp(msg->szStr, kModify) != 0)
        return;
    ProgressHud& hud = ProgressHud::Shared();
    // A negative param1 means the request itself failed, so the answer's body isn't read.
    if (msg->param1 < 0) {
        hud.ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    const auto answer = XValue::ToDictionary(msg->pObject);
    // The device can refuse a request that arrived well; any code but 100 counts as a failure and
    // leaves the form open with its entries.
    if (XValue::GetIntValue(answer, "Ret") != kRetOk) {
        hud.ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    hud.ShowSuccess(GUI::GUI_TS("save_s"));
    DismissViewController(true);
}
