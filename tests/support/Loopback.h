// Sockets on 127.0.0.1 for tests and their peers, on a port the system
// chooses: one bound (and listening, when asked) socket, and a port that
// refuses connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

// The backlog of BindLoopback for a socket that is bound and never listens.
constexpr int kBoundOnly = -1;

// A socket of |type| as socket(2) takes it, flags included (SOCK_STREAM |
// SOCK_CLOEXEC, SOCK_DGRAM, ...), bound to 127.0.0.1 on a free port and
// listening with |backlog| (0 too: the shortest queue) unless that is
// kBoundOnly. Returns its descriptor with its port in *port, or -1 with
// *port 0 (and nothing left open) when a step fails.
inline int BindLoopback(int type, int backlog, int* port) {
    *port = 0;
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog != kBoundOnly && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A loopback port with nothing listening: a connection to it is refused.
// The socket stays bound, not listening, so that no one else takes the port
// while the test runs. Port() is 0 when it could not be bound.
class ClosedPort {
public:
    ClosedPort() : m_fd(BindLoopback(SOCK_STREAM | SOCK_CLOEXEC, kBoundOnly, &m_port)) {}
    ~ClosedPort() {
        if (m_fd >= 0) close(m_fd);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return m_port; }

private:
    int m_port = 0;
    int m_fd;
};

}  // namespace support
