/*
 * Works out the answers that need more than a stored mark: the phone's network, hardware name or
 * language list, looked up at the time of the call. The marks themselves live in the running
 * AppContext, so installing a fresh one replaces them all together.
 */
#include "app/shell/common/LoginShowControl.h"

#include "app/shell/common/AppContext.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Network.h"
#include "platform/Storage.h"

LoginShowControl& LoginShowControl::getInstance() {
    return AppContext::Running()->Marks();
}

void LoginShowControl::ResetForTests() {
    AppContext::Install(std::make_shared<AppContext>());
}

bool LoginShowControl::checkAPLogin() const {
    // Marks 0 and 3 give false on either kind of network.
    const bool sports = DealInternet::checkzvjp_mov(*this);
    return (sports && apLogin_ == 1) || (!sports && apLogin_ == 2);
}

std::string LoginShowControl::getWifiSSID() const {
    // An empty stored name still counts as set and hides the current one.
    if (ssid_) return *ssid_;
    return DealInternet::getCurrent_SSID();
}

int LoginShowControl::getDeviceString() {
    const std::string machine = platform::NetworkFacts::Current().Get().machine;
    int size = 1;
    if (machine == "iPhone7,2" || machine == "iPhone8,1")
        size = 3;
    else if (machine == "iPhone7,1" || machine == "iPhone8,2")
        size = 4;
    else if (machine == "iPhone6,1" || machine == "iPhone6,0" || machine == "iPhone6,2")
        size = 2;
    iponeVersion_ = size;
    return size;
}

std::string GetCurrentLanguage::getPreferredLanguage() {
    const platform::PValue::Array langs = platform::UserDefaults::Standard().ArrayForKey("AppleLanguages");
    if (langs.empty() || langs.front().type() != platform::PValue::Type::String) return "";
    return langs.front().Bytes();
}

bool LoginShowControl::languageIsChinese() {
    const std::string lang = GetCurrentLanguage::getPreferredLanguage();
    // The prefix admits regional forms: "zh-Hans-SG" passes, "zh-Hant-TW" does not.
    return lang == "zh-Hans" || lang == "zh-Hans-CN" || lang.rfind("zh-Hans", 0) == 0;
}
