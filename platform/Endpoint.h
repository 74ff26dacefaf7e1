// The control endpoint: JSON over HTTP on 127.0.0.1 (or on a listening
// socket handed over by a launcher) through which a person's browser or a
// test sees the screen and acts on it. Every request needs the per-run
// token; the Host header must name the endpoint itself; bodies are bounded.
// Each action runs as one item of the main loop and is answered after it
// ran; an item that has not started within the bound (a main thread held by
// a fixed wait) is dropped and answered 503.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct EndpointOptions {
    int port = 0;          // on 127.0.0.1; 0 picks a free port
    int inheritedFd = -1;  // a listening socket to serve instead (not closed by us before Stop)
    int64_t mainWaitMs = 10000;
    int64_t longPollMs = 25000;
    size_t maxBody = 64 * 1024;
    size_t maxHead = 16 * 1024;
    // Requests that have shown the token, served at once.
    int maxConnections = 32;
    // Requests without a valid token (answered with an error), served at once.
    int maxUnchecked = 4;
    // A connection has this long to send its whole request head (and, once
    // it has, its body); one that dawdles is answered 408 and closed.
    int64_t headDeadlineMs = 10000;
    // Connections whose head is still coming, per peer address and in all;
    // a new one beyond either bound takes the place of the oldest.
    int maxPendingPerPeer = 8;
    int maxPending = 64;
    std::string token;  // random when empty
};

struct HttpRequest {
    std::string method, path, query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Query(const std::string& key) const;  // "" when absent
};

// Parses a request head (request line and headers, without the blank
// line). Returns 0, or the HTTP status to answer (400, 414, 501, 505).
int ParseRequestHead(const std::string& head, HttpRequest* out);

// "%xx" escapes of a path part as bytes; a "%" without two hex digits stays.
std::string PercentDecode(const std::string& s);

class ControlEndpoint {
public:
    explicit ControlEndpoint(EndpointOptions o);
    ~ControlEndpoint();
    bool Start(std::string* error);
    void Stop();
    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    std::string PageUrl() const;

    struct Response {
        int status = 200;
        std::string type = "application/json";
        std::string body;
        bool cacheable = false;  // the same for the whole run (icons)
    };
    // One request, as the server answers it (tests call it directly too).
    Response Handle(const HttpRequest& r);

private:
    struct PendingHead;
    void AcceptLoop();
    // A connection whose head is complete (or too large): served on a
    // thread of its own when a slot of its kind is free.
    void Dispatch(PendingHead&& p);
    void Serve(int fd, std::string buf, int64_t deadlineMs);
    // GET /view/<id>.mjpg: the video view's pictures as they come, one JPEG
    // part each, for as long as the page reads them. False when |r| asks for
    // something else.
    bool StreamVideo(int fd, const HttpRequest& r);
    Response Tree(const HttpRequest& r);
    Response Action(const std::string& name, const std::string& body);
    bool HostAllowed(const std::string& host) const;
    bool TokenMatches(const HttpRequest& r) const;
    // Joins the serving threads that have finished; m_ held.
    void JoinServedLocked();

    EndpointOptions o_;
    std::string token_;
    std::string address_ = "127.0.0.1";
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::set<int> clients_;
    // The threads that serve one connection each, and those of them that
    // have finished (joined by the next connection and by Stop).
    std::map<std::thread::id, std::thread> serving_;
    std::vector<std::thread::id> served_;
    int active_ = 0;     // requests that have shown the token
    int unchecked_ = 0;  // the others
    std::string lastTree_;
    int64_t rev_ = 0;
};

}  // namespace platform
