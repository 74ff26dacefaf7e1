// Test environment of the NAT-traversal library: the emulated NAT servers
// (tests/peers/natsrv) in this process, the phone end of the library in this
// process, and the device end in a natdev process (tests/peers/natdev), all
// inside the test program's private network namespace.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NatSrv.h"
#include "netns/NetNs.h"
#include "peers/EventLineProcess.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatLocalAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "tests/support/TreePaths.h"

namespace nattest {

constexpr const char* kServerIp = "127.0.0.2";

// Announces no local address: the peers reach each other by the public
// addresses the servers saw (all loopback here).
inline void LoopbackOnlyLocalAddrs() {
    NatSetLocalAddrSource([](std::vector<std::string>& out) {
        out.clear();
        return 0;
    });
}

// What the phone end's callbacks saw.
class PhoneSink {
public:
    static PhoneSink& Get() {
        static PhoneSink* s = new PhoneSink;
        return *s;
    }
    static jx_nat_callbacks Callbacks() {
        jx_nat_callbacks cb{};
        cb.connected = [](int id) { Get().Add("connected", id); };
        cb.disconnected = [](int id, int) { Get().Add("disconnected", id); };
        cb.received = [](int id, const char* data, int len) { Get().Received(id, data, len); };
        return cb;
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.clear();
        m_data.clear();
        m_messages = 0;
    }
    // Waits for the event "what id" (id 0: any id); returns the id or 0.
    int WaitEvent(const std::string& what, int id, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> l(m_lock);
        int found = 0;
        m_cv.wait_for(l, bound, [&] {
            for (const auto& [w, i] : m_events)
                if (w == what && (id == 0 || i == id)) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }
    bool HasEvent(const std::string& what, int id) {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& [w, i] : m_events)
            if (w == what && i == id) return true;
        return false;
    }
    // Waits until |bytes| bytes arrived on |id|.
    bool WaitBytes(int id, size_t bytes, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> l(m_lock);
        return m_cv.wait_for(l, bound, [&] { return m_data[id].size() >= bytes; });
    }
    std::vector<char> Data(int id) {
        std::lock_guard<std::mutex> g(m_lock);
        return m_data[id];
    }

private:
    void Add(const std::string& what, int id) {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.emplace_back(what, id);
        m_cv.notify_all();
    }
    void Received(int id, const char* data, int len) {
        std::lock_guard<std::mutex> g(m_lock);
        m_data[id].insert(m_data[id].end(), data, data + len);
        ++m_messages;
        m_cv.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::pair<std::string, int>> m_events;
    std::map<int, std::vector<char>> m_data;
    int m_messages = 0;
};

#ifdef NATDEV_BIN
// The natdev process: the library in device mode under a UUID of its own
// (programs that use it get NATDEV_BIN, the path of natdev, from the build).
class DeviceProcess : public peers::EventLineProcess {
public:
    DeviceProcess(const std::string& uuid, double speed, bool echo, const std::string& server = kServerIp)
        : EventLineProcess(Args(uuid, speed, echo, server)) {}
    // Waits for an event line starting with |prefix| that was not taken yet;
    // returns it, or "" after |bound|.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds bound) {
        return EventLineProcess::WaitLine(prefix, bound, true);
    }

private:
    static std::vector<std::string> Args(const std::string& uuid, double speed, bool echo,
                                         const std::string& server) {
        signal(SIGPIPE, SIG_IGN);  // a device process that died must not end the test program
        std::vector<std::string> args = {
            support::BuildPath(NATDEV_BIN), "--server",    server, "--uuid",      uuid, "--speed",
            std::to_string(speed),          "--events-fd", "3",    "--local-ips", "-"};
        if (echo) args.push_back("--echo");
        return args;
    }
};

#endif  // NATDEV_BIN

// Integer after the first space of an event line ("connected 100" -> 100).
inline int LineId(const std::string& line) {
    size_t sp = line.find(' ');
    return sp == std::string::npos ? 0 : atoi(line.c_str() + sp + 1);
}

}  // namespace nattest
