/*
 * Turns chunks of transport-stream bytes into video frame messages for one decoder. PushData, in
 * its caller's thread, checks and unmasks a chunk and appends it to the byte queue; the thread
 * started by the constructor reads that queue through libavformat's custom input (ReadPacket) and
 * posts the packets of the chosen video stream to m_hDecoder. The reader sleeps on m_waitCond
 * while the queue is empty. The libavformat objects are the reader's until Stop has joined it, and
 * clearing m_bRunning is what ends its waits, reads and retries.
 */
#include "sdk/media/Demuxer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "sdk/device/DataCenter.h"
#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"

namespace {

constexpr int kPacket = 188;
constexpr int kCheckedMin = 3 * kPacket;  // the third packet may be scrambled
constexpr int kIOBufferSize = 32768;
constexpr int kProbeBytes = 8192;

// Wall-clock second of the last PushData log line, shared by all demuxers.
std::atomic<int64_t> g_nLastPushLog{0};

// Frames posted before the decoder's worker is woken for them, at most.
constexpr int kFramesPerWake = 16;

// Holds back the wake-up of the decoder's worker while the frames of the
// bytes already queued are posted (at most kFramesPerWake of them), so that
// a segment's burst of frames wakes it a few times instead of once a frame.
// The frames are in the decoder's queue at once; only the wake waits.
class CFrameWake {
public:
    CFrameWake() = default;
    // A copy would end the same hold a second time, so Begin and End would no longer pair up.
    CFrameWake(const CFrameWake&) = delete;
    CFrameWake& operator=(const CFrameWake&) = delete;
    // Ends a hold still open on any way out of the scope, such as the return in StartReadFrame's
    // loop.
    ~CFrameWake() { Give(); }

    // Called before a frame is posted.
    void Posting() {
        // One hold covers a whole batch: of 20 frames, the 17th call ends the first hold and opens
        // a second, which Give ends after the 20th.
        if (m_nHeld == kFramesPerWake) Give();
        if (m_nHeld++ == 0) CRunDriver::BeginDeferWake();
    }
    // Wakes the worker for the frames posted so far.
    void Give() {
        if (m_nHeld == 0) return;
        m_nHeld = 0;
        CRunDriver::EndDeferWake();
    }

private:
    int m_nHeld = 0;
};

// The bytes of one demultiplexed packet: its buffer is libavformat's,
// shared rather than copied, and freed with the last reference.
class CPacketData : public XData {
public:
    explicit CPacketData(AVPacket* pkt) : XData(SForeignBytes{}), m_pPacket(av_packet_alloc()) {
        // Moving the reference leaves |pkt| blank, so a caller must read its flags and times
        // before constructing this object.
        if (m_pPacket && av_packet_make_refcounted(pkt) == 0) {
            av_packet_move_ref(m_pPacket, pkt);
            m_pBuf = reinterpret_cast<char*>(m_pPacket->data);
            m_nLen = static_cast<unsigned int>(m_pPacket->size);
        }
    }
    ~CPacketData() override {
        m_pBuf = nullptr;  // not ours to delete
        av_packet_free(&m_pPacket);
    }

private:
    AVPacket* m_pPacket;
};

}  // namespace

// ---- XDataBuffer ----

XDataBuffer::~XDataBuffer() {
    Clear();
}

void XDataBuffer::AppendData(XData* p) {
    if (!p) return;
    CAutoLock lock(&m_lock);
    m_blocks.emplace_back(p);
    m_nTotal += p->m_nLen;
}

// Copies across block borders and returns what there was, 0 when empty. With blocks of 10 and 20
// bytes, a read of 15 drops the first block and leaves m_nHeadUsed at 5 and the total at 15.
int XDataBuffer::ReadData(uint8_t* out, int n) {
    if (!out || n <= 0) return 0;
    CAutoLock lock(&m_lock);
    int copied = 0;
    while (copied < n && !m_blocks.empty()) {
        XData* head = m_blocks.front().get();
        const uint32_t left = head->m_nLen - m_nHeadUsed;
        const uint32_t k = std::min<uint32_t>(left, static_cast<uint32_t>(n - copied));
        memcpy(out + copied, head->m_pBuf + m_nHeadUsed, k);
        copied += static_cast<int>(k);
        // A used-up block goes at once, and an empty one too (k and left are both 0), so the loop
        // cannot stall on it.
        if (k == left) {
            m_blocks.pop_front();
            m_nHeadUsed = 0;
        } else {
            m_nHeadUsed += k;
        }
    }
    m_nTotal -= copied;
    return copied;
}

void XDataBuffer::Clear() {
    CAutoLock lock(&m_lock);
    m_blocks.clear();
    // The offset belongs to the dropped front block; kept, it would skip the start of the next
    // block appended.
    m_nHeadUsed = 0;
    m_nTotal = 0;
}

int64_t XDataBuffer::GetTotal() {
    CAutoLock lock(&m_lock);
    return m_nTotal;
}

// ---- CDemuxer ----

CDemuxer::CDemuxer(int hDecoder) : m_hDecoder(hDecoder) {
    m_thread.CreateThread(ThreadProc, this, 0);
}

CDemuxer::~CDemuxer() {
    Stop();
    // Nothing runs any more: what the thread did not free goes now.
    Close();
    av_packet_free(&m_pPacket);
    Clear();
}

// PushData looks up the password hash by this serial and takes no lock for it, so set it before
// the first chunk is pushed.
void CDemuxer::SetDevSN(const char* szSerial) {
    m_strSerial = szSerial ? szSerial : "";
}

// Adds the first 64 bytes of the hash, padded with zeros, as 32 little-endian 16-bit words and
// gives the low 16 bits of the sum, low byte first. "abcd" is 0x6261 + 0x6463 = 0xC6C4, giving C4
// C6.
void CDemuxer::CheckBytes(const char* szHash, uint8_t out[2]) {
    uint8_t area[64] = {};
    if (szHash) memcpy(area, szHash, strnlen(szHash, sizeof(area)));
    uint32_t sum = 0;
    for (int i = 0; i < 64; i += 2) sum += static_cast<uint32_t>(area[i] | area[i + 1] << 8);
    out[0] = static_cast<uint8_t>(sum);
    out[1] = static_cast<uint8_t>(sum >> 8);
}

int CDemuxer::PushData(XData* pChunk) {
    // The control bytes read below lie at offsets 180 to 183, inside the first packet.
    if (!pChunk || !pChunk->m_pBuf || pChunk->m_nLen < kPacket) return EE_FAILED;
    uint8_t* c = reinterpret_cast<uint8_t*>(pChunk->m_pBuf);
    // A value from 1 to 119 is taken as the frame rate and goes before both the stream's own and
    // the measured rate; other values leave the last one in force.
    if (c[182] >= 1 && c[182] <= 119) m_nDataRate = c[182];
    // The password is checked only when neither check byte is 0xFF and the low half of byte 183 is
    // 0x0E. A pair equal to the one worked out last passes without a new lookup.
    if (c[180] != 0xFF && c[181] != 0xFF && (c[183] & 0x0F) == 0x0E &&
        (c[180] != m_check[0] || c[181] != m_check[1])) {
        // m_nAttempts lasts from chunk to chunk: after two failed comparisons, a chunk whose pair
        // still differs is refused without asking the data center again.
        if (m_nAttempts >= 2) return EDEMUX_PASSWORD_CHECK;
        while (m_nAttempts < 2) {
            SZString hash;
            if (CDataCenter* center = CDataCenter::Instance()) {
                // The first attempt takes the hash as the data center has it, the second asks for
                // an updated one. A match leaves the count alone, so the same source is asked
                // again when the pair changes.
                if (m_nAttempts == 0)
                    center->GetDevPassHash(hash, m_strSerial.c_str());
                else
                    center->UpdateDevPassHash(hash, m_strSerial.c_str());
            }
            CheckBytes(hash.c_str(), m_check);
            if (m_check[0] == c[180] && m_check[1] == c[181]) break;
            ++m_nAttempts;
        }
        if (m_nAttempts >= 2) return EDEMUX_PASSWORD_CHECK;
    }
    // The unmasking below writes up to offset 563, so three whole packets are needed. A shorter
    // chunk is not queued, though its rate byte has already been taken.
    if (pChunk->m_nLen < kCheckedMin) return EE_FAILED;
    if ((c[183] >> 4) == 0x0E) {
        // Works in place on bytes 376 to 563 of the caller's chunk. XOR undoes itself, so a chunk
        // must go through here only once.
        const uint8_t mask = static_cast<uint8_t>(DeploySettings().dssScrambleMask);
        for (int i = 2 * kPacket; i < 3 * kPacket; ++i) c[i] ^= mask;
    }
    const int64_t sec = static_cast<int64_t>(XClock::WallMs() / 1000);
    // The exchange lets only the first call that sees a new second write the line.
    if (g_nLastPushLog.exchange(sec) != sec) XLog(XLOG_TRACE, 0, "SDK_LOG", "\"%s\"", "CDemuxer::PushData");
    AppendData(pChunk);
    // A reader that found the queue empty waits for this chunk.
    { std::lock_guard<std::mutex> g(m_waitMutex); }
    // The chunk went in under the queue's lock, not m_waitMutex. Taking that mutex once before
    // notifying closes the gap between a waiter's check of the queue and its sleep, in which the
    // wake-up would be lost.
    m_waitCond.notify_all();
    return 0;
}

// The flags change under m_waitMutex so that a waiter about to sleep cannot miss them. The join
// returns once the reader has left its wait or its libavformat call, which Interrupted and
// ReadPacket cut short.
void CDemuxer::Stop() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", "Stop");
    {
        std::lock_guard<std::mutex> g(m_waitMutex);
        m_bRunning = false;
        m_bOpen = false;
    }
    m_waitCond.notify_all();
    m_thread.Join();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CDemuxer::Stop111111111111111111\n");
}

// Returns false when stopped, even with bytes queued. The predicate takes the queue's lock inside
// m_waitMutex; PushData holds the two one after the other, so the order cannot clash.
bool CDemuxer::WaitForData() {
    std::unique_lock<std::mutex> lk(m_waitMutex);
    m_waitCond.wait(lk, [this] { return !m_bRunning.load() || GetTotal() > 0; });
    return m_bRunning.load();
}

// Only Stop shortens this pause: a new chunk notifies too, but the predicate then sends the thread
// back to sleep.
bool CDemuxer::WaitMs(int nMs) {
    std::unique_lock<std::mutex> lk(m_waitMutex);
    XClock::WaitFor(m_waitCond, lk, nMs, [this] { return !m_bRunning.load(); });
    return m_bRunning.load();
}

void* CDemuxer::ThreadProc(void* pArg) {
    static_cast<CDemuxer*>(pArg)->StartReadFrame();
    return nullptr;
}

int CDemuxer::ReadPacket(void* opaque, uint8_t* pBuf, int nSize) {
    auto* d = static_cast<CDemuxer*>(opaque);
    // Only Stop ends the input: libavformat keeps an end of file for good.
    if (!d->m_bRunning) return AVERROR_EOF;
    int total = 0;
    // ReadData already crosses blocks; going round again picks up chunks appended in the meantime.
    while (total < nSize) {
        const int k = d->ReadData(pBuf + total, nSize - total);
        if (k <= 0) break;
        total += k;
    }
    // An empty queue reads 0: this read ends, the next one finds new data.
    if (total > 0) XLog(XLOG_DEBUG, 0, "SDK_LOG", "nReadSize %d\n", total);
    return total;
}

// libavformat asks this during long operations and gives up on a nonzero answer, so Stop need not
// wait for opening or probing to finish.
int CDemuxer::Interrupted(void* opaque) {
    return static_cast<CDemuxer*>(opaque)->m_bRunning ? 0 : 1;
}

int CDemuxer::Open() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", "Open");
    m_bOpen = true;
    if (!m_pIOBuf && !m_pIO) {
        m_pIOBuf = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
        if (!m_pIOBuf) return -1;
    }
    if (!m_pIO) {
        // No write and no seek callback: the input can only be read forward.
        m_pIO = avio_alloc_context(m_pIOBuf, kIOBufferSize, 0, this, ReadPacket, nullptr, nullptr);
        if (!m_pIO) {
            fprintf(stderr, "avio alloc failed!\n");
            Close();
            return -1;
        }
        // The context owns the buffer from here on (and may replace it).
        m_pIOBuf = nullptr;
    }
    if (av_probe_input_buffer(m_pIO, &m_pInFormat, nullptr, nullptr, 0, kProbeBytes) < 0 || !m_pInFormat) {
        fprintf(stderr, "probe failed!\n");
        // The input context stays for the next attempt, unlike in the failures below, where Close
        // frees it.
        return -1;
    }
    XTrace("probe success!\n");
    XTrace("format: %s[%s]\n", m_pInFormat->name, m_pInFormat->long_name ? m_pInFormat->long_name : "");
    // Allocated by hand because the input context and the interrupt callback must be in place
    // before avformat_open_input starts reading.
    m_pFormat = avformat_alloc_context();
    if (!m_pFormat) {
        fprintf(stderr, "avformat open failed.\n");
        Close();
        return -1;
    }
    m_pFormat->pb = m_pIO;
    m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_pFormat->interrupt_callback.callback = Interrupted;
    m_pFormat->interrupt_callback.opaque = this;
    if (avformat_open_input(&m_pFormat, nullptr, m_pInFormat, nullptr) < 0) {
        // avformat_open_input has freed the context.
        m_pFormat = nullptr;
        fprintf(stderr, "avformat open failed.\n");
        Close();
        return -1;
    }
    XTrace("open stream success!\n");
    // Reads ahead to fill in the codec parameters; ChooseStreams needs the picture size from them.
    if (avformat_find_stream_info(m_pFormat, nullptr) < 0) {
        fprintf(stderr, "could not fine stream.\n");
        Close();
        return -1;
    }
    av_dump_format(m_pFormat, 0, "", 0);
    m_nStartTime = XClock::NowMs();
    return 0;
}

// The format context goes first because it reads through m_pIO, and the two parameter pointers
// point into it. Each step accepts what is already gone, so it can be called again after a failed
// Open or from the destructor. Queued bytes stay.
void CDemuxer::Close() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "%s00000000000\n", "Close");
    m_bOpen = false;
    if (m_pFormat) avformat_close_input(&m_pFormat);
    m_pVideoPar = nullptr;
    m_pAudioPar = nullptr;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "%s111111111111111111\n", "Close");
    if (m_pIO) {
        // Freed through the context, since libavformat may have replaced the buffer. m_pIOBuf
        // still holds one only if no context could be made for it.
        av_freep(&m_pIO->buffer);
        avio_context_free(&m_pIO);
    }
    av_freep(&m_pIOBuf);
    m_pInFormat = nullptr;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CDemuxer::Close\n");
}

// Takes the average rate, else the base rate, else the last rate remembered in *pStreamRate. The
// division drops the fraction: 30000/1001 gives 29. A result of 0, as from 1/2, does not try the
// next source but goes to the guess by width.
int CDemuxer::RateFromStream(int avgNum, int avgDen, int baseNum, int baseDen, int nWidth, int* pStreamRate) {
    int rate = 0;
    if (avgNum > 0 && avgDen > 0)
        rate = avgNum / avgDen;
    else if (baseNum > 0 && baseDen > 0)
        rate = baseNum / baseDen;
    else
        rate = *pStreamRate;
    if (rate > 0) *pStreamRate = rate;
    if (rate > 0) return rate;
    return nWidth <= 704 ? 10 : 1;
}

// Picks the first audio stream and the first video stream with a known size. Without such a video
// stream the index stays -1, which no packet matches, so no frame is posted. The parameter
// pointers hold until Close.
void CDemuxer::ChooseStreams() {
    m_nVideoIndex = -1;
    m_pVideoPar = nullptr;
    m_nAudioIndex = -1;
    m_pAudioPar = nullptr;
    AVStream* video = nullptr;
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i) {
        AVStream* st = m_pFormat->streams[i];
        AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && m_nAudioIndex < 0) {
            m_nAudioIndex = static_cast<int>(i);
            m_pAudioPar = par;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && !video && par->width > 0 && par->height > 0) {
            video = st;
            m_nVideoIndex = static_cast<int>(i);
            m_pVideoPar = par;
        }
    }
    if (video) {
        m_nRate =
            RateFromStream(video->avg_frame_rate.num, video->avg_frame_rate.den, video->r_frame_rate.num,
                           video->r_frame_rate.den, video->codecpar->width, &m_nStreamRate);
    } else {
        m_nRate = m_nStreamRate > 0 ? m_nStreamRate : 10;
    }
}

void CDemuxer::PostFrame(AVPacket* pkt, uint64_t* pFrameTime) {
    // Read now, because CPacketData takes over the packet's contents.
    const int flags = pkt->flags;
    const int64_t pts = pkt->pts, dts = pkt->dts;
    auto* data = new CPacketData(pkt);
    if (!data->m_pBuf) {
        delete data;
        return;
    }
    auto* f = new FRAME_INFO(data);
    f->nFrameLength = data->m_nLen;
    f->nLength = f->nFrameLength;
    f->pContent = f->pHeader;
    f->nType = MEDIA_FRAME_VIDEO;
    f->nEncodeType = MEDIA_ENC_VIDEO;
    f->nSubType = flags == AV_PKT_FLAG_KEY ? MEDIA_FRAME_KEY : MEDIA_FRAME_P;
    const bool sized = m_pVideoPar && m_pVideoPar->width >= 1 && m_pVideoPar->height >= 1;
    f->nWidth = sized ? m_pVideoPar->width : 1920;
    f->nHeight = sized ? m_pVideoPar->height : 1080;
    const int rate = m_nRate;
    f->nFrameRate = rate;
    // Frame times are counted, not taken from the stream: 25 a second adds 40 ms a frame, 30 adds
    // 33. With a rate of 0 the time stands still.
    if (rate > 0) *pFrameTime += static_cast<uint64_t>(1000 / rate);
    f->SetTime(*pFrameTime);
    // The stream's own times go with the frame (B-frames keep their order
    // when it is recorded).
    if (m_nVideoIndex >= 0 && m_pFormat && m_nVideoIndex < static_cast<int>(m_pFormat->nb_streams)) {
        const AVRational tb = m_pFormat->streams[m_nVideoIndex]->time_base;
        const AVRational us = {1, 1000000};
        // Both times or neither are passed on. In a transport stream's 1/90000 time base, a pts of
        // 3600 becomes 40000 microseconds.
        if (pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE) {
            f->nPtsUs = av_rescale_q(pts, tb, us);
            f->nDtsUs = av_rescale_q(dts, tb, us);
        }
    }
    PostMsg(m_hDecoder,
            new XMSG(-1, EMSG_SOURCE_FRAME, static_cast<int>(f->nFrameLength), 0, 0, nullptr, nullptr, f, 0,
                     0, static_cast<int64_t>(reinterpret_cast<intptr_t>(f->pHeader))));
}

void CDemuxer::StartReadFrame() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", "StartReadFrame");
    // Set once, outside the loop, so that frame times run on if the stream is opened again.
    uint64_t frameTime = XClock::WallMs();
    m_nStartTime = XClock::NowMs();
    if (!m_pPacket) m_pPacket = av_packet_alloc();
    while (m_bRunning && m_pPacket) {
        // Opening fails until enough of the stream has come to recognise it, so it is tried every
        // 200 ms until Stop.
        while (Open() != 0) {
            if (!WaitMs(200)) {
                Close();
                return;
            }
        }
        ChooseStreams();
        if (m_nDataRate > 0) m_nRate = m_nDataRate.load();
        bool measuring = false;
        uint64_t measureStart = 0;
        int count = 0;
        CFrameWake wake;
        for (;;) {
            if (!m_bRunning) {
                Close();
                return;
            }
            // Stop clears m_bOpen too; leaving here ends the outer loop and reaches the last
            // Close.
            if (!m_bOpen || !m_pFormat) break;
            while (m_bRunning && av_read_frame(m_pFormat, m_pPacket) >= 0) {
                // Sound and other streams are read but not passed on.
                if (m_pPacket->stream_index != m_nVideoIndex) {
                    av_packet_unref(m_pPacket);
                    continue;
                }
                const uint64_t now = XClock::NowMs();
                if (!measuring) {
                    measuring = true;
                    measureStart = now;
                }
                ++count;
                // Measures the arrival rate over windows of a little more than 4 seconds. In the
                // first, frames 40 ms apart give 102 frames in 4040 ms, 25.2, rounded to 25. A
                // result that rounds to 0 keeps the old rate.
                if (now - measureStart > 4000) {
                    const double measured = count * 1000.0 / static_cast<double>(now - measureStart);
                    const int rounded = static_cast<int>(std::lround(measured));
                    XLog(XLOG_TRACE, 0, "SDK_LOG", "FrameRate:%d,%d,%d,%f, %d, frame2:%d\n", m_nRate.load(),
                         m_nStreamRate, count, measured, rounded, m_nDataRate.load());
                    if (m_nDataRate > 0)
                        m_nRate = m_nDataRate.load();
                    else if (rounded > 0)
                        m_nRate = rounded;
                    measureStart = now;
                    count = 0;
                }
                // The hold must be open before the message is posted, or the worker would be woken
                // for this frame alone.
                wake.Posting();
                PostFrame(m_pPacket, &frameTime);
                // Usually blank by now; this frees the packet when CPacketData could not take it
                // over.
                av_packet_unref(m_pPacket);
            }
            // What was queued is read: the frames of it go now.
            wake.Give();
            // The read ended on an empty queue (which lets libavformat hand
            // out the last frame of what came): sleep until the next chunk
            // comes. A read that failed with bytes still queued is tried
            // again after a short pause.
            if (GetTotal() > 0)
                WaitMs(4);
            else
                WaitForData();
        }
    }
    Close();
}
