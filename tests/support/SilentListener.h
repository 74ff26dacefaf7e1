// A TCP listener on 127.0.0.1 (a port of its own) that never answers: a
// client's connect succeeds (the connection waits in the listen queue until
// it is taken) and nothing ever comes back, for tests of waits that only a
// time-out, a stop or a dropped connection can end.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "support/Loopback.h"

namespace support {

class SilentListener {
public:
    SilentListener() : m_fd(BindLoopback(SOCK_STREAM | SOCK_CLOEXEC, 8, &m_port)) {
        if (m_fd < 0) ADD_FAILURE() << "cannot listen on loopback";
    }
    // Closes the listener and every connection taken and not dropped.
    ~SilentListener() {
        for (int conn : m_taken) close(conn);
        if (m_fd >= 0) close(m_fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // 0 when it could not listen.
    int Port() const { return m_port; }

    // Waits until a client's connection waits to be taken (at most |boundMs|
    // of real time, a guard); true when one does.
    bool WaitConnection(int boundMs) const {
        pollfd p{m_fd, POLLIN, 0};
        return m_port > 0 && poll(&p, 1, boundMs) == 1;
    }

    // Takes the next connection (waiting for it as WaitConnection does) and
    // keeps it open, unanswered, until Drop or the end: its descriptor, or -1
    // when none came.
    int Accept(int boundMs) {
        if (!WaitConnection(boundMs)) return -1;
        const int conn = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) m_taken.push_back(conn);
        return conn;
    }

    // Closes a taken connection: the client sees it end.
    void Drop(int conn) {
        for (auto it = m_taken.begin(); it != m_taken.end(); ++it) {
            if (*it != conn) continue;
            close(conn);
            m_taken.erase(it);
            return;
        }
    }

private:
    int m_port = 0;
    int m_fd;  // after m_port, which it fills
    std::vector<int> m_taken;
};

}  // namespace support
