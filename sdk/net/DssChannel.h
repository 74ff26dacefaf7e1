// CDssChannel: a device's live stream played from the DSS media service (HLS
// playlists and TS segments) instead of a link to the device.
//
// The session creates it for media kind 4 and sends it start, pause,
// continue and stop requests. The channel only describes the stream, has the
// DSS media object of the cloud layer fetch it (the segments go straight to
// the data receiver), and reports to the session. The cloud layer installs
// that object's creator (INetMediaDss) when the SDK starts; tests install a
// double.
#pragma once

#include <cstdint>

#include "sdk/net/MediaChannel.h"

namespace ZIreRUV {

// Description of a DSS stream handed to the DSS media object (228 bytes).
struct SDssStreamInfo {
    char szServer[64];     // DSS HLS server host
    int nPort;             // server port
    char szSerial[64];     // device serial number
    char szDssText[64];    // the device's DSS authorisation text
    int nStream;           // stream index + 2 x channel
    int nReserved;         // 0
    int hConnectReceiver;  // receives the connect result
    int nConnectMsgId;     // 20011
    int hDataReceiver;     // receives the segments
    int nDataMsgId1;       // 101: segments of the first downloader
    int nDataMsgId2;       // 102: segments of the second downloader
    int nSeq;              // sequence of the result messages: the start's request number
};
static_assert(sizeof(SDssStreamInfo) == 228);

// The DSS media object of the cloud layer (CMediaDss), as the DSS channel uses it.
class INetMediaDss {
public:
    virtual ~INetMediaDss() = default;
    // Creates the object with a copy of |info| and starts it; it posts the
    // connect result (param1 0 success) to info->hConnectReceiver as
    // info->nConnectMsgId and the segments to info->hDataReceiver. Its
    // handle, 0 when none was made.
    virtual int Create(int hUser, const SDssStreamInfo* info) = 0;
    // 1 pauses the segment downloads, 0 resumes; 0 when posted, -1 for a
    // handle that names no object.
    virtual int SetPause(int hMediaDss, int value) = 0;
    // Destroys the object through the manager.
    virtual void Destroy(int hMediaDss) = 0;
};

// Installs (null uninstalls) the DSS media creator; not owned, it must
// outlive every DSS channel.
void SetNetMediaDss(INetMediaDss* dss);
INetMediaDss* GetNetMediaDss();

class CDssChannel : public CMediaChannel {
public:
    CDssChannel();
    // Destroys the DSS media object when one exists.
    ~CDssChannel() override;

    int OnMsg(XMSG* pMsg) override;

    enum { DSS_IDLE = 0, DSS_STARTING = 1, DSS_PLAYING = 3 };

    // Message ids of the DSS stream's data and of its connect result.
    static constexpr int kDataMsgId1 = 101;
    static constexpr int kDataMsgId2 = 102;

protected:
    // The data receiver is the media channel's (m_hDataReceiver).
    int m_nDssState = DSS_IDLE;
    int m_hMediaDss = 0;
    int m_nStartSeq = 0;

private:
    void OnControl(XMSG* pMsg);
    void OnConnectResult(XMSG* pMsg);
    void Answer(int result, int seq, int target);
};

}  // namespace ZIreRUV
