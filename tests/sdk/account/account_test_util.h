// Helpers of the account tests: a log client that keeps every line.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "support/Recorder.h"

namespace account_test {

// Registers a recording log client for its lifetime.
class LogLines {
public:
    LogLines() : m_rec(new support::CRecorder) { SetLogClientHandle(m_rec->GetHandle()); }
    ~LogLines() {
        if (GetLogClientHandle() == m_rec->GetHandle()) SetLogClientHandle(0);
        DestroyObj(m_rec->GetHandle());
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Every line logged so far (after the ones already on their way arrived).
    std::vector<std::string> Lines() {
        static std::atomic<int> n{0};
        const std::string marker = "log-sync-marker-" + std::to_string(++n);
        XLog(3, 0, "SDK_LOG", "%s\n", marker.c_str());
        m_rec->WaitFor([&](const support::SGot& g) { return g.text.find(marker) != std::string::npos; });
        std::vector<std::string> out;
        for (const support::SGot& g : m_rec->Got())
            if (g.id == XLOG_MSG_LINE) out.push_back(g.text);
        return out;
    }
    // Lines holding |part|.
    std::vector<std::string> With(const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    // Waits until a line holding |part| arrived.
    bool Wait(const std::string& part) {
        return m_rec->WaitFor([&](const support::SGot& g) { return g.text.find(part) != std::string::npos; });
    }
    // The first line holding |part|, or "".
    std::string Find(const std::string& part) {
        std::vector<std::string> v = With(part);
        return v.empty() ? "" : v[0];
    }

private:
    support::CRecorder* m_rec;
};

}  // namespace account_test
