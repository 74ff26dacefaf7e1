/*
 * Turns the session's media control messages into calls on the installed INetMediaDss and sends
 * the outcomes back as E_NET_MEDIA_ANSWER. A start fills an SDssStreamInfo and creates the media
 * object. Its answer follows later, when E_NET_ON_CONNECT arrives with the same sequence, or at
 * once if no object was made. Pause, continue and stop are answered directly. m_nStartSeq ties a
 * connect result to the current start, and m_hMediaDss holds the one object the channel must
 * destroy.
 */
#include "sdk/net/DssChannel.h"

#include <atomic>
#include <cstring>

#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"

namespace ZIreRUV {

namespace {
// Atomic so that the pointer can be swapped while channels read it; this does not extend the life
// of the object behind it.
std::atomic<INetMediaDss*> g_mediaDss{nullptr};
}  // namespace

void SetNetMediaDss(INetMediaDss* dss) {
    g_mediaDss.store(dss);
}

INetMediaDss* GetNetMediaDss() {
    return g_mediaDss.load();
}

// Connection handle 0 means there is no device link, so the base destructor has none to destroy.
CDssChannel::CDssChannel() : CMediaChannel(0) {}

CDssChannel::~CDssChannel() {
    Stop();
    if (m_hMediaDss != 0)
        if (INetMediaDss* dss = GetNetMediaDss()) dss->Destroy(m_hMediaDss);
    m_hMediaDss = 0;
}

// Unhandled ids go straight to CWaitMsgObject, bypassing CMediaChannel::OnMsg: the base's connect,
// claim and retry steps work on a device link, which this channel lacks.
int CDssChannel::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case E_NET_MEDIA_CONTROL:
            OnControl(pMsg);
            return 0;
        case E_NET_ON_CONNECT:
            OnConnectResult(pMsg);
            return 0;
        default:
            return CWaitMsgObject::OnMsg(pMsg);
    }
}

// |seq| must be the number of the request being answered. Pause, continue and stop also echo the
// request's target, while a start is answered with target 0.
void CDssChannel::Answer(int result, int seq, int target) {
    PostMsg(m_hUser,
            new XMSG(m_hObject, E_NET_MEDIA_ANSWER, result, 0, 0, nullptr, "", nullptr, seq, target));
}

void CDssChannel::OnControl(XMSG* pMsg) {
    auto* data = pMsg->Data();
    // A missing or short payload is dropped without an answer.
    if (!data || data->m_nLen < sizeof(SMediaControlInfo)) return;
    const auto* rec = reinterpret_cast<const SMediaControlInfo*>(data->m_pBuf);
    m_hUser = pMsg->sender;
    INetMediaDss* dss = GetNetMediaDss();
    switch (rec->nAction) {
        case MEDIA_ACT_START: {
            // The connect result answers the start, whatever comes between.
            // It comes back under the start's number: the result of a stream
            // a newer start replaced is not this start's answer.
            m_nStartSeq = pMsg->seq;
            m_nDssState = DSS_STARTING;
            m_hDataReceiver = pMsg->param1;
            OnSetIntAttr(ENET_ATTR_STREAM, rec->nStreamType);
            SDssStreamInfo info{};
            const SDeploySettings& cfg = DeploySettings();
            StrCopyN(info.szServer, cfg.dssHlsServerHost.c_str(), sizeof info.szServer);
            info.nPort = cfg.dssHlsServerPort;
            StrCopyN(info.szSerial, GetStrAttr(ENET_ATTR_ADDRESS), sizeof info.szSerial);
            // One byte longer than the field and zeroed, so the text ends in a NUL even when all
            // 64 bytes are used.
            char dssText[sizeof rec->szDssText + 1] = {};
            memcpy(dssText, rec->szDssText, sizeof rec->szDssText);
            StrCopyN(info.szDssText, dssText, sizeof info.szDssText);
            // Two indexes per channel: channel 3 with stream type 1 gives 1 + 2 * 3 = 7.
            info.nStream = rec->nStreamType + 2 * rec->nChannel;
            info.hConnectReceiver = m_hObject;
            info.nConnectMsgId = E_NET_ON_CONNECT;
            info.hDataReceiver = m_hDataReceiver;
            info.nDataMsgId1 = kDataMsgId1;
            info.nDataMsgId2 = kDataMsgId2;
            info.nSeq = m_nStartSeq;
            // The old object goes before its handle is overwritten, or nothing could destroy it
            // any more.
            if (m_hMediaDss != 0 && dss) dss->Destroy(m_hMediaDss);
            m_hMediaDss = dss ? dss->Create(m_hObject, &info) : 0;
            if (m_hMediaDss == 0) {
                // Nobody fetches the stream: say so now rather than never.
                XLog(XLOG_TRACE, 0, "SDK_LOG", "Dss Connect error[%d]", NET_ERR_CONNECT);
                m_nDssState = DSS_IDLE;
                Answer(NET_ERR_CONNECT, m_nStartSeq, 0);
            }
            return;
        }
        case MEDIA_ACT_PAUSE:
        case MEDIA_ACT_CONTINUE:
            if (dss) dss->SetPause(m_hMediaDss, rec->nAction == MEDIA_ACT_PAUSE ? 1 : 0);
            Answer(NET_OK, pMsg->seq, pMsg->target);
            return;
        case MEDIA_ACT_STOP:
            if (m_hMediaDss != 0 && dss) dss->Destroy(m_hMediaDss);
            m_hMediaDss = 0;
            // With 0 here, OnConnectResult drops a result still queued for the stopped stream.
            m_nStartSeq = 0;
            m_nDssState = DSS_IDLE;
            Answer(NET_OK, pMsg->seq, pMsg->target);
            return;
        default:
            return;
    }
}

void CDssChannel::OnConnectResult(XMSG* pMsg) {
    // If start 9 replaced start 7, a late result numbered 7 ends here and only 9 is answered.
    if (m_nStartSeq == 0 || pMsg->seq != m_nStartSeq) {
        // A stream that was stopped or replaced since.
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Dss Connect result[%d] of an ended stream", pMsg->param1);
        return;
    }
    if (pMsg->param1 != 0) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Dss Connect error[%d]", pMsg->param1);
        m_nDssState = DSS_IDLE;
    } else {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Dss Connected");
        m_nDssState = DSS_PLAYING;
    }
    Answer(pMsg->param1, m_nStartSeq, 0);
}

}  // namespace ZIreRUV
