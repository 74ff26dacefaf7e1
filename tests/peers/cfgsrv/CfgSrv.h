// cfgsrv: the configuration server of the Wi-Fi quick setup.
//
// A device that joined a Wi-Fi network registers with the maker's
// configuration server; the phone asks the server (UDP, default port 9009)
// which devices joined the network it is setting up. A query is 72 bytes:
// the little-endian word 0x80022015 (bytes 15 20 02 80), then the network
// name with its NUL, zeros to the end. The answer carries the same word, a
// little-endian int32 result at bytes 4-7 (0: a device) and from byte 8 the
// device's "NetWork.NetCommon" JSON with its NUL.
//
// Tests register devices directly (AddDevice), usually from wifidev's join
// callback. Every query is kept with the port it came from.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cfgsrv {

constexpr uint32_t kQueryWord = 0x80022015u;
constexpr int kQuerySize = 72;

struct Query {
    std::string ssid;
    int fromPort = 0;
    std::string raw;  // the datagram as received
};

class CfgSrv {
public:
    // Port 0 picks a free port.
    explicit CfgSrv(std::string bindAddr = "127.0.0.1", int port = 0);
    ~CfgSrv();
    CfgSrv(const CfgSrv&) = delete;
    CfgSrv& operator=(const CfgSrv&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }

    // Queries for |ssid| are answered with result 0 and |json| from now on.
    void AddDevice(const std::string& ssid, const std::string& json);
    // Queries for a network without a device: no answer when |result| is
    // unset (default), else an answer with that result and an empty text.
    void SetMissResult(int result);

    std::vector<Query> Queries() const;
    bool WaitQueries(size_t count, int timeoutMs) const;

    // The answer datagram for a result and a text.
    static std::string Answer(int result, const std::string& text);

private:
    void Run();

    std::string m_bindAddr;
    int m_port;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::map<std::string, std::string> m_devices;
    bool m_answerMiss = false;
    int m_missResult = 0;
    std::vector<Query> m_queries;
};

}  // namespace cfgsrv
