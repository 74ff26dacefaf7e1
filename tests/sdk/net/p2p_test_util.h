// Helpers of the peer-to-peer tests: the natbridge process (a device behind
// the NAT-traversal library, bridged to the device emulator's TCP port) and a
// recording log client.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XLog.h"

namespace p2p_test {

// The natbridge process (NATBRIDGE_BIN comes from the build).
class CBridgeProcess {
public:
    CBridgeProcess(const std::string& server, const std::string& uuid, const std::string& device,
                   double speed) {
        int ev[2], in[2];
        if (pipe2(ev, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        // Everything the child needs is prepared before fork.
        std::vector<std::string> args = {
            NATBRIDGE_BIN,         "--server",    server, "--uuid",      uuid, "--device", device, "--speed",
            std::to_string(speed), "--events-fd", "3",    "--local-ips", "-"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(ev[1], 3);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 1);  // the library's console lines
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(ev[1]);
        close(in[0]);
        m_events = ev[0];
        m_cmd = in[1];
        m_reader = std::thread([this] { Read(); });
    }
    ~CBridgeProcess() {
        if (m_cmd >= 0) {
            if (write(m_cmd, "quit\n", 5) < 0) {
            }
            close(m_cmd);
        }
        if (m_pid > 0) {
            int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
            pollfd p{pidfd, POLLIN, 0};
            if (pidfd < 0 || poll(&p, 1, 10000) <= 0) kill(m_pid, SIGKILL);
            if (pidfd >= 0) close(pidfd);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable()) m_reader.join();
        if (m_events >= 0) close(m_events);
    }
    bool Started() const { return m_pid > 0; }
    // Waits for an event line starting with |prefix|; returns it or "".
    std::string WaitLine(const std::string& prefix, int ms = 30000) {
        std::unique_lock<std::mutex> l(m_lock);
        std::string found;
        m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (const std::string& line : m_lines)
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> l(m_lock);
        int n = 0;
        for (const std::string& line : m_lines) n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

private:
    void Read() {
        std::string partial;
        char buf[4096];
        for (;;) {
            ssize_t n = read(m_events, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, size_t(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> l(m_lock);
                m_lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
                m_cv.notify_all();
            }
        }
    }
    pid_t m_pid = -1;
    int m_events = -1;
    int m_cmd = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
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
