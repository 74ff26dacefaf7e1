// relaysrv: an emulated relay (transport) server.
//
// Clients keep one TCP connection open and send each block for a device as
// an HTTP POST "/PrivateData" with the headers "AuthCode", "DestUuid" (the
// device) and "SrcUuid" (the client) and the block as body (Content-Length).
// The server checks the auth code of the device, opens a TCP connection to
// the device's own address (one per client connection and device; devemu in
// tests) and writes the body there. Whatever the device sends back goes to
// the client as the body of an HTTP message
//   HTTP/1.1 200 OK / SrcUuid: <device> / DestUuid: <client> / Content-Length: n
// on the same connection. A refused request (unknown device, wrong auth code,
// not a POST "/PrivateData") is answered "403 Forbidden" without a body; a
// device that closes its connection closes the client's.
//
// This is the server side: it has its own HTTP parsing and shares no code
// with the SDK.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaysrv {

// One request as received.
struct Request {
    int conn = 0;  // id of the client connection it came on
    std::string method;
    std::string path;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    bool accepted = false;

    // Value of the first header named |name| (exact case), "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class RelaySrv {
public:
    explicit RelaySrv(std::string bindAddr = "127.0.0.1", int port = 0);
    ~RelaySrv();
    RelaySrv(const RelaySrv&) = delete;
    RelaySrv& operator=(const RelaySrv&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }

    // Blocks for |uuid| go to host:port over TCP.
    void SetDevice(const std::string& uuid, const std::string& host, int port);
    // The auth code accepted for |uuid|; a device without one accepts none.
    void SetAuthCode(const std::string& uuid, const std::string& code);

    std::vector<Request> Requests() const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    // Open client connections.
    int ClientCount() const;
    bool WaitForClientCount(int count, int timeoutMs) const;
    // Closes every client connection (and its device connections) now.
    void DropClients();
    // Writes raw bytes to every open client connection.
    void SendRaw(const std::string& bytes);

private:
    struct Client;
    void Run();
    void Wake();
    void Accept();
    // False when the connection is to be closed.
    bool ReadClient(Client& c);
    bool ReadDevice(Client& c, const std::string& uuid, int fd);
    void HandleRequest(Client& c, Request req);
    void CloseClient(int id);
    bool WriteAll(int fd, const std::string& bytes);

    std::string m_bind;
    int m_port;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::map<std::string, std::pair<std::string, int>> m_devices;
    std::map<std::string, std::string> m_codes;
    std::vector<Request> m_requests;
    int m_clientCount = 0;
    bool m_dropAll = false;
    std::vector<std::string> m_raw;

    // Service thread only.
    std::map<int, std::unique_ptr<Client>> m_clients;
    int m_nextId = 1;
};

}  // namespace relaysrv
