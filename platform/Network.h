// Network facts of the stand-in phone: what the captive-network interface,
// the status bar, reachability and uname would tell. They come from the
// configuration or the control endpoint; each change is applied on the main
// loop and announced with kReachabilityChanged when the network changed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PList.h"

namespace platform {

struct NetFacts {
    std::string ssid;                   // "" when not on Wi-Fi
    std::string bssid;                  // access point's hardware address
    int dataNetworkType = 5;            // status bar: 0 none, 1 2G, 2 3G, 5 Wi-Fi (others as given)
    int reachability = 2;               // flags of the IPv4 any-address: 2 reachable, 4 connection required
    int hostStatus = 1;                 // a public host: 0 not reachable, 1 via Wi-Fi, 2 via mobile
    std::string machine = "iPhone7,2";  // uname machine
    std::string wifiAddress;            // IPv4 address of "en0", "" when none
    // Host interface that the POSIX interface list reports as the phone's
    // Wi-Fi interface "en0"; "" for a host interface named "en0".
    std::string wifiInterface;
};

class NetworkFacts {
public:
    static NetworkFacts& Current();
    NetFacts Get() const;  // any thread
    // Reachability of a named host (0 not reachable, 1 via Wi-Fi, 2 via
    // mobile): the stand-in answers hostStatus for every public host name,
    // 0 for an empty one. Any thread.
    int HostStatus(const std::string& host) const;
    // Applies at once, without a notification (start-up configuration).
    void Reset(const NetFacts& f);
    // Applies |change| on the main loop (see Apply).
    void Change(std::function<void(NetFacts&)> change);
    // Main thread: takes |f| and posts kReachabilityChanged when a network
    // fact (anything but the machine name) changed.
    void Apply(const NetFacts& f);
    // Reads facts from |v| (keys "ssid", "bssid", "dataNetworkType",
    // "reachability", "hostStatus", "machine", "wifiAddress", "wifiInterface") into |f|;
    // false with |error| set for a wrong type or value.
    static bool FromValue(const PValue& v, NetFacts& f, std::string* error);

private:
    mutable std::mutex m_;
    NetFacts facts_;
};

// The default gateway of the phone's Wi-Fi interface "en0" (the host
// interface named by the fact wifiInterface, "en0" when that is empty), as
// the routing table holds it: a 32-bit IPv4 address whose lowest byte is the
// first number of the dotted text. Read from the kernel's table
// (/proc/net/route); nullopt when there is no such route or the table
// cannot be read. Any thread.
std::optional<uint32_t> DefaultGateway();
// The same from the text of such a table: the last line with destination
// 0.0.0.0 (the default route), the gateway flag and the interface |iface|
// wins. Lines that do not read as a route are skipped.
std::optional<uint32_t> DefaultGatewayIn(std::string_view routeTable, const std::string& iface);

}  // namespace platform
