/*
 * Feeds hand-built slices straight into UdpSafeRecvHelper and checks the acknowledgements and
 * messages that come out, without sockets, threads or a clock. Slice builds a datagram and Put
 * hands it in; Acks and Messages then drain the two outputs, so each call shows what was added
 * since the last one. Delivery moves the left limit forward, and the receive window and the
 * treatment of repeats both hang on that limit. One test takes its slices from the real send
 * helper to check that the two sides agree on the format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sdk/net/nat/CUdpSafeSendHelper.h"
#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/UdpSafeRecvHelper.h"

namespace {

using NatDgram::GetLE32;
using NatDgram::PutLE32;

// The header is 12 bytes: magic at 0, little-endian sequence at 4, the value 1 at 8 and flags at
// 9; bytes 10 and 11 stay 0. A payload of "a" thus gives a 13-byte slice.
std::vector<uint8_t> Slice(uint32_t seq, bool start, bool end, const std::string& payload) {
    std::vector<uint8_t> s(12 + payload.size());
    memcpy(s.data(), "ZVIP", 4);
    PutLE32(s.data() + 4, seq);
    s[8] = 1;
    s[9] = ZVIP_FLAG_DATA | (start ? ZVIP_FLAG_START : 0) | (end ? ZVIP_FLAG_END : 0);
    memcpy(s.data() + 12, payload.data(), payload.size());
    return s;
}

int Put(UdpSafeRecvHelper& r, const std::vector<uint8_t>& s) {
    return r.PutSlice(s.data(), static_cast<int>(s.size()));
}

// Takes out the waiting acknowledgements as pairs of first sequence and count, so {4, 16} covers 4
// to 19. The loop ends at null, which must also set the length to 0.
std::vector<std::pair<uint32_t, int>> Acks(UdpSafeRecvHelper& r) {
    std::vector<std::pair<uint32_t, int>> out;
    int len;
    while (const uint8_t* a = r.GetAck(&len)) {
        EXPECT_EQ(len, 12);
        EXPECT_EQ(memcmp(a, "ZVIP", 4), 0);
        EXPECT_EQ(a[9] & 0x0F, ZVIP_FLAG_ACK);
        out.emplace_back(GetLE32(a + 4), a[8]);
    }
    EXPECT_EQ(len, 0);
    return out;
}

// Copies each message before asking for the next, so nothing here relies on how long the returned
// pointer stays valid.
std::vector<std::string> Messages(UdpSafeRecvHelper& r) {
    std::vector<std::string> out;
    int len;
    while (const uint8_t* m = r.GetData(&len)) out.emplace_back(reinterpret_cast<const char*>(m), len);
    return out;
}

using AckList = std::vector<std::pair<uint32_t, int>>;

TEST(RudpRecv, OutOfOrderSlicesDeliverInOrderWithTheirAcks) {
    UdpSafeRecvHelper r;
    EXPECT_EQ(Put(r, Slice(0, true, true, "a")), 0);
    EXPECT_EQ(Acks(r), (AckList{{0, 1}}));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Put(r, Slice(2, true, true, "c")), 0);
    EXPECT_EQ(Acks(r), (AckList{{2, 1}}));
    EXPECT_TRUE(Messages(r).empty());  // 1 is missing
    EXPECT_EQ(Put(r, Slice(1, true, true, "b")), 0);
    // The run ends at the slice just put. Slice 2 is already held but is not added, having had its
    // own acknowledgement.
    EXPECT_EQ(Acks(r), (AckList{{1, 1}}));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(r.IsAckEmpty(), 1);
}

TEST(RudpRecv, InOrderSlicesGiveGrowingRunAcks) {
    UdpSafeRecvHelper r;
    AckList acks;
    for (uint32_t s = 0; s < 4; ++s) {
        Put(r, Slice(s, s == 0, s == 3, std::string(1, static_cast<char>('w' + s))));
        auto a = Acks(r);
        acks.insert(acks.end(), a.begin(), a.end());
    }
    // The message is incomplete until slice 3, so nothing is delivered and each run still starts
    // at 0. A later acknowledgement therefore covers an earlier one that got lost.
    EXPECT_EQ(acks, (AckList{{0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"wxyz"}));
}

TEST(RudpRecv, RunAcksCoverAtMost16) {
    UdpSafeRecvHelper r;
    AckList last;
    for (uint32_t s = 0; s < 20; ++s) {
        Put(r, Slice(s, true, true, "p"));
        last = Acks(r);
    }
    // The newest slice is 19, and a run of 16 ending there starts at 19 - 15 = 4.
    EXPECT_EQ(last, (AckList{{4, 16}}));
}

TEST(RudpRecv, SliceLongerThanTheSlotIsRefused) {
    UdpSafeRecvHelper r;
    // The limit of 1400 bytes counts the 12-byte header, so the largest payload is 1388.
    EXPECT_EQ(Put(r, Slice(0, true, true, std::string(1401 - 12, 'x'))), -1);
    EXPECT_EQ(r.IsAckEmpty(), 1);
    EXPECT_EQ(Put(r, Slice(0, true, true, std::string(1400 - 12, 'x'))), 0);
    auto m = Messages(r);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].size(), 1388u);
}

TEST(RudpRecv, BadHeadersAreRefusedWithoutAck) {
    UdpSafeRecvHelper r;
    auto s = Slice(0, true, true, "abc");
    auto badMagic = s;
    badMagic[0] = 'X';
    auto ackFlag = s;
    ackFlag[9] |= ZVIP_FLAG_ACK;
    auto noData = s;
    noData[9] &= static_cast<uint8_t>(~ZVIP_FLAG_DATA);
    // Each variant differs from a valid slice in one respect, so every check has to refuse on its
    // own.
    for (const auto& bad : {badMagic, ackFlag, noData}) EXPECT_EQ(Put(r, bad), -1);
    EXPECT_EQ(r.PutSlice(nullptr, 20), -1);
    // One byte less than the header.
    EXPECT_EQ(r.PutSlice(s.data(), 11), -1);
    EXPECT_EQ(r.IsAckEmpty(), 1);
}

TEST(RudpRecv, RepeatOfDeliveredSliceIsAckedUpToLeftLimit) {
    UdpSafeRecvHelper r;
    for (uint32_t s = 0; s < 5; ++s) Put(r, Slice(s, true, true, "m"));
    Acks(r);
    EXPECT_EQ(Messages(r).size(), 5u);
    // The left limit is the first sequence not yet delivered.
    EXPECT_EQ(r.GetLeftLimit(), 5u);
    EXPECT_EQ(Put(r, Slice(2, true, true, "m")), 0);
    EXPECT_EQ(Acks(r), (AckList{{2, 3}}));  // 2, 3 and 4
    EXPECT_TRUE(Messages(r).empty());       // not delivered twice
}

TEST(RudpRecv, DuplicateInsideTheWindowIsKeptOnceButAckedAgain) {
    UdpSafeRecvHelper r;
    Put(r, Slice(1, true, true, "b"));
    Put(r, Slice(1, true, true, "b"));
    EXPECT_EQ(Acks(r).size(), 1u);  // same start: one entry
    Put(r, Slice(2, true, true, "c"));
    Put(r, Slice(1, true, true, "b"));
    // A sender whose acknowledgement was lost keeps resending, so a repeat has to be acknowledged
    // again although it is not stored twice.
    EXPECT_FALSE(Acks(r).empty());
    Put(r, Slice(0, true, true, "a"));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RudpRecv, WindowEndsAtNinetyThreeSlots) {
    UdpSafeRecvHelper r;
    Put(r, Slice(0, true, true, "a"));
    Acks(r);
    Messages(r);
    ASSERT_EQ(r.GetWindowSize(), 93);
    uint32_t left = r.GetLeftLimit();
    // The left limit is 1 here, so the 93 slots cover 1 to 93. This slice is 95 and is dropped;
    // the one at left + 92 is 93 and takes the last slot. The result is 0 in both cases, so the
    // missing acknowledgement is the sole sign of the drop.
    EXPECT_EQ(Put(r, Slice(left + 94, true, true, "z")), 0);
    EXPECT_EQ(r.IsAckEmpty(), 1);  // dropped without acknowledgement
    EXPECT_EQ(Put(r, Slice(left + 92, true, true, "y")), 0);
    EXPECT_EQ(r.IsAckEmpty(), 0);
}

TEST(RudpRecv, FullSetOfLaterSlicesLeavesRoomForTheMissingFirst) {
    // Every slice after a lost one arrives first; the lost one must still find
    // a slot when it is sent again.
    UdpSafeRecvHelper r;
    // The left limit is still 0, so the window covers 0 to 92. Slices 1 to 92 fill all slots but
    // one, and 93 falls outside; storing it would take the slot that 0 needs.
    for (uint32_t s = 1; s <= 93; ++s) Put(r, Slice(s, true, true, std::to_string(s)));
    EXPECT_EQ(Put(r, Slice(0, true, true, "0")), 0);
    auto m = Messages(r);
    ASSERT_EQ(m.size(), 93u);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i], std::to_string(i));
    // The slice the window left out comes again and is taken now.
    EXPECT_EQ(Put(r, Slice(93, true, true, "93")), 0);
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"93"}));
}

TEST(RudpRecv, MessageWithoutStartSliceIsNeverDelivered) {
    UdpSafeRecvHelper r;
    Put(r, Slice(0, false, false, "x"));
    // An end flag alone does not complete a message; it must have begun with a start flag.
    Put(r, Slice(1, false, true, "y"));
    EXPECT_TRUE(Messages(r).empty());
}

TEST(RudpRecv, ShuffledMultiSliceMessagesReassemble) {
    // Slices of several messages (as the send side cuts them) in random order
    // with repeats come out as the messages, once each, in order.
    CUdpSafeSendHelper send(1);
    send.SetMTUSize(1000);
    send.SetBufSize(262144);
    std::mt19937 rng(3);
    std::vector<std::string> msgs;
    for (int i = 0; i < 6; ++i) {
        std::string m(1 + rng() % 9000, 'a');
        for (auto& c : m) c = static_cast<char>('a' + rng() % 26);
        msgs.push_back(m);
        ASSERT_EQ(send.PutData(reinterpret_cast<const uint8_t*>(m.data()), static_cast<int>(m.size()), 1, 1),
                  static_cast<int>(m.size()));
    }
    std::vector<std::vector<uint8_t>> slices;
    int len;
    while (const uint8_t* p = send.GetSlice(&len, 1000)) slices.emplace_back(p, p + len);
    // Slices outside the window would be dropped and not come again here. Six messages of at most
    // 9000 bytes make at most 10 slices each with 988 payload bytes, so 60 in all, and no shuffle
    // can push one out.
    ASSERT_LT(slices.size(), 93u);
    // A vector must not insert a range of itself, as the iterators may become invalid, hence the
    // copy.
    auto copy = slices;
    slices.insert(slices.end(), copy.begin(), copy.begin() + 10);
    std::shuffle(slices.begin(), slices.end(), rng);
    UdpSafeRecvHelper r;
    std::vector<std::string> got;
    for (const auto& s : slices) {
        ASSERT_EQ(Put(r, s), 0);
        // Drained after each slice, so a message released too early or twice would show up in the
        // order of the result.
        for (auto& m : Messages(r)) got.push_back(m);
    }
    EXPECT_EQ(got, msgs);
}

TEST(RudpRecv, ResetStartsOverAtTheNextSlice) {
    UdpSafeRecvHelper r;
    Put(r, Slice(0, true, true, "a"));
    Put(r, Slice(1, true, true, "b"));
    Messages(r);
    // Leaves an undelivered slice in the window, which Reset must drop too. Without the reset,
    // sequence 0 would count as a repeat: acknowledged but not delivered.
    Put(r, Slice(5, true, true, "f"));
    r.Reset();
    EXPECT_EQ(Put(r, Slice(0, true, true, "A")), 0);
    EXPECT_EQ(Acks(r), (AckList{{0, 1}}));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"A"}));
}

}  // namespace
