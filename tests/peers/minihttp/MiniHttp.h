// minihttp: the server side of one-request HTTP/1.1 connections for the
// emulated cloud servers. A server listens on one address and port, reads
// each connection's request (head and Content-Length body) and hands it to
// its handler on a thread of the connection; the handler writes the answer
// (or nothing) and the connection is closed after it returns.
//
// Stop closes every open connection (a handler that waits wakes up) and
// frees the port; Start may bind the same port again.
#pragma once

#include <atomic>
#include <condition_variable>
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

    // The first header of this name (exact), or "".
    std::string Header(const std::string& name) const;
};

class Server;

// The connection a handler answers on.
class Conn {
public:
    Conn(Server* server, int fd) : m_server(server), m_fd(fd) {}
    // Writes all bytes; false when the connection or the server went.
    bool Send(const std::string& bytes);
    // Waits |ms| of real time; false when the server stops meanwhile.
    bool Pause(int ms);
    // Waits until the client closes the connection or the server stops.
    void WaitClose();

private:
    Server* m_server;
    int m_fd;
};

// "HTTP/1.1 <status> <reason>" with Content-Length (none for 204), the
// content type when given, and Connection: close.
std::string Response(int status, const std::string& body,
                     const std::string& contentType = "application/json");

class Server {
public:
    using Handler = std::function<void(Conn&, const Request&)>;

    Server(std::string bindAddr, Handler handler);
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
