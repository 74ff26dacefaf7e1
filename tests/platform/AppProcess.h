// Runs the brindle binary as a child process and reads the control page's
// address it prints.
//
// The child's output is read for as long as it runs, not only until the
// address: a child that logs more than a pipe holds would otherwise block in
// its next write (with whatever lock its logger holds) and stop answering.
// The last part of the output is kept, and shown when the child does not
// end cleanly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform_test {

class AppProcess {
public:
    // Starts |exe| with |args|; |keepFd| (when >= 0) stays open in the child.
    AppProcess(const std::string& exe, const std::vector<std::string>& args, int keepFd = -1) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (pid_ > 0) reader_ = std::thread([this] { Read(); });
    }
    ~AppProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // (processes the child started may still hold the pipe open: the
        // reader does not wait for its end)
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (out_ >= 0) ::close(out_);
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // The first "http://..." word of the output, or "" after |ms| (or when
    // the output ends without one).
    std::string WaitForUrl(int ms = 20000) {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return !url_.empty() || ended_; });
        return url_;
    }
    // Sends |sig| and waits (bounded) for the exit status; -1 on time-out.
    // Anything but 0 shows the end of the child's output.
    int Stop(int sig, int ms = 20000) {
        const int status = Wait(sig, ms);
        if (status != 0) {
            std::lock_guard<std::mutex> g(mu_);
            std::fprintf(stderr, "-- the child's status is %d; the end of its output:\n%s\n-- (end)\n",
                         status, tail_.c_str());
        }
        return status;
    }
    pid_t Pid() const { return pid_; }
    // The last part of the child's output so far.
    std::string Output() const {
        std::lock_guard<std::mutex> g(mu_);
        return tail_;
    }

private:
    static constexpr size_t kTail = 64 * 1024;

    int Wait(int sig, int ms) {
        ::kill(pid_, sig);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            ::poll(nullptr, 0, 20);
        }
        return -1;
    }
    void Read() {
        std::string line;  // the output until the address is found
        while (!stop_) {
            pollfd pf{out_, POLLIN, 0};
            const int p = ::poll(&pf, 1, 100);
            if (p == 0) continue;
            char buf[4096];
            const ssize_t n = p > 0 ? ::read(out_, buf, sizeof buf) : -1;
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                break;
            }
            std::lock_guard<std::mutex> g(mu_);
            tail_.append(buf, static_cast<size_t>(n));
            if (tail_.size() > 2 * kTail) tail_.erase(0, tail_.size() - kTail);
            if (url_.empty()) {
                line.append(buf, static_cast<size_t>(n));
                const size_t at = line.find("http://");
                if (at != std::string::npos) {
                    const size_t e = line.find_first_of(" \n", at);
                    if (e != std::string::npos) {
                        url_ = line.substr(at, e - at);
                        line.clear();
                        cv_.notify_all();
                    }
                } else if (line.size() > kTail) {
                    line.erase(0, line.size() - 1024);
                }
            }
        }
        std::lock_guard<std::mutex> g(mu_);
        ended_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string url_, tail_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace platform_test
