// wifidev: the new-device side of the Wi-Fi quick setup.
//
// A device that is not on any network yet learns the network name, the
// password and the phone's address from the traffic the phone's quick-config
// sender makes: the lengths of UDP datagrams (second generation, broadcast to
// port 8001), the destination addresses of one-byte multicast datagrams
// (226.x.y.z port 1234), or nibble-coded lengths sent to the gateway (first
// generation, port 8000). Once it has decoded them it "joins" the network and
// announces itself with its "NetWork.NetCommon" JSON: a UDP datagram to port
// 34571 and/or a TCP connection to the phone's port 34565.
//
// The multicast form can only be watched, not received (no socket is a member
// of the groups): the sniffer reads the interface with a packet socket, which
// needs CAP_NET_RAW (we have it in a private network namespace).
//
// This is the device side: it shares no code with the SDK. The class is a
// library so that tests and other emulators (devemu) can host it; main.cpp
// runs it from the shell.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wifidev {

// What a device learned from one of the three forms.
struct Credentials {
    std::string form;  // "length", "multicast" or "nibble"
    std::string ssid;
    std::string password;
    int phoneOctet = -1;  // last octet of the phone's IPv4 address; -1 when the form has none
    bool hasMac = false;
    uint8_t mac[6] = {};  // router MAC (multicast form)
    int type = -1;        // encryption type digit (nibble form)
};

// Standard CRC-32 (IEEE 802.3), as the multicast form checks name and password.
uint32_t Crc32(const uint8_t* data, size_t len);

// Decodes the length form. Feed every datagram length in arrival order.
class LengthDecoder {
public:
    // True when the length completed a package with a good sum (result in *out).
    bool Feed(int len, Credentials* out);
    void Reset();

private:
    bool Finish(Credentials* out);

    int m_markRun = 0;       // consecutive start marks (1300)
    bool m_inFrame = false;  // after three start marks
    int m_next = 0;          // expected slot: 8 * group + j
    int m_total = -1;        // slots of the package, known after the first byte
    std::vector<uint8_t> m_values;
};

// Decodes the multicast form from the destination addresses it watches.
class MulticastDecoder {
public:
    explicit MulticastDecoder(int scrambleBase) : m_base(scrambleBase) {}
    // |addr| = the four octets of the destination (226.x.y.z). True when name,
    // password (both checked by their CRC) and phone octet are complete.
    bool Feed(const uint8_t addr[4], Credentials* out);

private:
    int m_base;
    bool m_have[128] = {};
    uint8_t m_y[128] = {};
    uint8_t m_z[128] = {};
};

// Decodes the first-generation form into the config text "S:..P:..T:n".
class NibbleDecoder {
public:
    // True when a whole text with a good XOR arrived (text in *out).
    bool Feed(int len, std::string* out);

private:
    bool m_started = false;
    int m_base = 0;
    int m_i = 0;
    int m_prev = 0;
    int m_hi = -1;  // high nibble waiting for its low half
    std::vector<uint8_t> m_bytes;
};

// Splits "S:<name>P:<password>T:<n>" (the last "T:" ends the password).
bool SplitConfigText(const std::string& text, Credentials* out);

// The device as it announces itself.
struct Identity {
    std::string hostName = "IPC";
    std::string serial = "a1b2c3d4e5f60718";  // "00000000000000" for a device that does not know it yet
    std::string mac = "00:12:34:56:78:9a";
    int deviceOctet = 9;  // the device's own address is subnetPrefix + this octet
    int tcpPort = 34567;
    int httpPort = 80;
    int udpPort = 34568;
    int sslPort = 8443;
    int deviceType = 0;
    int channelNum = 1;
};

struct Options {
    std::string bindAddr = "0.0.0.0";
    int lengthPort = 8001;       // length and filler datagrams; -1: not listened to
    int nibblePort = 8000;       // first-generation target port; -1: not listened to
    std::string sniffInterface;  // "" does not watch multicast; "lo" in a namespace
    int multicastPort = 1234;
    int scrambleBase = 0x5A;                // must equal the phone's value
    std::string subnetPrefix = "127.0.0.";  // the network the device joins
    std::string phoneAddr = "127.0.0.1";    // used when the form gives no phone octet
    bool announceUdp = true;
    std::string udpAnnounceAddr = "255.255.255.255";
    int udpAnnouncePort = 34571;
    bool announceTcp = true;
    int tcpAnnouncePort = 34565;
    bool autoAnnounce = true;  // announce once, right after the first decode
    Identity identity;
    // Called after the join, with what was decoded and the JSON announced (or
    // that would have been, when no path is on); e.g. to register the device
    // with the configuration server emulator.
    std::function<void(const Credentials&, const std::string& json)> onJoin;
};

// The device's "NetWork.NetCommon" answer (the LAN-search JSON).
std::string NetCommonJson(const Identity& id, const std::string& subnetPrefix);

class WifiDev {
public:
    explicit WifiDev(Options options = Options());
    ~WifiDev();
    WifiDev(const WifiDev&) = delete;
    WifiDev& operator=(const WifiDev&) = delete;

    // Opens the listeners (and the sniffer) and starts the receive thread.
    // False when one cannot be opened.
    bool Start();
    void Stop();

    // Waits for the first decode; true with it in *out.
    bool WaitDecoded(Credentials* out, int timeoutMs);
    // Waits until a datagram of |len| bytes arrived on the length port.
    bool WaitForLength(int len, int timeoutMs);
    std::vector<Credentials> Decoded() const;
    int LengthCount() const;     // datagrams seen on the length port
    int MulticastCount() const;  // multicast datagrams watched
    int NibbleCount() const;     // datagrams seen on the first-generation port
    // Lengths seen on the length port, in order (the first 4096).
    std::vector<int> Lengths() const;

    // Announces the device now (join); true when every enabled path worked.
    bool Announce(const Credentials& c);
    std::string Json() const;

private:
    void Run();
    void OnDecoded(const Credentials& c);
    void OnSniffed(const uint8_t* pkt, int len);

    Options m_opt;
    int m_lengthFd = -1;
    int m_nibbleFd = -1;
    int m_sniffFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    LengthDecoder m_length;
    MulticastDecoder m_mcast;
    NibbleDecoder m_nibble;

    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::vector<Credentials> m_decoded;
    std::vector<int> m_lengths;
    int m_lengthCount = 0;
    int m_mcastCount = 0;
    int m_nibbleCount = 0;
    bool m_announced = false;
};

}  // namespace wifidev
