// Running a page scenario (a Python script driving headless Chromium
// through tests/support/page_kit.py) from a test program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace support {

// One headless Chromium for every scenario of a test program: a start of
// Chromium costs seconds of CPU, each scenario's own start and end more
// than a scenario of few steps takes otherwise. page_kit.chromium() gives
// each scenario a new tab of it (closing what the one before left open)
// when $BRINDLE_CHROMIUM names its DevTools address. It runs with the
// flags page_kit.CHROMIUM_FLAGS gives a Chromium of a scenario's own, its
// profile in a folder of its own, and ends with the program.
class ScenarioChromium {
public:
    ScenarioChromium() {
        int out[2];
        if (profile_.Path().empty() || ::pipe2(out, O_CLOEXEC) != 0) return;
        const std::vector<std::string> args = {"/usr/bin/chromium",
                                               "--headless=new",
                                               "--no-sandbox",
                                               "--disable-gpu",
                                               "--no-first-run",
                                               "--disable-background-networking",
                                               "--disable-component-update",
                                               "--disable-sync",
                                               "--disable-dev-shm-usage",
                                               "--user-data-dir=" + profile_.Path(),
                                               "--remote-debugging-port=0",
                                               "about:blank"};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(0);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (pid_ > 0) reader_ = std::thread([this] { Read(); });
    }
    ~ScenarioChromium() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Chromium ends its own processes on SIGTERM; a bound only for one that does not.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int st = 0;
            while (::waitpid(pid_, &st, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &st, 0);
                    break;
                }
                ::poll(nullptr, 0, 20);
            }
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (out_ >= 0) ::close(out_);
    }
    ScenarioChromium(const ScenarioChromium&) = delete;
    ScenarioChromium& operator=(const ScenarioChromium&) = delete;

    // "127.0.0.1:<port>" once Chromium listens (it says so on its output),
    // or "" when it ended or did not within |ms|.
    std::string Address(int ms = 120000) {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return !address_.empty() || ended_; });
        return address_;
    }

private:
    // Chromium's output, read for as long as it runs (a full pipe would
    // stop it); its DevTools line gives the address.
    void Read() {
        const std::string mark = "DevTools listening on ws://";
        std::string text;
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
            if (!address_.empty()) continue;
            text.append(buf, static_cast<size_t>(n));
            const size_t at = text.find(mark);
            const size_t end = at == std::string::npos ? at : text.find('/', at + mark.size());
            if (end != std::string::npos) {
                // It goes into a shell command: a loopback address and a port, nothing else.
                const std::string got = text.substr(at + mark.size(), end - at - mark.size());
                if (got.rfind("127.0.0.1:", 0) == 0 && got.size() > 10 &&
                    got.find_first_not_of("0123456789", 10) == std::string::npos)
                    address_ = got;
                ended_ = address_.empty();
                cv_.notify_all();
            } else if (text.size() > 64 * 1024) {
                text.erase(0, text.size() - 1024);
            }
        }
        std::lock_guard<std::mutex> g(mu_);
        ended_ = true;
        cv_.notify_all();
    }

    TempDir profile_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::string address_;
    bool ended_ = false;
    std::thread reader_;
};

// The program's one Chromium (for all its scenarios), started by the first
// call.
inline ScenarioChromium& ProgramChromium() {
    static ScenarioChromium chromium;
    return chromium;
}

// Starts the program's Chromium as its first case begins: it starts beside
// the application's launch, which takes as long, instead of after it.
class EarlyChromium : public ::testing::Environment {
public:
    void SetUp() override {
        if (::access("/usr/bin/chromium", X_OK) == 0) ProgramChromium();
    }
};
inline ::testing::Environment* const kEarlyChromium = ::testing::AddGlobalTestEnvironment(new EarlyChromium);

// The start of the shell command that runs a page scenario script: the
// script's path and arguments follow, quoted. The scenario opens a tab of
// the program's Chromium; where that did not start, a Chromium of its own.
// The scenario waits on what the page shows, each wait bounded; this outer
// bound only ends a script that hangs outright, so it is as long as the
// test program's own limit allows (ctest ends a program after 900 s): on a
// machine whose every core is busy a scenario takes four to five times as
// long as on a quiet one.
inline std::string PageScriptCommand() {
    const std::string run = "timeout 720 /usr/bin/python3 ";
    const std::string address = ProgramChromium().Address();
    if (address.empty()) return run;
    return "BRINDLE_CHROMIUM=" + address + " " + run;
}

// The same command (the name the programs of several scenarios use).
inline std::string SharedPageScriptCommand() {
    return PageScriptCommand();
}

}  // namespace support
