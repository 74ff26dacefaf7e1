/*
 * Answers UDP queries about a network name from a table that tests fill. Start binds the socket
 * and starts a thread in Run, which reads one datagram at a time, looks its name up, logs it and
 * replies. The table, the miss result and the log are shared with the test's threads under m_mu,
 * and m_cv tells WaitQueries that the log grew. Stop wakes the thread through a pipe and joins it.
 */
#include "CfgSrv.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace cfgsrv {

CfgSrv::CfgSrv(std::string bindAddr, int port) : m_bindAddr(std::move(bindAddr)), m_port(port) {}

CfgSrv::~CfgSrv() {
    Stop();
}

bool CfgSrv::Start() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) return false;
    int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(m_port));
    socklen_t len = sizeof(sa);
    // The steps stop at the first failure. getsockname follows bind because a port of 0 is
    // replaced by a real one there, and pipe comes last so that a failure leaves just the socket
    // to close.
    if (inet_pton(AF_INET, m_bindAddr.c_str(), &sa.sin_addr) != 1 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || pipe(m_wake) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_port = ntohs(sa.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CfgSrv::Stop() {
    m_stop = true;
    if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
        // the poll time-out ends the thread as well
    }
    // The join must come before the descriptors are closed, as Run polls them until it returns.
    if (m_thread.joinable()) m_thread.join();
    for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void CfgSrv::AddDevice(const std::string& ssid, const std::string& json) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_devices[ssid] = json;
}

void CfgSrv::SetMissResult(int result) {
    std::lock_guard<std::mutex> lk(m_mu);
    // A flag of its own is needed because 0 is a valid result too.
    m_answerMiss = true;
    m_missResult = result;
}

std::vector<Query> CfgSrv::Queries() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_queries;
}

bool CfgSrv::WaitQueries(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_queries.size() >= count; });
}

std::string CfgSrv::Answer(int result, const std::string& text) {
    std::string out(8, '\0');
    const uint32_t word = kQueryWord;
    const uint32_t r = static_cast<uint32_t>(result);
    // Both words go out lowest byte first; a result of -2 is sent as FE FF FF FF.
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
        out[4 + i] = static_cast<char>((r >> (8 * i)) & 0xFF);
    }
    out += text;
    out.push_back('\0');
    return out;
}

void CfgSrv::Run() {
    char buf[2048];
    while (!m_stop) {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
        // The time-out bounds how long the loop runs on after m_stop was set without a wake-up
        // byte.
        if (poll(fds, 2, 200) <= 0) continue;
        if (fds[0].revents & POLLIN) return;
        sockaddr_in from{};
        socklen_t fl = sizeof(from);
        ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        // This drops a failed read (-1) as well and leaves at least four bytes for the name.
        if (n < 8) continue;
        const uint32_t word = static_cast<uint8_t>(buf[0]) | (static_cast<uint8_t>(buf[1]) << 8) |
                              (static_cast<uint8_t>(buf[2]) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(buf[3])) << 24);
        if (word != kQueryWord) continue;
        Query q;
        q.raw.assign(buf, static_cast<size_t>(n));
        // strnlen stops at the end of the datagram when the name has no NUL.
        q.ssid.assign(buf + 4, strnlen(buf + 4, static_cast<size_t>(n) - 4));
        q.fromPort = ntohs(from.sin_port);
        std::string answer;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            auto it = m_devices.find(q.ssid);
            if (it != m_devices.end())
                answer = Answer(0, it->second);
            else if (m_answerMiss)
                answer = Answer(m_missResult, "");
            // The query is logged before the reply is sent, so a client that has its answer will
            // find its query in the log.
            m_queries.push_back(q);
        }
        m_cv.notify_all();
        // Empty means silence. Answer gives at least 9 bytes, so a miss result without text is
        // still sent.
        if (!answer.empty())
            sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
    }
}

}  // namespace cfgsrv
