#include "platform/Network.h"

#include "platform/Notifications.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"

namespace platform {

NetworkFacts& NetworkFacts::Current() {
    return Platform::Get().Net();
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
    RunLoop::Main().Post([this, change = std::move(change)] {
        NetFacts f = Get();
        change(f);
        Apply(f);
    });
}

void NetworkFacts::Apply(const NetFacts& f) {
    bool network;
    {
        std::lock_guard<std::mutex> g(m_);
        network = f.ssid != facts_.ssid || f.bssid != facts_.bssid ||
                  f.dataNetworkType != facts_.dataNetworkType || f.reachability != facts_.reachability ||
                  f.hostStatus != facts_.hostStatus || f.wifiAddress != facts_.wifiAddress ||
                  f.wifiInterface != facts_.wifiInterface;
        facts_ = f;
    }
    if (network) NotificationCenter::Default().Post(kReachabilityChanged);
}

bool NetworkFacts::FromValue(const PValue& v, NetFacts& f, std::string* error) {
    if (v.type() != PValue::Type::Dict) {
        *error = "network facts must be an object";
        return false;
    }
    constexpr size_t kMaxText = 256;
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

}  // namespace platform
