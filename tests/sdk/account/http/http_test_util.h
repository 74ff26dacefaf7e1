// Helpers of the HTTP stack's tests beyond the shared kit (tests/support): a
// recording owner object and a port that refuses connections.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"
#include "support/ClockSpeed.h"
#include "support/Recorder.h"
#include "support/TempDir.h"

namespace http_test {

using support::ClockSpeed;
using support::ReadFile;
using support::ResultSink;
using support::SGot;
using support::WriteFile;

// A message object that records what it receives, leaving out the system
// messages (2000-2007) that come with the objects it owns.
class CUserObject : public support::CRecorder {
public:
    int OnMsg(XMSG* m) override {
        if (m->id < 2000 || m->id > 2007) Add(support::SGot::Of(m));
        return CMSGObject::OnMsg(m);
    }
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusedPort {
public:
    RefusedPort() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~RefusedPort() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace http_test
