// Live view and talk players: both hand the device object their decoder's
// handle, and the device's media goes straight to that decoder.
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"

// ---- live ----

CRTMediaPlayer::CRTMediaPlayer(int nChannel, int nStream, int hUser, int hDevice, int hDecoder, int hDrawer,
                               int nOption1, int nOption2)
    : CMediaPlayer(hUser, hDevice, hDecoder, hDrawer) {
    // The four options are kept as object attributes, written through CMSGObject directly, past
    // any override in the player classes. Start reads them back, so a change made in between
    // counts from the next Start.
    CMSGObject::OnSetIntAttr(EPLAYER_ATTR_CHANNEL, nChannel);
    CMSGObject::OnSetIntAttr(EPLAYER_ATTR_STREAM, nStream);
    CMSGObject::OnSetIntAttr(EPLAYER_ATTR_OPTION1, nOption1);
    CMSGObject::OnSetIntAttr(EPLAYER_ATTR_OPTION2, nOption2);
}

int CRTMediaPlayer::Start(XMSG* pMsg) {
    CMediaPlayer::Start(pMsg);
    // A snapshot of the attributes for this start. RelayHotspotCommand uses its channel, which
    // stays that of the running view even if the attribute changes later.
    m_request = SLivePlayRecord{GetIntAttr(EPLAYER_ATTR_CHANNEL),
                                GetIntAttr(EPLAYER_ATTR_STREAM),
                                GetIntAttr(EPLAYER_ATTR_OPTION1),
                                GetIntAttr(EPLAYER_ATTR_OPTION2),
                                {0, 0}};
    m_bStopSent = false;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CRTMediaPlayer:D264_AVI_RealPlay[%d]\n", m_hSource);
    auto* rec = new XData(&m_request, sizeof(m_request));
    PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_REAL_PLAY, m_hDecoder.load(), 0, 0, rec->m_pBuf, nullptr,
                                rec, pMsg->seq));
    return 0;
}

// bPause goes out as it is, not reversed as in CNetFilePlayer. The decoder's frames are cleared on
// resuming too, so the live picture does not continue from old ones.
int CRTMediaPlayer::ToPause(int bPause) {
    PostMsgFront(m_hSource, new XMSG(GetHandle(), EMSG_PAUSE_REAL_PLAY, GetHandle(), bPause));
    PostMsgFront(m_hDecoder, new XMSG(GetHandle(), EMSG_CLEAR_FRAMES));
    return CMediaPlayer::ToPause(bPause);
}

int CRTMediaPlayer::Close() {
    if (!m_bStopSent) {
        m_bStopSent = true;
        // A live view has no playback id; the player's handle names it, as in ToPause.
        PostMsgFront(m_hSource, new XMSG(GetHandle(), EMSG_STOP_REAL_PLAY, GetHandle()));
    }
    return CMediaPlayer::Close();
}

int CRTMediaPlayer::RelayHotspotCommand(XMSG* pMsg) {
    CDataCenter* center = CDataCenter::Instance();
    // Outside AP login, or while the view is not playing, the command is dropped and still returns
    // 0.
    if (!center || center->GetLoginType() != LOGIN_MODE_AP || m_nState != STATE_PLAYING) return 0;
    // Set before the message is handed over, so the user's window sees the player as its sender.
    pMsg->sender = GetHandle();
    PostMsgToWnd(m_hUserWnd, pMsg);
    PostMsgFront(m_hSource, new XMSG(GetHandle(), EMSG_HOTSPOT_COMMAND, 1, m_request.nChannel));
    return 0;
}

// ---- talk ----

CTalkPlayer::CTalkPlayer(int hUser, int hDevice, int hDecoder) : CMediaPlayer(hUser, hDevice, hDecoder, -1) {}

CTalkPlayer::~CTalkPlayer() = default;

int CTalkPlayer::Start(XMSG* pMsg) {
    CMediaPlayer::Start(pMsg);
    m_bStopSent = false;
    PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_DEV_START_TALK, m_hDecoder.load(), 0, 0, nullptr, nullptr,
                                nullptr, pMsg->seq));
    return 0;
}

// Answers the caller itself without going through the base class. A negative param1 means the talk
// did not start: the decoder is stopped, the code reported, and the player ends.
int CTalkPlayer::OnStart(XMSG* pMsg) {
    if (pMsg->param1 < 0) {
        m_nState = STATE_STOPPED;
        PostMsg(m_hDecoder, new XMSG(-1, EMSG_DEC_STOP));
    }
    SendResult(EMSG_DEV_START_TALK, pMsg->param1, pMsg->szStr, pMsg->seq);
    // Comes last, because the result above still has to be sent from this object.
    if (pMsg->param1 < 0) DestroySelf();
    return 0;
}

int CTalkPlayer::Close() {
    if (!m_bStopSent) {
        m_bStopSent = true;
        PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_DEV_STOP_TALK, m_hUserWnd));
    }
    return CMediaPlayer::Close();
}

int CTalkPlayer::OnTimerTick() {
    return -1;
}
