/*
 * Slices enter through PutSlice, which carries out a requested reset, allocates the slot memory on
 * first use, checks the header, copies the payload into a free slot and links a record into m_list
 * in sequence order. GetData takes a finished message off the front of that list and moves the
 * window on, while GetAck sends out the ranges queued by AckBookkeeping. Storing and delivery run
 * under m_listLock, the pending ranges under m_ackLock; where both are held, m_listLock is taken
 * first, and new code must keep that order to avoid a deadlock.
 */
#include "sdk/net/nat/UdpSafeRecvHelper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/ezprint.h"

namespace {
constexpr const char* kMod = "vaded";
constexpr const char* kName = "UdpSafeRecvHelper";
}  // namespace

UdpSafeRecvHelper::UdpSafeRecvHelper() = default;

UdpSafeRecvHelper::~UdpSafeRecvHelper() {
    free(m_slots);
    free(m_slotUsed);
}

int UdpSafeRecvHelper::SetMTUSize(int size) {
    m_MTUSize = std::clamp(size, CUdpSafeSendHelper::kMinMTU, CUdpSafeSendHelper::kMaxMTU);
    return m_MTUSize;
}

int UdpSafeRecvHelper::SetBufSize(int size) {
    m_bufSize = std::clamp(size, CUdpSafeSendHelper::kMinBufSize, CUdpSafeSendHelper::kMaxBufSize);
    return m_bufSize;
}

bool UdpSafeRecvHelper::Init() {
    // The window has one sequence number per slot: the defaults give 131072 / 1400 = 93, so
    // numbers 0 to 92 are accepted at first and m_rightLimit, 93, is the first one dropped.
    m_windowSize = m_flagSize = m_bufSize / m_MTUSize;
    m_leftLimit = m_curSeq = 0;
    m_rightLimit = static_cast<uint32_t>(m_windowSize);
    ezInfoL(kMod, "%s: UdpSafeRecvHelper::init m_bufSize=[%d],m_MTUSize=[%d]\n", kName, m_bufSize, m_MTUSize);
    if (m_slots) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s:  Init Failed 1\n", kName);
        return false;
    }
    if (m_slotUsed) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s:  Init Failed 2\n", kName);
        return false;
    }
    m_slots = static_cast<uint8_t*>(calloc(static_cast<size_t>(m_flagSize), static_cast<size_t>(m_MTUSize)));
    m_slotUsed = static_cast<uint8_t*>(calloc(static_cast<size_t>(m_flagSize), 1));
    if (!m_slots || !m_slotUsed) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s:  Init Failed,malloc NULL \n", kName);
        free(m_slots);
        free(m_slotUsed);
        m_slots = m_slotUsed = nullptr;
        return false;
    }
    m_bInit = 1;
    return true;
}

void UdpSafeRecvHelper::DoReset() {
    std::lock_guard<std::mutex> g(m_listLock);
    if (m_slotUsed) memset(m_slotUsed, 0, static_cast<size_t>(m_flagSize));
    if (m_slots) memset(m_slots, 0, static_cast<size_t>(m_flagSize) * static_cast<size_t>(m_MTUSize));
    m_list.clear();
    memset(m_reassembly, 0, sizeof m_reassembly);
    {
        std::lock_guard<std::mutex> ga(m_ackLock);
        m_ackMap.clear();
    }
    m_leftLimit = m_curSeq = 0;
    m_rightLimit = static_cast<uint32_t>(m_windowSize);
    m_completeCount = 0;
    m_highestSeq = 0;
    m_recvBitmap = 0;
    // The slot memory survives a reset; if none was allocated yet, the flag stays 0 and the
    // calling PutSlice goes on to Init.
    m_bInit = m_slots ? 1 : 0;
    m_resetReq.store(0);
}

// Queues the range to acknowledge for slice s. Bit n of m_recvBitmap stands for sequence number
// m_highestSeq - n, so the set bits from bit 0 upwards are the unbroken run that ends at the
// newest slice.
void UdpSafeRecvHelper::AckBookkeeping(uint32_t s) {
    // Plain unsigned comparisons here, unlike the window's sequence order.
    uint32_t start = s;
    // A repeat from before the window acknowledges everything from s up to the window: with
    // m_leftLimit 10 and s 7 the count is 3, for 7, 8 and 9.
    uint8_t count = s < m_leftLimit ? static_cast<uint8_t>(m_leftLimit - s) : 1;
    uint32_t& h = m_highestSeq;
    uint16_t& b = m_recvBitmap;
    if (s > h) {
        uint32_t shift = s - h;
        // Shifting a 32-bit value by 32 or more is undefined, hence the separate case; after such
        // a jump no earlier slice fits into the 16 bits.
        b = shift < 32 ? static_cast<uint16_t>(((static_cast<uint32_t>(b) << shift) & 0xFFFE) | 1) : 1;
        h = s;
        for (int i = 0; i < 16; ++i) {
            // The longest run is tried first, and bit 0, just set, guarantees a match at i = 15 at
            // the latest. With 0 to 4 received and s = 5, the low six bits are set, so i = 10
            // matches mask 0x3F and gives start 0, count 6.
            uint32_t mask = (1u << (16 - i)) - 1;
            if ((b & mask) == mask) {
                start = s - static_cast<uint32_t>(15 - i);
                count = static_cast<uint8_t>(16 - i);
                break;
            }
        }
    } else if (h < s + 16) {
        b = static_cast<uint16_t>(b | (1u << (h - s)));
    }
    std::lock_guard<std::mutex> g(m_ackLock);
    m_ackMap.emplace(static_cast<int32_t>(start), count);
}

int UdpSafeRecvHelper::PutSlice(const uint8_t* slice, int len) {
    // This must come before m_listLock is taken below, because DoReset locks the same
    // non-recursive mutex.
    if (m_resetReq.load()) DoReset();
    if (!m_bInit && !Init()) {
        ezErrorL(kMod, "%s: Init failed\n", kName);
        return -1;
    }
    if (!slice || len > m_MTUSize || len < ZVIP_HEADER_LEN) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s: PutSlice failed,Invalid Args1 \n", kName);
        return -1;
    }
    if (!IsZvipSlice(slice, len)) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s: PutSlice failed,Invalid Date_1\n", kName);
        return -1;
    }
    const uint8_t flags = slice[9];
    if ((flags & ZVIP_FLAG_ACK) || !(flags & ZVIP_FLAG_DATA)) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s: PutSlice failed,Invalid Date_2\n", kName);
        return -1;
    }
    const uint32_t s = NatDgram::GetLE32(slice + 4);

    std::lock_guard<std::mutex> g(m_listLock);
    if (SeqBefore(s, m_leftLimit)) {
        AckBookkeeping(s);  // delivered already: acknowledge again
        return 0;
    }
    // Beyond the window: dropped, the sender repeats it. The window ends
    // before m_rightLimit itself, so that it never holds more sequence
    // numbers than there are slots: otherwise a full set of later slices
    // could take every slot and leave none for the one at m_leftLimit.
    if (!SeqBefore(s, m_rightLimit)) return 0;

    int slot = -1;
    for (int i = 0; i < m_flagSize; ++i) {
        if (!m_slotUsed[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        EZ_WHERE(kMod);
        ezErrorL(kMod, "%s: PutSlice failed,Not Empty Space pos=%d,m_flagSize=%d\n", kName, slot, m_flagSize);
        return -1;
    }
    uint8_t* payload = m_slots + static_cast<size_t>(slot) * static_cast<size_t>(m_MTUSize);
    const int payloadLen = len - ZVIP_HEADER_LEN;
    memcpy(payload, slice + ZVIP_HEADER_LEN, static_cast<size_t>(payloadLen));
    m_slotUsed[slot] = 1;

    // A duplicate inside the window passes here before the list search recognises it, so it is
    // acknowledged again in case the first acknowledgement was lost.
    AckBookkeeping(s);

    SliceRec rec{slot,
                 s,
                 payload,
                 static_cast<uint16_t>(payloadLen),
                 static_cast<uint8_t>((flags & ZVIP_FLAG_START) ? 1 : 0),
                 static_cast<uint8_t>((flags & ZVIP_FLAG_END) ? 1 : 0)};
    // In a non-empty list m_curSeq is the highest sequence number, so slices arriving in order are
    // appended without a search.
    if (m_list.empty() || SeqAfter(s, m_curSeq)) {
        m_list.push_back(rec);
        m_curSeq = s;
    } else {
        auto it = m_list.begin();
        for (; it != m_list.end(); ++it) {
            if (it->seq == s) {  // duplicate
                m_slotUsed[slot] = 0;
                return 0;
            }
            if (SeqAfter(it->seq, s)) break;
        }
        m_list.insert(it, rec);
    }
    if (rec.endFlag) ++m_completeCount;
    return 0;
}

const uint8_t* UdpSafeRecvHelper::GetData(int* outLen) {
    if (outLen) *outLen = 0;
    std::lock_guard<std::mutex> g(m_listLock);
    if (m_completeCount <= 0 || m_list.empty()) return nullptr;
    auto first = m_list.begin();
    // m_leftLimit is the next sequence number to deliver, so a complete later message waits until
    // the missing slices before it have arrived.
    if (!first->startFlag || first->seq != m_leftLimit) return nullptr;
    uint32_t expected = first->seq;
    auto last = m_list.end();
    for (auto it = first; it != m_list.end(); ++it, ++expected) {
        if (it->seq != expected) return nullptr;  // a gap before the end slice
        if (it->endFlag) {
            last = it;
            break;
        }
    }
    if (last == m_list.end()) return nullptr;
    ++last;
    int total = 0;
    for (auto it = first; it != last;) {
        if (total + it->len <= kReassemblySize) {
            memcpy(m_reassembly + total, it->payload, it->len);
            total += it->len;
        }
        m_slotUsed[it->slot] = 0;
        m_leftLimit = it->seq + 1;
        // With the default sizes, delivering slices 0 to 2 leaves m_leftLimit at 3 and
        // m_rightLimit at 2 + 93 + 1 = 96, again 93 apart.
        m_rightLimit = it->seq + static_cast<uint32_t>(m_windowSize) + 1;
        it = m_list.erase(it);
    }
    --m_completeCount;
    if (outLen) *outLen = total;
    return m_reassembly;
}

const uint8_t* UdpSafeRecvHelper::GetAck(int* outLen) {
    std::lock_guard<std::mutex> g(m_ackLock);
    if (m_ackMap.empty()) {
        if (outLen) *outLen = 0;
        return nullptr;
    }
    // The keys are signed, so around the wrap 0xFFFFFFFF is held as -1 and comes out before 0.
    auto it = m_ackMap.begin();
    memcpy(m_ackBuf, "ZVIP", 4);
    NatDgram::PutLE32(m_ackBuf + 4, static_cast<uint32_t>(it->first));
    m_ackBuf[8] = it->second;
    m_ackBuf[9] = static_cast<uint8_t>((m_ackBuf[9] & 0xF0) | ZVIP_FLAG_ACK);
    m_ackMap.erase(it);
    if (outLen) *outLen = ZVIP_HEADER_LEN;
    return m_ackBuf;
}

int UdpSafeRecvHelper::IsAckEmpty() {
    std::lock_guard<std::mutex> g(m_ackLock);
    return m_ackMap.empty() ? 1 : 0;
}

void UdpSafeRecvHelper::Reset() {
    // Only the request is recorded; the next PutSlice does the work, and until then GetData and
    // GetAck go on serving the old contents.
    m_resetReq.store(1);
}

void UdpSafeRecvHelper::Dump() {
    std::lock_guard<std::mutex> g(m_listLock);
    ezInfoL(kMod, "%s: Todo ======>\n", kName);
    ezInfoL(kMod, "%s: m_leftLimit[%u] m_curSeq[%u] m_rightLimit[%u] ======>\n", kName, m_leftLimit, m_curSeq,
            m_rightLimit);
    for (const SliceRec& r : m_list)
        ezInfoL(kMod, "%s: seq[%u] sflag[%u] eflag[%u] length[%d] pos[%d]======>\n", kName, r.seq,
                r.startFlag, r.endFlag, r.len, r.slot);
}

uint32_t UdpSafeRecvHelper::GetLeftLimit() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_leftLimit;
}

uint32_t UdpSafeRecvHelper::GetRightLimit() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_rightLimit;
}

int UdpSafeRecvHelper::GetWindowSize() {
    std::lock_guard<std::mutex> g(m_listLock);
    return m_windowSize;
}
