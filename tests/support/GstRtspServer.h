// GStreamer's RTSP server (tests/peers/rtspsrv/rtsp_server.py, run with
// Debian's /usr/bin/python3) as a child process serving one clip.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace support {

class GstRtspServer {
public:
    // Serves |clip| under |path| on |port| ("0": a free one); the server
    // prints the port it bound, which Port() gives (0 when it did not start).
    GstRtspServer(const char* script, const std::string& clip, const char* path = "/abc.sdp",
                  const char* port = "0") {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl("/usr/bin/python3", "python3", script, clip.c_str(), path, port, nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        FILE* f = fdopen(out[0], "r");
        char line[128];
        while (f && fgets(line, sizeof line, f))
            if (sscanf(line, "PORT %d", &m_port) == 1) break;
        if (f) fclose(f);
    }
    ~GstRtspServer() {
        if (m_stdin >= 0) close(m_stdin);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    GstRtspServer(const GstRtspServer&) = delete;
    GstRtspServer& operator=(const GstRtspServer&) = delete;

    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

}  // namespace support
