// Network state and device hotspots: which Wi-Fi network the phone is on,
// whether that network is a device's own hotspot and of which kind of
// device, the data network shown in the status bar, reachability and the
// phone's Wi-Fi address. The facts come from the platform (captive network,
// status bar, reachability, the POSIX interface list). Name tests are
// case-sensitive prefix tests. No function raises: missing information
// gives empty texts, "error" or NO.
#pragma once

#include <optional>
#include <string>

#include "platform/PList.h"

class LoginShowControl;

namespace DealInternet {

// Network information ("SSID", "BSSID") of the first supported interface
// whose information is present and not empty, else that of the last one
// tried (none when not on Wi-Fi).
std::optional<platform::PValue::Dict> fetchSSIDInfo();
// "SSID" / "BSSID" of the last supported interface; "" when none.
std::string getCurrent_SSID();
std::string getCurrent_Mac();
// Dotted IPv4 address of the interface "en0" (the last IPv4 entry wins);
// "error" when the list cannot be read or has none. The stand-in reports
// the host interface named by the network fact wifiInterface as "en0".
std::string getCurrent_IP_Address();

// A device's own hotspot: the name begins with "robot_", "card", "car_",
// "seye_", "NVR", "DVR", "beye_", "IPC", "Car_", "KEV_", "socket_", "mov_",
// "zvjp_" or "spt_".
bool checkSSID(const std::string& name);
// Device kind of a hotspot name: -1 for none or an empty name, the first
// matching row of the kind table, 0 when no row matches.
int getDeviceTypeWithSSID(const std::optional<std::string>& name);
// A socket-like hotspot: "socket_", "zvjp_socket_" or "zvjp_bulb".
bool chechSocketID(const std::string& name);
// checkSSID of the Wi-Fi name the login state |marks| remembers
// (getWifiSSID).
bool checkzvjp(const LoginShowControl& marks);
// That name begins with "zvjp_mov" or "zvjp_spt" (a sports camera).
bool checkzvjp_mov(const LoginShowControl& marks);

// The status bar's data network: 0 "NONE", 1 "2G", 2 "3G", 5 "WIFI",
// anything else "Unknow".
std::string getNetworkStatue();
// The public host of the setting internetProbeHost is reachable over Wi-Fi
// (1) or the mobile network (2).
bool enableToConnectNetwork();
// The IPv4 any-address is reachable (flag 2) and needs no connection (flag 4).
bool connectedToNetwork();
// Sets the login device type of |marks| to 111 when the version has a
// seventh "."-field whose integer lies in 10000..19999; always NO.
bool checkDirectlyLife(const std::optional<std::string>& version, LoginShowControl& marks);
// One of "07810", "07510", "07531", "14840", "12502".
bool chechTalkStr(const std::string& text);

}  // namespace DealInternet
