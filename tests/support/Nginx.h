// A real nginx (Debian package nginx-light) for tests: started on a loopback
// port with a configuration written into a temporary folder, serving the
// files of <folder>/www. With the access log on, every request it served is
// one line of AccessLog() ("GET /path HTTP/1.1" and the status). With a
// certificate and key it serves https (TestCertificates makes a test CA and
// a server certificate for 127.0.0.1 with the openssl tool).
// Programs without GoogleTest (the benchmarks) define
// BRINDLE_SUPPORT_NO_GTEST first: a failure to start is then printed, and
// Ok() is false as it is in the tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/Loopback.h"
#include "support/Wait.h"

#ifdef BRINDLE_SUPPORT_NO_GTEST
#define BRINDLE_NGINX_FAIL(text) (void)fprintf(stderr, "%s\n", std::string(text).c_str())
#else
#include <gtest/gtest.h>
#define BRINDLE_NGINX_FAIL(text) ADD_FAILURE() << (text)
#endif

extern char** environ;

namespace support {

class Nginx {
public:
    // The test binds the listening socket itself and hands it to nginx (the
    // NGINX variable), so requests queue on it from the first moment and
    // nothing has to wait for nginx to be ready.
    // |httpDirectives| go into the configuration's http block as they are.
    explicit Nginx(const std::string& dir, bool accessLog = false, const std::string& tlsCert = "",
                   const std::string& tlsKey = "", const std::string& httpDirectives = "")
        : m_dir(dir) {
        const std::string bin = Find();
        if (bin.empty()) {
            BRINDLE_NGINX_FAIL(
                "nginx not found: install the Debian package nginx-light (tools/debian-packages.txt)");
            return;
        }
        m_listen = BindLoopback(SOCK_STREAM, 128, &m_port);  // inherited by nginx: no CLOEXEC
        if (m_listen < 0) {
            BRINDLE_NGINX_FAIL("cannot listen on loopback");
            return;
        }
        mkdir((dir + "/www").c_str(), 0755);
        mkdir((dir + "/tmp").c_str(), 0755);
        const std::string access =
            accessLog ? "  access_log " + dir + "/access.log;\n" : "  access_log off;\n";
        std::string conf = "daemon off;\nuser root;\nworker_processes 1;\npid " + dir +
                           "/nginx.pid;\nerror_log " + dir +
                           "/error.log;\nevents { worker_connections 64; }\nhttp {\n" + access +
                           "  keepalive_timeout 65;\n" + httpDirectives;
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += std::string("  ") + temp + "_temp_path " + dir + "/tmp/" + temp + ";\n";
        const std::string tls = tlsCert.empty() ? ";\n"
                                                : " ssl;\n    ssl_certificate " + tlsCert +
                                                      ";\n    ssl_certificate_key " + tlsKey + ";\n";
        conf += "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + tls + "    root " + dir +
                "/www;\n  }\n}\n";
        if (FILE* f = fopen((dir + "/nginx.conf").c_str(), "w")) {
            fputs(conf.c_str(), f);
            fclose(f);
        }
        // Everything the child needs is prepared before fork: the child of a
        // threaded process may only make plain system calls.
        std::vector<std::string> args = {"nginx",           "-p", dir, "-c", dir + "/nginx.conf", "-e",
                                         dir + "/error.log"};
        std::vector<std::string> envs = {"NGINX=" + std::to_string(m_listen) + ";"};
        for (char** e = environ; *e != nullptr; ++e)
            if (strncmp(*e, "NGINX=", 6) != 0) envs.push_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : envs) envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string outPath = dir + "/stdout.log";
        m_pid = fork();
        if (m_pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            execve(bin.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Nginx() {
        if (m_pid > 0) {
            // The master process ends its worker before it exits. A SIGTERM
            // that comes while nginx is still starting (its handler set, its
            // signal loop not yet entered) is acted on only at the next
            // signal: it is sent again until the master process has ended.
            const int exited = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
            kill(m_pid, SIGTERM);
            bool ended = exited < 0;
            for (int i = 0; !ended && i < 300; ++i) {
                pollfd p{exited, POLLIN, 0};
                ended = poll(&p, 1, 100) > 0;
                if (!ended) kill(m_pid, SIGTERM);
            }
            if (!ended) {
                BRINDLE_NGINX_FAIL("nginx did not end on SIGTERM");
                kill(m_pid, SIGKILL);
            }
            if (exited >= 0) close(exited);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_listen >= 0) close(m_listen);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    int Port() const { return m_port; }
    bool Ok() const { return m_pid > 0; }
    std::string Www() const { return m_dir + "/www"; }
    // nginx's own messages, for failure reports.
    std::string Log() const { return Read(m_dir + "/error.log") + Read(m_dir + "/stdout.log"); }
    // The access log so far (nginx writes each line when the request ends).
    std::string AccessLog() const { return Read(m_dir + "/access.log"); }
    // Lines of the access log that hold |part|.
    std::vector<std::string> Requests(const std::string& part) const {
        std::vector<std::string> out;
        const std::string log = AccessLog();
        size_t i = 0;
        while (i < log.size()) {
            size_t end = log.find('\n', i);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(i, end - i);
            if (line.find(part) != std::string::npos) out.push_back(line);
            i = end + 1;
        }
        return out;
    }
    // Waits until the access log holds at least |n| lines with |part|: nginx
    // writes a request's line as the request ends, which can be after its
    // client has read the whole answer.
    bool WaitRequests(const std::string& part, size_t n, int ms = 15000) const {
        return WaitUntil([&] { return Requests(part).size() >= n; }, ms);
    }

    // A test CA (ca.pem) and a server certificate it signed for 127.0.0.1
    // and "localhost" (server.pem, server.key), made in |dir| with the
    // openssl tool; false when it failed.
    static bool TestCertificates(const std::string& dir) {
        const std::string q = "'" + dir + "'";
        const std::string ext = dir + "/san.ext";
        if (FILE* f = fopen(ext.c_str(), "w")) {
            fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\n", f);
            fclose(f);
        }
        const std::string run =
            "cd " + q +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30"
            " -subj /CN=BrindleTestCA >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout"
            " server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && openssl x509 -req -in"
            " server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -extfile san.ext -days 30"
            " >/dev/null 2>&1";
        return std::system(run.c_str()) == 0;
    }

private:
    static std::string Find() {
        for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
            if (access(p, X_OK) == 0) return p;
        return "";
    }
    static std::string Read(const std::string& path) {
        std::string s;
        if (FILE* f = fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            fclose(f);
        }
        return s;
    }

    std::string m_dir;
    int m_listen = -1;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace support
