// SportsTips: the sports camera screen's tips and its password question.
// The empty password's tip asks to change it, the 2G/3G tip warns before
// the recordings play over a phone network (each with its "no tips again"
// box, kept in the user defaults), and the camera's refusal of the stored
// password asks for it in a secure alert and saves what was typed into the
// device list (at most 15 bytes, never half a character, never logged).
// One tip is open at a time. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "platform/Alerts.h"
#include "platform/Views.h"

class AppContext;

class SportsTips : public MZ_PRPB_AlertView_Delegate,
                   public platform::AlertViewDelegate,
                   public std::enable_shared_from_this<SportsTips> {
public:
    static constexpr int kPasswordAlertTag = 15;
    static constexpr int kChangePswTipTag = 100;

    // |context| is the screen's; |msgHandle| its result window (the save's
    // answer goes there).
    SportsTips(AppContext& context, std::function<int()> msgHandle)
        : context_(context), msgHandle_(std::move(msgHandle)) {}

    // The empty password's tip over |in|, unless a person closed it for good.
    void ShowChangePassword(platform::View& in);
    // The 2G/3G tip over |in| when the phone is on such a network, logged in
    // through the cloud and the tip not closed for good; true when shown.
    bool Show2G3G(platform::View& in);
    // The secure question for the camera's password.
    void AskPassword();
    // Saves |typed| as the camera's password in the device list.
    void SavePassword(const std::string& typed);

    // The open tip closes; the open tip stays above its superview's others.
    void Dismiss();
    void BringToFront();
    const MZ_PRPB_AlertView* Tip() const { return tip_.get(); }

    // MZ_PRPB_AlertView_Delegate: confirm and cancel with the check box.
    void btnClickedWithBoolValueIfSelected(bool selected) override;
    void btnClickedWithBoolValueIfSelectedAndOperation(bool selected, bool operation) override;
    // AlertViewDelegate: the password question's "OK".
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    AppContext& context_;
    std::function<int()> msgHandle_;
    std::shared_ptr<MZ_PRPB_AlertView> tip_;
};
