/*
 * Overrides the process-wide deployment settings by name, all or nothing. A fixed table maps each
 * accepted name to a member of SDeploySettings, and the kind of that member, text or port, decides
 * which values are valid. New values collect in a copy that replaces the live settings only after
 * every entry has passed, so one bad entry changes nothing. The application launch hands the
 * service domain to the SDK when it starts it, so an override has to be applied before the launch
 * to reach that call.
 */
#include "app/root/AppSettings.h"

#include <map>

#include "sdk/runtime/XSettings.h"

namespace {

// Tells where one setting is stored. Each table row sets exactly one of the two member pointers
// and leaves the other null. ApplyDeploySettings tests only the text pointer and takes the port
// pointer otherwise, so a row with neither would write through a null member pointer.
struct Field {
    std::string SDeploySettings::*text = nullptr;
    int SDeploySettings::*port = nullptr;
};

// The table is built at the first call and shared by later ones; the language makes that
// initialization happen once even with several threads. A name without a row is refused:
// appBundleVersion, which the launch fills in itself, can't be set this way.
const std::map<std::string, Field>& Fields() {
    // The compiler checks the member names and their types but not the quoted names. A misspelled
    // one makes its setting unreachable, and of two rows with the same name the map silently keeps
    // one.
    static const std::map<std::string, Field> fields = {
        {"logServerHost", {&SDeploySettings::logServerHost, nullptr}},
        {"logServerPort", {nullptr, &SDeploySettings::logServerPort}},
        {"webServerHost", {&SDeploySettings::webServerHost, nullptr}},
        {"webServerPort", {nullptr, &SDeploySettings::webServerPort}},
        {"upgradeServerHost", {&SDeploySettings::upgradeServerHost, nullptr}},
        {"upgradeServerPort", {nullptr, &SDeploySettings::upgradeServerPort}},
        {"clientMessageServerPort", {nullptr, &SDeploySettings::clientMessageServerPort}},
        {"serviceDomain", {&SDeploySettings::serviceDomain, nullptr}},
        {"natServerHost", {&SDeploySettings::natServerHost, nullptr}},
        {"lanSearchBroadcastAddr", {&SDeploySettings::lanSearchBroadcastAddr, nullptr}},
        {"nameServerAddr1", {&SDeploySettings::nameServerAddr1, nullptr}},
        {"nameServerAddr2", {&SDeploySettings::nameServerAddr2, nullptr}},
        {"accountServerHosts", {&SDeploySettings::accountServerHosts, nullptr}},
        {"accountServerPort", {nullptr, &SDeploySettings::accountServerPort}},
        {"deviceListServerHost", {&SDeploySettings::deviceListServerHost, nullptr}},
        {"deviceListServerPort", {nullptr, &SDeploySettings::deviceListServerPort}},
        {"companySiteUrl", {&SDeploySettings::companySiteUrl, nullptr}},
        {"productSiteUrl", {&SDeploySettings::productSiteUrl, nullptr}},
        {"forumSiteUrl", {&SDeploySettings::forumSiteUrl, nullptr}},
        {"shopUrl", {&SDeploySettings::shopUrl, nullptr}},
        {"verificationSiteUrl", {&SDeploySettings::verificationSiteUrl, nullptr}},
        {"verificationCaFile", {&SDeploySettings::verificationCaFile, nullptr}},
        {"internetProbeHost", {&SDeploySettings::internetProbeHost, nullptr}},
        {"squareServerHost", {&SDeploySettings::squareServerHost, nullptr}},
        {"squareServerPort", {nullptr, &SDeploySettings::squareServerPort}},
        {"squareSiteUrl", {&SDeploySettings::squareSiteUrl, nullptr}},
        {"squareForumLinkText", {&SDeploySettings::squareForumLinkText, nullptr}},
        {"squareShopLinkText", {&SDeploySettings::squareShopLinkText, nullptr}},
        {"appStorePageUrl", {&SDeploySettings::appStorePageUrl, nullptr}},
        {"webLinkForumPrefix", {&SDeploySettings::webLinkForumPrefix, nullptr}},
        {"webLinkMobilePrefix", {&SDeploySettings::webLinkMobilePrefix, nullptr}},
        {"webLinkSquarePrefix", {&SDeploySettings::webLinkSquarePrefix, nullptr}},
        {"dssServerHost", {&SDeploySettings::dssServerHost, nullptr}},
        {"dssServerPort", {nullptr, &SDeploySettings::dssServerPort}},
        {"squareKeepAlivePort", {nullptr, &SDeploySettings::squareKeepAlivePort}},
        {"squareRtspPort", {nullptr, &SDeploySettings::squareRtspPort}},
        {"albumPictureServerUrl", {&SDeploySettings::albumPictureServerUrl, nullptr}},
        {"cssServerHost", {&SDeploySettings::cssServerHost, nullptr}},
        {"cssServerPort", {nullptr, &SDeploySettings::cssServerPort}},
        {"cloudStorageServerHost", {&SDeploySettings::cloudStorageServerHost, nullptr}},
        {"cloudStorageServerPort", {nullptr, &SDeploySettings::cloudStorageServerPort}},
        {"objectStoreServerHost", {&SDeploySettings::objectStoreServerHost, nullptr}},
        {"objectStoreServerPort", {nullptr, &SDeploySettings::objectStoreServerPort}},
        {"wechatApiUrl", {&SDeploySettings::wechatApiUrl, nullptr}},
        {"wechatPictureUrl", {&SDeploySettings::wechatPictureUrl, nullptr}},
        {"wechatCaFile", {&SDeploySettings::wechatCaFile, nullptr}},
        {"wechatAppId", {&SDeploySettings::wechatAppId, nullptr}},
        {"wechatAppSecret", {&SDeploySettings::wechatAppSecret, nullptr}},
        {"squarePictureServerUrl", {&SDeploySettings::squarePictureServerUrl, nullptr}},
        {"shareClientAppKey", {&SDeploySettings::shareClientAppKey, nullptr}},
        {"wechatShareAppId", {&SDeploySettings::wechatShareAppId, nullptr}},
        {"wechatShareAppSecret", {&SDeploySettings::wechatShareAppSecret, nullptr}},
        {"qqShareAppId", {&SDeploySettings::qqShareAppId, nullptr}},
        {"qqShareAppKey", {&SDeploySettings::qqShareAppKey, nullptr}},
        {"weiboShareAppKey", {&SDeploySettings::weiboShareAppKey, nullptr}},
        {"weiboShareAppSecret", {&SDeploySettings::weiboShareAppSecret, nullptr}},
        {"shareRedirectHost", {&SDeploySettings::shareRedirectHost, nullptr}},
        {"serviceConfigHost", {&SDeploySettings::serviceConfigHost, nullptr}},
        {"serviceConfigPort", {nullptr, &SDeploySettings::serviceConfigPort}},
        {"serviceHlsHost", {&SDeploySettings::serviceHlsHost, nullptr}},
        {"statusP2PServerHost", {&SDeploySettings::statusP2PServerHost, nullptr}},
        {"statusP2PServerPort", {nullptr, &SDeploySettings::statusP2PServerPort}},
        {"statusTpsServerHost", {&SDeploySettings::statusTpsServerHost, nullptr}},
        {"statusTpsServerPort", {nullptr, &SDeploySettings::statusTpsServerPort}},
        {"statusDssServerHost", {&SDeploySettings::statusDssServerHost, nullptr}},
        {"statusDssServerPort", {nullptr, &SDeploySettings::statusDssServerPort}},
        {"pushServiceDomain", {&SDeploySettings::pushServiceDomain, nullptr}},
        {"alarmPicDomain", {&SDeploySettings::alarmPicDomain, nullptr}},
        {"alarmCenterDomain", {&SDeploySettings::alarmCenterDomain, nullptr}},
        {"pushDefaultHost", {&SDeploySettings::pushDefaultHost, nullptr}},
        {"alarmPicHost", {&SDeploySettings::alarmPicHost, nullptr}},
        {"alarmCenterPort", {nullptr, &SDeploySettings::alarmCenterPort}},
        {"alarmPollPort", {nullptr, &SDeploySettings::alarmPollPort}},
        {"alarmPicPort", {nullptr, &SDeploySettings::alarmPicPort}},
        {"pushServerHost", {&SDeploySettings::pushServerHost, nullptr}},
        {"pushTestServerHost", {&SDeploySettings::pushTestServerHost, nullptr}},
        {"dssTestServerHost", {&SDeploySettings::dssTestServerHost, nullptr}},
        {"dssHlsServerHost", {&SDeploySettings::dssHlsServerHost, nullptr}},
        {"relayServerHost", {&SDeploySettings::relayServerHost, nullptr}},
        {"natQueryServerAddr1", {&SDeploySettings::natQueryServerAddr1, nullptr}},
        {"natQueryServerAddr2", {&SDeploySettings::natQueryServerAddr2, nullptr}},
        {"natFallbackAddr", {&SDeploySettings::natFallbackAddr, nullptr}},
        {"natServiceDomain", {&SDeploySettings::natServiceDomain, nullptr}},
        {"authServerAddr", {&SDeploySettings::authServerAddr, nullptr}},
        {"productCheckHost", {&SDeploySettings::productCheckHost, nullptr}},
        {"wifiCfgServerHost", {&SDeploySettings::wifiCfgServerHost, nullptr}},
        {"wifiCfgServerFallback", {&SDeploySettings::wifiCfgServerFallback, nullptr}},
        {"demoDeviceHost", {&SDeploySettings::demoDeviceHost, nullptr}},
    };
    return fields;
}

}  // namespace

// On success the error text is left untouched. On failure it describes the first problem met, so
// the pointer must not be null.
bool ApplyDeploySettings(const platform::PValue& settings, std::string* error) {
    using platform::PValue;
    // The check comes first because the loop below reads the value as a dictionary.
    if (settings.type() != PValue::Type::Dict) {
        *error = "\"settings\" must be an object";
        return false;
    }
    // Starting from the current settings keeps the value of every setting that isn't named. With
    // {"webServerPort": 8080, "shopUrl": ""} the empty text fails the call, and the port keeps its
    // old value even if it was handled first.
    SDeploySettings next = DeploySettings();
    for (const auto& [name, value] : settings.AsDict()) {
        auto it = Fields().find(name);
        // An unknown name fails the whole call instead of being skipped, so a typing error such as
        // "webServerPrt" is reported.
        if (it == Fields().end()) {
            *error = "unknown setting \"" + name + "\"";
            return false;
        }
        if (it->second.text) {
            // The type is tested first, so the text is read only from a value that is one. Since
            // empty text is refused, a setting can be replaced here but not cleared.
            if (value.type() != PValue::Type::String || value.AsString().empty()) {
                *error = "setting \"" + name + "\" must be a non-empty text";
                return false;
            }
            // The table holds member pointers, not addresses, so the write lands in the working
            // copy and not in the live settings.
            next.*(it->second.text) = value.AsString();
        } else {
            // The value has to be an integer: the text "8765" is refused, as are 0 and 65536,
            // while 1 and 65535 pass.
            if (value.type() != PValue::Type::Int || value.AsInt() < 1 || value.AsInt() > 65535) {
                *error = "setting \"" + name + "\" must be a port number (1-65535)";
                return false;
            }
            // The range check above guarantees that the value fits an int.
            next.*(it->second.port) = static_cast<int>(value.AsInt());
        }
    }
    // The assignment keeps the object in place, so references to the settings stay valid and show
    // the new values, but character pointers taken from its texts earlier may not survive. No lock
    // is taken here, so other threads must not be reading the settings meanwhile.
    DeploySettings() = next;
    // An empty dictionary also ends here, with the settings unchanged.
    return true;
}
