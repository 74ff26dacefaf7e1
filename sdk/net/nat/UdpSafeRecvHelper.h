// Reliable UDP, receive side: keeps the slices of a window of sequence numbers
// in fixed slots, puts them in order, produces acknowledgements covering runs
// of up to 16 consecutive sequence numbers, and hands out each message once
// all its slices, from the start slice to the end slice, have arrived.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

#include "sdk/net/nat/CUdpSafeSendHelper.h"

class UdpSafeRecvHelper {
public:
    static constexpr int kDefaultMTU = 1400;
    static constexpr int kDefaultBufSize = 131072;
    static constexpr int kReassemblySize = 65536;

    UdpSafeRecvHelper();
    virtual ~UdpSafeRecvHelper();
    UdpSafeRecvHelper(const UdpSafeRecvHelper&) = delete;
    UdpSafeRecvHelper& operator=(const UdpSafeRecvHelper&) = delete;

    // Slot size, limited to 50..1440. Set it before the first PutSlice.
    virtual int SetMTUSize(int size);
    // Slot memory in bytes, limited to 8192..262144. Set it before the first PutSlice.
    virtual int SetBufSize(int size);

    // A data slice (header and payload). 0 when taken, ignored or acknowledged
    // again; -1 when refused (bad arguments or header, no free slot).
    virtual int PutSlice(const uint8_t* slice, int len);
    // The next complete message (valid until the next GetData), or null.
    virtual const uint8_t* GetData(int* outLen);
    // The pending acknowledgement with the lowest start (12 bytes, valid until
    // the next GetAck), or null with length 0.
    virtual const uint8_t* GetAck(int* outLen);
    // 1 when no acknowledgement is pending.
    virtual int IsAckEmpty();
    // Asks for a reset before the next PutSlice.
    virtual void Reset();
    virtual void Dump();

    // State, for checks.
    uint32_t GetLeftLimit();
    uint32_t GetRightLimit();
    int GetWindowSize();

private:
    struct SliceRec {
        int slot;
        uint32_t seq;
        uint8_t* payload;
        uint16_t len;
        uint8_t startFlag;
        uint8_t endFlag;
    };

    bool Init();
    void DoReset();
    void AckBookkeeping(uint32_t s);  // list lock held

    int m_bInit = 0;
    int m_MTUSize = kDefaultMTU;
    int m_bufSize = kDefaultBufSize;
    uint8_t* m_slots = nullptr;
    uint8_t* m_slotUsed = nullptr;
    int m_flagSize = 0;
    std::list<SliceRec> m_list;
    std::mutex m_listLock;
    uint8_t m_reassembly[kReassemblySize];
    std::map<int32_t, uint8_t> m_ackMap;
    std::mutex m_ackLock;
    uint8_t m_ackBuf[ZVIP_HEADER_LEN] = {};
    int m_windowSize = 0;
    uint32_t m_leftLimit = 0;
    uint32_t m_curSeq = 0;
    uint32_t m_rightLimit = 0;
    int m_completeCount = 0;
    uint32_t m_highestSeq = 0;
    uint16_t m_recvBitmap = 0;
    std::atomic<int> m_resetReq{0};
};
