// Helpers of the peer-to-peer tests: the natbridge process (a device behind
// the NAT-traversal library, bridged to the device emulator's TCP port) and a
// recording log client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "peers/EventLineProcess.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XLog.h"

namespace p2p_test {

// The natbridge process (NATBRIDGE_BIN comes from the build).
class CBridgeProcess : public peers::EventLineProcess {
public:
    CBridgeProcess(const std::string& server, const std::string& uuid, const std::string& device,
                   double speed)
        : EventLineProcess({NATBRIDGE_BIN, "--server", server, "--uuid", uuid, "--device", device, "--speed",
                            std::to_string(speed), "--events-fd", "3", "--local-ips", "-"}) {}
    // Waits for an event line starting with |prefix|; returns it or "".
    std::string WaitLine(const std::string& prefix, int ms = 30000) {
        return EventLineProcess::WaitLine(prefix, std::chrono::milliseconds(ms), false);
    }
};

// Records the SDK's log lines (registered as the log client).
class CLogLines : public CMSGObject {
public:
    CLogLines() : CMSGObject(nullptr) { SetLogClientHandle(GetHandle()); }
    ~CLogLines() override { SetLogClientHandle(0); }
    int OnMsg(XMSG* m) override {
        if (m->id == XLOG_MSG_LINE) {
            std::lock_guard<std::mutex> l(m_mu);
            m_lines.emplace_back(m->szStr);
            m_cv.notify_all();
        }
        return CMSGObject::OnMsg(m);
    }
    // Index of the first line at or after |from| that contains every text
    // of |parts|; waits for it; -1 after the bound.
    int Wait(const std::vector<std::string>& parts, size_t from = 0, int ms = 30000) {
        std::unique_lock<std::mutex> l(m_mu);
        int found = -1;
        m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            found = FindLocked(parts, from);
            return found >= 0;
        });
        return found;
    }
    int Find(const std::vector<std::string>& parts, size_t from = 0) {
        std::lock_guard<std::mutex> l(m_mu);
        return FindLocked(parts, from);
    }
    // Lines in [from, to) that contain every text of |parts|.
    int Count(const std::vector<std::string>& parts, size_t from, size_t to) {
        std::lock_guard<std::mutex> l(m_mu);
        int n = 0;
        for (size_t i = from; i < to && i < m_lines.size(); ++i) n += Matches(m_lines[i], parts);
        return n;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> l(m_mu);
        return m_lines;
    }

private:
    static bool Matches(const std::string& line, const std::vector<std::string>& parts) {
        for (const std::string& p : parts)
            if (line.find(p) == std::string::npos) return false;
        return true;
    }
    int FindLocked(const std::vector<std::string>& parts, size_t from) {
        for (size_t i = from; i < m_lines.size(); ++i)
            if (Matches(m_lines[i], parts)) return int(i);
        return -1;
    }
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

}  // namespace p2p_test
