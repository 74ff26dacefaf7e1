// Helpers of the network layer's tests: loopback sockets and hand-made
// device-protocol packets. Recording objects come from tests/support.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/Loopback.h"
#include "support/Recorder.h"

namespace net_test {

using support::CRecorder;
using support::SGot;

// A listening loopback socket on a free port (backlog as given).
inline int ListenLoopback(int* port, int backlog = 16) {
    return support::BindLoopback(SOCK_STREAM | SOCK_CLOEXEC, backlog, port);
}

// A loopback port that refuses connections (bound, never listening); the
// socket that holds it goes to *holder.
inline int ClosedPort(int* holder) {
    int port = 0;
    *holder = support::BindLoopback(SOCK_STREAM | SOCK_CLOEXEC, support::kBoundOnly, &port);
    return port;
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
