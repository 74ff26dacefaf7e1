// The alarm messages of one device and the device's alarm-push switch. The
// screen searches the device's alarm records of the day it was loaded
// through the push client (AlarmNetManager), lists them in the order the
// push client delivers them, fetches an alarm's picture on demand and shows
// it full-screen in the photo browser, and links or unlinks the device for
// alarm pushes when the switch is flipped. Row 0 is the switch; rows 1..n
// the alarms. Main thread, apart from the removal of old alarm pictures at
// load (the global queue).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/AlarmNetManager.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/PhotoBrowser.h"
#include "platform/TableView.h"

// The switch row ("cellID").
class AlarmSettingCell : public platform::TableViewCell {
public:
    AlarmSettingCell();

private:
    friend class AlarmSettingViewController;  // fills the rows it makes

    std::shared_ptr<platform::Label> myTitle;
    std::shared_ptr<platform::Switch> mySwitch;
    // Called with the switch's new state on every value change.
    std::function<void(bool)> mySwitchBlock;
};

// An alarm row ("cellID2").
class AlarmPushCell : public platform::TableViewCell {
public:
    AlarmPushCell();

private:
    friend class AlarmSettingViewController;  // fills the rows it makes
    friend class AlarmPushCellProbe;

    std::shared_ptr<platform::ImageView> imgView;
    std::shared_ptr<platform::Label> myTitle;
};

using platform::PhotoBrowser;

class AlarmSettingViewController : public BaseViewController,
                                   public KivResultHandler,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public platform::AlertViewDelegate {
public:
    static constexpr int kHotspotAlertTag = 1000;
    static constexpr int kOldPictureDays = 7;
    static constexpr int64_t kNoPictureMs = 1000;
    static constexpr double kPullUpMargin = 80;

    // Reads the current record of a device of the login (its login name and
    // password for the alarm link); the opener, which holds the device
    // table, gives it.
    using DeviceRecordReader = std::function<SDBDeviceInfo(const std::string& serial)>;

    // A screen for the device |serial|; without a reader the link is made
    // with an empty login name and password.
    static std::shared_ptr<AlarmSettingViewController> initWithDevId(const std::string& serial,
                                                                     DeviceRecordReader reader = {});

    // The records of a search answer: |count| texts, each ended by a NUL,
    // within |bytes|; each one read and put at the front of the list unless
    // its translated type is "Notification".
    static std::vector<PushWarningJson> AlarmList(std::string_view bytes, int count);

    void btnBackClicked();
    void updateAlaramInfo();
    void searchAlarmInfo();
    void SetLinkState(bool link);
    void downloadImage(const PushWarningJson& record);

    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    // Table.
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(alarmArrayP.size()) + 1; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath p) override { return p.row == 0 ? 50 : 80; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
    void DidEndDragging(platform::TableView&, bool willDecelerate) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class AlarmSettingProbe;

    std::string devMac;
    std::shared_ptr<platform::TableView> tableV;
    std::vector<PushWarningJson> alarmArrayP;
    std::shared_ptr<platform::Switch> swch;
    std::shared_ptr<platform::RefreshControl> refreshControl;
    std::shared_ptr<platform::ActivityIndicator> indicatorV;
    // The last browser shown: the installed one (presented over this
    // screen), else the platform's.
    std::shared_ptr<platform::ViewController> shareBrowser;
    std::shared_ptr<PhotoBrowser> browser;
    int currentPath = 0;
    int _selectedYear = 0, _selecedMonth = 0, _selectedDay = 0;
    int64_t selectedDate = 0;  // wall milliseconds of the load

    void OnSearchAnswer(SWndMsg* msg);
    void OnLinkAnswer(SWndMsg* msg);
    void OnPictureAnswer(SWndMsg* msg);
    void ShowPicture(const std::string& picture, std::shared_ptr<platform::View> source);
    DeviceRecordReader readRecord_;
    template <class T>
    std::shared_ptr<T> Self() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }
};
