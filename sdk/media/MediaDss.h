// CMediaDss: a device's live stream fetched from the DSS media service.
//
// The network layer's DSS channel creates it (through INetMediaDss, which
// InstallMediaServices installs) with a description of the stream. It asks
// the service's HLS front end which media server serves the stream (one
// playlist request, blocking: the object runs on the blocking-request pool),
// reports the result to the channel (20011) and runs two segment talkers:
// talker 0 fetches the transport-stream segments (data id 101 to the
// decoder), talker 1 the device-format stream at stream number + 1000 (102).
//
// CMediaDssTalker keeps one keep-alive connection to the media server and
// asks for the current segment over and over, with the ETag of the last one
// as If-None-Match. It never waits: it stays in the shared worker pool, is
// woken by its socket through the pool's socket watch (it looks every 10 ms
// only when the pool cannot watch it) and connects on a thread of
// SKT_ConnectAsyn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/net/DssChannel.h"
#include "sdk/runtime/CMSGObject.h"

namespace ZVCloudAPI {

using ZIreRUV::SDssStreamInfo;

enum {
    EMSG_DSS_START = 20001,     // start (to CMediaDss) or connect again (to a talker)
    EMSG_DSS_LOST = 20004,      // a talker lost its data
    EMSG_DSS_LOOKUP = 20005,    // the look-up again, 500 ms after a failed exchange
    EMSG_DSS_PAUSE = 20006,     // param1 1 pause, 0 resume
    EMSG_DSS_CONNECTED = 20011  // the look-up's result to the DSS channel
};

// Results of the look-up reported to the DSS channel.
constexpr int kDssLookupBadReply = -3;   // no "http://host:port/" in the body
constexpr int kDssLookupHttpError = -4;  // status other than 200, or an empty body

// Reads the media server out of a look-up reply: 0 with |host| and |port|
// set, kDssLookupBadReply or kDssLookupHttpError. |note| (may be null)
// receives the debug note's text of a failure.
int ParseDssLookupReply(int status, const char* body, int bodyLength, std::string* host, int* port,
                        const char** note);
// The value of the first "ETag:" in a reply head (empty when none).
std::string ReadDssETag(const char* head, int length);

// Installs CMediaDss as the network layer's DSS media creator (SetNetMediaDss).
void InstallMediaDss();

class CMediaDss : public CMSGObject {
public:
    // Creates and starts a CMediaDss owned by |hUser|; its handle.
    static int Create(int hUser, const SDssStreamInfo* info);
    // Posts 20006 to the object; -1 for a handle that names no object.
    static int SetPause(int hMediaDss, int value);
    static void Destroy(int hMediaDss);

    CMediaDss(int hUser, const SDssStreamInfo* info);
    ~CMediaDss() override;

    int OnMsg(XMSG* pMsg) override;

    int GetTalker(int i) const { return m_hTalker[i & 1]; }

    static constexpr int kRetryMs = 500;
    static constexpr int kDnsTimeoutMs = 8000;
    static constexpr int kLookupTimeoutMs = 5000;

private:
    void GetInfo();
    void StartTalkers();
    void Report(int result);

    std::string m_host;  // the media server found by the look-up
    int m_nPort = 0;
    int m_hTalker[2] = {0, 0};
    SDssStreamInfo m_info{};
};

class CMediaDssTalker : public CMSGObject {
public:
    // The talker holds a reference of its own to |request|.
    CMediaDssTalker(int hUser, const SDssStreamInfo* info, CHttpProtocol* request, int dataMsgId);
    ~CMediaDssTalker() override;

    int OnRun() override;
    int OnMsg(XMSG* pMsg) override;

    enum { STATE_IDLE = 0, STATE_RECONNECT = 2, STATE_AGAIN = 3, STATE_RECEIVING = 4 };

    // Pause between looks at a socket the pool cannot watch.
    static constexpr int kPollMs = 10;
    // Reads of a watched socket in one step before others get a turn.
    static constexpr int kReadsPerStep = 16;
    static constexpr uint64_t kAgainMs = 750;
    static constexpr uint64_t kReconnectMs = 1200;
    static constexpr uint64_t kSilenceMs = 11000;
    static constexpr int kConnectTimeoutMs = 4000;
    static constexpr int kSendTimeoutMs = 200;
    static constexpr int kBufferBytes = 512000;
    // A reply that would need a larger buffer is given up (reconnect).
    static constexpr int64_t kMaxBufferBytes = 64LL * 1024 * 1024;
    // The first bytes of a reply are read in reads of at most this many in
    // all, so that little of a body beyond the head lands in the head buffer.
    static constexpr int kHeadReadBytes = 16384;

private:
    void Reset();
    void Connect();
    void OnConnect(XMSG* pMsg);
    void SendRequest();
    // One read: > 0 bytes read, 0 none now, < 0 the connection ended.
    int Receive(uint64_t now);
    // One read of a body received straight into its block (as Receive).
    int ReceiveBody(uint64_t now);
    // The head of a body of |bodyLength| bytes is in: the rest of the body
    // goes straight into a block (the last one handed out when its receiver
    // has let go of it). False when the reply is left to the head buffer.
    bool BeginBody(int bodyLength);
    // The SDK time of the next step that is due without a message or bytes
    // (0, at once, when |again|: a message was handled or bytes are left).
    uint64_t NextStepAt(bool again) const;
    // Ends the pool's watch of the socket; before it is closed.
    void EndWatch();
    // One reply is complete in the buffer.
    void OnReply();
    void LoseData();

    int m_nSocket = -1;
    int m_nWatchedFd = -1;  // the socket the pool watches for the talker
    uint64_t m_nCreated = 0;
    uint64_t m_nLastRecv = 0;
    uint64_t m_nActivity = 0;
    int m_nCap = kBufferBytes;  // usable bytes of m_buf (it has one more)
    // Not cleared: only the bytes received are ever read.
    std::unique_ptr<char[]> m_buf{new char[static_cast<size_t>(kBufferBytes) + 1]};
    int m_nRecv = 0;
    // The body being received straight into its block (null when none):
    // m_nHave of its m_nWant bytes are in. The head stays in m_buf.
    char* m_pDirect = nullptr;
    int m_nHave = 0;
    int m_nWant = 0;
    // The block of the last segment handed out; the next body is received
    // into it again once the receiver holds no reference (the same bytes a
    // fresh block would get, without a new allocation per segment).
    CAutoRelease<CHttpReplyBlock> m_pBlock;
    std::string m_etag;
    SDssStreamInfo m_info{};
    int m_hTarget = 0;
    int m_nSeq = 0;
    CAutoRelease<CHttpProtocol> m_pRequest;
    CHttpProtocol m_reply;
    int m_nState = STATE_IDLE;
    int m_nDataMsgId = 0;
    int m_nAttempt = 100;
    uint64_t m_nLastData = 0;
    int m_bFirst = 1;
    // One reply has completed on the current connection (a close between
    // replies is then the server ending its keep-alive, not lost data).
    bool m_bServed = false;
};

}  // namespace ZVCloudAPI
