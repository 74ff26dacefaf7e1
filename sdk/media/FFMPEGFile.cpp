/*
 * Reads local media files with libavformat, either handing out H.264 video frame by frame or
 * copying a time span of it into a new file. Both classes pass packets through the same Annex B
 * filter helpers and describe the result as a FRAME_INFO that points into a packet they own. In
 * the reader, Open must come before any read, and a frame lasts until the next one is read. The
 * cutter opens, cuts, closes and reports in one DoWork run, posting progress and the final result
 * to its window.
 */
#include "sdk/media/FFMPEGFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "sdk/media/MediaFile.h"
#include "sdk/media/MediaOpen.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"

namespace {

// The Annex B filter for a video stream; null when the stream is not H.264
// or the filter cannot be set up.
AVBSFContext* OpenAnnexBFilter(const AVStream* st) {
    if (!st) return nullptr;
    const AVBitStreamFilter* f = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext* ctx = nullptr;
    if (!f || av_bsf_alloc(f, &ctx) < 0) return nullptr;
    if (avcodec_parameters_copy(ctx->par_in, st->codecpar) < 0) {
        av_bsf_free(&ctx);
        return nullptr;
    }
    // The filter reads its input parameters and time base in av_bsf_init, so both have to be set
    // before it.
    ctx->time_base_in = st->time_base;
    // av_bsf_free also sets ctx to null, so a failed init, as for a codec other than H.264,
    // returns null.
    if (av_bsf_init(ctx) < 0) av_bsf_free(&ctx);
    return ctx;
}

// Runs one packet through the filter into |out| (a new reference); false
// when nothing came out. The input packet keeps its data.
bool FilterPacket(AVBSFContext* bsf, const AVPacket* in, AVPacket* out) {
    av_packet_unref(out);
    if (!bsf || av_packet_ref(out, in) < 0) return false;
    // On success the filter takes over the reference and leaves |out| blank, ready to receive the
    // result. On failure |out| still owns it and must be released here.
    if (av_bsf_send_packet(bsf, out) < 0) {
        av_packet_unref(out);
        av_bsf_flush(bsf);
        return false;
    }
    if (av_bsf_receive_packet(bsf, out) < 0) {
        // Clears whatever the filter still holds, so that the next packet is not refused because
        // of this one.
        av_bsf_flush(bsf);
        return false;
    }
    if (out->size < 1) {
        av_packet_unref(out);
        return false;
    }
    return true;
}

int SubTypeOf(const AVPacket* p) {
    return p->flags == AV_PKT_FLAG_KEY ? MEDIA_FRAME_KEY : MEDIA_FRAME_P;
}

// A packet's presentation and decoding times in microseconds into the
// frame (FRAME_NO_TIME where the file gives none).
void SetTimes(FRAME_INFO* f, const AVPacket* p, AVRational timeBase) {
    const AVRational us = {1, 1000000};
    // The unknown marker is the smallest int64 and would rescale to a meaningless negative time,
    // so it is tested first. A pts of 90000 in units of 1/90000 becomes 1000000.
    f->nPtsUs = p->pts == AV_NOPTS_VALUE ? FRAME_NO_TIME : av_rescale_q(p->pts, timeBase, us);
    f->nDtsUs = p->dts == AV_NOPTS_VALUE ? FRAME_NO_TIME : av_rescale_q(p->dts, timeBase, us);
}

}  // namespace

// ---- CFFMPEGFile ----

CFFMPEGFile::CFFMPEGFile(const char* szPath) : m_strPath(szPath) {}

CFFMPEGFile::~CFFMPEGFile() {
    Close();
}

int CFFMPEGFile::Open() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CFFMPEGFile::Open[%s]\n", m_strPath.c_str());
    // Allows opening again, and resets the stream indexes to -1, which the search below takes as
    // "not found yet".
    Close();
    m_nFrameCount = 0;
    m_nFrameRate = 0;
    if (OpenLocalMediaInput(&m_pFormat, m_strPath.c_str(), kMediaFormatsClipOrMusic) < 0) {
        m_pFormat = nullptr;
        XLog(XLOG_WARN, 0, "SDK_LOG", "[SubMp4]open input file Error\n");
        return EE_OPEN_FILE;
    }
    av_dump_format(m_pFormat, 0, m_strPath.c_str(), 0);
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) {
        XLog(XLOG_WARN, 0, "SDK_LOG", "[SubMp4]Could not find stream information\n");
        Close();
        return EE_FAILED;
    }
    // The first stream of each kind wins. A video stream without a size is passed over, so a
    // chosen one has a positive width and height.
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i) {
        AVStream* st = m_pFormat->streams[i];
        AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && m_nAudioIndex < 0) {
            m_nAudioIndex = static_cast<int>(i);
            m_pAudioStream = st;
            m_pAudioCtx = par;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && m_nVideoIndex < 0 && par->width > 0 &&
                   par->height > 0) {
            m_nVideoIndex = static_cast<int>(i);
            m_pVideoStream = st;
            m_pVideoCtx = par;
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && m_nSubtitleIndex < 0) {
            m_nSubtitleIndex = static_cast<int>(i);
            m_pSubtitleCtx = par;
        }
    }
    // Null without H.264 video. Open still succeeds and packets can be read, but ReadFrame then
    // returns null.
    m_pFilter = OpenAnnexBFilter(m_pVideoStream);
    m_pPacket = av_packet_alloc();
    m_pAnnexB = av_packet_alloc();
    return 0;
}

// Can be called repeatedly, as the pointers are null after the first time. The stream and
// parameter pointers belong to m_pFormat and have to be cleared along with it.
int CFFMPEGFile::Close() {
    if (m_pFormat) avformat_close_input(&m_pFormat);
    m_pFormat = nullptr;
    if (m_pFilter) av_bsf_free(&m_pFilter);
    av_packet_free(&m_pPacket);
    av_packet_free(&m_pAnnexB);
    m_pVideoStream = m_pAudioStream = nullptr;
    m_pVideoCtx = m_pAudioCtx = m_pSubtitleCtx = nullptr;
    m_nVideoIndex = m_nAudioIndex = m_nSubtitleIndex = -1;
    return 0;
}

int CFFMPEGFile::GetWidth() {
    return m_pVideoCtx ? m_pVideoCtx->width : 0;
}

int CFFMPEGFile::GetHeight() {
    return m_pVideoCtx ? m_pVideoCtx->height : 0;
}

// In microseconds, the unit libavformat uses for a file's duration; 0 when unknown.
int64_t CFFMPEGFile::GetDuration() {
    if (!m_pFormat || m_pFormat->duration == AV_NOPTS_VALUE) return 0;
    return m_pFormat->duration;
}

// Whole frames per second, rounded down: 30000/1001 gives 29. A missing rate or one below 1 gives
// 25, which is not stored, while a rate that was found is kept until the next Open.
int CFFMPEGFile::GetFrameRate() {
    if (m_nFrameRate != 0) return m_nFrameRate;
    int rate = 0;
    if (m_pVideoStream && m_pVideoStream->avg_frame_rate.den >= 1)
        rate = m_pVideoStream->avg_frame_rate.num / m_pVideoStream->avg_frame_rate.den;
    if (rate <= 0) return 25;
    m_nFrameRate = rate;
    return rate;
}

// Taken from the container's header, not counted; 0 when the header does not tell.
int CFFMPEGFile::GetVideoFrameCount() {
    if (!m_pVideoStream || m_pVideoStream->nb_frames <= 0) return 0;
    return static_cast<int>(m_pVideoStream->nb_frames);
}

int CFFMPEGFile::GetAudioFrameCount() {
    if (!m_pAudioStream || m_pAudioStream->nb_frames <= 0) return 0;
    return static_cast<int>(m_pAudioStream->nb_frames);
}

// The same packet is reused for each read, so the one returned before loses its data. Null stands
// for the end of the file as well as for a read error.
AVPacket* CFFMPEGFile::ReadPacket() {
    if (!m_pFormat || !m_pPacket) return nullptr;
    av_packet_unref(m_pPacket);
    if (av_read_frame(m_pFormat, m_pPacket) < 0) return nullptr;
    return m_pPacket;
}

AVPacket* CFFMPEGFile::ReadVideoPacket() {
    // Without this test the loop would run through the whole file, as no packet has a negative
    // stream index.
    if (m_nVideoIndex < 0) return nullptr;
    // Packets of other streams met on the way are dropped, and a later ReadAudioPacket does not
    // see them.
    while (AVPacket* p = ReadPacket())
        if (p->stream_index == m_nVideoIndex) return p;
    return nullptr;
}

AVPacket* CFFMPEGFile::ReadAudioPacket() {
    if (m_nAudioIndex < 0) return nullptr;
    while (AVPacket* p = ReadPacket())
        if (p->stream_index == m_nAudioIndex) return p;
    return nullptr;
}

int64_t CFFMPEGFile::PacketTime(AVPacket* p, AVStream* st) {
    if (!p || !st || !m_pFormat) return 0;
    // AV_NOPTS_VALUE is negative: unknown times and durations give 0 too.
    if (p->dts <= 0 || st->duration <= 0 || p->pts == AV_NOPTS_VALUE || m_pFormat->duration <= 0) return 0;
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    // Scales by the ratio of the two durations to get microseconds. With start 0, a pts of 90000
    // in a stream 900000 units long and a file of 10000000 us gives 1000000. The product needs 128
    // bits: a day into a day-long 90 kHz stream it is about 6.7e20, beyond int64.
    const __int128 t = static_cast<__int128>(p->pts + start) * m_pFormat->duration / st->duration;
    return static_cast<int64_t>(t);
}

int64_t CFFMPEGFile::GetAudioPacketTime(AVPacket* pPacket) {
    return PacketTime(pPacket, m_pAudioStream);
}

// Uses the packet read last, so it has to follow a video read directly.
int64_t CFFMPEGFile::GetVideoPacketTime() {
    return PacketTime(m_pPacket, m_pVideoStream);
}

// Returns the one m_frame, whose pointers lead into m_pAnnexB: both are overwritten by the next
// call, and Close frees the bytes. Null means the end of the file, a read error or a packet from
// which the filter made nothing.
FRAME_INFO* CFFMPEGFile::ReadFrame() {
    AVPacket* p = ReadVideoPacket();
    if (!p) return nullptr;
    if (!FilterPacket(m_pFilter, p, m_pAnnexB)) return nullptr;
    FRAME_INFO& f = m_frame;
    f.pHeader = m_pAnnexB->data;
    f.pContent = m_pAnnexB->data;
    f.nFrameLength = static_cast<uint64_t>(m_pAnnexB->size);
    f.nLength = f.nFrameLength;
    f.nType = MEDIA_FRAME_VIDEO;
    f.nSubType = SubTypeOf(p);
    f.nEncodeType = MEDIA_ENC_VIDEO;
    f.nWidth = GetWidth();
    f.nHeight = GetHeight();
    f.nFrameRate = GetFrameRate();
    f.nYear = f.nMonth = f.nDay = f.nHour = f.nMinute = f.nSecond = 0;
    // Microseconds to milliseconds; the microsecond times go into the frame separately through
    // SetTimes.
    f.nTimeStamp = static_cast<uint64_t>(GetVideoPacketTime() / 1000);
    SetTimes(&f, p, m_pVideoStream->time_base);
    // Frames of 100 bytes or less are returned but not counted.
    if (f.nFrameLength > 100) ++m_nFrameCount;
    return &f;
}

// ---- CSubMp4File ----

CSubMp4File::CSubMp4File(int hWnd, const char* szSrc, const char* szDest, int64_t nBeginMs, int64_t nEndMs,
                         int nSeq)
    : XWorkBase(hWnd, 0, nullptr, 1),
      m_strSrc(szSrc),
      m_strDest(szDest),
      m_nBegin(nBeginMs),
      m_nEnd(nEndMs),
      m_nSeq(nSeq) {}

CSubMp4File::~CSubMp4File() {
    // The thread has to be joined before CloseAll, which frees the input, packet and writer that
    // Cut works with.
    StopWork();
    m_workThread.Join();
    CloseAll();
}

// Progress percentages and the final result share this message and the same argument.
void CSubMp4File::Post(int nValue) {
    CAutoRelease<XMSG> m(new XMSG(m_hObject, EMSG_CUT_MP4_PROGRESS, nValue, 0, 0, nullptr, m_strDest.c_str(),
                                  nullptr, m_nSeq));
    PostMsgToWnd(m_hWnd, m.get());
}

// A failure returns without cleaning up: DoWork calls CloseAll in either case, and that copes with
// a half-opened state.
int CSubMp4File::OpenAll() {
    m_nVideoIndex = m_nAudioIndex = m_nSubtitleIndex = -1;
    m_pVideoCtx = nullptr;
    if (OpenLocalMediaInput(&m_pFormat, m_strSrc.c_str(), kMediaFormatsClip) < 0) {
        m_pFormat = nullptr;
        XLog(XLOG_WARN, 0, "SDK_LOG", "[SubMp4]open input file Error\n");
        return EE_OPEN_FILE;
    }
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) {
        XLog(XLOG_WARN, 0, "SDK_LOG", "[SubMp4]Could not find stream information\n");
        return EE_FAILED;
    }
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i) {
        AVStream* st = m_pFormat->streams[i];
        const int type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO && m_nAudioIndex < 0) {
            m_nAudioIndex = static_cast<int>(i);
        } else if (type == AVMEDIA_TYPE_VIDEO && m_nVideoIndex < 0) {
            m_nVideoIndex = static_cast<int>(i);
            m_pVideoCtx = st->codecpar;
            const AVRational r = st->avg_frame_rate;
            if (r.den > 0) m_nFrameRate = r.num / r.den;
            // Covers a missing rate as well as one that the integer division brought down to 0.
            if (m_nFrameRate < 1) m_nFrameRate = 25;
        } else if (type == AVMEDIA_TYPE_SUBTITLE && m_nSubtitleIndex < 0) {
            m_nSubtitleIndex = static_cast<int>(i);
        }
    }
    m_pPacket = av_packet_alloc();
    if (m_nVideoIndex >= 0) m_pFilter = OpenAnnexBFilter(m_pFormat->streams[m_nVideoIndex]);
    // An old file of that name is removed so that the writer does not start on its contents.
    unlink(m_strDest.c_str());
    m_pWriter = CreateMediaFile(m_strDest.c_str(), "H264");
    if (!m_pWriter) return EE_FAILED;
    return m_pWriter->Open();
}

int CSubMp4File::Cut() {
    if (!m_pFormat || !m_pWriter || m_nVideoIndex < 0 || !m_pVideoCtx || m_nBegin < 0 || m_nEnd < 0)
        return EE_FAILED;
    AVStream* st = m_pFormat->streams[m_nVideoIndex];
    const AVRational us = {1, 1000000};
    // Milliseconds become stream units, to compare directly with pts and dts: 2000 ms in a 1/90000
    // time base is 180000.
    const int64_t begin = av_rescale_q(m_nBegin * 1000, us, st->time_base);
    const int64_t end = av_rescale_q(m_nEnd * 1000, us, st->time_base);
    // A frame seek finds the first key frame at or after the begin; past the
    // last key frame it fails and reading would start at the file's start,
    // so the cut then starts at the key frame before the begin.
    if (av_seek_frame(m_pFormat, m_nVideoIndex, begin, AVSEEK_FLAG_FRAME) < 0)
        av_seek_frame(m_pFormat, m_nVideoIndex, begin, AVSEEK_FLAG_BACKWARD);
    AVPacket* out = av_packet_alloc();
    bool first = true;
    int64_t start = 0, span = 1;
    int last = 0;
    // Pictures shown after the end are kept back: they go in only when a
    // picture of the span follows them in decoding order (a B-frame may
    // refer to them); those at the end are left out.
    std::vector<AVPacket*> after;
    // Also run after the loop, because the loop can end with clones still held here.
    auto dropAfter = [&after] {
        for (AVPacket* a : after) av_packet_free(&a);
        after.clear();
    };
    int result = CUT_MP4_DONE;
    auto writePacket = [&](const AVPacket* pkt) {
        // A packet the filter makes nothing of is skipped and does not fail the cut.
        if (!FilterPacket(m_pFilter, pkt, out)) return;
        FRAME_INFO f;
        f.pHeader = out->data;
        f.pContent = out->data;
        f.nFrameLength = static_cast<uint64_t>(out->size);
        f.nLength = f.nFrameLength;
        f.nType = MEDIA_FRAME_VIDEO;
        f.nEncodeType = MEDIA_ENC_VIDEO;
        f.nSubType = SubTypeOf(pkt);
        f.nWidth = m_pVideoCtx->width;
        f.nHeight = m_pVideoCtx->height;
        f.nFrameRate = m_nFrameRate;
        f.SetTime(XClock::WallMs());
        SetTimes(&f, pkt, st->time_base);
        // Sets the shared result, which ends the reading loop at its next test. Other return
        // values let the cut go on.
        if (m_pWriter->WriteFrame(&f) == EE_WRITE_FILE) result = EE_WRITE_FILE;
        if (out->size >= 5)
            XTrace("Packet:%02x %02x %02x %02x %02x\n", out->data[0], out->data[1], out->data[2],
                   out->data[3], out->data[4]);
        // The frame points into |out|, so its data may go only after WriteFrame has returned.
        av_packet_unref(out);
    };
    while (IsWorking() && result == CUT_MP4_DONE) {
        av_packet_unref(m_pPacket);
        // The end of the file and a read error both end the loop and leave the result as it is.
        if (av_read_frame(m_pFormat, m_pPacket) < 0) break;
        if (m_pPacket->stream_index != m_nVideoIndex) continue;
        const int64_t ts = m_pPacket->pts;
        // In decoding order nothing after this can be shown within the span.
        if (m_pPacket->dts != AV_NOPTS_VALUE && m_pPacket->dts > end) break;
        // Say the end is 300 and a P picture shown at 400 is decoded before a B picture shown at
        // 250. The P is kept back, then written just ahead of the B. If no picture of the span
        // follows, it is dropped.
        if (ts > end) {
            if (first) break;
            // A reference of its own is needed, since m_pPacket is emptied before the next read.
            AVPacket* kept = av_packet_clone(m_pPacket);
            if (!kept) break;
            after.push_back(kept);
            continue;
        }
        // Kept packets go first, which preserves the decoding order.
        for (AVPacket* a : after) writePacket(a);
        dropAfter();
        if (first) {
            first = false;
            // Progress counts from the first picture really written, which the seek may have
            // placed away from the asked begin.
            start = ts;
            span = end - start;
            // Happens when the first picture lies exactly on the end. Twice the start is still 0
            // for a start of 0, hence the test before dividing.
            if (span < 1) span = 2 * start;
        }
        if (span != 0) {
            // With start 90000 and end 990000, a picture at 540000 gives 50. B pictures make ts go
            // back and forth, so a posted value can be lower than the one before; one earlier than
            // the start by a percent or more gives a negative value and is not posted.
            const int64_t progress = (ts - start) * 100 / span;
            if (progress >= 0 && progress <= 100 && progress != last) {
                last = static_cast<int>(progress);
                Post(last);
            }
        }
        XTrace("%lld---%d\n", static_cast<long long>(ts), static_cast<int>(m_pPacket->duration));
        writePacket(m_pPacket);
    }
    dropAfter();
    av_packet_free(&out);
    return result;
}

// Returns the writer's Close result, or 0 without a writer. The destructor calls it again after
// DoWork and then finds only null pointers.
int CSubMp4File::CloseAll() {
    if (m_pFormat) avformat_close_input(&m_pFormat);
    m_pFormat = nullptr;
    m_pVideoCtx = nullptr;
    if (m_pFilter) av_bsf_free(&m_pFilter);
    av_packet_free(&m_pPacket);
    int r = 0;
    if (m_pWriter) {
        r = m_pWriter->Close();
        delete m_pWriter;
    }
    m_pWriter = nullptr;
    return r;
}

int CSubMp4File::DoWork() {
    int ret = OpenAll();
    // An error from OpenAll skips the cut and remains the reported result, even if closing fails
    // too.
    if (ret == 0) ret = Cut();
    // A cut whose file could not be written whole (a full disk) fails.
    if (CloseAll() == EE_WRITE_FILE && ret == CUT_MP4_DONE) ret = EE_WRITE_FILE;
    // Comes after CloseAll, so the writer has let go of the file before its name is removed.
    if (ret != CUT_MP4_DONE) unlink(m_strDest.c_str());
    // Posted last, so that the receiver finds the file already closed or removed.
    Post(ret);
    return ret;
}
