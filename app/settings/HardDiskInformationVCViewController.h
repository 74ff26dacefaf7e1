// The storage of the device in use: total size, the video and picture
// partitions, the free space, a chart of the used recording space, what the
// device does when its storage is full (stop recording or overwrite), and
// formatting after two confirmations. On a sports camera in overwrite mode
// it estimates how many pictures and how much recording time still fit.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/config/ConfigControllerBase.h"
#include "app/settings/ContextView.h"
#include "platform/Alerts.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

// A plain row model of the storage list: the row's picture name, title and
// size text, and whether it stands for stopping when the storage is full.
// The screen lays its rows out itself and makes none.
struct DevCellModel {
    std::string iconName;
    std::string myTitle;
    std::string myStorage;
    bool ifStop = false;
};

class HardDiskInformationVCViewController : public ConfigControllerBase,
                                            public platform::AlertViewDelegate,
                                            public platform::TableViewDataSource,
                                            public platform::TableViewDelegate {
public:
    static constexpr int kFormatAlertTag = 11;
    static constexpr int kFormatAgainAlertTag = 12;
    static constexpr int kFormatTimeoutMs = 30000;
    static constexpr int kMaxDisks = 8;
    static constexpr int kMaxPartitions = 4;

    HardDiskInformationVCViewController();

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void OnSetConfig(CfgParam* p) override;

    void btnStopClicked();
    void btnCirculateClicked();
    void btnStopClickedSample();
    void btnCirculateClickedSample();
    void clean();
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    void getOriginRecordAbility();
    void onGo(float used, float total, float free);
    // Size of |mb| megabytes ("1.50G", "512M", "512.00K") and the duration
    // of |s| seconds, both with translated unit words but the size units.
    static std::string changeCapcity(float mb);
    static std::string getTimeWithSecond(int s);
    // The sports camera's "can still record" line for |s| seconds of video.
    static std::string RecordTimeText(int s);

    int NumberOfRows(platform::TableView&, int) override { return isSportCamera ? 3 : 5; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return 50; }

private:
    friend class StorageInfoProbe;
    void btnBackClicked();
    std::shared_ptr<platform::Button> backButton;

    std::string deviceMac;
    bool isSportCamera = false;
    bool _ifFormatDisk = false;
    bool _ifOriginRecord = false;
    bool _sampleCover = false;
    float _totalStorage = 0, _freeStorage = 0, _videoTotalStorage = 0, _videoFreeStorage = 0,
          _imgTotalStorage = 0, _imgFreeStorage = 0;
    std::string _totalTitleLab, _videoCapcity, _imageCapcity, _systemCapcity;
    // Format requests of this screen not answered yet.
    int outstandingFormats = 0;

    JObjArray<StorageInfo> storageInfo;
    OPStorageManager storageManager;
    General_General generalInfo;
    StorageGlobal global;
    JObjArray<Simplify_Encode> encodeCfgs;

    std::shared_ptr<platform::TableView> _tbDevManage;
    std::shared_ptr<ContextView> _customView;
    std::shared_ptr<platform::Button> _btnStop, _btnCirculate, _btnStop1, _btnCirculate1, formatButton;
    std::shared_ptr<platform::Label> _lbStop, _lbCircute, _lbStop1, _lbCircute1;

    void initParameters();
    void createNavigationBar();
    void initShowView();
    void requestDeviceInfo();
    void Register(JObject* record);
    void ShowOverWrite();
    void FlipPair(bool sample);
    void StartFormat();
};
