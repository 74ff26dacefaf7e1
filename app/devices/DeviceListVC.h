// The device list of the current login, first tab of the root screen: one
// section per device record (a camera row or a socket row), the online
// state of each device (0 not asked yet, 1 online, 2 offline; only 2 shows
// as offline), the devices this account shares and publishes, the state
// refresh by pulling the list down, and the guide of an empty list. It is
// filled only through the app-wide notifications of the login and add
// screens. Main thread, apart from the alarm subscription of an online
// device (global queue, on copies of its texts).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/PersonalCenterViewController.h"
#include "app/config/ConfigControllerBase.h"
#include "app/devices/DeviceListCells.h"
#include "app/devices/EditDevNameView.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/MyNavigationBar.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "platform/Alerts.h"
#include "platform/RunLoop.h"
#include "platform/TableView.h"
#include "sdk/api/KivConfig.h"

// Values of a deployment that the list compares with.
struct DeviceListSettings {
    // The demonstration devices: always shown online.
    std::vector<std::string> demoSerials = {"a1b2c3d4e5f60701", "a1b2c3d4e5f60702", "a1b2c3d4e5f60703"};
    // The domain of the e-mail addresses the account server makes up for
    // accounts without one ("@" included).
    std::string generatedMailDomain = "@mail.brindle.invalid";
    // The application's page in the App Store, opened by the update notice.
    std::string appStorePage = "https://apps.apple.com/app/brindle/id1000000000";
    static DeviceListSettings& Get();
};

class DeviceListVC : public ConfigControllerBase,
                     public personalDelegate,
                     public platform::TableViewDataSource,
                     public platform::TableViewDelegate,
                     public platform::AlertViewDelegate {
public:
    static constexpr int64_t kHeaderReturnMs = 2000;
    static constexpr double kPullThreshold = 50;
    static constexpr int kChangePswTag = 100;
    static constexpr const char* kChangePswClosed = "MZ_SHOW_ChangePsw_CLOSED";

    // Observes "NFDevListUpdate", "NFOnAddDev", "NFOnAddDevWithRefresh",
    // "SocketOffLineInfo", "MyApModelAutoLoginCommand" and "CheckAccountType".
    void resignNSNotification();
    void removeNotification();

    // |devs| is read during the call only.
    void NFDevListUpdate(const SDBDeviceInfo* devs, int count);
    void NFOnAddDev(const SDBDeviceInfo* dev);
    void NFOnAddDevWithRefresh(const SDBDeviceInfo* dev);
    void SocketOffLineInfo(const std::string& serial);
    void MyApModelAutoLoginCommand();
    void checkAccountType();

    void reloadData();
    void RefreshToSearch();
    void doneLoadingTableDataHeader();
    void GetShareDevList();
    void GetPublicDevlist();
    // Subscribes the alarms of an online device when a push token exists,
    // its serial has 16 characters and its alarm switch is on.
    void registerNotification(const TableItemInfo& item);
    // How a device's alarms are subscribed (through the push client);
    // called on the global queue. Tests may replace it before any list runs.
    using AlarmLinkFn = std::function<void(int hWnd, const std::string& serial, const std::string& user,
                                           const std::string& pwd)>;
    static AlarmLinkFn& AlarmNetLink();
    // ---- opening devices ----
    static constexpr int kOfflineTag = 31;
    static constexpr int kPasswordTag = 15;
    static constexpr int kCloudVideoTag = 12;
    static constexpr int kMobileDataTag = 0;
    static constexpr int64_t kRefreshIntervalMs = 90000;
    static constexpr const char* kNoWifiTipsClosed = "MZ_SHOW_NOWIFI_TIPS_CLOSED";
    // A tap on row |index|: the offline alert, the socket reading, the
    // mobile-data prompt or the live view ("MonitorViewController" of the
    // screen registry, opened with the row's serial and kind).
    void OpenDevice(size_t index);
    // Opens the live view of row _curNum at once.
    void loginMonitorDevice();
    // Reads "SystemInfo" of row _curNum, then opens the live view.
    void myLoginMonitorDevice(bool showProgress);
    // Reads "OPPowerSocketGet" of _operateMac, then opens the socket screen
    // ("IntelligentControlVC" of the screen registry) with the reading as a
    // dictionary, whether it should set the time, its name and kind.
    void getSocketInformation();

    // The picture of a row: the last automatic snapshot of the device in the
    // folder of |ssid|, else the picture of its kind.
    std::string requestImgFromLocal(const std::string& serial, int devType);
    static std::string KindPicture(int devType);
    static std::string KindIcon(int devType);
    static double RowHeight();

    // The account button: presents a new personal centre with this list as
    // its delegate.
    void btnPersonClicked();
    // After a cloud logout: the socket type is reset, the root screen sends
    // the account logout request and presents the login screen.
    bool respondsToLoginOut() const override { return true; }
    void personalDelegateLoginOut() override;

    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;
    void LoadView() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;

    int NumberOfSections(platform::TableView&) override;
    int NumberOfRows(platform::TableView&, int) override { return 1; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return RowHeight(); }
    double HeightForFooter(platform::TableView&, int) override { return 0; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;
    void DidScroll(platform::TableView& t) override;
    void DidEndDragging(platform::TableView& t, bool) override;

    // Button taps of the rows: share (myNum 0) and publish (3) of a camera
    // row, share (0) of a socket row.
    virtual void dealWithButton(MZDeviceListButton& b);
    virtual void dealWithSocketButton(MZDeviceListButton& b);

    // ---- editing, deleting, sharing, publishing; the update notice ----
    static constexpr int kDeviceKindNoSheet = 14;
    static constexpr int kMaxNameUnits = 8;
    // The add-device button of the bar (and the guide's upper half).
    void rightAction();
    // A long press (0.5 s) at |location| in the table's content: the
    // operations sheet of the row under it.
    void longPressToDo(platform::Point location);
    // Half the sum of the characters' widths (above code 127: 2, else 1),
    // rounded up.
    static int unicodeLengthOfString(const std::string& text);
    void changeDeviceWithName(const std::string& name, int type, const std::optional<std::string>& user,
                              const std::optional<std::string>& password);
    void cancelShareDevice(const std::string& serial);
    void cancelPublicDevice(const std::string& serial);
    // The update notice (each time the list comes on screen).
    void checkAppUpdate();
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;
    // The alarm (myNum 1) and cloud-video (2) buttons of a camera row, the
    // alarm button (1) of a socket row.
    void dealWithOpenButton(MZDeviceListButton& b);
    void dealWithOpenSocketButton(MZDeviceListButton& b);

private:
    friend class DeviceListProbe;

    // The rows; index i is section i.
    std::vector<std::shared_ptr<TableItemInfo>> dataArray;
    std::vector<std::string> shareDevArray, PublicArray;
    int64_t _curNum = 0;
    std::string ssid;  // the Wi-Fi name at the last appearance
    bool _reloading = false;
    bool updatetips = false;
    std::string _operateMac;
    int _operateDevType = 0;
    // The row's working copy of a rename.
    SDBDeviceInfo _tempInfo{};

    void AddItem(const SDBDeviceInfo* dev, bool refresh);
    void GetDevState(const std::string& serials);
    // A hotspot device without a password: the hint to change it, until its
    // box is ticked and confirmed.
    void ShowChangePasswordHint();
    void createGuideView();
    void dismissGuideView();
    void createNavigationBar(platform::View& v);
    void FillCell(MyDeviceListCell& c, const TableItemInfo& item, int section);
    void FillSocketCell(MyDeviceListCellSocket& c, const TableItemInfo& item, int section);
    std::string NameText(const TableItemInfo& item, int section) const;
    static std::string StateText(int state);
    bool Contains(const std::vector<std::string>& v, const std::string& s) const;

    std::shared_ptr<platform::TableView> _tbDevList;
    std::shared_ptr<PullRefreshHeader> _refreshHeaderView;
    std::shared_ptr<platform::Button> _btnGuide, _btnToSquare;
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<MZ_PRPB_AlertView> _alertView;  // the one reusable prompt
    bool guideBuilt_ = false;
    SystemInfo sysInfo;
    std::string opening_;
    void showEditor(size_t row);
    void deleteDevice(size_t row);
    void OnEditResult(SWndMsg* msg);
    std::shared_ptr<platform::ActionSheet> sheet_;
    std::shared_ptr<EditDevNameView> editView_;
    std::shared_ptr<MZ_PRPB_AlertView> updateAlert_;
    std::string deletingSerial_;             // the serial of the row a delete request names
    std::string currentSerial_;              // the serial of the row whose button acted last
    std::shared_ptr<platform::Timer> timer;  // the 90 s refresh after an offline alert
    std::shared_ptr<platform::AlertViewDelegate> openAlerts_;  // answers the opening alerts
    friend class DeviceOpenAlerts;
    bool MobileDataPromptNeeded() const;
    void ShowMobileDataPrompt(const char* title);
    void ShowOfflineAlert();
    void ShowPasswordAlert();
    void OnOfflineAnswer(bool refresh);
    void OnPasswordAnswer(const std::string& typed);
    void OnSocketReading(SWndMsg* msg);
    void OnSystemInfo(CfgParam& p);
    void PresentFromRoot(std::shared_ptr<platform::ViewController> vc);
    // The live view's opening: channel 0 of _operateMac.
    ScreenMaker::Opening LiveOpening() const;
    bool ValidRow() const { return _curNum >= 0 && static_cast<size_t>(_curNum) < dataArray.size(); }
};
