// The decoding driver and the interfaces around it.
//
// A player's decoder object keeps compressed frames and paces what is shown
// and played; the decoding itself is done by an IDecoder on a pool of its own
// (the decoder pool, one worker per processor), which pulls frames from an
// IFrameBuffer, decodes them with one video decoder (CVideoDecBase) and one
// audio front end (CAudioDecBase), and pushes each result back as a message:
// 4089 for video, 4088 for anything else, object = XRefObjS {frame, result
// XData or null}.
//
// The pool exists from the first IDecoder that starts until
// ReleaseDecDriver finds none running; when the last one stops, message 4081
// goes to the device registry 10 s (SDK clock) later and the registry calls
// ReleaseDecDriver through the media services installed with
// InstallMediaServices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/media/FrameInfo.h"
#include "sdk/runtime/CRunDriver.h"

// Messages of decoded results (the delayed pool release to the registry is
// EMSG_RELEASE_DEC_DRIVER of sdk/device/DataCenter.h).
enum {
    EMSG_DEC_AUDIO_RESULT = 4088,
    EMSG_DEC_VIDEO_RESULT = 4089,
};

// What an IDecoder pulls frames from and pushes results to.
class IFrameBuffer {
public:
    virtual ~IFrameBuffer() = default;
    // The next compressed frame (its reference travels with the pointer), or
    // null; says whether video and audio may be decoded now. Base: null.
    virtual FRAME_INFO* GetFrame(int* pVideoAllowed, int* pAudioAllowed);
    // Takes a result message (and its reference). Base: releases it and
    // returns the count left.
    virtual int PushFrame(XMSG* pMsg);
    // Asked when GetFrame gave nothing: true when the stream has ended and
    // every frame of it has been taken, so that the decoders give up what
    // they still hold; the driver then pushes those results and calls
    // StreamEndDrained, and the buffer counts the end as pending until then
    // (the last pictures are not yet in its output queue). Base: false.
    virtual bool TakeStreamEnd();
    virtual void StreamEndDrained();
    // Asked after GetFrame gave a frame: true when the buffer was cleared (a
    // seek, a refresh) since the frame before it was taken, so that the
    // decoders first drop what they still hold of the old position (H.264
    // holds pictures back for B-frames). Base: false.
    virtual bool FrameFollowsClearing();
    // Asked when GetFrame gave nothing: how long (ms) the driver may stay
    // parked without a Wake; a negative number: until woken. A buffer that
    // wakes its driver for every change that lets GetFrame give a frame
    // again answers the time of its next own deadline (a parked unit with
    // a time keeps one of the pool's workers waiting for it). Base: 20.
    virtual int IdlePollMs();
};

// The bytes of one decoded I420 picture (not zeroed when made).
using PictureBuffer = std::unique_ptr<uint8_t[]>;

// Buffers of decoded pictures, kept for reuse: a decoder that took a fresh
// buffer for every picture would fault in its pages each time. Buffers of
// the size given back last are kept, up to kPictureBufferBytes in all;
// ReleaseDecDriver empties the pool.
constexpr size_t kPictureBufferBytes = 64u << 20;
PictureBuffer TakePictureBuffer(size_t nBytes);
// Back to the pool (or freed); an empty one is ignored.
void GivePictureBuffer(PictureBuffer buf, size_t nBytes);

// A picture's XData: owns a buffer of |nLen| bytes from TakePictureBuffer
// and gives it back to the pool when released.
class XPictureData : public XData {
public:
    XPictureData(PictureBuffer buf, int nLen) : XData(SForeignBytes{}), m_picture(std::move(buf)) {
        m_pBuf = reinterpret_cast<char*>(m_picture.get());
        m_nLen = nLen > 0 ? static_cast<unsigned int>(nLen) : 0;
    }
    ~XPictureData() override;

private:
    PictureBuffer m_picture;
};

// Base of the video decoders: key-frame gating and frame-rate bookkeeping.
class CVideoDecBase {
public:
    CVideoDecBase() = default;
    CVideoDecBase(const CVideoDecBase&) = delete;
    CVideoDecBase& operator=(const CVideoDecBase&) = delete;
    virtual ~CVideoDecBase() = default;

    // Width and height 0, frame rate 25.
    virtual void Reset();
    // One I420 picture (width x height x 3 / 2 bytes), or null. P-frames give
    // null without reaching the codec while waiting for a key frame; a codec
    // error starts such a wait.
    virtual XData* Decode(FRAME_INFO* pFrame, int* pWidth, int* pHeight, int* pFrameRate);
    // The codec step: -2 no input or no codec, -1 error, 0 more input needed,
    // 1 with a picture in *pOut of width x height x 3 / 2 bytes (*pOut is
    // empty otherwise).
    virtual int DecodeFrame(const uint8_t* pData, int nLen, PictureBuffer* pOut, int* pWidth,
                            int* pHeight) = 0;
    // The end of the stream: the next picture the codec still holds, as
    // DecodeFrame gives one; 0 when none is left. Base: 0.
    virtual int DrainFrame(PictureBuffer* pOut, int* pWidth, int* pHeight);
    // DrainFrame's next picture as Decode gives one; null when none is left.
    XData* Drain(int* pWidth, int* pHeight);
    virtual void WaitKeyFrame() { m_bWaitKeyFrame = 1; }
    // Drops what the codec holds of the stream so far (a new position
    // follows) and waits for a key frame. Base: only the wait.
    virtual void Flush() { m_bWaitKeyFrame = 1; }

    int IsWaitingKeyFrame() const { return m_bWaitKeyFrame; }
    int GetFrameRate() const { return m_nFrameRate; }

protected:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_bWaitKeyFrame = 0;
    int m_nFrameRate = 25;
};

class CAudioDec;

// Audio front end: keeps one codec object for the stream's parameters and
// decodes each frame into 16-bit PCM.
class CAudioDecBase {
public:
    static constexpr int kPcmCapacity = 192000;

    CAudioDecBase();
    CAudioDecBase(const CAudioDecBase&) = delete;
    CAudioDecBase& operator=(const CAudioDecBase&) = delete;
    virtual ~CAudioDecBase();

    // Frees the PCM buffer and the codec object; 0.
    virtual int Close();
    // PCM of one frame in a new XData, or null; *pPiecesPerSecond is how many
    // such pieces make a second (0 when unknown).
    virtual XData* Decode(FRAME_INFO* pFrame, int* pPiecesPerSecond);

    // The codec object in use (null for none).
    CAudioDec* Codec() const { return m_pCodec; }

private:
    int m_nCodeType = 0;
    int m_nChannels = 0;
    int m_nBits = 0;
    int m_nSampleRate = 0;
    int m_nLastLen = 0;
    int m_nPiecesPerSecond = 0;
    std::vector<uint8_t> m_pcm;  // kPcmCapacity bytes once a frame was decoded
    CAudioDec* m_pCodec = nullptr;
};

// The decoding driver of one decoder object.
class IDecoder : public CRun {
public:
    // Owns both decoders (the video one may be null) and starts at once.
    IDecoder(int hOwner, IFrameBuffer* pFrameBuffer, int hOwner2, CAudioDecBase* pAudio,
             CVideoDecBase* pVideo);
    // Stops, then deletes both decoders.
    ~IDecoder() override;

    // 1 when it was scheduled on the decoder pool (created when needed).
    int Start() override;
    // 1 when it was taken off the pool; the last one to stop has 4081 sent
    // to the registry 10 s later.
    int Stop() override;
    // One pass of at most six frames: XRUN_WORKED after six, XRUN_STAY
    // (parked until the poll time or a Wake) when the frame buffer ran dry.
    int OnRun() override;

    // Called by the frame buffer when a frame came in or output was taken,
    // so that a dry driver runs again at once.
    void Wake();

    // How long a dry driver stays parked when nobody wakes it (SDK clock)
    // and its frame buffer names no time of its own.
    static constexpr int kIdlePollMs = 20;
    static constexpr int kFramesPerPass = 6;

private:
    // Pushes every picture the video decoder still holds (4089 results
    // without a frame).
    void DrainVideo();

    IFrameBuffer* m_pFrameBuffer;
    CAudioDecBase* m_pAudio;
    CVideoDecBase* m_pVideo;
};

// Deletes the decoder pool when no IDecoder runs (prints "ReleaseDecDriver").
void ReleaseDecDriver();
// For tests and diagnostics: whether the pool exists, its worker count
// (0 without a pool), and the number of running IDecoders.
bool DecDriverExists();
int DecDriverThreadCount();
int DecDriverRunningCount();

// Installs the media pipeline's services for the device layer (the
// registry's 4081 reaches ReleaseDecDriver through them). Idempotent.
void InstallMediaServices();
