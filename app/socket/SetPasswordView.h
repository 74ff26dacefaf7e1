// A pop-up over a whole screen that asks for the old password, the new one
// and the new one again, and hands them to its owner through its block:
// "Confirm" with two equal new entries gives (true, old, new), "Cancel"
// gives (false, none, none). It does no device work and never removes
// itself: the owner calls myDismiss. The entries are secure (bullets).
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Views.h"

class SetPasswordView : public platform::View, public platform::TextFieldDelegate {
public:
    using Block = std::function<void(bool confirmed, const std::optional<std::string>& oldPassword,
                                     const std::optional<std::string>& newPassword)>;

    // The frame is not used: the pop-up covers the screen below the status bar.
    static std::shared_ptr<SetPasswordView> initWithFrame(platform::Rect frame);
    const char* Kind() const override { return "SetPasswordView"; }

    void setSetPasswordBlock(Block block) { SetPasswordBlock = std::move(block); }
    void myShowInView(platform::View& view);
    void myDismiss();
    void btnCancelClicked();
    void btnConfirmClicked();
    bool ShouldReturn(platform::TextField& f) override;

private:
    friend class PasswordPopupProbe;

    SetPasswordView();
    void Build();

    std::shared_ptr<platform::View> myContentView;
    std::shared_ptr<platform::TextField> txOldPW, txNewPW, txCFPW;
    std::shared_ptr<platform::Button> btnCancel, btnConfirm;
    Block SetPasswordBlock;
};
