// Loopback peers of the fuzz targets whose parsers sit behind a request:
// the client code connects or sends to 127.0.0.1, and the peer answers with
// the fuzz input. Each peer lives until the process ends.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "tests/support/Loopback.h"

namespace fuzz {

// A TCP server on 127.0.0.1 that answers every connection with the current
// reply: it writes the reply in pieces cut by a read style, ends its side
// (the client sees the end of the stream), then reads and drops what the
// client sends until the client closes (so no reset can cut the reply).
class TcpReplier {
public:
    static TcpReplier& Get() {
        static TcpReplier* r = new TcpReplier;  // used until the process ends
        return *r;
    }
    int Port() const { return port_; }
    // The reply of the next connections and how it is cut into writes.
    void SetReply(std::string reply, uint8_t style) {
        std::lock_guard<std::mutex> g(mu_);
        reply_ = std::move(reply);
        style_ = style;
    }

private:
    TcpReplier() {
        fd_ = support::BindLoopback(SOCK_STREAM | SOCK_CLOEXEC, 16, &port_);
        if (fd_ < 0) abort();
        std::thread([this] { Serve(); }).detach();
    }

    void Serve() {
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string reply;
            uint8_t style;
            {
                std::lock_guard<std::mutex> g(mu_);
                reply = reply_;
                style = style_;
            }
            Reads reads(style, reply.size());
            size_t at = 0, n;
            bool ok = true;
            while (ok && reads.Next(&n)) {
                for (size_t off = 0; ok && off < n;) {
                    const ssize_t w = send(c, reply.data() + at + off, n - off, MSG_NOSIGNAL);
                    if (w > 0)
                        off += static_cast<size_t>(w);
                    else if (w < 0 && errno != EINTR)
                        ok = false;
                }
                at += n;
            }
            shutdown(c, SHUT_WR);
            char sink[4096];
            for (;;) {
                pollfd p{c, POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0) break;
                const ssize_t r = recv(c, sink, sizeof sink, 0);
                if (r == 0 || (r < 0 && errno != EINTR)) break;
            }
            close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::string reply_;
    uint8_t style_ = 0;
};

// A UDP server on 127.0.0.1 that answers every datagram it receives with
// the current list of datagrams, sent back to the sender's address.
class UdpReplier {
public:
    static UdpReplier& Get() {
        static UdpReplier* r = new UdpReplier;  // used until the process ends
        return *r;
    }
    int Port() const { return port_; }
    void SetReplies(std::vector<std::string> replies) {
        std::lock_guard<std::mutex> g(mu_);
        replies_ = std::move(replies);
    }

private:
    UdpReplier() {
        fd_ = support::BindLoopback(SOCK_DGRAM | SOCK_CLOEXEC, support::kBoundOnly, &port_);
        if (fd_ < 0) abort();
        std::thread([this] { Serve(); }).detach();
    }

    void Serve() {
        char buf[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            if (recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
            std::vector<std::string> replies;
            {
                std::lock_guard<std::mutex> g(mu_);
                replies = replies_;
            }
            for (const std::string& r : replies)
                sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::vector<std::string> replies_;
};

// Cuts |data| into pieces, each a 16-bit little-endian length followed by
// that many bytes (a short last piece takes what is left).
inline std::vector<std::string> Pieces(const uint8_t* data, size_t size, size_t max) {
    std::vector<std::string> out;
    while (size >= 2 && out.size() < max) {
        size_t n = static_cast<size_t>(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
        if (n > size) n = size;
        out.emplace_back(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
    }
    return out;
}

}  // namespace fuzz
