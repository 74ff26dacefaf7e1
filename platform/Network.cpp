/*
 * Keeps one mutex-guarded set of network facts and finds the default gateway in the kernel's route
 * table. Readers get copies taken under the lock. Change queues an edit on the main loop, where a
 * copy of the facts is edited and handed to Apply, which stores it and posts kReachabilityChanged
 * when a network fact differs. FromValue fills a caller's facts from a dictionary and touches no
 * shared state. DefaultGateway joins the two halves: the facts give the interface name, and
 * DefaultGatewayIn searches the table's text for it.
 */
#include "platform/Network.h"

#include <cstdlib>
#include <vector>

#include "platform/Context.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"

namespace platform {

NetworkFacts& NetworkFacts::Current() {
    return context::Net();
}

NetFacts NetworkFacts::Get() const {
    std::lock_guard<std::mutex> g(m_);
    return facts_;
}

int NetworkFacts::HostStatus(const std::string& host) const {
    if (host.empty()) return 0;
    std::lock_guard<std::mutex> g(m_);
    return facts_.hostStatus;
}

void NetworkFacts::Reset(const NetFacts& f) {
    std::lock_guard<std::mutex> g(m_);
    facts_ = f;
}

void NetworkFacts::Change(std::function<void(NetFacts&)> change) {
    // The edit starts from the facts as they stand when the task runs, not when Change was called,
    // so queued edits build on one another. The task holds a bare this, so the object must outlive
    // it. The callback runs without m_ held and may therefore call Get.
    RunLoop::Main().Post([this, change = std::move(change)] {
        NetFacts f = Get();
        change(f);
        Apply(f);
    });
}

void NetworkFacts::Apply(const NetFacts& f) {
    bool network;
    {
        // Comparing and storing under one lock measures the difference against exactly the facts
        // being replaced. The machine name is not compared, so a change of it alone is stored
        // silently.
        std::lock_guard<std::mutex> g(m_);
        network = f.ssid != facts_.ssid || f.bssid != facts_.bssid ||
                  f.dataNetworkType != facts_.dataNetworkType || f.reachability != facts_.reachability ||
                  f.hostStatus != facts_.hostStatus || f.wifiAddress != facts_.wifiAddress ||
                  f.wifiInterface != facts_.wifiInterface;
        facts_ = f;
    }
    // Posted after m_ is released, because handlers run inside Post: one that calls Get would
    // otherwise lock the same mutex twice on one thread.
    if (network) NotificationCenter::Default().Post(kReachabilityChanged);
}

bool NetworkFacts::FromValue(const PValue& v, NetFacts& f, std::string* error) {
    if (v.type() != PValue::Type::Dict) {
        *error = "network facts must be an object";
        return false;
    }
    constexpr size_t kMaxText = 256;
    // Fields are written as their keys are met, so a failure can leave some of them already
    // changed in the caller's facts. Keys that are absent leave their fields as they were.
    for (auto& [k, val] : v.AsDict()) {
        std::string* text = k == "ssid"            ? &f.ssid
                            : k == "bssid"         ? &f.bssid
                            : k == "machine"       ? &f.machine
                            : k == "wifiAddress"   ? &f.wifiAddress
                            : k == "wifiInterface" ? &f.wifiInterface
                                                   : nullptr;
        int* num = k == "dataNetworkType" ? &f.dataNetworkType
                   : k == "reachability"  ? &f.reachability
                   : k == "hostStatus"    ? &f.hostStatus
                                          : nullptr;
        if (text) {
            if (val.type() != PValue::Type::String || val.Bytes().size() > kMaxText) {
                *error = "\"" + k + "\" must be a text of at most 256 bytes";
                return false;
            }
            *text = val.Bytes();
        } else if (num) {
            const int64_t max = k == "hostStatus" ? 2 : 255;
            if (val.type() != PValue::Type::Int || val.AsInt() < 0 || val.AsInt() > max) {
                *error = "\"" + k + "\" must be an integer from 0 to " + std::to_string(max);
                return false;
            }
            *num = static_cast<int>(val.AsInt());
        } else {
            *error = "unknown network fact \"" + k + "\"";
            return false;
        }
    }
    return true;
}

namespace {

// An unsigned hexadecimal field of exactly the table's form (1 to 8 digits).
bool HexField(std::string_view f, uint32_t* out) {
    // Eight digits fill the 32 bits exactly, so the shift below never pushes a digit out.
    if (f.empty() || f.size() > 8) return false;
    uint32_t v = 0;
    for (char c : f) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') j++;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

std::optional<uint32_t> DefaultGatewayIn(std::string_view table, const std::string& iface) {
    constexpr uint32_t kRtfGateway = 0x0002;
    std::optional<uint32_t> found;
    size_t pos = 0;
    while (pos < table.size()) {
        size_t end = table.find('\n', pos);
        if (end == std::string_view::npos) end = table.size();
        const auto f = Fields(table.substr(pos, end - pos));
        // For a last line without a newline this gives size + 1, which still ends the loop.
        pos = end + 1;
        // Iface Destination Gateway Flags ...
        uint32_t dst = 0, gateway = 0, flags = 0;
        if (f.size() < 4 || f[0] != iface || !HexField(f[1], &dst) || !HexField(f[2], &gateway) ||
            !HexField(f[3], &flags))
            continue;
        if (dst == 0 && (flags & kRtfGateway)) found = gateway;
    }
    return found;
}

std::optional<uint32_t> DefaultGateway() {
    std::string en0 = context::Exists() ? NetworkFacts::Current().Get().wifiInterface : std::string();
    if (en0.empty()) en0 = "en0";
    auto text = ReadFile("/proc/net/route");
    if (!text) return std::nullopt;
    return DefaultGatewayIn(*text, en0);
}

}  // namespace platform
