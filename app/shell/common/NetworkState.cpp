/*
 * Answers questions about the phone's network from platform::NetworkFacts and sorts hotspot names
 * by their prefixes. The network getters ask NetworkFacts again on every call, so nothing read
 * from it is cached here. The name tests share StartsWithAny and differ in their prefix lists.
 * checkzvjp and checkzvjp_mov test the name remembered in LoginShowControl, which need not be the
 * network joined now, and checkDirectlyLife writes its finding back into that object.
 */
#include "app/shell/common/NetworkState.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Network.h"
#include "sdk/runtime/XSettings.h"

namespace DealInternet {

namespace {

// A template, because callers pass both initializer lists and the vectors of the kind table.
template <class Prefixes>
bool StartsWithAny(const std::string& name, const Prefixes& prefixes) {
    // rfind with position 0 can match just at the start: "car_1" matches "car_", "mycar_1" does
    // not.
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

// The phone has one supported interface, "en0"; its information is
// present while it is joined to a Wi-Fi network.
std::optional<platform::PValue::Dict> InfoOfEn0() {
    const platform::NetFacts f = platform::NetworkFacts::Current().Get();
    // One non-empty value is enough. The dictionary then carries both keys, one of them possibly
    // with an empty text.
    if (f.ssid.empty() && f.bssid.empty()) return std::nullopt;
    return platform::PValue::Dict{{"SSID", platform::PValue(f.ssid)}, {"BSSID", platform::PValue(f.bssid)}};
}

// Missing information, a missing key and a value that is not a string all give the same "", so
// callers cannot tell them apart.
std::string TextOf(const std::optional<platform::PValue::Dict>& info, const char* key) {
    if (!info) return "";
    auto it = info->find(key);
    if (it == info->end() || it->second.type() != platform::PValue::Type::String) return "";
    return it->second.Bytes();
}

}  // namespace

std::optional<platform::PValue::Dict> fetchSSIDInfo() {
    std::optional<platform::PValue::Dict> info = InfoOfEn0();
    return info;
}

std::string getCurrent_SSID() {
    return TextOf(InfoOfEn0(), "SSID");
}

std::string getCurrent_Mac() {
    return TextOf(InfoOfEn0(), "BSSID");
}

std::string getCurrent_IP_Address() {
    std::string en0 = platform::NetworkFacts::Current().Get().wifiInterface;
    // The fact may name another host interface; "en0" is the fallback when it names none.
    if (en0.empty()) en0 = "en0";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "error";
    std::string address = "error";
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs gives one entry per address, so an interface can appear several times, and
        // ifa_addr may be null. The null test must stay ahead of the family test, which reads
        // through the pointer.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name || en0 != a->ifa_name) continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        // There is no break, so a later IPv4 entry replaces an earlier one. A failed conversion
        // leaves the previous text in place.
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) address = text;
    }
    freeifaddrs(list);
    return address;
}

bool checkSSID(const std::string& name) {
    return StartsWithAny(
        name, std::initializer_list<const char*>{"robot_", "card", "car_", "seye_", "NVR", "DVR", "beye_",
                                                 "IPC", "Car_", "KEV_", "socket_", "mov_", "zvjp_", "spt_"});
}

int getDeviceTypeWithSSID(const std::optional<std::string>& name) {
    // No name is kept apart from an unmatched name, which falls through to kCamera at the end.
    if (!name || name->empty()) return DeviceKind::kUnknown;
    struct Row {
        int kind;
        std::vector<const char*> prefixes;
    };
    // The first matching row wins, so a new prefix that begins like one in another row makes the
    // order matter. The closing underscore keeps "zvjp_bulbsocket_7" out of the "zvjp_bulb_" row.
    static const std::vector<Row> kRows = {
        {DeviceKind::kCamera, {"robot_", "Robot_", "NVR_", "DVR_", "IPC_", "IPC"}},
        {DeviceKind::kSocket, {"socket_", "zvjp_socket_"}},
        {DeviceKind::kBulb, {"zvjp_bulb_"}},
        {DeviceKind::kBulbSocket, {"zvjp_bulbsocket_"}},
        {DeviceKind::kCar, {"car_", "zvjp_car_"}},
        {DeviceKind::kBeye, {"beye_", "zvjp_beye_"}},
        {DeviceKind::kSeye, {"seye_", "zvjp_seye_"}},
        {DeviceKind::kRobot, {"zvjp_robot_"}},
        {DeviceKind::kSportsCamera, {"zvjp_mov_", "zvjp_spt_"}},
        {DeviceKind::kFisheye, {"feye_", "zvjp_feye_"}},
        {DeviceKind::kFisheyeBulb, {"zvjp_fbulb_"}},
        {DeviceKind::kKev, {"zvjp_KEV_"}},
        {DeviceKind::kMusicBox, {"zvjp_musicbox_"}},
        {DeviceKind::kSpeaker, {"zvjp_speaker"}},
    };
    for (const Row& r : kRows)
        if (StartsWithAny(*name, r.prefixes)) return r.kind;
    // An ordinary name such as "Home" also ends here, so kCamera alone does not show that the name
    // is a device's hotspot; checkSSID tests that.
    return DeviceKind::kCamera;
}

// "zvjp_bulb" has no closing underscore and so takes in both "zvjp_bulb_1" and
// "zvjp_bulbsocket_1".
bool chechSocketID(const std::string& name) {
    return StartsWithAny(name, std::initializer_list<const char*>{"socket_", "zvjp_socket_", "zvjp_bulb"});
}

bool checkzvjp(const LoginShowControl& marks) {
    return checkSSID(marks.getWifiSSID());
}

bool checkzvjp_mov(const LoginShowControl& marks) {
    return StartsWithAny(marks.getWifiSSID(), std::initializer_list<const char*>{"zvjp_mov", "zvjp_spt"});
}

std::string getNetworkStatue() {
    switch (platform::NetworkFacts::Current().Get().dataNetworkType) {
        case 0:
            return "NONE";
        case 1:
            return "2G";
        case 2:
            return "3G";
        case 5:
            return "WIFI";
        default:
            return "Unknow";
    }
}

bool enableToConnectNetwork() {
    const int status = platform::NetworkFacts::Current().HostStatus(DeploySettings().internetProbeHost);
    return status == 1 || status == 2;
}

bool connectedToNetwork() {
    constexpr int kReachable = 2, kConnectionRequired = 4;
    const int flags = platform::NetworkFacts::Current().Get().reachability;
    // The flags are bit masks: 2 gives true, while 6 (reachable, but a connection is required) and
    // 0 give false.
    return (flags & kReachable) && !(flags & kConnectionRequired);
}

bool checkDirectlyLife(const std::optional<std::string>& version, LoginShowControl& marks) {
    if (!version) return false;
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at every dot and keeps empty fields, so positions stay fixed: "1..3" gives "1", ""
    // and "3". A text without a dot gives one field.
    for (;;) {
        const size_t dot = version->find('.', start);
        fields.push_back(version->substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // The size test guards fields[6]. For "1.2.3.4.5.6.10001" the seventh field gives 10001, which
    // is in range, and the device type is set.
    if (fields.size() >= 7) {
        // The integer value of the field: leading digits, 0 when none.
        const long long v = std::strtoll(fields[6].c_str(), nullptr, 10);
        if (v >= 10000 && v <= 19999) marks.setLoginDeviceType(DeviceKind::kLife);
    }
    return false;
}

// Compares the whole text, unlike the prefix tests above.
bool chechTalkStr(const std::string& text) {
    for (const char* t : {"07810", "07510", "07531", "14840", "12502"})
        if (text == t) return true;
    return false;
}

}  // namespace DealInternet
