/*
 * Runs a local HTTP server that records the bytes of each request and answers with prepared
 * replies. A Reply is a list of byte pieces with delays, built by a factory function and then
 * reshaped by Trickle, Truncate or Delay. Serve records a request, takes the next queued reply or
 * the default, and sends its pieces in order. Server callbacks and test calls share the queue, the
 * records and the connection counts under m_lock, and m_cv wakes those waiting on them. Replies
 * should be queued before the request they answer is sent.
 */
#include "tests/peers/httppeer/HttpPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

}  // namespace

// extraHeaders goes in as it is, so each header in it must end with CRLF; the blank line that
// closes the head is added here.
Reply Reply::ContentLength(int status, const std::string& body, const std::string& extraHeaders) {
    Reply r;
    r.pieces.push_back({StatusLine(status) + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                            extraHeaders + "\r\n" + body,
                        0});
    return r;
}

// Each chunk is its size in hex, CRLF, the data, CRLF. "hello" with chunkSize 2 becomes chunks of
// 2, 2 and 1 bytes, then the closing 0 chunk, which is all an empty body gets.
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

// No length is sent, so a client can find the end of the body only when the connection closes.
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
    // The bytes are joined before the pieces are cleared, so old piece borders and all delays but
    // the first are lost. Ten bytes with pieceSize 4 and delayMs 50 become 4, 4 and 2 bytes, the
    // last two waiting 50 ms each.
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
        // Only the piece crossing the limit is shortened: pieces of 4, 4 and 2 cut at 6 leave 4
        // and 2, with their delays. The head isn't rewritten, so Content-Length still announces
        // the full body.
        if (total + q.bytes.size() > n) q.bytes.resize(n - total);
        total += q.bytes.size();
        kept.push_back(q);
    }
    pieces = kept;
    close = true;
    return *this;
}

Reply& Reply::Delay(int64_t delayMs) {
    // A reply with no pieces gets an empty one to carry the delay. Repeated calls add up.
    if (pieces.empty()) pieces.push_back({"", 0});
    pieces.front().delayMs += delayMs;
    return *this;
}

HttpPeer::HttpPeer() {
    m_default = Reply::ContentLength(200, "");
    minihttp::Options options;
    // Any request at all is read and recorded: no limit on its head or body.
    options.limits.maxHead = SIZE_MAX;
    options.limits.maxBody = SIZE_MAX;
    // Serve records req.raw, so the raw bytes have to be kept.
    options.keepRaw = true;
    options.onOpen = [this] {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_accepted;
        ++m_open;
    };
    options.onClose = [this] {
        std::lock_guard<std::mutex> g(m_lock);
        --m_open;
        m_cv.notify_all();
    };
    // Partial input goes into the same list as whole requests, so WaitRequests counts it too.
    options.onPartial = [this](const std::string& bytes) { Record(bytes); };
    m_server = std::make_unique<minihttp::Server>(
        "127.0.0.1", [this](minihttp::Conn& conn, minihttp::Request& req) { Serve(conn, req); }, options);
    if (!m_server->Start()) throw std::runtime_error("bind/listen");
}

HttpPeer::~HttpPeer() {
    {
        // m_stop is set under the lock so that a Serve about to wait can't miss it. Waking the
        // waiters before Stop lets a delayed reply end early instead of sitting out its delay.
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_cv.notify_all();
    m_server->Stop();
}

int HttpPeer::Port() const {
    return m_server->Port();
}

void HttpPeer::Record(const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.push_back(bytes);
    m_cv.notify_all();
}

void HttpPeer::Enqueue(const Reply& r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(r);
}

void HttpPeer::SetDefault(const Reply& r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_default = r;
}

// Returns false on timeout. The count covers everything recorded since construction, not since the
// last call.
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

// Also true at once when no client has connected yet, so wait for a request first if one is
// expected.
bool HttpPeer::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_open == 0; });
}

Reply HttpPeer::NextReply() {
    std::lock_guard<std::mutex> g(m_lock);
    // A queued reply is used once, in order of arrival; the default is handed out again whenever
    // the queue is empty.
    if (m_queue.empty()) return m_default;
    Reply r = m_queue.front();
    m_queue.pop_front();
    return r;
}

void HttpPeer::Serve(minihttp::Conn& conn, const minihttp::Request& req) {
    // Recording comes before any reply byte, so a client that has its answer will find its request
    // in Requests().
    Record(req.raw);
    Reply r = NextReply();
    if (r.dropConnection) return;
    for (const Piece& piece : r.pieces) {
        if (piece.delayMs > 0) {
            // The lock is held only around the wait and released before Send, so a slow client
            // doesn't block the other calls.
            std::unique_lock<std::mutex> g(m_lock);
            XClock::WaitFor(m_cv, g, piece.delayMs, [&] { return m_stop; });
            if (m_stop) return;
        }
        if (!conn.Send(piece.bytes)) return;
    }
    // Reached only after every piece was sent; a dropped, stopped or failed reply returns earlier
    // and never asks to keep the connection.
    if (!r.close) conn.KeepOpen();
}

}  // namespace httppeer
