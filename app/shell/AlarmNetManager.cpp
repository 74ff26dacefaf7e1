/*
 * Wraps the SDK's KIV_MC calls for alarm messages: signing in with an account and push token,
 * linking devices, and searching for alarm records and pictures. For the sign-in, PushTokenDigits
 * reduces the token text and MakeInitInfo packs it with the account into fixed-width fields. The
 * alarm state of a device is kept in the user defaults under its serial, apart from the SDK.
 * PushWarningJson stands alone: parseJsonData has to run first, and the getters then read the
 * object it kept.
 */
#include "app/shell/AlarmNetManager.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Storage.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XSettings.h"

namespace {

constexpr size_t kTokenTextChars = 73;
constexpr size_t kTokenDigits = 64;

std::string Formatted(const char* format, int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Copies at most |width| bytes of |text| into a zeroed field; a text that
// fills the field keeps no NUL.
void PutText(char* field, size_t width, const std::string& text) {
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The leading decimal number of a text (blanks and a sign allowed), as a
// 64-bit value held within its range; 0 when there is none.
int64_t LeadingNumber(const std::string& text) {
    // strtoll stops at the first character that is not a digit and clamps on overflow: "12ab"
    // gives 12, and a number of twenty nines gives the largest 64-bit value.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);
}

}  // namespace

AlarmNetManager& AlarmNetManager::getInstance() {
    // Made once, also when threads race for it; never destroyed (the device
    // list's background work may still use it at exit).
    static AlarmNetManager* instance = new AlarmNetManager();
    return *instance;
}

std::string AlarmNetManager::PushTokenDigits(const std::string& tokenText) {
    std::string out;
    if (tokenText.size() == kTokenTextChars) {
        // Drops the first and last character and then the spaces. Of 73 characters 71 remain, and
        // with seven spaces between eight groups of eight that leaves the 64 digits.
        for (char c : tokenText.substr(1, kTokenTextChars - 2))
            if (c != ' ') out += c;
        return out;
    }
    // For a text of any other length the first 64 hexadecimal digits are picked out and everything
    // else is skipped. A text with fewer gives a shorter result, not an error.
    for (char c : tokenText) {
        if (out.size() == kTokenDigits) break;
        // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (std::isxdigit(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

SMCInitInfo AlarmNetManager::MakeInitInfo(const std::string& user, const std::string& password,
                                          const std::string& tokenDigits, bool chinese,
                                          const std::string& bundleId) {
    SMCInitInfo info;
    // Has to come before the PutText calls: they write no terminator, so the zeros left behind a
    // shorter text are what end it.
    std::memset(&info, 0, sizeof info);
    PutText(info.userName, sizeof info.userName, user);
    PutText(info.password, sizeof info.password, password);
    PutText(info.pushToken, sizeof info.pushToken, tokenDigits);
    PutText(info.bundleId, sizeof info.bundleId, bundleId);
    info.language = chinese ? kLanguageChinese : kLanguageEnglish;
    info.appType = kAppType;
    return info;
}

int AlarmNetManager::alarmNetinit(const std::optional<std::string>& token,
                                  const std::optional<std::string>& userName,
                                  const std::optional<std::string>& password) {
    // The user name is the one required value; a missing password is sent as an empty text.
    if (!userName) return -1;
    // A missing or empty token does not stop the sign-in: the placeholder from the settings takes
    // its place.
    const std::string text = token && !token->empty() ? *token : DeploySettings().pushPlaceholderToken;
    const SMCInitInfo info =
        MakeInitInfo(*userName, password.value_or(""), PushTokenDigits(text),
                     LoginShowControl::languageIsChinese(), platform::Bundle::Main().Identifier());
    const int result = KIV_MCInit(handle(), &info, 0);
    AppLog(Formatted("init_result =%d", result));
    return result;
}

int AlarmNetManager::alarmNetLink(const std::string& serial, const std::string& devName,
                                  const std::string& devPsw) {
    const int result = KIV_MCLinkDev(handle(), serial.c_str(), devName.c_str(), devPsw.c_str(), 0);
    AppLog(Formatted("link_result =%d", result));
    return result;
}

int AlarmNetManager::alarmNetUNLink(const std::string& serial) {
    const int result = KIV_MCUnlinkDev(handle(), serial.c_str(), 0);
    AppLog(Formatted("UNLink_result =%d", result));
    return result;
}

int AlarmNetManager::alarmNetSearchInfo(const Xpms_Search_AlarmInfo_Req& req) {
    const int result = KIV_MCSearchAlarmInfo(handle(), &req, 0);
    AppLog(Formatted("search_result =%d", result));
    return 0;
}

int AlarmNetManager::alarmNetSearchPic(const Xpms_Search_AlarmPic_Req& req) {
    // The serial may fill its array without a NUL, so the length is bounded by the array size.
    const std::string serial(req.ObjSn, strnlen(req.ObjSn, sizeof req.ObjSn));
    const std::string path = getAlaramFilePath(serial, static_cast<int64_t>(req.ID));
    // An empty path means that the serial was refused, and the SDK is then not called.
    if (path.empty()) return EE_PARAM;
    return KIV_MCSearchAlarmPic(handle(), path.c_str(), &req, 0);
}

// Keeps the serial within one file name: a slash or ".." could lead to another folder, and a NUL
// would cut the path short once it is passed as a C string. An empty serial is accepted.
bool AlarmNetManager::IsFileNameSafe(std::string_view serial) {
    return serial.find('/') == std::string_view::npos && serial.find("..") == std::string_view::npos &&
           serial.find('\0') == std::string_view::npos;
}

std::string AlarmNetManager::getAlaramFilePath(std::string_view serial, int64_t imageId) {
    if (!IsFileNameSafe(serial)) return "";
    char id[32];
    // The longest 64-bit number takes 20 characters with its sign, so 32 bytes are enough. Serial
    // "AB12" with picture 7 gives a file named "AB12_7.jpg".
    std::snprintf(id, sizeof id, "%" PRId64, imageId);
    return DealInternet::getAlarmPicPath() + "/" + std::string(serial) + "_" + id + ".jpg";
}

void AlarmNetManager::setDevAlarmState(const std::string& serial, bool on) {
    platform::UserDefaults& d = platform::UserDefaults::Standard();
    // The serial is part of the key, so each device has its own entry; getDevAlarmState must build
    // the key in the same way.
    d.SetInteger(kStateKeyPrefix + serial, on ? 1 : 0);
    d.Synchronize();
}

int AlarmNetManager::getDevAlarmState(const std::string& serial) {
    return static_cast<int>(platform::UserDefaults::Standard().IntegerForKey(kStateKeyPrefix + serial));
}

// ---- PushWarningJson ----

void PushWarningJson::parseJsonData(std::string_view data) {
    // Cleared first, so that after a failed parse the getters report nothing instead of values
    // from the message before.
    json_.reset();
    // A string_view need not end in a NUL, so the data is copied into a string before it is passed
    // as C text.
    auto parsed = XValue::ToDictionary(std::string(data).c_str());
    if (parsed && parsed->type() == platform::PValue::Type::Dict) json_ = std::move(parsed);
}

const platform::PValue* PushWarningJson::Member(const char* node, const char* key) const {
    if (!json_) return nullptr;
    const platform::PValue* at = &*json_;
    // With a node the key is looked up inside that nested object; with null it is looked up at the
    // top level. A node that is missing or is not an object gives null, as a missing key does. Use
    // the result before the next parseJsonData, which replaces json_.
    if (node) {
        at = XValue::GetObjValue(at, node);
        if (!at || at->type() != platform::PValue::Type::Dict) return nullptr;
    }
    return XValue::GetObjValue(at, key);
}

namespace {
std::optional<std::string> TextOf(const platform::PValue* v) {
    // Keeps a missing key apart from one that is present with an empty text.
    if (!v) return std::nullopt;
    return v->AsString();
}
}  // namespace

std::optional<std::string> PushWarningJson::getEvent() const {
    auto t = TextOf(Member("AlarmInfo", "Event"));
    return t ? std::optional<std::string>(DealInternet::setLocalizedString(t)) : std::nullopt;
}

std::optional<std::string> PushWarningJson::getStatus() const {
    auto t = TextOf(Member("AlarmInfo", "Status"));
    return t ? std::optional<std::string>(DealInternet::setLocalizedString(t)) : std::nullopt;
}

std::optional<std::string> PushWarningJson::getStartTime() const {
    // Returned as sent, without the localised lookup that the event, status and type go through.
    return TextOf(Member("AlarmInfo", "StartTime"));
}

std::optional<std::string> PushWarningJson::getType() const {
    auto t = TextOf(Member("Vadezazorezo.PushInfo", "Type"));
    return t ? std::optional<std::string>(DealInternet::setLocalizedString(t)) : std::nullopt;
}

int32_t PushWarningJson::getPicSize() const {
    const platform::PValue* v = Member(nullptr, "picSize");
    return v ? XValue::IntOf(*v) : 0;
}

int64_t PushWarningJson::getImageId() const {
    const platform::PValue* v = Member(nullptr, "ID");
    if (!v) return 0;
    // The ID is accepted as text or as a number: "123", 123 and 123.0 all give 123. Other types
    // give 0, the same as a missing ID.
    switch (v->type()) {
        case platform::PValue::Type::String:
            return LeadingNumber(v->AsString());
        case platform::PValue::Type::Int:
            return v->AsInt();
        case platform::PValue::Type::Real: {
            const double d = v->AsReal();
            // Only NaN differs from itself, and it has no integer value to convert to.
            if (!(d == d)) return 0;
            // Converting a double outside the 64-bit range is undefined, so large values are
            // clamped first. The limit lies just under the true maximum of about 9.22e18; 1e19 and
            // infinity both give INT64_MAX.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            // The fraction is cut off towards zero, so 12.9 gives 12 and -12.9 gives -12.
            return static_cast<int64_t>(d);
        }
        default:
            return 0;
    }
}
