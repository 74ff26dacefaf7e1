/*
 * Collects framed log packets from many TCP connections on a single thread. Run polls a wake pipe,
 * the listening socket and every connection, gathers bytes per connection and cuts them into
 * packets, which tests read through Packets and WaitForPackets. Stop and DropConnections set a
 * flag and write to the pipe, and Run acts on it at its next turn. m_mu guards the packets, the
 * counters and the drop flag, while the connection table belongs to Run alone.
 */
#include "LogSrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>

namespace logsrv {

namespace {
// Of the 36 header bytes Run reads four words, at offsets 0, 4, 8 and 12; the payload begins at
// offset 36.
constexpr size_t kHead = 36;
constexpr uint32_t kMagic = 121209;
constexpr uint32_t kMaxPayload = 1 << 20;

// Little-endian, so bytes 10 00 00 00 give 16. The caller makes sure that four bytes exist at the
// offset.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}
}  // namespace

LogSrv::LogSrv(std::string bindAddr, int port, std::string logPath)
    : m_bind(std::move(bindAddr)), m_port(port), m_logPath(std::move(logPath)) {}

LogSrv::~LogSrv() {
    Stop();
}

// All sockets and the pipe are non-blocking, because Run drains each of them until nothing is left
// and would otherwise hang there.
bool LogSrv::Start() {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0) return false;
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(m_port));
    if (inet_pton(AF_INET, m_bind.c_str(), &sa.sin_addr) != 1 ||
        bind(m_listenFd, (sockaddr*)&sa, sizeof sa) != 0 || listen(m_listenFd, 16) != 0 ||
        pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t len = sizeof sa;
    getsockname(m_listenFd, (sockaddr*)&sa, &len);
    m_port = ntohs(sa.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Does nothing unless the thread runs, so repeated calls are harmless. The descriptors are closed
// after the join because Run uses them until it returns.
void LogSrv::Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    char c = 1;
    (void)!write(m_wake[1], &c, 1);
    m_thread.join();
    close(m_listenFd);
    close(m_wake[0]);
    close(m_wake[1]);
    m_listenFd = m_wake[0] = m_wake[1] = -1;
}

std::vector<LogPacket> LogSrv::Packets() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_packets;
}

bool LogSrv::WaitForPackets(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_packets.size() >= count; });
}

int LogSrv::Connections() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_connections;
}

size_t LogSrv::BadBytes() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_bad;
}

// Returns before the connections are closed: their table is local to Run, which closes them at the
// start of its next turn.
void LogSrv::DropConnections() {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_drop = true;
    }
    char c = 1;
    (void)!write(m_wake[1], &c, 1);
}

void LogSrv::Run() {
    // With no path, or if the file cannot be opened, log is null and packets are kept in memory
    // only.
    FILE* log = m_logPath.empty() ? nullptr : fopen(m_logPath.c_str(), "a");
    std::map<int, std::pair<int, std::string>> conns;  // fd -> (connection number, pending bytes)
    while (!m_stop) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            if (m_drop) {
                for (auto& [fd, c] : conns) close(fd);
                conns.clear();
                m_drop = false;
            }
        }
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (auto& [fd, c] : conns) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) < 0) continue;
        // Empties the pipe; a byte left in it would make every later poll return at once.
        if (fds[0].revents) {
            char tmp[64];
            while (read(m_wake[0], tmp, sizeof tmp) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            int c;
            while ((c = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                std::lock_guard<std::mutex> g(m_mu);
                conns[c] = {++m_connections, ""};
            }
        }
        // Goes by the list built before accepting, so connections added just now are first read in
        // the next turn.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int fd = fds[i].fd;
            auto& [no, in] = conns[fd];
            char buf[8192];
            bool closed = false;
            for (;;) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n > 0) {
                    in.append(buf, size_t(n));
                    continue;
                }
                // A return of 0 or a real error ends the connection. EAGAIN just means that
                // everything available has been read.
                closed = !(n < 0 && (errno == EAGAIN || errno == EINTR));
                break;
            }
            // One read may hold several packets or part of one. With a length of 10, 46 bytes are
            // needed; until then the bytes wait in the connection's buffer.
            while (in.size() >= kHead) {
                uint32_t len = Get32(in, 12);
                if (Get32(in, 0) != kMagic || len > kMaxPayload) {
                    std::lock_guard<std::mutex> g(m_mu);
                    // The whole buffer is counted and dropped, including anything after the bad
                    // header. The connection stays open, and its next bytes are read as a new
                    // header.
                    m_bad += in.size();
                    in.clear();
                    break;
                }
                if (in.size() < kHead + len) break;
                LogPacket p{Get32(in, 0), Get32(in, 4), Get32(in, 8), in.substr(kHead, len), no};
                in.erase(0, kHead + len);
                if (log) {
                    fprintf(log, "conn=%d type=%u seq=%u len=%zu\n", p.conn, p.type, p.seq, p.payload.size());
                    fflush(log);
                }
                std::lock_guard<std::mutex> g(m_mu);
                m_packets.push_back(std::move(p));
                m_cv.notify_all();
            }
            // Handled after the cutting, so packets that arrived together with the close are still
            // recorded. An incomplete rest is discarded without being counted as bad.
            if (closed) {
                close(fd);
                conns.erase(fd);
            }
        }
    }
    for (auto& [fd, c] : conns) close(fd);
    if (log) fclose(log);
}

}  // namespace logsrv
