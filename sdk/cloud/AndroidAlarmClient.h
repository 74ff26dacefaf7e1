// CAndroidAlarmClient: one long-lived HTTP subscription to one alarm-centre
// server. Once started it connects (at most every 8000 ms), sends
// "GET /subscribe?token=..." once per connection, reads the socket when the
// worker pool's socket watch says bytes came (at most every 100 ms when the
// pool cannot watch it), and turns every complete reply the server pushes into an
// alarm record delivered as message 6007 to the alarm receiver. It
// reconnects after a failed connect, after the peer closes, and 200 s after
// each connect attempt.
//
// Between reads the object is parked until bytes come or its next connect is
// due (a message wakes it), so an idle client costs no processor time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"

// A live alarm to the alarm receiver: sender -1, p1 = record length + 1,
// pData = the record, object = XData of the record with its NUL, string =
// the alarm's serial number.
constexpr int EMSG_MC_ON_ALARM = 6007;

class CAndroidAlarmClient : public CMSGObject {
public:
    static constexpr int kConnectEveryMs = 8000;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReadEveryMs = 100;
    // Reads of a watched socket in one step before others get a turn.
    static constexpr int kReadsPerStep = 16;
    static constexpr int kResubscribeMs = 200000;
    static constexpr int kBufferSize = 2048;
    // An incomplete reply is kept for the next read only below this size.
    static constexpr int kMaxHeldPart = 1025;

    // Registers the client on the SDK's worker pool; not connected until Start.
    CAndroidAlarmClient(const char* pushToken, int hReceiver, const char* host, int port);
    ~CAndroidAlarmClient() override;

    int OnRun() override;
    int OnMsg(XMSG* pMsg) override;
    // Notes the socket of a connect result as it is queued, so that a client
    // destroyed before it handles the result still closes that socket.
    int PushMsg(XMSG* pMsg) override;

    // Splits |fill| bytes of |buf| into replies: one alarm delivered to
    // |hReceiver| per complete reply with a JSON body naming a serial. Returns
    // the bytes to keep at the start of the buffer (moved there), 0 when the
    // buffer is dropped; *readAgain tells that a part of a reply is held.
    static int ParseReplies(char* buf, int fill, int hReceiver, bool* readAgain);

    // SDK time of the latest connect attempt, and the attempts so far
    // (diagnostics; safe from any thread).
    uint64_t LastConnectAttemptMs() const { return m_nLastAttemptSeen.load(); }
    int ConnectAttempts() const { return m_nAttempts.load(); }

private:
    void OnConnected(int sock);
    // One read: > 0 bytes read, 0 none now, < 0 the connection ended.
    int ReadOnce(uint64_t now);
    void Close();
    // Ends the pool's watch of the socket; before it is closed.
    void EndWatch();

    int m_socket = -1;
    int m_nWatchedFd = -1;        // the socket the pool watches for the client
    bool m_bTried = false;        // a connect was attempted at least once
    bool m_bConnecting = false;   // a connect runs; its result has not come
    uint64_t m_nLastConnect = 0;  // SDK clock, ms
    uint64_t m_nLastRead = 0;     // SDK clock, ms; 0: read at the next step
    char m_buf[kBufferSize];
    int m_nFill = 0;
    SZString m_token;
    int m_hReceiver;
    SZString m_host;
    int m_nPort;
    std::atomic<int> m_nPendingSock{-1};
    std::atomic<uint64_t> m_nLastAttemptSeen{0};
    std::atomic<int> m_nAttempts{0};  // a connect result queued, not yet handled
};
