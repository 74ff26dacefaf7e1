/*
 * Owns one UDP socket and converts address text for it. The constructor creates, configures and
 * binds the socket in one pass and sets m_bInit only when every step succeeded; sending and
 * receiving return -1 without it. Sends are serialised by m_sendLock, while receiving takes no
 * lock.
 */
#include "sdk/net/nat/CUdpSender.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "sdk/net/nat/ezprint.h"
#include "sdk/net/nat/ezsocket.h"

namespace {
constexpr const char* kMod = "vaded";
constexpr int kSockBuf = 131072;
}  // namespace

CUdpSender::CUdpSender(int port) {
    m_sock = ezSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_sock < 0) {
        ezErrorL(kMod, "create socket failed,...\n");
        m_sock = -1;
        return;
    }
    // Closes the socket and resets the descriptor, so a failed constructor leaves nothing for the
    // destructor to close. The line number is passed in so that the log names the failing step.
    auto fail = [this](const char* text, int line) {
        ezErrorL(kMod, "%s", text);
        ezErrorL(kMod, "at %s:%d\n", __FILE__, line);
        ezClose(m_sock);
        m_sock = -1;
    };
    int one = 1;
    // Address re-use has to be set before the bind to have an effect on it.
    if (ezSetSockOpt(m_sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        fail("setsockopt:set SO_REUSEADDR error\n", __LINE__);
        return;
    }
    if (ezSetNonBlock(1, m_sock) != 0) {
        fail("ez_set_nonblock error \n", __LINE__);
        return;
    }
    int size = kSockBuf;
    if (ezSetSockOpt(m_sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        fail("ez_setsockopt: set SO_RCVBUF error\n", __LINE__);
        return;
    }
    if (ezSetSockOpt(m_sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        fail("ez_setsockopt: set SO_SNDBUF error\n", __LINE__);
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The range is tested before the bind because the cast above keeps only 16 bits: 70000 would
    // become port 4464.
    if (port < 0 || port > 65535 || ezBind(m_sock, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        fail("ez_bind error \n", __LINE__);
        return;
    }
    m_bInit = 1;
    ezInfoL(kMod, "Init socket fd=%d, port=%d Success\n", m_sock, port);
}

CUdpSender::~CUdpSender() {
    if (m_sock >= 0) ezClose(m_sock);
    m_sock = -1;
    m_bInit = 0;
}

int CUdpSender::SendTo(const void* data, int len, const sockaddr_in& to) {
    CGuard g(m_sendLock);
    if (!m_bInit) return -1;
    return ezSendTo(m_sock, data, len, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int CUdpSender::RecvFrom(void* buf, int size, sockaddr_in* from) {
    if (!m_bInit) return -1;
    return ezRecvFrom(m_sock, buf, size, reinterpret_cast<sockaddr*>(from), from ? sizeof *from : 0);
}

// Asks the system, so a socket bound with port 0 reports the port it was really given.
int CUdpSender::GetLocalPort() const {
    if (m_sock < 0) return 0;
    sockaddr_in a{};
    socklen_t l = sizeof a;
    if (getsockname(m_sock, reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
    return ntohs(a.sin_port);
}

int MakeSockAddr(const char* ipText, int port, sockaddr_in* out) {
    if (!ipText || !out || port < 0 || port > 65535) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton returns 1 only for a valid dotted address; host names are refused, and the output
    // is left unchanged on failure.
    if (inet_pton(AF_INET, ipText, &a.sin_addr) != 1) return -1;
    *out = a;
    return 0;
}
