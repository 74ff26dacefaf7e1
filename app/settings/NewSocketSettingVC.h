// The settings list of a smart accessory: one row per setting screen (icon,
// title, explanatory text) by accessory kind (1 socket: six rows, 3 bulb
// socket: three), the arm switch of "PowerSocket.Arm" on the socket's alarm
// row, and three reads that only detect an accessory answering with
// nothing (the list then closes itself).
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/shell/common/DeviceKind.h"
#include "app/socket/BatteryStatVC.h"
#include "app/socket/PicViewController.h"
#include "app/socket/SocketSetPasswordViewController.h"
#include "app/socket/SocketSettingCell.h"
#include "app/socket/TDCodeVC.h"
#include "platform/Alerts.h"
#include "platform/TableView.h"

class NewSocketSettingVC : public BaseViewController,
                           public KivResultHandler,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public platform::AlertViewDelegate {
public:
    static constexpr int kTagPasswordRefused = 1010;

    // |type|: DeviceKind::kSocket or kBulbSocket; |name|: the accessory's name, handed
    // to its information screen.
    explicit NewSocketSettingVC(int type = 0, std::string name = {});

    void ViewDidLoad() override;
    void btnBackClicked();
    void switchIsChanged(platform::Switch& sw);
    // The arm write's body: the switch state between two line breaks,
    // followed by its terminating zero (counted in the length sent).
    static std::string GuardBody(bool on);

    void OnKivSDKResult(SWndMsg* msg) override;
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(_devArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class NewSocketSettingProbe;

    enum class Row { Code, Alarm, Password, Energy, Picture, About };
    std::vector<Row> rows_;
    bool HotspotLogin() const;
    void WriteArm(bool on);
    void InfoFailed(bool close);
    std::shared_ptr<platform::Switch> armSwitch_;
    std::optional<bool> armAsRead_;  // the device's last confirmed state

    int type = 0;
    std::string name;
    std::string devID;  // the device in use
    std::function<void()> mySettingPWErrorBlock;
    std::vector<std::string> arrayInfo;

    struct RowState {
        std::string Title;
        std::optional<bool> MotionAlarm;  // row 0 only
    };
    std::vector<RowState> _devArray;
    std::vector<std::string> iamgeArr;
    std::shared_ptr<platform::TableView> _devInfoTV;
};

// Socket screens opened by the list: a title, the serial handed over and a
// back button.
class SocketStandInScreen : public BaseViewController {
public:
    SocketStandInScreen(std::string titleKey, std::string devID)
        : titleKey_(std::move(titleKey)), devID_(std::move(devID)) {}
    void ViewDidLoad() override;

private:
    std::string titleKey_;
    std::string devID_;
};
