// The device's own Wi-Fi hotspot: on or off, and its name, which always
// begins with "zvjp_spt_" and has at most 13 characters. The screen reads
// "Frequent.Wifi" once when it opens (the screen blocked meanwhile) and on
// "Save" writes the whole reply back with "Enable" and "SSID" changed and
// everything else ("Keys" included) as read. A Save with the switch and
// the name as read closes without writing; before a good read Save does
// nothing. A failed write closes the screen. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/PList.h"
#include "platform/Views.h"

class WiFiSettingVC : public BaseViewController, public KivResultHandler, public platform::TextFieldDelegate {
public:
    static constexpr const char* kConfigName = "Frequent.Wifi";
    static constexpr const char* kPrefix = "zvjp_spt_";
    static constexpr size_t kPrefixChars = 9;
    static constexpr size_t kMaxNameChars = 13;
    static constexpr int kNameTag = 101;
    static constexpr int kReadBufferSize = 1024;
    static constexpr int kReadTimeoutMs = 5000;
    static constexpr int kWriteTimeoutMs = 15000;

    // The name as shown: its first |colouredChars| characters in |colour|.
    struct ColouredName {
        std::string text;
        size_t colouredChars = 0;
        platform::Color colour;
    };

    ~WiFiSettingVC() override;

    void setDevMac(const std::string& mac) { devMac = mac; }
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    bool ShouldReturn(platform::TextField& f) override;

    void getWiFiConfiguration();
    void btnSaveClicked();
    void btnBackClicked();
    void tapRecognizerHappened();
    // Run on every change of the name field's text.
    void textFieldDidChanged(platform::TextField& f);
    // Whether a UTF-16 unit of |text| lies in U+4E01..U+9FFE.
    static bool includeChinese(const std::string& text);
    // Whether |text| matches ^[a-zA-Z0-9_s]*$.
    static bool MatchesNamePattern(const std::string& text);

private:
    friend class WiFiSettingProbe;

    std::string devMac;
    // The whole reply of the last good read; what Save writes back.
    platform::PValue config{platform::PValue::Dict{}};
    // A read gave a "Frequent.Wifi" object.
    bool hasConfig = false;
    std::shared_ptr<platform::Switch> _switchWifi;
    std::shared_ptr<platform::Label> lbName, lbState;
    std::shared_ptr<platform::TextField> txWifiName;
    ColouredName _wifiNameStr;

    void createNav();
    void createContent();
    // Shows |text| in the name field with the prefix coloured.
    void ShowName(const std::string& text);
    // The rule-breaking name is replaced by the prefix after |messageKey|.
    void Refuse(const char* messageKey);
    bool observing_ = false;
};
