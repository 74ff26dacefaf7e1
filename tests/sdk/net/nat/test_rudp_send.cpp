/*
 * Drives CUdpSafeSendHelper by itself, with times passed in by hand, so time-outs are exact and no
 * test sleeps. PutData cuts a message into numbered slices in a ring buffer, GetSlice or GetSlices
 * hands out those due at a given time, and OnAck releases them and may take a time sample. The
 * samples feed the average and the retransmission time-out, which is worked out anew in periods of
 * 3000 ms. The tests follow this cycle and check the slice format, the resending, the sampling
 * rules and the reuse of ring slots.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "sdk/net/nat/CUdpSafeSendHelper.h"
#include "sdk/net/nat/NatDatagram.h"

namespace {

using NatDgram::GetLE32;

constexpr uint32_t T0 = 5000000;  // a time well away from 0

// The pattern repeats after 256 bytes, which does not divide the 988-byte payload; no two of the
// 42 slices in the largest message begin alike, so swapped slices would show.
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

// Every slice due at |now|, in list order.
std::vector<std::vector<uint8_t>> DueSlices(CUdpSafeSendHelper& s, uint32_t now) {
    // A slice handed out at a given time is not due again at that time, which ends the loop. Each
    // one is copied, since its memory in the ring is reused after an acknowledgement.
    std::vector<std::vector<uint8_t>> out;
    int len;
    while (const uint8_t* p = s.GetSlice(&len, now)) out.emplace_back(p, p + len);
    return out;
}

TEST(RudpSend, MaxMessageAtSliceSize1000Makes42SlicesWithStartAndEnd) {
    CUdpSafeSendHelper s(1);
    s.SetMTUSize(1000);
    auto msg = Bytes(40992);
    ASSERT_EQ(s.PutData(msg.data(), 40992, 1, 1), 40992);
    EXPECT_EQ(s.GetQueueSize(), 42);
    auto slices = DueSlices(s, T0);
    ASSERT_EQ(slices.size(), 42u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < slices.size(); ++i) {
        const auto& sl = slices[i];
        ASSERT_GE(sl.size(), 12u);
        EXPECT_EQ(memcmp(sl.data(), "ZVIP", 4), 0);
        EXPECT_EQ(GetLE32(sl.data() + 4), i);
        EXPECT_EQ(sl[8], 1);
        uint8_t want = ZVIP_FLAG_DATA | (i == 0 ? ZVIP_FLAG_START : 0) | (i == 41 ? ZVIP_FLAG_END : 0);
        EXPECT_EQ(sl[9], want) << i;
        // 41 full slices carry 41 * 988 = 40508 bytes, which leaves 484 for the last one, 496 with
        // its header.
        EXPECT_EQ(sl.size(), i < 41 ? 1000u : 12u + 40992 - 41 * 988);
        joined.insert(joined.end(), sl.begin() + 12, sl.end());
    }
    EXPECT_EQ(joined, msg);
    EXPECT_EQ(s.GetNextSeq(), 42u);
    // All slices have been sent, but a slice stays queued until it is acknowledged.
    EXPECT_EQ(s.IsEmpty(), 0);
    EXPECT_EQ(s.PutData(nullptr, 5, 1, 1), -1);
}

TEST(RudpSend, FlagsOnlyWhenAsked) {
    CUdpSafeSendHelper s(1);
    s.SetMTUSize(100);
    auto msg = Bytes(200);  // 3 slices of 88 payload bytes
    // The last two arguments ask for the start and end flags. This message gives slices 0 to 2
    // without a start, the next one gives slice 3 without an end.
    ASSERT_EQ(s.PutData(msg.data(), 200, 0, 1), 200);
    ASSERT_EQ(s.PutData(msg.data(), 50, 1, 0), 50);
    auto sl = DueSlices(s, T0);
    ASSERT_EQ(sl.size(), 4u);
    EXPECT_EQ(sl[0][9], ZVIP_FLAG_DATA);
    EXPECT_EQ(sl[2][9], ZVIP_FLAG_DATA | ZVIP_FLAG_END);
    EXPECT_EQ(sl[3][9], ZVIP_FLAG_DATA | ZVIP_FLAG_START);
}

TEST(RudpSend, SizesAreLimited) {
    CUdpSafeSendHelper s(1);
    // Values outside the range are moved to the nearest limit, and the return value is the size
    // really in use: 50 to 1440 for a slice, 8192 to 262144 for the buffer.
    struct {
        int in, mtu;
    } mtus[] = {{30, 50}, {50, 50}, {1000, 1000}, {1440, 1440}, {2000, 1440}};
    for (auto c : mtus) EXPECT_EQ(s.SetMTUSize(c.in), c.mtu);
    struct {
        int in, buf;
    } bufs[] = {{1000, 8192}, {90112, 90112}, {300000, 262144}};
    for (auto c : bufs) EXPECT_EQ(s.SetBufSize(c.in), c.buf);
}

TEST(RudpSend, SequenceOrderWrapsWithin100000) {
    // A distance above 100000 is taken as a wrap and turns the order round. So 4294967290 comes
    // before 5, being 11 steps behind it across the wrap, and 100001 comes before 0. Equal numbers
    // are not before each other.
    struct {
        uint32_t a, b;
        bool before;
    } cases[] = {
        {1, 2, true},      {2, 1, false},          {0, 100000, true},       {0, 100001, false},
        {100001, 0, true}, {4294967290u, 5, true}, {5, 4294967290u, false}, {7, 7, false},
    };
    for (auto c : cases) EXPECT_EQ(SeqBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

TEST(RudpSend, SliceIsResentAfterTheAckTimeout) {
    CUdpSafeSendHelper s(1);
    auto msg = Bytes(10);
    s.PutData(msg.data(), 10, 1, 1);
    EXPECT_EQ(DueSlices(s, T0).size(), 1u);
    EXPECT_EQ(DueSlices(s, T0 + 499).size(), 0u);
    EXPECT_EQ(DueSlices(s, T0 + 500).size(), 1u);  // m_ackTimeout starts at 500
    // The second sending at T0 + 500 restarts the wait, so the next one is not due before T0 +
    // 1000.
    EXPECT_EQ(DueSlices(s, T0 + 999).size(), 0u);
    s.OnAck(0, 1, T0 + 1000);
    EXPECT_EQ(DueSlices(s, T0 + 5000).size(), 0u);
    EXPECT_EQ(s.IsEmpty(), 1);
    EXPECT_EQ(s.GetQueueSize(), 0);
}

TEST(RudpSend, AckRunAcknowledgesAndPassesOverEarlierSlices) {
    // (s = 10, c = 3) acknowledges 10, 11, 12; 7 and earlier are passed over
    // (no time sample later), and with c >= 3 also 8 and 9.
    for (int count : {3, 1}) {
        CUdpSafeSendHelper s(1);
        s.SetMTUSize(50);
        // A slice size of 50 leaves 38 payload bytes, so this makes slices 0 to 12.
        auto msg = Bytes(13 * 38);
        ASSERT_EQ(s.PutData(msg.data(), static_cast<int>(msg.size()), 1, 1), 13 * 38);
        ASSERT_EQ(DueSlices(s, T0).size(), 13u);
        s.OnAck(10, count, T0 + 400);
        EXPECT_EQ(s.GetSampleCount(), static_cast<uint32_t>(count));
        s.OnAck(0, 8, T0 + 450);  // passed over: no samples
        EXPECT_EQ(s.GetSampleCount(), static_cast<uint32_t>(count));
        s.OnAck(8, 2, T0 + 460);
        // With count 3, slices 8 and 9 were already passed over and add nothing. With count 1 they
        // were not, so the total is 1 + 2.
        EXPECT_EQ(s.GetSampleCount(), static_cast<uint32_t>(count == 3 ? 3 : 1 + 2));
        // With count 1, slices 11 and 12 have not been acknowledged and stay queued.
        EXPECT_EQ(s.IsEmpty(), count == 3 ? 1 : 0);
    }
}

TEST(RudpSend, AcksFindTheirSlicesAfterTheFrontMovedAndPassMarksCoverNewSlices) {
    CUdpSafeSendHelper s(1);
    s.SetMTUSize(50);
    auto msg = Bytes(5 * 38);
    ASSERT_EQ(s.PutData(msg.data(), 5 * 38, 1, 1), 5 * 38);  // slices 0..4
    ASSERT_EQ(DueSlices(s, T0).size(), 5u);
    s.OnAck(0, 2, T0 + 100);
    // Slices leave the queue from its front, so a sequence no longer equals its position in the
    // queue; OnAck has to allow for that from here on.
    EXPECT_EQ(s.GetQueueSize(), 3);  // 0 and 1 leave the front
    s.OnAck(4, 1, T0 + 110);         // 4 acknowledged; 2 and 3 are not passed over yet
    EXPECT_EQ(s.GetSampleCount(), 3u);
    ASSERT_EQ(s.PutData(msg.data(), 5 * 38, 1, 1), 5 * 38);  // slices 5..9
    ASSERT_EQ(DueSlices(s, T0 + 120).size(), 5u);
    s.OnAck(9, 1, T0 + 130);  // passes over 2, 3, 5, 6 (and acknowledges 9)
    // Only 9 adds a sample. A single acknowledgement passes over slices at least 3 behind it, here
    // up to 6.
    EXPECT_EQ(s.GetSampleCount(), 4u);
    s.OnAck(2, 2, T0 + 140);
    s.OnAck(5, 2, T0 + 150);
    EXPECT_EQ(s.GetSampleCount(), 4u);  // passed over: no samples
    s.OnAck(7, 2, T0 + 160);            // 7 and 8 were not passed over
    EXPECT_EQ(s.GetSampleCount(), 6u);
    // Passed over slices still had to be acknowledged by the calls above before the queue could
    // empty.
    EXPECT_EQ(s.IsEmpty(), 1);
    // An acknowledgement far from every queued slice changes nothing.
    ASSERT_EQ(s.PutData(msg.data(), 38, 1, 1), 38);  // slice 10
    ASSERT_EQ(DueSlices(s, T0 + 170).size(), 1u);
    // The distance from slice 10 is far above 100000, so by the wrap rule this number would not
    // count as later. It must neither release slice 10 nor mark it as passed over, and the sample
    // taken below proves that.
    s.OnAck(4000000, 3, T0 + 180);
    EXPECT_EQ(s.GetSampleCount(), 6u);
    EXPECT_EQ(s.IsEmpty(), 0);
    s.OnAck(10, 1, T0 + 190);
    EXPECT_EQ(s.GetSampleCount(), 7u);
}

TEST(RudpSend, RetransmittedSlicesGiveNoSample) {
    CUdpSafeSendHelper s(1);
    auto msg = Bytes(10);
    s.PutData(msg.data(), 10, 1, 1);
    DueSlices(s, T0);
    DueSlices(s, T0 + 600);  // sent again
    // The acknowledgement could belong to either sending, 700 ms or 100 ms ago, so its time says
    // nothing reliable.
    s.OnAck(0, 1, T0 + 700);
    EXPECT_EQ(s.GetSampleCount(), 0u);
}

// One statistics period: |n| slices sent at t, acknowledged |ackAfter| ms
// later, each acknowledgement |acks| times.
void Period(CUdpSafeSendHelper& s, uint32_t t, int n, uint32_t ackAfter, int acks = 1) {
    std::vector<uint8_t> one(10, 1);
    // Each 10-byte message fits into one slice, so the period uses exactly the n sequences from
    // here on.
    uint32_t first = s.GetNextSeq();
    for (int i = 0; i < n; ++i) s.PutData(one.data(), 10, 1, 1);
    std::map<const uint8_t*, int> due;
    s.GetSlices(due, t);
    // The map is keyed by slice address, so its size grows as long as a call hands out new slices;
    // an unchanged size means that none is left.
    while (true) {  // GetSlices may stop after 9 while acknowledgements are slow
        size_t before = due.size();
        s.GetSlices(due, t);
        if (due.size() == before) break;
    }
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < acks; ++a) s.OnAck(first + i, 1, t + ackAfter);
}

TEST(RudpSend, TimeoutFallsToItsFloorWithFastAcks) {
    CUdpSafeSendHelper s(1);
    uint32_t t = T0;
    // The step matches the statistics period, so each round closes the one before it.
    for (int k = 0; k < 40; ++k, t += 3000) {
        Period(s, t, 20, 1);
        EXPECT_GE(s.GetAckTimeout(), 500);
        EXPECT_LE(s.GetAckTimeout(), 3000);
    }
    EXPECT_EQ(s.GetAckTimeout(), 500);
    EXPECT_LT(s.GetAvgAckTime(), 100);

    // With fast acknowledgements every due slice leaves in one call.
    std::vector<uint8_t> one(10, 1);
    // 20 is more than the 9 slices a call hands out while acknowledgements are slow, so getting
    // all of them shows that pacing is off.
    for (int i = 0; i < 20; ++i) s.PutData(one.data(), 10, 1, 1);
    std::map<const uint8_t*, int> due;
    s.GetSlices(due, t);
    EXPECT_EQ(due.size(), 20u);
}

TEST(RudpSend, SlowAcksPaceAndCapTheTimeout) {
    CUdpSafeSendHelper s(1);
    std::vector<uint8_t> one(10, 1);
    for (int i = 0; i < 20; ++i) s.PutData(one.data(), 10, 1, 1);
    std::map<const uint8_t*, int> due;
    // A new helper has no samples yet and counts as slow, so the very first call is paced.
    s.GetSlices(due, T0);
    EXPECT_EQ(due.size(), 9u);  // more than 8 while the average is 100 ms or more
    // Clears all 20, including the 11 not handed out, so the periods below begin with an empty
    // queue.
    for (int i = 0; i < 20; ++i) s.OnAck(static_cast<uint32_t>(i), 1, T0 + 1);

    uint32_t t = T0 + 3000;
    for (int k = 0; k < 40; ++k, t += 3000) {
        // 2900 ms is below the 3000 ms step, so the acknowledgements arrive before the next round
        // starts.
        Period(s, t, 20, 2900, 2);  // half the acknowledgements are repeats
        EXPECT_GE(s.GetAckTimeout(), 500);
        EXPECT_LE(s.GetAckTimeout(), 3000);
    }
    EXPECT_EQ(s.GetAckTimeout(), 3000);
}

TEST(RudpSend, ThreePeriodsWithoutSamplesJumpTo3000) {
    CUdpSafeSendHelper s(1);
    uint32_t t = T0;
    for (int k = 0; k < 3; ++k, t += 3000) {
        // The queue is empty, so the call just moves time on. The first one is at T0, and the
        // third full period ends with the fourth call at T0 + 9000.
        s.OnAck(1000, 1, t);  // acknowledges nothing: no sample
        EXPECT_EQ(s.GetAckTimeout(), 500) << k;
    }
    s.OnAck(1000, 1, t);
    EXPECT_EQ(s.GetAckTimeout(), 3000);
    // The change made by the jump: 3000 - 500.
    EXPECT_EQ(s.GetDeltaTimeout(), 2500);
}

TEST(RudpSend, RingSlotIsLengthRoundedDownTo32Plus32) {
    // Slice size 64 (an exact multiple of 32) takes 96 bytes; the largest slot
    // is 128 and a slot is handed out only while more than 128 bytes are free:
    // 84 slices fit into 8192 bytes.
    CUdpSafeSendHelper s(1);
    s.SetMTUSize(64);
    s.SetBufSize(8192);
    auto big = Bytes(100 * 52);
    // 84 slots take 84 * 96 = 8064 bytes and leave 128 free, which is not more than 128. PutData
    // then stops and returns the bytes it took, so a caller has to compare the result with the
    // length it passed.
    EXPECT_EQ(s.PutData(big.data(), static_cast<int>(big.size()), 1, 1), 84 * 52);
    ASSERT_EQ(DueSlices(s, T0).size(), 84u);
    // Two acknowledged slices free 96 + 64 bytes before the read position: one
    // more slot at the start of the ring, then none.
    s.OnAck(0, 2, T0 + 10);
    EXPECT_EQ(s.PutData(big.data(), 52, 1, 1), 52);
    // A full ring gives 0, unlike the -1 for a null pointer.
    EXPECT_EQ(s.PutData(big.data(), 52, 1, 1), 0);

    // Slice size 50 takes 64 bytes: 127 slices fit.
    CUdpSafeSendHelper t(1);
    t.SetMTUSize(50);
    t.SetBufSize(8192);
    auto more = Bytes(200 * 38);
    // 127 * 64 = 8128 bytes are taken. The 64 left would hold one more slot, but the free space
    // must be larger than that.
    EXPECT_EQ(t.PutData(more.data(), static_cast<int>(more.size()), 1, 1), 127 * 38);
}

TEST(RudpSend, RingNeverHandsOutTheSlotOfAnUnacknowledgedSlice) {
    CUdpSafeSendHelper s(1);
    s.SetMTUSize(1000);
    // Small against the 400 messages of 100 to 1999 bytes, so the ring wraps many times and slots
    // are reused throughout.
    s.SetBufSize(16384);
    uint32_t t = T0;
    std::map<const uint8_t*, std::pair<int, uint32_t>> live;  // slice -> (length, sequence)
    std::vector<std::pair<uint32_t, int>> pending;            // (first sequence, count) not yet acknowledged
    std::vector<uint8_t> got, sent;
    // Time moves 1 ms a round, 400 ms in all and less than the 500 ms time-out. No slice is sent
    // twice, so the collected bytes can be compared directly with those put in.
    for (int k = 0; k < 400; ++k, ++t) {
        auto msg = Bytes(100 + (k * 373) % 1900);
        // Shifts the content by the round, so that bytes left in a reused slot from an earlier
        // message would not match.
        for (auto& b : msg) b = static_cast<uint8_t>(b + k);
        uint32_t first = s.GetNextSeq();
        ASSERT_EQ(s.PutData(msg.data(), static_cast<int>(msg.size()), 1, 1), static_cast<int>(msg.size()))
            << k;
        sent.insert(sent.end(), msg.begin(), msg.end());
        int n = 0, len;
        while (const uint8_t* p = s.GetSlice(&len, t)) {
            // Two ranges are apart when one ends at or before the start of the other. A new slice
            // is held against each one not yet acknowledged.
            for (const auto& [q, info] : live)
                ASSERT_TRUE(p + len <= q || q + info.first <= p) << "overlap at " << k;
            live[p] = {len, GetLE32(p + 4)};
            got.insert(got.end(), p + 12, p + len);
            ++n;
        }
        pending.emplace_back(first, n);
        while (pending.size() > 3) {  // keep three messages in flight
            auto [f, c] = pending.front();
            pending.erase(pending.begin());
            s.OnAck(f, c, t);
            // Once acknowledged, the memory of these slices may be handed out again, so they must
            // leave the overlap check.
            for (auto it = live.begin(); it != live.end();) {
                uint32_t seq = it->second.second;
                it = (seq >= f && seq < f + static_cast<uint32_t>(c)) ? live.erase(it) : std::next(it);
            }
        }
    }
    EXPECT_EQ(got, sent);
}

TEST(RudpSend, ResetStartsOverAtTheNextPut) {
    CUdpSafeSendHelper s(1);
    auto msg = Bytes(3000);
    // More than one slice, sent but not acknowledged, so Reset meets a filled queue and a sequence
    // beyond 0.
    s.PutData(msg.data(), 3000, 1, 1);
    DueSlices(s, T0);
    s.Reset();
    EXPECT_EQ(s.PutData(msg.data(), 10, 1, 1), 10);
    auto sl = DueSlices(s, T0 + 1);
    ASSERT_EQ(sl.size(), 1u);
    EXPECT_EQ(GetLE32(sl[0].data() + 4), 0u);
    // Just the new slice is queued; those from before the reset are gone and will not be resent.
    EXPECT_EQ(s.GetQueueSize(), 1);
    EXPECT_EQ(s.GetAckTimeout(), 500);
}

}  // namespace
