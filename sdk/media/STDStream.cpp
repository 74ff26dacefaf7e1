/*
 * Cuts a byte stream, pushed in pieces of any size, into frames whose headers give their length.
 * PushData asks ParseFrame for the length, copies the bytes into a block of that size and passes
 * the full block to OnFrame. CSTDStream keeps that block as pending until the next header proves
 * valid, then fills in a FRAME_INFO and queues it for PopFrame; after a bad header it drops the
 * block and skips to the next start. The last frame of a stream therefore comes out only after a
 * flush. XStreamParser owns one such stream and forwards to it.
 */
#include "sdk/media/STDStream.h"

#include <algorithm>
#include <cstring>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XTime.h"

// ---- CDataParser ----

CDataParser::CDataParser(int nTarget, int nWorkSize)
    : m_hTarget(nTarget),
      m_work(static_cast<size_t>(nWorkSize > 0 ? nWorkSize : 1)),
      m_nWorkSize(nWorkSize) {}

CDataParser::~CDataParser() = default;

// nLen covers header and payload. Bytes held from earlier calls are the start of this frame and go
// in first: with 5 held and a length of 108, 103 are still missing and PushData copies them from
// its input.
void CDataParser::BeginFrame(uint64_t nLen) {
    // The frame's one copy: a buffer of exactly its length, filled below.
    m_pFilling.SetIReferable(XData::NewBlock(static_cast<int>(nLen)));
    m_nFilled = 0;
    m_nMissing = nLen;
    if (m_nHeld > 0) {
        // A frame shorter than the held bytes takes only its own; the rest
        // stays held and is parsed next.
        const int take = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(m_nHeld), nLen));
        memcpy(m_pFilling->m_pBuf, m_work.data(), static_cast<size_t>(take));
        m_nFilled = static_cast<uint64_t>(take);
        m_nMissing = nLen - m_nFilled;
        memmove(m_work.data(), m_work.data() + take, static_cast<size_t>(m_nHeld - take));
        m_nHeld -= take;
    }
    if (m_nMissing == 0) EndFrame();
}

void CDataParser::EndFrame() {
    // The block leaves m_pFilling before OnFrame runs, since PushData takes a set m_pFilling to
    // mean a frame is still being filled. The local reference ends on return, so an OnFrame that
    // keeps the block must take its own.
    CAutoRelease<XData> frame(m_pFilling.Detach(), kAdoptRef);
    m_nMissing = 0;
    m_nFilled = 0;
    OnFrame(frame.get());
}

int CDataParser::PushData(const uint8_t* p, int n) {
    if (!p) return 0;
    while (n > 0) {
        if (m_pFilling) {
            const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), m_nMissing);
            memcpy(m_pFilling->m_pBuf + m_nFilled, p, k);
            m_nFilled += k;
            m_nMissing -= k;
            p += k;
            n -= static_cast<int>(k);
            if (m_nMissing == 0) EndFrame();
            continue;
        }
        const int len = ParseFrame(m_work.data(), m_nHeld, p, n);
        // p is not moved on: the header belongs to the frame and is copied with the payload in the
        // next round.
        if (len > 0) {
            BeginFrame(static_cast<uint64_t>(len));
            continue;
        }
        if (len == 0) {
            // Too little for a header: the piece is kept for the next call. If it does not fit the
            // work buffer, both it and the held bytes are dropped.
            if (m_nHeld + n <= m_nWorkSize) {
                memcpy(m_work.data() + m_nHeld, p, static_cast<size_t>(n));
                m_nHeld += n;
            } else {
                m_nHeld = 0;
            }
            return 0;
        }
        const int total = m_nHeld + n;
        const int at = FindNextStart(m_work.data(), m_nHeld, p, n);
        // Positions count through the held bytes first and then the new ones. Position 0 is the
        // place ParseFrame has just refused, so accepting it would loop forever; with no later
        // start everything is dropped.
        if (at < 1 || at >= total) {
            m_nHeld = 0;
            return 0;
        }
        // With 5 bytes held, a start at 9 moves p on by 4 and drops the held bytes. A start at 2
        // keeps the last 3 held bytes and leaves p alone.
        if (at >= m_nHeld) {
            p += at - m_nHeld;
            n -= at - m_nHeld;
            m_nHeld = 0;
        } else {
            memmove(m_work.data(), m_work.data() + at, static_cast<size_t>(m_nHeld - at));
            m_nHeld -= at;
        }
    }
    return 0;
}

// The message carries both the bare pointer and the block as its object, which keeps the bytes
// alive until the receiver is done with the message.
void CDataParser::OnFrame(XData* pFrame) {
    PostMsg(m_hTarget,
            new XMSG(m_hSender, 1, static_cast<int>(pFrame->m_nLen), 0, 0, pFrame->m_pBuf, nullptr, pFrame));
}

// By default, with nothing held, each pushed piece becomes one frame.
int CDataParser::ParseFrame(const uint8_t*, int, const uint8_t*, int nLen) {
    return nLen;
}

int CDataParser::FindNextStart(const uint8_t*, int, const uint8_t*, int) {
    return -1;
}

// ---- CStream ----

CStream::CStream(int nWorkSize) : CDataParser(0, nWorkSize) {}

CStream::~CStream() {
    ClearFrames();
}

int CStream::PushStream(const uint8_t* pData, int nLen) {
    return PushData(pData, nLen);
}

// The queue entry holds a reference of its own, so the caller still releases its own one.
void CStream::PushFrame(FRAME_INFO* pFrame) {
    if (pFrame) m_frames.emplace_back(pFrame);
}

// Detach moves the queue's reference to the caller, who must release the frame. An empty queue
// gives null.
FRAME_INFO* CStream::PopFrame() {
    if (m_frames.empty()) return nullptr;
    FRAME_INFO* f = m_frames.front().Detach();  // the caller's
    m_frames.pop_front();
    return f;
}

int CStream::ClearFrames() {
    m_frames.clear();
    return 0;
}

// ---- CSTDStream ----

namespace {

uint32_t StartCode(const uint8_t* h) {
    // The bytes are widened before shifting, because a first byte from 0x80 up would overflow a
    // signed int. 00 00 01 FA gives 0x000001FA.
    return static_cast<uint32_t>(h[0]) << 24 | static_cast<uint32_t>(h[1]) << 16 |
           static_cast<uint32_t>(h[2]) << 8 | h[3];
}

bool ValidStart(uint32_t code) {
    // Accepts last bytes F9, FA, FC, FD and FE.
    return code >= 0x000001F9u && code <= 0x000001FEu && code != 0x000001FBu;
}

uint32_t Le24(const uint8_t* p) {
    // Low byte first: 10 27 00 gives 0x002710 = 10000.
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

uint32_t Le16(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

// Header bytes and payload length of a valid header.
void FrameLengths(const uint8_t* h, uint64_t* pHeaderLen, uint64_t* pPayload) {
    // The fourth start byte decides the layout. Key frames have a 16-byte header with the length
    // at byte 12, so all 16 bytes must be present. P-frames have 8 bytes with a 24-bit length at
    // byte 4, and the others 8 bytes with a 16-bit length at byte 6.
    switch (h[3]) {
        case FRAME_START_VIDEO_I:
        case FRAME_START_VIDEO_I2:
            *pHeaderLen = 16;
            *pPayload = Le24(h + 12);
            break;
        case FRAME_START_VIDEO_P:
            *pHeaderLen = 8;
            *pPayload = Le24(h + 4);
            break;
        default:
            *pHeaderLen = 8;
            *pPayload = Le16(h + 6);
            break;
    }
}

void SetDateTime(FRAME_INFO* f, uint64_t nMs) {
    SDateTime dt{};
    ToDateTime(static_cast<time_t>(nMs / 1000), &dt);
    f->nYear = dt.nYear;
    f->nMonth = dt.nMonth;
    f->nDay = dt.nDay;
    f->nHour = dt.nHour;
    f->nMinute = dt.nMinute;
    f->nSecond = dt.nSecond;
}

}  // namespace

CSTDStream::CSTDStream() : CStream(kHeaderBytes) {}

CSTDStream::~CSTDStream() = default;

void CSTDStream::OnFrame(XData* pFrame) {
    // Not queued yet: only a valid header right behind it shows that the length was right.
    m_pPending.SetIReferable(pFrame);
}

int CSTDStream::ParseFrame(const uint8_t* pHeld, int nHeld, const uint8_t* p, int n) {
    // Waits for the longest header even when a shorter one is coming, so the code below can read
    // its fields without further checks.
    if (nHeld + n < kHeaderBytes) return 0;
    const uint8_t* h = p;
    // The header is split between two calls and is joined in m_scratch. The test above makes sure
    // that p has the missing part.
    if (nHeld > 0) {
        const int fromHeld = std::min(nHeld, kHeaderBytes);
        memcpy(m_scratch, pHeld, static_cast<size_t>(fromHeld));
        memcpy(m_scratch + fromHeld, p, static_cast<size_t>(kHeaderBytes - fromHeld));
        h = m_scratch;
    }
    const uint32_t code = StartCode(h);
    if (!ValidStart(code)) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE0000000000000000000[%x]\n", code);
        // The pending frame was not followed by a valid start, so it is dropped as damaged.
        // P-frames refer to earlier pictures and are held back until the next key frame; -1 makes
        // PushData look for a new start.
        m_bWaitKeyFrame = 1;
        m_pPending.SetIReferable(nullptr);
        return -1;
    }
    // The next header is in and valid: the pending frame is whole.
    EmitPending();
    uint64_t headerLen = 0, payload = 0;
    FrameLengths(h, &headerLen, &payload);
    // At least 8, so it cannot be mistaken for the 0 or -1 results, and at most 16 + 16777215,
    // which fits an int.
    return static_cast<int>(headerLen + payload);
}

void CSTDStream::EmitPending() {
    if (!m_pPending) return;
    // This reference frees the frame on return if it is not queued. Audio and other frames are
    // queued even while a key frame is awaited.
    CAutoRelease<FRAME_INFO> held(new FRAME_INFO(m_pPending.get()));
    FRAME_INFO* f = held.get();
    m_pPending.SetIReferable(nullptr);
    FillFrameInfo(f);
    if (f->nType == MEDIA_FRAME_VIDEO && f->nSubType == MEDIA_FRAME_P && m_bWaitKeyFrame) {
        // P-frames before a key frame cannot be decoded: dropped.
    } else {
        if (f->nType == MEDIA_FRAME_VIDEO && f->nSubType == MEDIA_FRAME_KEY) m_bWaitKeyFrame = 0;
        PushFrame(f);
    }
}

void CSTDStream::FlushPending() {
    // To be called when no more data will come. A frame that is still being filled is left alone.
    EmitPending();
}

void CSTDStream::FillFrameInfo(FRAME_INFO* f) {
    const uint8_t* h = f->pHeader;
    // The header length lands in nFrameLength only for a moment and is replaced below by the size
    // of the block.
    FrameLengths(h, &f->nFrameLength, &f->nLength);
    // The buffer holds exactly one frame; its length is the frame's.
    f->nFrameLength = f->pData->m_nLen;
    if (f->nLength > f->nFrameLength) f->nLength = f->nFrameLength;
    switch (h[3]) {
        case FRAME_START_VIDEO_I:
        case FRAME_START_VIDEO_I2: {
            f->nType = MEDIA_FRAME_VIDEO;
            f->nSubType = MEDIA_FRAME_KEY;
            f->nEncodeType = MEDIA_ENC_VIDEO;
            f->nCodec = h[4];
            // Low five bits are the frame rate, the top three are kept apart: 0x59 gives 25 and 2.
            f->nFrameRate = h[5] & 0x1F;
            f->nRateHighBits = h[5] >> 5;
            // Sizes are stored in units of 8 pixels: 44 and 36 give 352 x 288. One byte allows at
            // most 2040.
            f->nWidth = h[6] * 8;
            f->nHeight = h[7] * 8;
            int y, mo, d, hh, mi, s;
            UnpackFrameTime(h[8] | static_cast<uint32_t>(h[9]) << 8 | static_cast<uint32_t>(h[10]) << 16 |
                                static_cast<uint32_t>(h[11]) << 24,
                            &y, &mo, &d, &hh, &mi, &s);
            f->nYear = y;
            f->nMonth = mo;
            f->nDay = d;
            f->nHour = hh;
            f->nMinute = mi;
            f->nSecond = s;
            const time_t t = MakeTime(y, mo, d, hh, mi, s);
            f->nTimeStamp = t > 0 ? static_cast<uint64_t>(t) * 1000 : 0;
            // P-frame headers carry no rate, size or time, so these are remembered for the
            // P-frames that follow, and their count starts again.
            m_nKeyRate = f->nFrameRate;
            m_nKeyWidth = f->nWidth;
            m_nKeyHeight = f->nHeight;
            m_nKeyEncode = MEDIA_ENC_VIDEO;
            m_nBaseTime = f->nTimeStamp;
            m_nPCount = 0;
            break;
        }
        case FRAME_START_VIDEO_P: {
            f->nType = MEDIA_FRAME_VIDEO;
            f->nSubType = MEDIA_FRAME_P;
            f->nEncodeType = m_nKeyEncode;
            f->nFrameRate = m_nKeyRate;
            f->nWidth = m_nKeyWidth;
            f->nHeight = m_nKeyHeight;
            const int n = ++m_nPCount;
            const int rate = m_nKeyRate;
            // P-frame times are computed from the key frame's time. At 25 frames per second the
            // first comes 40 ms after it and the second 80 ms. Multiplying before dividing keeps
            // rounding from adding up: at 30, frame 3 is at exactly 100 ms. The rate test also
            // prevents a division by zero.
            if (rate > 0 && n < 2 * rate) {
                f->nTimeStamp = m_nBaseTime + static_cast<uint64_t>(n) * 1000 / static_cast<uint64_t>(rate);
            } else {
                // Every two seconds of P-frames the base moves on by 1.9 s.
                if (rate > 0 && n == 2 * rate) m_nBaseTime += 1900;
                f->nTimeStamp = m_nBaseTime;
            }
            SetDateTime(f, f->nTimeStamp);
            break;
        }
        case FRAME_START_AUDIO: {
            const int code = h[4];
            f->nType = MEDIA_FRAME_AUDIO;
            f->nEncodeType = code == 10 ? AUDIO_ENC_10_RECORDED : code;
            f->nChannels = 1;
            f->nSampleRate = AudioSampleRate(h[5]);
            f->nBitsPerSample = (code == 7 || code == 30) ? 8 : 16;
            break;
        }
        default:
            f->nType = MEDIA_FRAME_OTHER;
            f->nEncodeType = 0;
            break;
    }
    // The payload is the tail of the block: 116 bytes with a payload of 100 put the content at
    // offset 16. The limit on nLength above keeps this from pointing before the header.
    f->pContent = f->pHeader + f->nFrameLength - f->nLength;
}

int CSTDStream::FindNextStart(const uint8_t* pHeld, int nHeld, const uint8_t* p, int n) {
    const int total = nHeld + n;
    if (total < 4) return -1;
    auto at = [&](int i) -> uint8_t { return i < nHeld ? pHeld[i] : p[i - nHeld]; };
    // Only audio and key frame starts are accepted. A P-frame would be dropped after the gap
    // anyway, as ParseFrame has set m_bWaitKeyFrame.
    auto isResync = [](uint8_t b) { return b == FRAME_START_AUDIO || b == FRAME_START_VIDEO_I; };
    // Starts that begin among the held bytes.
    for (int i = 0; i < nHeld && i < total - 3; ++i) {
        // at() reads across the border, so a start code with two bytes held and two new ones is
        // found.
        if (at(i) == 0 && at(i + 1) == 0 && at(i + 2) == 1 && isResync(at(i + 3))) return i;
    }
    // Starts inside the new bytes.
    for (int i = 0; i + 3 < n;) {
        // The search stops three bytes before the end, so the three bytes after a hit can be read.
        // With 5 bytes held, a hit at 4 is returned as 9.
        const void* z = memchr(p + i, 0, static_cast<size_t>(n - 3 - i));
        if (!z) break;
        i = static_cast<int>(static_cast<const uint8_t*>(z) - p);
        if (p[i + 1] == 0 && p[i + 2] == 1 && isResync(p[i + 3])) return nHeld + i;
        ++i;
    }
    return -1;
}

// ---- XStreamParser ----

XStreamParser::XStreamParser() : m_pStream(new CSTDStream) {}

XStreamParser::~XStreamParser() {
    // Frames still queued are released with the stream.
    delete m_pStream;
}

// Returns 0 even when bytes were skipped or no frame is ready yet; callers take frames with
// PopFrame until it gives null.
int XStreamParser::PushData(const uint8_t* pData, int nLen) {
    if (!m_pStream) return -1;
    m_pStream->PushStream(pData, nLen);
    return 0;
}

void XStreamParser::Flush() {
    if (m_pStream) m_pStream->FlushPending();
}

FRAME_INFO* XStreamParser::PopFrame() {
    return m_pStream ? m_pStream->PopFrame() : nullptr;
}

int XStreamParser::ClearFrames() {
    if (m_pStream) m_pStream->ClearFrames();
    return 0;
}
