#include "sdk/net/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XThread.h"

namespace {

std::atomic<bool> g_bIPv4Connected{false};

// The runtime's start hook of the socket layer. Nothing to prepare: sends use
// MSG_NOSIGNAL, so a closed peer never raises SIGPIPE.
int SocketLayerInit() {
    return 0;
}

struct SInstallHook {
    SInstallHook() { SetSKTInitHook(&SocketLayerInit); }
} g_installHook;

// Real milliseconds for poll() from SDK-clock milliseconds (rounded up).
int PollMs(int64_t sdkMs) {
    if (sdkMs <= 0) return 0;
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(XClock::ToReal(sdkMs) +
                                                                      std::chrono::microseconds(999));
    return real.count() > 0x7FFFFFFF ? 0x7FFFFFFF : int(real.count());
}

// Waits for |events| on |sock| until |deadline| (SDK ms); true when ready.
// On a counted thread the SDK's shut-down cuts the wait short (false).
bool WaitFor(int sock, short events, uint64_t deadline) {
    for (;;) {
        if (CountedThreadsStopping()) return false;
        uint64_t now = XClock::NowMs();
        pollfd p[2] = {{sock, events, 0}, {CountedThreadsStopFd(), POLLIN, 0}};
        int r = poll(p, p[1].fd >= 0 ? 2 : 1, now >= deadline ? 0 : PollMs(int64_t(deadline - now)));
        if (r > 0 && p[1].revents) return false;
        if (r > 0) return true;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 && XClock::NowMs() < deadline) continue;  // woke early (clock speed change)
        return false;
    }
}

// Non-blocking connect of |s| to |sa| until |deadline| (UINT64_MAX: no limit).
bool ConnectUntil(int s, const sockaddr* sa, socklen_t len, uint64_t deadline) {
    if (connect(s, sa, len) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) return false;
    for (;;) {
        uint64_t now = XClock::NowMs();
        if (now >= deadline) return false;
        if (!WaitFor(s, POLLOUT, deadline)) return false;
        int err = 0;
        socklen_t el = sizeof err;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &el) != 0) return false;
        if (err == 0) return true;
        if (err != EINPROGRESS && err != EALREADY) return false;
    }
}

// Addresses that RFC 6052 forbids behind the well-known NAT64 prefix and that
// only make sense on this host or this LAN: loopback, private and link-local.
bool IsLocalIPv4(const unsigned n[4]) {
    return n[0] == 127 || n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) ||
           (n[0] == 192 && n[1] == 168) || (n[0] == 169 && n[1] == 254);
}

bool ParseIPv4(const char* addr, unsigned n[4]) {
    if (SKT_GetAddrType(addr) != SKT_ADDR_IPV4) return false;
    return sscanf(addr, "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]) == 4;
}

struct SConnectRequest {
    int handle;
    SZString host;
    int port;
    int timeoutMs;
    int param;
    int seq;
};

void* ConnectThread(void* arg) {
    SConnectRequest* req = static_cast<SConnectRequest*>(arg);
    XTrace("ThreadConnect000000000000000000000\n");
    int s = SKT_Connect(req->host.c_str(), req->port, req->timeoutMs);
    XMSG* msg = new XMSG(-1, EMSG_SKT_CONNECT_RESULT, s, req->timeoutMs, req->param, nullptr, nullptr,
                         nullptr, req->seq, 0);
    if (PostMsg(req->handle, msg) != 0 && s >= 0) SKT_Close(&s);
    delete req;
    return nullptr;
}

}  // namespace

int SKT_SetNonBlock(int sock) {
    if (sock < 0) return -1;
    int fl = fcntl(sock, F_GETFL);
    if (fl < 0) return -1;
    return fcntl(sock, F_SETFL, fl | O_NONBLOCK);
}

int SKT_GetAddrType(const char* addr) {
    if (!addr) return SKT_ADDR_NONE;
    if (strchr(addr, ':')) return SKT_ADDR_IPV6;
    if (!*addr) return SKT_ADDR_NAME;
    int dots = 0;
    for (const char* p = addr; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (*p < '0' || *p > '9')
            return SKT_ADDR_NAME;
    }
    int n[4];
    char tail;
    if (dots != 3 || sscanf(addr, "%d.%d.%d.%d%c", &n[0], &n[1], &n[2], &n[3], &tail) != 4)
        return SKT_ADDR_NAME;
    for (int v : n)
        if (v < 1 || v > 255) return SKT_ADDR_NAME;
    return SKT_ADDR_IPV4;
}

bool SKT_MakeNAT64Addr(const char* ipv4, char* out, int size) {
    unsigned n[4];
    if (!out || size < 32 || !ParseIPv4(ipv4, n)) return false;
    snprintf(out, size_t(size), "64:ff9b::%02x%02x:%02x%02x", n[0], n[1], n[2], n[3]);
    return true;
}

bool SKT_IPv4Connected() {
    return g_bIPv4Connected;
}

int SKT_ConnectByAddrInfo(const char* host, int port, int timeoutMs) {
    if (!host) return -1;
    uint64_t deadline = timeoutMs < 0 ? UINT64_MAX : XClock::NowMs() + uint64_t(timeoutMs);
    char portText[16];
    snprintf(portText, sizeof portText, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, portText, &hints, &res) != 0 || !res) return -1;
    int sock = -1;
    for (addrinfo* a = res; a && sock < 0; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        if (a->ai_family == AF_INET6) XLog(XLOG_TRACE, 0, "SDK_LOG", "AF_INET6 (IPv6)\n");
        int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) continue;
        if (ConnectUntil(s, a->ai_addr, a->ai_addrlen, deadline)) {
            fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
            if (a->ai_family == AF_INET) g_bIPv4Connected = true;
            sock = s;
        } else {
            close(s);
        }
    }
    freeaddrinfo(res);
    return sock;
}

int SKT_Connect(const char* host, int port, int timeoutMs) {
    if (!host) return -1;
    if (timeoutMs < 0) timeoutMs = 0;
    const uint64_t start = XClock::NowMs();
    const uint64_t deadline = start + uint64_t(timeoutMs);
    int type = SKT_GetAddrType(host);
    unsigned n[4] = {};
    bool v4 = ParseIPv4(host, n);

    // Before any IPv4 connect has worked the network may be IPv6-only: try
    // the NAT64 form of a global IPv4 literal, or the resolver's order for a
    // host name. Where a direct IPv4 attempt can follow, this first try gets
    // half of the time so the fallback keeps its share.
    if (!g_bIPv4Connected && (type == SKT_ADDR_NAME || (v4 && !IsLocalIPv4(n)))) {
        char nat64[48];
        const char* target = host;
        if (v4) {
            SKT_MakeNAT64Addr(host, nat64, sizeof nat64);
            target = nat64;
        }
        int s = SKT_ConnectByAddrInfo(target, port, timeoutMs / 2);
        if (s >= 0) {
            SKT_SetNonBlock(s);
            return s;
        }
    }

    // An IPv6 literal is connected as it stands.
    if (type == SKT_ADDR_IPV6) {
        int s = SKT_ConnectByAddrInfo(host, port, timeoutMs);
        if (s >= 0) {
            SKT_SetNonBlock(s);
        }
        return s;
    }

    std::string ip;
    if (v4) {
        ip = host;
    } else {
        uint64_t now = XClock::NowMs();
        char buf[64];
        GetHostIP(host, buf, "", now >= deadline ? 0 : int(deadline - now));
        ip = buf;
        if (ip.empty()) {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "CSMPHttp::HttpTalk Get IPError[%s]\n", host);
            return -1;
        }
    }
    XTrace("SKT_Connect[%s:%d]\n", host, port);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) return -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    // The receive buffer is left to the kernel, which grows it with the
    // stream (a fixed 16,000 bytes cut a live stream into reads of a few
    // packets, one wake-up each).
    if (!ConnectUntil(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa, deadline)) {
        close(s);
        return -1;
    }
    g_bIPv4Connected = true;
    return s;
}

int SKT_ConnectAsyn(int handle, const char* host, int port, int param, int seq, int timeoutMs) {
    XTrace("SKT_ConnectAsyn ThreadConnect1111111111111111111111111111111111\n");
    auto* req = new SConnectRequest{handle, host, port, timeoutMs, param, seq};
    // Counted: the SDK's shut-down waits for connects still under way.
    if (!StartCountedThread(&ConnectThread, req)) {
        // No thread: report the failure the same way.
        XMSG* msg =
            new XMSG(-1, EMSG_SKT_CONNECT_RESULT, -1, timeoutMs, param, nullptr, nullptr, nullptr, seq, 0);
        PostMsg(handle, msg);
        delete req;
    }
    return 1;
}

int SKT_Send(int* sock, const void* data, int len, int timeoutMs) {
    if (!sock || *sock < 0) return -1;
    if (len == 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    if (len > 0 && p) {
        const uint64_t deadline = XClock::NowMs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
        while (sent < len && XClock::NowMs() < deadline) {
            if (!WaitFor(*sock, POLLOUT, deadline)) break;
            ssize_t n = send(*sock, p + sent, size_t(len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += int(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            break;
        }
    }
    if (len > 0 && sent == len) return 0;
    SKT_Close(sock);
    return -1;
}

int SKT_Recv(int* sock, void* buf, int size, int timeoutMs) {
    if (!sock || !buf || size <= 0 || *sock < 0) return 0;
    if (timeoutMs > 0) {
        pollfd pfd{*sock, POLLIN, 0};
        if (poll(&pfd, 1, PollMs(timeoutMs)) <= 0) return 0;
    }
    // Without a time-out the non-blocking read alone says whether bytes wait.
    ssize_t n = recv(*sock, buf, size_t(size), MSG_DONTWAIT);
    if (n > 0) return int(n);
    if (n < 0 && (errno == 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Socket Error[%d]\n", n < 0 ? errno : 0);
    SKT_Close(sock);
    return -1;
}

int SKT_Close(int* sock) {
    if (!sock) return -1;
    int old = *sock;
    if (old < 0) return old;
    *sock = -1;
    return close(old);
}
