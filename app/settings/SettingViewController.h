// The settings menu of the device in use: one row per setting area (icon,
// title and tip), chosen by the login device kind: seven rows for a sports
// camera (8), six for the firmware family 111, eight for the other cameras
// and recorders. Except on a sports camera the menu reads "SystemInfo" (the
// device answers) and "FbExtraStateCtrl" (the pilot light, whose switch sits
// in its row and writes "ison" when moved); the busy indicator blocks the
// rows and the switch. "JUMP_TO_SPORT_PLAY_VIEW" closes the menu.
// The remote row opens the remote-control screen (app/socket), whose row
// "custom_Remote" opens the custom remote keys screen. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/shell/BaseViewController.h"
#include "app/socket/RemoteControlViewController.h"
#include "platform/TableView.h"
#include "sdk/api/KivConfig.h"

class SettingAlarmViewController;
class RecordSettingViewController;
class PictureSettingViewController;

// A row of the menu: icon at the left, title, and the tip under it.
class MZSettingViewTableViewCell : public platform::TableViewCell {
public:
    explicit MZSettingViewTableViewCell(std::string reuseIdentifier);

private:
    friend class SettingViewController;  // fills the rows it makes

    std::shared_ptr<platform::Label> lbTitle, lbTips;
    std::shared_ptr<platform::ImageView> imgIcon;
};

class SettingViewController : public ConfigControllerBase,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
public:
    static constexpr const char* kJumpNotification = "JUMP_TO_SPORT_PLAY_VIEW";
    static constexpr int kPilotRow = 4;  // kinds other than the sports camera

    // What a row opens.
    enum class Target { Alarm, Record, Picture, Function, Expert, Storage, Password, Remote, Pilot, About };
    struct Row {
        const char* title;
        const char* tip;
        int icon;
        Target target;
    };
    // The rows of a login device kind.
    static std::vector<Row> RowsFor(int kind);
    // The application-wide pilot-light record shared by every menu.
    static FbExtraStateCtrl& SharedPilotLight();
    // The screens the alarm, recording and picture rows opened last (kept
    // until the next of their kind opens); ReleaseScreenSlots empties them.
    static std::shared_ptr<SettingAlarmViewController>& AlarmSlot();
    static std::shared_ptr<RecordSettingViewController>& RecordSlot();
    static std::shared_ptr<PictureSettingViewController>& PictureSlot();
    static void ReleaseScreenSlots();

    SettingViewController();
    ~SettingViewController() override;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    void btnBackClicked();
    void JUMP_TO_SPORT_PLAY_VIEW();
    void switchValueChange();
    // The tip's measured size (font 12, screen width - 110 wide, at most 200 high).
    static platform::Size TipSize(const std::string& tip);

    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(listArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

private:
    friend class SettingMenuProbe;

    std::string deviceMac;
    int kind = 0;
    std::vector<Row> rowList;
    std::vector<std::string> listArray;    // translated titles
    std::vector<std::string> settingInfo;  // translated tips
    std::shared_ptr<platform::TableView> tableV;
    std::shared_ptr<platform::Switch> swich;
    SystemInfo sysInfo;

    void Close(bool animated);
    bool observing_ = false;
};
