// CMediaChannel: one media stream of a device session (live video of one
// channel, playback, download or talk) over a link of its own.
//
// The session creates it over a new connection to the same device and sends
// it start and stop requests (20018 with an SMediaControlInfo). On a start
// the channel connects its link, claims the stream on it with the session id
// (1413 / 1424 / 1434) and reports 20018 with param1 0 to the session, which
// then asks the device for the stream on its own link. The data receiver is
// told ECMD_MEDIA_BEGIN (11026) at that point, and every media packet that
// arrives afterwards is forwarded to it as ECMD_MEDIA_DATA (11006).
// A claim left unanswered is redone every 6 s on a fresh link; the end mark
// of a playback or download closes the link. A new start or a stop ends a
// start still connecting or claiming for good: the session answers it as
// cancelled, and it is never claimed again.
#pragma once

#include <cstdint>

#include "sdk/net/WaitMsgObject.h"

namespace ZIreRUV {

// Messages of the media channels (the session's side and the channel's own).
enum {
    E_NET_CLAIM_TIMEOUT = 20034,  // to itself, 6 s after a claim was sent
};

class CMediaChannel : public CWaitMsgObject {
public:
    // Over the link object |hConnection| (0: no link, as the DSS channel).
    explicit CMediaChannel(int hConnection);
    // Destroys the link object.
    ~CMediaChannel() override;

    int OnMsg(XMSG* pMsg) override;

    enum {
        STATE_IDLE = 0,
        STATE_CONNECTING = 1,
        STATE_CLAIMING = 2,
        STATE_STREAMING = 3,
        STATE_DATA = 4,
        STATE_TALKING = 5,
    };

    // Delay after which an unanswered claim is redone (ms).
    static constexpr int kClaimRetryMs = 6000;

protected:
    // Posts a report {sender = own handle, id, param1 = result, param2 = the
    // control's time-out, object = its record} to the owner with |seq|.
    void Report(XMSG* ctrl, int id, int result, int seq);

    int m_hConnection;        // the channel's own link object
    int m_hDataReceiver = 0;  // receives the media packets
    int m_nMediaType = 0;     // of the last control record
    int m_nState = STATE_IDLE;

private:
    void OnStart(XMSG* pMsg);
    // Connects the link for |start| (one reference of its own kept while it
    // waits) and claims the stream once it is up.
    void Begin(XMSG* start);
    // Releases every start still connecting or claiming, unanswered.
    void DropStarts();
    void OnStop(XMSG* pMsg);
    void OnConnectResult(XMSG* pMsg);
    void OnClaimAnswer(XMSG* pMsg);
    void OnClaimTimeout(XMSG* pMsg);
    void OnDisconnectResult(XMSG* pMsg);
    void OnMediaData(XMSG* pMsg);
    void OnTalkData(XMSG* pMsg);
    void OnOtherAnswer(XMSG* pMsg);

    uint64_t m_nLastErrorLog = 0;  // SDK clock, ms
    int m_nConnectSeq = 0;         // number of the connect the link has not answered yet
};

}  // namespace ZIreRUV
