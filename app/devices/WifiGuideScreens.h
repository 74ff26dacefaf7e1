// The guides before a Wi-Fi set-up: the instruction page with two
// confirmations and a button per device generation
// (ConfigurationViewController), the picture guide of the chosen device kind
// (internetViewController, always second generation, with a one-time tip),
// and the help page for joining a device's own hotspot (MZGuideVC), which
// hands over to the phone's Wi-Fi settings. The first two open
// SelectWifiViewController with its configState. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

// The user-defaults flag of the quick-configuration tip shown once.
constexpr const char* kConfigTipShownKey = "MZCONFIGED";

struct promptConfig {
    bool distance = false;  // devices within 2 metres
    bool blink = false;     // the set-up hole pressed until the light flashes
};

class ConfigurationViewController : public BaseViewController {
public:
    static constexpr int kFirstGenerationTag = 1, kSecondGenerationTag = 2;
    static constexpr int kDistanceTag = 11, kBlinkTag = 12;

    void ViewDidLoad() override;
    void showSearchApAlertView();
    void buttonSelected(platform::Button& sender);
    void createNavigationBar();
    void leftAction();

private:
    friend class ConfigurationProbe;

    promptConfig pConfig;
    std::shared_ptr<platform::View> alertImgV;
    std::shared_ptr<platform::Button> searchBtn, searchBtn2, distanceBtn, blinkBtn;
    std::shared_ptr<MyNavigationBar> navBar;
};

class internetViewController : public BaseViewController, public platform::AlertViewDelegate {
public:
    static constexpr int kStep1Tag = 1001, kStep2Tag = 1002, kStartTag = 1004;

    // The kind-dependent pictures of a stored "equipment" value: device
    // picture, second picture, note picture (Chinese, other); none for a kind
    // without a guide.
    struct KindPictures {
        const char* device;
        const char* second;
        const char* noteChinese;
        const char* note;
    };
    static const KindPictures* PicturesFor(int equipment);

    void ViewDidLoad() override;
    void addscrollview();
    void statechanged(platform::Button& sender);
    void startconfiguration();
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;
    void leftAction();

private:
    friend class WifiGuideProbe;

    // Both steps shown ticked, then the configuration screen (second generation).
    void StartNow();
    void ScrollToBottom();

    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::ScrollView> scrollview;
    int scrollheight = 760;
    std::shared_ptr<platform::Button> stepbtn1, stepbtn2, downbutton2;
    bool stepbtn1state = false, stepbtn2state = false;
};

class MZGuideVC : public BaseViewController {
public:
    void ViewDidLoad() override;
    void createNavigationBar();
    void createSpecification();
    void leftAction();
    void rightAction();

private:
    friend class HotspotGuideProbe;

    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::ScrollView> helpScroll;
    std::shared_ptr<platform::Button> settingsButton;
};
