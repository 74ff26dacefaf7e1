/*
 * Joins a list of clips into one MP4 on a work thread, with optional music repeated under them,
 * and previews the same list as a continuous stream of frames. The preview is driven by messages:
 * a start or seek opens a reader and a timer, and ticks then push batches to the user object as it
 * asks for them. The conversion works on a copy of the list and reports through progress messages.
 * The list and the preview reader are shared under m_lock; replies and frames are gathered in an
 * Outbox and posted once that lock is released.
 */
#include "sdk/media/FormateMp4File.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstring>
#include <memory>

#include "sdk/media/JPEGToMp4.h"
#include "sdk/media/MediaFile.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"

namespace {

// Bits per sample by libavcodec's sample-format number.
int BitsPerSample(int nFormat) {
    static const int kBits[10] = {16, 16, 32, 32, 16, 16, 16, 32, 16, 32};
    // A format number outside 0 to 9, such as a negative one, counts as 16 bits rather than
    // reading past the table.
    return nFormat >= 0 && nFormat < 10 ? kBits[nFormat] : 16;
}

}  // namespace

CFormateMp4File::CFormateMp4File(int hWnd, const char* szDest)
    : XWorkBase(hWnd, 0, nullptr, 0), m_strDest(szDest) {}

CFormateMp4File::~CFormateMp4File() {
    // The thread is stopped and joined first, because DoWork still uses the list, the lock and the
    // paths of this object.
    StopWork();
    m_workThread.Join();
    if (m_nTimer) XKillTimer(m_nTimer);
    m_nTimer = 0;
    CAutoLock lock(&m_lock);
    delete m_pPreview;
    m_pPreview = nullptr;
}

// ---- the list ----

int CFormateMp4File::InsertSrcFile(const char* szPath, int nPos) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CFormateMp4File::InsertSrcFile[%s][%d]\n", szPath ? szPath : "", nPos);
    if (!szPath) return -1;
    CAutoLock lock(&m_lock);
    // A path may be in the list only once, compared as exact text; RemoveSrcFile relies on this
    // and stops at the first match.
    for (const SEntry& e : m_sources)
        if (strcmp(e.path.c_str(), szPath) == 0) return -1;
    SEntry e;
    e.path = szPath;
    // With three entries, position 1 puts the clip before the second one, while -1 or 3 appends
    // it.
    if (nPos < 0 || static_cast<size_t>(nPos) >= m_sources.size())
        m_sources.push_back(e);
    else
        m_sources.insert(m_sources.begin() + nPos, e);
    return 0;
}

int CFormateMp4File::RemoveSrcFile(const char* szPath) {
    if (!szPath) return 0;
    CAutoLock lock(&m_lock);
    // The preview may be reading this very file. Its reader is closed here, and SendBatch opens
    // the next source when it finds none.
    if (m_pPreview && strcmp(m_pPreview->GetFileName(), szPath) == 0) {
        delete m_pPreview;
        m_pPreview = nullptr;
    }
    size_t at = m_sources.size();
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (strcmp(m_sources[i].path.c_str(), szPath) == 0) {
            at = i;
            break;
        }
    if (at < m_sources.size()) m_sources.erase(m_sources.begin() + static_cast<long>(at));
    if (m_nCurIndex > 0 && static_cast<size_t>(m_nCurIndex) >= at) --m_nCurIndex;
    return 0;
}

// The lock is held over both steps so that no other thread sees the list without the clip; both
// calls take m_lock again, so it must be re-entrant. The position counts in the list after the
// removal: moving A to 1 in A, B, C gives B, A, C. A path that was not listed is simply inserted.
int CFormateMp4File::MoveSrcFile(const char* szPath, int nPos) {
    CAutoLock lock(&m_lock);
    RemoveSrcFile(szPath);
    return InsertSrcFile(szPath, nPos);
}

void CFormateMp4File::SetMusicFile(const char* szPath) {
    CAutoLock lock(&m_lock);
    m_strMusic = szPath ? szPath : "";
}

int CFormateMp4File::SetDestFile(const char* szPath) {
    CAutoLock lock(&m_lock);
    m_strDest = szPath ? szPath : "";
    return 0;
}

// Returns a copy made under the lock, so the caller's path does not change when SetDestFile is
// called later.
SZString CFormateMp4File::DestFile() {
    CAutoLock lock(&m_lock);
    return m_strDest;
}

std::vector<std::string> CFormateMp4File::GetSrcFiles() {
    CAutoLock lock(&m_lock);
    std::vector<std::string> out;
    for (const SEntry& e : m_sources) out.emplace_back(e.path.c_str());
    return out;
}

// One attribute key carries all the list commands: the XMSG is used as a plain record, with the
// path in szStr and the position in param1. It is not released here.
int CFormateMp4File::SetAttr(int nKey, void* pData) {
    if (nKey != FORMATE_MP4_ATTR_CMD) return XWorkBase::SetAttr(nKey, pData);
    XMSG* m = static_cast<XMSG*>(pData);
    if (!m) return -1;
    switch (m->id) {
        case FORMATE_MP4_INSERT:
            return InsertSrcFile(m->szStr, m->param1);
        case FORMATE_MP4_REMOVE:
            return RemoveSrcFile(m->szStr);
        case FORMATE_MP4_MOVE:
            return MoveSrcFile(m->szStr, m->param1);
        case FORMATE_MP4_MUSIC:
            SetMusicFile(m->szStr);
            return 0;
        case FORMATE_MP4_DEST:
            return SetDestFile(m->szStr);
        default:
            return -1;
    }
}

int CFormateMp4File::GetAttr(int, void*) {
    return 0;
}

// Fills in the durations (microseconds) not measured yet, marked by a negative value. A file that
// cannot be opened gets 0 and is not tried again. The caller holds m_lock, so other list calls
// wait while files are opened.
void CFormateMp4File::MeasureDurations() {
    for (SEntry& e : m_sources) {
        if (e.nDuration >= 0) continue;
        CFFMPEGFile f(e.path.c_str());
        e.nDuration = f.Open() == 0 ? f.GetDuration() : 0;
    }
}

int64_t CFormateMp4File::TotalDuration() {
    MeasureDurations();
    int64_t total = 0;
    for (const SEntry& e : m_sources) total += e.nDuration;
    return total;
}

// ---- the preview ----

void CFormateMp4File::Send(Outbox& out) {
    for (SOut& o : out) PostMsg(o.hTarget, o.pMsg);
    out.clear();
}

void CFormateMp4File::ToUser(Outbox& out, int nId, int nParam1) {
    out.push_back({m_hUser, new XMSG(m_hObject, nId, nParam1)});
}

// The answer goes to the sender of the request and repeats its sequence number, so that the asker
// can match the two.
void CFormateMp4File::Reply(Outbox& out, XMSG* pReq, int nId, int nParam1, int nParam3) {
    out.push_back(
        {pReq->sender, new XMSG(m_hObject, nId, nParam1, 0, nParam3, nullptr, nullptr, nullptr, pReq->seq)});
}

// The reader's frame is valid only until its next read, so a copy is queued. Its time stamp
// becomes the time in the whole list, in milliseconds: 10040000 us gives 10040. The message points
// into the copy's bytes, which is why the copy travels with it.
void CFormateMp4File::QueueFrame(Outbox& out, FRAME_INFO* pFrame, int64_t nTimeUs) {
    FRAME_INFO* f = new FRAME_INFO();
    f->CopyFrom(pFrame);
    f->nTimeStamp = static_cast<uint64_t>(nTimeUs / 1000);
    XMSG* m = new XMSG(m_hObject, EMSG_SOURCE_FRAME, static_cast<int>(f->nFrameLength), 0, 0,
                       const_cast<uint8_t*>(f->pHeader), nullptr, f, 0, 0,
                       static_cast<int64_t>(reinterpret_cast<intptr_t>(f->pHeader)));
    out.push_back({m_hUser, m});
}

void CFormateMp4File::ClosePreviewReader() {
    delete m_pPreview;
    m_pPreview = nullptr;
}

// Returns 0 with a reader open, or 1 when no source is left; files that do not open are skipped.
// The caller holds m_lock.
int CFormateMp4File::OpenNextSource() {
    ClosePreviewReader();
    while (static_cast<size_t>(m_nCurIndex) < m_sources.size()) {
        auto f = std::make_unique<CFFMPEGFile>(m_sources[static_cast<size_t>(m_nCurIndex)].path.c_str());
        // The index moves on before the open is tried, so a bad file is not tried twice. While a
        // clip plays, m_nCurIndex therefore names the one after it.
        ++m_nCurIndex;
        if (f->Open() == 0) {
            m_pPreview = f.release();
            return 0;
        }
    }
    return 1;
}

// Rewinds the preview to the start of the list. Clearing m_nTimer also makes OnTick ignore a tick
// that was already queued.
void CFormateMp4File::ClosePreview() {
    {
        CAutoLock lock(&m_lock);
        ClosePreviewReader();
        m_nCurIndex = 0;
        m_nElapsed = 0;
    }
    if (m_nTimer) XKillTimer(m_nTimer);
    m_nTimer = 0;
}

void CFormateMp4File::StartTimer() {
    // A running timer is kept, so that repeated calls do not double the ticks.
    if (!m_nTimer) m_nTimer = XSetTimer(m_hObject, 100, new XMSG(-1, EMSG_FORMATE_MP4_TICK));
}

void CFormateMp4File::OnStart(XMSG* pMsg) {
    ClosePreview();
    m_bDataWanted = 1;
    m_bDataEnd = 0;
    m_nLastRequest = 0;
    StartTimer();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CFormateMp4File:EMSG_START_GET_DATA\n");
    Outbox out;
    {
        // On success the reply also carries the length of the whole list in whole seconds:
        // 90700000 us is sent as 90.
        CAutoLock lock(&m_lock);
        if (OpenNextSource() != 0)
            Reply(out, pMsg, EMSG_START_GET_DATA, 1);
        else
            Reply(out, pMsg, EMSG_START_GET_DATA, 0, static_cast<int>(TotalDuration() / 1000000));
    }
    Send(out);
}

// Queues up to 60 frames, running on from clip to clip, then asks the user for its buffer state.
// The caller holds m_lock; pEnded is set when the last clip is used up, so that the caller can
// close the preview after sending.
void CFormateMp4File::SendBatch(Outbox& out, bool* pEnded) {
    if (!m_pPreview && OpenNextSource() != 0) return;
    int n = 0;
    for (;;) {
        if (FRAME_INFO* f = m_pPreview->ReadFrame()) {
            QueueFrame(out, f, m_nElapsed + m_pPreview->GetVideoPacketTime());
            if (++n == 60) {
                ToUser(out, EMSG_SOURCE_BUFFER_STATE, 0);
                return;
            }
            continue;
        }
        // The finished clip's duration shifts the times of the next one: after a 10 s clip, a
        // packet at 0.04 s is sent as 10.04 s.
        m_nElapsed += m_pPreview->GetDuration();
        if (OpenNextSource() != 0) {
            ToUser(out, EMSG_SOURCE_DATA_END, EE_START_FAILED);
            *pEnded = true;
            return;
        }
    }
}

void CFormateMp4File::OnTick() {
    if (!m_nTimer || m_bDataEnd) return;
    Outbox out;
    bool ended = false;
    if (m_bDataWanted) {
        // One request buys one batch. The next follows only after the user answers
        // EMSG_SOURCE_BUFFER_STATE with 1, or after a new start or seek.
        m_bDataWanted = 0;
        CAutoLock lock(&m_lock);
        SendBatch(out, &ended);
    } else {
        const uint64_t now = XClock::NowMs();
        // While no data is wanted, the user is asked again at intervals of more than 500 ms.
        if (now - m_nLastRequest > 500) {
            m_nLastRequest = now;
            ToUser(out, EMSG_SOURCE_BUFFER_STATE, 0);
        }
    }
    Send(out);
    // ClosePreview kills the timer, and m_bDataEnd keeps ticks without effect until a start or
    // seek clears it.
    if (ended) {
        ClosePreview();
        m_bDataEnd = 1;
    }
}

// Seeks to a time in the whole list, given in milliseconds. It finds the clip by the durations,
// then reads that clip from its start and drops frames until one reaches the target. The reader
// stays at that place, so later ticks continue with the following frame. On failure the timer
// stays off.
void CFormateMp4File::OnSeekTime(XMSG* pMsg) {
    ClosePreview();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_SET_PLAY_TIME_ABSOLUTE[%d]\n", pMsg->param1);
    m_bDataWanted = 1;
    m_bDataEnd = 0;
    m_nLastRequest = 0;
    const int64_t target = static_cast<int64_t>(pMsg->param1) * 1000;
    Outbox frame;
    int result = EE_FAILED;
    {
        CAutoLock lock(&m_lock);
        m_nCurIndex = 0;
        MeasureDurations();
        int64_t sum = 0;
        // With clips of 10 s and 20 s and a target of 15 s, the first sum (10) is too small, so
        // m_nElapsed becomes 10 s and the second clip is chosen. A target past the total leaves
        // the index at the end, and the reply is 1.
        for (const SEntry& e : m_sources) {
            sum += e.nDuration;
            if (sum >= target) break;
            m_nElapsed = sum;
            ++m_nCurIndex;
        }
        if (OpenNextSource() != 0) {
            result = 1;
        } else {
            for (;;) {
                if (FRAME_INFO* f = m_pPreview->ReadFrame()) {
                    const int64_t t = m_nElapsed + m_pPreview->GetVideoPacketTime();
                    if (t < target) continue;
                    QueueFrame(frame, f, t);
                    result = 0;
                    break;
                }
                // The declared duration may reach the target when no frame does; the search then
                // goes on in the next clip.
                m_nElapsed += m_pPreview->GetDuration();
                if (OpenNextSource() != 0) break;
            }
        }
    }
    Outbox out;
    if (result != 0) {
        Reply(out, pMsg, EMSG_SOURCE_ON_SET_TIME, result);
        Send(out);
        return;
    }
    Send(frame);
    SetObjIntAttr(m_hUser, DECODER_ATTR_CLEAR_QUEUE, 0);
    Reply(out, pMsg, EMSG_SOURCE_ON_SET_TIME, 0);
    Send(out);
    StartTimer();
}

int CFormateMp4File::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_START_GET_DATA:
            OnStart(pMsg);
            return 0;
        case EMSG_STOP_GET_DATA: {
            ClosePreview();
            Outbox out;
            Reply(out, pMsg, EMSG_STOP_GET_DATA, 0);
            Send(out);
            return 0;
        }
        case EMSG_SOURCE_BUFFER_STATE:
            m_bDataWanted = pMsg->param1 == 1;
            return 0;
        case EMSG_SOURCE_CLOSE:
        case EMSG_SOURCE_CLOSE2:
            ClosePreview();
            return 0;
        case EMSG_SOURCE_IGNORED:
        case EMSG_ON_SEEK_TO_POS:
            return 0;
        case EMSG_SOURCE_SEEK_POS: {
            // Answered to whoever asked (the player), not to the decoder.
            Outbox out;
            Reply(out, pMsg, EMSG_SOURCE_ON_SEEK_POS, 0);
            Send(out);
            return 0;
        }
        case EMSG_SET_PLAY_TIME_ABSOLUTE:
            OnSeekTime(pMsg);
            return 0;
        case EMSG_FORMATE_MP4_TICK:
            OnTick();
            return 0;
        default:
            return XWorkBase::OnMsg(pMsg);
    }
}

// ---- the conversion ----

void CFormateMp4File::PostProgress(int nValue) {
    // Progress, error codes and the final result share this one message, told apart by the value;
    // the path goes with it as text.
    const SZString dest = DestFile();
    CAutoRelease<XMSG> m(new XMSG(m_hObject, EMSG_FORMATE_MP4_PROGRESS, nValue, 0, 0, nullptr, dest.c_str()));
    PostMsgToWnd(m_hWnd, m.get());
}

// Writes the pictures of every clip that opens, then the music, then closes the file and reports.
// A run that fails or is stopped leaves no file behind.
int CFormateMp4File::DoWork() {
    // The path this run writes, taken once: a later SetDestFile is for the next run.
    const SZString dest = DestFile();
    unlink(dest.c_str());
    CMediaFile* writer = CreateMediaFile(dest.c_str(), "H264");
    if (!writer || writer->Open() != 0) {
        delete writer;
        PostProgress(EE_CREATE_FILE);
        return EE_CREATE_FILE;
    }
    // The work runs on copies, so the list may be edited meanwhile and the lock is not held for
    // the length of the conversion.
    std::vector<SEntry> sources;
    SZString music;
    {
        CAutoLock lock(&m_lock);
        MeasureDurations();
        sources = m_sources;
        music = m_strMusic;
    }
    const bool withMusic = music.Length() > 0;
    int count = static_cast<int>(sources.size());
    int converted = 0;
    bool anyVideo = false;
    int64_t written = 0;
    int last = -1;
    // With music the pictures fill the first 80 percent and the sound the rest: 300 of 1200 frames
    // gives 300 * 80 / 1200 = 20.
    const int scale = withMusic ? 80 : 100;
    int64_t totalFrames = 0;
    for (const SEntry& e : sources) {
        CFFMPEGFile f(e.path.c_str());
        if (f.Open() == 0) totalFrames += f.GetVideoFrameCount();
    }
    auto progress = [&](int64_t value) {
        const int v = static_cast<int>(value);
        // Many frames map to the same percentage; only a changed value is posted.
        if (v == last) return;
        last = v;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "ToMp4 Progress[%d]\n", v);
        PostProgress(v);
    };
    bool writeFailed = false;
    int64_t clipOut = 0;
    auto write = [&](FRAME_INFO* out) {
        // Only EE_WRITE_FILE stops the run; other results count as a written frame.
        if (writer->WriteFrame(out) == EE_WRITE_FILE) {
            writeFailed = true;
            return;
        }
        ++written;
        ++clipOut;
        progress(totalFrames > 0 ? written * scale / totalFrames : 0);
    };
    for (size_t i = 0; i < sources.size() && IsWorking() && !writeFailed; ++i) {
        CFFMPEGFile src(sources[i].path.c_str());
        // A clip that does not open is skipped but stays in count, so the result can then be at
        // best FORMATE_MP4_SOME.
        if (src.Open() != 0) continue;
        // Without a size set, the first clip that opens decides it for all later ones. The members
        // keep it for the next run too.
        if (m_nOutWidth == 0 || m_nOutHeight == 0) {
            m_nOutWidth = src.GetWidth();
            m_nOutHeight = src.GetHeight();
        }
        SMediaEncodeParam param{};
        param.nFrameRate = src.GetFrameRate();
        param.nBitRate = 0;
        param.nWidth = m_nOutWidth;
        param.nHeight = m_nOutHeight;
        CH264ChangeSize enc(param);
        enc.Open();
        bool ended = false;
        int64_t clipIn = 0;
        clipOut = 0;
        while (IsWorking() && !writeFailed) {
            FRAME_INFO* in = src.ReadFrame();
            if (!in) {
                ended = true;
                break;
            }
            ++clipIn;
            if (FRAME_INFO* out = enc.Convert(in)) write(out);
        }
        // The encoder may hold pictures back, so a clip read to its end is drained here; otherwise
        // its last pictures would be lost.
        while (ended && IsWorking() && !writeFailed) {
            FRAME_INFO* out = enc.Flush();
            if (!out) break;
            write(out);
        }
        // A clip counts as converted when every one of its pictures is in
        // the file; one that gave some of them leaves the work partial.
        if (clipOut > 0) anyVideo = true;
        if (ended && !writeFailed && clipIn > 0 && clipOut == clipIn) ++converted;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "ToMp4 clip[%d] frames in %lld, out %lld\n", static_cast<int>(i),
             static_cast<long long>(clipIn), static_cast<long long>(clipOut));
    }
    if (anyVideo && withMusic && !writeFailed) {
        // The music counts as one more part, so an incomplete one makes converted fall short of
        // count.
        ++count;
        bool complete = false;
        int64_t total = 0;
        for (const SEntry& e : sources) total += e.nDuration;
        int64_t offset = 0;
        // Each pass reads the music from its start again, with offset as the time already covered.
        // For 100 s of video and about 40 s of music, the third pass starts near 80 s and stops
        // some 20 s in.
        while (IsWorking()) {
            CFFMPEGFile mf(music.c_str());
            if (mf.Open() != 0) break;
            const AVCodecParameters* a = mf.GetAudioContext();
            bool any = false, done = false;
            int64_t lastTime = 0;
            while (IsWorking() && a) {
                AVPacket* p = mf.ReadAudioPacket();
                if (!p) break;
                any = true;
                const int64_t t = mf.GetAudioPacketTime(p);
                lastTime = t;
                // The first packet that would start after the pictures end is not written;
                // reaching it is what makes the music complete.
                if (offset + t > total) {
                    complete = done = true;
                    break;
                }
                if (total > 0) progress(scale + (offset + t) * (100 - scale) / total);
                FRAME_INFO f;
                // The frame only borrows the packet's bytes, so it must be written before the next
                // read.
                f.pHeader = p->data;
                f.pContent = p->data;
                f.nFrameLength = static_cast<uint64_t>(p->size);
                f.nLength = f.nFrameLength;
                f.nType = MEDIA_FRAME_AUDIO;
                f.nSubType = a->codec_id;
                f.nEncodeType = 100;
                f.nChannels = a->ch_layout.nb_channels;
                f.nSampleRate = a->sample_rate;
                f.nBitsPerSample = BitsPerSample(a->format);
                if (writer->WriteFrame(&f) == EE_WRITE_FILE) {
                    writeFailed = true;
                    break;
                }
            }
            if (writeFailed) break;
            // A pass that gives no packet, or whose time does not move on,
            // would repeat for ever: the music then ends here, incomplete.
            if (done || !any || lastTime <= 0) break;
            offset += lastTime;
        }
        if (complete) ++converted;
    }
    // The file must be closed before the result is chosen, since closing can itself report that it
    // is not whole.
    if (writer->Close() == EE_WRITE_FILE) writeFailed = true;
    delete writer;
    int result;
    if (writeFailed) {
        // The file could not be written whole (a full disk): nothing is left.
        unlink(dest.c_str());
        result = EE_WRITE_FILE;
    } else if (!anyVideo || !IsWorking()) {
        unlink(dest.c_str());
        // A stop that arrives after the last frame still counts as cancelled, and the file is
        // removed.
        result = !IsWorking() ? EE_MSG_CANCELLED : EE_FAILED;
    } else {
        result = converted == count ? FORMATE_MP4_ALL : FORMATE_MP4_SOME;
    }
    PostProgress(result);
    return result;
}
