// Adding a device: the kind choice (EquipmentselectionViewController), the
// three ways to add (internetConfigViewController: Wi-Fi set-up, serial
// number, LAN search) with the LAN-search panel (SearchShowVIew and its
// rows), and the serial-number entry with code scanning
// (InputSerialViewController). Each add ends alike: a result 5004 of 0 or
// more announces the added record and returns to the root screen 1.5 s
// later; a failure shows the SDK error and returns at once. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/records/DeviceRecords.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/CodeScanner.h"
#include "platform/TableView.h"

// The user-defaults key of the chosen kind's tag.
constexpr const char* kEquipmentKey = "equipment";

// The add flow's timings.
struct AddDeviceSettings {
    static constexpr int64_t kReturnAfterAddMs = 1500;
    static constexpr int kSearchTimeoutMs = 5000;
};

// The add result shared by the add screens: announce and return, or show
// the error ("Device_Exist" for -200004 and -99992; |configFailed|: the
// text for -200002 as well) and return at once.
void HandleAddResult(BaseViewController& screen, SWndMsg* msg, const char* notification, bool configFailed);

class EquipmentselectionViewController : public BaseViewController {
public:
    struct Kind {
        int tag;
        const char* title;  // translation key
        const char* pictureChinese;
        const char* picture;
        bool available;
    };
    // The fourteen kinds in grid order.
    static const std::vector<Kind>& Kinds();

    void LoadView() override;
    void btnclicked(platform::Button& b);
    void leftAction();

private:
    friend class EquipmentSelectionProbe;

    void setequipmentbutton();

    std::vector<std::string> arr, titleArr;
    std::shared_ptr<platform::View> backgroundView;  // the scrolling grid
    std::shared_ptr<MyNavigationBar> navBar;
    std::vector<std::shared_ptr<platform::Button>> buttons;
};

// The second, simpler entry to adding a device: Wi-Fi set-up or the ways
// of adding by serial number and LAN search, each pushed on the navigation
// stack. No screen of the application opens it.
class AddDeviceViewController : public BaseViewController {
public:
    void ViewDidLoad() override;
    void btnWifiClicked();
    void btnInternetClicked();
    void leftAction();

private:
    friend class AddDeviceProbe;

    void creatConfigModeView();
    void createNavigationBar();

    std::shared_ptr<platform::Label> _wifi, _internet;
    std::shared_ptr<platform::ImageView> wifiImgV, internetImgV;
    std::shared_ptr<platform::Button> wifiBtn, internetBtn;
    std::shared_ptr<MyNavigationBar> navBar;
};

class SearchShowVIewDelegate {
public:
    virtual ~SearchShowVIewDelegate() = default;
    virtual void SearchShowVIewAdd() = 0;
};

class SearchTableViewCell : public platform::TableViewCell {
public:
    SearchTableViewCell();
    // The row's three lines: name, serial number, address.
    void Fill(const std::string& name, const std::string& serial, const std::string& ip);

private:
    friend class SearchPanelProbe;

    std::shared_ptr<platform::Label> devName, devIP, devSerialNum;
};

// The LAN-search panel: one shared instance at a time, put into the
// application's window above a dark backdrop.
class SearchShowVIew : public platform::View,
                       public platform::TableViewDataSource,
                       public platform::TableViewDelegate {
public:
    static constexpr double kRowHeight = 92;
    static std::shared_ptr<SearchShowVIew> getInstance();
    // The instance now shown, else null (tests).
    static std::shared_ptr<SearchShowVIew> Current();
    const char* Kind() const override { return "SearchShowVIew"; }

    // The devices to list and who adds the chosen one (set by the search
    // screen before it shows the panel).
    void SetDevices(std::vector<NetDevInfo> devices, std::weak_ptr<SearchShowVIewDelegate> delegate);
    // The panel is up (its appearing ran).
    bool Showing() const { return showView; }

    SearchShowVIew* setControlView();
    void show();
    void showControlView();
    void dismiss();
    void saveDone() { dismiss(); }
    void settingDeviceName() {}

    int NumberOfSections(platform::TableView&) override { return 1; }
    int NumberOfRows(platform::TableView&, int) override { return static_cast<int>(controlsArray.size()); }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

private:
    friend class SearchPanelProbe;

    SearchShowVIew();

    std::vector<NetDevInfo> controlsArray;
    std::shared_ptr<platform::TableView> tableV;
    std::weak_ptr<SearchShowVIewDelegate> delegate;
    std::shared_ptr<platform::Window> overlayWindow;
    std::shared_ptr<platform::View> backVIew;
    std::shared_ptr<platform::Button> cancelButton;
    bool showView = false;
};

class internetConfigViewController : public BaseViewController,
                                     public KivResultHandler,
                                     public SearchShowVIewDelegate {
public:
    void LoadView() override;
    void ViewDidLoad() override;
    void internetConfigType(platform::Button& b);
    void searchWifiDevice();
    void inputSerialVC();
    void showSearchResultView();
    void SearchShowVIewAdd() override;
    void leftAction();
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    friend class AddMethodProbe;

    void createInternetAddType(platform::View& v);

    std::vector<NetDevInfo> searchResultArray;
    std::vector<std::shared_ptr<platform::Button>> methodButtons;  // tags 100, 101, 102
};

class InputSerialViewController : public BaseViewController,
                                  public KivResultHandler,
                                  public platform::TextFieldDelegate,
                                  public platform::AlertViewDelegate,
                                  public platform::CodeReaderDelegate {
public:
    static constexpr int kCameraAlertTag = 16;
    static constexpr int kSerialLength = 16;
    // The typed serial's device kind for a stored "equipment" value.
    static int TypedKind(int equipment);
    // The socket type set before a scanned serial is checked.
    static int ScannedSocketType(int equipment);

    void LoadView() override;
    void inputSerialDone();
    void scanCode();
    void scanSerialDone();
    void login();
    void showAlertView();
    void leftAction();
    void OnKivSDKResult(SWndMsg* msg) override;

    bool ShouldReturn(platform::TextField& f) override;
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;
    void DidFinishPickingWithResults(platform::CodeReaderController& r,
                                     const std::vector<platform::ScanSymbol>& symbols) override;
    void DidCancel(platform::CodeReaderController& r) override;

private:
    friend class InputSerialProbe;

    void Add(const SDBDeviceInfo& rec, const std::string& user, const std::string& password);

    std::shared_ptr<platform::TextField> tFiled;
    std::shared_ptr<platform::Button> ttBut, scanButton;
    std::string serialNumber;
    bool scan = false;
    std::shared_ptr<platform::CodeReaderController> readers;
};
