/*
 * Turns messages into numbered slices that stay in one ring buffer until they are acknowledged.
 * PutData writes header and payload into ring slots and appends a record for each to m_list;
 * GetSlice and GetSlices pick records that are new or timed out and return pointers into the ring.
 * OnAck marks records, and the next PutData or GetQueueSize drops acknowledged ones from the front
 * and frees their space. OnAck's time samples feed UpdateStats, which sets the time-out that
 * decides on retransmission. m_listLock guards the list and the statistics; it is not recursive,
 * so PutData calls DoReset and Init, which lock it themselves, before taking it.
 */
#include "sdk/net/nat/CUdpSafeSendHelper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/ezprint.h"

namespace {
constexpr const char* kMod = "vaded";
constexpr const char* kName = "CUdpSafeSendHelper";
constexpr uint8_t kMagic[4] = {'Z', 'V', 'I', 'P'};

// Bytes a slice of |len| bytes occupies in the ring: rounded down to 32 and 32
// more, so an exact multiple of 32 still gets 32 extra bytes.
int SlotBytes(int len) {
    // A 100-byte slice takes 128 bytes and a 64-byte one takes 96, so the next slot starts beyond
    // the slice's last byte and offsets in the ring stay multiples of 32.
    return len - len % 32 + 32;
}
}  // namespace

bool IsZvipSlice(const uint8_t* p, int len) {
    return p && len >= 4 && memcmp(p, kMagic, 4) == 0;
}

bool SeqBefore(uint32_t a, uint32_t b) {
    // The plain distance, not the modular one: 4294967290 and 5 lie 4294967285 apart, so the order
    // is reversed and 4294967290 comes before 5. Equal numbers give false in both directions.
    uint32_t diff = a > b ? a - b : b - a;
    return diff <= 100000 ? a < b : a > b;
}

// ---- ring ----

void CUdpSafeSendHelper::Ring::Setup(uint8_t* mem, int bytes, int largestSlot) {
    start = mem;
    end = mem + bytes;
    wpos = rpos = mem;
    size = bytes;
    wrapped = false;
    largest = largestSlot;
}

uint8_t* CUdpSafeSendHelper::Ring::GetEmpty(int len) {
    if (!start) return nullptr;
    // Setup receives twice the slice size as largest, so with 1400-byte slices more than 2800
    // bytes must be free even for a short slice.
    int need = std::max(largest, SlotBytes(len));
    if (!wrapped) {
        if (end - wpos > need) return wpos;
        // Not enough after the write position: continue at the start.
        wpos = start;
        wrapped = true;
    }
    // After the wrap the free space runs from wpos up to rpos. The strict comparison keeps wpos
    // from catching up with rpos, where slices still waiting begin. When the space is too small,
    // wrapped stays set and later calls test this same gap again.
    if (rpos - wpos > need) return wpos;
    return nullptr;
}

void CUdpSafeSendHelper::Ring::Advance(uint8_t* slot, int len) {
    wpos = slot + SlotBytes(len);
}

// Slices must be given back in the order they were stored, because a drop in address is the only
// sign that reading has followed writing past the wrap.
void CUdpSafeSendHelper::Ring::Consumed(const uint8_t* slice, int len) {
    // A slice lying before the read position is past the wrap.
    if (slice < rpos) wrapped = false;
    rpos = const_cast<uint8_t*>(slice) + len;
}

// ---- send side ----

CUdpSafeSendHelper::CUdpSafeSendHelper(int /*connId*/) {
    RestoreDefaults();
}

CUdpSafeSendHelper::~CUdpSafeSendHelper() {
    std::lock_guard<std::mutex> g(m_listLock);
    m_list.clear();
    free(m_ringMem);
    m_ringMem = nullptr;
}

// Runs from the constructor, and from DoReset with the list lock held. Numbering restarts at 0, so
// the passed-over mark, which refers to old numbers, is invalidated too.
void CUdpSafeSendHelper::RestoreDefaults() {
    uSeq = 0;
    m_bPassValid = false;
    m_timeIndex = 0;
    // Three different values, so the check for missing samples in UpdateStats cannot match until
    // three updates have stored the real index.
    m_lastTimeIndex[0] = 1;
    m_lastTimeIndex[1] = 2;
    m_lastTimeIndex[2] = 3;
    for (int& s : m_samples) s = 100;
    m_avgAckTime = 100;
    m_avgAckDelta = 0;
    m_ackTimeout = 500;
    m_deltaTimeout = 0;
    cntRetry = 0;
    cntNew = 0;
    // With ackValidCnt at 0 this makes the first update see a share below 80 percent and add 50 to
    // m_deltaTimeout; 100 + 50 is still raised to the 500 ms minimum.
    ackTotalCnt = 10000;
    ackValidCnt = 0;
    m_lastStatTime = 0;
}

int CUdpSafeSendHelper::SetMTUSize(int size) {
    // The lower limit of 50 leaves 38 payload bytes after the header, so the loop in PutData
    // advances with every slice.
    m_MTUSize = std::clamp(size, kMinMTU, kMaxMTU);
    return m_MTUSize;
}

int CUdpSafeSendHelper::SetBufSize(int size) {
    m_bufSize = std::clamp(size, kMinBufSize, kMaxBufSize);
    return m_bufSize;
}

bool CUdpSafeSendHelper::Init() {
    ezInfoL(kMod, "%s: CUdpSafeSendHelper::init m_bufSize=[%d],m_MTUSize=[%d]\n", kName, m_bufSize,
            m_MTUSize);
    if (m_ringMem) {
        ezErrorL(kMod, "%s:  Init Failed \n", kName);
    } else {
        m_ringMem = static_cast<uint8_t*>(malloc(static_cast<size_t>(m_bufSize)));
        if (!m_ringMem) ezErrorL(kMod, "%s:  Init Failed,malloc NULL \n", kName);
    }
    if (!m_ringMem) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s: Init failed\n", kName);
        return false;
    }
    std::lock_guard<std::mutex> g(m_listLock);
    m_ring.Setup(m_ringMem, m_bufSize, 2 * m_MTUSize);
    m_bInit = 1;
    return true;
}

void CUdpSafeSendHelper::DoReset() {
    std::lock_guard<std::mutex> g(m_listLock);
    m_list.clear();
    RestoreDefaults();
    if (m_ringMem) m_ring.Setup(m_ringMem, m_bufSize, 2 * m_MTUSize);
    m_resetReq.store(0);
}

// Stops at the first unacknowledged slice, since ring space can only be released in storage order.
// One missing acknowledgement at the front therefore holds the space of all slices behind it.
void CUdpSafeSendHelper::RemoveAckedFront() {
    while (!m_list.empty() && m_list.front().ackFlag) {
        const SliceRec& r = m_list.front();
        m_ring.Consumed(r.ptr, r.len);
        m_list.pop_front();
    }
    if (m_list.empty() && m_ring.start) {
        // Nothing queued: the whole ring is free again.
        m_ring.wpos = m_ring.rpos = m_ring.start;
        m_ring.wrapped = false;
    }
}

int CUdpSafeSendHelper::PutData(const uint8_t* data, int len, int startFlag, int endFlag) {
    EZ_TRACE(kMod, "%s: PutData  startFlag=[%d] endFlag=[%d],start=[%#x],length=[%d]\n", kName, startFlag,
             endFlag, static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), len);
    if (!data) return -1;
    if (len <= 0) return 0;
    // A requested reset is carried out here, before new data is numbered. Calls with null or no
    // data return earlier and leave the request pending.
    if (m_resetReq.load()) DoReset();
    if (!m_bInit && !Init()) return 0;

    std::lock_guard<std::mutex> g(m_listLock);
    RemoveAckedFront();
    const int room = m_MTUSize - ZVIP_HEADER_LEN;
    int taken = 0;
    // With 1400-byte slices, 3000 bytes are cut into payloads of 1388, 1388 and 224, stored as
    // slices of 1400, 1400 and 236 bytes in slots of 1408, 1408 and 256.
    while (taken < len) {
        int chunk = std::min(room, len - taken);
        int sliceLen = chunk + ZVIP_HEADER_LEN;
        uint8_t* slot = m_ring.GetEmpty(sliceLen);
        // A full ring ends the call early with the count taken so far. The end flag has then not
        // been set, and a caller passing the remainder must clear startFlag or the remainder is
        // marked as a new start.
        if (!slot) {
            ezErrorL(kMod, "get_slice_empty_buffer is NULL\n");
            break;
        }
        uint8_t flags = ZVIP_FLAG_DATA;
        if (taken == 0 && startFlag) flags |= ZVIP_FLAG_START;
        if (taken + chunk == len && endFlag) flags |= ZVIP_FLAG_END;
        uint32_t seq = uSeq++;
        memcpy(slot, kMagic, 4);
        NatDgram::PutLE32(slot + 4, seq);
        slot[8] = 1;
        slot[9] = flags;
        slot[10] = slot[11] = 0;
        memcpy(slot + ZVIP_HEADER_LEN, data + taken, static_cast<size_t>(chunk));
        m_ring.Advance(slot, sliceLen);
        EZ_TRACE(kMod, "%s: put_new_slice_to_list  Seq=[%u] head=[%#x],start=[%#x],length=[%d]\n", kName, seq,
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(slot)),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_ring.start)), sliceLen);
        // Records are appended in numbering order without gaps; OnAck relies on this to turn a
        // sequence number into a list index.
        m_list.push_back(SliceRec{slot, seq, static_cast<uint16_t>(sliceLen), 0, 0, 0});
        taken += chunk;
    }
    return taken;
}

bool CUdpSafeSendHelper::TakeIfDue(SliceRec& r, uint32_t now) {
    if (r.ackFlag || r.timeStamp == now) return false;
    if (r.waitFlag != 0) {
        // Unsigned subtraction keeps the elapsed time right when the 32-bit clock wraps between
        // sending and now.
        if (now - r.timeStamp < static_cast<uint32_t>(m_ackTimeout)) return false;
        r.timeStamp = now;
        // From 2 the flag never goes back to 1, so a slice that was sent again or passed over
        // gives no time sample later.
        r.waitFlag = 2;
        ++cntRetry;
        return true;
    }
    r.timeStamp = now;
    r.waitFlag = 1;
    ++cntNew;
    return true;
}

const uint8_t* CUdpSafeSendHelper::GetSlice(int* outLen, uint32_t now) {
    std::lock_guard<std::mutex> g(m_listLock);
    // The list is in sequence order, so the oldest due slice goes first and is stamped as sent
    // before its pointer is returned.
    for (SliceRec& r : m_list) {
        if (!TakeIfDue(r, now)) continue;
        if (outLen) *outLen = r.len;
        return r.ptr;
    }
    if (outLen) *outLen = 0;
    return nullptr;
}

void CUdpSafeSendHelper::GetSlices(std::map<const uint8_t*, int>& out, uint32_t now) {
    std::lock_guard<std::mutex> g(m_listLock);
    for (SliceRec& r : m_list) {
        if (!TakeIfDue(r, now)) continue;
        // The map sorts by address, so after a ring wrap iterating over it need not follow
        // sequence order.
        out[r.ptr] = r.len;
        // Entries the caller already had in the map count too; starting from an empty map, the
        // loop stops at the ninth.
        if (out.size() > 8 && m_avgAckTime >= 100) break;
    }
}

int CUdpSafeSendHelper::IsEmpty() {
    std::lock_guard<std::mutex> g(m_listLock);
    // Acknowledged records may still sit behind an unacknowledged front, so the flags are tested
    // rather than the list's size.
    for (const SliceRec& r : m_list)
        if (!r.ackFlag) return 0;
    return 1;
}

int CUdpSafeSendHelper::GetQueueSize() {
    std::lock_guard<std::mutex> g(m_listLock);
    RemoveAckedFront();
    return static_cast<int>(m_list.size());
}

void CUdpSafeSendHelper::MarkAcked(SliceRec& r, uint32_t now) {
    r.ackFlag = 1;
    ++ackValidCnt;
    // Only a slice sent exactly once gives a sample; after a second transmission the
    // acknowledgement could belong to either one.
    if (r.waitFlag == 1) {
        // Limiting the unsigned difference before the cast keeps a huge one from turning into a
        // negative int.
        int sample = static_cast<int>(std::min<uint32_t>(now - r.timeStamp, 3000));
        m_samples[m_timeIndex % kSamples] = std::clamp(sample, 50, 3000);
        ++m_timeIndex;
    }
}

void CUdpSafeSendHelper::OnAck(uint32_t seq, int count, uint32_t now) {
    std::lock_guard<std::mutex> g(m_listLock);
    ++ackTotalCnt;
    // Statistics close before this acknowledgement marks any slice, so its slices count in the
    // next interval.
    if (now - m_lastStatTime >= 3000) UpdateStats(now);
    if (m_list.empty()) return;
    const uint32_t s = seq;
    // The list holds consecutive sequence numbers from its front, so an
    // acknowledgement near them is found by position instead of a scan of
    // every slice. Within this window every comparison below is by distance
    // well under 100000, where SeqBefore is plain modular order.
    const uint32_t base = m_list.front().seq;
    const int64_t n = static_cast<int64_t>(m_list.size());
    // The signed difference works across the wrap: with base 4294967294 and seq 1 the position is
    // 3. A negative position lies before the front.
    const int64_t at = static_cast<int32_t>(s - base);  // position of |s|
    if (count >= 0 && count <= 1024 && at > -30000 && at < n + 30000) {
        // Slices more than two before |s| are passed over (no time sample
        // from them later); the mark stays, so only the slices beyond the
        // last pass are looked at.
        int64_t from = m_bPassValid ? std::max<int64_t>(0, static_cast<int32_t>(m_passSeq - base)) : 0;
        if (from > n) from = 0;  // a mark from long ago, not one ahead of the list
        // With front 100, ten slices and seq 105, at is 5 and to is 3: slices 100 to 102 are
        // passed over, 103 and 104 only when count is 3 or more. The mark becomes 103, where the
        // next pass begins.
        const int64_t to = std::min(n, at - 2);
        for (int64_t i = from; i < to; ++i) {
            SliceRec& r = m_list[static_cast<size_t>(i)];
            if (!r.ackFlag) r.waitFlag = 2;
        }
        if (to > from || !m_bPassValid) {
            m_passSeq = base + static_cast<uint32_t>(std::max<int64_t>(to, from));
            m_bPassValid = true;
        }
        // The two just before |s| count as passed over with a run of 3 or more.
        if (count >= 3)
            for (int64_t i = std::max<int64_t>(0, at - 2); i < std::min(n, at); ++i) {
                SliceRec& r = m_list[static_cast<size_t>(i)];
                if (!r.ackFlag) r.waitFlag = 2;
            }
        // Both ends are cut to the list, so numbers already removed or not yet queued are ignored,
        // and a repeated acknowledgement changes no record.
        for (int64_t i = std::max<int64_t>(0, at); i < std::min(n, at + count); ++i) {
            SliceRec& r = m_list[static_cast<size_t>(i)];
            if (!r.ackFlag) MarkAcked(r, now);
        }
        return;
    }
    // Far from every queued slice: the order rules decide slice by slice.
    const uint32_t e = seq + static_cast<uint32_t>(count) - 1;
    for (SliceRec& r : m_list) {
        if (r.ackFlag) continue;
        const uint32_t d = r.seq;
        if (SeqBefore(d + 2, s)) {
            r.waitFlag = 2;  // passed over: no time sample from it
        } else if (count > 0 && !SeqBefore(d, s) && !SeqAfter(d, e)) {
            MarkAcked(r, now);
        } else if (SeqBefore(d, s) && count >= 3) {
            r.waitFlag = 2;
        }
    }
}

// Recomputes the time-out from the mean and mean deviation of all 128 samples, then starts new
// counters for the next interval.
void CUdpSafeSendHelper::UpdateStats(uint32_t now) {
    long sum = 0;
    for (int s : m_samples) sum += s;
    long avg = sum / kSamples;
    long dev = 0;
    for (int s : m_samples) dev += std::labs(s - avg);
    dev /= kSamples;

    // Smoothing in integers: an old average of 100 and a new mean of 180 give 880 / 8 = 110; an
    // old deviation of 0 and a new one of 60 give 10. The base is then 110 + 40 = 150.
    m_avgAckTime = static_cast<int>((7L * m_avgAckTime + avg) / 8);
    m_avgAckDelta = static_cast<int>((5L * m_avgAckDelta + dev) / 6);
    int base = m_avgAckTime + 4 * m_avgAckDelta;

    long total = ackTotalCnt;
    // The total counts OnAck calls while the valid count counts slices, so the share can exceed
    // 100 percent. From 90 to just below 100 percent the correction is left alone.
    if (ackValidCnt < total * 80 / 100)
        m_deltaTimeout += 50;
    else if (ackValidCnt < total * 90 / 100)
        m_deltaTimeout += 10;
    else if (ackValidCnt >= total)
        m_deltaTimeout -= 50;
    m_deltaTimeout = std::clamp(m_deltaTimeout, -100, 1000);
    // More than 20 repeats that also outnumber first sends lengthen the time-out: a correction of
    // 400 becomes 800, and -100 becomes -50. This follows the clamp, so the value may pass 1000
    // until the next update.
    if (cntRetry > cntNew && cntRetry > 20) {
        if (m_deltaTimeout > 0)
            m_deltaTimeout *= 2;
        else
            m_deltaTimeout /= 2;
    }
    m_ackTimeout = std::clamp(base + m_deltaTimeout, 500, 3000);

    // The correction is taken from the old time-out before that is overwritten: 600 gives 2400,
    // which the next update limits to 1000.
    if (m_timeIndex == m_lastTimeIndex[0] && m_timeIndex == m_lastTimeIndex[1] &&
        m_timeIndex == m_lastTimeIndex[2]) {
        // No sample for three updates.
        m_deltaTimeout = 3000 - m_ackTimeout;
        m_ackTimeout = 3000;
    }
    m_lastTimeIndex[2] = m_lastTimeIndex[1];
    m_lastTimeIndex[1] = m_lastTimeIndex[0];
    m_lastTimeIndex[0] = m_timeIndex;
    cntRetry = cntNew = ackTotalCnt = ackValidCnt = 0;
    m_lastStatTime = now;
}

// Only sets the request; until a PutData carries it out, queued slices are still handed out and
// acknowledged.
void CUdpSafeSendHelper::Reset() {
    m_resetReq.store(1);
}

void CUdpSafeSendHelper::Dump() {
    std::lock_guard<std::mutex> g(m_listLock);
    ezInfoL(kMod, "%s: Todo ======>\n", kName);
    ezInfoL(kMod, "%s: listsize[%d]uSeq[%u]MTUSize[%d],bufSize[%d]\n", kName, static_cast<int>(m_list.size()),
            uSeq, m_MTUSize, m_bufSize);
    ezInfoL(kMod, "%s: m_ackTimeout[%d]m_deltaTimeout[%d]m_avgAckTime[%d]m_avgAckDelta[%d],m_timeIndex[%d]\n",
            kName, m_ackTimeout, m_deltaTimeout, m_avgAckTime, m_avgAckDelta, static_cast<int>(m_timeIndex));
    ezInfoL(kMod, "%s: ackValidCnt=[%d]ackTotalCnt=[%d]cntNew=[%d],cntRetry=[%d]\n", kName, ackValidCnt,
            ackTotalCnt, cntNew, cntRetry);
    for (const SliceRec& r : m_list) {
        // The start and end flags are read from the header in the ring, which stays in place while
        // the record is listed.
        ezInfoL(kMod, "%s: seq[%u]start[%d]end[%d]ackflag[%u] waitflag[%u] length[%d] timestamp[%u]======>\n",
                kName, r.seq, (r.ptr[9] & ZVIP_FLAG_START) ? 1 : 0, (r.ptr[9] & ZVIP_FLAG_END) ? 1 : 0,
                r.ackFlag, r.waitFlag, r.len, r.timeStamp);
    }
}

int CUdpSafeSendHelper::GetAckTimeout() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_ackTimeout;
}
int CUdpSafeSendHelper::GetDeltaTimeout() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_deltaTimeout;
}
int CUdpSafeSendHelper::GetAvgAckTime() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_avgAckTime;
}
int CUdpSafeSendHelper::GetAvgAckDelta() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_avgAckDelta;
}
uint32_t CUdpSafeSendHelper::GetNextSeq() {
    std::lock_guard<std::mutex> g(m_listLock);
    return uSeq;
}
uint32_t CUdpSafeSendHelper::GetSampleCount() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_timeIndex;
}
