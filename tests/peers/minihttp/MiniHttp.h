// minihttp: the server side of HTTP/1.1 for the emulated servers. A server
// listens on one address and port, reads each connection's requests (head
// and Content-Length body) and hands each to its handler on a thread of the
// connection; the handler writes the answer (or nothing). The connection is
// closed after the handler returns unless the handler keeps it open for the
// next request (Conn::KeepOpen).
//
// Stop closes every open connection (a handler that waits wakes up) and
// frees the port; Start may bind the same port again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace minihttp {

struct Request {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    bool hasLength = false;
    // The request's exact bytes (head and body), with Options::keepRaw.
    std::string raw;
    // Bytes the client sent past the request's end that were read with it
    // (on a kept connection: the start of the next request).
    std::string extra;

    // The first header of this name (exact), or "".
    std::string Header(const std::string& name) const;
};

// What a server accepts of a request: a head that has not ended after
// |maxHead| bytes, or a body announced longer than |maxBody|, ends the
// connection without an answer.
struct Limits {
    size_t maxHead = 65536;
    size_t maxBody = 64u * 1024 * 1024;
};

// The state of a connection's bytes read so far.
enum class Parsed {
    NeedMore,  // the head has not ended yet
    Head,      // the head is complete (in |req|), the body not yet
    Done,      // the whole request is in |req|; |*used| bytes of the buffer are its own
    Bad,       // over a limit
};

// Reads the request at the front of |buffer| (the pure part of a server's
// reading, also the fuzz target's entry). The request line is split at its
// two spaces ("method target version"); a line of another form is kept
// whole as the method. A header line without a colon is a name with an
// empty value; one space after the colon is dropped. The last
// Content-Length (any case) gives the body's length.
Parsed ParseRequest(const std::string& buffer, const Limits& limits, Request* req, size_t* used);

class Server;

// The connection a handler answers on.
class Conn {
public:
    Conn(Server* server, int fd) : m_server(server), m_fd(fd) {}
    // Writes all bytes; false when the connection or the server went.
    bool Send(const std::string& bytes);
    // Writes |head| and then |body| (as one stream, neither copied).
    bool Send(const std::string& head, const std::string& body);
    // Waits |ms| of real time; false when the server stops meanwhile.
    bool Pause(int ms);
    // Waits until |done| holds (asked every 20 ms: it reads state the
    // server's own lock does not guard); false when the server stops first.
    bool PauseUntil(const std::function<bool()>& done);
    // Waits until the client closes the connection or the server stops.
    void WaitClose();
    // After this answer, reads the connection's next request instead of
    // closing it.
    void KeepOpen() { m_keep = true; }
    bool Kept() const { return m_keep; }

private:
    Server* m_server;
    int m_fd;
    bool m_keep = false;
};

// "HTTP/1.1 <status> <reason>" with Content-Length (none for 204), the
// content type when given, and Connection: close.
std::string Response(int status, const std::string& body,
                     const std::string& contentType = "application/json");

struct Options {
    Limits limits;
    // Answer "HTTP/1.1 100 Continue" to a head with "Expect: 100-continue"
    // (names and value in any case) before its body is read.
    bool continue100 = false;
    // Keep each request's exact bytes in Request::raw.
    bool keepRaw = false;
    // Called on the accepting thread for every accepted connection, and on
    // the connection's thread once it is closed.
    std::function<void()> onOpen, onClose;
    // Called with the bytes of a request the client (or Stop) cut short.
    std::function<void(const std::string& bytes)> onPartial;
    // Called on the connection's thread with true when a kept connection
    // starts waiting for its next request (nothing of it read yet), and with
    // false when that wait ends (the next bytes came, or the connection
    // closed: then before onClose).
    std::function<void(bool idle)> onIdle;
};

class Server {
public:
    using Handler = std::function<void(Conn&, Request&)>;

    Server(std::string bindAddr, Handler handler, Options options = Options());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds |port| (0: a free one) and starts accepting. False when the port
    // cannot be bound.
    bool Start(int port = 0);
    void Stop();
    bool Running() const { return m_listen >= 0; }
    // The bound port (kept after Stop, for a restart on the same port).
    int Port() const { return m_port; }
    const std::string& Host() const { return m_bind; }

private:
    friend class Conn;
    void AcceptLoop();
    void Serve(int fd);
    bool Stopping();

    std::string m_bind;
    Handler m_handler;
    Options m_options;
    int m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptThread;
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<std::thread> m_conns;
    std::vector<int> m_connFds;
    bool m_stop = false;
};

}  // namespace minihttp
