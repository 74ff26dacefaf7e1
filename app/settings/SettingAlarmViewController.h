// The alarm settings of the device in use: motion and video-blind detection
// (channel 0), each with its switch and the recording, snapshot and push
// message it triggers, and the motion sensitivity; video-loss detection is
// read and written back unseen. Save takes the recording and snapshot masks
// from their switches and the level from the picker; only records that
// changed go out, and the screen closes once the motion record is written
// (at once when nothing needed writing). Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/settings/SaveRound.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class SettingAlarmViewController : public ConfigControllerBase,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
public:
    static constexpr int kListTag = 1001;
    static constexpr int kLevelTag = 1002;
    static constexpr int kLevelRow = 4;  // of section 1
    // The level written for picker row 0, 1, 2.
    static constexpr int kLevels[3] = {2, 4, 6};

    // The picker row a device level shows: 0 for 1-2, 1 for 3-4, else 2.
    static int LevelIndex(int level);

    SettingAlarmViewController();

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    void initData();
    void headerSwitchValueChange(platform::Switch& s);
    void changeSwitchValue(platform::Switch& s);
    void updateSwitchArray();
    void showtableview();
    // Picks picker row |row| (what a tap on it does).
    void chooseLevel(int row);
    void saveChange();
    void btnBackClicked();

    int NumberOfSections(platform::TableView& t) override;
    int NumberOfRows(platform::TableView& t, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView& t, platform::IndexPath p) override;
    double HeightForHeader(platform::TableView& t, int section) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    // The prompt's height: system font 14 within screen width - 30 by 200.
    static double messageHeight(const std::string& text);

private:
    friend class SettingAlarmProbe;

    std::string deviceMac;
    Detect_MotionDetect motionCfg;
    Detect_BlindDetect blindCfg;
    Detect_LossDetect lossCfg;
    struct {
        bool motion = false;
        bool cover = false;
    } alarmType;
    int currentilevel = 0;
    int _curOperationSection = 0;
    bool switchArray[10] = {};
    std::vector<std::vector<std::string>> dataDictionary;    // row names by section
    std::vector<std::vector<std::string>> messageInfoArray;  // prompts by section
    std::vector<std::string> ilevelArray;
    std::shared_ptr<platform::TableView> tableView;
    std::shared_ptr<platform::TableView> ilevelTableview;
    std::shared_ptr<platform::Button> btn;

    // The switch of section |s| row |r| (rows 0-3), when its cell is shown.
    std::shared_ptr<platform::Switch> SwitchAt(int s, int r) const;
    SaveRound save_;
};
