#include "sdk/media/Decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdk/device/DataCenter.h"
#include "sdk/media/AudioPlayer.h"
#include "sdk/media/Demuxer.h"
#include "sdk/media/Draw.h"
#include "sdk/media/MediaFile.h"
#include "sdk/media/STDStream.h"
#include "sdk/media/VideoDec.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/CXTimer.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XWndSink.h"

const int CDecoder::kModeRows[7][7] = {
    {0, 100, 600, 800, 1200, 1600, 2000},        {200, 400, 1400, 1500, 2000, 2500, 3000},
    {400, 600, 1600, 2000, 3000, 3500, 4000},    {600, 700, 2000, 3000, 4000, 5000, 7000},
    {800, 800, 2500, 3500, 5000, 6500, 9000},    {1000, 900, 3000, 4000, 6000, 7500, 11000},
    {1500, 1000, 5000, 6000, 7000, 9000, 15000},
};

namespace {

// Wall-clock second of the last "EMSG_ON_HEARD_VIDEO" line of any decoder.
std::atomic<uint64_t> g_nHeardSecond{0};

constexpr int kTickMs = 1000;
constexpr int kDefaultRate = 25;
constexpr int kDefaultPeriod = 40;
constexpr int kDefaultPieces = 50;

bool IsVideoKey(const FRAME_INFO* f) {
    return f->nType == MEDIA_FRAME_VIDEO && f->nSubType == MEDIA_FRAME_KEY;
}

// The data still to be handled, its end included: a clearing drops them.
bool IsDataMsg(const XMSG* m, int hSelf) {
    const int id = m->id;
    if (id == EMSG_SOURCE_DATA_END) return m->sender != hSelf;  // not the own end checks
    return id == EMSG_DEC_DSS_DATA || id == EMSG_DEC_STREAM_BYTES || id == EMSG_DEC_TALK_FRAME ||
           id == EMSG_SOURCE_FRAME || id == ECMD_MEDIA_DATA;
}

int Positive(int v, int fallback) {
    return v > 0 ? v : fallback;
}

}  // namespace

CDecoder::CDecoder(int nMode) : CMSGObject(nullptr) {
    std::copy(kModeRows[4], kModeRows[4] + 7, m_T);
    if (nMode == 4) {
        // Live view: on the device's own hotspot no rebuffering wait.
        CDataCenter* center = CDataCenter::Instance();
        nMode = center && center->GetLoginType() == LOGIN_MODE_AP ? 0 : 3;
    }
    SetMode(nMode);
}

CDecoder::~CDecoder() {
    // No worker runs the decoder now (DestroyObj stopped it and took the
    // driver): the stops that were dropped close the recording and answer.
    std::vector<XMSG*> stops;
    {
        CAutoLock l(&m_droppedLock);
        stops.swap(m_droppedStops);
    }
    for (XMSG* m : stops) {
        OnStopRecord(m);
        m->Release();
    }
    Release();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Delete CDecoder Object!\n");
}

void CDecoder::OnDestory(int64_t nParam) {
    UnRegisterObj(m_hObject);
    CMSGObject::Stop();
    // Waits for a pass of the decoder pool that is running it.
    delete TakeDriver();
    CMSGObject::OnDestory(nParam);
}

void CDecoder::OnDropMsg(XMSG* pMsg) {
    if (pMsg->id != EMSG_STOP_RECORD) return;
    pMsg->AddRef();
    CAutoLock l(&m_droppedLock);
    m_droppedStops.push_back(pMsg);
}

void CDecoder::SetMode(int nMode) {
    if (nMode >= 0 && nMode <= 6) {
        std::copy(kModeRows[nMode], kModeRows[nMode] + 7, m_T);
        m_nMaxDuration = m_T[6];
        m_nRebufferMs = m_T[0];
    } else if (nMode == 100) {
        m_nMaxDuration = 60000;
        m_nRebufferMs = 1000;
    } else {
        std::copy(kModeRows[4], kModeRows[4] + 7, m_T);
        m_nMaxDuration = 30000;
        m_nRebufferMs = 1000;
    }
    m_nMode = nMode;
}

IDecoder* CDecoder::TakeDriver() {
    std::lock_guard<std::mutex> g(m_driverMutex);
    IDecoder* d = m_pDriver;
    m_pDriver = nullptr;
    return d;
}

// ---- messages ----

int CDecoder::OnRun() {
    const int base = CMSGObject::OnRun();
    if (!m_bTicking && !m_bPresenting) return base;
    uint64_t now = XClock::NowMs();
    if (m_bTicking && now >= m_nNextTick) {
        OnTick();
        m_nNextTick += kTickMs;
        if (m_nNextTick <= now) m_nNextTick = now + kTickMs;
    }
    if (m_bPresenting) PresentStep(now);
    bool more;
    {
        CAutoLock al(&m_lock);
        more = !m_msgQueue.empty();
    }
    // Messages still queued: the next step at once. Otherwise parked until
    // the next due time (a picture, the second's tick), a message or a
    // result that was waited for.
    if (more) {
        SetPollAt(0);
        return base == XRUN_IDLE ? XRUN_STAY : base;
    }
    uint64_t at = m_bTicking ? m_nNextTick : UINT64_MAX;
    if (m_bPresenting && !m_bWantResult.load()) at = std::min(at, m_nNextDue);
    now = XClock::NowMs();
    SetPollAt(at <= now ? 0 : at);
    return base == XRUN_IDLE ? XRUN_STAY : base;
}

void CDecoder::PresentStep(uint64_t now) {
    if (now < m_nNextDue) return;
    // Said before looking, so that a result pushed meanwhile pokes the object.
    m_bWantResult = true;
    const size_t v = VideoOutCount();
    const size_t a = AudioOutCount();
    // Sound on: the audio timer plays the pieces (started here when they
    // come after it stopped); sound off: they go on with the pictures.
    const bool audioHere = a > 0 && (!m_bSoundOn.load() || !m_nAudioTimer);
    if (v == 0 && !audioHere) {
        m_bWaited = true;
        return;
    }
    m_bWantResult = false;
    if (!OnVideoTimer()) {
        // Only sound was handed on: the next picture is shown when it comes.
        m_bWaited = true;
        m_bWantResult = true;
        if (VideoOutCount() > 0) m_bWantResult = false;
        return;
    }
    const uint64_t period = static_cast<uint64_t>(std::max(1, m_nPeriod.load()));
    uint64_t next = m_nNextDue + period;
    if (next <= now) {
        // A picture that was waited for sets the pace from now; a step that
        // came late catches up, unless it is more than a second behind.
        if (m_bWaited || now - next > static_cast<uint64_t>(kTickMs)) next = now + period;
    }
    m_bWaited = false;
    m_nNextDue = next;
}

void CDecoder::ResultCame(bool bVideo) {
    if (!m_bWantResult.load()) return;
    // Sound on with its timer running: the timer takes it.
    if (!bVideo && m_bSoundOn.load() && m_bAudioTimerRuns.load()) return;
    if (!m_bWantResult.exchange(false)) return;
    CAutoLock al(&m_lock);
    if (m_bScheduled) Poke();
}

int CDecoder::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_DEC_DSS_DATA:
            DemuxPath(pMsg);
            return 0;
        case EMSG_DEC_STREAM_DATA:
        case EMSG_DEC_STREAM_BYTES: {
            int len = 0;
            const uint8_t* p = MsgBytes(pMsg, &len);
            StreamPath(p, len);
            return 0;
        }
        case EMSG_SYS_SET_INT_ATTR:
            if (pMsg->param1 == EOA_PCM_SET_SOUND && pMsg->param3 >= -100 && pMsg->param3 <= 100)
                XLog(XLOG_TRACE, 0, "SDK_LOG", "EOA_PCM_SET_SOUND[%d]\n", pMsg->param3);
            return CMSGObject::OnMsg(pMsg);
        case EMSG_DEC_START:
            OnStart(pMsg);
            return 0;
        case EMSG_DEC_STOP:
            Release();
            SendToUser(EMSG_DEC_STOP, 0, pMsg->seq);
            return 0;
        case EMSG_SOURCE_DATA_END:
            // The own checks carry the generation of their end.
            if (pMsg->sender == m_hObject)
                CheckEnd(static_cast<uint32_t>(pMsg->seq));
            else
                BeginEnd();
            return 0;
        case EMSG_SOURCE_BUFFER_STATE:
            pMsg->param1 = BufferState();
            PostMsg(pMsg->sender, pMsg);
            return 0;
        case EMSG_DEC_TALK_FRAME:
            if (m_bSoundOn.load() && !m_bPaused.load()) {
                int len = 0;
                const uint8_t* p = MsgBytes(pMsg, &len);
                TalkFrame(p, len);
            }
            return 0;
        case EMSG_SET_INFO_CHECK:
            XLog(XLOG_TRACE, 0, "SDK_LOG", "Decoder::EMSG_SET_INFO_CHECK:%d\n", m_nInfoCheck);
            m_nInfoCheck = pMsg->param1;
            return 0;
        case EMSG_SOURCE_FRAME:
            if (FRAME_INFO* f = pMsg->Payload<FRAME_INFO>()) FramePath(f);
            return 0;
        case EMSG_DEC_AUDIO_TIMER:
            OnAudioTimer();
            return 0;
        case EMSG_DEC_BUFFER_MODE:
            SetMode(pMsg->param1);
            UpdatePeriod();
            return 0;
        case EMSG_SET_PLAY_SPEED:
            OnSpeed(pMsg);
            return 0;
        case EMSG_PAUSE_PLAY: {
            int paused = pMsg->param1;
            if (paused == -1) {
                paused = m_bPaused.load() ? 0 : 1;
                pMsg->param1 = paused;
            }
            m_bPaused = paused;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_PAUSE_PLAY [%d]\n", pMsg->param1);
            if (!paused) WakeDriver();
            return 0;
        }
        case EMSG_START_RECORD:
            OnStartRecord(pMsg);
            return 0;
        case EMSG_STOP_RECORD:
            OnStopRecord(pMsg);
            return 0;
        case EMSG_SET_VOLUME:
            OnSound(pMsg);
            return 0;
        case EMSG_CLEAR_FRAMES:
            ClearFrames(true);
            return 0;
        case EMSG_GET_BUFFER_STATE:
            pMsg->param1 = BufferState();
            PostMsgToWnd(pMsg->target, pMsg);
            return 0;
        case ECMD_MEDIA_DATA:
            OnMediaData(pMsg);
            return 0;
        case ECMD_MEDIA_BEGIN:
            NewStream();
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void CDecoder::OnStart(XMSG* pMsg) {
    m_bSoundOn = 0;
    StopAudioTimer();
    {
        CAutoLock lock(&m_inputLock);
        // Counters of what is queued (nothing, unless data came before the start).
        m_nVideoIn = 0;
        m_nVideoBytes = 0;
        for (FRAME_INFO* f : m_input) {
            if (f->nType != MEDIA_FRAME_VIDEO) continue;
            ++m_nVideoIn;
            m_nVideoBytes += static_cast<int64_t>(f->nFrameLength);
        }
        m_bWaitKeyFrame = 1;
        m_nRebufferDeadline = 0;
        m_bInputDry = false;
        m_nDemuxResult = 0;
    }
    m_bPaused = 0;
    m_nFrameRate = kDefaultRate;
    m_nPeriod = kDefaultPeriod;
    m_hDraw = pMsg->param1;
    m_nWidth = 0;
    m_nHeight = 0;
    m_nLastByteRate = 0;
    m_nPlayTime = -1;
    // The second's tick: at once, then every second (see OnRun).
    m_bTicking = true;
    m_nNextTick = XClock::NowMs();
    SendToUser(EMSG_DEC_START, 0, pMsg->seq);
}

void CDecoder::Release() {
    StopAudioTimer();
    m_bTicking = false;
    m_bPresenting = false;
    m_bWantResult = false;
    // Never under the input lock: the running pass it waits for takes it.
    delete TakeDriver();
    delete m_pParser;
    m_pParser = nullptr;
    if (m_pRecord) {
        m_pRecord->Close();
        delete m_pRecord;
        m_pRecord = nullptr;
    }
    m_bRecordOnInput = 0;
    // The demuxer's thread posts frames until it has been joined: it goes
    // before the clearing, so none of its frames is left behind.
    delete m_pDemuxer;
    m_pDemuxer = nullptr;
    ClearFrames(true);
    if (m_hAudio) DestroyObj(m_hAudio);
    m_hAudio = 0;
    CAutoLock lock(&m_inputLock);
    m_nVideoBytes = 0;
    m_nDemuxResult = 0;
}

void CDecoder::ClearFrameList() {
    ClearFrames(false);
}

void CDecoder::ClearFrames(bool bOwnThread, bool bQueuedData) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ClearFrameList00000000000000000000000\n");
    std::deque<XMSG*> dropped;
    if (bQueuedData) {
        CAutoLock lock(&m_lock);
        std::deque<XMSG*> kept;
        for (XMSG* m : m_msgQueue) (IsDataMsg(m, m_hObject) ? dropped : kept).push_back(m);
        m_msgQueue.swap(kept);
    }
    std::deque<FRAME_INFO*> frames;
    {
        CAutoLock lock(&m_inputLock);
        frames.swap(m_input);
        frames.insert(frames.end(), m_earlyAudio.begin(), m_earlyAudio.end());
        m_earlyAudio.clear();
        m_bKeySeen = false;
        m_bDrainWanted = false;
        m_nVideoIn = 0;
        m_nVideoBytes = 0;
        m_bWaitKeyFrame = 1;
        ++m_nClearGen;
        m_nPlayTime = -1;
    }
    // The parser belongs to the object's own thread (it logs, which posts:
    // never under the input lock). Another thread's clearing reaches its
    // frames through the generation above.
    if (bOwnThread && m_pParser) m_pParser->ClearFrames();
    {
        CAutoLock lock(&m_videoLock);
        dropped.insert(dropped.end(), m_videoOut.begin(), m_videoOut.end());
        m_videoOut.clear();
    }
    {
        CAutoLock lock(&m_audioLock);
        dropped.insert(dropped.end(), m_audioOut.begin(), m_audioOut.end());
        m_audioOut.clear();
    }
    for (FRAME_INFO* f : frames) f->Release();
    for (XMSG* m : dropped) m->Release();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ClearFrameList ");
}

// ---- attributes ----

int CDecoder::GetIntAttr(int nKey) {
    if (nKey == EDEC_ATTR_VIDEO_FRAMES) {
        CAutoLock lock(&m_inputLock);
        return m_nVideoIn;
    }
    if (nKey == EDEC_ATTR_FRAME_RATE) return m_nFrameRate.load();
    return CMSGObject::GetIntAttr(nKey);
}

int CDecoder::GetAttr(int nKey, void* pBuf) {
    if (nKey == EDEC_ATTR_PLAY_TIME && pBuf) {
        const int64_t t = m_nPlayTime.load();
        const int64_t out = t == -1 ? 0 : t;
        memcpy(pBuf, &out, sizeof out);
        return 0;
    }
    if (nKey == EOA_VIDEO_WIDTH_HEIGHT && pBuf) {
        const int wh[2] = {m_nWidth.load(), m_nHeight.load()};
        memcpy(pBuf, wh, sizeof wh);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "EOA_VIDEO_WIDTH_HEIGHT[%d,%d]\n", wh[0], wh[1]);
        return 0;
    }
    return CMSGObject::GetAttr(nKey, pBuf);
}

int CDecoder::SetIntAttr(int nKey, int nValue) {
    switch (nKey) {
        case EDEC_ATTR_CLEAR:
            ClearFrameList();
            break;
        case EDEC_ATTR_PAUSE:
            if (nValue == -1) {
                int old = m_bPaused.load();
                while (!m_bPaused.compare_exchange_weak(old, old ? 0 : 1)) {
                }
            } else {
                m_bPaused = nValue;
            }
            if (!m_bPaused.load()) {
                // Playing on: a driver parked on the pause goes on now.
                std::lock_guard<std::mutex> g(m_driverMutex);
                if (m_pDriver) m_pDriver->Wake();
            }
            break;
        case EDEC_ATTR_RAW_RECEIVER:
            XLog(XLOG_TRACE, 0, "SDK_LOG", "gl2--->user:%d\n", nValue);
            m_hRawReceiver = nValue;
            break;
        default:
            break;
    }
    return 0;
}

// ---- input ----

const uint8_t* CDecoder::MsgBytes(const XMSG* pMsg, int* pLen) {
    const uint8_t* p = static_cast<const uint8_t*>(pMsg->pData);
    if (!p) p = reinterpret_cast<const uint8_t*>(static_cast<intptr_t>(pMsg->param64));
    int len = p ? pMsg->param1 : 0;
    if (const XData* d = pMsg->Data(); d && p && d->m_pBuf) {
        // The bytes lie in the payload: never read past its end (a cloud
        // source's buffers are larger than the bytes they hold, never smaller).
        const uint8_t* begin = reinterpret_cast<const uint8_t*>(d->m_pBuf);
        const uint8_t* end = begin + d->m_nLen;
        if (p >= begin && p <= end) len = static_cast<int>(std::min<int64_t>(len, end - p));
    }
    *pLen = len;
    return p;
}

void CDecoder::NewStream() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Decoder: a new stream begins\n");
    // The driver goes first (waiting for a pass that runs), so that nothing
    // of the old stream is pushed after the clearing; the next key frame
    // makes a new one with decoders that hold nothing of the old stream.
    delete TakeDriver();
    // The parser's held bytes and pending frame are the old stream's: the
    // new stream's first bytes must not complete them.
    delete m_pParser;
    m_pParser = nullptr;
    // The messages behind this one are the new stream's: they stay.
    ClearFrames(true, false);
    m_bEnding = false;
}

void CDecoder::OnMediaData(XMSG* pMsg) {
    const bool end = pMsg->param3 == -1;
    if (const XData* d = pMsg->Data()) {
        // param1 is the channel: the length is the payload's.
        const auto* bytes = reinterpret_cast<const uint8_t*>(d->m_pBuf);
        const int len = static_cast<int>(d->m_nLen);
        if (pMsg->param2 == 3) {
            if (m_bSoundOn.load()) TalkFrame(bytes, len);
        } else {
            StreamPath(bytes, len);
        }
    }
    if (end) {
        // The last packet of a playback carries bytes too: they went in
        // above. The end is taken here, in the order of the data: a notice
        // posted to the own queue would come behind a next stream's data
        // already queued and be read as that stream's end.
        BeginEnd();
    }
}

void CDecoder::StreamPath(const uint8_t* pData, int nLen) {
    // Frames of bytes that came before a clearing (made from another thread
    // while these are parsed) are dropped by the generation.
    uint32_t gen;
    {
        CAutoLock lock(&m_inputLock);
        gen = m_nClearGen;
    }
    ParserOf(gen);
    if (nLen < 1 || !pData) return;
    m_bits.AddBytes(static_cast<uint64_t>(nLen));
    if (m_pRecord && m_bRecordOnInput) RecordResult(m_pRecord->Write(pData, nLen));
    std::vector<FRAME_INFO*> frames;
    m_pParser->PushData(pData, nLen);
    while (FRAME_INFO* f = m_pParser->PopFrame()) frames.push_back(f);
    InputFrames(frames, true, gen);
}

XStreamParser* CDecoder::ParserOf(uint32_t nGen) {
    // Bytes held from before a clearing (cut frames of what was cleared)
    // must not be completed by the bytes that come after it.
    if (m_pParser && m_nParserGen != nGen) {
        delete m_pParser;
        m_pParser = nullptr;
    }
    if (!m_pParser) m_pParser = new XStreamParser;
    m_nParserGen = nGen;
    return m_pParser;
}

void CDecoder::StreamEnd() {
    if (!m_pParser) return;
    uint32_t gen;
    {
        CAutoLock lock(&m_inputLock);
        gen = m_nClearGen;
    }
    // Nothing of this stream came since the last clearing.
    if (m_nParserGen != gen) return;
    std::vector<FRAME_INFO*> frames;
    m_pParser->Flush();
    while (FRAME_INFO* f = m_pParser->PopFrame()) frames.push_back(f);
    InputFrames(frames, true, gen);
}

void CDecoder::FramePath(FRAME_INFO* pFrame) {
    m_bits.AddBytes(pFrame->nFrameLength);
    if (m_pRecord && m_bRecordOnInput) RecordResult(m_pRecord->WriteFrame(pFrame));
    pFrame->AddRef();
    std::vector<FRAME_INFO*> frames{pFrame};
    uint32_t gen;
    {
        CAutoLock lock(&m_inputLock);
        gen = m_nClearGen;
    }
    InputFrames(frames, true, gen);
}

FRAME_INFO* ParseTalkFrame(const uint8_t* p, int n) {
    if (!p || n < 8 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != FRAME_START_AUDIO) return nullptr;
    const int codec = p[4];
    if (codec != AUDIO_ENC_G711A && codec != AUDIO_ENC_AAC && codec != AUDIO_ENC_AAC2) return nullptr;
    if (n != 8 + (p[6] | p[7] << 8)) return nullptr;
    auto* f = new FRAME_INFO(new XData(p, n));
    f->AddRef();
    f->nFrameLength = static_cast<uint64_t>(n);
    f->nLength = static_cast<uint64_t>(n - 8);
    f->pContent = f->pHeader + 8;
    f->nType = MEDIA_FRAME_AUDIO;
    f->nEncodeType = codec;
    f->nChannels = 1;
    f->nBitsPerSample = 16;
    f->nSampleRate = p[5] == 4 ? 16000 : p[5] == 9 ? 48000 : 8000;
    return f;
}

void CDecoder::TalkFrame(const uint8_t* p, int n) {
    FRAME_INFO* f = ParseTalkFrame(p, n);
    if (!f) return;
    std::vector<FRAME_INFO*> frames{f};
    uint32_t gen;
    {
        CAutoLock lock(&m_inputLock);
        gen = m_nClearGen;
    }
    InputFrames(frames, false, gen);
}

void CDecoder::DemuxPath(XMSG* pMsg) {
    XData* d = pMsg->Data();
    if (!d) return;
    if (!m_pDemuxer) {
        m_pDemuxer = new CDemuxer(m_hObject);
        m_pDemuxer->SetDevSN(CopyStrAttr(EDEC_ATTR_SERIAL).c_str());
    }
    m_bits.AddBytes(d->m_nLen);
    const int r = m_pDemuxer->PushData(d);
    bool changed;
    {
        CAutoLock lock(&m_inputLock);
        changed = r != m_nDemuxResult;
        m_nDemuxResult = r;
    }
    if (changed) PostPlayInfo(0, static_cast<int>(m_bits.GetBytesPerSecond()));
}

void CDecoder::InputFrames(std::vector<FRAME_INFO*>& frames, bool bGate, uint32_t nGen) {
    if (frames.empty()) return;
    if (!m_pDriver) {
        // The driver comes with the first frame that would reach the queue.
        const FRAME_INFO* first = nullptr;
        {
            CAutoLock lock(&m_inputLock);
            const bool waiting = bGate && m_bWaitKeyFrame;
            for (const FRAME_INFO* f : frames) {
                if (f->nFrameLength < 1 || f->nFrameLength > kMaxFrameLength) continue;
                if (waiting && !IsVideoKey(f)) continue;
                first = f;
                break;
            }
        }
        if (first) CreateDriver(first);
    }
    int lost = 0;
    bool queued = false;
    // A recording of what is shown keeps the sound of the stream's first
    // moments too (it is not played: the sound would lag the pictures).
    const bool keepEarly = m_pRecord && !m_bRecordOnInput;
    std::deque<FRAME_INFO*> early;
    {
        CAutoLock lock(&m_inputLock);
        for (FRAME_INFO* f : frames) {
            if (nGen != m_nClearGen) continue;  // cleared meanwhile: stale
            if (bGate && m_bWaitKeyFrame) {
                if (!IsVideoKey(f)) {
                    if (keepEarly && f->nType == MEDIA_FRAME_AUDIO && !m_bKeySeen) {
                        f->AddRef();
                        m_earlyAudio.push_back(f);
                        if (m_earlyAudio.size() > kMaxEarlyAudio) {
                            m_earlyAudio.front()->Release();
                            m_earlyAudio.pop_front();
                        }
                    }
                    continue;
                }
                m_bWaitKeyFrame = 0;
                if (!m_bKeySeen) {
                    m_bKeySeen = true;
                    early.swap(m_earlyAudio);
                }
            }
            const int r = QueueFrameLocked(f, &lost);
            if (r != 0)
                m_bWaitKeyFrame = 1;
            else
                queued = true;
        }
    }
    // Ahead of everything the recording gets from the output side.
    for (FRAME_INFO* a : early) {
        if (m_pRecord && !m_bRecordOnInput) RecordResult(m_pRecord->WriteFrame(a));
        a->Release();
    }
    for (FRAME_INFO* f : frames) f->Release();
    frames.clear();
    for (int i = 0; i < lost; ++i) XLog(XLOG_TRACE, 0, "SDK_LOG", "Decoder LossFrame......\n");
    if (queued) WakeDriver();
}

int CDecoder::QueueFrameLocked(FRAME_INFO* f, int* pLost) {
    if (f->nFrameLength < 1 || f->nFrameLength > kMaxFrameLength) return -1;
    if (!m_pDriver) return 0;
    const int64_t rate = Positive(m_nFrameRate.load(), kDefaultRate);
    const bool overflow =
        m_nVideoBytes > kMaxVideoBytes || (m_nMaxDuration >= 1 && m_nVideoIn > m_nMaxDuration * rate / 1000);
    if (overflow) {
        m_bWaitKeyFrame = 1;
        std::deque<FRAME_INFO*> old;
        old.swap(m_input);
        m_nVideoIn = 0;
        m_nVideoBytes = 0;
        int keys = 0;
        for (FRAME_INFO* g : old) {
            if (IsVideoKey(g) && keys < 2) {
                ++keys;
                m_input.push_back(g);
                ++m_nVideoIn;
                m_nVideoBytes += static_cast<int64_t>(g->nFrameLength);
            } else {
                g->Release();
                ++*pLost;
            }
        }
        if (!IsVideoKey(f)) return -2;
    }
    f->AddRef();
    m_input.push_back(f);
    if (f->nType == MEDIA_FRAME_VIDEO) {
        ++m_nVideoIn;
        m_nVideoBytes += static_cast<int64_t>(f->nFrameLength);
    }
    return 0;
}

void CDecoder::CreateDriver(const FRAME_INFO* pFirst) {
    CVideoDecBase* video = nullptr;
    if (pFirst->nCodec == VIDEO_CODEC_H265)
        video = new CH265Dec;
    else if (pFirst->nCodec != -1)
        video = new CH264FFMPEGDec(m_hObject, 0, this, m_hDraw);
    m_nAudioPieces = kDefaultPieces;
    m_nFrameRate = kDefaultRate;
    m_nPeriod = kDefaultPeriod;
    // Made (it starts at once on the decoder pool) before the driver lock is
    // taken: making it logs, and a log posts through the object table, whose
    // lock a caller of SetIntAttr holds while it waits for the driver lock.
    IDecoder* driver = new IDecoder(m_hObject, this, m_hObject, new CAudioDecBase, video);
    {
        std::lock_guard<std::mutex> g(m_driverMutex);
        m_pDriver = driver;
    }
    StartTimers();
}

void CDecoder::StartTimers() {
    // The audio timer only while sound is on: with sound off the video
    // timer hands the audio results on.
    if (m_bSoundOn.load()) StartAudioTimer();
    // Pictures from now on, the first at once (see OnRun).
    if (!m_bPresenting) {
        m_bPresenting = true;
        m_bWaited = false;
        m_nNextDue = XClock::NowMs();
    }
}

void CDecoder::StartAudioTimer() {
    m_nAudioIdle = 0;
    if (m_nAudioTimer || !m_pDriver) return;
    const int period = std::max(1, 1000 / Positive(m_nAudioPieces.load(), kDefaultPieces));
    m_nAudioTimer = XSetTimer(m_hObject, period, new XMSG(-1, EMSG_DEC_AUDIO_TIMER));
    m_bAudioTimerRuns = m_nAudioTimer != 0;
}

void CDecoder::StopAudioTimer() {
    if (m_nAudioTimer) XKillTimer(m_nAudioTimer);
    m_nAudioTimer = 0;
    m_bAudioTimerRuns = false;
}

void CDecoder::WakeDriver() {
    if (m_pDriver) m_pDriver->Wake();
}

// ---- the decoding driver's side ----

FRAME_INFO* CDecoder::GetFrame(int* pVideoAllowed, int* pAudioAllowed) {
    *pVideoAllowed = 0;
    *pAudioAllowed = 0;
    if (m_bPaused.load()) return nullptr;
    const int rate = Positive(m_nFrameRate.load(), kDefaultRate);
    const int pieces = Positive(m_nAudioPieces.load(), kDefaultPieces);
    const int sound = m_bSoundOn.load() ? 1 : 0;
    CAutoLock lock(&m_inputLock);
    int64_t a, v;
    {
        CAutoLock out(&m_audioLock);
        a = static_cast<int64_t>(m_audioOut.size());
    }
    {
        CAutoLock out(&m_videoLock);
        v = static_cast<int64_t>(m_videoOut.size());
    }
    if (m_input.empty()) m_bInputDry = true;
    if (sound && a >= 1) {
        if (a > pieces) return nullptr;  // a second of sound is ready
    } else if (v > rate) {
        return nullptr;  // a second of pictures is ready
    }
    const uint64_t now = XClock::NowMs();
    if (m_bInputDry && !m_input.empty()) {
        // The first frame after the input ran dry: when every picture had
        // been shown meanwhile (playing stalled), the frames wait until the
        // rebuffering time has passed or that much video is queued.
        m_bInputDry = false;
        if (v <= 0 && m_nRebufferMs.load() >= 1 && m_nPlayTime.load() != -1)
            m_nRebufferDeadline = now + static_cast<uint64_t>(m_nRebufferMs.load());
    }
    if (m_nRebufferDeadline != 0 && now < m_nRebufferDeadline &&
        (m_nVideoIn + v) * 1000 / rate < m_nRebufferMs.load())
        return nullptr;
    *pAudioAllowed = sound;
    *pVideoAllowed = sound && v * 1000 / rate - a * 1000 / pieces > 2000 ? 0 : 1;
    if (!m_input.empty()) {
        FRAME_INFO* f = m_input.front();
        m_input.pop_front();
        m_bTakenAfterClearing = m_nTakeGen != m_nClearGen;
        m_nTakeGen = m_nClearGen;
        if (f->nType == MEDIA_FRAME_VIDEO) {
            --m_nVideoIn;
            m_nVideoBytes -= static_cast<int64_t>(f->nFrameLength);
        }
        m_nRebufferDeadline = 0;
        return f;
    }
    return nullptr;
}

int CDecoder::IdlePollMs() {
    CAutoLock lock(&m_inputLock);
    if (m_nRebufferDeadline == 0) return -1;
    const uint64_t now = XClock::NowMs();
    if (m_nRebufferDeadline <= now) return 1;
    return static_cast<int>(std::min<uint64_t>(m_nRebufferDeadline - now, INT32_MAX));
}

bool CDecoder::FrameFollowsClearing() {
    CAutoLock lock(&m_inputLock);
    return m_bTakenAfterClearing;
}

bool CDecoder::TakeStreamEnd() {
    CAutoLock lock(&m_inputLock);
    if (!m_bDrainWanted || !m_input.empty()) return false;
    m_nTakeGen = m_nClearGen;
    return true;
}

void CDecoder::StreamEndDrained() {
    CAutoLock lock(&m_inputLock);
    // A clearing since the drain began may have let a newer end ask for one.
    if (m_nTakeGen == m_nClearGen) m_bDrainWanted = false;
}

int CDecoder::PushFrame(XMSG* pMsg) {
    if (!pMsg) return 0;
    const bool video = pMsg->id == EMSG_DEC_VIDEO_RESULT;
    if (!video && pMsg->id != EMSG_DEC_AUDIO_RESULT) {
        pMsg->Release();
        return 0;
    }
    size_t n = 0;
    {
        // Queued under the input lock: a clearing either comes after and
        // empties the output queue, or came before and the result, of a
        // pass that took its frame before it, is of what was cleared.
        CAutoLock lock(&m_inputLock);
        if (m_nTakeGen != m_nClearGen) {
            n = SIZE_MAX;
        } else if (video) {
            CAutoLock out(&m_videoLock);
            m_videoOut.push_back(pMsg);
        } else {
            CAutoLock out(&m_audioLock);
            m_audioOut.push_back(pMsg);
            n = m_audioOut.size();
        }
    }
    if (n == SIZE_MAX) {
        pMsg->Release();
        return 0;
    }
    if (video) {
        ResultCame(true);
    } else if (m_bSoundOn.load() || n >= kAudioBatch) {
        // With sound off the results wait for the next picture; without
        // pictures they go on in batches.
        ResultCame(false);
    }
    return 0;
}

size_t CDecoder::VideoOutCount() {
    CAutoLock lock(&m_videoLock);
    return m_videoOut.size();
}

size_t CDecoder::AudioOutCount() {
    CAutoLock lock(&m_audioLock);
    return m_audioOut.size();
}

// ---- presenting ----

namespace {

// The frame and the decoded result of a 4088/4089 message.
void ResultOf(XMSG* m, FRAME_INFO** ppFrame, XData** ppResult) {
    *ppFrame = nullptr;
    *ppResult = nullptr;
    if (auto* objs = m->Payload<XRefObjS>()) {
        *ppFrame = dynamic_cast<FRAME_INFO*>(objs->m_pObjs[0]);
        *ppResult = dynamic_cast<XData*>(objs->m_pObjs[1]);
    }
}

}  // namespace

bool CDecoder::OnVideoTimer() {
    int queued, videoIn;
    size_t v;
    {
        CAutoLock lock(&m_inputLock);
        queued = static_cast<int>(m_input.size());
        videoIn = m_nVideoIn;
        CAutoLock out(&m_videoLock);
        v = m_videoOut.size();
    }
    const uint64_t second = XClock::WallMs() / 1000;
    uint64_t last = g_nHeardSecond.load();
    if (second != last && g_nHeardSecond.compare_exchange_strong(last, second)) {
        const std::string line =
            StrFormat("EMSG_ON_HEARD_VIDEO:%d,%d,%d,%d,%d,%d\n", static_cast<int>(v), queued, videoIn,
                      queued - videoIn, m_nFrameRate.load(), m_nPeriod.load());
        XLog(XLOG_TRACE, 0, "SDK_LOG", "\"%s\"", line.c_str());
    }
    // Sound off: the audio results go on from here (the audio timer runs
    // only while there is sound to play); sound on and pieces waiting: the
    // audio timer runs.
    if (!m_bSoundOn.load())
        DrainAudio();
    else if (!m_nAudioTimer && AudioOutCount() > 0)
        StartAudioTimer();
    // A driver that stopped on a full output queue or on a pause goes on
    // (one that ran dry is woken by the next input).
    const bool wake = queued > 0 && !m_bPaused.load();
    XMSG* m;
    {
        CAutoLock lock(&m_videoLock);
        if (m_videoOut.empty()) {
            m = nullptr;
        } else {
            m = m_videoOut.front();
            m_videoOut.pop_front();
        }
    }
    if (!m) {
        if (wake) WakeDriver();
        return false;
    }
    FRAME_INFO* f;
    XData* picture;
    ResultOf(m, &f, &picture);
    if (picture && !m_bPaused.load()) {
        const int w = m->param1, h = m->param2;
        m_nWidth = w;
        m_nHeight = h;
        if (m_hDraw)
            PostMsg(m_hDraw,
                    new XMSG(m_hObject, EMSG_DRAW_PICTURE, w, h, 0, picture->m_pBuf, nullptr, picture));
        const int hRaw = m_hRawReceiver.load();
        if (hRaw >= 1) {
            CAutoRelease<XMSG> raw(new XMSG(m_hObject, EMSG_ON_RAW_PICTURE, static_cast<int>(picture->m_nLen),
                                            w, h, picture->m_pBuf, nullptr, picture));
            PostMsgToWnd(hRaw, raw.get());
        }
    }
    if (f) {
        const int64_t t = static_cast<int64_t>(f->nTimeStamp);
        m_nPlayTime = t;
        if (m_nLastReported < 0 || t / 1000 != m_nLastReported / 1000) {
            m_nLastReported = t;
            ReportPlayInfo();
        }
        if (IsVideoKey(f) && f->nFrameRate != 0 && f->nFrameRate != m_nFrameRate.load()) {
            m_nFrameRate = f->nFrameRate;
            UpdatePeriod();
        }
        if (m_pRecord && !m_bRecordOnInput) RecordResult(m_pRecord->WriteFrame(f));
    }
    m->Release();
    if (wake) WakeDriver();
    return true;
}

void CDecoder::OnAudioTimer() {
    if (!m_bSoundOn.load()) {
        // Sound went off: the video timer takes the results from now on.
        StopAudioTimer();
        DrainAudio();
        return;
    }
    if (AudioOutCount() == 0) {
        if (++m_nAudioIdle >= kAudioIdleTicks) StopAudioTimer();
        return;
    }
    m_nAudioIdle = 0;
    DrainAudio();
}

void CDecoder::DrainAudio() {
    bool took = false;
    for (;;) {
        XMSG* m;
        {
            CAutoLock lock(&m_audioLock);
            if (m_audioOut.empty()) break;
            m = m_audioOut.front();
            m_audioOut.pop_front();
        }
        took = true;
        FRAME_INFO* f;
        XData* pcm;
        ResultOf(m, &f, &pcm);
        const bool sound = m_bSoundOn.load() != 0;
        if (sound && pcm && !m_bPaused.load()) {
            PostMsg(m_hAudio, new XMSG(m_hObject, EMSG_AUDIO_PCM, m->param1, m->param2, m->param3,
                                       pcm->m_pBuf, nullptr, pcm));
            if (f && f->nFrameRate != 0 && f->nFrameRate != m_nAudioPieces.load()) {
                m_nAudioPieces = f->nFrameRate;
                if (m_nAudioTimer) XChangeTimer(m_nAudioTimer, std::max(1, 1000 / f->nFrameRate));
            }
        }
        if (f && m_pRecord && !m_bRecordOnInput) RecordResult(m_pRecord->WriteFrame(f));
        m->Release();
        // One piece per tick is played; with sound off nothing is paced by
        // these messages (only recorded), so they do not pile up behind a
        // faster picture rate.
        if (sound) break;
    }
    if (took) {
        bool input;
        {
            CAutoLock lock(&m_inputLock);
            input = !m_input.empty();
        }
        if (input) WakeDriver();
    }
}

void CDecoder::OnTick() {
    const int bps = static_cast<int>(m_bits.GetBytesPerSecond());
    if (bps != m_nLastByteRate) {
        m_nLastByteRate = bps;
        ReportPlayInfo();
    }
    UpdatePeriod();
}

void CDecoder::UpdatePeriod() {
    const int rate = Positive(m_nFrameRate.load(), kDefaultRate);
    int period;
    if (m_nMode == 100 || m_fFactor != 1.0f) {
        period = static_cast<int>(m_fFactor * 1000.0f / static_cast<float>(rate));
    } else {
        int64_t frames;
        {
            CAutoLock lock(&m_inputLock);
            CAutoLock out(&m_videoLock);
            frames = m_nVideoIn + static_cast<int64_t>(m_videoOut.size());
        }
        const int64_t buffered = frames * 1000 / rate;
        const int base = 1000 / rate;
        if (buffered < m_T[1])
            period = static_cast<int>(1000.0 / (rate * 0.8));
        else if (buffered < m_T[2])
            period = base;
        else if (buffered < m_T[3])
            period = static_cast<int>(base / 1.2);
        else if (buffered < m_T[4])
            period = static_cast<int>(base / 1.5);
        else if (buffered < m_T[5])
            period = base / 2;
        else
            period = base / 4;
    }
    period = std::max(1, period);
    if (period != m_nPeriod.load()) {
        m_nPeriod = period;
    }
}

void CDecoder::ReportPlayInfo() {
    const int64_t t = m_nPlayTime.load();
    if (m_bPaused.load() || t == -1) return;
    PostPlayInfo(t / 1000, m_nLastByteRate);
}

void CDecoder::PostPlayInfo(int64_t nSeconds, int nBytesPerSecond) {
    char when[64];
    FormatTime(static_cast<time_t>(nSeconds), when, "%04d-%02d-%02d %02d:%02d:%02d");
    const std::string text = StrFormat("%s;bits=%d;", when, nBytesPerSecond);
    int demux;
    {
        CAutoLock lock(&m_inputLock);
        demux = m_nDemuxResult;
    }
    PostMsg(m_hUser, new XMSG(m_hUser, EMSG_ON_PLAY_INFO, demux, static_cast<int>(nSeconds), m_nInfoCheck,
                              nullptr, text.c_str()));
}

void CDecoder::OnSpeed(XMSG* pMsg) {
    const int step = pMsg->param1;
    if (step < -3 || step > 3) return;
    int reported;
    if (step >= 0) {
        m_fFactor = 1.0f / static_cast<float>(1 << step);
        reported = 1 << step;
    } else {
        m_fFactor = static_cast<float>(1 << -step);
        reported = -(1 << -step);
    }
    UpdatePeriod();
    CAutoRelease<XMSG> answer(new XMSG(m_hUser, EMSG_SET_PLAY_SPEED, step, reported, 0, nullptr, nullptr,
                                       nullptr, pMsg->seq, pMsg->target));
    PostMsgToWnd(pMsg->target, answer.get());
}

int CDecoder::BufferState() {
    const int rate = Positive(m_nFrameRate.load(), kDefaultRate);
    int q;
    int64_t bytes;
    {
        CAutoLock lock(&m_inputLock);
        q = static_cast<int>(static_cast<float>(m_nVideoIn) * 1000.0f * m_fFactor / static_cast<float>(rate));
        bytes = m_nVideoBytes;
    }
    if (q > m_nMaxDuration * 3 / 5 || bytes > kMaxVideoBytes / 2) return 0;
    if (q > m_nMaxDuration / 3) return 2;
    return 1;
}

void CDecoder::BeginEnd() {
    uint32_t gen;
    {
        CAutoLock lock(&m_inputLock);
        gen = m_nClearGen;
    }
    // This stream's end is being answered already.
    if (m_bEnding && m_nEndGen == gen) return;
    // The data has ended: the frame the parser keeps until a next header is
    // complete now, and what the decoders hold back once every frame has
    // been decoded.
    m_bEnding = true;
    m_nEndGen = gen;
    StreamEnd();
    {
        CAutoLock lock(&m_inputLock);
        // Cleared meanwhile (another thread): that clearing ended this end.
        if (m_nClearGen != gen) return;
        m_bDrainWanted = m_pDriver != nullptr;
    }
    WakeDriver();
    CheckEnd(gen);
}

void CDecoder::CheckEnd(uint32_t nGen) {
    if (!m_bEnding || m_nEndGen != nGen) return;
    // Sound off: results that wait for a picture that will not come go on.
    if (!m_bSoundOn.load()) DrainAudio();
    bool busy;
    {
        CAutoLock lock(&m_inputLock);
        // Cleared since the end (a seek, a new stream): not this stream's end
        // any more; the stream after the clearing brings its own.
        if (m_nClearGen != nGen) {
            m_bEnding = false;
            return;
        }
        busy = !m_input.empty() || m_bDrainWanted;
    }
    busy = busy || VideoOutCount() > 0 || AudioOutCount() > 0;
    if (busy) {
        PostDelayMsg(m_hObject,
                     new XMSG(m_hObject, EMSG_SOURCE_DATA_END, 0, 0, 0, nullptr, nullptr, nullptr,
                              static_cast<int>(nGen)),
                     kEndCheckMs);
    } else {
        m_bEnding = false;
        PostMsg(m_hUser, new XMSG(m_hObject, EMSG_ON_PLAY_END));
    }
}

void CDecoder::OnSound(XMSG* pMsg) {
    if (pMsg->param1 < 0) {
        m_bSoundOn = 0;
        StopAudioTimer();
        return;
    }
    if (!m_hAudio) m_hAudio = (new CAudioPlayer)->GetHandle();
    m_bSoundOn = pMsg->param1 != 0 ? 1 : 0;
    if (m_bSoundOn.load())
        StartAudioTimer();
    else
        StopAudioTimer();
    WakeDriver();
}

void CDecoder::RecordResult(int nResult) {
    if (nResult != EE_WRITE_FILE || !m_pRecord) return;
    // The file cannot be written (a full disk): the recording ends here,
    // with the error, and its writer removes what it cannot finish.
    m_strRecordPath = m_pRecord->GetFileName();
    m_pRecord->Close();
    delete m_pRecord;
    m_pRecord = nullptr;
    m_bRecordOnInput = 0;
    m_nRecordError = EE_WRITE_FILE;
    XLog(XLOG_ERROR, 0, "SDK_LOG", "Decoder: recording failed to write\n");
    CAutoRelease<XMSG> note(new XMSG(m_hUser, EMSG_STOP_RECORD, EE_WRITE_FILE, 0, 0, nullptr,
                                     m_strRecordPath.c_str(), nullptr, 0, m_hRecordTarget));
    PostMsgToWnd(m_hRecordTarget, note.get());
}

void CDecoder::OnStartRecord(XMSG* pMsg) {
    delete m_pRecord;
    m_pRecord = nullptr;
    m_bRecordOnInput = 0;
    m_nRecordError = 0;
    m_hRecordTarget = pMsg->target;
    int result = EE_PARAM;
    if (pMsg->szStr[0] != '\0') {
        if (CMediaFile* writer = CreateMediaFile(pMsg->szStr, "H264")) {
            if (writer->Open() == 0) {
                m_pRecord = writer;
                m_bRecordOnInput = m_nMode != 100 && writer->GetFileType() == MEDIA_FILE_RAW ? 1 : 0;
                result = 0;
            } else {
                delete writer;
            }
        }
    }
    pMsg->param1 = result;
    pMsg->sender = m_hUser;
    PostMsgToWnd(pMsg->target, pMsg);
}

namespace {
// A regular file of ours with no byte in it.
bool IsEmptyFile(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}
}  // namespace

void CDecoder::OnStopRecord(XMSG* pMsg) {
    SZString path;
    int result = 0;
    if (m_pRecord) {
        path = m_pRecord->GetFileName();
        if (m_pRecord->Close() == EE_WRITE_FILE) {
            result = EE_WRITE_FILE;
        } else if (IsEmptyFile(path.c_str())) {
            // Nothing reached the recording (stopped before its first
            // picture): an empty file is no recording, so it goes and the
            // stop fails.
            unlink(path.c_str());
            result = EE_FAILED;
            XLog(XLOG_ERROR, 0, "SDK_LOG", "recording stopped before any picture, file removed\n");
        }
        delete m_pRecord;
        m_pRecord = nullptr;
    } else if (m_nRecordError != 0) {
        // The recording had ended on a failed write.
        path = m_strRecordPath;
        result = m_nRecordError;
    }
    m_nRecordError = 0;
    m_bRecordOnInput = 0;
    CAutoRelease<XMSG> answer(new XMSG(m_hUser, EMSG_STOP_RECORD, result, 0, 0, nullptr, path.c_str(),
                                       nullptr, pMsg->seq, pMsg->target));
    PostMsgToWnd(pMsg->target, answer.get());
}
