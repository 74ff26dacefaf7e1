#include "tests/peers/httppeer/HttpPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "sdk/runtime/XClock.h"

namespace httppeer {
namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string StatusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
}

// Length of the request's body from its head, 0 without Content-Length.
size_t BodyLength(const std::string& head) {
    size_t pos = 0;
    while (pos < head.size()) {
        size_t eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        std::string line = head.substr(pos, eol - pos);
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            return static_cast<size_t>(strtoull(line.c_str() + 15, nullptr, 10));
        pos = eol + 2;
    }
    return 0;
}

}  // namespace

Reply Reply::ContentLength(int status, const std::string& body, const std::string& extraHeaders) {
    Reply r;
    r.pieces.push_back({StatusLine(status) + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                            extraHeaders + "\r\n" + body,
                        0});
    return r;
}

Reply Reply::Chunked(int status, const std::string& body, size_t chunkSize, const std::string& extraHeaders) {
    std::string s = StatusLine(status) + "Transfer-Encoding: chunked\r\n" + extraHeaders + "\r\n";
    if (chunkSize == 0) chunkSize = 1;
    char line[32];
    for (size_t off = 0; off < body.size(); off += chunkSize) {
        size_t n = std::min(chunkSize, body.size() - off);
        snprintf(line, sizeof line, "%zx\r\n", n);
        s += line;
        s.append(body, off, n);
        s += "\r\n";
    }
    s += "0\r\n\r\n";
    Reply r;
    r.pieces.push_back({s, 0});
    return r;
}

Reply Reply::CloseDelimited(int status, const std::string& body) {
    Reply r;
    r.pieces.push_back({StatusLine(status) + "Connection: close\r\n\r\n" + body, 0});
    return r;
}

Reply Reply::Raw(const std::string& bytes, bool close) {
    Reply r;
    r.pieces.push_back({bytes, 0});
    r.close = close;
    return r;
}

Reply Reply::Drop() {
    Reply r;
    r.dropConnection = true;
    return r;
}

std::string Reply::Bytes() const {
    std::string s;
    for (const Piece& p : pieces) s += p.bytes;
    return s;
}

Reply& Reply::Trickle(size_t pieceSize, int64_t delayMs) {
    std::string all = Bytes();
    int64_t first = pieces.empty() ? 0 : pieces.front().delayMs;
    pieces.clear();
    if (pieceSize == 0) pieceSize = 1;
    for (size_t off = 0; off < all.size(); off += pieceSize)
        pieces.push_back({all.substr(off, pieceSize), off == 0 ? first : delayMs});
    return *this;
}

Reply& Reply::Truncate(size_t n) {
    std::vector<Piece> kept;
    size_t total = 0;
    for (const Piece& p : pieces) {
        if (total >= n) break;
        Piece q = p;
        if (total + q.bytes.size() > n) q.bytes.resize(n - total);
        total += q.bytes.size();
        kept.push_back(q);
    }
    pieces = kept;
    close = true;
    return *this;
}

Reply& Reply::Delay(int64_t delayMs) {
    if (pieces.empty()) pieces.push_back({"", 0});
    pieces.front().delayMs += delayMs;
    return *this;
}

HttpPeer::HttpPeer() {
    m_default = Reply::ContentLength(200, "");
    if (pipe(m_wake) != 0) throw std::runtime_error("pipe");
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) throw std::runtime_error("socket");
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 64) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

HttpPeer::~HttpPeer() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
        for (int fd : m_connFds)
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    m_cv.notify_all();
    char c = 1;
    ssize_t ignored = write(m_wake[1], &c, 1);
    (void)ignored;
    m_acceptThread.join();
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> g(m_lock);
        conns.swap(m_conns);
    }
    for (std::thread& t : conns) t.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
}

void HttpPeer::Enqueue(const Reply& r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(r);
}

void HttpPeer::SetDefault(const Reply& r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_default = r;
}

bool HttpPeer::WaitRequests(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

std::vector<std::string> HttpPeer::Requests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

int HttpPeer::Connections() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_accepted;
}

bool HttpPeer::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_open == 0; });
}

Reply HttpPeer::NextReply() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_queue.empty()) return m_default;
    Reply r = m_queue.front();
    m_queue.pop_front();
    return r;
}

void HttpPeer::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop) {
            close(fd);
            return;
        }
        ++m_accepted;
        ++m_open;
        m_connFds.push_back(fd);
        m_conns.emplace_back([this, fd] { Serve(fd); });
    }
}

void HttpPeer::Serve(int fd) {
    std::string buf;
    char tmp[65536];
    bool open = true;
    while (open) {
        // Read one request: the head, then a Content-Length body.
        size_t want = std::string::npos;
        for (;;) {
            if (want == std::string::npos) {
                size_t end = buf.find("\r\n\r\n");
                if (end != std::string::npos) want = end + 4 + BodyLength(buf.substr(0, end + 4));
            }
            if (want != std::string::npos && buf.size() >= want) break;
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR) break;
            if (p[1].revents) {
                open = false;
                break;
            }
            ssize_t n = recv(fd, tmp, sizeof tmp, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                open = false;
                break;
            }
            buf.append(tmp, static_cast<size_t>(n));
        }
        if (!open) {
            if (!buf.empty()) {
                std::lock_guard<std::mutex> g(m_lock);
                m_requests.push_back(buf);
                m_cv.notify_all();
            }
            break;
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_requests.push_back(buf.substr(0, want));
            m_cv.notify_all();
        }
        buf.erase(0, want);
        Reply r = NextReply();
        if (r.dropConnection) break;
        for (const Piece& piece : r.pieces) {
            if (piece.delayMs > 0) {
                std::unique_lock<std::mutex> g(m_lock);
                XClock::WaitFor(m_cv, g, piece.delayMs, [&] { return m_stop; });
                if (m_stop) {
                    open = false;
                    break;
                }
            }
            size_t off = 0;
            while (off < piece.bytes.size()) {
                ssize_t n = send(fd, piece.bytes.data() + off, piece.bytes.size() - off, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    open = false;
                    break;
                }
                off += static_cast<size_t>(n);
            }
            if (!open) break;
        }
        if (r.close) break;
    }
    std::lock_guard<std::mutex> g(m_lock);
    for (int& f : m_connFds)
        if (f == fd) f = -1;
    close(fd);
    --m_open;
    m_cv.notify_all();
}

}  // namespace httppeer
