/*
 * Plays a device that learns network credentials from traffic it can only measure or watch, and
 * then announces itself. One receive thread polls the sockets and passes datagram lengths or
 * destination addresses to three decoders, which collect state until a checksum confirms a whole
 * message. A result goes through OnDecoded, which stores it, wakes the waiting callers and lets
 * the first one trigger a single automatic announcement over UDP, TCP or both. The decoders belong
 * to the receive thread and have no lock, while the result list, the lengths and the counters are
 * shared with callers under m_mu. Stop ends and joins the thread before it closes the descriptors.
 */
#include "WifiDev.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace wifidev {

namespace {

// Returns a bound socket that the caller must close, or -1 with nothing left open. The address
// must be numeric IPv4 text, since inet_pton resolves no host names.
int OpenUdp(const std::string& addr, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Room for bursts of small datagrams while the receive thread is slow.
    int room = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenSniffer(const std::string& ifName) {
    // With SOCK_DGRAM a packet socket delivers data without the link-layer header, so each buffer
    // starts at the IP header. OnSniffed relies on that for its offsets.
    int fd = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    if (fd < 0) return -1;
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_IP);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(ifName.c_str()));
    // if_nametoindex gives 0 for an unknown name, and binding to index 0 would listen on every
    // interface, so 0 has to be refused here.
    if (sll.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof(sll)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Address text with its first octet in the lowest byte, as "0x%08X".
std::string HexAddr(const std::string& dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted.c_str(), &a);
    uint32_t v = 0;
    memcpy(&v, &a, 4);  // network order in memory: first octet lowest on little-endian
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%08X", v);
    return buf;
}

}  // namespace

// Works bit by bit with the reflected polynomial, lowest bit first. For a length of 0 the result
// is 0, so an empty password must come with a CRC of 0.
uint32_t Crc32(const uint8_t* data, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// ---- length form ----

void LengthDecoder::Reset() {
    m_markRun = 0;
    m_inFrame = false;
    m_next = 0;
    m_total = -1;
    m_values.clear();
}

bool LengthDecoder::Feed(int len, Credentials* out) {
    if (m_inFrame && len >= 128) {
        // Each length carries its own position and three bits of data: 128 + 64 * group + 8 * j +
        // value. For 213, r is 85, which gives group 1, j 2 and value 5, so the slot is 10.
        const int r = len - 128;
        const int slot = r / 64 * 8 + (r % 64) / 8;
        if (slot == m_next) {
            m_markRun = 0;
            m_values.push_back(static_cast<uint8_t>(r % 8));
            ++m_next;
            if (m_next == 3) {
                // The first byte of the package is its total size, spread over three values with
                // the lowest bits first: 3, 2, 0 give 3 + 16 = 19. The slot count is 8 * 19 / 3
                // rounded up, so (152 + 2) / 3 = 51. A size of 0 makes the total 0, and the frame
                // ends at once and is refused by Finish.
                const int first = m_values[0] | (m_values[1] << 3) | ((m_values[2] & 3) << 6);
                m_total = (8 * first + 2) / 3;
            }
            if (m_total >= 0 && m_next >= m_total) {
                m_inFrame = false;
                return Finish(out);
            }
            return false;
        }
        if (len == 1301) return false;  // the marks before the fifth group
    }
    if (len == 1300) {
        // Marks count inside a frame as well, so three in a row restart a package whose end was
        // missed. Further marks only clear the empty frame again.
        if (++m_markRun >= 3) {
            m_inFrame = true;
            m_next = 0;
            m_total = -1;
            m_values.clear();
        }
        return false;
    }
    m_markRun = 0;
    // A repeated datagram also ends up here, because its slot is one behind the expected one.
    // Nothing can be resumed: the sums cover the whole package.
    if (m_inFrame) Reset();  // lost step: wait for the next start marks
    return false;
}

// Packs each group of eight 3-bit values into three bytes, lowest bits first, and then checks the
// package. Its layout is total size, 0x41, name length n, password length m, name, password, phone
// octet and a 16-bit sum with the low byte first. A name of 4 and a password of 8 bytes make 4 + 8
// + 7 = 19.
bool LengthDecoder::Finish(Credentials* out) {
    std::vector<uint8_t> pkg;
    for (size_t g = 0; 8 * g < m_values.size(); ++g) {
        uint8_t v[8] = {};
        for (size_t j = 0; j < 8 && 8 * g + j < m_values.size(); ++j) v[j] = m_values[8 * g + j];
        pkg.push_back(static_cast<uint8_t>(v[0] | (v[1] << 3) | ((v[2] & 3) << 6)));
        pkg.push_back(static_cast<uint8_t>((v[2] >> 2) | (v[3] << 1) | (v[4] << 4) | ((v[5] & 1) << 7)));
        pkg.push_back(static_cast<uint8_t>((v[5] >> 1) | (v[6] << 2) | (v[7] << 5)));
    }
    const size_t total = pkg.empty() ? 0 : pkg[0];
    if (total < 7 || pkg.size() < total) return false;
    // The last group is filled up with zeros and may yield bytes beyond the package. They are cut
    // off so that the end of the vector is the sum.
    pkg.resize(total);
    const size_t n = pkg[2];
    const size_t m = pkg[3];
    // The length equation also guarantees that the name, the password and the phone octet read
    // below lie inside the package.
    if (pkg[1] != 0x41 || n + m + 7 != total) return false;
    unsigned sum = 0;
    // Adds everything except the two sum bytes themselves.
    for (size_t i = 0; i + 2 < total; ++i) sum += pkg[i];
    if (pkg[total - 2] != (sum & 0xFF) || pkg[total - 1] != ((sum >> 8) & 0xFF)) return false;
    Credentials c;
    c.form = "length";
    c.ssid.assign(reinterpret_cast<const char*>(&pkg[4]), n);
    c.password.assign(reinterpret_cast<const char*>(&pkg[4 + n]), m);
    c.phoneOctet = pkg[4 + n + m];
    *out = c;
    return true;
}

// ---- multicast form ----

bool MulticastDecoder::Feed(const uint8_t addr[4], Credentials* out) {
    if (addr[0] != 226) return false;
    // The second octet without its top bit is the slot number, and the other two octets are its
    // data. Arrival order and repeats do not matter, since a slot is simply overwritten. The table
    // is not cleared after a success, so each later address can report the same credentials again;
    // OnDecoded announces only the first.
    const int x = addr[1] & 0x7F;
    m_have[x] = true;
    m_y[x] = addr[2];
    m_z[x] = addr[3];
    auto text = [this](int first, int len, std::string* s) {
        s->clear();
        for (int i = 0; 2 * i < len; ++i) {
            if (!m_have[first + i]) return false;
            // A slot holds two characters, z before y. Five characters take three slots, and the y
            // of the last one is ignored.
            s->push_back(static_cast<char>(m_z[first + i]));
            if (2 * i + 1 < len) s->push_back(static_cast<char>(m_y[first + i]));
        }
        return true;
    };
    auto crc = [this](int first) {
        // Two slots hold the 32-bit CRC with its lowest byte first, in the order z, y, z, y.
        return static_cast<uint32_t>(m_z[first] | (m_y[first] << 8) | (m_z[first + 1] << 16)) |
               (static_cast<uint32_t>(m_y[first + 1]) << 24);
    };
    // Slots 0 to 2 carry the router MAC, 32 the password length, 96 and 97 the password CRC and
    // 112 the phone octet. Without all of them there is no result yet.
    if (!m_have[0] || !m_have[1] || !m_have[2] || !m_have[32] || !m_have[96] || !m_have[97] || !m_have[112])
        return false;
    std::string psw;
    if (!text(64, m_z[32], &psw)) return false;
    if (Crc32(reinterpret_cast<const uint8_t*>(psw.data()), psw.size()) != crc(96)) return false;
    std::string ssid;
    // Slot 16 holds the name length and is optional: as long as it has not arrived, the
    // credentials are reported with an empty name.
    if (m_have[16]) {
        if (!text(48, m_z[16], &ssid) || !m_have[80] || !m_have[81]) return false;
        if (Crc32(reinterpret_cast<const uint8_t*>(ssid.data()), ssid.size()) != crc(80)) return false;
    }
    // The CRC above covers the password as sent, so the scrambling is undone only afterwards. With
    // base 0x5A the first character is XORed with 0x5A and the second with 0x5B, so a leading 'a'
    // (0x61) travels as 0x3B. A wrong base still passes the CRC and gives a wrong password. The
    // name is not scrambled.
    for (size_t i = 0; i < psw.size(); ++i)
        psw[i] = static_cast<char>(psw[i] ^ ((static_cast<int>(i) + m_base) & 0xFF));
    Credentials c;
    c.form = "multicast";
    c.ssid = ssid;
    c.password = psw;
    c.phoneOctet = m_z[112];
    c.hasMac = true;
    for (int i = 0; i < 3; ++i) {
        c.mac[2 * i] = m_z[i];
        c.mac[2 * i + 1] = m_y[i];
    }
    *out = c;
    return true;
}

// ---- first-generation form ----

bool NibbleDecoder::Feed(int len, std::string* out) {
    const int a = 1399 - len;
    // One of these four start lengths begins a new text at any time and sets the offset of the
    // lengths that follow: 1323 gives a = 76 and base 17. Data lengths reach at most 17 + 255 =
    // 272, so they cannot be mistaken for a start.
    if (a == 76 || a == 92 || a == 96 || a == 84) {
        m_started = true;
        m_base = 93 - a;
        m_i = 0;
        m_prev = 0;
        m_hi = -1;
        m_bytes.clear();
        return false;
    }
    if (!m_started) return false;
    const int v = len - m_base;
    if (m_hi < 0) {
        // The upper half of v must be the previous nibble XORed with the running index, which
        // reveals a lost, repeated or swapped datagram. The text is then dropped until the next
        // start length.
        if (v < 0 || v > 255 || (v >> 4) != (m_prev ^ (m_i % 16))) {
            m_started = false;
            return false;
        }
        m_hi = v & 0xF;
        return false;
    }
    if (v < 0 || v > 255 || (v >> 4) != (m_hi ^ ((m_i + 1) % 16))) {
        m_started = false;
        return false;
    }
    const int lo = v & 0xF;
    // Both halves travel XORed with 0xA. With base 17, 'S' (0x53) arrives as lengths 32 and 250: v
    // is 0x0F and then 0xE9, where 0xE is 0xF ^ 1, and the nibbles F and 9 turn back into 5 and 3.
    const uint8_t b = static_cast<uint8_t>(((m_hi ^ 0xA) << 4) | (lo ^ 0xA));
    m_prev = lo;
    m_hi = -1;
    m_i += 2;
    // A zero byte ends the text only if the byte before it is the XOR of all earlier ones;
    // otherwise it is stored like any other. The bytes 53 3A 69 00 give "S:", because 53 ^ 3A =
    // 69, and the check byte is not part of the result.
    if (b == 0 && !m_bytes.empty()) {
        uint8_t x = 0;
        for (size_t i = 0; i + 1 < m_bytes.size(); ++i) x ^= m_bytes[i];
        if (x == m_bytes.back()) {
            out->assign(m_bytes.begin(), m_bytes.end() - 1);
            m_started = false;
            return true;
        }
    }
    m_bytes.push_back(b);
    // Bounds the memory used when no valid end arrives; decoding then waits for another start
    // length.
    if (m_bytes.size() > 1024) m_started = false;
    return false;
}

// The name ends at the first "P:", so it cannot contain that pair, while the password may contain
// "T:". "S:homeP:abT:cT:3" gives "home", "abT:c" and type 3. With nothing after the last "T:" the
// type is -1, and on failure *out is left alone.
bool SplitConfigText(const std::string& text, Credentials* out) {
    size_t s = text.find("S:");
    if (s == std::string::npos) return false;
    size_t p = text.find("P:", s + 2);
    size_t t = text.rfind("T:");
    if (p == std::string::npos || t == std::string::npos || t < p + 2) return false;
    out->ssid = text.substr(s + 2, p - s - 2);
    out->password = text.substr(p + 2, t - p - 2);
    out->type = t + 2 < text.size() ? atoi(text.c_str() + t + 2) : -1;
    return true;
}

std::string NetCommonJson(const Identity& id, const std::string& subnetPrefix) {
    const std::string own = subnetPrefix + std::to_string(id.deviceOctet);
    // The gateway is taken to be host 1 of the network the device joins.
    const std::string gw = subnetPrefix + "1";
    char buf[1024];
    snprintf(buf, sizeof(buf),
             "{ \"Name\" : \"NetWork.NetCommon\", \"NetWork.NetCommon\" : { \"ChannelNum\" : %d, "
             "\"DeviceType\" : %d, \"GateWay\" : \"%s\", \"HostIP\" : \"%s\", \"HostName\" : \"%s\", "
             "\"HttpPort\" : %d, \"MAC\" : \"%s\", \"MaxBps\" : 0, \"MonMode\" : \"TCP\", \"SN\" : \"%s\", "
             "\"SSLPort\" : %d, \"Submask\" : \"0x00FFFFFF\", \"TCPMaxConn\" : 10, \"TCPPort\" : %d, "
             "\"UDPPort\" : %d, \"UseHSDownLoad\" : false }, \"Ret\" : 100, \"SessionID\" : \"0x00000000\" }",
             id.channelNum, id.deviceType, HexAddr(gw).c_str(), HexAddr(own).c_str(), id.hostName.c_str(),
             id.httpPort, id.mac.c_str(), id.serial.c_str(), id.sslPort, id.tcpPort, id.udpPort);
    return buf;
}

// ---- the device ----

WifiDev::WifiDev(Options options) : m_opt(std::move(options)), m_mcast(m_opt.scrambleBase) {}

WifiDev::~WifiDev() {
    Stop();
}

// A negative port or an empty interface name leaves that form out. After a failure the descriptors
// opened so far stay in the members until Stop or the destructor closes them.
bool WifiDev::Start() {
    if (m_opt.lengthPort >= 0 && (m_lengthFd = OpenUdp(m_opt.bindAddr, m_opt.lengthPort)) < 0) return false;
    if (m_opt.nibblePort >= 0 && (m_nibbleFd = OpenUdp(m_opt.bindAddr, m_opt.nibblePort)) < 0) return false;
    if (!m_opt.sniffInterface.empty() && (m_sniffFd = OpenSniffer(m_opt.sniffInterface)) < 0) return false;
    if (pipe(m_wake) != 0) return false;
    // Cleared before the thread exists, or a start after Stop would end at once. Earlier results
    // and m_announced are kept, so a restarted device does not announce itself automatically a
    // second time.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// The thread must be joined before the descriptors are closed, because it polls and reads them
// without a lock. A second call finds no thread and only -1 values, so it does nothing. Do not
// call this from onJoin during an automatic announcement: that runs on the receive thread, which
// cannot join itself.
void WifiDev::Stop() {
    m_stop = true;
    if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
        // the poll time-out ends the thread as well
    }
    if (m_thread.joinable()) m_thread.join();
    for (int* fd : {&m_lengthFd, &m_nibbleFd, &m_sniffFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void WifiDev::Run() {
    uint8_t buf[4096];
    while (!m_stop) {
        pollfd fds[4];
        int n = 0;
        for (int fd : {m_wake[0], m_lengthFd, m_nibbleFd, m_sniffFd}) {
            if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
        }
        // The time-out makes the loop look at m_stop five times a second even if the wake byte was
        // not written. Errors such as an interrupted call also just go round again.
        if (poll(fds, static_cast<nfds_t>(n), 200) <= 0) continue;
        for (int k = 0; k < n; ++k) {
            if (!(fds[k].revents & POLLIN)) continue;
            const int fd = fds[k].fd;
            if (fd == m_wake[0]) return;
            if (fd == m_sniffFd) {
                ssize_t r = recv(fd, buf, sizeof(buf), 0);
                if (r > 0) OnSniffed(buf, static_cast<int>(r));
                continue;
            }
            // MSG_TRUNC: the datagram's own length, whatever the buffer holds.
            ssize_t r = recv(fd, buf, sizeof(buf), MSG_TRUNC);
            // A length of 0 is kept, since an empty UDP datagram is valid and its length is what
            // counts.
            if (r < 0) continue;
            const int len = static_cast<int>(r);
            Credentials c;
            std::string text;
            if (fd == m_lengthFd) {
                {
                    // The lock ends before the decoder runs: OnDecoded takes the same mutex, which
                    // is not recursive.
                    std::lock_guard<std::mutex> lk(m_mu);
                    ++m_lengthCount;
                    // The count goes on beyond this limit, but WaitForLength can only find lengths
                    // that were stored.
                    if (m_lengths.size() < 4096) m_lengths.push_back(len);
                }
                m_cv.notify_all();
                if (m_length.Feed(len, &c)) OnDecoded(c);
            } else {
                {
                    std::lock_guard<std::mutex> lk(m_mu);
                    ++m_nibbleCount;
                }
                if (m_nibble.Feed(len, &text) && SplitConfigText(text, &c)) {
                    c.form = "nibble";
                    OnDecoded(c);
                }
            }
        }
    }
}

void WifiDev::OnSniffed(const uint8_t* pkt, int len) {
    if (len < 20 || (pkt[0] >> 4) != 4 || pkt[9] != IPPROTO_UDP) return;
    // The header size is given in 32-bit words, so a first byte of 0x45 means 5 * 4 = 20 bytes.
    // The destination address is at offset 16 and the UDP destination port at 2 bytes into the UDP
    // header; 04 D2 there is port 1234.
    const int ihl = (pkt[0] & 0xF) * 4;
    if (len < ihl + 8 || pkt[16] != 226) return;
    const int port = (pkt[ihl + 2] << 8) | pkt[ihl + 3];
    if (port != m_opt.multicastPort) return;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        ++m_mcastCount;
    }
    Credentials c;
    if (m_mcast.Feed(pkt + 16, &c)) OnDecoded(c);
}

void WifiDev::OnDecoded(const Credentials& c) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        first = m_decoded.empty();
        m_decoded.push_back(c);
    }
    // Waiters are woken before the announcement, so WaitDecoded may return while it is still under
    // way.
    m_cv.notify_all();
    if (!first || !m_opt.autoAnnounce) return;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (m_announced) return;
        m_announced = true;
    }
    // Called without the lock, because onJoin and the TCP connect may take long and onJoin may
    // call methods that lock m_mu. Datagrams arriving meanwhile wait in the socket buffers.
    Announce(c);
}

bool WifiDev::Announce(const Credentials& c) {
    const std::string json = Json();
    // Runs before anything is sent, and also when both paths are off, so whatever it registers is
    // in place before the phone hears of the device.
    if (m_opt.onJoin) m_opt.onJoin(c, json);
    bool ok = true;
    if (m_opt.announceUdp) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(m_opt.udpAnnouncePort));
        // The chain stops at the first step that fails. Without SO_BROADCAST the system refuses to
        // send to a broadcast address such as the default one.
        ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0 &&
             inet_pton(AF_INET, m_opt.udpAnnounceAddr.c_str(), &to.sin_addr) == 1 &&
             sendto(fd, json.data(), json.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
                 static_cast<ssize_t>(json.size());
        if (fd >= 0) close(fd);
    }
    if (m_opt.announceTcp) {
        // An octet of 23 with the prefix "127.0.0." gives 127.0.0.23. The nibble form leaves the
        // octet at -1 and so uses the configured address.
        const std::string phone =
            c.phoneOctet >= 0 ? m_opt.subnetPrefix + std::to_string(c.phoneOctet) : m_opt.phoneAddr;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(m_opt.tcpAnnouncePort));
        // Tried even if the UDP path failed. MSG_NOSIGNAL turns a connection closed by the phone
        // into an error instead of a SIGPIPE that would end the process.
        bool sent = fd >= 0 && inet_pton(AF_INET, phone.c_str(), &to.sin_addr) == 1 &&
                    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
                    send(fd, json.data(), json.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(json.size());
        if (fd >= 0) close(fd);
        ok = ok && sent;
    }
    return ok;
}

std::string WifiDev::Json() const {
    return NetCommonJson(m_opt.identity, m_opt.subnetPrefix);
}

bool WifiDev::WaitDecoded(Credentials* out, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mu);
    // The condition is checked before waiting, so a decode that came before the call counts too.
    // The oldest result is returned each time and is not removed; on a time-out *out is unchanged.
    if (!m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return !m_decoded.empty(); }))
        return false;
    *out = m_decoded.front();
    return true;
}

bool WifiDev::WaitForLength(int len, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mu);
    // Searches everything stored so far, so a length that arrived before the call returns at once.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(m_lengths.begin(), m_lengths.end(), len) != m_lengths.end();
    });
}

std::vector<Credentials> WifiDev::Decoded() const {
    std::lock_guard<std::mutex> lk(m_mu);
    // Returns a copy made under the lock, which the caller can read while the thread adds more.
    return m_decoded;
}

int WifiDev::LengthCount() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_lengthCount;
}

int WifiDev::MulticastCount() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_mcastCount;
}

int WifiDev::NibbleCount() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_nibbleCount;
}

std::vector<int> WifiDev::Lengths() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_lengths;
}

}  // namespace wifidev
