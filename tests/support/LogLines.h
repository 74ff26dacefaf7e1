// The SDK's log lines as a test sees them: a recorder registered as the log
// client for the holder's lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "support/Recorder.h"

namespace support {

class LogLines {
public:
    LogLines() : m_rec(new CRecorder()) { SetLogClientHandle(m_rec->GetHandle()); }
    ~LogLines() {
        if (GetLogClientHandle() == m_rec->GetHandle()) SetLogClientHandle(0);
        DestroyObj(m_rec->GetHandle());
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Every message the log client got (lines and call time-outs).
    CRecorder& Recorder() { return *m_rec; }

    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const SGot& g : m_rec->Got())
            if (g.id == XLOG_MSG_LINE) out.push_back(g.text);
        return out;
    }
    // Whether a line logged so far contains |part| (after a Sync: lines reach
    // the log client as messages of their own).
    bool Has(const std::string& part) {
        Sync();
        return Find({part}) >= 0;
    }
    // Waits for a line that contains |part|.
    bool WaitFor(const std::string& part, int ms = 15000) { return Wait({part}, 0, ms) >= 0; }
    // Index of the first line at or after |from| that contains every text of
    // |parts|; waits for it; -1 after the bound.
    int Wait(const std::vector<std::string>& parts, size_t from = 0, int ms = 30000) {
        int found = -1;
        m_rec->WaitAll(
            [&](const std::vector<SGot>& got) {
                found = FindIn(got, parts, from);
                return found >= 0;
            },
            ms);
        return found;
    }
    int Find(const std::vector<std::string>& parts, size_t from = 0) {
        int found = -1;
        m_rec->Visit([&](const std::vector<SGot>& got) { found = FindIn(got, parts, from); });
        return found;
    }
    // Lines that contain |part|, among those that arrived so far.
    int Count(const std::string& part) { return Count({part}, 0, SIZE_MAX); }
    // Lines in [from, to) that contain every text of |parts|.
    int Count(const std::vector<std::string>& parts, size_t from, size_t to) {
        int n = 0;
        m_rec->Visit([&](const std::vector<SGot>& got) {
            size_t line = 0;
            for (const SGot& g : got) {
                if (g.id != XLOG_MSG_LINE) continue;
                if (line >= from && line < to) n += Matches(g.text, parts);
                ++line;
            }
        });
        return n;
    }
    // Every line logged before this call has arrived when it returns.
    bool Sync() {
        static std::atomic<int> n{0};
        const std::string marker = "log-sync-marker-" + std::to_string(++n);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", marker.c_str());
        return WaitFor(marker);
    }
    // Lines that contain |part|, among all logged so far (after a Sync).
    std::vector<std::string> With(const std::string& part) {
        Sync();
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    // The first line that contains |part| (after a Sync), or "".
    std::string First(const std::string& part) {
        std::vector<std::string> v = With(part);
        return v.empty() ? "" : v[0];
    }
    // The lines that show |secret| in the clear (none, when the code is right).
    std::vector<std::string> Leaks(const std::string& secret) { return With(secret); }

private:
    // Index among the lines of the first one at or after |from| that holds
    // every text of |parts|; -1 when none.
    static int FindIn(const std::vector<SGot>& got, const std::vector<std::string>& parts, size_t from) {
        size_t line = 0;
        for (const SGot& g : got) {
            if (g.id != XLOG_MSG_LINE) continue;
            if (line >= from && Matches(g.text, parts)) return static_cast<int>(line);
            ++line;
        }
        return -1;
    }
    static bool Matches(const std::string& line, const std::vector<std::string>& parts) {
        for (const std::string& p : parts)
            if (line.find(p) == std::string::npos) return false;
        return true;
    }

    CRecorder* m_rec;
};

}  // namespace support
