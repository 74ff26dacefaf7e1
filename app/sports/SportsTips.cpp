/*
 * Shows two kinds of tip through tip_ and runs the password question. A tip's answer returns
 * through one of the two btnClicked methods, which stores the check box under that tip's key and
 * closes the tip; the show methods read that key before they build anything. The password alert
 * answers through ClickedButtonAtIndex, which hands the typed text to SavePassword.
 */
#include "app/sports/SportsTips.h"

#include "app/records/DeviceRecords.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {
constexpr const char* kChangePswClosedKey = "MZ_SHOW_ChangePsw_CLOSED";
constexpr const char* k2G3GClosedKey = "MZ_SHOW_2G_3G_RECORD_TIPS_CLOSED";
}  // namespace

void SportsTips::ShowChangePassword(View& in) {
    if (UserDefaults::Standard().BoolForKey(kChangePswClosedKey)) return;
    // A fresh tip each time: a dismissed one has lost its delegate, and an
    // alert is configured once.
    Dismiss();
    tip_ = MZ_PRPB_AlertView::initWithFrame();
    tip_->setMyDelegate(shared_from_this());
    // btnClickedWithBoolValueIfSelected ignores a tip with another tag, so the answer is stored
    // only if this is set.
    tip_->SetTag(kChangePswTipTag);
    tip_->initWithTitle(GUI::GUI_TS("network_prompt"), GUI::GUI_TS("Please_change_Psd"),
                        GUI::GUI_TS("No_Tips_Again"), 1);
    tip_->myShowInView(in);
    in.BringSubviewToFront(tip_.get());
}

bool SportsTips::Show2G3G(View& in) {
    const std::string network = DealInternet::getNetworkStatue();
    // On "3G" with login type 0 and the key unset the tip shows; "4G" returns false and leaves
    // tip_ untouched.
    if (UserDefaults::Standard().BoolForKey(k2G3GClosedKey) || (network != "2G" && network != "3G") ||
        context_.Marks().getLoginType() != 0)
        return false;
    tip_ = MZ_PRPB_AlertView::initWithFrame();
    tip_->setMyDelegate(shared_from_this());
    tip_->initWithTitle(GUI::GUI_TS("network_prompt"), GUI::GUI_TS("2G_3G_Record_Tips"),
                        GUI::GUI_TS("No_Tips_Again"), 2);
    tip_->myShowInView(in);
    return true;
}

void SportsTips::AskPassword() {
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("modify_e"), GUI::GUI_TS("passEmpty"), weak_from_this(),
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    a->SetAlertViewStyle(AlertViewStyle::SecureTextInput);
    a->SetTag(kPasswordAlertTag);
    a->Show();
}

void SportsTips::SavePassword(const std::string& typed) {
    // The HUD stays up after this call; the screen's EMSG_SYS_CHANGEDEVINFO handler replaces or
    // dismisses it when the save is answered.
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Black);
    // At most 15 bytes, never half a character, then zeros; never logged.
    SaveCurrentDevicePassword(msgHandle_(), typed, 0);
}

void SportsTips::Dismiss() {
    if (tip_) tip_->myDismiss();
}

void SportsTips::BringToFront() {
    // tip_ still points at the tip after Dismiss, hence the superview test besides the null test.
    if (tip_ && tip_->Superview()) tip_->Superview()->BringSubviewToFront(tip_.get());
}

void SportsTips::btnClickedWithBoolValueIfSelected(bool selected) {
    if (!tip_ || tip_->Tag() != kChangePswTipTag) return;
    UserDefaults::Standard().SetBool(kChangePswClosedKey, selected);
    UserDefaults::Standard().Synchronize();
    tip_->myDismiss();
}

void SportsTips::btnClickedWithBoolValueIfSelectedAndOperation(bool selected, bool) {
    UserDefaults::Standard().SetBool(k2G3GClosedKey, selected);
    UserDefaults::Standard().Synchronize();
    Dismiss();
}

void SportsTips::ClickedButtonAtIndex(AlertView& alert, int index) {
    // Index 1 is "OK", the button after Cancel; Cancel saves nothing.
    if (alert.Tag() == kPasswordAlertTag && index == 1) SavePassword(alert.TextFieldText());
}
