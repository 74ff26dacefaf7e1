/*
 * Pins down the byte layout of the NAT datagrams from both ends: builders are checked against
 * fixed lengths and offsets, parsers against what the builders wrote and against bytes damaged on
 * purpose. A datagram opens with a 32-bit little-endian word that names the message, and the
 * parsers tested here refuse one whose word is not theirs. Builders return the length written, or
 * 0 when the result does not fit. Where a read past the end matters, the input goes through an
 * exact-size heap copy first, so those checks have their full force only in an AddressSanitizer
 * build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdk/net/nat/NatDatagram.h"

using namespace NatDgram;

namespace {

// A heap copy of exactly |len| bytes, so that AddressSanitizer reports any
// read past the end of the datagram.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* p, size_t len) {
    // A zero length still allocates one byte, so the caller gets a real address to pass on.
    std::unique_ptr<uint8_t[]> b(new uint8_t[len ? len : 1]);
    // The guard matters because an empty vector may hand in a null |p|, and memcpy does not allow
    // null even for zero bytes.
    if (len) memcpy(b.get(), p, len);
    return b;
}

// The message id sits in the high 16 bits and the class in the low 16: id 1000 is 0x03E8, which
// with class 0x2012 gives 0x03E82012.
TEST(NatDatagram, WordsCarryIdAndClass) {
    EXPECT_EQ(WANIP_REQ, 0x03E82012u);
    EXPECT_EQ(WANIP_RSP, 0x03E92012u);
    EXPECT_EQ(REGISTER_REQ, 0x03EA2012u);
    EXPECT_EQ(REGISTER_RSP, 0x03EB2012u);
    EXPECT_EQ(CONNECT_REQ, 0x03EC2012u);
    EXPECT_EQ(CONNECT_RSP, 0x03ED2012u);
    EXPECT_EQ(SEVLIST_REQ, 0x05F02012u);
    EXPECT_EQ(SEVLIST_RSP, 0x05F12012u);
    EXPECT_EQ(P2P_DATA, 0x07D32012u);
    EXPECT_EQ(P2P_SLEEP, 0x07D52014u);
    EXPECT_EQ(PROXY_REGISTER_RSP_FULL, 0x0BBA2013u);
    EXPECT_EQ(NATTEST_FULLCONE_REQ, 0x11202014u);
    EXPECT_EQ(UUID_QUERY_RSP, 0xB0012015u);
    EXPECT_EQ(NatMsgId(CONNECT_RSP), 1005);
    EXPECT_EQ(NatMsgClass(P2P_WAKEUP), 0x2014);

    uint8_t b[4];
    ASSERT_EQ(BuildWordOnly(b, sizeof b, WANIP_REQ), 4u);
    // Low byte first: 0x03E82012 goes out as 12 20 E8 03, so the class precedes the id on the
    // wire.
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x20);
    EXPECT_EQ(b[2], 0xE8);
    EXPECT_EQ(b[3], 0x03);
    EXPECT_TRUE(IsWord(b, 4, WANIP_REQ));
    EXPECT_FALSE(IsWord(b, 3, WANIP_REQ));
    EXPECT_EQ(BuildWordOnly(b, 3, WANIP_REQ), 0u);
}

TEST(NatDatagram, KnownIdWithOtherClassIsNotThatMessage) {
    uint8_t b[64] = {};
    ASSERT_EQ(BuildConnectRsp(b, sizeof b, 7, 1), 12u);
    // Only the class half changes here; id 1005 and the 12-byte length stay right, so nothing but
    // the full word comparison can cause the refusal.
    PutLE32(b, NatWord(1005, NAT_CLASS_SLEEP));
    SConnectRsp r{};
    EXPECT_FALSE(ParseConnectRsp(b, 12, &r));
    ASSERT_EQ(BuildWanIpRsp(b, sizeof b, "1.2.3.4", 5), 24u);
    PutLE32(b, NatWord(1001, NAT_CLASS_REFUSE));
    SWanIpRsp w{};
    EXPECT_FALSE(ParseWanIpRsp(b, 24, &w));
}

TEST(NatDatagram, WanIpResponseLayout) {
    uint8_t b[32];
    // 24 bytes are the word (4), the address text (16) and the port (4). The port is written with
    // all 32 bits, and the cut to 16 happens in the parser.
    ASSERT_EQ(BuildWanIpRsp(b, sizeof b, "203.0.113.250", 0x12345), 24u);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 4), "203.0.113.250");
    EXPECT_EQ(GetLE32(b + 20), 0x12345u);
    SWanIpRsp r{};
    ASSERT_TRUE(ParseWanIpRsp(b, 24, &r));
    EXPECT_STREQ(r.ip, "203.0.113.250");
    EXPECT_EQ(r.port, 0x2345);  // low 16 bits only

    // A full 16-byte text without a NUL is still read as a terminated copy.
    memset(b + 4, '7', 16);
    auto x = Exact(b, 24);
    ASSERT_TRUE(ParseWanIpRsp(x.get(), 24, &r));
    // Sixteen characters fill the wire field completely, so the parsed |ip| needs a seventeenth
    // byte for its terminator.
    EXPECT_EQ(std::string(r.ip), std::string(16, '7'));
}

TEST(NatDatagram, RegisterRequestIsUuidLengthPlus13) {
    uint8_t b[256];
    const char* uuid = "abcdef0123456789";
    size_t n = BuildRegisterReq(b, sizeof b, uuid, 1700000000u, -2);
    // The 13 bytes are the word (4), the NUL after the UUID (1), the time stamp (4) and the NAT
    // type (4). With this 16-character UUID the total is 29, the NUL is at 20, the stamp at 21 and
    // the type at 25.
    ASSERT_EQ(n, strlen(uuid) + 13);
    size_t L = strlen(uuid);
    EXPECT_EQ(GetLE32(b), REGISTER_REQ);
    EXPECT_EQ(memcmp(b + 4, uuid, L), 0);
    EXPECT_EQ(b[4 + L], 0);
    EXPECT_EQ(GetLE32(b + L + 5), 1700000000u);
    EXPECT_EQ(static_cast<int32_t>(GetLE32(b + L + 9)), -2);
    SRegisterReq r{};
    ASSERT_TRUE(ParseRegisterReq(b, n, &r));
    EXPECT_STREQ(r.uuid, uuid);
    EXPECT_EQ(r.timeStamp, 1700000000u);
    EXPECT_EQ(r.natType, -2);

    // The UUID's NUL must sit where the length says.
    b[4 + L] = 'z';
    EXPECT_FALSE(ParseRegisterReq(b, n, &r));
    EXPECT_EQ(BuildRegisterReq(b, n - 1, uuid, 0, 0), 0u);
}

// The numeric fields mostly hold different values, so two swapped offsets show up as a wrong
// number. |hasSkip| stays false, yet a request built from this still carries the skip word: the
// last argument of BuildConnectReq decides that, not the field.
SConnectReq SampleConnect() {
    SConnectReq r{};
    r.serial = 1001;
    snprintf(r.uuid, sizeof r.uuid, "%s", "!zvnatuuid-PhoneClient-12345678");
    snprintf(r.destUuid, sizeof r.destUuid, "%s", "device-0001");
    r.limitStatus = 0x11223344;
    snprintf(r.wanIp, sizeof r.wanIp, "%s", "198.51.100.7");
    r.wanPort = 40001;
    r.localPort = 40002;
    snprintf(r.localIps, sizeof r.localIps, "%s", "192.168.1.5,10.0.0.3");
    r.peerSerial = 2002;
    snprintf(r.relayIp, sizeof r.relayIp, "%s", "203.0.113.9");
    r.relayPort = 9000;
    r.timeStamp = 1700000001u;
    r.skip = 1;
    return r;
}

TEST(NatDatagram, ConnectRequestOffsets) {
    SConnectReq in = SampleConnect();
    uint8_t b[400];
    // The raw offsets are checked before the round trip below, because a builder and parser that
    // shared the same wrong offset would still agree with each other.
    ASSERT_EQ(BuildConnectReq(b, sizeof b, in, false), 360u);
    EXPECT_EQ(GetLE32(b), CONNECT_REQ);
    EXPECT_EQ(GetLE32(b + 4), 1001u);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 8), in.uuid);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 108), "device-0001");
    EXPECT_EQ(GetLE32(b + 204), 0x11223344u);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 208), "198.51.100.7");
    EXPECT_EQ(GetLE16(b + 224), 40001);
    EXPECT_EQ(GetLE16(b + 226), 40002);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 228), "192.168.1.5,10.0.0.3");
    EXPECT_EQ(GetLE32(b + 328), 2002u);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 332), "203.0.113.9");
    // The relay port takes four bytes, unlike the two ports at 224 and 226, which take two each.
    EXPECT_EQ(GetLE32(b + 348), 9000u);
    EXPECT_EQ(GetLE32(b + 352), 1700000001u);
    EXPECT_EQ(GetLE32(b + 356), 1u);

    SConnectReq out{};
    ASSERT_TRUE(ParseConnectReq(b, 360, &out));
    EXPECT_EQ(out.serial, 1001);
    EXPECT_STREQ(out.uuid, in.uuid);
    EXPECT_STREQ(out.destUuid, in.destUuid);
    EXPECT_EQ(out.limitStatus, 0x11223344);
    EXPECT_STREQ(out.wanIp, in.wanIp);
    EXPECT_EQ(out.wanPort, 40001);
    EXPECT_EQ(out.localPort, 40002);
    EXPECT_STREQ(out.localIps, in.localIps);
    EXPECT_EQ(out.peerSerial, 2002);
    EXPECT_STREQ(out.relayIp, in.relayIp);
    EXPECT_EQ(out.relayPort, 9000);
    EXPECT_EQ(out.timeStamp, 1700000001u);
    EXPECT_TRUE(out.hasSkip);
    EXPECT_EQ(out.skip, 1);
}

TEST(NatDatagram, ResentConnectRequestIs356WithoutSkip) {
    SConnectReq in = SampleConnect();
    uint8_t b[360];
    // The trailing skip word is left out, 360 - 4 = 356. The parser learns this from the length
    // alone and reports it through |hasSkip|, with |skip| left at 0.
    ASSERT_EQ(BuildConnectReq(b, sizeof b, in, true), 356u);
    auto x = Exact(b, 356);
    SConnectReq out{};
    ASSERT_TRUE(ParseConnectReq(x.get(), 356, &out));
    EXPECT_FALSE(out.hasSkip);
    EXPECT_EQ(out.skip, 0);
    EXPECT_EQ(BuildConnectReq(b, 355, in, true), 0u);
}

TEST(NatDatagram, LongTextsStayInTheirFields) {
    SConnectReq in = SampleConnect();
    // The struct's text members can hold more than their wire fields, so the builder has to cut
    // the text and not merely copy it.
    memset(in.destUuid, 'D', NAT_UUID_FIELD_LEN);
    in.destUuid[NAT_UUID_FIELD_LEN] = 0;
    memset(in.localIps, 'L', NAT_UUID_FIELD_LEN);
    in.localIps[NAT_UUID_FIELD_LEN] = 0;
    uint8_t b[360];
    ASSERT_EQ(BuildConnectReq(b, sizeof b, in, false), 360u);
    EXPECT_EQ(GetLE32(b + 204), 0x11223344u);  // not overwritten by the UUID
    EXPECT_EQ(GetLE32(b + 328), 2002u);        // not overwritten by the address list
    SConnectReq out{};
    ASSERT_TRUE(ParseConnectReq(b, 360, &out));
    // The field runs from 108 to 204, 96 bytes, which leaves 95 characters and a NUL. The address
    // list runs from 228 to 328 and so keeps 99.
    EXPECT_EQ(strlen(out.destUuid), 95u);
    EXPECT_EQ(strlen(out.localIps), 99u);
}

TEST(NatDatagram, ConnectResponse) {
    uint8_t b[16];
    ASSERT_EQ(BuildConnectRsp(b, sizeof b, 1234, 1), 12u);
    SConnectRsp r{};
    ASSERT_TRUE(ParseConnectRsp(b, 12, &r));
    EXPECT_EQ(r.serial, 1234);
    EXPECT_EQ(r.result, 1);
}

TEST(NatDatagram, ServerListOfThreeIs68Bytes) {
    const char* addrs[] = {"10.0.0.1", "10.0.0.2", "192.0.2.200"};
    uint8_t b[128];
    // Word (4), count (4) and three texts of 20 bytes each make 68; the third text starts at 8 + 2
    // * 20 = 48.
    ASSERT_EQ(BuildServerList(b, sizeof b, SEVLIST_RSP, addrs, 3), 68u);
    EXPECT_EQ(GetLE32(b + 4), 3u);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 8 + 40), "192.0.2.200");
    SServerList l{};
    auto x = Exact(b, 68);
    ASSERT_TRUE(ParseServerList(x.get(), 68, SEVLIST_RSP, &l));
    ASSERT_EQ(l.count, 3);
    EXPECT_STREQ(l.addr[0], "10.0.0.1");
    EXPECT_STREQ(l.addr[2], "192.0.2.200");
    EXPECT_FALSE(ParseServerList(x.get(), 67, SEVLIST_RSP, &l));  // third text cut short
    EXPECT_FALSE(ParseServerList(x.get(), 68, NATTEST_FULLCONE_REQ, &l));
}

TEST(NatDatagram, ServerListCountsThatLieAreRefusedOrCapped) {
    // There is room for exactly 40 texts, 808 bytes in all. A count of 41 would need 828 and is
    // refused, while 40 is honest but above the limit, so it is accepted and capped. The fill has
    // no NUL, so each text read is a full 20 characters.
    std::vector<uint8_t> b(8 + 40 * 20, 'A');
    PutLE32(b.data(), SEVLIST_RSP);
    SServerList l{};
    // The largest count times 20 does not fit in 32 bits, so a length check done in that width
    // could wrap and let it pass.
    for (int32_t bad : {-1, INT32_MIN, 41, 0x7FFFFFFF}) {
        PutLE32(b.data() + 4, static_cast<uint32_t>(bad));
        EXPECT_FALSE(ParseServerList(b.data(), b.size(), SEVLIST_RSP, &l)) << bad;
    }
    PutLE32(b.data() + 4, 40);
    ASSERT_TRUE(ParseServerList(b.data(), b.size(), SEVLIST_RSP, &l));
    EXPECT_EQ(l.count, NAT_MAX_SERVERS);
    EXPECT_EQ(std::string(l.addr[31]), std::string(20, 'A'));
}

// The connection manager keeps what a lying count leaves: no texts for a
// negative count, the texts the datagram holds for a larger one, 32 at most.
TEST(NatDatagram, ServerListAsTheManagerTakesIt) {
    std::vector<uint8_t> b(8 + 40 * 20, 'A');
    PutLE32(b.data(), SEVLIST_RSP);
    struct Case {
        int32_t count;
        size_t len;
        // How many texts must survive. The third case has 53 bytes: 8 of header, two whole texts
        // and 5 bytes of another, which do not count as a text.
        int kept;
    } cases[] = {{-1, b.size(), 0},
                 {INT32_MIN, b.size(), 0},
                 {3, 8 + 2 * 20 + 5, 2},
                 {0x7FFFFFFF, b.size(), NAT_MAX_SERVERS},
                 {2, 8, 0}};
    for (const Case& c : cases) {
        PutLE32(b.data() + 4, static_cast<uint32_t>(c.count));
        SServerList l{};
        auto x = Exact(b.data(), c.len);
        ASSERT_TRUE(ReadServerList(x.get(), c.len, SEVLIST_RSP, &l)) << c.count;
        EXPECT_EQ(l.count, c.kept) << c.count;
    }
    SServerList l{};
    // Unlike a wrong count, an incomplete 8-byte header or a foreign word is still refused
    // outright.
    EXPECT_FALSE(ReadServerList(b.data(), 7, SEVLIST_RSP, &l));
    EXPECT_FALSE(ReadServerList(b.data(), b.size(), NATTEST_FULLCONE_REQ, &l));
}

TEST(NatDatagram, P2PDataCarriesPayloadUpTo1500) {
    std::vector<uint8_t> payload(1500, 0x5A);
    uint8_t b[1600];
    ASSERT_EQ(BuildP2PData(b, sizeof b, payload.data(), payload.size()), 1512u);
    EXPECT_EQ(GetLE16(b + 4), 0);
    EXPECT_EQ(GetLE16(b + 6), 1500);
    EXPECT_EQ(GetLE32(b + 8), 0u);
    // 1501 + 12 = 1513 bytes would fit in |b|, so the refusal comes from the payload limit and not
    // from the buffer size.
    EXPECT_EQ(BuildP2PData(b, sizeof b, payload.data(), 1501), 0u);
    const uint8_t* p;
    size_t n;
    ASSERT_TRUE(ParseP2PData(b, 1512, &p, &n));
    EXPECT_EQ(n, 1500u);
    // The payload is not copied: the pointer leads into the caller's buffer and is good only as
    // long as that buffer is.
    EXPECT_EQ(p, b + 12);
    // The payload length comes from the datagram length, not from offset 6.
    ASSERT_TRUE(ParseP2PData(b, 20, &p, &n));
    // 20 - 12 = 8, although the bytes at offset 6 still say 1500.
    EXPECT_EQ(n, 8u);
    EXPECT_FALSE(ParseP2PData(b, 11, &p, &n));
}

// Every parser against every truncation of a valid datagram, an oversized
// copy, and random bytes: refusal below the minimum, no read past the end.
TEST(NatDatagram, ParsersRejectTruncatedAndSurviveOversizedAndRandomInput) {
    struct Case {
        const char* name;
        std::vector<uint8_t> valid;
        // Shortest length that must parse; longer input must parse too. 0 marks a message that is
        // valid at one exact length only.
        size_t minLen;
        std::function<bool(const uint8_t*, size_t)> parse;
    };
    std::vector<Case> cases;
    auto make = [](size_t size, const std::function<size_t(uint8_t*, size_t)>& build) {
        std::vector<uint8_t> v(size);
        // A builder that fails returns 0 and leaves an empty vector, which the loop below reports
        // before any parsing.
        v.resize(build(v.data(), v.size()));
        return v;
    };
    SWanIpRsp w;
    SRegisterReq rr;
    SConnectReq cr;
    SConnectRsp cs;
    SServerList sl;
    const uint8_t* pp;
    size_t pn;
    const char* addrs[] = {"1.1.1.1", "2.2.2.2"};
    cases.push_back({"wanip",
                     make(64, [](uint8_t* b, size_t s) { return BuildWanIpRsp(b, s, "1.2.3.4", 9); }), 24,
                     [&](const uint8_t* p, size_t n) { return ParseWanIpRsp(p, n, &w); }});
    cases.push_back({"register",
                     make(256, [](uint8_t* b, size_t s) { return BuildRegisterReq(b, s, "uuid-1", 5, 3); }),
                     0, [&](const uint8_t* p, size_t n) { return ParseRegisterReq(p, n, &rr); }});
    SConnectReq sample = SampleConnect();
    // The minimum is 356 though the valid datagram has 360 bytes: cuts to 356 through 359 lose the
    // skip word but still parse.
    cases.push_back({"connect",
                     make(400, [&](uint8_t* b, size_t s) { return BuildConnectReq(b, s, sample, false); }),
                     356, [&](const uint8_t* p, size_t n) { return ParseConnectReq(p, n, &cr); }});
    cases.push_back({"connect_rsp",
                     make(64, [](uint8_t* b, size_t s) { return BuildConnectRsp(b, s, 1, 1); }), 12,
                     [&](const uint8_t* p, size_t n) { return ParseConnectRsp(p, n, &cs); }});
    cases.push_back(
        {"sevlist",
         make(128, [&](uint8_t* b, size_t s) { return BuildServerList(b, s, SEVLIST_RSP, addrs, 2); }), 48,
         [&](const uint8_t* p, size_t n) { return ParseServerList(p, n, SEVLIST_RSP, &sl); }});
    std::vector<uint8_t> pay(100, 1);
    cases.push_back(
        {"p2pdata",
         make(256, [&](uint8_t* b, size_t s) { return BuildP2PData(b, s, pay.data(), pay.size()); }), 12,
         [&](const uint8_t* p, size_t n) { return ParseP2PData(p, n, &pp, &pn); }});

    // The fixed seed gives the same junk on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        ASSERT_FALSE(c.valid.empty()) << c.name;
        auto full = Exact(c.valid.data(), c.valid.size());
        EXPECT_TRUE(c.parse(full.get(), c.valid.size())) << c.name;
        for (size_t len = 0; len < c.valid.size(); ++len) {
            auto cut = Exact(c.valid.data(), len);
            // Length 0 comes with a null pointer, so a parser has to check the length before it
            // reads the word.
            bool ok = c.parse(len ? cut.get() : nullptr, len);
            if (c.minLen) {
                EXPECT_EQ(ok, len >= c.minLen) << c.name << " len " << len;
            } else {
                // A register request parses only at its one exact length.
                EXPECT_FALSE(ok) << c.name << " len " << len;
            }
        }
        std::vector<uint8_t> big = c.valid;
        big.resize(c.valid.size() + 1000, 0xEE);
        auto over = Exact(big.data(), big.size());
        // The register request is left out because its UUID length follows from the datagram
        // length; with 1000 bytes added, the NUL would be looked for inside the 0xEE fill.
        if (c.minLen) {
            EXPECT_TRUE(c.parse(over.get(), big.size())) << c.name;
        }
        for (int k = 0; k < 2000; ++k) {
            size_t len = rng() % 600;
            std::vector<uint8_t> junk(len);
            for (auto& byte : junk) byte = static_cast<uint8_t>(rng());
            // Random bytes hardly ever form the right word, so every odd round with enough room
            // gets it copied in; otherwise the code behind the word check would see almost no
            // junk.
            if (len >= 4 && (k & 1)) memcpy(junk.data(), c.valid.data(), 4);  // right word, junk body
            auto j = Exact(junk.data(), len);
            // The result is ignored, since junk may happen to be a valid datagram. What counts is
            // that the call reads nothing outside the copy.
            c.parse(j.get(), len);
        }
    }
}

}  // namespace
