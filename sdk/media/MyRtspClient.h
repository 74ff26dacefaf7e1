// CMyRtspClient: plays a device stream shared on the video square.
//
// On the player's start (4017) it asks the square web service for the
// stream's address (v934, signed), asks the DSS server to resolve that
// address to a media server, builds "rtsp://<ip>:554/<name>.sdp" and plays it
// with CRtspClient, which answers the start. Both HTTP exchanges (8 s each)
// and the keep-alive request (every 20 s while open) run on short counted
// threads of their own (the SDK's shut-down waits for them), never on the
// shared workers; their results come back as messages. 5502 closes the
// stream and destroys the object.
#pragma once

#include <string>

#include "sdk/media/RtspClient.h"
#include "sdk/runtime/XMSG.h"

enum {
    EMSG_SQUARE_TICK = 2,          // keep-alive tick (sender: the object itself)
    EMSG_SQUARE_RESOLVED = 4066,   // to itself: param1 result, object "stream\0ip\0rtsp\0"
    EMSG_SQUARE_KEEPALIVE = 4069,  // starts the keep-alive timer
    // and the source protocol's EMSG_SOURCE_CLOSE2 (5502): ends the stream
};

class CMyRtspClient : public CRtspClient {
public:
    CMyRtspClient(int hUser, const char* id);
    ~CMyRtspClient() override;

    int OnMsg(XMSG* pMsg) override;

    // Web-service call v934: the stream address of the shared device |id|.
    // 0 with |url| set for code 10001; -(code % 100) - 210500 for other
    // codes; -99993 for an empty reply; the transport's code.
    static int GetDevInfo(const char* host, int port, const char* id, SZString& url);

    // Steps of the opening that need no object: from the web service's
    // stream address and the DSS server's answer, the media IP, the stream
    // address with the DSS host replaced and the RTSP URL. 0 or -100000.
    static int BuildRtspUrl(const std::string& streamUrl, const std::string& dssHost,
                            const std::string& dssAnswer, int rtspPort, std::string* mediaIp,
                            std::string* newStreamUrl, std::string* rtspUrl);

    static constexpr int kHttpTimeoutMs = 8000;
    static constexpr int kKeepAliveMs = 20000;

private:
    // What the opening thread needs; it holds one reference on the start
    // request, which goes on to the result message.
    struct SOpenJob {
        int self = 0;
        int gen = 0;
        std::string id;
        std::string squareHost;
        int squarePort = 0;
        std::string dssHost;
        int dssPort = 0;
        int rtspPort = 0;
        CAutoRelease<XMSG> request;
    };
    struct SKeepAliveJob {
        std::string url;
        std::string ip;
        int port;
    };
    // Both HTTP exchanges run on counted threads (XThread.h), which the
    // SDK's shut-down waits for.
    static void* OpenThread(void* job);
    static void* KeepAliveThread(void* job);

    void StartOpen(XMSG* pMsg);
    void OnResolved(XMSG* pMsg);
    void StopKeepAlive();

    std::string m_id;
    std::string m_streamUrl;
    std::string m_mediaIp;
    int m_nTimerId = 0;
    int m_nDelayId = 0;
    int m_nOpenGen = 0;  // which opening a resolution belongs to
};
