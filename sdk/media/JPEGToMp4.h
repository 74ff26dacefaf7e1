// Pictures to H.264 with libavcodec's x264 encoder.
//
// CJPEGToMp4 packs a series of JPEG pictures into an MP4 clip: 8001 adds a
// picture, 8002 finishes the clip, 8003 cancels it; a thread of its own
// decodes, converts and encodes each picture and writes the clip with the
// record writer, reporting progress and the result to the screen as 8000.
//
// CH264ChangeSize re-encodes an H.264 stream at another picture size, frame
// by frame (the clip joiner uses one per clip).
//
// Both encode YUV 4:2:0 with the bit rate as tolerance, maximum and minimum,
// a key frame every two seconds, no B-frames, uneven multi-hexagon motion
// search over 16 pixels, quantiser 10..51 (step at most 4, curve 0.1) and no
// global header, so every key frame carries its parameter sets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "sdk/media/FrameInfo.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/media/VideoDec.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XThread.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// The encoding record both classes take (1040 bytes, passed by copy).
struct SMediaEncodeParam {
    int nFrameRate;  // frames per second
    int nBitRate;    // bits per second; 0 or less: the class's default
    int nWidth;
    int nHeight;
    char szPath[1024];  // output file (CJPEGToMp4 only)
};
static_assert(sizeof(SMediaEncodeParam) == 1040);

// A new opened H.264 encoder context for the record (bit rate as given);
// null on failure, with the failure logged.
AVCodecContext* OpenH264Encoder(const SMediaEncodeParam& param);

class CJPEGToMp4 : public CMSGObject {
public:
    // Constructs, registers and starts the object; its handle.
    static int Create(int hWnd, const SMediaEncodeParam* pParam);

    CJPEGToMp4(int hWnd, const SMediaEncodeParam* pParam);
    ~CJPEGToMp4() override;
    // Starts the encoder's thread. From then on the object may end on its
    // own (an encoder that cannot open destroys it at once): read what is
    // needed of it, its handle first, before.
    void StartEncoder();

    int OnMsg(XMSG* pMsg) override;

    // The bit rate in use (after the default was applied).
    int GetBitRate() const { return m_param.nBitRate; }

    enum { STATE_CANCELLED = 0, STATE_RUNNING = 1, STATE_CLOSING = 2 };

private:
    static void* ThreadEntry(void* pArg);
    void Work();
    // Encodes |pFrame| (null: drains) and writes what comes out; true when
    // a packet came.
    bool EncodeAndWrite(AVFrame* pFrame, class CMediaFile* pWriter);
    // The picture as 4:2:0 limited-range YUV at the encoder's size, in a
    // buffer of width x height x 3 / 2 bytes; -1 when it cannot be read.
    int Jpeg2Yuv(const char* szPath, PictureBuffer* pOut);
    // Converts (and scales) a decoded picture into a 4:2:0 buffer.
    int ScalePicture(const AVFrame* pFrame, int nOutWidth, int nOutHeight, PictureBuffer* pOut);
    void Finish(int nResult);
    // Wakes the work thread: a picture was queued or the state changed.
    void WakeWorker();

    int m_hWnd;
    SMediaEncodeParam m_param;
    std::atomic<int> m_nAdded{0};
    CLock m_lock;
    std::deque<SZString> m_queue;  // under m_lock
    XThread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCond;
    bool m_bWakeUp = false;  // under m_wakeMutex
    std::atomic<int> m_nState{STATE_RUNNING};
    std::atomic<int> m_nProcessed{0};
    SwsContext* m_pScaler = nullptr;
    int m_nScaleWidth = 0;
    int m_nScaleHeight = 0;
    int m_nScaleFormat = -1;
    AVCodecContext* m_pEncoder = nullptr;
    AVPacket* m_pPacket = nullptr;
    int64_t m_nPts = 0;
    bool m_bWriteFailed = false;  // the work thread's own
};

class CH264ChangeSize {
public:
    explicit CH264ChangeSize(const SMediaEncodeParam& param);
    CH264ChangeSize(const CH264ChangeSize&) = delete;
    CH264ChangeSize& operator=(const CH264ChangeSize&) = delete;
    virtual ~CH264ChangeSize();

    // Makes and opens the encoder: 0, or -100000.
    int Open();
    // One H.264 frame in; the re-encoded frame (the object's own, valid
    // until the next call) or null when nothing came out yet.
    FRAME_INFO* Convert(FRAME_INFO* pFrame);
    // The end of the stream: the next frame of the pictures the decoder and
    // then the encoder still hold; null when both are empty (the encoder is
    // closed then).
    FRAME_INFO* Flush();
    void Close();

    int GetBitRate() const { return m_param.nBitRate; }
    // Pictures given to the encoder since it was made.
    int GetPictureCount() const { return m_nFrameIndex; }

private:
    FRAME_INFO* TakePacket();
    // Encodes a new[] I420 picture (taken over) of the output size; the
    // encoded frame, or null when none came out yet.
    FRAME_INFO* EncodePicture(PictureBuffer picture, int nWidth, int nHeight);

    FRAME_INFO m_frame;
    CH264FFMPEGDec m_decoder;
    SMediaEncodeParam m_param;
    int m_nFrameIndex = 0;
    AVCodecContext* m_pEncoder = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pPicture = nullptr;
    bool m_bDraining = false;
};
