// A scripted RTSP server on loopback for tests.
//
// It listens on 127.0.0.1 (port chosen by the system), reads every request
// of a connection (head up to the blank line; requests carry no body here),
// records its exact bytes and writes what the script answers for it (any
// bytes: answers, interleaved packets, nothing). Send() writes more bytes on
// the newest connection. Each connection has a thread of its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtsppeer {

class RtspPeer {
public:
    // |answer|(request, connection number from 1) -> bytes to write.
    using Script = std::function<std::string(const std::string&, int)>;
    explicit RtspPeer(Script answer);
    ~RtspPeer();
    RtspPeer(const RtspPeer&) = delete;
    RtspPeer& operator=(const RtspPeer&) = delete;

    int Port() const { return m_port; }
    std::vector<std::string> Requests();
    int Connections();
    // Waits (real time) until |n| requests were recorded.
    bool WaitRequests(size_t n, int timeoutMs = 15000);
    // Writes |bytes| on the newest connection; false when there is none.
    bool Send(const std::string& bytes);

    // "<field>: <value>" helpers for scripts.
    static int CSeqOf(const std::string& request);
    static std::string Reply(int cseq, const std::string& status = "200 OK", const std::string& headers = "",
                             const std::string& body = "");
    // One interleaved packet: '$', channel, 16-bit length, the RTP packet.
    static std::string Interleaved(int channel, const std::string& rtp);
    // An RTP packet (version 2, payload type 96) around |payload|.
    static std::string Rtp(const std::string& payload, bool marker, uint16_t seq = 0);

private:
    void AcceptLoop();
    void Serve(int fd, int number);

    Script m_answer;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_threads;
    std::vector<int> m_fds;
    int m_newest = -1;
    bool m_stop = false;
};

}  // namespace rtsppeer
