// A scriptable HTTP server on loopback for tests.
//
// The peer listens on 127.0.0.1 (port chosen by the system), reads each
// request (head and a Content-Length body), records its exact bytes and
// answers with the next scripted reply. Replies are written as pieces with
// optional pauses (on the SDK clock, so tests that speed the clock up speed
// the peer up too), which gives Content-Length, chunked, close-delimited,
// trickled, truncated and malformed answers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MiniHttp.h"

namespace httppeer {

struct Piece {
    std::string bytes;
    int64_t delayMs = 0;  // pause before the piece is written (SDK clock)
};

struct Reply {
    std::vector<Piece> pieces;
    // After the last piece: true closes the connection, false keeps it open
    // for the next request (keep-alive).
    bool close = true;
    // Close at once after reading the request, without writing anything.
    bool dropConnection = false;

    // "HTTP/1.1 <status> <reason>" with Content-Length and the body.
    static Reply ContentLength(int status, const std::string& body, const std::string& extraHeaders = "");
    // Transfer-Encoding: chunked, the body cut into chunks of |chunkSize|.
    static Reply Chunked(int status, const std::string& body, size_t chunkSize,
                         const std::string& extraHeaders = "");
    // Neither length nor chunks: the body ends when the connection closes.
    static Reply CloseDelimited(int status, const std::string& body);
    // Any bytes at all (malformed replies).
    static Reply Raw(const std::string& bytes, bool close = true);
    // The connection is closed without an answer.
    static Reply Drop();

    // Re-cuts the reply into pieces of |pieceSize| bytes, each written
    // |delayMs| after the one before (the first one at once).
    Reply& Trickle(size_t pieceSize, int64_t delayMs);
    // Keeps only the first |n| bytes and then closes.
    Reply& Truncate(size_t n);
    // Pauses |delayMs| before the first byte.
    Reply& Delay(int64_t delayMs);
    Reply& KeepAlive() {
        close = false;
        return *this;
    }

    std::string Bytes() const;
};

class HttpPeer {
public:
    HttpPeer();
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    int Port() const;

    // Replies are used in the order queued; when none is queued the default
    // reply answers (200 with an empty body unless set).
    void Enqueue(const Reply& r);
    void SetDefault(const Reply& r);

    // Waits (real time, at most |timeoutMs|) until |n| requests were recorded.
    bool WaitRequests(size_t n, int timeoutMs = 10000);
    // Exact bytes of every request received so far, head and body.
    std::vector<std::string> Requests();
    // Number of connections accepted so far.
    int Connections();
    // Waits until every accepted connection has been closed (by either side).
    bool WaitIdle(int timeoutMs = 10000);

private:
    void Serve(minihttp::Conn& conn, const minihttp::Request& req);
    void Record(const std::string& bytes);
    Reply NextReply();

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Reply> m_queue;
    Reply m_default;
    std::vector<std::string> m_requests;
    int m_accepted = 0;
    int m_open = 0;
    bool m_stop = false;
    std::unique_ptr<minihttp::Server> m_server;
};

}  // namespace httppeer
