// The login state of one launch: how the user is logged in, the kind of the
// device in use, the Wi-Fi name the login belongs to, the view-controller
// tag that closes obsolete screens, and a few marks and counters that screens
// pass to each other (the credentials are LoginSession's). The application's
// context (AppContext) owns it; screens reach it through their context.
// Main thread only, no locks.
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
    // The running application's marks (AppContext::Running()), for code not
    // yet handed its context.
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
    int getSocketType() const { return socType_; }
    void setSocketTypeWithValue(int type) { socType_ = type; }
    // Device kind of the device logged in directly or opened; 111 marks the
    // firmware family that checkDirectlyLife recognises.
    int getLoginDeviceType() const { return loginDevType_; }
    void setLoginDeviceType(int type) { loginDevType_ = type; }
    // The stored name when one was set, otherwise the phone's current Wi-Fi
    // name, asked again on every call.
    std::string getWifiSSID() const;
    // The Wi-Fi name remembered for the login; none until set.
    const std::optional<std::string>& getStoredSSID() const { return ssid_; }
    void setWifiSSID(std::optional<std::string> ssid) { ssid_ = std::move(ssid); }
    // Newest application version announced by the client messages.
    std::optional<std::string> getappVersion() const { return appVersion_; }
    void setappVersion(std::optional<std::string> v) { appVersion_ = std::move(v); }
    // Phone size class, set by getDeviceString (start 0).
    int getIponeVersion() const { return iponeVersion_; }
    // Binding state of the cloud account: 0 not known, 1 a phone number or
    // an e-mail address is bound, 2 none is bound.
    int getCurAccountType() const { return curAccountType_; }
    void setCurAccountType(int type) { curAccountType_ = type; }

    // The phone size class from the hardware's machine name: "iPhone7,2" and
    // "iPhone8,1" give 3; "iPhone7,1" and "iPhone8,2" give 4; "iPhone6,1",
    // "iPhone6,0" and "iPhone6,2" give 2; every other name 1. Also stored in
    // the phone size class above.
    int getDeviceString();
    // The preferred language (first of "AppleLanguages") is "zh-Hans",
    // "zh-Hans-CN" or begins with "zh-Hans".
    static bool languageIsChinese();

    // Tests that make screens without launching the application: a fresh
    // running context (every mark at its start value, no login session).
    static void ResetForTests();

private:
    friend class AppContext;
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
    int socType_ = 0;
    int loginDevType_ = 0;
    std::optional<std::string> ssid_;
    std::optional<std::string> appVersion_;
    int iponeVersion_ = 0;
    int curAccountType_ = 0;
};

// The class that offers the preferred language on its own.
class GetCurrentLanguage {
public:
    // First entry of "AppleLanguages", "" when there is none.
    static std::string getPreferredLanguage();
};
