/*
 * Serves HTTP requests with one accepting thread and one thread per connection. AcceptLoop starts
 * Serve for each new socket; Serve gathers bytes, has ParseRequest judge them after each read, and
 * calls the handler with a Conn to answer on. The stop flag, the open sockets and the connection
 * threads are shared under one mutex, which the Conn methods also take to notice a stop. Stop
 * wakes whatever is waiting and joins all threads before it closes the listening socket, so a
 * later Start begins afresh.
 */
#include "MiniHttp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace minihttp {

namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// "Expect: 100-continue", the header's name and value in any case.
bool ExpectsContinue(const Request& req) {
    for (const auto& h : req.headers)
        if (strcasecmp(h.first.c_str(), "Expect") == 0)
            return strcasecmp(h.second.c_str(), "100-continue") == 0;
    return false;
}

}  // namespace

// Keeps nothing between calls: the caller passes the whole buffer again after each read and |req|
// is rebuilt from its front. At Head the headers are already filled in, which lets Serve look for
// Expect before the body comes. |*used| is written only for Done.
Parsed ParseRequest(const std::string& buffer, const Limits& limits, Request* req, size_t* used) {
    *req = Request();
    const size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return buffer.size() > limits.maxHead ? Parsed::Bad : Parsed::NeedMore;
    const std::string head = buffer.substr(0, headEnd);
    std::vector<std::string> lines;
    for (size_t pos = 0;;) {
        size_t eol = head.find("\r\n", pos);
        lines.push_back(head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        if (eol == std::string::npos) break;
        pos = eol + 2;
    }
    const std::string& first = lines[0];
    size_t a = first.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "GET", "/a" and "HTTP/1.1". A
    // missing second space or a third one takes the branch that keeps the line whole.
    size_t b = a == std::string::npos ? std::string::npos : first.find(' ', a + 1);
    if (b == std::string::npos || first.find(' ', b + 1) != std::string::npos) {
        req->method = first;
    } else {
        req->method = first.substr(0, a);
        req->target = first.substr(a + 1, b - a - 1);
        req->version = first.substr(b + 1);
    }
    unsigned long long length = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        std::string name = lines[i].substr(0, colon);
        std::string value = colon == std::string::npos ? "" : lines[i].substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            req->hasLength = true;
            length = strtoull(value.c_str(), nullptr, 10);
        }
        req->headers.emplace_back(std::move(name), std::move(value));
    }
    // Refused as soon as the head is complete, so an oversized body is never waited for. strtoull
    // clamps a number too large for its type to the maximum, which any smaller maxBody also
    // refuses here.
    if (length > limits.maxBody) return Parsed::Bad;
    const size_t bodyStart = headEnd + 4;
    // The subtraction cannot wrap, because the four bytes of the blank line were found in the
    // buffer. With the head ending at 44 and a length of 5, the body starts at 48: 51 bytes in the
    // buffer give Head, 53 give Done with |*used| 53.
    if (buffer.size() - bodyStart < length) return Parsed::Head;
    *used = bodyStart + static_cast<size_t>(length);
    req->body = buffer.substr(bodyStart, static_cast<size_t>(length));
    req->extra = buffer.substr(*used);
    return Parsed::Done;
}

std::string Request::Header(const std::string& name) const {
    for (const auto& h : headers)
        if (h.first == name) return h.second;
    return "";
}

std::string Response(int status, const std::string& body, const std::string& contentType) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    // A 204 answer has no body by the HTTP standard, so |body| and |contentType| are ignored for
    // it.
    if (status != 204) {
        if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    r += "Connection: close\r\n\r\n";
    if (status != 204) r += body;
    return r;
}

// ---------------------------------------------------------------- Conn

bool Conn::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (m_server->Stopping()) return false;
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return; otherwise SIGPIPE could end the process.
        ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool Conn::Send(const std::string& head, const std::string& body) {
    size_t sent = 0;
    const size_t total = head.size() + body.size();
    while (sent < total) {
        if (m_server->Stopping()) return false;
        iovec parts[2];
        int count = 0;
        // The parts are worked out again after each partial write. With a head of 100 bytes and a
        // body of 50, |sent| at 120 leaves one part: the body from offset 20, 30 bytes long.
        if (sent < head.size()) {
            parts[count++] = {const_cast<char*>(head.data()) + sent, head.size() - sent};
            if (!body.empty()) parts[count++] = {const_cast<char*>(body.data()), body.size()};
        } else {
            parts[count++] = {const_cast<char*>(body.data()) + (sent - head.size()), total - sent};
        }
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = sendmsg(m_fd, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool Conn::Pause(int ms) {
    std::unique_lock<std::mutex> l(m_server->m_mu);
    // wait_for returns the predicate's value, so true means the server is stopping and is negated.
    // Stop sets the flag under this same mutex, so its wake-up cannot slip in between the check
    // and the wait.
    return !m_server->m_cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_server->m_stop; });
}

bool Conn::PauseUntil(const std::function<bool()>& done) {
    // The condition is asked before the first pause, so one that already holds gives true even
    // while the server is stopping.
    while (!done())
        if (!Pause(20)) return false;
    return true;
}

void Conn::WaitClose() {
    char buf[256];
    while (!m_server->Stopping()) {
        pollfd p{m_fd, POLLIN, 0};
        int r = poll(&p, 1, 20);
        if (r < 0 && errno != EINTR) return;
        if (r > 0) {
            // Bytes that arrive are thrown away; reading them is what lets the client's close show
            // up as a result of 0. The 20 ms poll limit brings the loop back to the stop check.
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return;
        }
    }
}

// ---------------------------------------------------------------- Server

Server::Server(std::string bindAddr, Handler handler, Options options)
    : m_bind(std::move(bindAddr)), m_handler(std::move(handler)), m_options(std::move(options)) {}

Server::~Server() {
    Stop();
}

bool Server::Stopping() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_stop;
}

bool Server::Start(int port) {
    // A running server stays on its present port, whatever |port| asks for.
    if (m_listen >= 0) return true;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, m_bind.c_str(), &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return false;
    }
    socklen_t len = sizeof a;
    // Reads back the address actually bound, which supplies the real number when |port| was 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        close(fd);
        return false;
    }
    m_port = ntohs(a.sin_port);
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_stop = false;
    }
    // Set before the thread starts, since AcceptLoop polls this descriptor at once.
    m_listen = fd;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// Must not be called from a handler or from the server's callbacks, because it joins the threads
// they run on.
void Server::Stop() {
    if (m_listen < 0) return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_stop = true;
        // shutdown wakes a thread blocked in recv or send but leaves the descriptor open; closing
        // it stays the job of Serve.
        for (int fd : m_connFds) shutdown(fd, SHUT_RDWR);
    }
    m_cv.notify_all();
    char c = 1;
    ssize_t ignored = write(m_wake[1], &c, 1);
    (void)ignored;
    // Once the accepting thread is gone no connection can be added, so the list swapped out below
    // is complete.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> g(m_mu);
        conns.swap(m_conns);
    }
    // Joined without the mutex, which each Serve needs in order to remove its socket and finish.
    for (std::thread& t : conns) t.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
    m_listen = -1;
}

void Server::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(m_mu);
        // A connection accepted while Stop runs was not in the list that Stop shut down, so it is
        // closed here instead of being served.
        if (m_stop) {
            close(fd);
            return;
        }
        // Runs with the mutex held, so the callback must not call anything that takes it, such as
        // Conn::Pause.
        if (m_options.onOpen) m_options.onOpen();
        m_connFds.push_back(fd);
        m_conns.emplace_back([this, fd] { Serve(fd); });
    }
}

void Server::Serve(int fd) {
    std::string buf;
    char chunk[65536];
    bool idle = false;  // a kept connection waiting for its next request
    for (;;) {
        Request req;
        size_t used = 0;
        bool continued = false;
        Parsed state;
        for (;;) {
            state = ParseRequest(buf, m_options.limits, &req, &used);
            // Done is included because head and body may arrive in one read. |continued| keeps the
            // interim answer to one per request, although the head is parsed again after every
            // read.
            if ((state == Parsed::Head || state == Parsed::Done) && m_options.continue100 && !continued &&
                ExpectsContinue(req)) {
                continued = true;
                Conn conn(this, fd);
                if (!conn.Send("HTTP/1.1 100 Continue\r\n\r\n")) {
                    state = Parsed::Bad;
                    break;
                }
            }
            if (state == Parsed::Done || state == Parsed::Bad) break;
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (idle) {
                idle = false;
                // Needs no check for an empty callback: |idle| is set only when onIdle exists.
                m_options.onIdle(false);
            }
            if (n <= 0) break;
            buf.append(chunk, static_cast<size_t>(n));
        }
        if (state != Parsed::Done) {
            if (state != Parsed::Bad && !buf.empty() && m_options.onPartial) m_options.onPartial(buf);
            break;
        }
        if (m_options.keepRaw) req.raw = buf.substr(0, used);
        // Bytes past this request stay at the front of the buffer and are parsed as the next one
        // if the connection is kept.
        buf.erase(0, used);
        Conn conn(this, fd);
        m_handler(conn, req);
        if (!conn.Kept()) break;
        // If the next request, or part of it, was read along with this one, there is no wait to
        // report. Two requests sent together therefore give one idle period, after the second.
        if (buf.empty() && m_options.onIdle) {
            idle = true;
            m_options.onIdle(true);
        }
    }
    if (idle) m_options.onIdle(false);
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Removal and close share one lock, so Stop cannot shut down a descriptor number that the
        // system has already given to something else.
        m_connFds.erase(std::remove(m_connFds.begin(), m_connFds.end(), fd), m_connFds.end());
        close(fd);
    }
    if (m_options.onClose) m_options.onClose();
}

}  // namespace minihttp
