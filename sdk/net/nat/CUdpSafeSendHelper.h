// Reliable UDP, send side: cuts messages into numbered "ZVIP" slices kept in a
// ring until they are acknowledged, hands out the slices that are due for
// (re)transmission, and adapts the acknowledgement time-out to the measured
// acknowledgement times.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "sdk/net/nat/NatClock.h"

// ---- slice header (12 bytes, little-endian), shared with the receive side ----
//   0  4  magic "ZVIP"
//   4  4  sequence number
//   8  1  data slice: 1; acknowledgement: count of sequence numbers acknowledged
//   9  1  flags (below)
//  10  2  not interpreted
//  12  n  payload of a data slice
constexpr int ZVIP_HEADER_LEN = 12;
constexpr uint8_t ZVIP_FLAG_ACK = 0x01;
constexpr uint8_t ZVIP_FLAG_DATA = 0x02;
constexpr uint8_t ZVIP_FLAG_START = 0x04;
constexpr uint8_t ZVIP_FLAG_END = 0x08;

// The largest message the connection accepts.
constexpr int ZVIP_MAX_MESSAGE = 40992;

// True when |p| (|len| bytes) begins with the magic "ZVIP".
bool IsZvipSlice(const uint8_t* p, int len);

// Sequence order: by value when the two lie at most 100000 apart, reversed
// otherwise, so that the numbering may wrap.
bool SeqBefore(uint32_t a, uint32_t b);
inline bool SeqAfter(uint32_t a, uint32_t b) {
    return SeqBefore(b, a);
}

class CUdpSafeSendHelper {
public:
    static constexpr int kDefaultMTU = 1400;
    static constexpr int kMinMTU = 50;
    static constexpr int kMaxMTU = 1440;
    static constexpr int kDefaultBufSize = 65536;
    static constexpr int kMinBufSize = 8192;
    static constexpr int kMaxBufSize = 262144;
    static constexpr int kSamples = 128;

    explicit CUdpSafeSendHelper(int connId);
    virtual ~CUdpSafeSendHelper();
    CUdpSafeSendHelper(const CUdpSafeSendHelper&) = delete;
    CUdpSafeSendHelper& operator=(const CUdpSafeSendHelper&) = delete;

    // Slice size including the header, limited to 50..1440. Set it before the
    // first PutData.
    virtual int SetMTUSize(int size);
    // Ring size in bytes, limited to 8192..262144. Set it before the first PutData.
    virtual int SetBufSize(int size);

    // Cuts the message into slices (start flag on the first, end flag on the
    // one that reaches the end, when asked). Bytes taken; -1 for null data.
    virtual int PutData(const uint8_t* data, int len, int startFlag, int endFlag);
    // The first slice due at |now| (ms), or null.
    virtual const uint8_t* GetSlice(int* outLen, uint32_t now);
    // Adds every slice due at |now| (slice pointer -> length). Stops after
    // more than 8 while acknowledgements are slow (average of 100 ms or more).
    // The pointers stay valid until the next OnAck or Reset: call OnAck on the
    // same thread that sends these slices.
    virtual void GetSlices(std::map<const uint8_t*, int>& out, uint32_t now);
    // 1 when no slice waits for its acknowledgement.
    virtual int IsEmpty();
    // Slices queued (acknowledged ones at the front are removed first).
    virtual int GetQueueSize();
    // Acknowledgement of |count| sequence numbers from |seq|.
    virtual void OnAck(uint32_t seq, int count, uint32_t now = NatClock::NowMs32());
    // Asks for a reset before the next PutData.
    virtual void Reset();
    virtual void Dump();

    // State, for the connection's logs and for checks.
    int GetMTUSize() const { return m_MTUSize; }
    int GetBufSize() const { return m_bufSize; }
    int GetAckTimeout();
    int GetDeltaTimeout();
    int GetAvgAckTime();
    int GetAvgAckDelta();
    uint32_t GetNextSeq();
    // Acknowledgement-time samples taken so far.
    uint32_t GetSampleCount();

private:
    struct SliceRec {
        uint8_t* ptr;
        uint32_t seq;
        uint16_t len;      // header included
        uint8_t ackFlag;   // acknowledged
        uint8_t waitFlag;  // 0 never sent, 1 sent once, 2 sent again or passed over
        uint32_t timeStamp;
    };

    // The ring of slice slots.
    struct Ring {
        uint8_t* start = nullptr;
        uint8_t* end = nullptr;
        uint8_t* wpos = nullptr;
        uint8_t* rpos = nullptr;
        int size = 0;
        bool wrapped = false;
        int largest = 0;
        void Setup(uint8_t* mem, int bytes, int largestSlot);
        // A slot for a slice of |len| bytes, or null when there is no room.
        uint8_t* GetEmpty(int len);
        void Advance(uint8_t* slot, int len);
        void Consumed(const uint8_t* slice, int len);
    };

    bool Init();
    void DoReset();
    void RemoveAckedFront();  // list lock held
    bool TakeIfDue(SliceRec& r, uint32_t now);
    void UpdateStats(uint32_t now);  // list lock held
    void RestoreDefaults();
    // Acknowledges one slice (under m_listLock), taking its time sample.
    void MarkAcked(SliceRec& r, uint32_t now);

    int m_bInit = 0;
    int m_MTUSize = kDefaultMTU;
    int m_bufSize = kDefaultBufSize;
    uint8_t* m_ringMem = nullptr;
    Ring m_ring;
    std::deque<SliceRec> m_list;
    std::mutex m_listLock;
    uint32_t uSeq = 0;
    // Slices before this sequence number are marked passed over already.
    uint32_t m_passSeq = 0;
    bool m_bPassValid = false;
    uint32_t m_timeIndex = 0;  // unsigned so that it may wrap
    uint32_t m_lastTimeIndex[3] = {1, 2, 3};
    int m_samples[kSamples];
    int m_avgAckTime = 100;
    int m_avgAckDelta = 0;
    int m_ackTimeout = 500;
    int m_deltaTimeout = 0;
    int cntRetry = 0;
    int cntNew = 0;
    int ackTotalCnt = 10000;
    int ackValidCnt = 0;
    uint32_t m_lastStatTime = 0;
    std::atomic<int> m_resetReq{0};
};
