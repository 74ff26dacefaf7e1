// The DSS demuxer: the chunk rules (lengths, check bytes from the device
// registry's password hash, the scrambled third packet) and HLS segments
// made by ffmpeg turned into video frames equal to what ffmpeg copies out
// of the same stream. The registry runs LAN searches, so the program runs in
// a private network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "media_test_util.h"
#include "netns/NetNs.h"
#include "sdk/device/DataCenter.h"
#include "sdk/media/Demuxer.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

using namespace media_test;

namespace {

const char kSerial[] = "0123456789abcdef";
const char kStaleSerial[] = "fedcba9876543210";
const char kWrongSerial[] = "00112233445566aa";

SDBDeviceInfo Dev(const char* serial, const char* password) {
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof(d.Devmac), "%s", serial);
    snprintf(d.loginName, sizeof(d.loginName), "admin");
    snprintf(d.loginPsw, sizeof(d.loginPsw), "%s", password);
    return d;
}

// Check bytes as the device writes them: the little-endian 16-bit sum of
// the hash text in a zero-filled 64-byte area.
std::pair<uint8_t, uint8_t> DeviceCheck(const std::string& hash) {
    uint8_t area[64] = {};
    memcpy(area, hash.data(), std::min<size_t>(hash.size(), 64));
    unsigned sum = 0;
    for (int i = 0; i < 64; i += 2) sum += area[i] + 256u * area[i + 1];
    return {static_cast<uint8_t>(sum & 0xFF), static_cast<uint8_t>((sum >> 8) & 0xFF)};
}

std::string HashOf(const char* serial) {
    SZString h;
    CDataCenter::Instance()->GetDevPassHash(h, serial);
    return h.c_str();
}

// A chunk of |len| bytes (0x47 packets of filler) with this trailer.
std::string Chunk(size_t len, uint8_t c0, uint8_t c1, uint8_t rate, uint8_t flags) {
    std::string c(len, '\x47');
    for (size_t i = 0; i < len; ++i) c[i] = static_cast<char>(i % 251);
    if (len >= 184) {
        c[180] = static_cast<char>(c0);
        c[181] = static_cast<char>(c1);
        c[182] = static_cast<char>(rate);
        c[183] = static_cast<char>(flags);
    }
    return c;
}

int Push(CDemuxer& d, const std::string& bytes) {
    auto* x = new XData(bytes.data(), static_cast<int>(bytes.size()));
    x->AddRef();
    const int r = d.PushData(x);
    x->Release();
    return r;
}

// Frames the demuxer posts, recorded by a message object.
class FrameSink {
public:
    FrameSink() {
        rec.m_hook = [this](XMSG* m) {
            if (m->id != EMSG_SOURCE_FRAME) return;
            auto* f = m->Payload<FRAME_INFO>();
            ASSERT_NE(f, nullptr);
            std::lock_guard<std::mutex> g(mu);
            EXPECT_EQ(m->param1, static_cast<int>(f->nFrameLength));
            EXPECT_EQ(m->param64, static_cast<int64_t>(reinterpret_cast<intptr_t>(f->pHeader)));
            EXPECT_EQ(f->pContent, f->pHeader);
            EXPECT_EQ(f->nType, MEDIA_FRAME_VIDEO);
            EXPECT_EQ(f->nEncodeType, MEDIA_ENC_VIDEO);
            bytes.append(reinterpret_cast<const char*>(f->pHeader), f->nLength);
            keys.push_back(f->nSubType == MEDIA_FRAME_KEY);
            rates.push_back(f->nFrameRate);
            sizes.push_back(f->nWidth * 10000 + f->nHeight);
        };
    }
    ~FrameSink() { DestroyObj(rec.GetHandle()); }
    size_t Count() {
        std::lock_guard<std::mutex> g(mu);
        return keys.size();
    }
    bool WaitCount(size_t n) {
        return support::WaitUntil([&] { return Count() >= n; }, 30000);
    }

    support::CRecorder& rec = *new support::CRecorder;
    std::mutex mu;
    std::string bytes;
    std::vector<bool> keys;
    std::vector<int> rates;
    std::vector<int> sizes;
};

class DemuxerTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        static std::once_flag once;
        std::call_once(once, [] {
            DeploySettings().lanSearchBroadcastAddr = "127.0.0.1";
            DeploySettings().lanSearchPort = 0;
            DeploySettings().lanSearchLocalPort = 0;
            SInitParam init{};
            init.nLoginTypeIndex = 5;
            CDataCenter::CreateInstance(nullptr, &init, 0, "", 0);
            CDataCenter* center = CDataCenter::Instance();
            static support::TempDir config;
            PostMsg(center->GetHandle(), new XMSG(-1, EMSG_SYS_SET_STR_ATTR, EKIV_ATTR_CONFIG_PATH, 0, 0,
                                                  nullptr, config.Dir().c_str()));
            SDBDeviceInfo right = Dev(kSerial, "secret1");
            SDBDeviceInfo stale = Dev(kStaleSerial, "old-one");
            SDBDeviceInfo wrong = Dev(kWrongSerial, "not-it");
            center->AddDevInfo(&right);
            center->AddDevInfo(&stale);
            center->AddDevInfo(&wrong);
        });
        ASSERT_NE(CDataCenter::Instance(), nullptr);
    }
};

// HLS segments of H.264 (and AAC, which the demuxer drops) from ffmpeg, and
// what ffmpeg copies out of their video.
struct SSegments {
    std::vector<std::string> files;  // segment bytes
    std::string video;               // ffmpeg -c copy -f h264 of all of them
    std::vector<bool> keys;          // key flags of every video packet
};

SSegments MakeSegments(const support::TempDir& dir) {
    SSegments s;
    const std::string pattern = dir.File("seg%03d.ts");
    EXPECT_TRUE(devstream::RunFfmpeg({"-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc2=size=320x240:rate=25",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:sample_rate=16000",
                                      "-t",
                                      "4",
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      "veryfast",
                                      "-bf",
                                      "0",
                                      "-g",
                                      "25",
                                      "-keyint_min",
                                      "25",
                                      "-sc_threshold",
                                      "0",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:a",
                                      "aac",
                                      "-f",
                                      "hls",
                                      "-hls_time",
                                      "1",
                                      "-hls_list_size",
                                      "0",
                                      "-hls_segment_filename",
                                      pattern,
                                      dir.File("out.m3u8")}));
    std::string all;
    for (int i = 0;; ++i) {
        char name[32];
        snprintf(name, sizeof name, "seg%03d.ts", i);
        if (!support::FileExists(dir.File(name))) break;
        s.files.push_back(devstream::ReadFile(dir.File(name)));
        all += s.files.back();
    }
    EXPECT_GE(s.files.size(), 3u);
    EXPECT_TRUE(devstream::WriteFile(dir.File("all.ts"), all));
    EXPECT_TRUE(devstream::RunFfmpeg(
        {"-i", dir.File("all.ts"), "-map", "0:v", "-c", "copy", "-f", "h264", dir.File("all.h264")}));
    s.video = devstream::ReadFile(dir.File("all.h264"));
    for (const SProbePacket& p : Probe(dir.File("all.ts")).Packets("video")) s.keys.push_back(p.key);
    // Each segment begins with the service table (0xFF-padded), the program
    // association table and the program map table.
    for (const std::string& f : s.files) {
        EXPECT_EQ(static_cast<uint8_t>(f[1]) & 0x1F, 0);
        EXPECT_EQ(static_cast<uint8_t>(f[2]), 0x11);
        EXPECT_EQ(f.substr(180, 4), std::string(4, '\xFF'));
    }
    return s;
}

void ScramblePmt(std::string& seg) {
    for (size_t i = 376; i < 564; ++i) seg[i] = static_cast<char>(seg[i] ^ DeploySettings().dssScrambleMask);
}

}  // namespace

TEST_F(DemuxerTest, ChunkLengthsAndCheckBytes) {
    const auto good = DeviceCheck(HashOf(kSerial));
    ASSERT_NE(good, std::make_pair(uint8_t(0xFF), uint8_t(0xFF)));
    CDemuxer d(0);
    d.SetDevSN(kSerial);
    struct Case {
        size_t len;
        uint8_t c0, c1, flags;
        int result;
    } cases[] = {
        {187, 0xFF, 0xFF, 0xFF, EE_FAILED},
        {200, 0xFF, 0xFF, 0xFF, EE_FAILED},               // no check, shorter than three packets
        {200, good.first, good.second, 0x0E, EE_FAILED},  // checked, still short
        {564, good.first, good.second, 0x0E, 0},          // checked
        {564, good.first, good.second, 0x0F, 0},          // marker absent: not checked
        {564, 0xFF, good.second, 0x0E, 0},                // 0xFF: no check
        {564, static_cast<uint8_t>(good.first + 1), good.second, 0x0F, 0},
        {1880, good.first, good.second, 0x0E, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Push(d, Chunk(c.len, c.c0, c.c1, 0, c.flags)), c.result) << c.len << " " << int(c.flags);
    d.Stop();
}

// A hash cached before the password changed fails once; the second attempt
// recomputes it from the stored password and passes.
TEST_F(DemuxerTest, TheSecondAttemptRecomputesTheHash) {
    CDataCenter* center = CDataCenter::Instance();
    HashOf(kStaleSerial);  // cached for "old-one"
    SDBDeviceInfo now = Dev(kStaleSerial, "new-one");
    ASSERT_EQ(center->ChangeDevInfo(&now), 0);
    SZString fresh;
    ASSERT_EQ(center->UpdateDevPassHash(fresh, kStaleSerial), 0);
    const auto check = DeviceCheck(fresh.c_str());
    SDBDeviceInfo back = Dev(kStaleSerial, "old-one");
    center->ChangeDevInfo(&back);
    center->UpdateDevPassHash(fresh, kStaleSerial);  // the cache holds the old hash again
    center->ChangeDevInfo(&now);

    CDemuxer d(0);
    d.SetDevSN(kStaleSerial);
    EXPECT_EQ(Push(d, Chunk(564, check.first, check.second, 0, 0x0E)), 0);
    EXPECT_EQ(Push(d, Chunk(564, check.first, check.second, 0, 0x0E)), 0);
    d.Stop();
}

// With a wrong stored password both attempts fail; from then on every
// chunk that carries other check bytes is refused, unchecked ones are not.
TEST_F(DemuxerTest, TwoFailedAttemptsRefuseEveryCheckedChunk) {
    const auto device = DeviceCheck("an-other-hash");
    ASSERT_NE(device, DeviceCheck(HashOf(kWrongSerial)));
    CDemuxer d(0);
    d.SetDevSN(kWrongSerial);
    EXPECT_EQ(Push(d, Chunk(564, device.first, device.second, 0, 0x0E)), EDEMUX_PASSWORD_CHECK);
    EXPECT_EQ(Push(d, Chunk(564, device.first, device.second, 0, 0x0E)), EDEMUX_PASSWORD_CHECK);
    EXPECT_EQ(Push(d, Chunk(188, device.first, device.second, 0, 0x0E)), EDEMUX_PASSWORD_CHECK);
    EXPECT_EQ(Push(d, Chunk(564, 0xFF, 0xFF, 0, 0xFE)), 0);
    // The check bytes of the last hash tried are the expected ones: a chunk
    // with them passes, any other checked chunk is refused.
    const auto registry = DeviceCheck(HashOf(kWrongSerial));
    EXPECT_EQ(Push(d, Chunk(564, registry.first, registry.second, 0, 0x0E)), 0);
    EXPECT_EQ(Push(d, Chunk(564, registry.first, static_cast<uint8_t>(registry.second + 1), 0, 0x0E)),
              EDEMUX_PASSWORD_CHECK);
    d.Stop();
}

TEST_F(DemuxerTest, TheMarkedThirdPacketIsDescrambled) {
    CDemuxer d(0);
    for (uint8_t flags : {0xEF, 0xDF}) {
        const std::string in = Chunk(752, 0xFF, 0xFF, 0, flags);
        auto* x = new XData(in.data(), static_cast<int>(in.size()));
        x->AddRef();
        ASSERT_EQ(d.PushData(x), 0);
        std::string out(x->m_pBuf, x->m_nLen);
        x->Release();
        std::string expect = in;
        if (flags >> 4 == 0xE) ScramblePmt(expect);
        EXPECT_TRUE(out == expect) << int(flags);
    }
    d.Stop();
}

TEST(DemuxerRate, FromTheStreamOrThePictureWidth) {
    struct Case {
        int avgNum, avgDen, baseNum, baseDen, width, last;
        int rate, stored;
    } cases[] = {
        {25, 1, 50, 1, 1920, 0, 25, 25}, {30000, 1001, 0, 0, 1920, 0, 29, 29}, {0, 1, 15, 1, 1920, 0, 15, 15},
        {0, 0, 0, 0, 1280, 12, 12, 12},  {0, 0, 0, 0, 1280, 0, 1, 0},          {0, 0, 0, 0, 704, 0, 10, 0},
        {25, 0, 0, 1, 705, 0, 1, 0},
    };
    for (const Case& c : cases) {
        int stored = c.last;
        EXPECT_EQ(CDemuxer::RateFromStream(c.avgNum, c.avgDen, c.baseNum, c.baseDen, c.width, &stored),
                  c.rate);
        EXPECT_EQ(stored, c.stored);
    }
}

// Whole segments with the device's trailer (check bytes, rate 30, the map
// table scrambled and marked so), each read up before the next comes:
// every video packet arrives as one frame,
// bytes as ffmpeg copies them, key frames exactly where ffmpeg sees them.
TEST_F(DemuxerTest, SegmentsBecomeTheStreamsVideoFrames) {
    support::TempDir dir;
    SSegments segs = MakeSegments(dir);
    const auto check = DeviceCheck(HashOf(kSerial));
    FrameSink sink;
    CDemuxer d(sink.rec.GetHandle());
    d.SetDevSN(kSerial);
    for (std::string seg : segs.files) {
        seg[180] = static_cast<char>(check.first);
        seg[181] = static_cast<char>(check.second);
        seg[182] = 30;
        seg[183] = static_cast<char>(0xEE);
        ScramblePmt(seg);
        ASSERT_EQ(Push(d, seg), 0);
        // The reader takes it all and then finds the queue empty: its
        // input must go on with the next segment.
        ASSERT_TRUE(support::WaitUntil([&] { return d.GetTotal() == 0; }, 30000));
    }
    ASSERT_TRUE(sink.WaitCount(segs.keys.size()));
    d.Stop();
    std::lock_guard<std::mutex> g(sink.mu);
    EXPECT_EQ(sink.keys, segs.keys);
    EXPECT_TRUE(sink.bytes == segs.video);
    for (int r : sink.rates) EXPECT_EQ(r, 30);
    for (int s : sink.sizes) EXPECT_EQ(s, 320 * 10000 + 240);
}

// Stop does not wait out the reader's retry pause: with the SDK clock at a
// thousandth of real time that pause is 200 s.
TEST_F(DemuxerTest, StopJoinsAtOnce) {
    support::ClockSpeed slow(0.001);
    auto* d = new CDemuxer(0);
    ASSERT_EQ(Push(*d, Chunk(564, 0xFF, 0xFF, 0, 0xFF)), 0);  // not a stream: the open fails and waits
    const auto t0 = std::chrono::steady_clock::now();
    delete d;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}
