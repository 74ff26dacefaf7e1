/*
 * Answers look-ups on two UDP ports, one for server information and keys and one for peers, from a
 * single thread that waits in Run. Serve checks each datagram, logs it as good or with a reason,
 * and builds the answer from the tables filled by the setters. SendBoth then sends it, with a
 * forged answer ahead of it when that is switched on. The tables, switches, counters and log are
 * shared with the test's thread under m_mu, which is released before answers are sent. Start must
 * succeed before requests are served, and Stop ends the thread before closing its sockets.
 */
#include "AuthSrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace authsrv {

namespace {

constexpr uint32_t kTagServer = 0x2014;
constexpr uint32_t kTagPeer = 0x2015;
constexpr uint32_t kServerInfo = 0x800C;
constexpr uint32_t kPeerInfo = 0xB002;
constexpr int kField = 100;
// One word and four fields: 4 + 4 * 100 = 404 bytes.
constexpr int kKeyRequestSize = 4 + 4 * kField;
// Must match what PeerAnswer writes: word 4, state 4, uuid 100, six texts of 20 and value 4,
// together 232.
constexpr int kPeerAnswerSize = 232;
constexpr size_t kCutText = 23;  // a single look-up's text is cut to 23 characters

// The id fills the upper half and the tag the lower: 0x800C and 0x2014 give 0x800C2014. Answers
// use the request's id plus one.
uint32_t Word(uint32_t id, uint32_t tag) {
    return id << 16 | tag;
}

// Built byte by byte, so neither the host's byte order nor the alignment of |p| matters.
uint32_t GetLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Lowest byte first: 0x800C2014 goes out as 14 20 0C 80.
void PutLE32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes exactly |size| bytes, cutting or padding with NULs. A text that fills the field has no
// NUL at its end.
void PutText(std::string* out, const std::string& text, size_t size) {
    std::string f = text.substr(0, size);
    f.resize(size, '\0');
    *out += f;
}

// Returns -1 on failure and closes what it opened. |port| is passed by value and *boundPort is
// written only on success, so a caller may use the same variable for both; port 0 lets the system
// choose.
int BindUdp(const std::string& addr, int port, int* boundPort) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (boundPort) *boundPort = ntohs(a.sin_port);
    return fd;
}

// A text field of |size| bytes: NUL-terminated inside the field.
bool FieldText(const unsigned char* p, size_t size, std::string* out) {
    // strnlen never looks past the field. A result equal to |size| means there is no NUL inside,
    // and *out is then left unchanged.
    const size_t n = strnlen(reinterpret_cast<const char*>(p), size);
    if (n == size) return false;
    out->assign(reinterpret_cast<const char*>(p), n);
    return true;
}

// |texts| is either null, which gives six empty fields, or points to at least six strings.
std::string PeerAnswer(uint32_t state, const std::string& uuid, const std::string* texts, int32_t value) {
    std::string out;
    PutLE32(&out, Word(kPeerInfo + 1, kTagPeer));
    PutLE32(&out, state);
    PutText(&out, uuid, kField);
    for (int i = 0; i < 6; ++i) PutText(&out, texts ? texts[i] : std::string(), 20);
    PutLE32(&out, static_cast<uint32_t>(value));
    return out;
}

}  // namespace

AuthSrv::AuthSrv(std::string bindAddr, int serverPort, int peerPort)
    : m_bind(std::move(bindAddr)), m_serverPort(serverPort), m_peerPort(peerPort) {}

AuthSrv::~AuthSrv() {
    Stop();
}

// Chosen ports are written back to the members, so a later Start asks for the same ones. The third
// socket is on the same address but another port and serves as the source of forged answers. On
// any failure Stop closes whatever was opened.
bool AuthSrv::Start() {
    m_serverFd = BindUdp(m_bind, m_serverPort, &m_serverPort);
    m_peerFd = BindUdp(m_bind, m_peerPort, &m_peerPort);
    m_forgeFd = BindUdp(m_bind, 0, nullptr);
    if (m_serverFd < 0 || m_peerFd < 0 || m_forgeFd < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

// The thread is joined before the descriptors are closed, since Run still polls them. Setting them
// to -1 lets the destructor repeat the call after an explicit Stop.
void AuthSrv::Stop() {
    if (m_thread.joinable()) {
        // poll waits without a timeout, so a byte in the pipe is what wakes it.
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int* fd :
         {&m_serverFd, &m_peerFd, &m_forgeFd, &m_forgeServerFd, &m_forgePeerFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void AuthSrv::SetPeer(const std::string& uuid, const SPeer& peer) {
    std::lock_guard<std::mutex> g(m_mu);
    m_peers[uuid] = peer;
}

void AuthSrv::SetServerInfo(int type, const SServerInfo& info) {
    std::lock_guard<std::mutex> g(m_mu);
    m_serverInfo[type] = info;
}

// Keys are stored by request id and uuid together, so one uuid can have a different key for each
// kind of key request.
void AuthSrv::SetKey(uint32_t id, const std::string& uuid, const SKey& key) {
    std::lock_guard<std::mutex> g(m_mu);
    m_keys[{id, uuid}] = key;
}

// Needs a completed Start, as it uses the ports found there. With |fromAddr|, the forged answers
// come from the same port numbers on another address; without it, from the same address and
// another port. The extra sockets are opened on first need and kept until Stop.
bool AuthSrv::SetForge(bool on, const std::string& fromAddr) {
    std::lock_guard<std::mutex> g(m_mu);
    m_forge = on;
    m_forgeOtherAddr = on && !fromAddr.empty();
    if (m_forgeOtherAddr && m_forgeServerFd < 0) {
        m_forgeServerFd = BindUdp(fromAddr, m_serverPort, nullptr);
        m_forgePeerFd = BindUdp(fromAddr, m_peerPort, nullptr);
        if (m_forgeServerFd < 0 || m_forgePeerFd < 0) return false;
    }
    return true;
}

void AuthSrv::SetForeignWordFirst(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_foreignWordFirst = on;
}

std::vector<SRequest> AuthSrv::Requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

std::vector<SRequest> AuthSrv::Requests(bool peerPort) const {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<SRequest> out;
    for (const SRequest& r : m_requests)
        if (r.peerPort == peerPort) out.push_back(r);
    return out;
}

// Counts all logged requests, bad ones included, so |count| is a total; false means the time ran
// out.
bool AuthSrv::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_requests.size() >= count; });
}

int AuthSrv::BadRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_bad;
}

// Counts real answers only. Forged copies have their own counter, and the datagram with the
// foreign word appears in neither.
int AuthSrv::Answers() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_answers;
}

int AuthSrv::Forged() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_forged;
}

void AuthSrv::Run() {
    for (;;) {
        pollfd fds[3] = {{m_serverFd, POLLIN, 0}, {m_peerFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll, for instance one interrupted by a signal, is simply repeated.
        if (poll(fds, 3, -1) < 0) continue;
        // Checked before the sockets, so requests still waiting when Stop is called are not
        // served.
        if (fds[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            unsigned char buf[4096];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // Does not block even if the datagram poll announced is gone; a blocking call here
            // would keep the thread from noticing Stop.
            const ssize_t n = recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLen);
            // An empty datagram is valid in UDP, so 0 is passed on and logged as too short.
            if (n >= 0) Serve(fds[i].fd, i == 1, buf, static_cast<int>(n), &from, fromLen);
        }
    }
}

// The forged datagram goes out first, so a client that accepts whatever comes first is caught out.
// The counters rise before sending: a client that has its answer finds it already counted.
void AuthSrv::SendBoth(int fd, bool peerPort, const std::string& real, const std::string& forged,
                       const void* to, unsigned toLen) {
    const sockaddr* dst = static_cast<const sockaddr*>(to);
    int forgeFd = -1;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_forge) {
            forgeFd = m_forgeOtherAddr ? (peerPort ? m_forgePeerFd : m_forgeServerFd) : m_forgeFd;
            ++m_forged;
        }
        ++m_answers;
    }
    if (forgeFd >= 0) (void)!sendto(forgeFd, forged.data(), forged.size(), 0, dst, toLen);
    (void)!sendto(fd, real.data(), real.size(), 0, dst, toLen);
}

void AuthSrv::Serve(int fd, bool peerPort, const unsigned char* buf, int n, const void* from,
                    unsigned fromLen) {
    SRequest r;
    r.peerPort = peerPort;
    r.length = n;
    r.word = n >= 4 ? GetLE32(buf) : 0;
    // Takes m_mu, so it must be called without it. Requests are logged before they are answered,
    // so a test that has received an answer finds the request in the log.
    auto log = [&](const char* why) {
        r.good = why == nullptr;
        if (why) r.why = why;
        std::lock_guard<std::mutex> g(m_mu);
        if (why) ++m_bad;
        m_requests.push_back(r);
        m_cv.notify_all();
        return r.good;
    };
    // For example, 0xB0022015 splits into id 0xB002 and tag 0x2015.
    const uint32_t id = r.word >> 16;
    const uint32_t tag = r.word & 0xFFFF;
    if (n < 4) {
        log("shorter than a word");
        return;
    }

    if (peerPort) {
        if (tag != kTagPeer || id != kPeerInfo) {
            log("not a peer look-up word");
            return;
        }
        // The text runs to the end of the datagram without a terminator, so its length comes from
        // |n|.
        r.text.assign(reinterpret_cast<const char*>(buf) + 4, static_cast<size_t>(n - 4));
        if (r.text.find('\0') != std::string::npos) {
            log("NUL inside the uuid text");
            return;
        }
        // "uuid,uuid,...": every uuid ends with ','; only a text cut to 23
        // characters may lose its last comma.
        size_t start = 0;
        // "ab,cd," gives "ab" up to the comma at 2, then "cd" up to the comma at 5, and ends at 6.
        // An empty text passes with no uuids and gets no answer.
        while (start < r.text.size()) {
            const size_t comma = r.text.find(',', start);
            if (comma == std::string::npos) {
                // The length of the whole text decides, not that of the last uuid: 22 or 24
                // characters without a final comma are refused.
                if (r.text.size() != kCutText) {
                    log("uuid without its comma");
                    return;
                }
                r.uuids.push_back(r.text.substr(start));
                break;
            }
            if (comma == start) {
                log("empty uuid");
                return;
            }
            r.uuids.push_back(r.text.substr(start, comma - start));
            start = comma + 1;
        }
        if (!log(nullptr)) return;
        std::vector<std::pair<std::string, SPeer>> answers;
        bool foreignFirst;
        {
            // Copies the matching peers so that sending happens without the lock. Unknown and
            // silent peers are left out, so the client hears nothing about them, and a uuid listed
            // twice is answered twice.
            std::lock_guard<std::mutex> g(m_mu);
            foreignFirst = m_foreignWordFirst;
            for (const std::string& u : r.uuids) {
                auto it = m_peers.find(u);
                if (it != m_peers.end() && it->second.state != PeerState::Silent)
                    answers.emplace_back(u, it->second);
            }
        }
        if (foreignFirst && !answers.empty()) {
            // Has the size of a real answer but repeats the request's own word, 0xB002 in the id
            // where an answer has 0xB003. It is sent only when a real answer follows.
            std::string other;
            PutLE32(&other, r.word);
            other.resize(kPeerAnswerSize, '\0');
            (void)!sendto(fd, other.data(), other.size(), 0, static_cast<const sockaddr*>(from), fromLen);
        }
        for (auto& [uuid, peer] : answers) {
            // A set replyUuid makes the answer name another uuid than the one asked for.
            const std::string answerUuid = peer.replyUuid.empty() ? uuid : peer.replyUuid;
            const bool online = peer.state == PeerState::Online;
            // A peer that is not online is sent with state 0 and empty texts, but with its value
            // as stored.
            const std::string real =
                PeerAnswer(online ? 1 : 0, answerUuid, online ? peer.texts : nullptr, peer.value);
            const std::string fake[6] = {"6.6.6.6", "forged", "6.6.6.7", "forged", "6.6.6.8", "forged"};
            // Names the same uuid and claims to be online, so it is well formed and differs in its
            // contents and its source.
            const std::string forged = PeerAnswer(1, answerUuid, fake, 666);
            SendBoth(fd, true, real, forged, from, fromLen);
        }
        return;
    }

    if (tag != kTagServer) {
        log("not the server tag");
        return;
    }
    std::string real, forged;
    if (id == kServerInfo) {
        if (n != 8) {
            log("server information is 8 bytes");
            return;
        }
        r.type = static_cast<int>(GetLE32(buf + 4));
        // Read as a signed number, so 0xFFFFFFFF becomes -1 and is refused as well.
        if (r.type < 0 || r.type > 11) {
            log("server type outside 0-11");
            return;
        }
        log(nullptr);
        SServerInfo info;
        {
            std::lock_guard<std::mutex> g(m_mu);
            auto it = m_serverInfo.find(r.type);
            // The request is already logged as good here; a type without stored information just
            // gets no answer, which lets a test provoke a timeout.
            if (it == m_serverInfo.end()) return;
            info = it->second;
        }
        PutLE32(&real, Word(id + 1, kTagServer));
        PutLE32(&real, static_cast<uint32_t>(info.error));
        // A countField of 0 or more replaces the true count, so the answer can disagree with
        // itself: 5 announced with two records carried. A negative value uses the real number.
        PutLE32(&real,
                static_cast<uint32_t>(info.countField >= 0 ? info.countField
                                                           : static_cast<int32_t>(info.records.size())));
        // Each record takes 20 bytes after the 12 of word, error and count, so two records make
        // 52.
        for (auto& [text, value] : info.records) {
            PutText(&real, text, 16);
            PutLE32(&real, static_cast<uint32_t>(value));
        }
        PutLE32(&forged, Word(id + 1, kTagServer));
        PutLE32(&forged, 0);
        PutLE32(&forged, 1);
        PutText(&forged, "forged", 16);
        PutLE32(&forged, 666);
    } else if (id == 0x8012 || id == 0x8016 || id == 0x801A) {
        if (n != kKeyRequestSize) {
            log("key request is 404 bytes");
            return;
        }
        // The fields start at 4, 104 and 204, and the padding checked below at 304. Name and
        // password are logged but not compared with anything.
        if (!FieldText(buf + 4, kField, &r.name) || !FieldText(buf + 4 + kField, kField, &r.password) ||
            !FieldText(buf + 4 + 2 * kField, kField, &r.uuid)) {
            log("key request text without its NUL");
            return;
        }
        for (int i = 0; i < kField; ++i)
            if (buf[4 + 3 * kField + i] != 0) {
                log("key request padding not zero");
                return;
            }
        log(nullptr);
        SKey key;
        {
            std::lock_guard<std::mutex> g(m_mu);
            auto it = m_keys.find({id, r.uuid});
            if (it == m_keys.end()) return;
            key = it->second;
        }
        PutLE32(&real, Word(id + 1, kTagServer));
        PutLE32(&real, static_cast<uint32_t>(key.error));
        // The key has no fixed field: it is sent at its own length plus a NUL, so "abc" makes an
        // answer of 4 + 4 + 4 = 12 bytes.
        real += key.key;
        real.push_back('\0');
        PutLE32(&forged, Word(id + 1, kTagServer));
        PutLE32(&forged, 0);
        forged += "forged";
        forged.push_back('\0');
    } else {
        log("unknown request id");
        return;
    }
    SendBoth(fd, false, real, forged, from, fromLen);
}

}  // namespace authsrv
