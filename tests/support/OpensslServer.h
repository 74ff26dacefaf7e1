// A real TLS server for tests: the openssl tool's s_server (Debian package
// openssl) on a loopback port of its choice, serving one connection with the
// certificates of a folder (Nginx::TestCertificates makes them).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace support {

// s_server with <dir>/server.pem and <dir>/server.key: with |www| it answers
// a GET with its status page (and a close message after it); otherwise it
// sends what Say() writes to its input (a line "Q" closes the connection
// without a close message) and prints what the client sends. |more| are
// further options of s_server.
class OpensslServer {
public:
    static constexpr int kBoundMs = 20000;  // only reached when something is wrong

    OpensslServer(const std::string& dir, bool www, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {
            "openssl", "s_server", "-accept",           "127.0.0.1:0", "-naccept",
            "1",       "-cert",    dir + "/server.pem", "-key",        dir + "/server.key"};
        if (www) args.push_back("-www");
        args.insert(args.end(), more.begin(), more.end());
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, "openssl", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            ADD_FAILURE() << "openssl not found: install the Debian package openssl";
            return;
        }
        // Its address once it listens: "ACCEPT 127.0.0.1:<port>".
        const std::string line = ReadUntil("ACCEPT ");
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos) m_port = std::atoi(line.c_str() + colon + 1);
        EXPECT_GT(m_port, 0) << "s_server said: " << m_said;
    }
    ~OpensslServer() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;

    int Port() const { return m_port; }
    void Say(const std::string& text) {
        ASSERT_EQ(write(m_in, text.data(), text.size()), ssize_t(text.size()));
    }
    // Waits until the server has printed a line that starts with |prefix|
    // (what the client sent, without -www); true when it has.
    bool Heard(const std::string& prefix) { return !ReadUntil(prefix).empty(); }
    // Waits until the server has ended (it serves one connection).
    bool Ended() {
        if (m_pid <= 0) return true;
        ReadUntil("\x01never");  // its output ends when it exits
        const bool ended = waitpid(m_pid, nullptr, 0) == m_pid;
        m_pid = -1;
        return ended;
    }

private:
    // The line that starts with |prefix| (output read until it, or the end).
    std::string ReadUntil(const std::string& prefix) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        for (;;) {
            size_t eol;
            while ((eol = m_said.find('\n', m_scan)) != std::string::npos) {
                const std::string line = m_said.substr(m_scan, eol - m_scan);
                m_scan = eol + 1;
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now())
                    .count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char buf[1024];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) return "";
            m_said.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_said;
    size_t m_scan = 0;
};

}  // namespace support
