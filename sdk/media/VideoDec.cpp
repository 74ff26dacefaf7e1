/*
 * Turns H.264 packets into tightly packed I420 pictures with libavcodec, and with libswscale where
 * the layout or size has to change. A packet passes through DecodePacket into m_pFrame; CopyI420
 * or TakeScaled then makes a buffer for the caller, and the frame's reference is dropped straight
 * after. The plain and the scaled calls share one context, one frame and the draining flag, and no
 * lock covers decoding, so calls on one decoder must not overlap. At the end of a stream the drain
 * calls are repeated until they give 0, which also readies the codec for new input.
 */
#include "sdk/media/VideoDec.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XThread.h"

CLock& DecoderLibraryLock() {
    static CLock* lock = new CLock;  // outlives every thread at exit
    return *lock;
}

namespace {

// YUVJ420P has the plane layout of YUV420P and differs only in its full sample range, so it is
// copied as it is and the range is not converted.
bool IsI420Layout(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

// Copies the planes of an 8-bit 4:2:0 picture into one I420 buffer.
PictureBuffer CopyPlanes(const AVFrame* f, int w, int h) {
    // Halves round down, so the three planes never exceed the buffer. 1920 x 1080 takes 2073600 +
    // 2 x 518400 = 3110400 bytes.
    const int cw = w / 2, ch = h / 2;
    PictureBuffer out = TakePictureBuffer(static_cast<size_t>(w) * h * 3 / 2);
    uint8_t* dst = out.get();
    // Row by row, because linesize may be wider than the picture through alignment padding, while
    // the output has no gaps.
    for (int y = 0; y < h; ++y, dst += w)
        memcpy(dst, f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], w);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y, dst += cw)
            memcpy(dst, f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], cw);
    return out;
}

}  // namespace

// ---- CH264FFMPEGDec ----

CH264FFMPEGDec::CH264FFMPEGDec(int, int nPicFormat, IFrameBuffer*, int) : m_nPicFormat(nPicFormat) {
    // The result is not looked at: after a failure m_pCtx is null, IsOpen says so, and the decode
    // calls answer -2.
    Open();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "new CH264FFMPEGDec\n");
}

CH264FFMPEGDec::~CH264FFMPEGDec() {
    CH264FFMPEGDec::Close();
}

int CH264FFMPEGDec::Open() {
    CAutoLock lock(&DecoderLibraryLock());
    if (m_pCtx) return 0;
    // A frame or packet left by an earlier attempt that failed is used again, not allocated twice.
    if (!m_pFrame) m_pFrame = av_frame_alloc();
    if (!m_pPacket) m_pPacket = av_packet_alloc();
    m_pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!m_pFrame || !m_pPacket || !m_pCodec) return -1;
    m_pCtx = avcodec_alloc_context3(m_pCodec);
    if (!m_pCtx) return -1;
    // Starting values only. The decoder replaces them with the stream's size, and the copying code
    // reads the size from the frame.
    m_pCtx->width = m_pCtx->coded_width = kMaxWidth;
    m_pCtx->height = m_pCtx->coded_height = kMaxHeight;
    m_pCtx->pix_fmt = static_cast<AVPixelFormat>(m_nPicFormat);
    m_pCtx->bit_rate = 0;
    m_pCtx->codec_type = AVMEDIA_TYPE_VIDEO;
    m_pCtx->codec_id = AV_CODEC_ID_H264;
    m_pCtx->time_base = AVRational{1, 25};
    m_pCtx->debug = 0;
    // Frame threading would hold back one picture for each extra thread; slice threading adds no
    // such delay.
    m_pCtx->thread_type = FF_THREAD_SLICE;
    m_pCtx->thread_count = 1;
    // No flag of this libavcodec is wanted (H.264 offers no truncated input).
    m_pCtx->flags = 0;
    if (avcodec_open2(m_pCtx, m_pCodec, nullptr) < 0) {
        // Also sets m_pCtx to null, which keeps the rule that a non-null context is an opened one.
        avcodec_free_context(&m_pCtx);
        return -1;
    }
    return 0;
}

int CH264FFMPEGDec::Close() {
    {
        CAutoLock lock(&DecoderLibraryLock());
        // The three libavcodec and libavutil calls null the pointers they are given, so Close may
        // run twice and Open may follow it.
        avcodec_free_context(&m_pCtx);
        av_frame_free(&m_pFrame);
        av_packet_free(&m_pPacket);
    }
    sws_freeContext(m_pScaler);
    // This null makes ScalePicture build a new scaler; the remembered sizes are left as they are.
    m_pScaler = nullptr;
    sws_freeContext(m_pConvert);
    m_pConvert = nullptr;
    return 0;
}

// The caller has checked that the context is open. The frame is emptied first, so a failure leaves
// no old picture in it.
int CH264FFMPEGDec::DecodePacket(const uint8_t* pData, int nLen) {
    av_frame_unref(m_pFrame);
    if (m_bDraining) {
        // A new stream after a drain that was not taken to its end.
        avcodec_flush_buffers(m_pCtx);
        m_bDraining = false;
    }
    m_pPacket->data = const_cast<uint8_t*>(pData);
    m_pPacket->size = nLen;
    int r = avcodec_send_packet(m_pCtx, m_pPacket);
    if (r == AVERROR(EAGAIN)) {
        // A picture is still waiting: this packet's turn comes after it.
        r = avcodec_receive_frame(m_pCtx, m_pFrame);
        // This picture is given up, not returned: a call hands out one at most, and the codec
        // takes no packet until it is out.
        if (r == 0) av_frame_unref(m_pFrame);
        r = avcodec_send_packet(m_pCtx, m_pPacket);
    }
    // The packet only borrowed the caller's bytes, so no pointer to them is kept after the call.
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (r < 0) return -1;
    r = avcodec_receive_frame(m_pCtx, m_pFrame);
    // The packet was taken but no picture is due yet, as when B-frames have to be put in display
    // order.
    if (r == AVERROR(EAGAIN)) return 0;
    return r < 0 ? -1 : 1;
}

int CH264FFMPEGDec::DrainPacket() {
    if (!m_pCtx) return 0;
    av_frame_unref(m_pFrame);
    if (!m_bDraining) {
        m_bDraining = true;
        // The null packet marks the end of the stream and is sent once per drain. With two
        // pictures held back, successive calls give 1, 1, 0.
        if (avcodec_send_packet(m_pCtx, nullptr) < 0) {
            avcodec_flush_buffers(m_pCtx);
            m_bDraining = false;
            return 0;
        }
    }
    if (avcodec_receive_frame(m_pCtx, m_pFrame) == 0) return 1;
    // Everything is out: the codec takes a new stream (a seek, a next clip).
    avcodec_flush_buffers(m_pCtx);
    // Without the flush above, a drained codec would refuse every later packet as past the end.
    m_bDraining = false;
    return 0;
}

void CH264FFMPEGDec::Flush() {
    if (m_pCtx) avcodec_flush_buffers(m_pCtx);
    m_bDraining = false;
    CVideoDecBase::Flush();
}

PictureBuffer CH264FFMPEGDec::CopyI420(int* pWidth, int* pHeight) {
    const int w = m_pFrame->width, h = m_pFrame->height;
    *pWidth = w;
    *pHeight = h;
    // The size has been written even when no buffer comes back, so callers pass locals and set
    // their own outputs only on success.
    if (w <= 0 || h <= 0) return nullptr;
    if (IsI420Layout(m_pFrame->format)) return CopyPlanes(m_pFrame, w, h);
    // Another layout (4:2:2, 4:4:4, deeper samples): convert, never copy as 4:2:0.
    m_pConvert = sws_getCachedContext(m_pConvert, w, h, static_cast<AVPixelFormat>(m_pFrame->format), w, h,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // When the settings change, the cached call frees the old context itself, so its result must
    // replace m_pConvert even when it is null.
    if (!m_pConvert) return nullptr;
    PictureBuffer out = TakePictureBuffer(static_cast<size_t>(w) * h * 3 / 2);
    uint8_t* y = out.get();
    // For 640 x 480, U starts at 307200 and V at 384000, and the picture ends at 460800.
    uint8_t* planes[4] = {y, y + w * h, y + w * h + (w / 2) * (h / 2), nullptr};
    int strides[4] = {w, w / 2, w / 2, 0};
    if (sws_scale(m_pConvert, m_pFrame->data, m_pFrame->linesize, 0, h, planes, strides) <= 0) {
        GivePictureBuffer(std::move(out), static_cast<size_t>(w) * h * 3 / 2);
        return nullptr;
    }
    return out;
}

namespace {

// Whether an Annex B payload holds a coded slice (NAL unit types 1-5). A
// payload without start codes counts as one.
bool CarriesSlice(const uint8_t* p, int n) {
    bool sawStart = false;
    for (int i = 0; i + 3 < n; i++) {
        // A four-byte start code matches from its second byte. In 00 00 00 01 67 the match is at i
        // = 1, and 0x67 & 0x1F = 7 is a parameter set, not a slice.
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        sawStart = true;
        const int type = p[i + 3] & 0x1F;
        if (type >= 1 && type <= 5) return true;
        // With the loop's own step this moves on by three, to the byte after the start code.
        i += 2;
    }
    return !sawStart;
}

}  // namespace

int CH264FFMPEGDec::DecodeFrame(const uint8_t* pData, int nLen, PictureBuffer* pOut, int* pWidth,
                                int* pHeight) {
    pOut->reset();
    if (nLen <= 0 || !pData || !m_pCtx) return -2;
    const int r = DecodePacket(pData, nLen);
    if (r < 0 && !CarriesSlice(pData, nLen)) {
        // Parameter sets (or SEI) sent on their own, as RTP carries them: the
        // decoder has taken them and says it has no picture. A fresh context
        // would lose them, and with them every picture that follows.
        return 0;
    }
    if (r < 0) {
        // A fresh context decodes what follows (from the next key frame).
        Close();
        // If this fails the context stays null: later frames get -2 and a drain gives 0.
        Open();
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Error decoding frame\n");
        return -1;
    }
    if (r == 0) return 0;
    int w = 0, h = 0;
    *pOut = CopyI420(&w, &h);
    av_frame_unref(m_pFrame);
    if (!*pOut) return 0;
    *pWidth = w;
    *pHeight = h;
    return 1;
}

int CH264FFMPEGDec::DrainFrame(PictureBuffer* pOut, int* pWidth, int* pHeight) {
    pOut->reset();
    // A picture that cannot be copied is skipped: the others still come.
    while (DrainPacket() == 1) {
        int w = 0, h = 0;
        *pOut = CopyI420(&w, &h);
        av_frame_unref(m_pFrame);
        if (!*pOut) continue;
        *pWidth = w;
        *pHeight = h;
        return 1;
    }
    return 0;
}

PictureBuffer CH264FFMPEGDec::TakeScaled(int nWantWidth, int nWantHeight, int* pWidth, int* pHeight) {
    const int w = m_pFrame->width, h = m_pFrame->height;
    // Each side falls back on its own, so the aspect ratio is not kept: a 1920 x 1080 picture
    // wanted at 640 x 0 comes out as 640 x 1080.
    const int outW = nWantWidth > 0 ? nWantWidth : w;
    const int outH = nWantHeight > 0 ? nWantHeight : h;
    PictureBuffer out;
    if (outW == w && outH == h) {
        int cw = 0, ch = 0;
        out = CopyI420(&cw, &ch);
    } else {
        // Scales and converts the layout in one step, so CopyI420 is not needed first.
        out = ScalePicture(w, h, m_pFrame->format, outW, outH);
    }
    av_frame_unref(m_pFrame);
    if (!out) return nullptr;
    if (pWidth) *pWidth = outW;
    if (pHeight) *pHeight = outH;
    return out;
}

int CH264FFMPEGDec::DecodeScaled(const uint8_t* pData, int nLen, PictureBuffer* pOut, int nWantWidth,
                                 int nWantHeight, int* pWidth, int* pHeight) {
    pOut->reset();
    if (nLen <= 0 || !pData || !m_pCtx) return -2;
    const int r = DecodePacket(pData, nLen);
    // Every decoder error ends here, also one for parameter sets sent alone, where DecodeFrame
    // gives 0. The context and what it has learnt stay.
    if (r < 0) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Error decoding frame\n");
        return -1;
    }
    if (r == 0) return 0;
    *pOut = TakeScaled(nWantWidth, nWantHeight, pWidth, pHeight);
    return *pOut ? 1 : 0;
}

int CH264FFMPEGDec::DrainScaled(PictureBuffer* pOut, int nWantWidth, int nWantHeight, int* pWidth,
                                int* pHeight) {
    pOut->reset();
    while (DrainPacket() == 1) {
        *pOut = TakeScaled(nWantWidth, nWantHeight, pWidth, pHeight);
        if (*pOut) return 1;
    }
    return 0;
}

// The source size and format must describe m_pFrame, because the planes are read from there; it
// must not be unreferenced before this returns.
PictureBuffer CH264FFMPEGDec::ScalePicture(int srcW, int srcH, int srcFormat, int outW, int outH) {
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, outW, outH, 1);
    if (size <= 0) return nullptr;
    if (!m_pScaler || m_nScaleSrcWidth != srcW || m_nScaleSrcHeight != srcH ||
        m_nScaleSrcFormat != srcFormat || m_nScaleDstWidth != outW || m_nScaleDstHeight != outH) {
        sws_freeContext(m_pScaler);
        m_pScaler = sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(srcFormat), outW, outH,
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_pScaler) {
            XLog(XLOG_WARN, 0, "SDK_LOG", "at scalePicture() sws_getContext fail. <<22>>\n");
            // m_pScaler is null now, so the next picture tries again.
            return nullptr;
        }
        m_nScaleSrcWidth = srcW;
        m_nScaleSrcHeight = srcH;
        m_nScaleSrcFormat = srcFormat;
        m_nScaleDstWidth = outW;
        m_nScaleDstHeight = outH;
    }
    PictureBuffer out(new uint8_t[static_cast<size_t>(size)]);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // Alignment 1 makes the strides equal the plane widths, so the planes lie back to back.
    const int res = av_image_fill_arrays(planes, strides, out.get(), AV_PIX_FMT_YUV420P, outW, outH, 1);
    if (res < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "at scalePicture() avpicture_fill fail: res=%d. <<22>>\n", res);
        return nullptr;
    }
    XLog(XLOG_WARN, 0, "SDK_LOG", "at scalePicture() pFrame->linesize[0]:%d,out_w:%d, out_h:%d!\n",
         m_pFrame->linesize[0], outW, outH);
    sws_scale(m_pScaler, m_pFrame->data, m_pFrame->linesize, 0, srcH, planes, strides);
    return out;
}

// ---- CH265Dec ----

CH265Dec::CH265Dec() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "new CH265Dec\n");
}

CH265Dec::~CH265Dec() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "~CH265Dec");
}

int CH265Dec::DecodeFrame(const uint8_t*, int, PictureBuffer* pOut, int*, int*) {
    pOut->reset();
    return -1;
}

// ---- CVideoFilter ----

CVideoFilter::~CVideoFilter() {
    Clear();
}

// Null is ignored. A filter must be added only once, since Clear deletes each entry of the list.
void CVideoFilter::Add(CVideoFilterItem* pFilter) {
    if (pFilter) m_filters.push_back(pFilter);
}

void CVideoFilter::Clear() {
    for (CVideoFilterItem* f : m_filters) delete f;
    m_filters.clear();
}
