// The process-wide login state: how the user is logged in, the kind of the
// device in use, the Wi-Fi name the login belongs to, the view-controller
// tag that closes obsolete screens, and a few marks and counters that screens
// pass to each other (the credentials are LoginSession's). One shared instance; main thread only, no locks.
//
// The login type here numbers logins 0 cloud account, 1 direct connection
// to a device hotspot, 2 devices kept on the phone, -1 logged out; the
// SDK's login modes number them differently (0 local list, 1 direct,
// 2 cloud) and are never stored here.
#pragma once

#include <optional>
#include <string>

class LoginShowControl {
public:
    static LoginShowControl& getInstance();

    // Login type (start -1).
    int getLoginType() const { return loginType_; }
    void setLoginType(int type) { loginType_ = type; }
    // View-controller tag (start -1): -1 screens may stay open; 1 a device
    // connection was lost or the network changed and screens close.
    int getViewControllerTag() const { return vcTag_; }
    void setViewControllerTag(int tag) { vcTag_ = tag; }
    // New-media mark (start 1): pictures or videos were saved since the
    // local album last reloaded.
    int getPictureOrVideoCapture() const { return captureType_; }
    void setCaptureType(int type) { captureType_ = type; }
    // Scene (mode) of a multi-mode device (start -1).
    int getDeviceSceneType() const { return sceneType_; }
    void setDeviceSceneType(int type) { sceneType_ = type; }
    // AP-login mark (start 0): the first tab the root screen built (1 the
    // sports camera screen, 2 the device list or first not-connected
    // screen, 3 the not-connected screen after a rebuild).
    void setAPLogin(int mark) { apLogin_ = mark; }
    // YES on a sports camera's hotspot with mark 1, or off one with mark 2.
    bool checkAPLogin() const;
    // Shown-item mark (start 0).
    int getShowID() const { return showID_; }
    void setShowID(int id) { showID_ = id; }
    // Language-changed mark (start 0); setlanguageChange sets 1.
    int getLanguage() const { return languageChanged_; }
    void setlanguageChange() { languageChanged_ = 1; }
    // Three independent counters: each call adds 1 and returns the new value.
    int getHintoryFreshType() { return ++historyFresh_; }
    int getloginPromptType() { return ++loginPrompt_; }
    int getloginoutType() { return ++loginOut_; }

    // Kind of smart socket being set up or operated (start 0; the launch sets -1).
    int socType = 0;
    int getSocketType() const { return socType; }
    void setSocketTypeWithValue(int type) { socType = type; }
    // Device kind of the device logged in directly or opened; 111 marks the
    // firmware family that checkDirectlyLife recognises.
    int loginDevType = 0;
    int getLoginDeviceType() const { return loginDevType; }
    void setLoginDeviceType(int type) { loginDevType = type; }
    // Wi-Fi name remembered for the login; none until set.
    std::optional<std::string> SSID;
    // The stored name when one was set, otherwise the phone's current Wi-Fi
    // name, asked again on every call.
    std::string getWifiSSID() const;
    void setWifiSSID(std::optional<std::string> ssid) { SSID = std::move(ssid); }
    // Newest application version announced by the client messages.
    std::optional<std::string> appVersion;
    std::optional<std::string> getappVersion() const { return appVersion; }
    void setappVersion(std::optional<std::string> v) { appVersion = std::move(v); }
    // Phone size class, set by getDeviceString.
    int iponeVersion = 0;
    // Binding state of the cloud account: 0 not known, 1 a phone number or
    // an e-mail address is bound, 2 none is bound.
    int curAccountType = 0;
    int showHistoryFresh = 0;

    // The phone size class from the hardware's machine name: "iPhone7,2" and
    // "iPhone8,1" give 3; "iPhone7,1" and "iPhone8,2" give 4; "iPhone6,1",
    // "iPhone6,0" and "iPhone6,2" give 2; every other name 1. Also stored in
    // iponeVersion.
    int getDeviceString();
    // The preferred language (first of "AppleLanguages") is "zh-Hans",
    // "zh-Hans-CN" or begins with "zh-Hans".
    static bool languageIsChinese();

    // Tests: every value back to its start value, and the login session
    // (LoginSession, which holds the credentials) forgotten.
    static void ResetForTests();

private:
    LoginShowControl() = default;
    int loginType_ = -1;
    int vcTag_ = -1;
    int captureType_ = 1;
    int sceneType_ = -1;
    int apLogin_ = 0;
    int showID_ = 0;
    int languageChanged_ = 0;
    int historyFresh_ = 0;
    int loginPrompt_ = 0;
    int loginOut_ = 0;
};

// The class that offers the preferred language on its own.
class GetCurrentLanguage {
public:
    // First entry of "AppleLanguages", "" when there is none.
    static std::string getPreferredLanguage();
};
