/*
 * Accepts HTTP clients over TCP and bridges their request bodies to device connections, all from
 * one poll thread. Start binds the listener and launches Run, which each round applies queued
 * work, rebuilds the poll set and reads from the clients and devices that are ready. ReadClient
 * cuts requests out of the byte stream for HandleRequest, which checks and forwards them;
 * ReadDevice carries the answers back. DropClients and SendRaw only queue work under m_mu and wake
 * the poll through a pipe. The client table has no lock, so Stop joins the thread before touching
 * it.
 */
#include "RelaySrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace relaysrv {

namespace {

constexpr size_t kMaxHeader = 8192;
constexpr size_t kMaxBody = 1 << 20;

// Strips blanks and tabs at both ends; a string of nothing else gives "". For " \tabc ", b is 2
// and e is 4, so three characters are kept.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Takes a dotted IPv4 address only, with no name look-up. The connect blocks, and the service
// thread waits for it. The caller owns the returned descriptor; -1 means failure.
int ConnectTcp(const std::string& host, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string Request::Header(const std::string& name) const {
    for (auto& [k, v] : headers)
        if (k == name) return v;
    return "";
}

bool Request::HasHeader(const std::string& name) const {
    for (auto& kv : headers)
        if (kv.first == name) return true;
    return false;
}

// State of one client connection, used without a lock by the service thread. `in` keeps bytes that
// do not yet form a whole request, and the device descriptors are closed together with fd.
struct RelaySrv::Client {
    int id = 0;
    int fd = -1;
    std::string in;
    std::map<std::string, int> devices;      // device uuid -> its connection
    std::map<std::string, std::string> src;  // device uuid -> the client's SrcUuid
};

RelaySrv::RelaySrv(std::string bindAddr, int port) : m_bind(std::move(bindAddr)), m_port(port) {}

RelaySrv::~RelaySrv() {
    Stop();
}

bool RelaySrv::Start() {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(m_port));
    if (inet_pton(AF_INET, m_bind.c_str(), &sa.sin_addr) != 1 ||
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(m_listenFd, 16) != 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // With port 0 the system picks the port, so the real one is read back for Port().
    socklen_t len = sizeof sa;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // Non-blocking at both ends: Run drains the pipe until a read finds it empty, and Wake cannot
    // hang on a full pipe.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called again, as the destructor does: the thread is then no longer joinable and the
// descriptors are already -1.
void RelaySrv::Stop() {
    if (m_thread.joinable()) {
        // The flag is set before the wake, so the loop finds it as soon as poll returns.
        m_stop = true;
        Wake();
        m_thread.join();
    }
    for (auto& [id, c] : m_clients) {
        for (auto& [uuid, fd] : c->devices) close(fd);
        close(c->fd);
    }
    m_clients.clear();
    for (int* fd : {&m_listenFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void RelaySrv::Wake() {
    char c = 1;
    (void)!write(m_wake[1], &c, 1);
}

void RelaySrv::SetDevice(const std::string& uuid, const std::string& host, int port) {
    std::lock_guard<std::mutex> g(m_mu);
    m_devices[uuid] = {host, port};
}

void RelaySrv::SetAuthCode(const std::string& uuid, const std::string& code) {
    std::lock_guard<std::mutex> g(m_mu);
    m_codes[uuid] = code;
}

std::vector<Request> RelaySrv::Requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

// Counts refused requests as well as accepted ones. Returns at once if enough are already
// recorded, and false on timeout.
bool RelaySrv::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_requests.size() >= count; });
}

int RelaySrv::ClientCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_clientCount;
}

bool RelaySrv::WaitForClientCount(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_clientCount == count; });
}

// Returns before the connections are closed, since the service thread does that in its next round.
// WaitForClientCount(0, ...) waits for the effect.
void RelaySrv::DropClients() {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_dropAll = true;
    }
    Wake();
}

void RelaySrv::SendRaw(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_raw.push_back(bytes);
    }
    Wake();
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the process.
bool RelaySrv::WriteAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

void RelaySrv::Accept() {
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto c = std::make_unique<Client>();
    // Ids count up and are not reused, unlike descriptors, so an old id cannot match a newer
    // client.
    c->id = m_nextId++;
    c->fd = fd;
    m_clients[c->id] = std::move(c);
    {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_clientCount;
    }
    m_cv.notify_all();
}

// Destroys the Client, so references to it are invalid afterwards. An unknown id is ignored.
void RelaySrv::CloseClient(int id) {
    auto it = m_clients.find(id);
    if (it == m_clients.end()) return;
    for (auto& [uuid, fd] : it->second->devices) close(fd);
    close(it->second->fd);
    m_clients.erase(it);
    {
        std::lock_guard<std::mutex> g(m_mu);
        --m_clientCount;
    }
    m_cv.notify_all();
}

// One recv may bring part of a request or several of them, so the loop handles each complete one
// and leaves the rest in c.in.
bool RelaySrv::ReadClient(Client& c) {
    char buf[65536];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    c.in.append(buf, static_cast<size_t>(n));
    for (;;) {
        size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) return c.in.size() <= kMaxHeader;
        Request req;
        req.conn = c.id;
        std::string head = c.in.substr(0, end);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // The path lies between the first and the last space: in "POST /PrivateData HTTP/1.1"
        // these are at 4 and 17, which gives 12 characters from position 5.
        size_t s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) return false;
        req.method = first.substr(0, s1);
        req.path = first.substr(s1 + 1, s2 - s1 - 1);
        req.version = first.substr(s2 + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        long bodyLen = 0;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string k = line.substr(0, colon), v = Trim(line.substr(colon + 1));
                if (k == "Content-Length") bodyLen = strtol(v.c_str(), nullptr, 10);
                req.headers.emplace_back(k, v);
            }
            pos = e + 2;
        }
        if (bodyLen < 0 || static_cast<size_t>(bodyLen) > kMaxBody) return false;
        // With the blank line found at 100 and a Content-Length of 20, total is 124. Until that
        // many bytes are there, nothing is removed, and the header is parsed again after the next
        // read.
        const size_t total = end + 4 + static_cast<size_t>(bodyLen);
        if (c.in.size() < total) return true;
        req.body = c.in.substr(end + 4, static_cast<size_t>(bodyLen));
        c.in.erase(0, total);
        HandleRequest(c, std::move(req));
        if (m_clients.find(c.id) == m_clients.end()) return true;  // closed meanwhile
    }
}

// Forwards the body if method, path, device and auth code all fit. A failed connect or write to
// the device is refused the same way as a wrong code.
void RelaySrv::HandleRequest(Client& c, Request req) {
    const std::string uuid = req.Header("DestUuid");
    std::pair<std::string, int> dev{"", 0};
    bool ok = req.method == "POST" && req.path == "/PrivateData";
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto d = m_devices.find(uuid);
        auto code = m_codes.find(uuid);
        ok = ok && d != m_devices.end() && code != m_codes.end() && code->second == req.Header("AuthCode");
        // The address is copied so that m_mu is not held during the blocking connect and write.
        if (ok) dev = d->second;
    }
    int fd = -1;
    if (ok) {
        auto it = c.devices.find(uuid);
        if (it != c.devices.end()) {
            fd = it->second;
        } else {
            fd = ConnectTcp(dev.first, dev.second);
            if (fd >= 0) {
                c.devices[uuid] = fd;
                c.src[uuid] = req.Header("SrcUuid");
            }
        }
        ok = fd >= 0 && WriteAll(fd, req.body);
    }
    // Recorded only after the forwarding attempt, so a waiting test sees the final result in
    // `accepted`.
    req.accepted = ok;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_requests.push_back(std::move(req));
    }
    m_cv.notify_all();
    // Success gets no reply here; the client hears only what the device sends back.
    if (!ok) WriteAll(c.fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
}

// Each recv becomes one HTTP message, so message borders follow the arrival of the bytes, not the
// device's own blocks. False makes Run close the whole client.
bool RelaySrv::ReadDevice(Client& c, const std::string& uuid, int fd) {
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    char head[512];
    snprintf(head, sizeof head,
             "HTTP/1.1 200 OK\r\nSrcUuid: %s\r\nDestUuid: %s\r\nContent-Length: %zd\r\n\r\n", uuid.c_str(),
             c.src[uuid].c_str(), n);
    return WriteAll(c.fd, std::string(head) + std::string(buf, static_cast<size_t>(n)));
}

void RelaySrv::Run() {
    while (!m_stop) {
        std::vector<std::string> raw;
        bool drop;
        {
            std::lock_guard<std::mutex> g(m_mu);
            raw.swap(m_raw);
            drop = m_dropAll;
            m_dropAll = false;
        }
        // Drops come before raw sends, so bytes queued in the same round do not reach the dropped
        // clients. The ids are collected first because CloseClient erases from the map being
        // walked.
        if (drop) {
            std::vector<int> ids;
            for (auto& kv : m_clients) ids.push_back(kv.first);
            for (int id : ids) CloseClient(id);
        }
        for (const std::string& bytes : raw)
            for (auto& kv : m_clients) WriteAll(kv.second->fd, bytes);

        // Poll set: wake pipe, listener, then per client its fd and its device fds.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        // Tells whose descriptor a poll entry is. The first two entries have no owner, so fds[2]
        // belongs to owners[0].
        struct Owner {
            int client;
            std::string uuid;  // "" for the client's own connection
        };
        std::vector<Owner> owners;
        for (auto& [id, c] : m_clients) {
            fds.push_back({c->fd, POLLIN, 0});
            owners.push_back({id, ""});
            for (auto& [uuid, fd] : c->devices) {
                fds.push_back({fd, POLLIN, 0});
                owners.push_back({id, uuid});
            }
        }
        // The timeout makes the loop look at m_stop and the queues at least once a second while
        // idle.
        if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
        if (fds[0].revents) {
            char b[64];
            while (read(m_wake[0], b, sizeof b) > 0) {
            }
        }
        // A client accepted here is not in this round's poll set; it is first read in the next
        // round.
        if (fds[1].revents & POLLIN) Accept();
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const Owner& o = owners[i - 2];
            // An earlier entry of this round may have closed the client, so it is looked up by id
            // again.
            auto it = m_clients.find(o.client);
            if (it == m_clients.end()) continue;
            Client& c = *it->second;
            if (o.uuid.empty()) {
                if (!ReadClient(c)) CloseClient(o.client);
            } else {
                auto d = c.devices.find(o.uuid);
                if (d == c.devices.end() || d->second != fds[i].fd) continue;
                if (!ReadDevice(c, o.uuid, d->second)) CloseClient(o.client);
            }
        }
    }
}

}  // namespace relaysrv
