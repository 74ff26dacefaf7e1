// LanResponder: the LAN-search side of the emulated device.
//
// It listens on UDP 0.0.0.0:34569 (SO_REUSEADDR, so several emulators and
// the searching client share the port) and answers every search request
// (device message 1530) with a broadcast answer 1531 to the same port,
// carrying {"NetWork.NetCommon": {"HostName", "HostIP", "TCPPort", "MAC",
// "SN", "DeviceType", "ChannelNum", ...}}. Its own answers, which come back to
// it as broadcasts, and anything else are only counted.
//
// Use it inside a private network namespace: the port is fixed and the
// answer goes to the limited broadcast.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace devemu {

struct LanOptions {
    std::string bindAddr = "0.0.0.0";
    int port = 34569;
    std::string answerAddr = "255.255.255.255";  // where the answers go (port: |port|)
    std::string hostName = "devemu";
    std::string hostIP = "127.0.0.1";  // the address the device reports (dotted text)
    int tcpPort = 34567;
    std::string mac = "00:12:34:56:78:9a";
    std::string sn = "0123456789abcdef";
    int deviceType = 0;
    int channelNum = 1;
    // Requests before this one (counted from 1) are only counted.
    int answerFrom = 1;
    // Answers with the damaged text "\"DeviceType\" : 00," some devices send.
    bool brokenDeviceType = false;
};

class LanResponder {
public:
    explicit LanResponder(LanOptions options = LanOptions());
    ~LanResponder();
    LanResponder(const LanResponder&) = delete;
    LanResponder& operator=(const LanResponder&) = delete;

    // Binds the port and starts the answering thread; false when it cannot bind.
    bool Start();
    void Stop();

    // Answers (true, default) or only counts the requests.
    void SetAnswering(bool on);
    // The JSON body of an answer (without the header).
    std::string AnswerJson() const;

    // Search requests received (1530).
    int Requests() const;
    // Source port of the last request (0 before the first).
    int LastRequestPort() const;
    // Waits (real time) until |count| requests have arrived.
    bool WaitForRequests(int count, int timeoutMs) const;

private:
    void Run();

    LanOptions m_opt;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_answering{true};
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    int m_requests = 0;
    int m_lastPort = 0;
};

// "0x%08X" of a dotted IPv4 text with the first octet in the lowest byte, as
// devices write "HostIP"; "0x00000000" for a text that is no address.
std::string LanHexAddr(const std::string& dotted);

}  // namespace devemu
