/*
 * Plays a scripted RTSP server on a loopback port picked by the system. The constructor starts
 * AcceptLoop, which gives each connection a thread of its own running Serve; that thread records
 * each request and sends back what the script returns. Send lets a test push bytes to the newest
 * connection, and the static helpers build replies and interleaved RTP packets. m_lock guards the
 * descriptors, the thread list and the recorded requests.
 */
#include "RtspPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace rtsppeer {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

RtspPeer::RtspPeer(Script answer) : m_answer(std::move(answer)) {
    if (pipe(m_wake) != 0) return;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_threads.emplace_back([this] { AcceptLoop(); });
}

RtspPeer::~RtspPeer() {
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stop = true;
        // shutdown makes a blocked recv return, so Serve leaves its loop and closes the descriptor
        // itself.
        for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
    }
    if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
    }
    for (size_t i = 0; i < m_threads.size(); ++i) {
        std::thread t;
        {
            std::lock_guard<std::mutex> l(m_lock);
            // The thread is moved out under the lock but joined without it, because Serve needs
            // the lock to finish.
            t = std::move(m_threads[i]);
        }
        if (t.joinable()) t.join();
    }
    if (m_listen >= 0) close(m_listen);
    for (int fd : m_wake)
        if (fd >= 0) close(fd);
}

void RtspPeer::AcceptLoop() {
    int number = 0;
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> l(m_lock);
        // Checked under the lock that the destructor sets it under; a connection accepted too late
        // for the shutdown loop is closed here, not served.
        if (m_stop) {
            close(fd);
            return;
        }
        m_fds.push_back(fd);
        m_newest = fd;
        ++number;
        m_threads.emplace_back([this, fd, number] { Serve(fd, number); });
    }
}

// `number` counts connections from 1, so the script can answer a reconnect differently.
void RtspPeer::Serve(int fd, int number) {
    std::string in;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        size_t end;
        while ((end = in.find("\r\n\r\n")) != std::string::npos) {
            const std::string req = in.substr(0, end + 4);
            in.erase(0, end + 4);
            {
                std::lock_guard<std::mutex> l(m_lock);
                // Recorded before the script runs, so WaitRequests can return before the reply is
                // sent.
                m_requests.push_back(req);
                m_cv.notify_all();
            }
            // An empty answer sends nothing, which lets a script leave a request unanswered.
            const std::string out = m_answer(req, number);
            if (!out.empty()) WriteAll(fd, out);
        }
    }
    std::lock_guard<std::mutex> l(m_lock);
    if (m_newest == fd) m_newest = -1;
    for (auto it = m_fds.begin(); it != m_fds.end(); ++it)
        if (*it == fd) {
            m_fds.erase(it);
            break;
        }
    close(fd);
}

std::vector<std::string> RtspPeer::Requests() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_requests;
}

int RtspPeer::Connections() {
    std::lock_guard<std::mutex> l(m_lock);
    // The first thread is the accept loop. Finished threads stay in the list, so closed
    // connections still count.
    return static_cast<int>(m_threads.size()) - 1;
}

bool RtspPeer::WaitRequests(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

// Holding the lock keeps Serve from closing the descriptor during the write. False when the newest
// connection has ended.
bool RtspPeer::Send(const std::string& bytes) {
    std::lock_guard<std::mutex> l(m_lock);
    return m_newest >= 0 && WriteAll(m_newest, bytes);
}

// Ignores case, and atoi skips the blank: "cseq: 3" gives 3. Without the header the result is -1.
int RtspPeer::CSeqOf(const std::string& request) {
    for (size_t i = 0; i + 5 <= request.size(); ++i)
        if (strncasecmp(request.c_str() + i, "CSeq:", 5) == 0) return atoi(request.c_str() + i + 5);
    return -1;
}

std::string RtspPeer::Reply(int cseq, const std::string& status, const std::string& headers,
                            const std::string& body) {
    std::string r = "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The length is two bytes, high byte first: 300 bytes of RTP give 1 and 44. It must fit in 16
// bits.
std::string RtspPeer::Interleaved(int channel, const std::string& rtp) {
    std::string s = "$";
    s.push_back(static_cast<char>(channel));
    s.push_back(static_cast<char>((rtp.size() >> 8) & 0xFF));
    s.push_back(static_cast<char>(rtp.size() & 0xFF));
    return s + rtp;
}

// A 12-byte header with version 2 and payload type 96; the marker is the top bit of the second
// byte, making it 0xE0. Timestamp and SSRC stay zero. A seq of 258 is written as 1, 2.
std::string RtspPeer::Rtp(const std::string& payload, bool marker, uint16_t seq) {
    std::string h(12, '\0');
    h[0] = static_cast<char>(0x80);
    h[1] = static_cast<char>((marker ? 0x80 : 0) | 96);
    h[2] = static_cast<char>(seq >> 8);
    h[3] = static_cast<char>(seq & 0xFF);
    return h + payload;
}

}  // namespace rtsppeer
