// Helpers of the network layer's tests: loopback sockets and hand-made
// device-protocol packets. Recording objects come from tests/support.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/Recorder.h"

namespace net_test {

using support::CRecorder;
using support::SGot;

// A listening loopback socket on a free port (backlog as given).
inline int ListenLoopback(int* port, int backlog = 16) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, backlog);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

// A loopback port that refuses connections (bound, never listening).
inline int ClosedPort(int* holder) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *holder = fd;
    return ntohs(sa.sin_port);
}

// A device-protocol packet written byte by byte (independent of the code under test).
inline std::string RawPacket(int msgId, uint32_t seq, const std::string& body, uint8_t b12 = 0,
                             uint8_t b13 = 0, uint32_t session = 0, uint32_t lenOverride = UINT32_MAX) {
    std::string p(20, '\0');
    p[0] = char(0xFF);
    p[1] = 1;
    uint32_t n = lenOverride == UINT32_MAX ? uint32_t(body.size()) : lenOverride;
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = char(session >> (8 * i));
        p[8 + i] = char(seq >> (8 * i));
        p[16 + i] = char(n >> (8 * i));
    }
    p[12] = char(b12);
    p[13] = char(b13);
    p[14] = char(msgId & 0xFF);
    p[15] = char(msgId >> 8);
    return p + body;
}

}  // namespace net_test
