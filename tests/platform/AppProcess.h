// Runs the brindle binary as a child process and reads the control page's
// address it prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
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
    }
    ~AppProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The first "http://..." word of the output, or "" after |ms|.
    std::string WaitForUrl(int ms = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            size_t p = text_.find("http://");
            if (p != std::string::npos) {
                size_t e = text_.find_first_of(" \n", p);
                if (e != std::string::npos) return text_.substr(p, e - p);
            }
            pollfd pf{out_, POLLIN, 0};
            if (::poll(&pf, 1, 200) > 0) {
                char buf[512];
                ssize_t n = ::read(out_, buf, sizeof buf);
                if (n <= 0) return "";
                text_.append(buf, static_cast<size_t>(n));
            }
        }
        return "";
    }
    // Sends |sig| and waits (bounded) for the exit status; -1 on time-out.
    int Stop(int sig, int ms = 20000) {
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
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string text_;
};

}  // namespace platform_test
