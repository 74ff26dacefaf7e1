// Recorded-media players: device playback by file or by time span
// (CNetFilePlayer) and playback from a media-source object
// (CLocalFilePlayer, CCloudDateFilePlayer).
#include <cstdio>
#include <cstring>

#include "sdk/device/DeviceReq.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"

namespace {

constexpr int kTickMs = 1000;

time_t SpanTime(const SDateTimeFields& t) {
    return MakeTime(t.dwYear, t.dwMonth, t.dwDay, t.dwHour, t.dwMinute, t.dwSecond);
}

time_t FileTime(const SDK_SYSTEM_TIME& t) {
    return MakeTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

// ---- device playback ----

CNetFilePlayer::CNetFilePlayer(int hUser, int hDevice, int hDecoder, int hDrawer,
                               const D264_AVI_FILE_DATA& file)
    : CMediaPlayer(hUser, hDevice, hDecoder, hDrawer), m_file(file) {}

// Marks the player as playing a span; m_bByTime then decides which record Start sends, which stop
// Close and ToPause name, and whether the tick asks for the fill state. Only m_span is filled
// here, so code shared by both kinds must test the flag before it reads a record.
CNetFilePlayer::CNetFilePlayer(int hUser, int hDevice, int hDecoder, int hDrawer,
                               const D264_AVI_FINDINFO& span)
    : CMediaPlayer(hUser, hDevice, hDecoder, hDrawer), m_span(span), m_bByTime(1) {
    // The span goes out to the source as raw bytes, so the caller's window handle is taken out
    // first.
    m_span.hWnd = nullptr;
    const SDateTimeFields& b = m_span.startTime;
    const SDateTimeFields& e = m_span.endTime;
    XLog(XLOG_TRACE, 0, "SDK_LOG",
         "CNetFilePlayer:[beginTime=%04d-%02d-%02d_%02d:%02d:%02d;endTime=%04d-%02d-%02d_%02d:%02d:%02d]\n",
         b.dwYear, b.dwMonth, b.dwDay, b.dwHour, b.dwMinute, b.dwSecond, e.dwYear, e.dwMonth, e.dwDay,
         e.dwHour, e.dwMinute, e.dwSecond);
    // The one-second tick lives as long as the player.
    PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_PLAYER_TICK), kTickMs);
}

int CNetFilePlayer::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        // The same id runs both ways: OnTimerTick asks the decoder with it, and the decoder's
        // state comes back under it.
        case EMSG_SOURCE_BUFFER_STATE:
            OnFillState(pMsg);
            return 0;
        // The end answers no request of the caller's, so it is reported with sequence number 0.
        case EMSG_ON_PLAY_END:
            SendResult(EMSG_ON_PLAY_END, 0, "", 0);
            return 0;
        default:
            return CMediaPlayer::OnMsg(pMsg);
    }
}

int CNetFilePlayer::Start(XMSG* pMsg) {
    CMediaPlayer::Start(pMsg);
    // Arms Close again; without this a player started a second time would never stop its new
    // playback at the device.
    m_bStopSent = false;
    // The message carries both the buffer pointer and the record that owns the buffer, so the
    // pointer stays good until the source reads it.
    XData* rec = m_bByTime ? new XData(&m_span, sizeof(m_span)) : new XData(&m_file, sizeof(m_file));
    const int hDecoder = m_hDecoder.load();
    PostMsg(m_hSource, new XMSG(GetHandle(), m_bByTime ? EMSG_NET_TIME_PLAY : EMSG_NET_FILE_PLAY, hDecoder,
                                hDecoder, 0, rec->m_pBuf, nullptr, rec, pMsg->seq));
    return 0;
}

// Takes the source's answer: param1 is the result, param2 the playback id. On success the answer's
// text is replaced by the length and times before the base class handles it; on a failure the text
// stays as it came.
int CNetFilePlayer::OnStart(XMSG* pMsg) {
    // Kept for Close, which names the playback to stop by this id.
    m_nPlaybackId = pMsg->param2;
    if (pMsg->param2 != 0 && pMsg->param1 == 0) {
        int y1, mo1, d1, h1, mi1, s1, y2, mo2, d2, h2, mi2, s2;
        time_t begin, end;
        if (m_bByTime) {
            const SDateTimeFields& b = m_span.startTime;
            const SDateTimeFields& e = m_span.endTime;
            y1 = b.dwYear, mo1 = b.dwMonth, d1 = b.dwDay, h1 = b.dwHour, mi1 = b.dwMinute, s1 = b.dwSecond;
            y2 = e.dwYear, mo2 = e.dwMonth, d2 = e.dwDay, h2 = e.dwHour, mi2 = e.dwMinute, s2 = e.dwSecond;
            begin = SpanTime(b);
            end = SpanTime(e);
        } else {
            const SDK_SYSTEM_TIME& b = m_file.stBeginTime;
            const SDK_SYSTEM_TIME& e = m_file.stEndTime;
            y1 = b.year, mo1 = b.month, d1 = b.day, h1 = b.hour, mi1 = b.minute, s1 = b.second;
            y2 = e.year, mo2 = e.month, d2 = e.day, h2 = e.hour, mi2 = e.minute, s2 = e.second;
            begin = FileTime(b);
            end = FileTime(e);
        }
        SetPlayTimes(static_cast<int>(begin), static_cast<int>(end));
        // Both end seconds count, hence the + 1: 10:00:00 to 10:00:59 is a difference of 59 and a
        // total of 60. A time whose year is 0 is not set, and the total is then 0.
        const int total = y1 > 0 && y2 > 0 ? static_cast<int>(end - begin + 1) : 0;
        pMsg->SetText(
            StrFormat(
                "length=%d;beginTime=%04d-%02d-%02d_%02d:%02d:%02d;endTime=%04d-%02d-%02d_%02d:%02d:%02d;"
                "TotalTimes=%d",
                m_bByTime ? 0 : m_file.size, y1, mo1, d1, h1, mi1, s1, y2, mo2, d2, h2, mi2, s2, total)
                .c_str());
        // A new playback begins with the device sending. A 1 left from an earlier one would make
        // OnFillState ignore the first full buffer.
        m_bFlowPaused = 0;
    }
    return CMediaPlayer::OnStart(pMsg);
}

// The source's flag is the reverse of bPause: pausing (1) sends 0, resuming (0) sends 1, the same
// sense as the flow value in OnFillState. bPause therefore has to be 0 or 1.
int CNetFilePlayer::ToPause(int bPause) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CNetFilePlayer::ToPause[%d]", bPause);
    PostMsgFront(m_hSource, new XMSG(GetHandle(), EMSG_PAUSE_PLAYBACK, 1 - bPause,
                                     m_bByTime ? EMSG_STOP_TIME_PLAY : EMSG_STOP_FILE_PLAY,
                                     m_bByTime ? m_span.StreamType : 0));
    return CMediaPlayer::ToPause(bPause);
}

int CNetFilePlayer::Close() {
    // One stop for each Start, however often Close is called.
    if (!m_bStopSent) {
        m_bStopSent = true;
        PostMsg(m_hSource,
                new XMSG(GetHandle(), m_bByTime ? EMSG_STOP_TIME_PLAY : EMSG_STOP_FILE_PLAY, m_nPlaybackId,
                         Channel(), m_bByTime ? m_span.StreamType : m_file.StreamType));
    }
    return CMediaPlayer::Close();
}

// The caller gets its result at once, before the source has moved; the source's own answer arrives
// later in OnSeekToPos with the playback id.
int CNetFilePlayer::SeekToPos(XMSG* pMsg) {
    ++m_nInfoSeq;
    PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_SOURCE_SEEK_POS, pMsg->param1, 0, 0, nullptr, nullptr,
                                nullptr, pMsg->seq));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CMediaPlayer::%s\n", "SeekToPos");
    SendResult(EMSG_ON_SEEK_TO_POS, 0, "", pMsg->seq);
    return 0;
}

int CNetFilePlayer::SeekToTime(XMSG* pMsg) {
    const time_t spanBegin = SpanTime(m_span.startTime);
    const time_t spanEnd = SpanTime(m_span.endTime);
    // A positive param2 is an absolute time and wins; otherwise param1 counts seconds from the
    // start of the span. With a span from 10:00:00, param2 0 and param1 90 the target is 10:01:30.
    const time_t target = pMsg->param2 > 0 ? static_cast<time_t>(pMsg->param2) : spanBegin + pMsg->param1;
    char when[32];
    FormatTime(target, when, "%04d-%02d-%02d %02d:%02d:%02d");
    const SDateTimeFields& b = m_span.startTime;
    const SDateTimeFields& e = m_span.endTime;
    XLog(XLOG_TRACE, 0, "SDK_LOG",
         "CNetFilePlayer::SeekToTime:%04d-%02d-%02d %02d:%02d:%02d--%s--%04d-%02d-%02d %02d:%02d:%02d\n",
         b.dwYear, b.dwMonth, b.dwDay, b.dwHour, b.dwMinute, b.dwSecond, when, e.dwYear, e.dwMonth, e.dwDay,
         e.dwHour, e.dwMinute, e.dwSecond);
    // Refused before anything is changed, so the running playback goes on as it was. A target
    // equal to the end still passes.
    if (spanEnd < target) {
        SendResult(EMSG_ON_SEEK_TO_TIME, EE_PARAM, "", pMsg->seq);
        return 0;
    }
    {
        // Only the reported begin moves to the target; the end is read back and kept. m_span stays
        // untouched, so a later relative seek still counts from the span's original start.
        SPlayInfo info = GetPlayInfo();
        SetPlayTimes(static_cast<int>(target), info.nEndTime);
    }
    ++m_nInfoSeq;
    D264_AVI_FINDINFO rec{};
    if (m_bByTime) rec = m_span;
    rec.hWnd = nullptr;
    SecondsToDateTime(target, &rec.startTime);
    rec.nChannelN0 = Channel();
    rec.endTime = m_span.endTime;
    // The decoder is paused before the request goes out; in other states its attribute is left as
    // it is.
    if (m_nState == STATE_PLAYING) SetObjIntAttr(m_hDecoder, EDEC_ATTR_PAUSE, 1);
    auto* data = new XData(&rec, sizeof(rec));
    const int hDecoder = m_hDecoder.load();
    PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_SET_PLAY_TIME, hDecoder, hDecoder, 0, data->m_pBuf, nullptr,
                                data, pMsg->seq));
    // Zero until OnSeekToTime stores the restarted playback's id from the answer.
    m_nPlaybackId = 0;
    return 0;
}

int CNetFilePlayer::OnSeekToPos(XMSG* pMsg) {
    m_nPlaybackId = pMsg->param2;
    return CMediaPlayer::OnSeekToPos(pMsg);
}

int CNetFilePlayer::OnSeekToTime(XMSG* pMsg) {
    m_nPlaybackId = pMsg->param2;
    // The device stops the playback before it restarts it at the new time,
    // and that stop's answer marked the stream as ended: a restart that
    // succeeded plays again. A failed one leaves the stream ended.
    if (pMsg->param1 == 0) SetEnded(0);
    return CMediaPlayer::OnSeekToTime(pMsg);
}

int CNetFilePlayer::OnTimerTick() {
    // Asks the decoder how full it is, giving the player's handle for the reply; the reply ends up
    // in OnFillState.
    if (m_bByTime && m_nState == STATE_PLAYING)
        PostMsg(m_hDecoder, new XMSG(GetHandle(), EMSG_SOURCE_BUFFER_STATE, 0, GetHandle()));
    return 0;
}

// The decoder's fill state: the device holds back its data while the
// buffer is full and sends again once it runs low.
void CNetFilePlayer::OnFillState(XMSG* pMsg) {
    // A pause by the user uses the same message to the source, so a late report of a low buffer
    // must not set the device sending again.
    if (m_nState != STATE_PLAYING) return;
    int flow;
    // Acts only on a change: of the reports 0, 0, 1, 1 the first posts flow 0, the third posts
    // flow 1, and the others post nothing.
    if (pMsg->param1 == 1 && m_bFlowPaused == 1) {
        m_bFlowPaused = 0;
        flow = 1;
    } else if (pMsg->param1 == 0 && m_bFlowPaused == 0) {
        m_bFlowPaused = 1;
        flow = 0;
    } else {
        return;
    }
    PostMsgFront(m_hSource, new XMSG(GetHandle(), EMSG_PAUSE_PLAYBACK, flow, 0, 0));
    PostMsgFront(m_hSource, new XMSG(GetHandle(), EMSG_SOURCE_BUFFER_STATE, flow, 0, 0));
}

// ---- playback from a source object ----

CLocalFilePlayer::CLocalFilePlayer(int hUser, int hSource, int hDecoder, int hDrawer)
    : CMediaPlayer(hUser, hSource, hDecoder, hDrawer) {}

CLocalFilePlayer::~CLocalFilePlayer() {
    // The class is named because a virtual call from a destructor reaches no further derived
    // class. After an earlier Close, m_bStopSent keeps the source from being closed twice.
    CLocalFilePlayer::Close();
}

int CLocalFilePlayer::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    // Sources answer from their own handle: what comes from the source is
    // an answer, never a new request (a source that cannot seek answers a
    // seek with the request's own id).
    const bool fromSource = pMsg->sender == m_hSource && m_hSource > 0;
    switch (pMsg->id) {
        // The source answers Start under the request's own id, with the begin and end times in
        // param2 and param3; they are set before the base class handles the answer.
        case EMSG_START_GET_DATA:
            SetPlayTimes(pMsg->param2, pMsg->param3);
            return CMediaPlayer::OnStart(pMsg);
        case EMSG_ON_PLAY_END:
            SendResult(EMSG_ON_PLAY_END, 0, "", 0);
            return 0;
        // A caller's request has the same id as the source's answer; it breaks out of the switch
        // and goes to the base class.
        case EMSG_SOURCE_SEEK_POS:
            if (fromSource) return OnSeekToPos(pMsg);
            break;
        // Two ids, because SeekToTime posts one or the other and the answer may come back under
        // either.
        case EMSG_SET_PLAY_TIME:
        case EMSG_SET_PLAY_TIME_ABSOLUTE:
            if (fromSource) return OnSeekToTime(pMsg);
            break;
        default:
            break;
    }
    return CMediaPlayer::OnMsg(pMsg);
}

int CLocalFilePlayer::Start(XMSG* pMsg) {
    CMediaPlayer::Start(pMsg);
    m_bStopSent = false;
    PostMsgFront(m_hSource,
                 new XMSG(GetHandle(), EMSG_START_GET_DATA, 0, 0, 0, nullptr, nullptr, nullptr, pMsg->seq));
    return 0;
}

int CLocalFilePlayer::SeekToPos(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CLocalFilePlayer::%s\n", "SeekToPos");
    ++m_nInfoSeq;
    // Copied now, since the message itself is passed on and is no longer this method's to read
    // once posted.
    const int seq = pMsg->seq;
    // The source answers the request's sender: the player.
    pMsg->sender = GetHandle();
    PostMsgFront(m_hSource, pMsg);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CMediaPlayer::%s\n", "SeekToPos");
    SendResult(EMSG_ON_SEEK_TO_POS, 0, "", seq);
    return 0;
}

int CLocalFilePlayer::SeekToTime(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CLocalFilePlayer::%s\n", "SeekToTime");
    ++m_nInfoSeq;
    if (m_nState == STATE_PLAYING) SetObjIntAttr(m_hDecoder, EDEC_ATTR_PAUSE, 1);
    // Here param1 decides, unlike in CNetFilePlayer: from 1 up, both values go out as they are;
    // otherwise param2 is sent alone as the absolute time, moved into param1. The caller's answer
    // waits for the source's, which OnMsg hands to OnSeekToTime.
    if (pMsg->param1 >= 1)
        PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_SET_PLAY_TIME, pMsg->param1, pMsg->param2, 0, nullptr,
                                    nullptr, nullptr, pMsg->seq));
    else
        PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_SET_PLAY_TIME_ABSOLUTE, pMsg->param2, 0, 0, nullptr,
                                    nullptr, nullptr, pMsg->seq));
    return 0;
}

int CLocalFilePlayer::Close() {
    // Start clears the flag, so each start is matched by at most one close of the source.
    if (!m_bStopSent) {
        m_bStopSent = true;
        PostMsg(m_hSource, new XMSG(GetHandle(), EMSG_SOURCE_CLOSE2));
    }
    return CMediaPlayer::Close();
}
