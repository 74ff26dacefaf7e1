/*
 * Opens, reads, writes and closes plain TCP connections for HTTP and pools idle ones by host and
 * port. Connecting and sending try the system call first and wait only when it would block, while
 * receiving waits first; one poll helper does the waiting, on the SDK clock. A failed send or
 * receive closes the caller's descriptor and sets it to -1, so later calls see no socket.
 * HttpSocketKeep moves a connection into the pool and HttpSocketTakeKept moves one out, under a
 * mutex that is released before any descriptor is closed.
 */
#include "sdk/account/http/HttpSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XThread.h"

namespace {

// Waits for |events| on |fd| for at most |ms| of the SDK clock. Returns the
// revents (0 on time-out) or -1 on a poll error. On a counted thread the
// SDK's shut-down ends the wait (-1), as it ends the connect threads' waits.
int WaitFd(int fd, short events, int64_t ms, int wakeFd = -1) {
    if (ms < 0) ms = 0;
    const int stopFd = OnCountedThread() ? CountedThreadsStopFd() : -1;
    // The deadline is fixed once, so polling again after a signal or an early wake does not
    // lengthen the wait.
    uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(ms);
    for (;;) {
        if (OnCountedThread() && CountedThreadsStopping()) return -1;
        uint64_t now = XClock::NowMs();
        // Past the deadline this is 0 and ppoll still runs once without blocking, so a wait of 0
        // ms reports a descriptor that is already ready.
        int64_t left = now >= deadline ? 0 : static_cast<int64_t>(deadline - now);
        std::chrono::nanoseconds real = XClock::ToReal(left);
        timespec ts{};
        // ppoll takes whole seconds plus the remaining nanoseconds: 1,500,000,000 ns becomes 1 s
        // and 500,000,000 ns.
        ts.tv_sec = static_cast<time_t>(real.count() / 1000000000);
        ts.tv_nsec = static_cast<long>(real.count() % 1000000000);
        pollfd p[3] = {{fd, events, 0}, {stopFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ppoll(p, 3, &ts, nullptr);  // a negative descriptor is left out
        // The stop descriptor is tested before the socket, so a shut-down wins even when both are
        // ready in the same poll.
        if (r > 0 && stopFd >= 0 && p[1].revents) return -1;
        if (r > 0 && p[0].revents) return p[0].revents;
        if (r > 0) return 0;  // woken: as at the end of the wait
        if (r == 0) {
            if (left == 0 || XClock::NowMs() >= deadline) return 0;
            continue;  // woke a little early on the scaled clock
        }
        if (errno != EINTR) return -1;
    }
}

// Resolves |host| (IPv4 text or a name, through the runtime's cached
// resolver) within |timeoutMs|.
bool Resolve(const char* host, int port, int timeoutMs, sockaddr_in* out) {
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    // IPv4 text is converted directly and skips the resolver; a name's resolved address comes back
    // as text and takes the same conversion.
    if (inet_pton(AF_INET, host, &out->sin_addr) == 1) return true;
    char ip[64];
    return ResolveHostIP(ip, host, timeoutMs) == 0 && inet_pton(AF_INET, ip, &out->sin_addr) == 1;
}

}  // namespace

int HttpSocketConnect(const char* host, int port, int timeoutMs) {
    if (host == nullptr || *host == '\0' || port <= 0 || port > 65535) return -1;
    // Taken before the lookup, so resolving uses up part of the same allowance: of 5000 ms, a
    // lookup of 1200 ms leaves 3800 ms for the connection.
    const uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    sockaddr_in addr;
    if (!Resolve(host, port, timeoutMs, &addr)) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CSMPHttp::HttpTalk Get IPError[%s]\n", host);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for below instead of being called again.
    if (errno != EINPROGRESS && errno != EINTR) {
        close(fd);
        return -1;
    }
    uint64_t now = XClock::NowMs();
    int ev = WaitFd(fd, POLLOUT, now >= deadline ? 0 : static_cast<int64_t>(deadline - now));
    int err = 0;
    socklen_t len = sizeof err;
    // A socket turns writable when the attempt ends, whether it worked or not; SO_ERROR tells
    // which.
    if (ev <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int HttpSocketSend(int* sock, const void* data, int len, int timeoutMs) {
    if (sock == nullptr || *sock < 0) return -1;
    const char* p = static_cast<const char*>(data);
    uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    int sent = 0;
    while (sent < len) {
        // A partial send moves the start forward: if 4 of 10 bytes went out, the next call offers
        // the last 6. A |len| of 0 or less never enters the loop and returns 0.
        ssize_t n = send(*sock, p + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            uint64_t now = XClock::NowMs();
            if (now < deadline) {
                int ev = WaitFd(*sock, POLLOUT, static_cast<int64_t>(deadline - now));
                if (ev > 0 && !(ev & (POLLERR | POLLNVAL))) continue;
                if (ev == 0 && XClock::NowMs() < deadline) continue;
            }
        }
        // Part of the data may already have gone out, so the connection cannot carry another
        // message and is closed.
        HttpSocketClose(sock);
        return -1;
    }
    return 0;
}

int HttpSocketRecv(int* sock, void* buf, int size, int waitMs, int wakeFd) {
    if (sock == nullptr || *sock < 0 || buf == nullptr || size <= 0) return 0;
    int ev = WaitFd(*sock, POLLIN, waitMs, wakeFd);
    if (ev == 0) return 0;
    if (ev < 0) {
        HttpSocketClose(sock);
        return -1;
    }
    // Any event leads here, error and hang-up included: recv itself then tells data, an orderly
    // close and a failure apart.
    for (;;) {
        ssize_t n = recv(*sock, buf, static_cast<size_t>(size), 0);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) {
            HttpSocketClose(sock);
            return kHttpSocketClosed;
        }
        if (errno == EINTR) continue;
        // The poll reported the socket ready but there is nothing to read; the caller sees this as
        // a time-out and the socket stays open.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Socket Error[%d]\n", errno);
        HttpSocketClose(sock);
        return -1;
    }
}

void HttpSocketClose(int* sock) {
    if (sock != nullptr && *sock >= 0) {
        close(*sock);
        *sock = -1;
    }
}

// ---------------------------------------------------------------- kept connections

namespace {

struct SKept {
    int fd;
    uint64_t since;  // SDK clock, when it was kept
};

// Guards the map from KeptMap and its queues; hold it for every access.
std::mutex g_keptLock;
// "host:port" -> idle connections, oldest first.
std::map<std::string, std::deque<SKept>>& KeptMap() {
    // Allocated once and never deleted, so the map stays usable while static objects are destroyed
    // at exit.
    static auto* map = new std::map<std::string, std::deque<SKept>>();
    return *map;
}

std::string KeptKey(const char* host, int port) {
    return std::string(host ? host : "") + ":" + std::to_string(port);
}

// True when nothing happened on the idle connection: no bytes, no close, no error.
bool StillIdle(int fd) {
    // Waiting for readability with a zero time-out never blocks. Either a close or stray bytes
    // make the descriptor readable, and both rule out reuse, since leftover bytes would be taken
    // for the next reply.
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

int HttpSocketTakeKept(const char* host, int port) {
    std::deque<SKept> stale;
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(g_keptLock);
        auto it = KeptMap().find(KeptKey(host, port));
        if (it == KeptMap().end()) return -1;
        const uint64_t now = XClock::NowMs();
        std::deque<SKept>& idle = it->second;
        while (!idle.empty()) {
            SKept k = idle.back();
            idle.pop_back();
            // Idle time may equal the limit: kept at 1000, a connection is still taken at 5000 but
            // not at 5001. Ones that fail are collected, and the search moves on to the next
            // older.
            if (now - k.since <= static_cast<uint64_t>(kHttpKeptIdleMs) && StillIdle(k.fd)) {
                fd = k.fd;
                break;
            }
            stale.push_back(k);
        }
        // Erasing ends the life of |idle|, so this comes after its last use; it keeps servers
        // without connections from piling up in the map.
        if (idle.empty()) KeptMap().erase(it);
    }
    for (SKept& k : stale) close(k.fd);
    return fd;
}

void HttpSocketKeep(int* sock, const char* host, int port) {
    if (sock == nullptr || *sock < 0) return;
    int dropped = -1;
    {
        std::lock_guard<std::mutex> g(g_keptLock);
        std::deque<SKept>& idle = KeptMap()[KeptKey(host, port)];
        idle.push_back({*sock, XClock::NowMs()});
        // Each call adds one connection, so the queue is at most one over: the fifth pushes out
        // the front, which is the oldest.
        if (idle.size() > static_cast<size_t>(kHttpKeptPerServer)) {
            dropped = idle.front().fd;
            idle.pop_front();
        }
    }
    *sock = -1;
    if (dropped >= 0) close(dropped);
}

int HttpSocketDropKept() {
    std::map<std::string, std::deque<SKept>> all;
    {
        std::lock_guard<std::mutex> g(g_keptLock);
        // The swap empties the pool in one step, so the closing needs no lock; connections kept
        // meanwhile land in the emptied map and are not counted.
        all.swap(KeptMap());
    }
    int n = 0;
    for (auto& kv : all)
        for (SKept& k : kv.second) {
            close(k.fd);
            ++n;
        }
    return n;
}
