/*
 * Streams recorded bytes from a day file to the decoder at the pace the decoder asks for. OnMsg
 * turns the protocol messages into Open, Close and SeekTo, and the timer that Open starts drives
 * OnTick, which calls ReadData while m_reading is set. ReadData clears m_reading once the burst is
 * used up; the decoder's state message sets it again. m_end stops all reading until a seek or a
 * new Open.
 */
#include "sdk/cloud/MyCloudMediaFile.h"

#include <cstdio>

#include "sdk/device/DeviceReq.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMediaSource.h"
#include "sdk/runtime/XTime.h"

namespace {

const char kTag[] = "SDK_LOG";
const char kTimeFormat[] = "%04d-%02d-%02d_%02d:%02d";

// Clock time as seconds since local midnight, the unit CCSSDateFile::Seek is given: 13:05:10 gives
// 46800 + 300 + 10 = 47110.
int LocalSecondsOfDay(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

}  // namespace

CMyCloudMediaFile::CMyCloudMediaFile(int hDecoder, const char* /*serial*/, int kind, time_t beginTime,
                                     int /*unused*/)
    : CMSGObject(hDecoder, GetBlockingDriver()),
      m_dayFile(std::make_unique<CCSSDateFile>(kind)),
      m_beginTime(beginTime) {
    XLog(XLOG_TRACE, 0, kTag, "CMyCloudMediaFile Create\n");
}

// Close comes first so that no timer is left running for a handle that is going away.
CMyCloudMediaFile::~CMyCloudMediaFile() {
    Close();
    m_pending.SetIReferable(nullptr);
    XLog(XLOG_TRACE, 0, kTag, "CMyCloudMediaFile Destory\n");
}

// Fails before any state changes, so a failed open starts no timer. The day file is positioned by
// the clock time of m_beginTime alone; its date plays no part in the seek.
int CMyCloudMediaFile::Open() {
    if (!m_dayFile || m_dayFile->Open() < 0) return EE_OPEN_FILE;
    char text[64];
    FormatTime(m_beginTime, text, kTimeFormat);
    XLog(XLOG_TRACE, 0, kTag, "CMyCloudMediaFile::Open:%s\n", text);
    m_dayFile->Seek(LocalSecondsOfDay(m_beginTime));
    m_reading = 1;
    m_end = 0;
    m_lastQuestion = XClock::NowMs();
    // A repeated open keeps the running timer. A second one would overwrite the id in m_timer, and
    // Close could then kill only the newer.
    if (m_timer == 0) m_timer = XSetTimer(GetHandle(), kTickMs, new XMSG(-1, EMSG_READ_TICK));
    return 0;
}

// May be called repeatedly: the timer id goes back to 0, which also lets a later Open start a new
// timer. The day file object itself stays for that reopening.
void CMyCloudMediaFile::Close() {
    if (m_dayFile) m_dayFile->Close();
    if (m_timer != 0) {
        XKillTimer(m_timer);
        m_timer = 0;
    }
}

void CMyCloudMediaFile::Answer(int hTo, int id, int p1, int p2, const char* text, int sender) {
    PostMsg(hTo, new XMSG(sender, id, p1, p2, 0, nullptr, text));
}

int CMyCloudMediaFile::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_READ_TICK:
            OnTick();
            return 0;
        case EMSG_START_GET_DATA: {
            const int r = Open();
            if (r != 0) {
                Answer(pMsg->sender, EMSG_START_GET_DATA, r);
                return 0;
            }
            char begin[64], end[64], text[256];
            FormatTime(m_beginTime, begin, kTimeFormat);
            FormatTime(0, end, kTimeFormat);
            // Only beginTime carries a real value; length and TotalTimes are 0 and endTime is time
            // value 0 formatted.
            snprintf(text, sizeof text, "length=%d;beginTime=%s;endTime=%s;TotalTimes=%d", 0, begin, end, 0);
            XLog(XLOG_TRACE, 0, kTag, "OpenFile[%s]\n", text);
            // Unlike the other answers, this one names the source as sender, which gives the
            // player the handle for its later messages.
            Answer(pMsg->sender, EMSG_START_GET_DATA, 0, static_cast<int>(m_beginTime), text, GetHandle());
            return 0;
        }
        case EMSG_STOP_GET_DATA:
            Close();
            Answer(pMsg->sender, EMSG_STOP_GET_DATA, 0);
            return 0;
        case EMSG_SOURCE_CLOSE:
            Close();
            return 0;
        case EMSG_SOURCE_BUFFER_STATE:
            m_reading = pMsg->param1 == 1 ? 1 : 0;
            return 0;
        case EMSG_SOURCE_IGNORED:
        case EMSG_SOURCE_SEEK_POS:
        case EMSG_ON_SEEK_TO_POS:
            Answer(pMsg->sender, pMsg->id, EE_NOT_SUPPORTED);
            return 0;
        case EMSG_SET_PLAY_TIME:
            if (!m_dayFile) {
                Answer(pMsg->sender, EMSG_SET_PLAY_TIME, EE_FAILED);
                return 0;
            }
            Answer(pMsg->sender, EMSG_SOURCE_ON_SET_TIME, SeekTo(pMsg->param1));
            return 0;
        // The date part of the value is dropped: a time on another day seeks to the same clock
        // time within this day's recordings.
        case EMSG_SET_PLAY_TIME_ABSOLUTE:
            Answer(pMsg->sender, EMSG_SOURCE_ON_SET_TIME,
                   SeekTo(LocalSecondsOfDay(static_cast<time_t>(pMsg->param1))));
            return 0;
        case EMSG_SOURCE_SET_KIND: {
            int r = 0;
            if (m_dayFile) {
                SetObjIntAttr(GetUser(), EDEC_ATTR_CLEAR, 0);
                r = m_dayFile->SetKind(pMsg->param1);
            }
            // The request itself becomes the answer, with the result written over the requested
            // kind.
            pMsg->param1 = r;
            PostMsgToWnd(pMsg->target, pMsg);
            return 0;
        }
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

// Clearing m_end revives a source that had reached the end, and clearing m_chunks grants a new
// burst. m_reading is left alone, so a source waiting for the decoder starts that burst only after
// the next "low" answer.
int CMyCloudMediaFile::SeekTo(int secondsOfDay) {
    const int r = m_dayFile ? m_dayFile->Seek(secondsOfDay) : -1;
    m_end = 0;
    m_chunks = 0;
    SetObjIntAttr(GetUser(), EDEC_ATTR_CLEAR, 0);
    return r;
}

void CMyCloudMediaFile::OnTick() {
    if (m_end) return;
    if (m_reading) {
        ReadData();
        return;
    }
    const uint64_t now = XClock::NowMs();
    // Asked again because reading resumes only on the decoder's answer; a single unanswered
    // question would stall playback.
    if (now - m_lastQuestion >= static_cast<uint64_t>(kQuestionMs)) {
        m_lastQuestion = now;
        SendToUser(EMSG_SOURCE_BUFFER_STATE, 0, 0);
    }
}

// Posts chunks until the rounds, the burst or the available data run out. Each round takes the
// kept empty buffer if there is one, else a new block.
void CMyCloudMediaFile::ReadData() {
    for (int round = 0; round < kRoundsPerTick; ++round) {
        CAutoRelease<XData> buffer;
        if (m_pending)
            buffer.SetIReferable(m_pending.get());
        else
            buffer.SetIReferable(XData::NewBlock(kChunkBytes));
        // Cleared once the local reference holds the block, so a block that leaves with a message
        // is not filled again in a later round.
        m_pending.SetIReferable(nullptr);
        const int n = m_dayFile ? m_dayFile->Read(buffer->m_pBuf, kChunkBytes) : -1;
        if (n < 0) {
            XLog(XLOG_TRACE, 0, kTag, "Buffer CMyCloudMediaFile::READ END\n");
            // Set before the message so that later ticks return at once and the end is reported
            // once per run.
            m_end = 1;
            SendToUser(EMSG_SOURCE_DATA_END, 0, 0);
            return;
        }
        if (n == 0) {
            // Nothing to read yet: the unfilled block is kept for the next tick instead of
            // allocating another 500,000 bytes every 20 ms.
            m_pending = buffer;
            return;
        }
        // The buffer goes with the message: no copy.
        char* bytes = buffer->m_pBuf;
        PostMsg(GetUser(), new XMSG(-1, EMSG_DEC_STREAM_BYTES, n, 0, 0, bytes, "", buffer.get(), 0, 0,
                                    static_cast<int64_t>(reinterpret_cast<uintptr_t>(bytes))));
        // After a seek the counter is 0, so chunks 1 to 7 compare 0 to 6 with 7 and go on; the
        // eighth compares 7 and pauses. The counter keeps growing, so from then on every chunk
        // pauses and needs its own "low" answer.
        if (m_chunks++ >= kChunksAfterSeek - 1) {
            m_reading = 0;
            m_lastQuestion = XClock::NowMs();
            SendToUser(EMSG_SOURCE_BUFFER_STATE, 0, 0);
            return;
        }
    }
}
