// DSS transport streams into frames.
//
// The decoder object hands every chunk of a DSS stream to its CDemuxer.
// PushData checks the chunk's trailer (bytes 180-183 of its first 188-byte
// packet, written by the device):
//
//   180, 181  check bytes (0xFF: no check)
//   182       frame rate, used when 1..119
//   183       low nibble 0xE: the check bytes are present;
//             high nibble 0xE: the third packet (bytes 376..563) is
//             scrambled (XOR with the settings' dssScrambleMask)
//
// The check bytes come from the device's password hash kept by the device
// registry; after two failed attempts every chunk with other check bytes is
// refused. Accepted chunks are queued; a thread of the demuxer reads them
// through a custom input of libavformat (sleeping while the queue is empty
// until the next chunk comes) and posts every video packet to the
// decoder object as a FRAME_INFO (XMSG 4056). Sound and other streams are
// dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "sdk/media/FrameInfo.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XMediaSource.h"
#include "sdk/runtime/XThread.h"

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;
struct AVPacket;

// Frames go to the decoder object as EMSG_SOURCE_FRAME
// (sdk/runtime/XMediaSource.h): p1 = nFrameLength, param64 = pHeader,
// object = the FRAME_INFO.
// PushData's refusal of a chunk whose check bytes do not match.
constexpr int EDEMUX_PASSWORD_CHECK = -11301;

// A locked FIFO of byte blocks.
class XDataBuffer {
public:
    XDataBuffer() = default;
    XDataBuffer(const XDataBuffer&) = delete;
    XDataBuffer& operator=(const XDataBuffer&) = delete;
    virtual ~XDataBuffer();

    // Queues the block with one reference of its own.
    void AppendData(XData* pData);
    // Copies up to |nSize| bytes from the front in order; blocks used up are
    // released. Returns the bytes copied (0 when the queue is empty).
    int ReadData(uint8_t* pOut, int nSize);
    // Releases every block.
    void Clear();
    int64_t GetTotal();

protected:
    CLock m_lock;
    std::deque<CAutoRelease<XData>> m_blocks;
    uint32_t m_nHeadUsed = 0;  // bytes of the first block already read
    int64_t m_nTotal = 0;
};

class CDemuxer : public XDataBuffer {
public:
    // Starts the reading thread; frames go to |hDecoder|.
    explicit CDemuxer(int hDecoder);
    // Stop, then the queue is cleared.
    ~CDemuxer() override;

    // The device whose password hash gives the check bytes (null: none).
    void SetDevSN(const char* szSerial);
    // 0 queued; -100000 shorter than 188 bytes, or than 564 once checked;
    // -11301 the check bytes do not match.
    int PushData(XData* pChunk);
    // Ends and joins the reading thread at once.
    void Stop();

    // The frame rate given to frames now.
    int GetFrameRate() const { return m_nRate.load(); }

    // The two check bytes of a password hash text (0, 0 for none).
    static void CheckBytes(const char* szHash, uint8_t out[2]);
    // The rate in use after a stream is chosen: its average rate, else its
    // base rate, else |nLastRate|; without any, 10 up to 704 pixels wide
    // and 1 above. |*pStreamRate| gets the rate found (unchanged when none).
    static int RateFromStream(int avgNum, int avgDen, int baseNum, int baseDen, int nWidth, int* pStreamRate);

private:
    static void* ThreadProc(void* pArg);
    static int ReadPacket(void* opaque, uint8_t* pBuf, int nSize);
    static int Interrupted(void* opaque);
    void StartReadFrame();
    int Open();
    void Close();
    void ChooseStreams();
    // Waits |nMs| on the SDK clock or until Stop; false when stopped.
    bool WaitMs(int nMs);
    // Waits until a chunk is queued (PushData) or Stop; false when stopped.
    bool WaitForData();
    // Hands the packet's buffer to a frame (the packet is left empty).
    void PostFrame(AVPacket* pkt, uint64_t* pFrameTime);

    int m_hDecoder;
    AVIOContext* m_pIO = nullptr;
    uint8_t* m_pIOBuf = nullptr;
    const AVInputFormat* m_pInFormat = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    AVPacket* m_pPacket = nullptr;
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bRunning{true};
    uint64_t m_nStartTime = 0;
    int m_nStreamRate = 0;
    std::atomic<int> m_nDataRate{0};
    std::atomic<int> m_nRate{10};
    int m_nVideoIndex = 0;
    AVCodecParameters* m_pVideoPar = nullptr;
    int m_nAudioIndex = -1;
    AVCodecParameters* m_pAudioPar = nullptr;
    SZString m_strSerial;
    int m_nAttempts = 0;
    uint8_t m_check[2] = {0, 0};
    XThread m_thread;
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;
};
