// Device protocol framing: golden bytes, builders, parser, password hash.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/net/DevPassword.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/XMD5.h"

using namespace ZIreRUV;

namespace {

// Writes the high half of each byte first, so 0x1A becomes "1a" and the text follows the order of
// the bytes in memory.
std::string Hex(const void* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<const uint8_t*>(p)[i];
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Keeps a reference to a builder's result for one scope, so that an ASSERT that returns early
// still releases the packet. Null is accepted, which lets a test check the pointer after wrapping
// it.
struct Held {
    explicit Held(XData* x) : p(x) {
        if (p) p->AddRef();
    }
    ~Held() {
        if (p) p->Release();
    }
    XData* p;
};

// Skips the 20-byte head. The length comes from the packet and not from strlen, so the NUL that
// ends a JSON body is part of the result and binary bodies stay whole.
std::string Body(XData* x) {
    return std::string(x->m_pBuf + 20, x->m_nLen - 20);
}

// Parsing stops at the NUL that the builders put after a JSON body, so this is for JSON packets
// only. The caller frees the tree with cJSON_Delete.
cJSON* BodyJson(XData* x) {
    return cJSON_Parse(x->m_pBuf + 20);
}

// The hash is eight characters without a terminator. The buffer is filled with 'Z' first, so a
// write past the eighth character changes out[8], and the string is built with an explicit length.
std::string Hash(const char* pw) {
    char out[16];
    memset(out, 'Z', sizeof out);
    HashDevPassword(out, pw);
    EXPECT_EQ(out[8], 'Z') << "wrote a ninth byte";
    return std::string(out, 8);
}

// Builds a raw packet for the parser tests.
std::string Packet(int msgId, uint32_t seq, const std::string& body, uint8_t b12 = 0, uint8_t b13 = 0,
                   uint32_t session = 0) {
    // The head is 20 bytes with its numbers low byte first: session at 4, sequence at 8, message
    // id at 14 and body length at 16. Id 1000 (0x03E8) is therefore stored as E8 03. Writing it by
    // hand keeps the parser tests independent of the builders they would otherwise confirm.
    std::string p(20, '\0');
    p[0] = char(0xFF);
    p[1] = 1;
    for (int i = 0; i < 4; ++i) p[4 + i] = char(session >> (8 * i));
    for (int i = 0; i < 4; ++i) p[8 + i] = char(seq >> (8 * i));
    p[12] = char(b12);
    p[13] = char(b13);
    p[14] = char(msgId & 0xFF);
    p[15] = char(msgId >> 8);
    uint32_t n = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) p[16 + i] = char(n >> (8 * i));
    return p + body;
}

// JSON bodies travel with their closing NUL, and the length field counts it: "{}" becomes 3 bytes.
std::string Json(const std::string& s) {
    return s + std::string(1, '\0');
}

// The odd starting values reveal outputs that the parser leaves alone: aux still at 77 means it
// was not written. result and sub start at 0, so a 0 there can mean either written or untouched.
struct Parsed {
    int ret = 0, seq = -7, aux = 77, len = -7, answer = -7, result = 0, sub = 0;
};

Parsed Parse(const std::string& pkt) {
    Parsed p;
    std::vector<uint8_t> body(131072);
    p.ret = ParseDevPtlPacket(reinterpret_cast<const uint8_t*>(pkt.data()), int(pkt.size()), &p.seq, &p.aux,
                              body.data(), int(body.size()), &p.len, &p.answer, &p.result, &p.sub);
    return p;
}

}  // namespace

// Vectors computed with python3 hashlib (MD5, then the 62-character fold).
TEST(DevPassword, KnownHashes) {
    struct {
        const char* pw;
        const char* hash;
    } cases[] = {
        {"", "tlJwpbo6"},
        {"admin", "6QNMIQGe"},
        {"123456", "nTBCS19C"},
        {"0123456789abcdef", "q6cs62zN"},         // 16 characters: hashed whole
        {"0123456789abcdefXYZ", "cORIF9CO"},      // longer than 16: hashed whole
        {"p\xc3\xa4ss w\xc3\xb6rd", "mN0O2xGU"},  // UTF-8 bytes as they stand
    };
    for (auto& c : cases) EXPECT_EQ(Hash(c.pw), c.hash) << c.pw;
}

TEST(DevPassword, OutputAlphabet) {
    // Lengths 0 to 199 cross the points where MD5 changes its padding (56 bytes) and starts
    // another block (64 bytes).
    for (int i = 0; i < 200; ++i) {
        std::string pw(size_t(i), char('a' + i % 26));
        for (char c : Hash(pw.c_str())) EXPECT_TRUE(isalnum(uint8_t(c))) << pw;
    }
}

TEST(XMD5, Rfc1321Vectors) {
    struct {
        const char* in;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases) {
        uint8_t d[16];
        XMD5Digest(d, c.in, strlen(c.in));
        EXPECT_EQ(Hex(d, 16), c.hex);
        // The same bytes fed in pieces of 7.
        XMD5Context ctx;
        XMD5Init(&ctx);
        // The 80-byte vector goes in as eleven pieces of 7 and one of 3. The piece at offset 63
        // spans the 64-byte block border, so the context has to carry bytes over between calls.
        // For the empty input the loop makes no update at all.
        for (size_t i = 0; i < strlen(c.in); i += 7)
            XMD5Update(&ctx, c.in + i, std::min<size_t>(7, strlen(c.in) - i));
        XMD5Final(d, &ctx);
        EXPECT_EQ(Hex(d, 16), c.hex);
    }
}

// Golden packets, built byte by byte with a python script.
TEST(DevPtl, KeepAliveGoldenBytes) {
    // Sequence 40 is passed in, yet the expected head has zeros in bytes 8 to 11: a keep-alive
    // goes out with sequence 0. The session number appears twice, in the head and as ten hex
    // digits in the body.
    Held ka(MakeKeepAlivePacket(40, 0x1A2B));
    ASSERT_TRUE(ka.p);
    EXPECT_EQ(
        Hex(ka.p->m_pBuf, ka.p->m_nLen),
        "ff0100002b1a0000000000000000ee03370000007b0a09224e616d65223a09224b656570416c697665222c0a0922536573"
        "73696f6e4944223a0922307830303030303031613262220a7d00");
}

TEST(DevPtl, LoginGoldenBytes) {
    SNetLoginInfo info{};
    strcpy(info.szUserName, "admin");
    strcpy(info.szPassword, "123456");
    // The builder prints its packet log while it runs, so the capture has to start before the
    // call. The same hash must be missing from the printed text and present in the packet bytes.
    testing::internal::CaptureStdout();
    Held lg(MakeLoginPacket(16, 0x55AA, &info));  // a non-zero session is not used
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(lg.p);
    // The packet log shows the body with the replayable hash masked.
    EXPECT_NE(printed.find("MsgId[1000], InitMsg:"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("nTBCS19C"), std::string::npos) << printed;
    EXPECT_EQ(
        Hex(lg.p->m_pBuf, lg.p->m_nLen),
        "ff01000000000000100000000000e803640000007b0a0922456e637279707454797065223a09224d4435222c0a09224c6f67"
        "696e54797065223a092244565249502d576562222c0a0922557365724e616d65223a092261646d696e222c0a0922506173"
        "73576f7264223a09226e54424353313943220a7d00");
}

TEST(DevPtl, LoginTypeAndCustomerMode) {
    SNetLoginInfo info{};
    strcpy(info.szUserName, "u");
    strcpy(info.szPassword, "123456");
    strcpy(info.szLoginType, "Cloud");
    SetDevPtlCustomerMode(1);
    Held lg(MakeLoginPacket(8, 0, &info));
    // The mode is a switch for the whole process, so it goes back to 0 before the first assertion.
    // An ASSERT that returned early would otherwise leave it on for later tests.
    SetDevPtlCustomerMode(0);
    cJSON* root = BodyJson(lg.p);
    ASSERT_TRUE(root);
    EXPECT_STREQ(cJSON_GetObjectItem(root, "LoginType")->valuestring, "Cloud");
    EXPECT_STREQ(cJSON_GetObjectItem(root, "PassWord")->valuestring, "WGRCTdh9");  // "brindle_123456"
    // A login comes before there is a session, so its body has no such member, unlike the other
    // JSON requests here.
    EXPECT_FALSE(cJSON_GetObjectItem(root, "SessionID"));
    cJSON_Delete(root);
    EXPECT_EQ(MakeLoginPacket(8, 0, nullptr), nullptr);
}

TEST(DevPtl, FixupReplacesSessionIdLast) {
    const char* body = "{\"SessionID\": \"0x0000001A2B\", \"Name\": \"X\", \"X\": {\"a\": 1}}";
    int len = int(strlen(body)) + 1;
    Held p(MakeDevPtlPacket(DEVPTL_CONFIG_GET_REQ, 0xABCDEF01, body, &len, 1, 24));
    // The length is both input and output. It goes in as the size of the given text with its NUL,
    // 58 bytes here, and comes back as the size of the reprinted body, 68 bytes. The packet length
    // and the head's length field must both agree with the new value.
    EXPECT_EQ(int(p.p->m_nLen), 20 + len);
    std::string b = Body(p.p);
    EXPECT_EQ(b.back(), '\0');
    // The first and last match being the same rules out a second copy. The next check rules out
    // none at all and, through the closing brace in its pattern, requires the member to be last.
    // Its value is the session passed to the builder, not the one in the given text.
    EXPECT_EQ(b.find("SessionID"), b.rfind("SessionID"));
    EXPECT_NE(b.find("\"SessionID\":\t\"0x00abcdef01\"\n}"), std::string::npos) << b;
    uint32_t bodyLen;
    // memcpy reads the field without needing alignment. The bytes are taken in host order, which
    // matches the packet on a little-endian machine.
    memcpy(&bodyLen, p.p->m_pBuf + 16, 4);
    EXPECT_EQ(int(bodyLen), len);

    // Not JSON: sent as given.
    int rawLen = 3;
    Held raw(MakeDevPtlPacket(DEVPTL_CONFIG_GET_REQ, 1, "ab{", &rawLen, 1, 24));
    EXPECT_EQ(Body(raw.p), "ab{");
    // Negative length counts as 0; -1 id written as 0xFFFF.
    int neg = -5;
    Held n(MakeDevPtlPacket(-1, 1, "xyz", &neg, 0, 0, 7, 1, 0x0302));
    // The arguments can be traced into the head: 0x0302 fills bytes 2 and 3 as 02 03, session 1
    // fills bytes 4 to 7, then 7 and 1 fill bytes 12 and 13. The id becomes FF FF, and the length
    // is 0 although text was passed.
    EXPECT_EQ(Hex(n.p->m_pBuf, 20), "ff01020301000000000000000701ffff00000000");
}

TEST(DevPtl, MediaControlBodies) {
    SMediaControlInfo m{};
    m.nMediaType = MEDIA_MONITOR;
    m.nAction = MEDIA_ACT_CLAIM;
    m.nChannel = 3;
    m.nStreamType = 5;
    Held mon(MakeMediaControlPacket(64, 9, &m));
    // The channel is carried in head byte 12, outside the JSON, where a reader can find it without
    // parsing the body.
    EXPECT_EQ(uint8_t(mon.p->m_pBuf[12]), 3);
    EXPECT_EQ(uint16_t(uint8_t(mon.p->m_pBuf[14]) | uint8_t(mon.p->m_pBuf[15]) << 8),
              DEVPTL_MONITOR_CLAIM_REQ);
    cJSON* root = BodyJson(mon.p);
    cJSON* par = cJSON_GetObjectItem(cJSON_GetObjectItem(root, "OPMonitor"), "Parameter");
    EXPECT_STREQ(cJSON_GetObjectItem(par, "StreamType")->valuestring, "Extra1");
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(root, "OPMonitor"), "Action")->valuestring, "Claim");
    cJSON_Delete(root);

    // The same structure is reused with only kind and action changed. A download is controlled
    // through the playback object, and the action text carries the difference: "DownloadPause".
    m.nMediaType = MEDIA_DOWNLOAD;
    m.nAction = MEDIA_ACT_PAUSE;
    Held dl(MakeMediaControlPacket(64, 9, &m));
    root = BodyJson(dl.p);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(root, "OPPlayBack"), "Action")->valuestring,
                 "DownloadPause");
    cJSON_Delete(root);

    m.nMediaType = 9;  // unknown kind: only "SessionID", id 0xFFFF
    Held bad(MakeMediaControlPacket(64, 9, &m));
    EXPECT_EQ(uint8_t(bad.p->m_pBuf[14]), 0xFF);
    EXPECT_EQ(uint8_t(bad.p->m_pBuf[15]), 0xFF);
    root = BodyJson(bad.p);
    EXPECT_EQ(cJSON_GetArraySize(root), 1);
    cJSON_Delete(root);
}

TEST(DevPtl, BuilderIdsAndSequences) {
    SPTZControlInfo ptz{6, 2, 5, 1};
    STransControlInfo tr{};
    SUpgradeControlInfo up{};
    strcpy(up.szFileName, "fw.bin");
    const char raw[] = "abc";
    // id and seq are what the head must hold, which is not always what was passed. The upgrade
    // control requests are given 32 and must carry 0, while upgrade data keeps its block number 3
    // unrounded.
    struct Case {
        XData* pkt;
        int id;
        uint32_t seq;
    } cases[] = {
        {MakeAlarmGuardPacket(24, 1), DEVPTL_GUARD_REQ, 24},
        {MakeAlarmUnguardPacket(24, 1), DEVPTL_UNGUARD_REQ, 24},
        {MakeTalkDataPacket(24, 1, MEDIA_TALK, 0, raw, 3), DEVPTL_TALK_CU_PU_DATA, 24},
        {MakePTZControlPacket(32, 1, &ptz), DEVPTL_PTZ_REQ, 32},
        {MakeSystemUpgradePacket(32, 1, true), DEVPTL_UPGRADE_REQ, 0},
        {MakeUpgradeDataPacket(3, 1, nullptr, 0, true), DEVPTL_UPGRADE_DATA, 3},
        {MakeReqVersionPacket(32, 1, &up, 1), DEVPTL_REQ_VERSION_REQ, 0},
        {MakeReqVersionPacket(32, 1, &up, 0), DEVPTL_UPGRADE_ASK_REQ, 0},
        {MakeStartUpgradeReqPacket(32, 1, &up, 1), DEVPTL_START_UPGRADE_REQ, 0},
        {MakeSnapPacket(40, 1, 0), DEVPTL_SNAP_REQ, 40},
        {MakeTUpDataPacket(40, 1, &tr), DEVPTL_TUPDATA_START_REQ, 40},
        {MakeTransPacket(40, 1, &tr), DEVPTL_TRANS_REQ, 40},
        {MakeTransDataPacket(40, 1, 1, raw, 3), DEVPTL_TRANS_DATA_FLAG_REQ, 40},
        {MakeTransDataPacket(40, 1, 0, raw, 3), DEVPTL_TRANS_DATA_REQ, 40},
    };
    for (auto& c : cases) {
        // Ties each packet to one pass of the loop. All of them were built together when the array
        // was initialised.
        Held h(c.pkt);
        ASSERT_TRUE(h.p) << c.id;
        EXPECT_EQ(int(uint8_t(h.p->m_pBuf[14]) | uint8_t(h.p->m_pBuf[15]) << 8), c.id);
        uint32_t seq;
        memcpy(&seq, h.p->m_pBuf + 8, 4);
        EXPECT_EQ(seq, c.seq) << c.id;
    }
    // Last firmware block: byte 13 set, empty body.
    Held last(MakeUpgradeDataPacket(3, 1, nullptr, 0, true));
    EXPECT_EQ(last.p->m_pBuf[13], 1);
    EXPECT_EQ(last.p->m_nLen, 20u);
    // PTZ: command text and preset.
    Held p(MakePTZControlPacket(32, 1, &ptz));
    cJSON* root = BodyJson(p.p);
    cJSON* op = cJSON_GetObjectItem(root, "OPPTZControl");
    EXPECT_STREQ(cJSON_GetObjectItem(op, "Command")->valuestring, "DirectionRight");
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetObjectItem(op, "Parameter"), "Preset")->valueint, 65535);
    cJSON_Delete(root);
    // Nothing is built without data or with the wrong media kind.
    EXPECT_EQ(MakeTalkDataPacket(1, 1, MEDIA_MONITOR, 0, raw, 3), nullptr);
    EXPECT_EQ(MakeTalkDataPacket(1, 1, MEDIA_TALK, 0, raw, 0), nullptr);
    EXPECT_EQ(MakeTransDataPacket(1, 1, 0, raw, 0), nullptr);
    EXPECT_EQ(MakePTZControlPacket(1, 1, nullptr), nullptr);
}

TEST(DevPtl, HeadCheck) {
    std::string p = Packet(DEVPTL_LOGIN_RSP, 17, Json("{}"));
    const uint8_t* d = reinterpret_cast<const uint8_t*>(p.data());
    int seq = 0, hs = 0, bl = 0;
    // 0 means that more bytes are needed: first the head itself is one byte short, then the body
    // is. Once everything is there, the result is the whole packet size, 23 for a 20-byte head and
    // 3 bytes of body. A stream reader can thus tell waiting from consuming.
    EXPECT_EQ(ParseDevPtlHead(d, 19), 0);
    EXPECT_EQ(ParseDevPtlHead(d, int(p.size()) - 1), 0);
    EXPECT_EQ(ParseDevPtlHead(d, int(p.size()), &seq, &hs, &bl), int(p.size()));
    // The packet carries 17; the head check already returns it rounded to a multiple of 8.
    EXPECT_EQ(seq, 16);
    EXPECT_EQ(hs, 20);
    EXPECT_EQ(bl, 3);
    std::string bad = p;
    bad[0] = 0x7F;
    EXPECT_EQ(ParseDevPtlHead(reinterpret_cast<const uint8_t*>(bad.data()), int(bad.size())), -1);
    // Oversize header: its length is reported at once, before the body arrives.
    std::string big = Packet(DEVPTL_LOGIN_RSP, 0, "");
    uint32_t n = 65517;
    memcpy(&big[16], &n, 4);
    // The limit is on head plus body. 65517 + 20 = 65537 is over it and is reported although only
    // the head is present, so a caller need not wait for such a body. 65516 + 20 = 65536 is still
    // allowed and gives 0, meaning incomplete.
    EXPECT_EQ(ParseDevPtlHead(reinterpret_cast<const uint8_t*>(big.data()), 20), 65537);
    n = 65516;
    memcpy(&big[16], &n, 4);
    EXPECT_EQ(ParseDevPtlHead(reinterpret_cast<const uint8_t*>(big.data()), 20), 0);
    // Unknown protocol variant: never a complete packet.
    EXPECT_EQ(DevPtlParseHead(1, d, int(p.size())), 0);
}

TEST(DevPtl, SequenceRounding) {
    // Rounds to the nearest multiple of 8, with the halfway value going up: 12 to 19 all give 16,
    // and 20 already gives 24.
    for (uint32_t s = 12; s <= 19; ++s) EXPECT_EQ(RoundDevPtlSeq(s), 16) << s;
    EXPECT_EQ(RoundDevPtlSeq(20), 24);
    EXPECT_EQ(RoundDevPtlSeq(0), 0);
}

TEST(DevPtl, ParseAnswers) {
    // Each row gives a message and the outputs it must produce. For media data, result is head
    // byte 12 rather than an error code, and sub tells the media kind: 0 monitor, 1 playback, 2
    // download, 3 talk. aux is the session number after a successful login, -1 at the end of a
    // playback or download, and otherwise stays at 77. Upgrade progress packs a 1 into the high
    // half of sub and the percentage into the low half: Ret 150 gives 50, Ret 515 gives 100.
    struct {
        int msgId;
        std::string body;
        uint8_t b12, b13;
        int answer, result, sub, aux;
    } cases[] = {
        {DEVPTL_LOGIN_RSP, "{\"Ret\": 100, \"SessionID\": \"0x00001A2B\"}", 0, 0, E_NET_LOGIN_ANSWER, 0, 0,
         0x1A2B},
        {DEVPTL_LOGIN_RSP, "{\"Ret\": 205}", 0, 0, E_NET_LOGIN_ANSWER, 18, 0, 77},
        {DEVPTL_KEEPALIVE_RSP, "{\"Ret\": 100}", 0, 0, E_NET_KEEPALIVE_ANSWER, 0, 0, 77},
        {DEVPTL_CONFIG_GET_RSP, "{\"Ret\": 101}", 0, 0, E_NET_ANSWER, -1, 0, 77},  // not in the table
        {DEVPTL_CONFIG_GET_RSP, "{\"Name\": \"x\"}", 0, 0, E_NET_ANSWER, 0, 0,
         77},  // no Ret: result untouched
        {DEVPTL_MONITOR_RSP, "{\"Ret\": 100}", 0, 0, E_NET_MEDIA_ANSWER, 0, 0, 77},
        {DEVPTL_PLAY_CLAIM_RSP, "{\"Ret\": 100}", 0, 0, E_NET_MEDIA_ANSWER, 0, 1, 77},
        {DEVPTL_TALK_CLAIM_RSP, "{\"Ret\": 603}", 0, 0, E_NET_MEDIA_ANSWER, 24, 3, 77},
        {DEVPTL_GUARD_RSP, "{\"Ret\": 100}", 0, 0, E_NET_GUARD_ANSWER, 0, 0, 77},
        {DEVPTL_ALARM_REPORT, "{\"Ret\": 100}", 0, 0, E_NET_ALARM, 0, 0, 77},
        {DEVPTL_UPGRADE_RSP, "{\"Ret\": 515}", 0, 0, E_NET_UPGRADE_ANSWER, 0, 0, 77},
        {DEVPTL_UPGRADE_PROGRESS, "{\"Ret\": 150}", 0, 0, E_NET_UPGRADE_PROGRESS, 0, (1 << 16) | 50, 77},
        {DEVPTL_UPGRADE_PROGRESS, "{\"Ret\": 515}", 0, 0, E_NET_UPGRADE_PROGRESS, 0, (1 << 16) | 100, 77},
        {DEVPTL_UPGRADE_PROGRESS, "{\"Ret\": 100}", 0, 0, -1, 0, 1, 77},
        {DEVPTL_UPGRADE_DATA_RSP, "{\"Ret\": 100}", 0, 0, E_NET_UPGRADE_PROGRESS, 0, 0, 77},
        {DEVPTL_BACKUP_QUERY_RSP, "{\"Ret\": 50}", 0, 0, E_NET_ANSWER, 0, 0, 77},
        {DEVPTL_MONITOR_DATA, "\x01\x02", 5, 0, E_NET_MEDIA_DATA, 5, 0, 77},
        {DEVPTL_DOWNLOAD_DATA, "\x01\x02", 2, 1, E_NET_MEDIA_DATA, 2, 2, -1},
        {DEVPTL_DOWNLOAD_DATA, "\x01\x02", 2, 0, E_NET_MEDIA_DATA, 2, 2, 77},
        {DEVPTL_PLAY_EOF, "", 1, 0, E_NET_MEDIA_DATA, 1, 1, -1},
        {DEVPTL_TRANS_IN_PORT1, "data", 0, 0, E_NET_SERIAL_DATA, 0, 1, 77},
        {DEVPTL_TUPDATA_2, "data", 0, 0, E_NET_UPLOAD_DATA, 0, 2, 77},
        {DEVPTL_TUPDATA_5B, "data", 0, 0, E_NET_UPLOAD_DATA, 0, 5, 77},
        {DEVPTL_CONFIG_GET_RSP, "not json", 0, 0, E_NET_ANSWER, 0, 0, 77},
    };
    for (auto& c : cases) {
        bool json = c.body.empty() || c.body[0] == '{';
        // Only bodies that look like JSON get a NUL. Binary data must keep its exact size, because
        // the return value is compared with it, and an empty body stays empty.
        std::string body = json && !c.body.empty() ? Json(c.body) : c.body;
        Parsed p = Parse(Packet(c.msgId, 13, body, c.b12, c.b13));
        EXPECT_EQ(p.ret, int(body.size())) << c.msgId << " " << c.body;
        // Each packet is sent with sequence 13, which rounds to 16.
        EXPECT_EQ(p.seq, 16);
        EXPECT_EQ(p.answer, c.answer) << c.msgId << " " << c.body;
        EXPECT_EQ(p.result, c.result) << c.msgId << " " << c.body;
        EXPECT_EQ(p.sub, c.sub) << c.msgId << " " << c.body;
        EXPECT_EQ(p.aux, c.aux) << c.msgId << " " << c.body;
    }
    // Bad first byte and short input.
    std::string bad = Packet(DEVPTL_LOGIN_RSP, 0, Json("{}"));
    bad[0] = 0;
    EXPECT_EQ(Parse(bad).ret, -1);
    // The first byte is still wrong here, yet the result is 0 and not -1: the length is checked
    // before the marker, so a short input counts as incomplete.
    EXPECT_EQ(Parse(bad.substr(0, 10)).ret, 0);
    // Media data without a place for the sub-kind gives 0.
    std::string media = Packet(DEVPTL_MONITOR_DATA, 0, "ab");
    int result = 0;
    EXPECT_EQ(ParseDevPtlPacket(reinterpret_cast<const uint8_t*>(media.data()), int(media.size()), nullptr,
                                nullptr, nullptr, 0, nullptr, nullptr, &result, nullptr),
              0);
}

TEST(DevPtl, RetTable) {
    std::pair<int, int> table[] = {
        {100, 0},  {102, 16}, {104, 33}, {105, 34}, {106, 17}, {107, 35}, {108, 1},  {109, 29}, {112, 38},
        {119, 20}, {160, 36}, {161, 37}, {203, 17}, {205, 18}, {503, 30}, {504, 39}, {602, 23}, {603, 24},
        {604, 25}, {605, 26}, {606, 27}, {607, 28}, {609, 29}, {101, -1}, {0, -1},   {608, -1}};
    // Codes outside the table give -1, as 0, 101 and 608 show. Different device codes may share
    // one error: 106 and 203 both become 17.
    for (auto& [ret, res] : table) EXPECT_EQ(DevPtlRetToError(ret), res) << ret;
}

TEST(DevPtl, LogTextMasksSecrets) {
    const char* body =
        "{\"Name\": \"ModifyPassword\", \"ModifyPassword\": {\"PassWord\": \"abcd1234\", \"NewPassWord\": "
        "\"zz99\","
        " \"UserName\": \"admin\"}, \"Keys\": \"wifikey\", \"SessionID\": \"0x0000001a2b\"}";
    // The passwords sit one level down while the key and the session are at the top, so masking
    // has to reach into nested objects. The user name beside the passwords must stay readable,
    // which rules out blanking the whole object.
    std::string t = DevPtlLogText(body, int(strlen(body)) + 1);
    EXPECT_EQ(t.find("abcd1234"), std::string::npos) << t;
    EXPECT_EQ(t.find("zz99"), std::string::npos) << t;
    EXPECT_EQ(t.find("wifikey"), std::string::npos) << t;
    EXPECT_EQ(t.find("1a2b"), std::string::npos) << t;
    EXPECT_NE(t.find("admin"), std::string::npos) << t;
    EXPECT_NE(t.find("***"), std::string::npos);
    EXPECT_NE(t.find("\"SessionID\""), std::string::npos) << "member names stay: " << t;
    // A body that is not JSON is replaced by its size, so raw bytes do not reach the log.
    EXPECT_EQ(DevPtlLogText("\x01\x02\x03", 3), "<3 bytes>");
}
