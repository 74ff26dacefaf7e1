/*
 * Works out the order in which H.264 pictures are shown from their headers. Picture cuts an access
 * unit into NAL units and hands them to Unit, which stores parameter sets by id and passes a slice
 * to ParseSlice. A slice names its picture parameter set, which names a sequence parameter set, so
 * both must have arrived before it. ParseSlice also builds on the history of earlier pictures, so
 * they must be fed in decoding order, with Reset before another stream.
 */
#include "sdk/media/H264Order.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sdk/media/H264Bits.h"

namespace {

enum { NAL_SLICE = 1, NAL_SLICE_PART_A = 2, NAL_SLICE_IDR = 5, NAL_SPS = 7, NAL_PPS = 8 };

// The list's values are not kept, but its length in bits depends on them, so they are worked out
// to find where the next field starts. Once next becomes 0, the rest of the list has no coded
// deltas and no more bits are read.
bool SkipScalingList(CH264Rbsp& r, int size) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int64_t delta = r.Se();
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return !r.Over();
}

// Offset of the next 00 00 01 at or after |from|; |n| when there is none.
size_t NextStartCode(const uint8_t* p, size_t n, size_t from) {
    // Looks for the 1 byte with memchr, then checks the two bytes before it. After a miss the
    // search goes on right behind that 1.
    for (size_t i = from; i + 2 < n; ++i) {
        const void* q = memchr(p + i + 2, 1, n - i - 2);
        if (!q) return n;
        const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(q) - p);
        if (p[one - 1] == 0 && p[one - 2] == 0) return one - 2;
        i = one - 2;
    }
    return n;
}

}  // namespace

void CH264Order::Reset() {
    for (SSps& s : m_sps) s.bValid = false;
    for (SPps& p : m_pps) p.bValid = false;
    m_nPrevPocMsb = m_nPrevPocLsb = m_nPrevFrameNum = m_nPrevFrameNumOffset = 0;
    m_bHavePrev = false;
}

bool CH264Order::Picture(const uint8_t* p, size_t n, SPicture* pOut) {
    size_t at = NextStartCode(p, n, 0);
    if (at >= n) return false;
    while (at < n) {
        const size_t begin = at + 3;
        const size_t next = NextStartCode(p, n, begin);
        // A 4-byte start code is found by its last three bytes, so its first zero ends up behind
        // this unit and is trimmed. The last unit has no code after it and keeps its trailing
        // zeros.
        size_t end = next;
        while (end > begin && p[end - 1] == 0 && next < n) --end;  // zeros before the next start code
        if (end > begin && Unit(p + begin, end - begin, pOut)) return true;
        // A slice that did not parse ends the search: later slices of the
        // picture would give the same header.
        const int type = end > begin ? p[begin] & 0x1F : 0;
        if (type == NAL_SLICE || type == NAL_SLICE_PART_A || type == NAL_SLICE_IDR) return false;
        at = next;
    }
    return false;
}

bool CH264Order::Unit(const uint8_t* p, size_t n, SPicture* pOut) {
    if (n < 2 || (p[0] & 0x80)) return false;
    const int type = p[0] & 0x1F;
    if (type == NAL_SPS) {
        // The result is not needed: a set that does not parse leaves the one stored under that id
        // as it was.
        ParseSps(p + 1, n - 1);
        return false;
    }
    if (type == NAL_PPS) {
        ParsePps(p + 1, n - 1);
        return false;
    }
    if (type != NAL_SLICE && type != NAL_SLICE_PART_A && type != NAL_SLICE_IDR) return false;
    return ParseSlice(p, n, pOut);
}

bool CH264Order::ParseSps(const uint8_t* p, size_t n) {
    CH264Rbsp r(p, n);
    const uint32_t profile = r.Bits(8);
    r.Bits(16);  // constraint flags, level
    const uint32_t id = r.Ue();
    if (r.Over() || id >= 32) return false;
    SSps s;
    static const uint32_t kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
        const uint32_t chroma = r.Ue();
        if (chroma > 3) return false;
        if (chroma == 3) s.bSeparateColourPlane = r.Bit() != 0;
        r.Ue();   // bit depth of luma
        r.Ue();   // and chroma
        r.Bit();  // qpprime_y_zero_transform_bypass_flag
        if (r.Bit()) {
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (r.Bit() && !SkipScalingList(r, i < 6 ? 16 : 64)) return false;
        }
    }
    const uint32_t frameNumBits = r.Ue();
    if (frameNumBits > 12) return false;
    s.nLog2MaxFrameNum = frameNumBits + 4;
    s.nPocType = r.Ue();
    if (s.nPocType == 0) {
        const uint32_t lsbBits = r.Ue();
        if (lsbBits > 12) return false;
        s.nLog2MaxPocLsb = lsbBits + 4;
    } else if (s.nPocType == 1) {
        s.bDeltaAlwaysZero = r.Bit() != 0;
        const int64_t nonRef = r.Se(), topToBottom = r.Se();
        s.nCycle = r.Ue();
        if (s.nCycle > 255) return false;
        if (nonRef < INT32_MIN || nonRef > INT32_MAX || topToBottom < INT32_MIN || topToBottom > INT32_MAX)
            return false;
        s.nOffsetForNonRef = static_cast<int32_t>(nonRef);
        s.nOffsetTopToBottom = static_cast<int32_t>(topToBottom);
        for (uint32_t i = 0; i < s.nCycle; ++i) {
            const int64_t o = r.Se();
            if (o < INT32_MIN || o > INT32_MAX) return false;
            s.offsets[i] = static_cast<int32_t>(o);
            s.nExpectedDeltaPerCycle += o;
        }
    } else if (s.nPocType != 2) {
        return false;
    }
    // Read only to move the bit position on to bFrameMbsOnly, which decides whether a slice header
    // has field bits.
    r.Ue();   // max_num_ref_frames
    r.Bit();  // gaps_in_frame_num_value_allowed_flag
    r.Ue();   // picture width
    r.Ue();   // and height in units
    s.bFrameMbsOnly = r.Bit() != 0;
    if (r.Over()) return false;
    s.bValid = true;
    m_sps[id] = s;
    return true;
}

bool CH264Order::ParsePps(const uint8_t* p, size_t n) {
    CH264Rbsp r(p, n);
    const uint32_t id = r.Ue();
    const uint32_t spsId = r.Ue();
    r.Bit();  // entropy_coding_mode_flag
    const bool bottomPoc = r.Bit() != 0;
    // The sequence set is not looked up here but at the slice, so the two kinds of set may arrive
    // in either order.
    if (r.Over() || id >= 256 || spsId >= 32) return false;
    m_pps[id].bValid = true;
    m_pps[id].nSpsId = spsId;
    m_pps[id].bBottomFieldPocPresent = bottomPoc;
    return true;
}

namespace {
// Bound of the counts worked with (sums of a few 32-bit offsets stay far
// inside 64 bits).
constexpr int64_t kMaxCount = int64_t{1} << 60;
}  // namespace

// Reads the header in bitstream order, where the optional fields depend on the parameter sets,
// then computes the count for the sequence's type. The history is written only after the last
// check that can fail, so a refused slice leaves it unchanged.
bool CH264Order::ParseSlice(const uint8_t* p, size_t n, SPicture* pOut) {
    const bool idr = (p[0] & 0x1F) == NAL_SLICE_IDR;
    const bool reference = (p[0] & 0x60) != 0;
    CH264Rbsp r(p + 1, n - 1);
    r.Ue();  // first_mb_in_slice
    const uint32_t sliceType = r.Ue();
    const uint32_t ppsId = r.Ue();
    if (r.Over() || sliceType > 9 || ppsId >= 256 || !m_pps[ppsId].bValid) return false;
    const SPps& pps = m_pps[ppsId];
    const SSps& sps = m_sps[pps.nSpsId];
    if (!sps.bValid) return false;
    if (sps.bSeparateColourPlane) r.Bits(2);
    const int64_t frameNum = r.Bits(sps.nLog2MaxFrameNum);
    bool field = false, bottom = false;
    if (!sps.bFrameMbsOnly) {
        field = r.Bit() != 0;
        if (field) bottom = r.Bit() != 0;
    }
    if (idr) r.Ue();  // idr_pic_id
    int64_t lsb = 0, deltaBottom = 0, delta0 = 0, delta1 = 0;
    if (sps.nPocType == 0) {
        lsb = r.Bits(sps.nLog2MaxPocLsb);
        if (pps.bBottomFieldPocPresent && !field) deltaBottom = r.Se();
    } else if (sps.nPocType == 1 && !sps.bDeltaAlwaysZero) {
        delta0 = r.Se();
        if (pps.bBottomFieldPocPresent && !field) delta1 = r.Se();
    }
    if (r.Over()) return false;

    const int64_t maxFrameNum = int64_t{1} << sps.nLog2MaxFrameNum;
    int64_t frameNumOffset = 0;
    // A frame number lower than the previous one means it wrapped: with 4 bits, 15 followed by 0
    // adds 16 to the offset.
    if (!idr && m_bHavePrev)
        frameNumOffset = m_nPrevFrameNumOffset + (m_nPrevFrameNum > frameNum ? maxFrameNum : 0);
    if (frameNumOffset > kMaxCount) return false;
    int64_t top = 0, bot = 0;
    if (sps.nPocType == 0) {
        // Only the low bits of the count are sent, so the high part follows from the previous
        // reference picture. With maxLsb 16, previous msb 0 and lsb 14, an lsb of 2 has wrapped
        // and gives 16 + 2 = 18. With previous msb 16 and lsb 1, an lsb of 15 lies before the wrap
        // and gives 0 + 15 = 15.
        int64_t prevMsb = idr ? 0 : m_nPrevPocMsb, prevLsb = idr ? 0 : m_nPrevPocLsb;
        const int64_t maxLsb = int64_t{1} << sps.nLog2MaxPocLsb;
        int64_t msb = prevMsb;
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        top = msb + lsb;
        bot = field ? top : top + deltaBottom;
        if (reference) {
            m_nPrevPocMsb = msb;
            m_nPrevPocLsb = lsb;
        }
    } else if (sps.nPocType == 1) {
        // With a cycle of offsets 2 and 4 (sum 6) and abs 3, cycles is 1 and inCycle 0, so
        // expected is 6 + 2 = 8. A non-reference picture counts from one frame less and then adds
        // its own offset.
        int64_t abs = sps.nCycle != 0 ? frameNumOffset + frameNum : 0;
        if (!reference && abs > 0) --abs;
        int64_t expected = 0;
        if (abs > 0) {
            const int64_t cycles = (abs - 1) / sps.nCycle;
            const int64_t inCycle = (abs - 1) % sps.nCycle;
            // A count beyond 64 bits is no stream's: no order.
            if (__builtin_mul_overflow(cycles, sps.nExpectedDeltaPerCycle, &expected)) return false;
            for (int64_t i = 0; i <= inCycle; ++i)
                if (__builtin_add_overflow(expected, int64_t{sps.offsets[i]}, &expected)) return false;
        }
        if (!reference) expected += sps.nOffsetForNonRef;
        if (expected > kMaxCount || expected < -kMaxCount) return false;
        if (!field) {
            top = expected + delta0;
            bot = top + sps.nOffsetTopToBottom + delta1;
        } else {
            top = bot = bottom ? expected + sps.nOffsetTopToBottom + delta0 : expected + delta0;
        }
    } else {
        // Two counts per frame number: number 3 gives 6 for a reference picture and 5 for a
        // non-reference one.
        const int64_t t = 2 * (frameNumOffset + frameNum) - (reference ? 0 : 1);
        top = bot = idr ? 0 : t;
    }
    m_nPrevFrameNum = frameNum;
    m_nPrevFrameNumOffset = frameNumOffset;
    m_bHavePrev = true;
    pOut->nPoc = std::min(top, bot);
    pOut->bIdr = idr;
    pOut->bReorder = sps.nPocType != 2;
    return true;
}
