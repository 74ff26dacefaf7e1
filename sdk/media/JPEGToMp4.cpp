/*
 * Makes an H.264 clip out of still pictures, and re-encodes compressed video frames at another
 * picture size; both jobs share the encoder setup and the mapping of packets to frame records. For
 * the clip, messages queue file paths under m_lock, and one worker thread decodes each to I420,
 * encodes it, hands the packets to a file writer and posts progress to the window. m_nState tells
 * that worker to finish or abandon the clip, and a wake follows each change of queue or state. The
 * resizer has no thread: its caller opens it, converts frame by frame, then calls Flush until it
 * gives null.
 */
#include "sdk/media/JPEGToMp4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sdk/media/MediaFile.h"
#include "sdk/media/MediaOpen.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"

namespace {

// Encoded packet -> the frame record the writer takes.
void DescribePacket(FRAME_INFO* f, const AVPacket* p, const SMediaEncodeParam& param) {
    // Only the pointer is taken, so the record is good until the packet is unreferenced or filled
    // again.
    f->pHeader = p->data;
    f->pContent = p->data;
    f->nFrameLength = static_cast<uint64_t>(p->size);
    f->nLength = f->nFrameLength;
    f->nType = MEDIA_FRAME_VIDEO;
    f->nSubType = p->flags == AV_PKT_FLAG_KEY ? MEDIA_FRAME_KEY : MEDIA_FRAME_P;
    f->nEncodeType = MEDIA_ENC_VIDEO;
    f->nWidth = param.nWidth;
    f->nHeight = param.nHeight;
    f->nFrameRate = param.nFrameRate;
}

// True for pixel formats whose samples use the full 0..255 range.
bool IsFullRange(const AVFrame* f) {
    // The YUVJ formats state the full range by themselves; for other formats the frame's own mark
    // decides, and an unspecified range counts as limited.
    switch (f->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return f->color_range == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

// The caller owns the returned context and frees it with avcodec_free_context; null means that
// nothing is left to free.
AVCodecContext* OpenH264Encoder(const SMediaEncodeParam& param) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "Can not find encoder! \n");
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) {
        XTrace("Could not allocate video codec context\n");
        return nullptr;
    }
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->width = param.nWidth;
    c->height = param.nHeight;
    // One tick is one frame, so callers number their pictures: at rate 25, time stamp 50 lies 2 s
    // into the stream.
    c->time_base = AVRational{1, param.nFrameRate};
    c->bit_rate = param.nBitRate;
    c->bit_rate_tolerance = param.nBitRate;
    c->rc_max_rate = param.nBitRate;
    c->rc_min_rate = param.nBitRate;
    // Key frames are at most two seconds apart: 50 frames at rate 25.
    c->gop_size = 2 * param.nFrameRate;
    // Without B-frames, packets come out in the order the pictures went in. DescribePacket passes
    // no time stamps on, so that order has to be the display order.
    c->max_b_frames = 0;
    c->me_range = 16;
    c->qcompress = 0.1f;
    c->qmin = 10;
    c->qmax = 51;
    c->max_qdiff = 4;
    // Without the global-header flag the encoder is asked to keep its parameter sets in the
    // stream, which matters because DescribePacket hands on packet data and no extradata.
    c->flags = 0;
    c->thread_count = 0;  // as many as the encoder finds useful
    // The result is ignored, so an H.264 encoder without this private option still opens.
    av_opt_set(c->priv_data, "motion-est", "umh", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        XLog(XLOG_WARN, 0, "SDK_LOG", "Failed to open encoder! \n");
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// ---- CJPEGToMp4 ----

int CJPEGToMp4::Create(int hWnd, const SMediaEncodeParam* pParam) {
    CJPEGToMp4* p = new CJPEGToMp4(hWnd, pParam);
    // Read before the worker starts: a worker that fails at once, for want of an encoder say,
    // reaches DestroySelf in Finish, and p must not be used after that.
    const int h = p->GetHandle();
    p->StartEncoder();
    return h;
}

CJPEGToMp4::CJPEGToMp4(int hWnd, const SMediaEncodeParam* pParam) : CMSGObject(nullptr), m_hWnd(hWnd) {
    // Zeroed first, so a null pParam leaves zero sizes and an empty path.
    memset(&m_param, 0, sizeof m_param);
    if (pParam) m_param = *pParam;
    m_param.szPath[sizeof m_param.szPath - 1] = 0;
    // The default is 24 bits a second for each pixel, whatever the frame rate: 1280 x 720 gives
    // 22118400.
    if (m_param.nBitRate <= 0) m_param.nBitRate = m_param.nWidth * m_param.nHeight * 24;
    unlink(m_param.szPath);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CJPEGToMp4->Jpeg2Mp4_Create:hUser=%d, %ld, path:%s", hWnd, 0L,
         m_param.szPath);
}

// Separate from the constructor, so the worker is not handed a half-built object.
void CJPEGToMp4::StartEncoder() {
    m_thread.CreateThread(&CJPEGToMp4::ThreadEntry, this, 0);
}

// Cancelling and waking get the worker out of its loop or its wait; only after the join may the
// codec objects be freed, because the worker uses them without a lock. Work clears the scaler and
// the encoder when it ends, but leaves the packet to be freed here.
CJPEGToMp4::~CJPEGToMp4() {
    m_nState.store(STATE_CANCELLED);
    WakeWorker();
    m_thread.Join();
    if (m_pScaler) sws_freeContext(m_pScaler);
    if (m_pEncoder) avcodec_free_context(&m_pEncoder);
    av_packet_free(&m_pPacket);
}

// The flag outlasts the notify: a wake sent while the worker is busy decoding makes its next wait
// return at once. Several wakes may merge into one, which is enough because the worker empties the
// queue before it waits again.
void CJPEGToMp4::WakeWorker() {
    {
        std::lock_guard<std::mutex> g(m_wakeMutex);
        m_bWakeUp = true;
    }
    m_wakeCond.notify_one();
}

void* CJPEGToMp4::ThreadEntry(void* pArg) {
    static_cast<CJPEGToMp4*>(pArg)->Work();
    return nullptr;
}

int CJPEGToMp4::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_JPEG_TO_MP4_ADD_FILE: {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_JPEG_TO_MP4_ADD_FILE[%s]\n", pMsg->szStr);
            int result = 0;
            {
                CAutoLock lock(&m_lock);
                // After a close or a cancel nobody takes pictures any more.
                if (m_nState.load() == STATE_RUNNING) {
                    m_queue.push_back(SZString(pMsg->szStr));
                    ++m_nAdded;
                } else {
                    result = -1;
                }
            }
            if (result == 0) WakeWorker();
            // This answer confirms the queueing, not the encoding: it carries the sender's seq, 0
            // or -1 for a refused picture, and the number accepted so far.
            CAutoRelease<XMSG> r(new XMSG(m_hObject, EMSG_JPEG_TO_MP4_ADD_FILE, result, m_nAdded.load(), 0,
                                          nullptr, pMsg->szStr, nullptr, pMsg->seq));
            PostMsgToWnd(m_hWnd, r.get());
            return 0;
        }
        case EMSG_JPEG_TO_MP4_CLOSE:
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_JPEG_TO_MP4_CLOSE[%d]\n", m_nAdded.load());
            {
                // Only a running job turns to closing. A plain store would overwrite an earlier
                // cancel and let the abandoned clip finish as a normal one.
                int expected = STATE_RUNNING;
                m_nState.compare_exchange_strong(expected, STATE_CLOSING);
            }
            WakeWorker();
            // The answer waits until the worker has gone through the queue and closed the file, so
            // the worker's final progress message is posted before it. The handler blocks for that
            // long.
            m_thread.Join();
            pMsg->param1 = 0;
            PostMsgToWnd(m_hWnd, pMsg);
            return 0;
        case EMSG_JPEG_TO_MP4_CANCEL:
            m_nState.store(STATE_CANCELLED);
            WakeWorker();
            m_thread.Join();
            // Must follow the join, as the worker could still create or write the file before it.
            // Work removes the file too, but not if the cancel came after its last look at the
            // state.
            unlink(m_param.szPath);
            pMsg->SetText(m_param.szPath);
            PostMsgToWnd(m_hWnd, pMsg);
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

int CJPEGToMp4::ScalePicture(const AVFrame* pFrame, int nOutWidth, int nOutHeight, PictureBuffer* pOut) {
    // Alignment 1 means rows without padding: 640 x 480 takes 460800 bytes.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, nOutWidth, nOutHeight, 1);
    if (size <= 0) return -1;
    // The scaler is kept between pictures and rebuilt when the input's size or format changes. The
    // output size needs no test: Jpeg2Yuv takes it from the fixed parameters or from the input
    // size, so it does not change alone.
    if (!m_pScaler || m_nScaleWidth != pFrame->width || m_nScaleHeight != pFrame->height ||
        m_nScaleFormat != pFrame->format) {
        if (m_pScaler) sws_freeContext(m_pScaler);
        m_pScaler =
            sws_getContext(pFrame->width, pFrame->height, static_cast<AVPixelFormat>(pFrame->format),
                           nOutWidth, nOutHeight, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_pScaler) {
            XLog(XLOG_WARN, 0, "SDK_LOG", "at scalePicture() sws_getContext fail. <<22>>\n");
            return -1;
        }
        // JPEG samples use the full range, the encoder's input the limited one.
        int *inv = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // The current settings are read and handed back unchanged except for the two ranges; if
        // they cannot be read, the scaler works on with its defaults.
        if (sws_getColorspaceDetails(m_pScaler, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(m_pScaler, inv, IsFullRange(pFrame) ? 1 : 0, table, 0, brightness,
                                     contrast, saturation);
        m_nScaleWidth = pFrame->width;
        m_nScaleHeight = pFrame->height;
        m_nScaleFormat = pFrame->format;
    }
    // Allocated without throwing, so a lack of memory becomes -1 and the worker goes on to the
    // next picture.
    PictureBuffer out(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!out) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "at scalePicture() malloc pVidDecMgr->pDstFrame FAILED!\n");
        return -1;
    }
    uint8_t* dst[4] = {};
    int dstLines[4] = {};
    // Points the planes into the one buffer: for 640 x 480, Y starts at 0, U at 307200 and V at
    // 384000.
    const int res =
        av_image_fill_arrays(dst, dstLines, out.get(), AV_PIX_FMT_YUV420P, nOutWidth, nOutHeight, 1);
    if (res < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "at scalePicture() avpicture_fill fail: res=%d. <<22>>\n", res);
        return -1;
    }
    XLog(XLOG_WARN, 0, "SDK_LOG", "at scalePicture() pFrame->linesize[0]:%d,out_w:%d, out_h:%d!\n",
         pFrame->linesize[0], nOutWidth, nOutHeight);
    sws_scale(m_pScaler, pFrame->data, pFrame->linesize, 0, pFrame->height, dst, dstLines);
    *pOut = std::move(out);
    return 0;
}

// Opens the picture as a media input and decodes the first picture of its first video stream.
// Gives 0 with packed I420 in *pOut, or -1 with *pOut empty. After the open, each failure breaks
// out of the do block to the shared clean-up, whose libav calls accept pointers that are still
// null.
int CJPEGToMp4::Jpeg2Yuv(const char* szPath, PictureBuffer* pOut) {
    pOut->reset();
    AVFormatContext* fmt = nullptr;
    if (OpenLocalMediaInput(&fmt, szPath, kMediaFormatsPicture) < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "Couldn't open input file \n");
        return -1;
    }
    int ret = -1;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* pic = av_frame_alloc();
    int stream = -1;
    do {
        if (avformat_find_stream_info(fmt, nullptr) < 0) {
            XLog(XLOG_WARN, 0, "SDK_LOG", "av_find_stream_info ERROR\n");
            break;
        }
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                stream = static_cast<int>(i);
                break;
            }
        if (stream < 0) break;
        XLog(XLOG_WARN, 0, "SDK_LOG", "at Jpeg2Yuv() the first video stream index: videoStream = %d\n",
             stream);
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        if (!codec) {
            fprintf(stderr, "can not find decoder!\n");
            break;
        }
        dec = avcodec_alloc_context3(codec);
        if (!dec || avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 ||
            avcodec_open2(dec, codec, nullptr) < 0) {
            XLog(XLOG_WARN, 0, "SDK_LOG", "at Jpeg2Yuv() cannot open software codec\n");
            break;
        }
        if (!pkt || !pic) break;
        bool got = false;
        // Packets of other streams are passed over, and reading goes on while the decoder wants
        // more input before it gives a picture.
        while (!got && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                if (avcodec_send_packet(dec, pkt) < 0)
                    XLog(XLOG_ERROR, 0, "SDK_LOG",
                         "at Jpeg2Yuv() [video_decode_example] Error while decoding frame\n");
                got = avcodec_receive_frame(dec, pic) >= 0;
            }
            av_packet_unref(pkt);
        }
        // A decoder with delay may hold a lone picture until it is told that the input has ended;
        // the null packet does that.
        if (!got) {
            avcodec_send_packet(dec, nullptr);
            got = avcodec_receive_frame(dec, pic) >= 0;
        }
        if (!got || pic->width < 1 || pic->height < 1) break;
        // Each dimension missing from the parameters is taken from the picture itself.
        const int outW = m_param.nWidth > 0 ? m_param.nWidth : pic->width;
        const int outH = m_param.nHeight > 0 ? m_param.nHeight : pic->height;
        if (pic->format == AV_PIX_FMT_YUV420P && !IsFullRange(pic) && outW == pic->width &&
            outH == pic->height) {
            PictureBuffer out(new (std::nothrow) uint8_t[static_cast<size_t>(outW) * outH * 3 / 2]);
            if (!out) {
                XLog(XLOG_ERROR, 0, "SDK_LOG", "at Jpeg2Yuv() pJ2YFrame->pBuffer  malloc Failed!\n");
                break;
            }
            uint8_t* d = out.get();
            // Copied row by row because decoder rows may be padded: a row of 650 samples stored in
            // 704 bytes leaves 54 behind. The pointer d runs on from Y through U to V.
            for (int y = 0; y < outH; ++y, d += outW) memcpy(d, pic->data[0] + y * pic->linesize[0], outW);
            for (int p = 1; p <= 2; ++p)
                for (int y = 0; y < outH / 2; ++y, d += outW / 2)
                    memcpy(d, pic->data[p] + y * pic->linesize[p], outW / 2);
            *pOut = std::move(out);
            ret = 0;
        } else {
            // Other samplings (4:2:2 camera pictures) and the full range are
            // converted, not copied.
            ret = ScalePicture(pic, outW, outH, pOut);
        }
    } while (false);
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return ret;
}

// Sends one picture, or with null the end of the stream, then writes the packets that are ready. A
// picture may yield none at first, as the encoder can hold some back; the null call brings out the
// rest. The result tells whether a packet came.
bool CJPEGToMp4::EncodeAndWrite(AVFrame* pFrame, CMediaFile* pWriter) {
    const int sent = avcodec_send_frame(m_pEncoder, pFrame);
    // AVERROR_EOF means that the encoder was already told of the end; it may still hold packets,
    // so the loop below runs all the same.
    if (sent < 0 && sent != AVERROR_EOF) return false;
    bool got = false;
    while (m_nState.load() != STATE_CANCELLED && avcodec_receive_packet(m_pEncoder, m_pPacket) >= 0) {
        FRAME_INFO f;
        DescribePacket(&f, m_pPacket, m_param);
        // The failure is just noted here; Work looks at the flag before the next picture and gives
        // up the clip.
        if (pWriter->WriteFrame(&f) == EE_WRITE_FILE) m_bWriteFailed = true;
        av_packet_unref(m_pPacket);
        got = true;
    }
    return got;
}

// Posts the job's last progress message and gives up the object, so it has to be the worker's last
// step. The count includes pictures that could not be decoded, and is 0 after a cancel.
void CJPEGToMp4::Finish(int nResult) {
    const int processed = m_nState.load() == STATE_CANCELLED ? 0 : m_nProcessed.load();
    CAutoRelease<XMSG> m(
        new XMSG(m_hObject, EMSG_JPEG_TO_MP4_ON_PROGRESS, nResult, processed, 0, nullptr, m_param.szPath));
    PostMsgToWnd(m_hWnd, m.get());
    DestroySelf();
}

void CJPEGToMp4::Work() {
    m_pEncoder = OpenH264Encoder(m_param);
    if (!m_pEncoder) {
        Finish(EE_FAILED);
        return;
    }
    m_pPacket = av_packet_alloc();
    CMediaFile* writer = CreateMediaFile(m_param.szPath, "");
    if (!writer || writer->Open() != 0 || !m_pPacket) {
        // Nothing could be written: not a success.
        delete writer;
        avcodec_free_context(&m_pEncoder);
        unlink(m_param.szPath);
        Finish(EE_CREATE_FILE);
        return;
    }
    AVFrame* frame = av_frame_alloc();
    for (;;) {
        // The state is read before the queue. Adding is refused once it is STATE_CLOSING, so a
        // queue found empty after that is final; in the opposite order, a picture added just
        // before the close could be lost.
        const int state = m_nState.load();
        if (state == STATE_CANCELLED || m_bWriteFailed) break;
        SZString path;
        bool have = false;
        {
            CAutoLock lock(&m_lock);
            if (!m_queue.empty()) {
                // The path is copied out so that decoding runs without the lock and adding
                // pictures does not wait for it.
                path = m_queue.front();
                m_queue.pop_front();
                have = true;
            }
        }
        if (!have) {
            if (state == STATE_CLOSING) break;
            // Until a picture is queued or the state changes (the flag is
            // set after either, so neither is missed between the look and
            // the wait).
            std::unique_lock<std::mutex> lk(m_wakeMutex);
            m_wakeCond.wait(lk, [this] { return m_bWakeUp; });
            m_bWakeUp = false;
            continue;
        }
        PictureBuffer yuv;
        // An undecodable picture is counted but gets no progress message and uses up no time
        // stamp, so it leaves no gap in the clip.
        if (Jpeg2Yuv(path.c_str(), &yuv) != 0 || !yuv) {
            ++m_nProcessed;
            continue;
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = m_param.nWidth;
        frame->height = m_param.nHeight;
        // The frame only points into yuv, which therefore has to live until the encoder has been
        // given the picture. As the frame has no reference-counted buffer, avcodec_send_frame
        // makes its own copy.
        av_image_fill_arrays(frame->data, frame->linesize, yuv.get(), AV_PIX_FMT_YUV420P, m_param.nWidth,
                             m_param.nHeight, 1);
        // Each picture one frame later than the one before.
        frame->pts = m_nPts++;
        EncodeAndWrite(frame, writer);
        yuv.reset();
        const int processed = ++m_nProcessed;
        CAutoRelease<XMSG> m(
            new XMSG(m_hObject, EMSG_JPEG_TO_MP4_ON_PROGRESS, 0, processed, 0, nullptr, path.c_str()));
        PostMsgToWnd(m_hWnd, m.get());
    }
    av_frame_free(&frame);
    // Held-back packets are worth writing only for a regular close; after a cancel or a failed
    // write the file is deleted below.
    if (m_nState.load() == STATE_CLOSING && !m_bWriteFailed) EncodeAndWrite(nullptr, writer);
    if (m_pScaler) sws_freeContext(m_pScaler);
    m_pScaler = nullptr;
    avcodec_free_context(&m_pEncoder);
    // Closing can fail to write as well, so it comes before the result is chosen.
    if (writer->Close() == EE_WRITE_FILE) m_bWriteFailed = true;
    delete writer;
    if (m_bWriteFailed && m_nState.load() != STATE_CANCELLED) {
        // The clip could not be written whole (a full disk): nothing is left.
        unlink(m_param.szPath);
        Finish(EE_WRITE_FILE);
    } else if (m_nState.load() == STATE_CANCELLED) {
        unlink(m_param.szPath);
        Finish(EE_MSG_CANCELLED);
    } else {
        // The result tells the final message from those sent per picture: 100 here, 0 there.
        Finish(100);
    }
}

// ---- CH264ChangeSize ----

CH264ChangeSize::CH264ChangeSize(const SMediaEncodeParam& param)
    : m_decoder(0, 0, nullptr, 0), m_param(param) {
    m_frame.nFrameRate = 25;
    // The default here is 3 bits a second per pixel: 1280 x 720 gives 2764800, an eighth of what
    // CJPEGToMp4 takes.
    if (m_param.nBitRate <= 0) m_param.nBitRate = m_param.nWidth * m_param.nHeight * 3;
}

CH264ChangeSize::~CH264ChangeSize() {
    Close();
}

// Frees what an earlier run left, so it can be called again for a new stream, and undoes a partial
// success before it reports EE_FAILED. m_nFrameIndex runs on, so time stamps keep rising across
// calls.
int CH264ChangeSize::Open() {
    Close();
    m_pEncoder = OpenH264Encoder(m_param);
    m_pPacket = av_packet_alloc();
    m_pPicture = av_frame_alloc();
    if (!m_pEncoder || !m_pPacket || !m_pPicture) {
        Close();
        return EE_FAILED;
    }
    m_bDraining = false;
    return 0;
}

// Can be repeated, since the libav calls set the pointers to null; Convert and Flush then find no
// encoder and return null.
void CH264ChangeSize::Close() {
    if (m_pEncoder) avcodec_free_context(&m_pEncoder);
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pPicture);
}

// Hands out the one shared m_frame, whose data lies in m_pPacket, so a result is good only until
// the next Convert, Flush or Close. Null means that no packet is ready.
FRAME_INFO* CH264ChangeSize::TakePacket() {
    av_packet_unref(m_pPacket);
    if (avcodec_receive_packet(m_pEncoder, m_pPacket) < 0) return nullptr;
    DescribePacket(&m_frame, m_pPacket, m_param);
    return &m_frame;
}

FRAME_INFO* CH264ChangeSize::Convert(FRAME_INFO* pFrame) {
    // The length has to fit the decoder's int, and an encoder that was told of the end takes no
    // more pictures.
    if (!m_pEncoder || m_bDraining || !pFrame || !pFrame->pContent || pFrame->nLength < 1 ||
        pFrame->nLength > 0x7FFFFFFF)
        return nullptr;
    PictureBuffer pic;
    int w = 0, h = 0;
    const int r = m_decoder.DecodeScaled(pFrame->pContent, static_cast<int>(pFrame->nLength), &pic,
                                         m_param.nWidth, m_param.nHeight, &w, &h);
    // Null does not mean the end: the caller goes on feeding frames, and Flush brings out what is
    // held back.
    if (r != 1) return nullptr;
    return EncodePicture(std::move(pic), w, h);
}

FRAME_INFO* CH264ChangeSize::EncodePicture(PictureBuffer pic, int w, int h) {
    // The encoder was opened for exactly this size, and the plane pointers below are computed from
    // it.
    if (!pic || w < 1 || h < 1 || w != m_param.nWidth || h != m_param.nHeight) return nullptr;
    m_pPicture->format = AV_PIX_FMT_YUV420P;
    m_pPicture->width = w;
    m_pPicture->height = h;
    av_image_fill_arrays(m_pPicture->data, m_pPicture->linesize, pic.get(), AV_PIX_FMT_YUV420P, w, h, 1);
    // The time base is one frame: a time stamp in milliseconds would make
    // every frame look 1000 / fps frames long to the rate control, which
    // then spends that many times the bit rate.
    m_pPicture->pts = m_nFrameIndex;
    ++m_nFrameIndex;
    // The encoder keeps a copy of what it needs.
    const int sent = avcodec_send_frame(m_pEncoder, m_pPicture);
    pic.reset();
    // Clears the plane pointers, which would otherwise still point into the freed picture.
    av_frame_unref(m_pPicture);
    if (sent < 0) return nullptr;
    // At most one packet is taken per picture; later ones wait in the encoder for the next call.
    return TakePacket();
}

// Gives one frame per call and is called until it returns null. The decoder's remaining pictures
// go through the encoder first, passing over those that yield no packet yet; then the encoder's
// own remainder follows.
FRAME_INFO* CH264ChangeSize::Flush() {
    if (!m_pEncoder) return nullptr;
    // First the pictures the decoder still holds (B-frames keep some back).
    while (!m_bDraining) {
        PictureBuffer pic;
        int w = 0, h = 0;
        if (m_decoder.DrainScaled(&pic, m_param.nWidth, m_param.nHeight, &w, &h) != 1) {
            // Sent once, after the last picture; m_bDraining keeps later calls from repeating it
            // and Convert from feeding more.
            avcodec_send_frame(m_pEncoder, nullptr);
            m_bDraining = true;
            break;
        }
        if (FRAME_INFO* f = EncodePicture(std::move(pic), w, h)) return f;
    }
    FRAME_INFO* f = TakePacket();
    // Waits until no packet is left, because closing frees the memory that a returned frame points
    // into. Another stream then needs Open first.
    if (!f) Close();
    return f;
}
