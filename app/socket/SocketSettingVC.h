// The compact settings list of the smart socket in use (its serial comes
// from the application's current device): the night light's motion switch
// ("PowerSocket.Light" "MotionTurnON"), the WeChat QR code, the energy
// statistics, the appliance power pop-up, a foldable "general" group with
// the password change, and the device information. Presented modally;
// main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/socket/SocketSettingCell.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class SetPasswordView;
class SetPowerView;

class SocketSettingVC : public ConfigControllerBase,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate {
public:
    static constexpr const char* kLight = "PowerSocket.Light";
    static constexpr const char* kWorkRecord = "PowerSocket.WorkRecord";
    static constexpr const char* kModify = "ModifyPassword";

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnSetConfig(CfgParam*) override {}

    int NumberOfSections(platform::TableView&) override { return static_cast<int>(devArray.size()); }
    int NumberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

    void myUnfoldTableView();
    void myFoldTableView();
    // The motion switch of row (0, 0) changed to |on|.
    void MotionChanged(bool on);
    // The appliance power pop-up's answer.
    void SetPower(bool confirmed, double power);
    // The password pop-up's answer.
    void SetPassword(bool confirmed, const std::optional<std::string>& oldPassword,
                     const std::optional<std::string>& newPassword);

    // The write texts: {"SessionID" (when the last read gave one), "Name",
    // name: inner}; the motion write compact, the power write pretty-printed.
    static std::string MotionText(const platform::PValue::Dict& light, bool on);
    static std::string PowerText(const platform::PValue::Dict& light, double power);

private:
    friend class SocketSettingProbe;
    void btnBackClicked();

    ModifyPassword mPsw;
    std::shared_ptr<platform::TableView> devInfoTV;
    // Rows per section; each row a dictionary with "Title" (and the motion
    // row's "MotionTurnON").
    std::vector<std::vector<platform::PValue::Dict>> devArray;
    bool ifExpand = false;
    platform::PValue::Dict lightInfoDic;
    std::string devID;
    std::weak_ptr<SetPowerView> powerView;
    std::weak_ptr<SetPasswordView> passwordView;

    void ShowProgress();
};
