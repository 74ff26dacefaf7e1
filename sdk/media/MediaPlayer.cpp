// The player base: start, pause, refresh, seeks, play information and the
// hand-over of the user's controls to the decoder, the drawer and the source.
#include "sdk/media/MediaPlayer.h"

#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/media/AudioPlayer.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"

namespace {

constexpr int kTickMs = 1000;
// After a failed start the closed player stays registered this long before EMSG_SYS_DESTROY_SELF
// reaches it.
constexpr int kFailedStartLingerMs = 4000;

void LogOp(const char* name) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CMediaPlayer::%s\n", name);
}

// One reference added and the message queued at |hTo| (at the head when
// |bFront|); a refused post drops that reference.
void Forward(int hTo, XMSG* pMsg, bool bFront = false) {
    if (bFront)
        PostMsgFront(hTo, pMsg);
    else
        PostMsg(hTo, pMsg);
}

}  // namespace

CMediaPlayer::CMediaPlayer(int hUser, int hSource, int hDecoder, int hDrawer)
    : CMSGObject(nullptr), m_hUserWnd(hUser), m_hSource(hSource), m_hDecoder(hDecoder), m_hDrawer(hDrawer) {
    if (m_hUserWnd == 0) m_hUserWnd = GetHandle();
}

CMediaPlayer::~CMediaPlayer() = default;

// Copies the four fields under one lock, so a reader on another thread cannot get a begin time
// from one SetPlayTimes call and an end time from the next.
SPlayInfo CMediaPlayer::GetPlayInfo() {
    CAutoLock l(&m_infoLock);
    return m_info;
}

void CMediaPlayer::SetPlayTimes(int nBegin, int nEnd) {
    CAutoLock l(&m_infoLock);
    m_info.nBeginTime = nBegin;
    m_info.nEndTime = nEnd;
}

void CMediaPlayer::SetEnded(int bEnded) {
    CAutoLock l(&m_infoLock);
    m_info.nEnded = bEnded;
}

void CMediaPlayer::SendResult(int nId, int nParam1, const char* szText, int nSeq) {
    PostMsgToWnd(
        m_hUserWnd,
        CAutoRelease<XMSG>(new XMSG(GetHandle(), nId, nParam1, 0, 0, nullptr, szText, nullptr, nSeq)).get());
}

// Reports the decoder made under the old number are dropped by OnPlayInfo. With the sequence going
// from 3 to 4, a report still queued with param3 3 no longer moves the user's play position.
void CMediaPlayer::NewInfoSequence() {
    ++m_nInfoSeq;
    PostMsg(m_hDecoder, new XMSG(GetHandle(), EMSG_SET_INFO_CHECK, static_cast<int>(m_nInfoSeq)));
}

int CMediaPlayer::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_PLAYER_TICK:
            // The base's OnTimerTick returns 0, which keeps the tick running; an override that
            // returns anything else ends it, because no further tick is queued.
            if (OnTimerTick() == 0) PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_PLAYER_TICK), kTickMs);
            return 0;
        case EMSG_SYS_DESTROY_SELF:
            DestroySelf();
            return 0;
        // The decoder and the drawer answer under the id of the request, so these are answers to
        // the player's own start and stop messages. The user learns the outcome from OnStart.
        case EMSG_DEC_START:
        case EMSG_DEC_STOP:
        case EMSG_DRAW_START:
        case EMSG_DRAW_STOP:
        case EMSG_DRAW_ANSWER:
            return 0;
        case EMSG_STOP_GET_DATA:
            SetEnded(1);
            return 0;
        case EMSG_ON_MEDIA_START:
            return OnStart(pMsg);
        case EMSG_ON_MEDIA_STOP:
            SetEnded(1);
            return 0;
        case EMSG_SOURCE_SEEK_POS:
            // OnPlayInfo withholds one report from the user after a seek request. The value is
            // set, not added to, so two quick requests still cost one report at most.
            m_nSeekSkip = 1;
            return SeekToPos(pMsg);
        case EMSG_SOURCE_ON_SEEK_POS:
            return OnSeekToPos(pMsg);
        case EMSG_SET_PLAY_TIME:
            m_nSeekSkip = 1;
            return SeekToTime(pMsg);
        case EMSG_SOURCE_ON_SET_TIME:
            return OnSeekToTime(pMsg);
        case EMSG_DEC_BUFFER_MODE:
        case EMSG_SET_VOLUME:
            Forward(m_hDecoder, pMsg);
            return 0;
        case EMSG_SET_PLAY_SPEED:
            // Both fields are written before the first post: afterwards the same message object
            // sits in other objects' queues and may be read on another thread.
            pMsg->target = m_hUserWnd;
            pMsg->sender = GetHandle();
            Forward(m_hDecoder, pMsg);
            Forward(m_hSource, pMsg);
            return 0;
        case EMSG_START_PLAY:
            return Start(pMsg);
        case EMSG_SOURCE_CLOSE2:
            return 0;
        case EMSG_PAUSE_PLAY:
            return Pause(pMsg);
        case EMSG_START_RECORD:
        case EMSG_STOP_RECORD:
            ForwardRecordRequest(pMsg);
            return 0;
        case EMSG_SNAP_IMAGE: {
            pMsg->target = m_hUserWnd;
            pMsg->param3 = 0;
            const int hDrawer = m_hDrawer.load();
            // A player without a drawer sends the snapshot request to its decoder instead. The
            // attempt count in param3 starts from 0 whatever the caller put there.
            Forward(hDrawer > 0 ? hDrawer : m_hDecoder.load(), pMsg, true);
            return 0;
        }
        case EMSG_ON_PLAY_INFO:
            OnPlayInfo(pMsg);
            return 0;
        case EMSG_ON_PLAY_END:
            SetEnded(1);
            return 0;
        case EMSG_ON_PLAY_DISCONNECT:
        case EMSG_ON_PLAY_RESTARTED:
            // The user gets a new message with the player as sender; only the id, param1 and the
            // text are carried over.
            PostMsgToWnd(m_hUserWnd, CAutoRelease<XMSG>(new XMSG(GetHandle(), pMsg->id, pMsg->param1, 0, 0,
                                                                 nullptr, pMsg->szStr))
                                         .get());
            return 0;
        case EMSG_CLEAR_FRAMES:
            return Refresh(pMsg);
        case EMSG_GET_BUFFER_STATE:
            pMsg->sender = GetHandle();
            // When the decoder does not take the request, the message itself goes back to the
            // user, so the caller is not left waiting.
            if (PostMsg(m_hDecoder, pMsg) != 0) PostMsgToWnd(m_hUserWnd, pMsg);
            return 0;
        case EMSG_SOURCE_SET_KIND:
            Forward(m_hSource, pMsg);
            return 0;
        case EMSG_HOTSPOT_COMMAND:
            return RelayHotspotCommand(pMsg);
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void CMediaPlayer::ForwardRecordRequest(XMSG* pMsg) {
    pMsg->target = m_hUserWnd;
    Forward(m_hDecoder, pMsg, true);
}

void CMediaPlayer::OnDropMsg(XMSG* pMsg) {
    // The player is going (its queue is emptied before it destroys the
    // decoder): the decoder still holds the recording, and runs the stop or
    // keeps it for its own end. Reads only the message and the handles.
    if (pMsg->id == EMSG_STOP_RECORD) ForwardRecordRequest(pMsg);
}

int CMediaPlayer::Start(XMSG* pMsg) {
    LogOp("Start");
    // The state is playing from the request on, before the source has answered, so a Pause that
    // comes in between already works. OnStart takes the state back to stopped if the answer is
    // negative.
    m_nState = STATE_PLAYING;
    // 1 means waiting for the first picture. OnPlayInfo makes it 2 at the first report with the
    // current sequence, and a failed start puts it back to 0.
    m_nBuffering = 1;
    ++m_nInfoSeq;
    // Pushed to the front in reverse: the decoder resets (4011) before it
    // takes the new sequence (4037).
    PostMsgFront(m_hDecoder, new XMSG(GetHandle(), EMSG_SET_INFO_CHECK, static_cast<int>(m_nInfoSeq)));
    PostMsgFront(m_hDecoder, new XMSG(GetHandle(), EMSG_DEC_START, m_hDrawer.load()));
    PostMsgFront(m_hDrawer, new XMSG(GetHandle(), EMSG_DRAW_START, pMsg->param1, 0, 0, nullptr, nullptr,
                                     nullptr, 0, pMsg->target));
    return 0;
}

// Takes the source's answer to the start. A negative param1 ends the player: decoder and drawer
// are stopped, the user is told, Close destroys both, and the player itself follows after the
// delay. Otherwise the user gets the answer and then EMSG_ON_BUFFER_BEGIN.
int CMediaPlayer::OnStart(XMSG* pMsg) {
    LogOp("OnStart");
    if (pMsg->param1 < 0) {
        m_nState = STATE_STOPPED;
        PostMsgFront(m_hDecoder, new XMSG(-1, EMSG_DEC_STOP));
        PostMsgFront(m_hDrawer, new XMSG(-1, EMSG_DRAW_STOP));
        // The source's message is reused as the user's answer, so its result, text and sequence
        // number pass through unchanged under the id the user started with.
        pMsg->id = EMSG_START_PLAY;
        pMsg->sender = GetHandle();
        PostMsgToWnd(m_hUserWnd, pMsg);
        m_nBuffering = 0;
        Close();
        PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_SYS_DESTROY_SELF), kFailedStartLingerMs);
        return 0;
    }
    // A pause asked for while the start was still pending is applied again now that the stream has
    // begun. ToPause is virtual, so the subclass's version runs.
    if (m_nState == STATE_PAUSED) ToPause(1);
    pMsg->id = EMSG_START_PLAY;
    pMsg->sender = GetHandle();
    PostMsgToWnd(m_hUserWnd, pMsg);
    SetEnded(0);
    m_nBuffering = 1;
    SendResult(EMSG_ON_BUFFER_BEGIN, 0, "", 0);
    return 0;
}

// Answers with the resulting state, not with the requested value. For example, -1 while paused (2)
// gives want 0, the state becomes playing, and the user receives param1 1. A stopped player gives
// no answer.
int CMediaPlayer::Pause(XMSG* pMsg) {
    LogOp("Pause");
    const int state = m_nState.load();
    if (state == STATE_STOPPED) return 0;
    int want = pMsg->param1;
    if (want == -1) want = state == STATE_PLAYING ? 1 : 0;
    if (state == STATE_PLAYING) {
        if (want != 0) {
            m_nState = STATE_PAUSED;
            ToPause(1);
        }
    } else if (want != 1) {
        // Asking for 1 while already paused sends nothing down but is still answered. A value
        // other than 0, 1 or -1 repeats the pause and leaves the state as it was.
        if (want == 0) {
            m_nState = STATE_PLAYING;
            ToPause(0);
        } else {
            ToPause(1);
        }
    }
    SendResult(EMSG_PAUSE_PLAY, m_nState.load(), "", pMsg->seq);
    return 0;
}

int CMediaPlayer::ToPause(int bPause) {
    LogOp("ToPause");
    // One message, queued at the head of the decoder's and then the drawer's queue.
    CAutoRelease<XMSG> m(new XMSG(GetHandle(), EMSG_PAUSE_PLAY, bPause));
    PostMsgFront(m_hDecoder, m.get());
    PostMsgFront(m_hDrawer, m.get());
    return 0;
}

int CMediaPlayer::Refresh(XMSG* pMsg) {
    LogOp("Refresh");
    PostMsgFront(m_hDecoder, new XMSG(GetHandle(), EMSG_CLEAR_FRAMES));
    // Sent without waiting for the decoder: it says that the request was passed on, not that the
    // frames are gone.
    SendResult(EMSG_CLEAR_FRAMES, 0, "", pMsg->seq);
    return 0;
}

// Filters the decoder's reports before the user sees them: first by sequence, then by the skip
// count after a seek, then by the begin time. The first report with the current sequence also ends
// the buffering state, even when the report itself is then withheld.
void CMediaPlayer::OnPlayInfo(XMSG* pMsg) {
    if (static_cast<unsigned>(pMsg->param3) != m_nInfoSeq) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_ON_PLAY_INFO[%d,%d]\n", static_cast<int>(m_nInfoSeq),
             pMsg->param3);
        return;
    }
    if (m_nBuffering != 2) {
        m_nBuffering = 2;
        SendResult(EMSG_ON_BUFFER_END, 0, "", 0);
    }
    if (m_nSeekSkip >= 1) {
        --m_nSeekSkip;
        return;
    }
    SPlayInfo info;
    {
        CAutoLock l(&m_infoLock);
        // With a begin time of 100, a report at 99 is dropped and one at 100 passes. With no begin
        // time, every time from 0 up passes, and a negative one does not.
        const bool report = (m_info.nBeginTime <= 0 && pMsg->param2 >= 0) ||
                            (m_info.nBeginTime > 0 && pMsg->param2 >= m_info.nBeginTime);
        if (!report) return;
        m_info.nCurTime = pMsg->param2;
        // Copied so that the message to the user is built and posted without holding the lock.
        info = m_info;
    }
    // A negative demuxer result takes the place of the begin time, so the user finds either the
    // begin time or an error code in param1.
    const int begin = pMsg->param1 < 0 ? pMsg->param1 : info.nBeginTime;
    PostMsgToWnd(m_hUserWnd, CAutoRelease<XMSG>(new XMSG(GetHandle(), EMSG_ON_PLAY_INFO, begin, pMsg->param2,
                                                         info.nEndTime, nullptr, pMsg->szStr))
                                 .get());
}

// The base has nothing to move and answers 0 at once; a kind of player that can seek overrides
// this and SeekToTime.
int CMediaPlayer::SeekToPos(XMSG* pMsg) {
    LogOp("SeekToPos");
    SendResult(EMSG_ON_SEEK_TO_POS, 0, "", pMsg->seq);
    return 0;
}

int CMediaPlayer::SeekToTime(XMSG* pMsg) {
    LogOp("SeekToTime");
    SendResult(EMSG_ON_SEEK_TO_TIME, 0, "", pMsg->seq);
    return 0;
}

// The source's answer to a seek. Only a result of 0 starts a new wait for the first picture, but
// the sequence moves on either way, and the user gets the result last, after any
// EMSG_ON_BUFFER_BEGIN.
int CMediaPlayer::OnSeekToPos(XMSG* pMsg) {
    LogOp("OnSeekToPos");
    if (pMsg->param1 == 0) {
        m_nBuffering = 1;
        SendResult(EMSG_ON_BUFFER_BEGIN, 0, "", 0);
    }
    NewInfoSequence();
    SendResult(EMSG_ON_SEEK_TO_POS, pMsg->param1, pMsg->szStr, pMsg->seq);
    return 0;
}

int CMediaPlayer::OnSeekToTime(XMSG* pMsg) {
    LogOp("OnSeekToTime");
    if (pMsg->param1 == 0) {
        m_nBuffering = 1;
        SendResult(EMSG_ON_BUFFER_BEGIN, 0, "", 0);
    }
    NewInfoSequence();
    // Makes sure the decoder runs after the jump when the player is playing; a paused player
    // leaves its decoder as it is.
    if (m_nState == STATE_PLAYING) SetObjIntAttr(m_hDecoder, EDEC_ATTR_PAUSE, 0);
    SendResult(EMSG_ON_SEEK_TO_TIME, pMsg->param1, pMsg->szStr, pMsg->seq);
    return 0;
}

// Taking each handle with exchange(0) lets Close, OnDestory and OnDataSourceDestory all call this
// in any order: each object is destroyed once, and later calls find 0 and do nothing. The
// parameter goes to the decoder only.
void CMediaPlayer::DestroyDecoderAndDrawer(int64_t nParam) {
    const int hDecoder = m_hDecoder.exchange(0);
    const int hDrawer = m_hDrawer.exchange(0);
    if (hDecoder > 0) DestroyObj(hDecoder, nParam);
    if (hDrawer > 0) DestroyObj(hDrawer);
}

int CMediaPlayer::Close() {
    LogOp("Close");
    DestroyDecoderAndDrawer(0);
    return 0;
}

void CMediaPlayer::OnDestory(int64_t nParam) {
    LogOp("OnDestory");
    UnRegisterObj(GetHandle());
    // Has to come before the handles are cleared, because OnDropMsg needs m_hDecoder to pass on a
    // waiting stop of recording.
    CMSGObject::Stop();
    // The source stops first (the subclass's Close), so that it no longer
    // feeds a decoder that is going.
    Close();
    // Catches what a subclass's Close left in place; after the base's Close both handles are
    // already 0.
    DestroyDecoderAndDrawer(nParam);
}

// Without a source nothing feeds the decoder, so it goes together with the drawer. The player
// object stays and only tells the user.
int CMediaPlayer::OnDataSourceDestory(XMSG* pMsg) {
    LogOp("OnDataSourceDestory");
    DestroyDecoderAndDrawer(0);
    SendResult(EMSG_ON_DATA_SOURCE_GONE, 1, "", pMsg->seq);
    return 0;
}

int CMediaPlayer::OnTimerTick() {
    return 0;
}

int CMediaPlayer::RelayHotspotCommand(XMSG*) {
    return 0;
}

// The sound value and the raw-picture receiver belong to the decoder. The player keeps no copy, so
// the call's result is the decoder's.
int CMediaPlayer::OnSetIntAttr(int nKey, int nValue) {
    if (nKey == EOA_PCM_SET_SOUND || nKey == EDEC_ATTR_RAW_RECEIVER)
        return SetObjIntAttr(m_hDecoder, nKey, nValue);
    return CMSGObject::OnSetIntAttr(nKey, nValue);
}

void CMediaPlayer::OnSetStrAttr(int nKey, const char* szValue) {
    if (nKey == EDEC_ATTR_SERIAL) {
        SetObjStrAttr(m_hDecoder, nKey, szValue);
        return;
    }
    CMSGObject::OnSetStrAttr(nKey, szValue);
}

int CMediaPlayer::GetAttr(int nKey, void* pBuf) {
    switch (nKey) {
        case EOA_VIDEO_WIDTH_HEIGHT:
        case EOA_PCM_SET_SOUND:
        case EDEC_ATTR_PLAY_TIME:
            // Read straight from the decoder on the calling thread, without passing through the
            // player's queue; the handle is 0 once the decoder has been destroyed.
            return GetObjAttr(m_hDecoder.load(), nKey, pBuf);
        case EPLAYER_ATTR_PLAY_INFO:
            if (!pBuf) return EE_PARAM;
            *static_cast<SPlayInfo*>(pBuf) = GetPlayInfo();
            return 0;
        default:
            return CMSGObject::GetAttr(nKey, pBuf);
    }
}
