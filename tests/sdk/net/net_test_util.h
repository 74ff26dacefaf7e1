// Helpers of the network layer's tests: a message object that records what
// it receives (bodies included) and loopback sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XObjTable.h"

namespace net_test {

struct SGot {
    int id, sender, target, param1, param2, param3, seq;
    bool hasObject;
    std::string body;  // bytes of an XData payload
    std::string text;  // szStr
};

class CSink : public CMSGObject {
public:
    CSink() : CMSGObject(nullptr) {}

    int OnMsg(XMSG* m) override {
        SGot g{m->id, m->sender, m->target, m->param1, m->param2, m->param3, m->seq, m->pObject != nullptr,
               "",    m->szStr};
        if (auto* d = dynamic_cast<XData*>(m->pObject)) g.body.assign(d->m_pBuf, d->m_nLen);
        if (m_hook) m_hook(m);
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_got.push_back(std::move(g));
        }
        m_cv.notify_all();
        return CMSGObject::OnMsg(m);
    }

    // Waits (real ms) until a message matching |pred| has come; returns it.
    bool WaitFor(const std::function<bool(const SGot&)>& pred, SGot* out = nullptr, int ms = 10000) {
        std::unique_lock<std::mutex> l(m_mu);
        bool ok = m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (auto& g : m_got)
                if (pred(g)) {
                    if (out) *out = g;
                    return true;
                }
            return false;
        });
        return ok;
    }
    bool WaitId(int id, SGot* out = nullptr, int ms = 10000) {
        return WaitFor([id](const SGot& g) { return g.id == id; }, out, ms);
    }
    bool WaitCount(size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_got.size() >= n; });
    }
    std::vector<SGot> Got() {
        std::lock_guard<std::mutex> l(m_mu);
        return m_got;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m_mu);
        m_got.clear();
    }

    std::function<void(XMSG*)> m_hook;

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<SGot> m_got;
};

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
