// namesrv: a name server for the server-address query on UDP (port 7999 in a
// deployment; any port here).
//
// A request is one datagram of 104 bytes: the little-endian word 0x05F42014,
// then the name of a server as a NUL-terminated text. The answer is the word
// 0x05F52014 followed by the server's address text (at most 20 characters,
// zero-padded to 20 bytes). Names without an entry get no answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace namesrv {

// What the server answers (for tests of the client's checks).
enum class Mode {
    Normal,     // the answer above
    WrongWord,  // echoes the request word instead of the answer word
    Short,      // a 2-byte datagram
    Silent,     // no answer
    LongText,   // a 40-character address without a terminator
};

class NameSrv {
public:
    explicit NameSrv(std::string bindAddr = "127.0.0.1", int port = 0);
    ~NameSrv();
    bool Start();
    void Stop();
    int Port() const { return m_port; }

    void SetEntry(const std::string& name, const std::string& address);
    void SetMode(Mode mode);
    // Names asked for, in arrival order.
    std::vector<std::string> Requests() const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    // Datagrams that were not well-formed requests.
    int BadRequests() const;

private:
    void Run();
    std::string m_bind;
    int m_port;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::map<std::string, std::string> m_entries;
    Mode m_mode = Mode::Normal;
    std::vector<std::string> m_requests;
    int m_bad = 0;
};

}  // namespace namesrv
