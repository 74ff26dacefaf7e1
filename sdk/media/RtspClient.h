// CRtspClient: plays an H.264 stream from an RTSP/1.0 server over one TCP
// connection with interleaved RTP (DESCRIBE, SETUP, PLAY), and posts every
// reassembled frame to its user, a decoder object, as 4056.
//
// CH264RTPPacket is the depacketiser: single NAL units and fragmentation
// units become Annex B frames (start code 00 00 00 01), aggregation packets
// are passed on unchanged.
//
// The client never goes idle: each run of the worker pool checks the
// requests' time-outs, polls the socket (5 ms) and handles at most one
// message. It connects on the thread of SKT_ConnectAsyn (message 2), so no
// run blocks.
//
// Answers: the request message (the player's start or stop) goes back to
// its sender with param1 set: 0 once PLAY is answered or after a close,
// -99993 no connection, -100000 refused, -99991 no answer in time. A request
// without a sender goes to the user.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/device/DeviceReq.h"
#include "sdk/media/FrameInfo.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XBitRate.h"
#include "sdk/runtime/XMediaSource.h"

// The client speaks the media-source protocol (sdk/runtime/XMediaSource.h):
// EMSG_START_GET_DATA opens (object = XData "url\0host\0", param1 the
// port; EMSG_REAL_PLAY of sdk/device/DeviceReq.h does the same), its stop and
// close end the session, and each FRAME_INFO goes to the user as
// EMSG_SOURCE_FRAME (param1 length, param64 the bytes).
enum {
    EMSG_RTSP_RETRY = 4068,  // delayed DESCRIBE retry: param1 the generation, object the request
};

class CH264RTPPacket {
public:
    CH264RTPPacket();
    virtual ~CH264RTPPacket();
    CH264RTPPacket(const CH264RTPPacket&) = delete;
    CH264RTPPacket& operator=(const CH264RTPPacket&) = delete;

    virtual int OnPacketReserved() { return 0; }
    // Receives every completed frame (one reference, the callee's). The base drops it.
    virtual int OnFrame(FRAME_INFO* pFrame);

    // One interleaved packet (without its 4-byte prefix). 0 used, -1 refused
    // (too short, malformed), 1 ignored (not channel 0).
    int InputPacket(int nChannel, const uint8_t* pData, int nLength);

    int GetFrameRate() const { return m_nFrameRate; }

    static constexpr int kFrameBufferBytes = 819200;
    static constexpr int kMaxPiece = 2048;

protected:
    // Appends a piece of 1..2048 bytes (others are dropped).
    void PushMediaData(const uint8_t* pData, int nLength);
    void CompleteFrame();

    std::vector<uint8_t> m_frame;  // the frame being gathered, grown as pieces come
    int m_nFrameLen = 0;
    int m_nFrameRate = 25;
    CBitStatistics m_frameStats{10};
};

class CRtspClient : public CMSGObject, public CH264RTPPacket {
public:
    explicit CRtspClient(int hUser);
    ~CRtspClient() override;

    // Stores the URL, host (non-null) and port (> 0) given, and connects;
    // |request| is answered (a reference is taken).
    int Open(XMSG* request, const char* url, const char* host, int port);

    int OnRun() override;
    int OnMsg(XMSG* pMsg) override;
    int OnFrame(FRAME_INFO* pFrame) override;
    virtual int OnRtpFrame(FRAME_INFO* pFrame);

    enum { STATE_IDLE = 0, STATE_SETUP = 3, STATE_PLAY = 4, STATE_PLAYING = 5, STATE_CLOSED = 7 };
    enum { KIND_TEARDOWN = 0, KIND_DESCRIBE = 1, KIND_SETUP = 2, KIND_PLAY = 3 };

    static constexpr int kRecvBytes = 4096;
    // The largest message: an interleaved packet of 4 + 65,535 bytes.
    static constexpr int kMaxMessage = 65539;
    static constexpr int kConnectTimeoutMs = 6000;
    static constexpr int kSendTimeoutMs = 2000;
    static constexpr int kAnswerTimeoutMs = 10000;
    static constexpr int kRetryDelayMs = 1000;
    static constexpr int kMaxConnects = 5;
    // Without the pool's watch on the socket, it is polled this often.
    static constexpr int kRecvWaitMs = 5;
    // Reads of a watched socket in one step (the next step goes on).
    static constexpr int kReadsPerStep = 16;

    // Length of the complete message at the front of |data|: > 0 when whole,
    // 0 when more bytes are needed, -1 when it can never fit kMaxMessage.
    static int MessageLength(const char* data, int length);
    // CSeq of an answer (case-insensitive "CSeq:"), -1 when none.
    static int AnswerCSeq(const std::string& text);
    // The id of a "Session:" header: text after the colon up to CR LF or the
    // first ';' (parameters such as timeout stay out). False when absent,
    // empty or holding control characters.
    static bool AnswerSession(const std::string& text, std::string* session);
    // True when |text| may stand in a request line (no CR, LF, space or control).
    static bool IsRequestText(const char* text);

    // Received bytes as if read from the socket (fuzzing, tests); -1 when
    // they closed the connection.
    int FeedBytes(const char* data, int length);

protected:
    void Connect(XMSG* request);
    void OnConnected(XMSG* pMsg);
    void Close(XMSG* request);
    void CloseSocket();
    // Builds, registers and sends one request; false when sending failed.
    bool SendRequest(int kind, XMSG* request);
    void OnAnswer(const std::string& text);
    // Posts |request| back with |result| and drops the caller's reference.
    void Answer(XMSG* request, int result);
    void Retry(XMSG* request);
    void CheckTimeouts();
    // Reads what the socket holds; true when more may wait (a step's reads
    // ran out).
    bool ReadSocket();
    // The pool wakes the client when the connected socket turns readable.
    void WatchSocket();
    void EndWatch();
    // When the next step is due: a pending request's deadline, the poll of
    // an unwatched socket, or at once (0).
    uint64_t NextStepAt(bool readMore) const;
    // Grows the receive buffer when it is full; false (connection closed)
    // when it already holds the largest message.
    bool MakeRoom();
    // Handles the complete messages at the front of the buffer; false when
    // the connection was closed.
    bool ParseReceived();
    void ClearParse();

    struct SWaitCmdInfo {
        XMSG* pRequest;
        int64_t nDeadline;
        int nKind;
    };

    std::string m_url;
    std::string m_session;
    std::string m_host;
    int m_nPort = 554;
    int m_nCSeq = 1;
    int m_nTrackId = 0;
    int m_nServerPort = -1;
    int m_nGeneration = 0;
    int m_nState = STATE_IDLE;
    int m_nSocket = -1;
    int m_nWatchedFd = -1;  // the socket the pool watches, or -1
    int64_t m_nPlayTime = 0;
    std::map<int, SWaitCmdInfo> m_pending;
    std::vector<char> m_recv;  // m_nRecvCap bytes and a terminating NUL
    int m_nRecvCap = kRecvBytes;
    int m_nFilled = 0;
    int m_nAttempts = 0;
    CAutoRelease<XMSG> m_pConnecting;  // the request of the connect under way
    int m_nConnectId = 0;              // its number (param3 of the connect result)
};
