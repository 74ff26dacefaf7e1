// logsrv: a log server that records what the SDK's log client sends.
//
// The log client sends TCP packets with a 36-byte header (magic 121209, type,
// sequence, payload length, 20 reserved bytes) and answers nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace logsrv {

struct LogPacket {
    uint32_t magic = 0;
    uint32_t type = 0;  // 1 line, 2 first file part, 3 middle part, 4 last part
    uint32_t seq = 0;
    std::string payload;
    int conn = 0;  // connection it came on (1, 2, ...)
};

class LogSrv {
public:
    // |port| 0 picks a free port. |logPath| (optional) gets one line per packet.
    explicit LogSrv(std::string bindAddr = "127.0.0.1", int port = 0, std::string logPath = "");
    ~LogSrv();
    bool Start();
    void Stop();
    int Port() const { return m_port; }

    std::vector<LogPacket> Packets() const;
    bool WaitForPackets(size_t count, int timeoutMs) const;
    // Number of connections accepted so far.
    int Connections() const;
    // Bytes that did not form a packet with the right magic (0 when all were good).
    size_t BadBytes() const;
    // Closes every open connection (the client sees its next send fail).
    void DropConnections();

private:
    void Run();
    std::string m_bind;
    int m_port;
    std::string m_logPath;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::vector<LogPacket> m_packets;
    int m_connections = 0;
    size_t m_bad = 0;
    bool m_drop = false;
};

}  // namespace logsrv
