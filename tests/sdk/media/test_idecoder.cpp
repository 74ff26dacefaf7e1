// IDecoder: the decoding driver on the decoder pool: results as 4089/4088
// messages carrying {frame, result}, passes of at most six frames, the
// videoAllowed gate, a dry driver that sleeps until the frame buffer wakes
// it, and the pool's life.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

#include "media_test_util.h"
#include "sdk/media/VideoDec.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSystem.h"
#include "support/ClockSpeed.h"
#include "support/Wait.h"

using namespace media_test;

namespace {

struct SResult {
    int id = 0;
    int p1 = 0, p2 = 0, p3 = 0;
    const FRAME_INFO* frame = nullptr;
    int type = 0, subType = 0;
    int frameRate = 0;  // the frame's nFrameRate after decoding
    bool hasResult = false;
    std::string bytes;
};

// A frame buffer fed by the test: each queued frame says whether video may
// be decoded when it is handed out.
class CTestBuffer : public IFrameBuffer {
public:
    ~CTestBuffer() override {
        for (auto& e : m_in) e.first->Release();
    }
    void Add(FRAME_INFO* f, int videoAllowed = 1) {
        std::lock_guard<std::mutex> g(m_mu);
        m_in.emplace_back(f, videoAllowed);
    }
    void AddAll(std::vector<FRAME_INFO*>& frames) {
        for (FRAME_INFO* f : frames) Add(f);
        frames.clear();
    }
    FRAME_INFO* GetFrame(int* pVideo, int* pAudio) override {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_nGets;
        support::Signal::Get().Notify();
        if (m_in.empty()) return nullptr;
        auto [f, video] = m_in.front();
        m_in.pop_front();
        *pVideo = video;
        *pAudio = 1;
        return f;
    }
    int PushFrame(XMSG* m) override {
        SResult r;
        r.id = m->id;
        r.p1 = m->param1;
        r.p2 = m->param2;
        r.p3 = m->param3;
        if (auto* objs = m->Payload<XRefObjS>()) {
            auto* f = dynamic_cast<FRAME_INFO*>(objs->m_pObjs[0]);
            r.frame = f;
            if (f) {
                r.type = f->nType;
                r.subType = f->nSubType;
                r.frameRate = f->nFrameRate;
            }
            if (auto* d = dynamic_cast<XData*>(objs->m_pObjs[1])) {
                r.hasResult = true;
                r.bytes.assign(d->m_pBuf, d->m_nLen);
            }
        }
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_results.push_back(r);
        }
        support::Signal::Get().Notify();
        return m->Release();
    }
    std::vector<SResult> Results() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_results;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_results.size();
    }
    int Gets() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_nGets;
    }

private:
    std::mutex m_mu;
    std::deque<std::pair<FRAME_INFO*, int>> m_in;
    std::vector<SResult> m_results;
    int m_nGets = 0;
};

struct SMedia {
    support::TempDir dir;
    std::vector<devstream::SAccessUnit> units;
    std::string reference;
    std::string alaw;

    void Make(int frames, int gop) {
        devstream::SVideoShape shape;
        shape.frames = frames;
        shape.gop = gop;
        std::string err;
        ASSERT_TRUE(devstream::MakeH264(dir.File("v.h264"), shape, &err)) << err;
        ASSERT_TRUE(devstream::ReferenceYuv(dir.File("v.h264"), dir.File("v.yuv"), &err)) << err;
        ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, frames / 25.0, &err)) << err;
        units = devstream::SplitH264(devstream::ReadFile(dir.File("v.h264")));
        reference = devstream::ReadFile(dir.File("v.yuv"));
        alaw = devstream::ReadFile(dir.File("a.alaw"));
    }
    std::vector<FRAME_INFO*> Frames(bool withAudio) {
        devstream::SStreamShape s;
        if (withAudio) s.audio = devstream::SplitFixed(alaw, 320);
        return FramesOf(devstream::Build(units, s));
    }
};

constexpr size_t kPic = 320 * 240 * 3 / 2;

}  // namespace

TEST(IDecoder, DecodesOnThePoolIntoResultMessages) {
    SMedia m;
    m.Make(6, 3);
    std::vector<FRAME_INFO*> frames = m.Frames(true);
    ASSERT_EQ(frames.size(), 12u);  // 6 pictures, 6 A-law pieces
    std::vector<const FRAME_INFO*> given(frames.begin(), frames.end());
    CTestBuffer buf;
    buf.AddAll(frames);
    auto* dec = new IDecoder(0, &buf, 0, new CAudioDecBase, new CH264FFMPEGDec(0, 0, &buf, 0));
    EXPECT_TRUE(DecDriverExists());
    EXPECT_EQ(DecDriverThreadCount(), GetCPUCount());
    EXPECT_GE(DecDriverRunningCount(), 1);
    dec->Wake();
    ASSERT_TRUE(support::WaitUntil([&] { return buf.Count() == 12; }));
    const auto results = buf.Results();
    int picture = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        const SResult& r = results[i];
        EXPECT_EQ(r.frame, given[i]) << i;  // in order, the frame itself
        if (r.type == MEDIA_FRAME_VIDEO) {
            EXPECT_EQ(r.id, 4089);
            EXPECT_EQ(r.p1, 320);
            EXPECT_EQ(r.p2, 240);
            EXPECT_EQ(r.p3, 0);
            ASSERT_EQ(r.bytes.size(), kPic);
            EXPECT_TRUE(r.bytes == m.reference.substr(picture * kPic, kPic)) << picture;
            ++picture;
        } else {
            EXPECT_EQ(r.id, 4088);
            EXPECT_EQ(r.p1, 1);
            EXPECT_EQ(r.p2, 8000);
            EXPECT_EQ(r.p3, 16);
            EXPECT_EQ(r.bytes.size(), 640u);
            EXPECT_EQ(r.frameRate, 25);  // PCM pieces per second
        }
    }
    EXPECT_EQ(picture, 6);
    // ReleaseDecDriver leaves the pool while a driver runs.
    ReleaseDecDriver();
    EXPECT_TRUE(DecDriverExists());
    const int running = DecDriverRunningCount();
    delete dec;
    EXPECT_EQ(DecDriverRunningCount(), running - 1);
}

// The picture pool: a released picture's buffer is the next one of its size
// handed out; a new size drops the old buffers; at most kPictureBufferBytes
// are kept.
TEST(PicturePool, ReusesBuffersOfTheLastSizeUpToItsBound) {
    const size_t small = 320 * 240 * 3 / 2;
    PictureBuffer a = TakePictureBuffer(small);
    ASSERT_TRUE(a);
    uint8_t* raw = a.get();
    auto* picture = new XPictureData(std::move(a), static_cast<int>(small));
    EXPECT_EQ(picture->m_pBuf, reinterpret_cast<char*>(raw));
    EXPECT_EQ(picture->m_nLen, small);
    picture->AddRef();
    picture->Release();
    PictureBuffer again = TakePictureBuffer(small);
    EXPECT_EQ(again.get(), raw);

    // Three buffers of half the bound given back: the first two are kept.
    const size_t big = kPictureBufferBytes / 2;
    std::vector<PictureBuffer> bufs;
    std::vector<uint8_t*> raws;
    for (int i = 0; i < 3; ++i) {
        bufs.push_back(TakePictureBuffer(big));
        raws.push_back(bufs.back().get());
    }
    for (PictureBuffer& b : bufs) GivePictureBuffer(std::move(b), big);
    PictureBuffer x = TakePictureBuffer(big);
    PictureBuffer y = TakePictureBuffer(big);
    EXPECT_EQ(x.get(), raws[1]);
    EXPECT_EQ(y.get(), raws[0]);
    // An empty buffer is ignored and a buffer of another size is not handed
    // out for this one.
    GivePictureBuffer(nullptr, big);
    GivePictureBuffer(std::move(again), small);
    PictureBuffer z = TakePictureBuffer(big);
    ASSERT_TRUE(z);
    EXPECT_NE(z.get(), raw);
}

TEST(IDecoder, APassHandlesAtMostSixFrames) {
    SMedia m;
    m.alaw = std::string(320 * 10, '\xD5');
    std::vector<FRAME_INFO*> frames = m.Frames(true);
    ASSERT_EQ(frames.size(), 10u);
    CTestBuffer buf;
    IDecoder dec(0, &buf, 0, new CAudioDecBase, nullptr);
    // Off the pool: the test runs the passes itself.
    EXPECT_EQ(dec.Stop(), 1);
    EXPECT_EQ(dec.Stop(), 0);
    buf.AddAll(frames);
    EXPECT_EQ(dec.OnRun(), XRUN_WORKED);
    EXPECT_EQ(buf.Count(), 6u);
    EXPECT_EQ(dec.OnRun(), XRUN_STAY);
    EXPECT_EQ(buf.Count(), 10u);
}

TEST(IDecoder, VideoNotAllowedSkipsToTheNextKeyFrame) {
    SMedia m;
    m.Make(8, 4);  // I P P P I P P P
    std::vector<FRAME_INFO*> frames = m.Frames(false);
    ASSERT_EQ(frames.size(), 8u);
    CTestBuffer buf;
    auto* video = new CH264FFMPEGDec(0, 0, &buf, 0);
    IDecoder dec(0, &buf, 0, new CAudioDecBase, video);
    dec.Stop();
    for (int i = 0; i < 8; ++i) buf.Add(frames[i], i == 1 ? 0 : 1);
    frames.clear();
    while (dec.OnRun() == XRUN_WORKED) {
    }
    const auto r = buf.Results();
    ASSERT_EQ(r.size(), 8u);
    EXPECT_TRUE(r[0].hasResult);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(r[i].hasResult) << i;  // skipped, then waiting
    for (int i = 4; i < 8; ++i) {
        ASSERT_TRUE(r[i].hasResult) << i;
        EXPECT_TRUE(r[i].bytes == m.reference.substr(i * kPic, kPic)) << i;
    }
    for (const SResult& x : r) EXPECT_EQ(x.id, 4089);
}

TEST(IDecoder, H265FramesFlowWithoutPictures) {
    SMedia m;
    m.Make(3, 3);
    devstream::SStreamShape s;
    s.videoCodec = 3;
    std::vector<FRAME_INFO*> frames = FramesOf(devstream::Build(m.units, s));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->nCodec, 3);
    CTestBuffer buf;
    buf.AddAll(frames);
    IDecoder dec(0, &buf, 0, new CAudioDecBase, new CH265Dec);
    dec.Wake();
    ASSERT_TRUE(support::WaitUntil([&] { return buf.Count() == 3; }));
    for (const SResult& r : buf.Results()) {
        EXPECT_EQ(r.id, 4089);
        EXPECT_FALSE(r.hasResult);
        EXPECT_EQ(r.p1, 0);
    }
}

TEST(IDecoder, ADryDriverSleepsUntilTheFrameBufferWakesIt) {
    // At this clock speed the driver's own poll comes only after ~40 s.
    support::ClockSpeed slow(0.0005);
    CTestBuffer buf;
    IDecoder dec(0, &buf, 0, new CAudioDecBase, nullptr);
    ASSERT_TRUE(support::WaitUntil([&] { return buf.Gets() >= 1; }));
    ASSERT_TRUE(support::WaitUntil([&] { return DecDriverExists(); }));
    SMedia m;
    m.alaw = std::string(320 * 3, '\xD5');
    std::vector<FRAME_INFO*> frames = m.Frames(true);
    buf.AddAll(frames);
    dec.Wake();
    EXPECT_TRUE(support::WaitUntil([&] { return buf.Count() == 3; }, 10000));
}
