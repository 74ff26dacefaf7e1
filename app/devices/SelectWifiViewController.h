// Wi-Fi quick configuration of new devices (SelectWifiViewController): the
// user confirms the network, types its password (optionally remembered) and
// confirms. On a device's own hotspot the SDK logs in to that device and
// writes the Wi-Fi record into it (5127); on any other network the SDK's
// quick-config sender sends name, password, gateway, address and, for the
// second generation, the access point's MAC (5106). A radar with a
// count-down shows meanwhile; each reported device becomes an icon, and a
// tap on an icon adds that device (5004) like the other add screens.
//
// The remembered passwords stay in plain text in "wifiConfigInfo.plist"
// ("wifipassword") and the user defaults ("wifiserc") because those are
// their stored forms; both files are owner-only inside the owner-only
// sandbox, and nothing here logs them. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/records/DeviceRecords.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

class SelectWifiViewController : public BaseViewController,
                                 public KivResultHandler,
                                 public platform::TextFieldDelegate,
                                 public platform::AlertViewDelegate {
public:
    static constexpr int kTimeoutAlertTag = 2001;
    static constexpr int kCancelTag = 101;
    static constexpr int kQuickSeconds = 120;
    static constexpr int kHotspotSeconds = 90;
    static constexpr int kFoundSeconds = 1200;
    // Draws of an icon position before the last one is taken as it is.
    static constexpr int kMaxIconDraws = 100;
    static constexpr int kIconSize = 30;
    static constexpr int kIconMinDistance = 20;

    // The process-wide seconds-left counter, shared by every instance.
    static int& SecondsLeft();

    // |configState|: 0 first generation (no access-point MAC), else second;
    // handed over by the guide that opens the screen.
    explicit SelectWifiViewController(int configState = 0) : configState(configState) {}

    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    void creatWifiLoginView();
    void getconfigWifiInfo();
    void createRaderView();
    void createNavigationBar();
    void remberSecurity();
    void showSecurity();
    void wifiLoginDone();
    void searchAP();
    void showRaderView();
    void startAnimation();
    void endAnimation();
    void timeInvalidate();
    void downCoundTime();
    void stopSearch();
    void leftAction();
    void creatRaderIdentifier(int tag);
    void loginWithRander(int tag);

    void OnKivSDKResult(SWndMsg* msg) override;
    bool ShouldReturn(platform::TextField& f) override;
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;

    // The encryption kind: the encryption button's tag (1 from creation).
    int EncryptionKind() const;
    // The icon picture of an application-wide socket kind.
    static const char* IconPicture(int socketKind);
    // "%d.%d.%d.%d" of an address whose lowest byte comes first.
    static std::string gatewayToString(uint32_t address);
    // Six hexadecimal numbers separated by ":"; what the text does not give is 0.
    static void MacBytes(const std::string& text, uint8_t out[6]);
    // The quick-config password: the typed text (at most 63 bytes), or for
    // kind 3 a 10- or 26-character hexadecimal key as its bytes when none is 0.
    static std::string QuickPassword(const std::string& typed, int kind);
    // The Wi-Fi record written into a device on its own hotspot.
    static SDK_NetWifiConfig WifiRecord(const std::string& name, const std::string& key, int kind);

private:
    friend class SelectWifiProbe;

    const int configState;  // 0 first generation (no access-point MAC), else second
    std::vector<DeviceInfomation> searchResultArray;
    std::vector<std::string> EncryptionArray;

    std::string ssid;
    bool btnstate = false;
    std::shared_ptr<platform::View> wifiLoginView;
    std::shared_ptr<platform::Label> titleLab;
    std::shared_ptr<platform::TextField> wifiTextF, pswTextF, wifiTF, pswTF, Encryptiontf;
    std::shared_ptr<platform::Button> showSecurityButton, eyeButton, doneBtn, EncryptionBtn, cancelButton;
    std::shared_ptr<platform::View> raderView;
    std::shared_ptr<platform::ImageView> searchRaderImgV;
    std::shared_ptr<platform::Label> dcLab;
    std::shared_ptr<platform::Timer> timer;
    int angle = 0;
    std::vector<std::shared_ptr<platform::Button>> btnArray;
    std::shared_ptr<MyNavigationBar> navBar;

    // Places an icon at (x, y) unless one lies within the minimum distance
    // on both axes (|force|: places it anyway); true when placed.
    bool check(int x, int y, int tag, bool force);
    void OnDeviceFound(const char* record, size_t length);
    void OnWifiConfigFailed();
    static platform::PValue::Array LoadRemembered();
    static void SaveRemembered(const platform::PValue::Array& list);
};

// The default gateway of "en0" (0 and -1 when there is none).
int getDefaultGateway(uint32_t* address);
