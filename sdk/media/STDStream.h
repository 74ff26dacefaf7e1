// Cutting a byte stream of any chunking into frames.
//
// CDataParser holds the bytes of a header split across pushes in a small
// work buffer and fills one frame buffer, allocated at its exact length once
// its header has been read, with the bytes that follow. CStream adds a FIFO
// of FRAME_INFO. CSTDStream reads the device stream format (FrameInfo.h):
// a frame is handed on only when the first 16 bytes of the next header are
// in and valid, so the last frame of a stream stays pending; P-frames are
// dropped until a key frame has gone out, and again after every invalid
// header, which also costs the pending frame and every byte up to the next
// audio (00 00 01 FA) or key-frame (00 00 01 FC) start.
//
// A parser belongs to one owner, which pushes and pops from one thread at a
// time; it holds no lock. Popped frames are counted values and may be
// shared.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sdk/media/FrameInfo.h"

class CDataParser {
public:
    // |nTarget| receives the base OnFrame's messages; |nWorkSize| is the
    // work buffer's capacity.
    CDataParser(int nTarget, int nWorkSize);
    CDataParser(const CDataParser&) = delete;
    CDataParser& operator=(const CDataParser&) = delete;
    virtual ~CDataParser();

    // Consumes every byte given; 0.
    virtual int PushData(const uint8_t* pData, int nLen);
    // Each completed frame buffer. Base: posts XMSG id 1 {sender = -1,
    // param1 = the length, object = the buffer, pData = its bytes} to the target.
    virtual void OnFrame(XData* pFrame);
    // Length (header included) of the frame that starts at the first held
    // byte, or at the first new byte when none is held; 0 when more bytes are
    // needed; negative when no frame starts there. Base: the new bytes' length.
    virtual int ParseFrame(const uint8_t* pHeld, int nHeld, const uint8_t* pData, int nLen);
    // Offset, over the held bytes followed by the new ones, where parsing may
    // start again; -1 when none. Base: -1.
    virtual int FindNextStart(const uint8_t* pHeld, int nHeld, const uint8_t* pData, int nLen);

protected:
    int m_hSender = -1;
    int m_hTarget;
    std::vector<uint8_t> m_work;  // at least one byte
    int m_nWorkSize;
    int m_nHeld = 0;
    CAutoRelease<XData> m_pFilling;  // the frame buffer being filled
    uint64_t m_nMissing = 0;         // bytes still missing from it
    uint64_t m_nFilled = 0;          // bytes already in it

private:
    // Starts a frame of |nLen| bytes with the held bytes at its front.
    void BeginFrame(uint64_t nLen);
    void EndFrame();
};

class CStream : public CDataParser {
public:
    explicit CStream(int nWorkSize);
    ~CStream() override;

    virtual int PushStream(const uint8_t* pData, int nLen);
    // Appends with a reference of the FIFO's own.
    void PushFrame(FRAME_INFO* pFrame);
    // The first frame, its reference handed to the caller; null when none.
    FRAME_INFO* PopFrame();
    // Releases every queued frame (held bytes and the pending frame stay); 0.
    int ClearFrames();
    size_t FrameCount() const { return m_frames.size(); }

private:
    std::deque<CAutoRelease<FRAME_INFO>> m_frames;
};

class CSTDStream : public CStream {
public:
    CSTDStream();
    ~CSTDStream() override;

    void OnFrame(XData* pFrame) override;
    int ParseFrame(const uint8_t* pHeld, int nHeld, const uint8_t* pData, int nLen) override;
    int FindNextStart(const uint8_t* pHeld, int nHeld, const uint8_t* pData, int nLen) override;
    // The end of the stream: the pending frame, which is complete, is handed
    // on by the same rules as when the next header arrives. A frame still
    // being filled stays where it is.
    void FlushPending();

    static constexpr int kHeaderBytes = 16;

private:
    // Fields of a frame from its header, and the key-frame state.
    void FillFrameInfo(FRAME_INFO* pInfo);
    // Queues the pending frame (P-frames only once a key frame went out).
    void EmitPending();

    uint8_t m_scratch[kHeaderBytes] = {};
    int m_bWaitKeyFrame = 1;
    CAutoRelease<XData> m_pPending;
    // Key-frame state.
    int m_nPCount = 0;  // P-frames since the last key frame
    int m_nKeyRate = 0;
    int m_nKeyWidth = 0;
    int m_nKeyHeight = 0;
    int m_nKeyEncode = 0;
    uint64_t m_nBaseTime = 0;  // ms since the epoch
};

// Owner of one CSTDStream: push the received chunks, then pop until null
// and release each frame after use.
class XStreamParser {
public:
    XStreamParser();
    XStreamParser(const XStreamParser&) = delete;
    XStreamParser& operator=(const XStreamParser&) = delete;
    virtual ~XStreamParser();

    int PushData(const uint8_t* pData, int nLen);
    // No more data will come: the last complete frame is queued too.
    void Flush();
    FRAME_INFO* PopFrame();
    int ClearFrames();

private:
    CSTDStream* m_pStream;
};
