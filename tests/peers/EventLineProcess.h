// A peer program run as a child process that reports events as lines on
// descriptor 3 and takes commands on its standard input (natdev, natbridge).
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

namespace peers {

class EventLineProcess {
public:
    // Starts args[0] with the other arguments; its standard output goes to
    // /dev/null (the library's console lines).
    explicit EventLineProcess(std::vector<std::string> args) {
        int ev[2], in[2];
        if (pipe2(ev, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        // Everything the child needs is prepared before fork.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(ev[1], 3);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(ev[1]);
        close(in[0]);
        m_events = ev[0];
        m_cmd = in[1];
        m_reader = std::thread([this] { Read(); });
    }
    // Asks the process to quit, waits up to 10 s for it, then ends it.
    ~EventLineProcess() {
        Command("quit");
        if (m_cmd >= 0) close(m_cmd);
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
    EventLineProcess(const EventLineProcess&) = delete;
    EventLineProcess& operator=(const EventLineProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    void Command(const std::string& line) {
        if (m_cmd < 0) return;
        std::string l = line + "\n";
        if (write(m_cmd, l.data(), l.size()) < 0) {
        }
    }
    // Waits for an event line starting with |prefix|; returns it, or "" after
    // |bound|. With |take| each line is returned once only.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds bound, bool take) {
        std::unique_lock<std::mutex> l(m_lock);
        std::string found;
        m_cv.wait_for(l, bound, [&] {
            for (size_t i = 0; i < m_lines.size(); ++i) {
                if ((take && m_taken[i]) || m_lines[i].compare(0, prefix.size(), prefix) != 0) continue;
                if (take) m_taken[i] = true;
                found = m_lines[i];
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
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_lines;
    }

private:
    void Read() {
        std::string partial;
        char buf[4096];
        for (;;) {
            ssize_t n = read(m_events, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> l(m_lock);
                m_lines.push_back(partial.substr(0, nl));
                m_taken.push_back(false);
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
    std::vector<bool> m_taken;
};

}  // namespace peers
