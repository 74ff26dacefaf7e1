// Video decoders: one compressed frame into one planar YUV 4:2:0 (I420)
// picture: the Y plane (width x height), then U and V (width/2 x height/2
// each), planes back to back.
//
// CH264FFMPEGDec decodes H.264 with libavcodec (one slice thread per
// context); pictures of another layout (High 4:2:2, 4:4:4, more than 8 bits)
// are converted to I420 with libswscale. After a decode error it re-creates
// its codec context. The process-wide decoder library lock is held only
// while a context is opened or closed, never while decoding, so players
// decode in parallel. CH265Dec has no codec: every frame fails, while the
// frames still flow through the decoding driver.
#pragma once

#include <cstdint>
#include <list>

#include "sdk/media/IDecoder.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CH264FFMPEGDec : public CVideoDecBase {
public:
    static constexpr int kMaxWidth = 2592;
    static constexpr int kMaxHeight = 2048;

    // Only the picture format is used (0: planar YUV 4:2:0). Opens the codec.
    CH264FFMPEGDec(int hOwner, int nPicFormat, IFrameBuffer* pFrameBuffer, int hDraw);
    ~CH264FFMPEGDec() override;

    int DecodeFrame(const uint8_t* pData, int nLen, PictureBuffer* pOut, int* pWidth, int* pHeight) override;
    // As DecodeFrame (without re-opening after an error), the picture scaled
    // to the wanted size (0 or less: the picture's own); *pWidth/*pHeight get
    // the size of the picture returned. A scaling failure gives 0.
    int DecodeScaled(const uint8_t* pData, int nLen, PictureBuffer* pOut, int nWantWidth, int nWantHeight,
                     int* pWidth = nullptr, int* pHeight = nullptr);
    // The end of a stream: the pictures the codec still holds (a stream with
    // B-frames keeps some back), one per call, oldest first. 1 with a
    // picture, 0 when none is left; the codec then takes a new stream.
    int DrainFrame(PictureBuffer* pOut, int* pWidth, int* pHeight) override;
    void Flush() override;
    // As DrainFrame, each picture scaled as DecodeScaled scales it.
    int DrainScaled(PictureBuffer* pOut, int nWantWidth, int nWantHeight, int* pWidth = nullptr,
                    int* pHeight = nullptr);
    virtual int Close();
    // 0 when a codec context is open (now or already), -1 otherwise.
    int Open();

    bool IsOpen() const { return m_pCtx != nullptr; }

private:
    // Sends the packet and takes at most one picture: -1 error, 0 none, 1 in m_pFrame.
    int DecodePacket(const uint8_t* pData, int nLen);
    // The next picture held back at the end of the stream into m_pFrame: 1,
    // or 0 when none is left (the codec is then ready for a new stream).
    int DrainPacket();
    // The decoded picture in m_pFrame as an I420 buffer at the wanted size
    // (0 or less: its own); empty on failure.
    PictureBuffer TakeScaled(int nWantWidth, int nWantHeight, int* pWidth, int* pHeight);
    // The decoded picture as an I420 buffer from the picture pool (converted
    // when it has another layout); empty when the conversion fails.
    PictureBuffer CopyI420(int* pWidth, int* pHeight);
    // I420 picture of the wanted size from the decoded one; empty on failure.
    PictureBuffer ScalePicture(int nSrcWidth, int nSrcHeight, int nSrcFormat, int nWantWidth,
                               int nWantHeight);

    int m_nPicFormat;
    AVCodecContext* m_pCtx = nullptr;
    const AVCodec* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    // The end-of-stream packet has been sent: pictures are being taken out.
    bool m_bDraining = false;
    // Layout conversion of pictures that are not 4:2:0.
    SwsContext* m_pConvert = nullptr;
    // Scaling for DecodeScaled, kept while the source stays the same.
    SwsContext* m_pScaler = nullptr;
    int m_nScaleSrcWidth = 0;
    int m_nScaleSrcHeight = 0;
    int m_nScaleSrcFormat = -1;
    int m_nScaleDstWidth = 0;
    int m_nScaleDstHeight = 0;
};

class CH265Dec : public CVideoDecBase {
public:
    CH265Dec();
    ~CH265Dec() override;
    // Always -1.
    int DecodeFrame(const uint8_t* pData, int nLen, PictureBuffer* pOut, int* pWidth, int* pHeight) override;

private:
    // The largest picture it would take (no H.265 decoding is built in).
    [[maybe_unused]] int m_nMaxWidth = 3200;
    [[maybe_unused]] int m_nMaxHeight = 1800;
};

// One filter of a CVideoFilter list.
class CVideoFilterItem {
public:
    virtual ~CVideoFilterItem() = default;
};

// A list of owned filters.
class CVideoFilter {
public:
    CVideoFilter() = default;
    CVideoFilter(const CVideoFilter&) = delete;
    CVideoFilter& operator=(const CVideoFilter&) = delete;
    virtual ~CVideoFilter();

    // Takes ownership.
    void Add(CVideoFilterItem* pFilter);
    // Deletes every filter and empties the list.
    void Clear();
    size_t Count() const { return m_filters.size(); }

private:
    std::list<CVideoFilterItem*> m_filters;
};

// The process-wide lock under which H.264 codec contexts are opened and closed.
class CLock;
CLock& DecoderLibraryLock();
