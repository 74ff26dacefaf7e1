// The recording settings and the clock of the device in use: pre-recording
// seconds, file length, recording mode ("Record", channel 0), sound
// ("Simplify.Encode"), and for the firmware family 111 cloud recording
// ("NetWork.CloudStorage", channel 0). The device's time is queried when
// the screen opens (1452); touching it sets the device's time zone
// ("System.TimeZone") and then its clock (1450) from the phone. Save writes
// only the records that changed and closes once they are all answered (at
// once when nothing needed writing). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ConfigControllerBase.h"
#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/SaveRound.h"
#include "platform/Alerts.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

class RecordSettingViewController : public ConfigControllerBase,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate,
                                    public platform::AlertViewDelegate {
public:
    static constexpr int kModeListTag = 10;
    static constexpr int kCloudListTag = 11;
    static constexpr int kCmdTimeoutMs = 5000;
    static constexpr const char* kWholeDay = "1 00:00:00-24:00:00";

    // "timeMin" of a phone time-zone abbreviation ("GMT+8" -480, "GMT-3"
    // 180, "GMT+5:30" -330; 0 without a sign at the fourth character).
    static int TimeZoneMinutes(const std::string& abbreviation);
    // The "System.TimeZone" write for |timeMin| (pretty-printed JSON).
    static std::string TimeZoneText(int timeMin);
    // The mode a "Record" reply shows: 0 never, 1 always, 2 alarm-linked.
    static int ModeOf(const std::string& recordMode, int firstMask);

    RecordSettingViewController();

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;
    void OnInitAutoUI(CfgParam* p) override;

    void saveDone();
    void btnBackClicked();
    void updateTimeClicked();
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    void btnRecordWayClicked();
    void btnCloudRecordWayClicked();
    void timeSliderValueChange();
    void lengthSliderValueChange();
    void setTimeLabText(int seconds);
    void setLengthLabText(int minutes);
    // The phone's local time, "yyyy-MM-dd HH:mm:ss".
    static std::string time();

    int NumberOfRows(platform::TableView& t, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 40; }
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

private:
    friend class RecordSettingProbe;

    RecordCfg recordCfg;
    JObjArray<Simplify_Encode> encordCfg;
    CloudStorage cloudCfg;
    std::string deviceMac;
    int kind = 0;
    int _numCommand = -1;
    int _recordLength = 0;
    std::shared_ptr<SettingsSlider> timeSlider, lengthSlider;
    std::shared_ptr<platform::Label> timeNumLab, lengthNumLab, cameraTimeLabel;
    std::shared_ptr<platform::Button> _recordWay, _cloudRecordWay, timeButton;
    std::shared_ptr<platform::TableView> _functionTV, cloudTV;
    std::shared_ptr<platform::Switch> VoiceSwch;
    std::vector<std::string> arrayRecord;
    std::shared_ptr<platform::View> backView;

    void SyncTime();
    std::shared_ptr<platform::Button> AddChoiceRow(double y, std::shared_ptr<platform::TableView>* list,
                                                   int tag);
    SaveRound save_;
    std::optional<bool> voiceShown_;  // the sound switch as the read showed it
};
