// Helpers of the HTTP stack's tests: a recording result sink, a recording
// message object, temporary folders and file helpers.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"

namespace http_test {

// What a test keeps of a message.
struct SSeen {
    int target;  // the handle it was sent to
    int id, sender, p1, p2, p3, seq;
    std::string text;
    std::string object;  // bytes of an XData payload
    bool dataPointsIntoObject;
    uint64_t at = 0;  // SDK clock when it was recorded
};

class Recorder {
public:
    void Add(int target, XMSG* m) {
        SSeen s{target, m->id,    m->sender, m->param1, m->param2,      m->param3,
                m->seq, m->szStr, "",        false,     XClock::NowMs()};
        if (auto* d = dynamic_cast<XData*>(m->pObject)) {
            s.object.assign(d->m_pBuf, d->m_nLen);
            s.dataPointsIntoObject = m->pData == d->m_pBuf;
        }
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.push_back(s);
        m_cv.notify_all();
    }
    std::vector<SSeen> Seen() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen;
    }
    // Waits (real time) until pred(all seen) holds.
    bool WaitFor(const std::function<bool(const std::vector<SSeen>&)>& pred, int ms = 20000) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return pred(m_seen); });
    }
    bool WaitCount(size_t n, int ms = 20000) {
        return WaitFor([n](const std::vector<SSeen>& v) { return v.size() >= n; }, ms);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<SSeen> m_seen;
};

// Installs a result sink that records every message handed to PostMsgToWnd.
class SinkGuard {
public:
    explicit SinkGuard(Recorder& r) {
        SetPostMsgToWndSink([&r](int hWnd, XMSG* m) {
            r.Add(hWnd, m);
            m->Release();
            return 0;
        });
    }
    ~SinkGuard() { SetPostMsgToWndSink(nullptr); }
};

// A message object that records what it receives.
class CUserObject : public CMSGObject {
public:
    explicit CUserObject(Recorder& r) : m_rec(r) {}
    int OnMsg(XMSG* m) override {
        if (m->id < 2000 || m->id > 2007) m_rec.Add(GetHandle(), m);
        return CMSGObject::OnMsg(m);
    }

private:
    Recorder& m_rec;
};

// Sets the SDK clock's speed for a test and restores it.
class ClockSpeed {
public:
    explicit ClockSpeed(double f) { XClock::SetSpeed(f); }
    ~ClockSpeed() { XClock::SetSpeed(1.0); }
};

inline std::string TempDir() {
    char tmpl[] = "/tmp/httptestXXXXXX";
    return mkdtemp(tmpl);
}

inline void RemoveTree(const std::string& dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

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
