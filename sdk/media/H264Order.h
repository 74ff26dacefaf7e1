// The display order of H.264 pictures that come without times (the
// device's own stream carries one time per I-frame, none per picture): each
// picture's order count, worked out from its first slice header and the
// sequence and picture parameter sets seen before it in the stream.
//
// Order counts of type 0 (an explicit count per picture) and type 1 (counts
// from the frame number and the sequence's cycle of offsets) can put
// pictures in another order than they are decoded in (B-frames); type 2
// never does. A memory management operation that resets the count (5) is
// not looked for: the count then starts over at the next IDR picture only.
//
// Bytes come from outside: every read is bounded by the unit's length, and
// a unit that does not parse gives no order (false), never a guess.
#pragma once

#include <cstddef>
#include <cstdint>

class CH264Order {
public:
    struct SPicture {
        int64_t nPoc = 0;       // the picture's order count (the frame's, or its first field's)
        bool bIdr = false;      // an IDR picture: the counts start over
        bool bReorder = false;  // the sequence's counts may differ from the decoding order
    };

    // Feeds every NAL unit of one access unit in Annex B form (start codes
    // of 3 or 4 bytes): parameter sets are taken, the first slice's header
    // gives the picture's order. False when the access unit holds no slice
    // or its header or parameter sets are missing or do not parse.
    bool Picture(const uint8_t* pData, size_t nLen, SPicture* pOut);

    // One NAL unit without its start code (emulation prevention bytes in
    // place): a parameter set is stored, a slice's header read. True with
    // |pOut| filled for a slice that parsed; false for anything else.
    bool Unit(const uint8_t* pNal, size_t nLen, SPicture* pOut);

    // Forgets parameter sets and the count's history (a new stream).
    void Reset();

private:
    struct SSps {
        bool bValid = false;
        bool bSeparateColourPlane = false;
        uint32_t nLog2MaxFrameNum = 4;
        uint32_t nPocType = 0;
        uint32_t nLog2MaxPocLsb = 4;
        bool bDeltaAlwaysZero = false;
        int32_t nOffsetForNonRef = 0;
        int32_t nOffsetTopToBottom = 0;
        uint32_t nCycle = 0;
        int64_t nExpectedDeltaPerCycle = 0;
        int32_t offsets[255] = {};
        bool bFrameMbsOnly = true;
    };
    struct SPps {
        bool bValid = false;
        uint32_t nSpsId = 0;
        bool bBottomFieldPocPresent = false;
    };

    bool ParseSps(const uint8_t* p, size_t n);
    bool ParsePps(const uint8_t* p, size_t n);
    bool ParseSlice(const uint8_t* p, size_t n, SPicture* pOut);

    SSps m_sps[32];
    SPps m_pps[256];
    // The count's history: the previous reference picture's (type 0) and
    // the previous picture's frame number and offset (types 1 and 2).
    int64_t m_nPrevPocMsb = 0;
    int64_t m_nPrevPocLsb = 0;
    int64_t m_nPrevFrameNum = 0;
    int64_t m_nPrevFrameNumOffset = 0;
    bool m_bHavePrev = false;
};
