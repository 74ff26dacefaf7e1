#include "sdk/net/MediaChannel.h"

#include <cstdio>
#include <cstring>

#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace ZIreRUV {

namespace {

constexpr int kCloseTimeoutMs = 3000;
constexpr int kResetTimeoutMs = 500;
constexpr uint64_t kErrorLogGapMs = 1000;

}  // namespace

CMediaChannel::CMediaChannel(int hConnection) : m_hConnection(hConnection) {}

CMediaChannel::~CMediaChannel() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", "~CMediaChannel");
    Stop();
    if (m_hConnection > 0) PostDestroyObj(m_hConnection);
    m_hConnection = 0;
}

void CMediaChannel::Report(XMSG* ctrl, int id, int result, int seq) {
    XData* data = ctrl->Data();
    PostMsg(m_hUser, new XMSG(m_hObject, id, result, ctrl->param2, 0, data ? data->m_pBuf : nullptr,
                              ctrl->szStr, ctrl->pObject, seq, ctrl->target));
}

int CMediaChannel::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case E_NET_MEDIA_CONTROL: {
            const auto* rec = pMsg->Record<SMediaControlInfo>();
            if (!rec) return 0;
            m_hUser = pMsg->sender;
            if (rec->nAction == MEDIA_ACT_START) {
                OnStart(pMsg);
            } else if (rec->nAction == MEDIA_ACT_STOP) {
                OnStop(pMsg);
            } else if (rec->nAction == MEDIA_ACT_PAUSE) {
                // Partial input of the paused stream is of no use any more.
                PostMsg(m_hConnection, new XMSG(m_hObject, E_NET_RESET, 0, kResetTimeoutMs, 0, nullptr, "",
                                                nullptr, m_nSeq));
            }
            return 0;
        }
        case E_NET_ON_CONNECT:
            OnConnectResult(pMsg);
            return 0;
        case E_NET_MEDIA_ANSWER:
            OnClaimAnswer(pMsg);
            return 0;
        case E_NET_CLAIM_TIMEOUT:
            OnClaimTimeout(pMsg);
            return 0;
        case E_NET_ON_DISCONNECT:
            OnDisconnectResult(pMsg);
            return 0;
        case E_NET_MEDIA_DATA:
            OnMediaData(pMsg);
            return 0;
        case E_NET_MEDIA_DATA_SEND:
            OnTalkData(pMsg);
            return 0;
        case E_NET_ANSWER:
            OnOtherAnswer(pMsg);
            return 0;
        default:
            return CWaitMsgObject::OnMsg(pMsg);
    }
}

void CMediaChannel::OnStart(XMSG* pMsg) {
    // A start still connecting or claiming is superseded by this one: the
    // session has answered it already, and neither its claim retry nor a late
    // answer under its numbers may bring it back.
    DropStarts();
    Begin(pMsg);
}

void CMediaChannel::Begin(XMSG* start) {
    const auto* rec = start->Record<SMediaControlInfo>();
    m_hDataReceiver = start->param1;
    m_nMediaType = rec->nMediaType;
    OnSetIntAttr(ENET_ATTR_STREAM, rec->nStreamType);
    m_nState = STATE_CONNECTING;
    if (m_nConnectSeq != 0) {
        // The link answers one connect at a time: the connect that a dropped
        // start left running answers this one.
        AddWait(m_nConnectSeq, start);
        return;
    }
    m_nConnectSeq = NewSeq();
    AddWait(m_nConnectSeq, start);
    PostMsg(m_hConnection,
            new XMSG(m_hObject, E_NET_CONNECT, 0, start->param2, 0, nullptr, "", nullptr, m_nConnectSeq));
}

void CMediaChannel::DropStarts() {
    for (auto it = m_mapWait.begin(); it != m_mapWait.end();) {
        const XMSG* waiting = it->second->pMsg.get();
        const auto* rec = waiting->Record<SMediaControlInfo>();
        const int key = it->first;
        ++it;
        if (waiting->id == E_NET_MEDIA_CONTROL && rec && rec->nAction == MEDIA_ACT_START)
            TakeWait(key)->Release();
    }
}

void CMediaChannel::OnConnectResult(XMSG* pMsg) {
    if (pMsg->seq == m_nConnectSeq) m_nConnectSeq = 0;
    CAutoRelease<XMSG> start(TakeWait(pMsg->seq), kAdoptRef);
    if (!start) return;
    const int result = pMsg->param1;
    if (result != NET_OK && result != NET_ERR_ALREADY) {
        char text[64];
        snprintf(text, sizeof text, "%s[%d]", pMsg->szStr[0] ? pMsg->szStr : "connect failed", result);
        AddDebugNote(text, "jx_nat_connect", result);
        m_nState = STATE_IDLE;
        Report(start.get(), E_NET_MEDIA_ANSWER, NET_ERR_CONNECT, start->seq);
        return;
    }
    AddDebugNote("Successfull", "jx_nat_connect", result);
    const int seq = NewSeq();
    AddWait(seq, start.get());
    SMediaControlInfo claim = *start->Record<SMediaControlInfo>();
    claim.nAction = MEDIA_ACT_CLAIM;
    XData* pkt = nullptr;
    if (DevPtlVariantKnown(GetIntAttr(ENET_ATTR_PROTOCOL)))
        pkt = MakeMediaControlPacket(uint32_t(seq), uint32_t(GetIntAttr(ENET_ATTR_SESSION)), &claim);
    if (pkt)
        PostMsg(m_hConnection,
                new XMSG(m_hObject, E_NET_SEND, 0, start->param2, 0, pkt->m_pBuf, "", pkt, seq));
    m_nState = STATE_CLAIMING;
    PostDelayMsg(m_hObject, new XMSG(-1, E_NET_CLAIM_TIMEOUT, 0, 0, 0, nullptr, nullptr, nullptr, seq),
                 kClaimRetryMs);
}

void CMediaChannel::OnClaimAnswer(XMSG* pMsg) {
    CAutoRelease<XMSG> start(TakeWait(pMsg->seq), kAdoptRef);
    if (!start) return;
    if (pMsg->param1 != NET_OK) {
        m_nState = STATE_IDLE;
        Report(start.get(), E_NET_MEDIA_ANSWER, pMsg->param1, start->seq);
    } else {
        m_nState = STATE_STREAMING;
        // The receiver learns where the new stream begins in the order of
        // its data: what came before is what was left of the stream this
        // start replaced (packets arriving while it connected and claimed
        // were dropped above).
        const auto* rec = start->Record<SMediaControlInfo>();
        if (m_hDataReceiver > 0 && rec)
            PostMsg(m_hDataReceiver, new XMSG(m_hObject, ECMD_MEDIA_BEGIN, rec->nChannel, rec->nMediaType));
        Report(start.get(), E_NET_MEDIA_CONTROL, NET_OK, start->seq);
    }
}

void CMediaChannel::OnClaimTimeout(XMSG* pMsg) {
    auto it = m_mapWait.find(pMsg->seq);
    if (it == m_mapWait.end() || it->second->pMsg->id != E_NET_MEDIA_CONTROL) return;
    // No claim answer yet: drop the link and run connect and claim again. The
    // start runs again here and now: a new start or a stop already queued
    // behind this time-out must find it running and end it.
    CAutoRelease<XMSG> start(TakeWait(pMsg->seq), kAdoptRef);
    PostMsg(m_hConnection,
            new XMSG(m_hObject, E_NET_DISCONNECT, 0, kCloseTimeoutMs, 0, nullptr, "", nullptr, -1));
    Begin(start.get());
}

void CMediaChannel::OnStop(XMSG* pMsg) {
    // A start still connecting or claiming ends here: it must not come back
    // through the claim retry. The close may end a connect still running, so
    // the next start asks for one of its own.
    DropStarts();
    m_nConnectSeq = 0;
    const int seq = NewSeq();
    AddWait(seq, pMsg);
    PostMsg(m_hConnection,
            new XMSG(m_hObject, E_NET_DISCONNECT, 0, pMsg->param2, 0, nullptr, "", nullptr, seq));
}

void CMediaChannel::OnDisconnectResult(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "NET-->E_NET_ON_DISCONNCET:%s\n", "OnMsg");
    CAutoRelease<XMSG> stop(TakeWait(pMsg->seq), kAdoptRef);
    if (!stop) return;
    if (pMsg->param1 == NET_OK || pMsg->param1 == NET_ERR_NO_LINK) {
        m_nState = STATE_IDLE;
        Report(stop.get(), E_NET_MEDIA_ANSWER, NET_OK, stop->seq);
    }
}

void CMediaChannel::OnMediaData(XMSG* pMsg) {
    if (m_nState == STATE_CONNECTING || m_nState == STATE_CLAIMING) {
        // A new start is under way on a fresh link: the packet is what was
        // left of the stream stopped before it. Its end mark must not close
        // the new link.
        return;
    }
    m_nState = STATE_DATA;
    const bool last = pMsg->param3 == -1;
    pMsg->id = ECMD_MEDIA_DATA;
    PostMsg(m_hDataReceiver, pMsg);
    if (last) {
        m_nState = STATE_IDLE;
        // Nothing waits for this close: a request number here could take a
        // waiting start and answer it as if its stream were claimed.
        PostMsg(m_hConnection,
                new XMSG(m_hObject, E_NET_DISCONNECT, 0, kCloseTimeoutMs, 0, nullptr, "", nullptr, -1));
    }
}

void CMediaChannel::OnTalkData(XMSG* pMsg) {
    m_nState = STATE_TALKING;
    XData* audio = pMsg->Data();
    if (m_nMediaType != MEDIA_TALK || !audio || !DevPtlVariantKnown(GetIntAttr(ENET_ATTR_PROTOCOL))) return;
    XData* pkt = MakeTalkDataPacket(0, uint32_t(GetIntAttr(ENET_ATTR_SESSION)), m_nMediaType, pMsg->param3,
                                    audio->m_pBuf, int(audio->m_nLen));
    if (pkt)
        PostMsg(m_hConnection, new XMSG(m_hObject, E_NET_SEND, 0, pMsg->param2, 0, pkt->m_pBuf, "", pkt, 0));
}

void CMediaChannel::OnOtherAnswer(XMSG* pMsg) {
    const uint64_t now = XClock::NowMs();
    if (m_nLastErrorLog == 0 || now - m_nLastErrorLog >= kErrorLogGapMs) {
        m_nLastErrorLog = now;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "NET-->E_NET_ON_DISCONNCET:%d\n", pMsg->param1);
    }
    CAutoRelease<XMSG> ctrl(TakeWait(pMsg->seq), kAdoptRef);
    if (!ctrl) return;
    // Sequence 0: the session does not match the report to its request,
    // which ends by its own time-out.
    Report(ctrl.get(), ctrl->id, pMsg->param1, 0);
}

}  // namespace ZIreRUV
