// The hidden service screen of a smart socket: its debug mode (four
// exclusive choices, "PowerSocket.Debug" "Debug" 0-3) and a restart
// ("PowerSocket.Reboot"). Reads the mode when it opens; a choice or the
// restart is written at once and a successful write closes the screen.
// Presented without animation by the about screen; main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "platform/PList.h"
#include "platform/Views.h"

class DebugVC : public BaseViewController, public KivResultHandler {
public:
    static constexpr const char* kDebug = "PowerSocket.Debug";
    static constexpr const char* kReboot = "PowerSocket.Reboot";

    // |devID|: the socket, handed over by its information screen.
    explicit DebugVC(std::string devID = {}) : DvID(std::move(devID)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void createNavigationBar();
    void AddDebug();
    void GBAction() { Choose(0); }
    void LSAction() { Choose(1); }
    void KQActiont() { Choose(2); }
    void CSAction() { Choose(3); }
    void CQAction();
    void LingrefreshUIWithDictionary(const platform::PValue* dic);

    // The write text of a configuration: {"name", "SessionID": "0x3482", name: inner}.
    static std::string WriteText(const char* name, const platform::PValue& inner);

private:
    friend class DebugProbe;
    void btnBackClicked();

    std::string DvID;
    std::shared_ptr<platform::Button> GBbut, LSbUt, KQbut, CSBut;
    std::shared_ptr<platform::Button> restartBtn;

    void Choose(int mode);
    // Selects the button of |mode| (0-3) and deselects the others.
    void Select(int mode);
    bool closing_ = false;
};
