// What a device says about itself: serial (also as a QR code), model,
// versions, build and run time, NAT state and how the phone reaches it; the
// firmware check and the device's upgrade with a progress ring in the
// upgrade row; the factory reset of a sports camera. Opened by the settings
// menu and by the socket settings list (which hands over the accessory's id and name; with the
// name "OPPowerSocketGet" a hidden entry over the QR code opens DebugVC on
// its fifth touch). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "platform/Alerts.h"
#include "platform/Image.h"
#include "platform/RingProgress.h"
#include "platform/TableView.h"
#include "sdk/api/KivConfig.h"

class AboutSettingViewController : public ConfigControllerBase,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public platform::AlertViewDelegate {
public:
    static constexpr const char* kSocketName = "OPPowerSocketGet";
    static constexpr int kTagUpgrade = 101, kTagReset = 102, kTagResetDone = 103, kTagUpgraded = 111;

    // |devID| and |name|: the accessory the socket settings list opens it
    // for (empty for the device in use).
    explicit AboutSettingViewController(std::string devID = {}, std::string name = {});

    void ViewDidLoad() override;
    void btnBackClicked();
    void ActionDebug();
    void checkUpState(const std::string& serial);
    void createCode(const std::string& text);
    // "1day0hour0minute" style text of |minutes| (keys translated).
    static std::string getRunTime(int minutes);
    // The text key of a "NatStatus" value ("" for an unknown one).
    static const char* NatStatusKey(const std::string& status);
    void setprogress(double fraction);
    void btnReSettingClicked();

    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(titleArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 45; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    int UpgradeRow() const { return static_cast<int>(titleArray.size()) - 1; }

private:
    friend class AboutSettingProbe;

    void StartUpgrade();
    void AppendNatTexts();
    void ShowAlert(const std::string& title, const std::string& message, const std::string& cancel,
                   std::vector<std::string> others, int tag);

    // The accessory handed over by the socket settings list.
    std::string devID;
    std::string name;

    int cState = 0;   // 3 current, 4 newer firmware exists
    int upState = 0;  // 1 once an upgrade started
    int upMode = 0;   // handed to the upgrade start

    std::string deviceMac;
    SystemInfo sysInfo;
    Status_NatInfo natInfo;
    OPDefaultConfig opCfg;
    bool sysInfoAnswered_ = false;
    bool natAnswered_ = false;
    std::vector<std::string> titleArray;
    std::vector<std::string> detailArray;
    std::string updateLab;
    std::shared_ptr<platform::TableView> tableV;
    std::shared_ptr<platform::CircularProgressView> progressView;
    std::shared_ptr<platform::ImageView> imgV;
    std::optional<platform::Image> qrPicture;  // what imgV shows
    std::shared_ptr<platform::Button> debugEntry;
    int judge = 0;  // touches on the hidden entry
    int kind = 0;
};
