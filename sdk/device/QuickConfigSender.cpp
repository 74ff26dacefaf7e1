/*
 * Turns a Wi-Fi name, password and phone address into datagram sizes or multicast addresses and
 * sends them over and over until stopped. SplitConfig cuts the config text, ParseQuickConfig makes
 * a record of it, and the Build functions turn that record into plain tables without any I/O; the
 * nibble form encodes the raw text instead. Each ConfigSend function opens a CSendRun, which owns
 * the broadcast socket and the payload, and then loops on the calling thread while Running()
 * holds. The running flag and the multicast step are shared by the whole process, so Open, which
 * sets the flag, has to come before any loop.
 */
#include "sdk/device/QuickConfigSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"

namespace {

// Process-wide sender state: the running flag and the multicast step.
std::atomic<int> g_running{0};
std::atomic<size_t> g_mcastStep{0};

// Room for the longest length in the tables: a package has at most 32 + 32 + 7 = 71 bytes, so its
// last group is 23 and its lengths stay below 128 + 64 * 24 = 1664.
constexpr int kPayloadSize = 2048;
constexpr int kMaxNetText = 512;

// Start of the name, password and type inside a config text.
struct SConfigParts {
    const char* name = nullptr;
    size_t nameLen = 0;
    const char* psw = nullptr;
    size_t pswLen = 0;
    const char* type = nullptr;  // null when there is no "T:"
};

// The length of a text field of the record, held to the field: a record
// filled by hand with a length outside 0..its size reads no byte past it.
template <size_t N>
size_t FieldLength(const char (&)[N], int len) {
    // The sign test must come before the cast: -1 as size_t is huge, and min would then return the
    // whole field.
    return len <= 0 ? 0 : std::min(static_cast<size_t>(len), N);
}

// The results point into |text|, which must outlive |parts|. The name ends at the first "P:" after
// "S:". For "S:HomeP:abT:1" nameLen is 4, pswLen is 2 and type points at "1"; for a tail of
// "P:aT:bT:1" the password is "aT:b".
bool SplitConfig(const char* text, SConfigParts* parts) {
    if (!text) return false;
    const char* s = strstr(text, "S:");
    if (!s) return false;
    s += 2;
    const char* p = strstr(s, "P:");
    if (!p) return false;
    parts->name = s;
    parts->nameLen = static_cast<size_t>(p - s);
    parts->psw = p + 2;
    // The type comes last ("T:%d"), so the last "T:" ends the password even
    // when the password itself holds one.
    const char* t = nullptr;
    for (const char* q = strstr(parts->psw, "T:"); q; q = strstr(q + 1, "T:")) t = q;
    parts->pswLen = t ? static_cast<size_t>(t - parts->psw) : strlen(parts->psw);
    parts->type = t ? t + 2 : nullptr;
    return true;
}

bool ParsePhoneIp(const char* networkText, uint8_t ip[4]) {
    memset(ip, 0, 4);
    if (!networkText) return false;
    const char* p = strstr(networkText, "ip:");
    if (!p) return false;
    p += 3;
    char word[64] = {};
    size_t n = 0;
    while (p[n] && p[n] != ' ' && n < sizeof(word) - 1) {
        word[n] = p[n];
        ++n;
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Local IP=%s\n", word);
    in_addr a{};
    if (inet_pton(AF_INET, word, &a) != 1) return false;
    // in_addr is in network order, so ip[3] is the last octet, the one that the package and the
    // multicast cycle send.
    memcpy(ip, &a, 4);
    return true;
}

bool MakeAddr(const std::string& host, int port, sockaddr_in* out) {
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

// One sender run: its broadcast socket, payload and pacing state.
class CSendRun {
public:
    // |pAbort| is borrowed, not owned: the caller keeps it alive until the sender has returned.
    explicit CSendRun(const std::atomic<bool>* pAbort) : m_pAbort(pAbort) {}
    ~CSendRun() {
        if (m_sock >= 0) close(m_sock);
    }

    // Sets the running flag, opens the broadcast socket and fills the payload.
    bool Open(const char* networkText) {
        // This overwrites a ConfigSendStop() that came earlier, which is why Running() also reads
        // the caller's own abort flag.
        g_running = 1;
        memset(m_payload, 0, sizeof(m_payload));
        // The payload stays the same for the whole run: ten 'e' bytes, up to 512 bytes of network
        // text, then zeros. Send cuts it to the wanted length, so a 128-byte datagram holds at
        // most the first 118 bytes of the text.
        memset(m_payload, 'e', 10);
        if (networkText) {
            size_t n = std::min(strlen(networkText), static_cast<size_t>(kMaxNetText));
            memcpy(m_payload + 10, networkText, n);
        }
        const SDeploySettings& s = DeploySettings();
        if (!MakeAddr(s.quickCfgBroadcastAddr, s.quickCfgBroadcastPort, &m_bcast)) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "QuickConfig: bad broadcast address[%s]\n",
                 s.quickCfgBroadcastAddr.c_str());
            return false;
        }
        m_sock = socket(AF_INET, SOCK_DGRAM, 0);
        if (m_sock < 0) return false;
        int on = 1;
        if (setsockopt(m_sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) return false;
        return true;
    }

    bool Running() const { return g_running.load() != 0 && !(m_pAbort && m_pAbort->load()); }

    void Send(const sockaddr_in& to, int len) {
        // The clamp keeps sendto inside m_payload. Its result is ignored because the senders
        // repeat their sequences, so a lost datagram comes round again.
        len = std::clamp(len, 1, kPayloadSize);
        sendto(m_sock, m_payload, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    }
    void SendBroadcast(int len) { Send(m_bcast, len); }

    // The filler datagram (at most every 50 ms) and the once-a-second line.
    void Tick() {
        uint64_t now = XClock::NowMs();
        // In the multicast loop, with its 5 ms steps, this lets through about one call in ten. In
        // RunLengths even the shortest table (22 entries at 20 ms) outlasts the 50 ms, so a filler
        // follows each pass.
        if (now - m_lastFiller > 50) {
            SendBroadcast(kQuickCfgFillerLen);
            m_lastFiller = now;
        }
        if (now - m_lastLine >= 1000) {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "zvconfigsendAA[%d]\n", m_passDone);
            m_lastLine = now;
        }
    }

    // Sends the length table pass after pass until stopped.
    void RunLengths(const std::vector<int>& table) {
        while (Running()) {
            bool complete = true;
            for (int len : table) {
                // Tested before each datagram, so a stop takes effect within one 20 ms wait and
                // not after the whole table, which can take seconds.
                if (!Running()) {
                    complete = false;
                    break;
                }
                SendBroadcast(len);
                XClock::SleepMs(20);
            }
            // Set only by a pass that was sent to its end; it is shown in the log line of Tick and
            // steers nothing.
            if (complete) m_passDone = 1;
            Tick();
            XClock::SleepMs(5);
        }
    }

    // One encoding of the nibble lengths to |to|.
    void SendNibbles(const sockaddr_in& to, const std::vector<int>& lens) {
        for (size_t k = 0; k < lens.size(); ++k) {
            if (!Running()) return;
            Send(to, lens[k]);
            // No wait after the start datagram (k = 0), nor after the last one, where the caller
            // waits 50 ms itself.
            if (k != 0 && k + 1 != lens.size()) XClock::SleepMs(1);
        }
    }

private:
    const std::atomic<bool>* m_pAbort;
    int m_sock = -1;
    sockaddr_in m_bcast{};
    char m_payload[kPayloadSize];
    uint64_t m_lastFiller = 0;
    uint64_t m_lastLine = 0;
    int m_passDone = 0;
};

// The length table of a parsed record (plain password).
std::vector<int> LengthTableFor(const SQuickConfigInfo& info) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "concrete_package0722[%s]\n", info.ssid);
    std::vector<int> table = BuildLengthTable(BuildLengthPackage(info));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "concrete_package2223[len=%d]\n", static_cast<int>(table.size()));
    return table;
}

// The destination address carries the data, so the single byte sent has no meaning. The socket
// lives for one datagram. With no interface setting, or one that is no IPv4 address, the system
// picks the interface.
void SendMulticastByte(const sockaddr_in& to) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return;  // skip this datagram
    const std::string& ifAddr = DeploySettings().quickCfgMulticastIf;
    if (!ifAddr.empty()) {
        in_addr a{};
        if (inet_pton(AF_INET, ifAddr.c_str(), &a) == 1)
            setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof(a));
    }
    sendto(s, "a", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    close(s);
}

}  // namespace

uint32_t QuickConfigCrc32(const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. Empty input gives 0.
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool ParseQuickConfig(const char* configText, const char* networkText, const uint8_t mac[6],
                      SQuickConfigInfo* out) {
    *out = SQuickConfigInfo();
    // The MAC and the address are filled before the config text is split, so they are kept even
    // when the function returns false; name and password are then empty with zero lengths. A null
    // |mac| leaves zeros.
    if (mac) memcpy(out->mac, mac, 6);
    ParsePhoneIp(networkText, out->ip);
    SConfigParts parts;
    if (!SplitConfig(configText, &parts)) return false;
    // A longer name is cut to the 32 bytes of the field, and the CRC below covers only the bytes
    // kept. The password is treated the same way.
    out->ssidLen = static_cast<int>(std::min(parts.nameLen, sizeof(out->ssid)));
    memcpy(out->ssid, parts.name, static_cast<size_t>(out->ssidLen));
    out->ssidCrc = QuickConfigCrc32(out->ssid, static_cast<size_t>(out->ssidLen));
    out->pswLen = static_cast<int>(std::min(parts.pswLen, sizeof(out->psw)));
    memcpy(out->psw, parts.psw, static_cast<size_t>(out->pswLen));
    out->pswCrc = QuickConfigCrc32(out->psw, static_cast<size_t>(out->pswLen));
    out->type = parts.type ? parts.type[0] : 0;
    return true;
}

// XOR undoes itself, so a second call with the same base brings back the plain password and its
// CRC. With base 3 the byte at i = 2 is XORed with 5: 'a' (0x61) becomes 'd' (0x64). The result
// may hold zero bytes, so go by pswLen and not by strlen.
void ScramblePassword(SQuickConfigInfo* info, int base) {
    const size_t pswLen = FieldLength(info->psw, info->pswLen);
    for (size_t i = 0; i < pswLen; ++i)
        info->psw[i] = static_cast<char>(info->psw[i] ^ ((static_cast<int>(i) + base) & 0xFF));
    info->pswCrc = QuickConfigCrc32(info->psw, pswLen);
}

std::string MaskConfigText(const char* configText) {
    SConfigParts parts;
    // A text that does not split is hidden whole, since there is no telling where a password might
    // be in it.
    if (!SplitConfig(configText, &parts)) return "***";
    std::string out(configText, static_cast<size_t>(parts.psw - configText));
    out += "***";
    // Steps back over "T:" to keep it in the output: "S:HomeP:abT:1" becomes "S:HomeP:***T:1".
    if (parts.type) out += parts.type - 2;
    return out;
}

std::vector<uint8_t> BuildLengthPackage(const SQuickConfigInfo& info) {
    const size_t ssidLen = FieldLength(info.ssid, info.ssidLen);
    const size_t pswLen = FieldLength(info.psw, info.pswLen);
    std::vector<uint8_t> pkg;
    pkg.reserve(ssidLen + pswLen + 7);
    // The 7 counts the bytes besides name and password: this total, 0x41, the two lengths, the
    // address octet and the two sum bytes.
    pkg.push_back(static_cast<uint8_t>(ssidLen + pswLen + 7));
    pkg.push_back(0x41);
    pkg.push_back(static_cast<uint8_t>(ssidLen));
    pkg.push_back(static_cast<uint8_t>(pswLen));
    pkg.insert(pkg.end(), info.ssid, info.ssid + ssidLen);
    pkg.insert(pkg.end(), info.psw, info.psw + pswLen);
    pkg.push_back(info.ip[3]);
    unsigned sum = 0;
    // The sum is taken before its own bytes are added. Name "ab", password "c" and an address
    // ending in 10 give {10, 65, 2, 1, 97, 98, 99, 10}, whose sum 382 (0x17E) is appended as 0x7E,
    // 0x01.
    for (uint8_t b : pkg) sum += b;
    pkg.push_back(static_cast<uint8_t>(sum & 0xFF));
    pkg.push_back(static_cast<uint8_t>((sum >> 8) & 0xFF));
    return pkg;
}

std::vector<int> BuildLengthTable(const std::vector<uint8_t>& package) {
    std::vector<int> table(3, kQuickCfgStartMark);
    const size_t fullGroups = package.size() / 3;
    for (size_t g = 0; 3 * g < package.size(); ++g) {
        // Five full groups mean at least 15 bytes, so name and password together have 8 or more. A
        // 14-byte package also has a group 4, but a partial one, and gets no marks.
        if (g == 4 && fullGroups >= 5) table.insert(table.end(), 3, kQuickCfgMidMark);
        const size_t have = std::min<size_t>(3, package.size() - 3 * g);
        const unsigned b0 = package[3 * g];
        const unsigned b1 = have > 1 ? package[3 * g + 1] : 0;
        const unsigned b2 = have > 2 ? package[3 * g + 2] : 0;
        // The 24 bits of a group are cut into eight 3-bit values, lowest bits first. Each pair of
        // g and j has its own range of eight lengths, so a length tells its position as well as
        // its value. The bytes {10, 65, 2} in group 0 give v = 2, 1, 4, 0, 4, 4, 0, 0 and the
        // lengths 130, 137, 148, 152, 164, 172, 176, 184.
        const unsigned v[8] = {
            b0 & 7,        (b0 >> 3) & 7, ((b0 >> 6) & 3) | ((b1 & 1) << 2),
            (b1 >> 1) & 7, (b1 >> 4) & 7, ((b1 >> 7) & 1) | ((b2 & 3) << 1),
            (b2 >> 2) & 7, (b2 >> 5) & 7,
        };
        // A short last group sends only the values that hold its bits: 8 bits need three, 16 bits
        // need six. The absent bytes count as zero in the topmost value.
        const size_t count = have == 3 ? 8 : have == 2 ? 6 : 3;
        for (size_t j = 0; j < count; ++j) table.push_back(static_cast<int>(128 + 64 * g + 8 * j + v[j]));
    }
    return table;
}

// The second octet is an index that tells what the last two octets hold: 0 MAC, 16 name length, 32
// password length, 48 name, 64 password, 80 name CRC, 96 password CRC, 112 address octet. A text
// of 32 bytes takes 16 steps, so the password ends at index 79, just before the next block.
std::vector<SMulticastStep> BuildMulticastCycle(const SQuickConfigInfo& info) {
    std::vector<SMulticastStep> cycle;
    auto add = [&cycle](int x, int y, int z) {
        SMulticastStep s;
        s.send = true;
        s.addr[0] = 226;
        s.addr[1] = static_cast<uint8_t>(x % 128);
        s.addr[2] = static_cast<uint8_t>(y);
        s.addr[3] = static_cast<uint8_t>(z);
        cycle.push_back(s);
    };
    auto addText = [&add](int first, const char* text, int len) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        for (int i = 0; 2 * i < len; ++i) add(first + i, 2 * i + 1 < len ? p[2 * i + 1] : 0, p[2 * i]);
    };
    auto addCrc = [&add](int first, uint32_t c) {
        add(first, (c >> 8) & 0xFF, c & 0xFF);
        add(first + 1, (c >> 24) & 0xFF, (c >> 16) & 0xFF);
    };
    const uint8_t* m = info.mac;
    add(0, m[1], m[0]);
    add(1, m[3], m[2]);
    add(2, m[5], m[4]);
    cycle.push_back(SMulticastStep());  // a step that sends nothing
    const int pswLen = static_cast<int>(FieldLength(info.psw, info.pswLen));
    const int ssidLen = static_cast<int>(FieldLength(info.ssid, info.ssidLen));
    // Sent even for an empty password, with length 0 and CRC 0, whereas an empty name leaves out
    // its whole block.
    add(32, pswLen, pswLen);
    addText(64, info.psw, pswLen);
    addCrc(96, info.pswCrc);
    if (ssidLen > 0) {
        add(16, ssidLen, ssidLen);
        addText(48, info.ssid, ssidLen);
        addCrc(80, info.ssidCrc);
    }
    add(112, info.ip[3], info.ip[3]);
    return cycle;
}

int NibbleBase(int encIndex) {
    switch (encIndex) {
        case 1:
            return 92;
        case 2:
            return 96;
        case 3:
            return 84;
        default:
            return 76;
    }
}

// Each nibble is XORed with 0xA and becomes the low part of a length; the high part is the
// previous coded nibble XORed with a running counter, so each length depends on the one before.
// For "a" (0x61) at index 0 the lengths start with 1323, then 17 + 12 = 29, then 17 + (12 ^ 1) *
// 16 + 11 = 236.
std::vector<int> BuildNibbleLengths(const char* text, int encIndex) {
    const int a = NibbleBase(encIndex);
    std::vector<int> lens;
    lens.push_back(1399 - a);
    std::vector<uint8_t> bytes;
    uint8_t x = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        bytes.push_back(static_cast<uint8_t>(*p));
        x ^= static_cast<uint8_t>(*p);
    }
    bytes.push_back(x);
    bytes.push_back(0);
    int i = 0;
    int prev = 0;
    for (uint8_t b : bytes) {
        const int hi = (b >> 4) ^ 0xA;
        const int lo = (b & 0xF) ^ 0xA;
        lens.push_back((93 - a) + ((prev ^ (i % 16)) * 16 + hi));
        lens.push_back((93 - a) + ((hi ^ ((i + 1) % 16)) * 16 + lo));
        prev = lo;
        i += 2;
    }
    // Needed for index 2 only, where 93 - 96 = -3 can bring a length down to between -3 and 0; the
    // other bases give at least 1.
    for (int& len : lens) len = std::max(len, 1);
    return lens;
}

int ConfigSendLength(const char* configText, const char* networkText, const uint8_t mac[6],
                     const std::atomic<bool>* pAbort) {
    XTrace("Config Send Ver[%s %s]\n", __DATE__, __TIME__);
    CSendRun run(pAbort);
    if (!run.Open(networkText)) return -1;
    SQuickConfigInfo info;
    ParseQuickConfig(configText, networkText, mac, &info);
    // Blocks until a stop; the destructor of |run| then closes the socket.
    run.RunLengths(LengthTableFor(info));
    return 0;
}

int ConfigSendMulticast(const char* configText, const char* networkText, const uint8_t mac[6],
                        const std::atomic<bool>* pAbort) {
    XTrace("Config Send Ver000000000[%s %s]\n", __DATE__, __TIME__);
    CSendRun run(pAbort);
    if (!run.Open(networkText)) return -1;
    const SDeploySettings& s = DeploySettings();
    SQuickConfigInfo info;
    ParseQuickConfig(configText, networkText, mac, &info);
    // A copy, because the length form at the end of this function sends the plain password from
    // |info|.
    SQuickConfigInfo scrambled = info;
    ScramblePassword(&scrambled, s.quickCfgScrambleBase);
    const std::vector<SMulticastStep> cycle = BuildMulticastCycle(scrambled);
    g_mcastStep = 0;
    const uint64_t start = XClock::NowMs();
    while (run.Running() && XClock::NowMs() - start < static_cast<uint64_t>(kQuickCfgMulticastMs)) {
        // The cycle has at least eight steps even for an empty record, so the modulo never divides
        // by zero.
        const SMulticastStep& step = cycle[g_mcastStep++ % cycle.size()];
        if (step.send) {
            const std::string group =
                StrFormat("%d.%d.%d.%d", step.addr[0], step.addr[1], step.addr[2], step.addr[3]);
            sockaddr_in to{};
            if (MakeAddr(group.c_str(), s.quickCfgMulticastPort, &to)) SendMulticastByte(to);
        }
        run.Tick();
        XClock::SleepMs(5);
    }
    // Reached when the 25 s are over or after a stop; in the second case RunLengths returns
    // without sending.
    run.RunLengths(LengthTableFor(info));
    return 0;
}

int ConfigSendNibble(const char* configText, const char* networkText, const char* targetAddr, int encIndex,
                     int broadcastFlag, const std::atomic<bool>* pAbort) {
    XTrace("Config Send Ver[%s %s]\n", __DATE__, __TIME__);
    CSendRun run(pAbort);
    if (!run.Open(networkText)) return -1;
    const SDeploySettings& s = DeploySettings();
    sockaddr_in target{};
    // A null or unreadable target only turns off the direct datagrams; the broadcast half still
    // works if its flag is set.
    const bool haveTarget = MakeAddr(targetAddr ? targetAddr : "", s.quickCfgTargetPort, &target);
    sockaddr_in bcast{};
    // The result needs no test, since Open has already accepted the same address setting.
    MakeAddr(s.quickCfgBroadcastAddr, s.quickCfgBroadcastPort, &bcast);
    const std::vector<int> lens = BuildNibbleLengths(configText, encIndex);
    for (int round = 0; run.Running(); ++round) {
        // Each round waits at least 50 ms, so the filler goes out at most about twice a second,
        // first in round 10.
        if (round > 0 && round % 10 == 0) run.SendBroadcast(kQuickCfgFillerLen);
        if (haveTarget) run.SendNibbles(target, lens);
        XClock::SleepMs(50);
        if (broadcastFlag && run.Running()) {
            run.SendNibbles(bcast, lens);
            XClock::SleepMs(50);
        }
    }
    return 0;
}

int ConfigSendStop() {
    // Only clears the flag and does not wait: the sender may still be finishing its step, and a
    // sender opened later sets the flag again.
    g_running = 0;
    return 0;
}
