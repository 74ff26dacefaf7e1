/*
 * Converts device records between objects, keyed archive fields, fixed-size C records and LAN
 * search data, and holds the app-wide Device. DeviceInfomation and Device share nine keys through
 * NineKeys and ReadNineKeys, but the first keeps model under "DeviceModel" and the second
 * deviceModel. Text enters fixed char fields through CopyRecordText, which terminates it, and
 * leaves through RecordText, which does not rely on a terminator. AppDevices creates the shared
 * Device on first use, and SetAppDevices replaces it.
 */
#include "app/records/DeviceRecords.h"

#include <algorithm>
#include <cstring>
#include <regex>

#include "app/shell/AppShared.h"

using platform::ArchivedRecord;
using platform::PValue;

namespace {

// A missing text writes no key, so GetText reads it back as missing and not as an empty text.
void PutText(PValue::Dict& d, const char* key, const OptText& t) {
    if (t) d[key] = PValue(*t);
}
OptText GetText(const PValue::Dict& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || it->second.type() != PValue::Type::String) return std::nullopt;
    return it->second.AsString();
}
// A missing number reads as 0.
int32_t GetInt(const PValue::Dict& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? 0 : static_cast<int32_t>(it->second.AsInt());
}

// The nine keys, in their archive order, with the model text given.
PValue::Dict NineKeys(const DeviceInfomation& i, const OptText& modelText) {
    PValue::Dict d;
    PutText(d, "DeviceName", i.deviceName);
    d["DevicePort"] = PValue(static_cast<int64_t>(i.devicePort));
    PutText(d, "LoginName", i.loginName);
    PutText(d, "LoginPsw", i.loginPsw);
    PutText(d, "DeviceMac", i.deviceMac);
    PutText(d, "SerialNo", i.deviceSerialNo);
    d["DeviceType"] = PValue(static_cast<int64_t>(i.deviceType));
    PutText(d, "DeviceModel", modelText);
    d["LoginType"] = PValue(static_cast<int64_t>(i.loginType));
    return d;
}
void ReadNineKeys(DeviceInfomation& i, const PValue::Dict& d, OptText& modelText) {
    i.deviceName = GetText(d, "DeviceName");
    i.devicePort = GetInt(d, "DevicePort");
    i.loginName = GetText(d, "LoginName");
    i.loginPsw = GetText(d, "LoginPsw");
    i.deviceMac = GetText(d, "DeviceMac");
    i.deviceSerialNo = GetText(d, "SerialNo");
    i.deviceType = GetInt(d, "DeviceType");
    modelText = GetText(d, "DeviceModel");
    i.loginType = GetInt(d, "LoginType");
}
std::string Or(const OptText& t) {
    return t ? *t : "(null)";
}

}  // namespace

DeviceInfomation::DeviceInfomation() = default;

// Gives decode a start with the listed fields cleared, whatever their in-class defaults are.
// loginType is not listed, but ReadNineKeys sets it, to 0 when its key is absent.
DeviceInfomation::DeviceInfomation(Zeroed)
    : deviceName(std::nullopt),
      deviceSerialNo(std::nullopt),
      deviceMac(std::nullopt),
      devicePort(0),
      loginName(std::nullopt),
      loginPsw(std::nullopt),
      deviceType(0),
      deviceModel(std::nullopt) {}

std::shared_ptr<DeviceInfomation> DeviceInfomation::copy() const {
    auto c = std::make_shared<DeviceInfomation>();
    c->deviceSerialNo = deviceSerialNo;
    c->deviceMac = deviceMac;
    c->deviceName = deviceName;
    c->loginName = loginName;
    c->loginPsw = loginPsw;
    c->devicePort = devicePort;
    c->loginType = loginType;
    c->deviceType = deviceType;
    c->deviceModel = deviceModel;
    c->loginStatus = loginStatus;
    c->byChanNum = byChanNum;
    c->digitalChanNum = digitalChanNum;
    c->videoChanNum = videoChanNum;
    c->alarmChanNum = alarmChanNum;
    return c;
}

ArchivedRecord DeviceInfomation::encode() const {
    return {kClassName, NineKeys(*this, model)};
}

std::shared_ptr<DeviceInfomation> DeviceInfomation::decode(const PValue::Dict& fields) {
    auto i = std::make_shared<DeviceInfomation>(Zeroed{});
    // The archived model text goes to model; deviceModel stays missing.
    ReadNineKeys(*i, fields, i->model);
    return i;
}

// The password is printed as three fixed stars, so not even its length shows. Missing texts appear
// as (null).
std::string DeviceInfomation::description() const {
    char port[16], type[16], lt[16];
    std::snprintf(port, sizeof port, "%d", devicePort);
    std::snprintf(type, sizeof type, "%d", deviceType);
    std::snprintf(lt, sizeof lt, "%d", loginType);
    return "DeviceName:" + Or(deviceName) + ", DevicePort:" + port + ",  DeviceMac:" + Or(deviceMac) +
           ", SerialNo:" + Or(deviceSerialNo) + ", LoginName:" + Or(loginName) +
           ", LoginPsw:***, DeviceType:" + type + ", DeviceModel:" + Or(model) + ",LoginType:" + lt;
}

Device::Device() : info(std::make_shared<DeviceInfomation>()) {
    alarmChannelArray.reserve(8);
}

Device::~Device() {
    statusDelegate = nullptr;
    info.reset();
    videoChannelArray.clear();
    alarmChannelArray.clear();
}

bool Device::setDeviceInfo(std::shared_ptr<DeviceInfomation> i) {
    // The record is shared, not copied, so later changes the caller makes to it show up here.
    info = std::move(i);
    // Null info gives -1, which matches neither branch. Login types other than 0 and 1 keep the
    // timings already set.
    const int lt = info ? info->loginType : -1;
    if (lt == 0) {
        usecLoginTimeout = 5000;
        usecReconnectInterval = 7000;
        loginTryTimes = 2;
    } else if (lt == 1) {
        usecLoginTimeout = 10000;
        loginTryTimes = 3;
        usecReconnectInterval = 10000;
    }
    return true;
}

std::shared_ptr<DeviceChannel> Device::videoChannel(int index) const {
    // Negative values have to be ruled out before the cast, which would turn -1 into a huge
    // size_t.
    if (index < 0 || static_cast<size_t>(index) >= videoChannelArray.size()) return nullptr;
    return videoChannelArray[index];
}

std::shared_ptr<DeviceChannel> Device::alarmChannel(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= alarmChannelArray.size()) return nullptr;
    return alarmChannelArray[index];
}

std::shared_ptr<Device> Device::copy() const {
    auto d = std::make_shared<Device>();
    // A device without info still yields one with the blank record its constructor makes.
    if (!info) return d;
    // These are the same nine values that encode writes. Channel lists, login status and timings
    // stay as in a new Device.
    DeviceInfomation& t = *d->info;
    t.deviceSerialNo = info->deviceSerialNo;
    t.deviceMac = info->deviceMac;
    t.deviceName = info->deviceName;
    t.loginName = info->loginName;
    t.loginPsw = info->loginPsw;
    t.devicePort = info->devicePort;
    t.loginType = info->loginType;
    t.deviceType = info->deviceType;
    t.deviceModel = info->deviceModel;
    return d;
}

ArchivedRecord Device::encode() const {
    // Without info a default record is encoded, so the result still carries the number keys.
    static const DeviceInfomation kEmpty;
    const DeviceInfomation& i = info ? *info : kEmpty;
    return {kClassName, NineKeys(i, i.deviceModel)};
}

std::shared_ptr<Device> Device::decode(const PValue::Dict& fields) {
    auto d = std::make_shared<Device>();
    ReadNineKeys(*d->info, fields, d->info->deviceModel);
    return d;
}

std::shared_ptr<TableItemInfo> TableItemInfo::FromRecord(const SDBDeviceInfo& rec) {
    auto item = std::make_shared<TableItemInfo>();
    // The item owns a byte-for-byte copy, so rec may go away after the call.
    auto copy = std::make_shared<SDBDeviceInfo>();
    std::memset(copy.get(), 0, sizeof(SDBDeviceInfo));
    std::memcpy(copy.get(), &rec, sizeof(SDBDeviceInfo));
    item->type = rec.nType;
    item->obj = std::move(copy);
    return item;
}

std::string TableItemInfo::Serial() const {
    return obj ? SDB_TEXT(*obj, Devmac) : std::string();
}

int32_t MyStringManager::getStrType(const OptText& text) {
    if (!text || text->size() <= 2) return 0;
    static const std::regex kIPv4(R"(((2[0-4]\d|25[0-5]|[01]?\d\d?)\.){3}(2[0-4]\d|25[0-5]|[01]?\d\d?))");
    static const std::regex kSerial("[a-f0-9]{16}");
    const std::string& s = *text;
    if (std::regex_match(s, kIPv4)) return 1;
    if (std::regex_match(s, kSerial)) return 3;
    if (s.find('.') != std::string::npos && s.front() != '.' && s.back() != '.') return 2;
    return 0;
}

std::string RecordText(const char* field, size_t size) {
    // strnlen stops at size, so a field filled to its last byte without a terminator is read no
    // further.
    return std::string(field, strnlen(field, size));
}

namespace {
// Writes one to four bytes by the size of cp: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. cp
// is not checked here; the caller keeps out surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

// Works in one pass and never rescans its own output, so an escaped ampersand followed by "lt;"
// stays as the text of an entity. What is not recognised is copied as it stands, one character at
// a time, so a real entity starting soon after a stray ampersand is still found.
std::string DecodeHTMLEntities(const std::string& s) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&') {
            const size_t semi = s.find(';', i + 1);
            // This allows at most 9 characters between ampersand and semicolon, which leaves no
            // more than 8 decimal or 7 hex digits, too few for stoul to overflow.
            if (semi != std::string::npos && semi - i <= 10) {
                const std::string ent = s.substr(i + 1, semi - i - 1);
                bool done = false;
                if (ent.size() > 1 && ent[0] == '#') {
                    const bool hex = ent[1] == 'x' || ent[1] == 'X';
                    const std::string digits = ent.substr(hex ? 2 : 1);
                    const char* ok = hex ? "0123456789abcdefABCDEF" : "0123456789";
                    // stoul would accept a sign or leading space and stop quietly at a bad
                    // character, so the digits are checked first.
                    if (!digits.empty() && digits.find_first_not_of(ok) == std::string::npos) {
                        const unsigned long cp = std::stoul(digits, nullptr, hex ? 16 : 10);
                        // Zero, surrogates and values above 0x10FFFF are not converted; such an
                        // entity stays in the text as written.
                        if (cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                            AppendUtf8(out, cp);
                            done = true;
                        }
                    }
                } else {
                    for (auto& [name, text] : kNamed)
                        if (ent == name) {
                            out += text;
                            done = true;
                            break;
                        }
                }
                if (done) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += s[i++];
    }
    return out;
}

// Unless size is 0, at least one zero byte ends the field, and the rest is cleared so that nothing
// of a longer old text remains. Take a 4-byte field and "ab" followed by a two-byte character: n
// starts at 3, on that character's second byte, and backs up to 2, so only "ab" is stored.
void CopyRecordText(char* field, size_t size, const std::string& text) {
    if (size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    // Back over continuation bytes when the cut falls inside a sequence.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

namespace {
std::shared_ptr<Device>& InstalledDevices() {
    static std::shared_ptr<Device> d;
    return d;
}
}  // namespace

// The reference is good only while that Device is still owned, so it should not be kept across
// SetAppDevices. After a null is set, the next call creates a fresh Device.
Device& AppDevices() {
    auto& d = InstalledDevices();
    if (!d) d = std::make_shared<Device>();
    return *d;
}

void SetAppDevices(std::shared_ptr<Device> devices) {
    InstalledDevices() = std::move(devices);
}

std::vector<NetDevInfo> ReadLanSearchRecords(const char* data, size_t len, int count) {
    std::vector<NetDevInfo> out;
    if (!data || count <= 0) return out;
    // count is capped by the whole records that fit in len: 5 announced with bytes for 3 gives 3.
    // The test above has already removed negative counts, which the cast would make huge.
    const size_t n = std::min(static_cast<size_t>(count), len / sizeof(SSearchDevInfo));
    for (size_t i = 0; i < n; i++) {
        SSearchDevInfo r;
        // Copied out because data need not be aligned for the struct.
        std::memcpy(&r, data + i * sizeof r, sizeof r);
        uint8_t ip[4];
        std::memcpy(ip, &r.HostIP, sizeof ip);
        NetDevInfo d;
        d.sSn = RecordText(r.SN, sizeof r.SN);
        d.sid = RecordText(r.HostName, sizeof r.HostName);
        d.ip = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
               std::to_string(ip[3]);
        d.port = r.TCPPort;
        d.deviceType = r.DeviceType;
        out.push_back(std::move(d));
    }
    return out;
}

void CopyLoginPassword(SDBDeviceInfo& rec, const std::string& password) {
    CopyRecordText(rec.loginPsw, sizeof rec.loginPsw, password);
}

void SaveCurrentDevicePassword(int msgHandle, const std::string& password, int seq) {
    SDBDeviceInfo rec{};
    if (AppShared()) {
        const std::string serial = AppShared()->PushSerial();
        // Starting from a copy of the current device's record sends its other fields along
        // unchanged and leaves the held record untouched here. If no record is found, everything
        // but the password stays zero.
        if (const SDBDeviceInfo* cur = AppShared()->GetDevInfoByDevId(serial.c_str())) rec = *cur;
    }
    CopyLoginPassword(rec, password);
    KIV_SysChangeDevInfo(msgHandle, &rec, "", "", seq);
}
