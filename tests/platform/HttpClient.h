// A small blocking HTTP/1.1 client for the endpoint tests (one request per
// connection, as the endpoint answers).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform_test {

struct HttpReply {
    int status = 0;  // 0: no answer
    std::string head, body;
};

// Sends |raw| as it is to 127.0.0.1:|port| and reads the whole answer.
inline HttpReply SendRaw(int port, const std::string& raw) {
    HttpReply r;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return r;
    }
    size_t off = 0;
    while (off < raw.size()) {
        ssize_t n = ::send(fd, raw.data() + off, raw.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    std::string in;
    char buf[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    size_t end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
    r.status = std::atoi(in.c_str() + 9);
    r.head = in.substr(0, end);
    r.body = in.substr(end + 4);
    return r;
}

// A request with the usual Host header and, when given, the token header.
inline HttpReply Http(int port, const std::string& method, const std::string& path, const std::string& token,
                      const std::string& body = "", const std::string& host = "") {
    std::string req = method + " " + path +
                      " HTTP/1.1\r\nHost: " + (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
                      "\r\n";
    if (!token.empty()) req += "X-Brindle-Token: " + token + "\r\n";
    if (method == "POST")
        req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    return SendRaw(port, req);
}

}  // namespace platform_test
