/*
 * Plays the server side of NAT traversal over UDP: address queries, registration, connect
 * forwarding, status queries, NAT tests and a relay. Start opens the sockets and one thread, whose
 * Run loop passes each datagram to Handle with m_lock held. Handle picks the handler by the
 * receiving socket first and by the message word second. The handlers share the registrations,
 * pending connects and relay pairs, so a device must have registered before a connect can be
 * forwarded to it. Other threads query this state under the same lock, and Stop joins the thread
 * before it closes the sockets.
 */
#include "NatSrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace natsrv {

namespace {

// Message words (id in the upper 16 bits, class in the lower).
constexpr uint32_t kWanIpReq = 0x03E82012;
constexpr uint32_t kWanIpRsp = 0x03E92012;
constexpr uint32_t kRegisterReq = 0x03EA2012;
constexpr uint32_t kRegisterRsp = 0x03EB2012;
constexpr uint32_t kConnectReq = 0x03EC2012;
constexpr uint32_t kConnectRsp = 0x03ED2012;
constexpr uint32_t kServerListReq = 0x05F02012;
constexpr uint32_t kServerListRsp = 0x05F12012;
constexpr uint32_t kProxyRegisterReq = 0x0BB92012;
constexpr uint32_t kProxyRegisterRsp = 0x0BBA2012;
// Same id as the normal answer, 0x0BBA; only the class differs, 0x2013 instead of 0x2012.
constexpr uint32_t kProxyRegisterFull = 0x0BBA2013;
constexpr uint32_t kFullConeReq = 0x11202014;
constexpr uint32_t kFullConeRsp = 0x11212014;
constexpr uint32_t kRestrictReq = 0x11222014;
constexpr uint32_t kRestrictRsp = 0x11232014;
constexpr uint32_t kUuidReq = 0xB0002015;
constexpr uint32_t kUuidRsp = 0xB0012015;

// Little-endian and read byte by byte, so p needs no alignment: the bytes 12 20 E8 03 give
// 0x03E82012.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Stops at the first NUL, or after size bytes if the field has none, so an unterminated field is
// never read past its end.
std::string Text(const uint8_t* p, size_t size) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}
// Copies at most size - 1 bytes into the cleared field, so it always ends in a NUL; a 20-character
// text in a 16-byte field keeps 15. A size of 0 would wrap around and must not be passed.
void PutText(uint8_t* p, size_t size, const std::string& t) {
    memset(p, 0, size);
    memcpy(p, t.data(), std::min(t.size(), size - 1));
}
std::string Ip(const sockaddr_in& a) {
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, t, sizeof t);
    return t;
}
// Accepts numeric IPv4 text only and leaves *out untouched on failure.
bool MakeAddr(const std::string& ip, int port, sockaddr_in* out) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return false;
    *out = a;
    return true;
}
// Sorts the two ends, so both sides of a connection build the same key whichever registers first:
// (b, 2, a, 1) and (a, 1, b, 2) both give a#1|b#2.
std::string PairKey(const std::string& u1, int s1, const std::string& u2, int s2) {
    std::string a = u1 + "#" + std::to_string(s1);
    std::string b = u2 + "#" + std::to_string(s2);
    return a < b ? a + "|" + b : b + "|" + a;
}

}  // namespace

NatSrv::NatSrv(SNatSrvConfig cfg) : m_cfg(std::move(cfg)) {}

NatSrv::~NatSrv() {
    Stop();
}

int NatSrv::OpenSock(const std::string& ip, int port) {
    // Non-blocking, because Run reads each socket until recvfrom fails; a blocking socket would
    // hang the loop there.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    if (!MakeAddr(ip, port, &a) || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The text is built before close, which may change errno.
        m_error = "cannot bind " + ip + ":" + std::to_string(port) + ": " + strerror(errno);
        close(s);
        return -1;
    }
    return s;
}

// Returns true at once if the thread is already running. The second-address and relay sockets are
// optional and stay -1 when not configured.
bool NatSrv::Start() {
    if (m_thread.joinable()) return true;
    const SNatSrvConfig& c = m_cfg;
    m_list = OpenSock(c.primaryIp, c.listPort);
    m_reg1 = OpenSock(c.primaryIp, c.regPort);
    m_uuid = OpenSock(c.primaryIp, c.uuidPort);
    m_test = OpenSock(c.primaryIp, c.testPort);
    m_testAnswer = OpenSock(c.primaryIp, c.testAnswerPort);
    bool ok = m_list >= 0 && m_reg1 >= 0 && m_uuid >= 0 && m_test >= 0 && m_testAnswer >= 0;
    if (ok && !c.secondIp.empty()) ok = (m_reg2 = OpenSock(c.secondIp, c.regPort)) >= 0;
    if (ok && c.relayPort > 0) ok = (m_relay = OpenSock(c.relayIp, c.relayPort)) >= 0;
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!ok || m_wake < 0) {
        // Stop also cleans up a partial start: it closes whatever was opened and skips the rest.
        Stop();
        return false;
    }
    m_nextLinkPort = c.linkPortBase;
    // Cleared before the thread starts; after an earlier Stop, Run would otherwise end at once.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called repeatedly or without a successful Start, since closed sockets are set to -1 and
// the join is skipped when there is no thread.
void NatSrv::Stop() {
    if (m_thread.joinable()) {
        // Set before the wake-up write. Run polls without a timeout, so the eventfd is what gets
        // it out of an idle wait.
        m_stop = true;
        uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) {
        }
        m_thread.join();
    }
    std::vector<std::unique_ptr<UdpRelay>> links;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The links are taken out under the lock but stopped after it is released, so m_lock is
        // not held while they shut down.
        links.swap(m_links);
        m_linkOfPair.clear();
    }
    for (auto& l : links) l->Stop();
    for (int* s : {&m_list, &m_reg1, &m_reg2, &m_uuid, &m_test, &m_testAnswer, &m_relay, &m_wake}) {
        if (*s >= 0) close(*s);
        *s = -1;
    }
}

// The change runs with m_lock held, so it must not call methods of this object that take the lock.
// Sockets already open are not rebound; the answer switches apply from the next datagram.
void NatSrv::Configure(const std::function<void(SNatSrvConfig&)>& change) {
    std::lock_guard<std::mutex> g(m_lock);
    change(m_cfg);
}

SNatSrvStats NatSrv::Stats() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stats;
}

// Waits until uuid has registered at least count times in total, not count more times from now.
// OnRegister wakes it; a timeout gives false.
bool NatSrv::WaitRegistered(const std::string& uuid, int count, int timeoutMs) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = m_regs.find(uuid);
        return it != m_regs.end() && it->second.count >= count;
    });
}

bool NatSrv::IsRegistered(const std::string& uuid) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_regs.count(uuid) != 0;
}

int NatSrv::RegisteredNatType(const std::string& uuid) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_regs.find(uuid);
    // -100 marks a uuid that is not registered; otherwise this is the type the device sent.
    return it == m_regs.end() ? -100 : it->second.natType;
}

// Drops the count as well, so the next registration starts again at 1. Until then new connects to
// this uuid are answered with 0.
void NatSrv::Unregister(const std::string& uuid) {
    std::lock_guard<std::mutex> g(m_lock);
    m_regs.erase(uuid);
}

std::vector<SRelayStats> NatSrv::LinkStats() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<SRelayStats> v;
    for (auto& l : m_links) v.push_back(l->Stats());
    return v;
}

void NatSrv::SendTo(int sock, const void* p, size_t n, const sockaddr_in& to) {
    if (sock >= 0) sendto(sock, p, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void NatSrv::Run() {
    std::vector<int> socks = {m_list, m_reg1, m_reg2, m_uuid, m_test, m_testAnswer, m_relay};
    std::vector<pollfd> fds;
    // The wake descriptor must stay at index 0, as the loop below tests it there and reads
    // datagrams from index 1 on.
    fds.push_back(pollfd{m_wake, POLLIN, 0});
    for (int s : socks)
        if (s >= 0) fds.push_back(pollfd{s, POLLIN, 0});
    uint8_t buf[4096];
    while (!m_stop) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                ssize_t n = recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n < 0) break;
                // Taken for each datagram rather than for the whole loop, so other threads can get
                // in between two messages.
                std::lock_guard<std::mutex> g(m_lock);
                Handle(fds[i].fd, buf, static_cast<int>(n), from);
            }
        }
    }
}

// m_lock held.
void NatSrv::Handle(int sock, const uint8_t* p, int n, const sockaddr_in& from) {
    // Comes before the length check because relayed data may be shorter than a 4-byte message
    // word.
    if (sock == m_relay) {
        OnRelay(p, n, from);
        return;
    }
    if (n < 4) return;
    uint32_t w = Get32(p);
    if (sock == m_list) {
        if (w != kServerListReq) return;
        ++m_stats.serverListReqs;
        if (!m_cfg.answerServerList) return;
        std::vector<std::string> list = m_cfg.serverList;
        if (list.empty()) {
            list.push_back(m_cfg.primaryIp);
            if (!m_cfg.secondIp.empty()) list.push_back(m_cfg.secondIp);
        }
        // An 8-byte head (word and count), then 20 bytes per server: two servers make 48 bytes.
        std::vector<uint8_t> rsp(8 + 20 * list.size());
        Put32(rsp.data(), kServerListRsp);
        // A configured count of 0 or more replaces the real one, so the head can disagree with the
        // entries that follow.
        Put32(rsp.data() + 4,
              static_cast<uint32_t>(m_cfg.serverListCount >= 0 ? m_cfg.serverListCount : list.size()));
        for (size_t i = 0; i < list.size(); ++i) PutText(rsp.data() + 8 + 20 * i, 20, list[i]);
        SendTo(sock, rsp.data(), rsp.size(), from);
        m_cv.notify_all();
        return;
    }
    if (sock == m_reg1 || sock == m_reg2) {
        std::string server = sock == m_reg1 ? m_cfg.primaryIp : m_cfg.secondIp;
        if (w == kWanIpReq)
            OnWanIp(sock, sock == m_reg2, from);
        else if (w == kRegisterReq)
            OnRegister(sock, server, p, n, from);
        else if (w == kConnectReq)
            OnConnect(sock, p, n, from);
        return;
    }
    if (sock == m_uuid) {
        if (w == kUuidReq) OnUuidQuery(sock, p, n, from);
        return;
    }
    if (sock == m_test) OnTest(p, n, from);
}

std::string NatSrv::PublicIp(const sockaddr_in& from) {
    if (m_cfg.emulatedNat != 0) return Ip(from);
    // Each client socket looks like a host of its own.
    int port = ntohs(from.sin_port);
    // The port becomes the last two address bytes: port 50000 gives 127.100.195.80.
    return "127.100." + std::to_string(port >> 8) + "." + std::to_string(port & 0xFF);
}

void NatSrv::OnWanIp(int sock, bool second, const sockaddr_in& from) {
    ++m_stats.wanIpReqs;
    if (!m_cfg.answerWanIp) return;
    int port = ntohs(from.sin_port);
    // The second server reports the next port, so a client asking both sees 50000 and 50001; the
    // mask wraps 65535 to 0.
    if (m_cfg.emulatedNat == 0 && second) port = (port + 1) & 0xFFFF;  // another mapping per destination
    uint8_t rsp[24] = {};
    Put32(rsp, kWanIpRsp);
    PutText(rsp + 4, 16, PublicIp(from));
    Put32(rsp + 20, static_cast<uint32_t>(port));
    SendTo(sock, rsp, sizeof rsp, from);
}

void NatSrv::OnRegister(int sock, const std::string& server, const uint8_t* p, int n,
                        const sockaddr_in& from) {
    if (n < 13) return;
    // 13 is the fixed part: word, NUL, four bytes not read here and the NAT type. With n = 33 the
    // text has 20 bytes, its NUL is at offset 24 and the type at 29.
    size_t l = static_cast<size_t>(n) - 13;
    if (p[4 + l] != 0) return;
    std::string uuid = Text(p + 4, l + 1);
    ++m_stats.registerReqs;
    if (!m_cfg.answerRegister || uuid.empty()) return;
    // Creates the entry on the first registration; a repeat replaces the address, so forwards go
    // to the latest one, and raises the count.
    Reg& r = m_regs[uuid];
    r.addr = from;
    r.natType = static_cast<int32_t>(Get32(p + l + 9));
    r.server = server;
    ++r.count;
    uint8_t rsp[4];
    Put32(rsp, kRegisterRsp);
    SendTo(sock, rsp, sizeof rsp, from);
    m_cv.notify_all();
}

// Handles both directions: a peer serial of 0 is a new request, any other value is the answer to
// the request with that serial. The message is copied, patched with the limit status and relay
// address and passed on; the sender gets 1 if it was forwarded, 0 if not.
void NatSrv::OnConnect(int sock, const uint8_t* p, int n, const sockaddr_in& from) {
    if (n < 356) return;
    ++m_stats.connectReqs;
    int serial = static_cast<int32_t>(Get32(p + 4));
    std::string uuid = Text(p + 8, 100);
    std::string dest = Text(p + 108, 96);
    int peerSerial = static_cast<int32_t>(Get32(p + 328));
    std::vector<uint8_t> fwd(p, p + n);
    Put32(fwd.data() + 204, m_cfg.limitStatus);
    PutText(fwd.data() + 332, 16, m_cfg.relayPort > 0 ? m_cfg.relayIp : "");
    Put32(fwd.data() + 348, static_cast<uint32_t>(m_cfg.relayPort > 0 ? m_cfg.relayPort : 0));
    uint8_t rsp[12];
    Put32(rsp, kConnectRsp);
    Put32(rsp + 4, static_cast<uint32_t>(serial));

    if (peerSerial == 0) {
        // A new request: forward it to the registered destination.
        auto reg = m_regs.find(dest);
        if (reg == m_regs.end()) {
            Put32(rsp + 8, 0);
            SendTo(sock, rsp, sizeof rsp, from);
            return;
        }
        // Keyed by the requester's serial, so a repeated request reuses its entry and keeps the
        // link port it already has.
        Pending& pend = m_pending[serial];
        pend.addr = from;
        pend.uuid = uuid;
        pend.destUuid = dest;
        if (m_cfg.lossyLink && pend.linkPort == 0) pend.linkPort = m_nextLinkPort++;
        if (pend.linkPort) {
            PutText(fwd.data() + 208, 16, "127.0.0.1");
            Put16(fwd.data() + 224, static_cast<uint16_t>(pend.linkPort));
        }
        Put32(rsp + 8, 1);
        SendTo(sock, rsp, sizeof rsp, from);
        SendTo(sock, fwd.data(), fwd.size(), reg->second.addr);
        ++m_stats.connectForwards;
        return;
    }
    // The destination's answer: back to the requester.
    auto pend = m_pending.find(peerSerial);
    // The names must match crosswise: if A asked for B with serial 7, the answer must come from B,
    // name A and carry peer serial 7.
    if (pend == m_pending.end() || pend->second.uuid != dest || pend->second.destUuid != uuid) {
        Put32(rsp + 8, 0);
        SendTo(sock, rsp, sizeof rsp, from);
        return;
    }
    if (pend->second.linkPort) {
        auto key = std::make_pair(peerSerial, serial);
        // A repeated answer finds the link by its serial pair and starts no second one. The link
        // can only start here, as the destination's address is first known from its answer.
        if (!m_linkOfPair.count(key)) {
            auto link = std::make_unique<UdpRelay>(m_cfg.linkConfig);
            if (link->Start(pend->second.addr, from, pend->second.linkPort)) {
                // The size before push_back is the index the new link is about to get.
                m_linkOfPair[key] = static_cast<int>(m_links.size());
                m_links.push_back(std::move(link));
            }
        }
        PutText(fwd.data() + 208, 16, "127.0.0.1");
        Put16(fwd.data() + 224, static_cast<uint16_t>(pend->second.linkPort));
    }
    Put32(rsp + 8, 1);
    SendTo(sock, rsp, sizeof rsp, from);
    SendTo(sock, fwd.data(), fwd.size(), pend->second.addr);
    ++m_stats.connectForwards;
}

// Takes a comma-separated list and sends one answer per non-empty name, so "a,,b" gets two.
void NatSrv::OnUuidQuery(int sock, const uint8_t* p, int n, const sockaddr_in& from) {
    ++m_stats.uuidQueries;
    if (!m_cfg.answerUuid) return;
    std::string text(reinterpret_cast<const char*>(p + 4),
                     strnlen(reinterpret_cast<const char*>(p + 4), n - 4));
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string uuid = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!uuid.empty()) {
            uint8_t rsp[140] = {};
            Put32(rsp, kUuidRsp);
            PutText(rsp + 8, 100, uuid);
            auto forced = m_cfg.uuidStatus.find(uuid);
            auto reg = m_regs.find(uuid);
            // A configured status wins over the real state; without one, a registered uuid gives 1
            // and an unknown one -3.
            int status = forced != m_cfg.uuidStatus.end() ? forced->second : reg != m_regs.end() ? 1 : -3;
            Put32(rsp + 4, static_cast<uint32_t>(status));
            if (reg != m_regs.end()) {
                PutText(rsp + 108, 20, reg->second.server);
                Put32(rsp + 128, static_cast<uint32_t>(m_cfg.regPort));
                Put32(rsp + 132, static_cast<uint32_t>(reg->second.natType));
            }
            SendTo(sock, rsp, sizeof rsp, from);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void NatSrv::OnTest(const uint8_t* p, int n, const sockaddr_in& from) {
    uint32_t w = Get32(p);
    int nat = m_cfg.emulatedNat;
    if (w == kFullConeReq) {
        ++m_stats.fullConeReqs;
        if (n < 8) return;
        int count = static_cast<int32_t>(Get32(p + 4));
        // Dividing the room left avoids overflow from a huge count: n = 48 allows (48 - 8) / 20 =
        // 2 entries.
        if (count < 0 || count > (n - 8) / 20) return;
        // Another listed server answers the public address it was given.
        bool secondListed = false;
        for (int i = 0; i < count; ++i)
            if (!m_cfg.secondIp.empty() && Text(p + 8 + 20 * i, 20) == m_cfg.secondIp) secondListed = true;
        if (!secondListed || !(nat == -1 || nat == 1)) return;
        uint8_t rsp[24] = {};
        Put32(rsp, kFullConeRsp);
        PutText(rsp + 4, 16, Ip(from));
        Put32(rsp + 20, ntohs(from.sin_port));
        // Sent from the second address, which the client did not query here, so its arrival shows
        // that the NAT lets other hosts in.
        SendTo(m_reg2, rsp, sizeof rsp, from);
    } else if (w == kRestrictReq) {
        ++m_stats.restrictReqs;
        if (!(nat == -1 || nat == 1 || nat == 2)) return;
        uint8_t rsp[4];
        Put32(rsp, kRestrictRsp);
        // Same address as the test socket but another port. An emulated type of 2 gets this answer
        // but not the full-cone one.
        SendTo(m_testAnswer, rsp, sizeof rsp, from);
    }
}

void NatSrv::OnRelay(const uint8_t* p, int n, const sockaddr_in& from) {
    auto same = [](const sockaddr_in& a, const sockaddr_in& b) {
        return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
    };
    if (n >= 212 && Get32(p) == kProxyRegisterReq) {
        ++m_stats.relayRegisterReqs;
        // Mute only stops registrations, which are still counted; data of pairs already known is
        // forwarded as before.
        if (m_cfg.relayMute) return;
        std::string uuid = Text(p + 4, 100);
        int serial = static_cast<int32_t>(Get32(p + 104));
        std::string peer = Text(p + 108, 100);
        int peerSerial = static_cast<int32_t>(Get32(p + 208));
        std::string key = PairKey(uuid, serial, peer, peerSerial);
        uint8_t rsp[4];
        auto it = m_pairs.find(key);
        if (it == m_pairs.end()) {
            // The limit counts pairs, not sides, so the second end of a known pair gets in even
            // when the relay is full.
            if (static_cast<int>(m_pairs.size()) >= m_cfg.relayCapacity) {
                ++m_stats.relayRefused;
                Put32(rsp, kProxyRegisterFull);
                SendTo(m_relay, rsp, sizeof rsp, from);
                return;
            }
            RelayPair pair;
            pair.side[0] = RelaySide{uuid, serial, from, true};
            // The other side has no address until it registers itself, which the loop below
            // recognises by uuid and serial.
            pair.side[1] = RelaySide{peer, peerSerial, sockaddr_in{}, false};
            it = m_pairs.emplace(key, pair).first;
        } else {
            for (RelaySide& s : it->second.side) {
                if (s.uuid == uuid && s.serial == serial) {
                    s.addr = from;
                    s.known = true;
                }
            }
        }
        Put32(rsp, kProxyRegisterRsp);
        SendTo(m_relay, rsp, sizeof rsp, from);
        return;
    }
    // Everything else goes to the other side of the sender's pair.
    for (auto& [key, pair] : m_pairs) {
        for (int i = 0; i < 2; ++i) {
            const RelaySide& s = pair.side[i];
            const RelaySide& o = pair.side[1 - i];
            // The sender is known by address and port alone. Data that arrives before the other
            // side has registered is dropped.
            if (s.known && same(s.addr, from)) {
                if (o.known) {
                    SendTo(m_relay, p, static_cast<size_t>(n), o.addr);
                    ++m_stats.relayForwarded;
                }
                return;
            }
        }
    }
}

}  // namespace natsrv
