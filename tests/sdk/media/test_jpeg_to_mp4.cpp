// Pictures to MP4 (CJPEGToMp4) and re-encoding at another size
// (CH264ChangeSize): messages, files checked with ffprobe, colours of
// 4:2:2 and full-range JPEGs checked against the picture drawn.
#include <gtest/gtest.h>

#include "edit_test_util.h"
#include "sdk/media/FFMPEGFile.h"
#include "sdk/media/JPEGToMp4.h"
#include "support/Recorder.h"
#include "support/Wait.h"

using namespace edit_test;
using media_test::Probe;

namespace {

// The pictures and the clip lie at fixture paths; dir takes what the tests write. The paths are
// filled in even when making a file fails, so ok has to be checked before they are used.
struct SPics {
    support::TempDir dir;
    std::string quad422;     // 320x180, yuvj422p
    std::string quad420;     // 320x180, yuvj420p
    std::string quad420big;  // 640x360, yuvj420p
    std::string clip;        // 640x480, 2 s, key frames every second
    bool ok = false;
};

// The static pointer makes the first caller build the set and later callers share it. The object
// is not deleted, so its folder stays usable for every test in the process.
SPics& Pics() {
    static SPics* p = [] {
        auto* s = new SPics;
        s->quad422 = FixturePath("jpeg_q422.jpg");
        s->quad420 = FixturePath("jpeg_q420.jpg");
        s->quad420big = FixturePath("jpeg_q420big.jpg");
        s->clip = FixturePath("jpeg_clip.mp4");
        auto quad = [](int w, int h, const char* fmt) {
            return [w, h, fmt](const std::string& p) { return MakeQuadJpeg(p, w, h, fmt); };
        };
        // The chain stops at the first file that cannot be made, which leaves ok false and the
        // later files unmade.
        s->ok = MakeOnce("jpeg_q422.jpg", quad(320, 180, "yuvj422p")) &&
                MakeOnce("jpeg_q420.jpg", quad(320, 180, "yuvj420p")) &&
                MakeOnce("jpeg_q420big.jpg", quad(640, 360, "yuvj420p")) &&
                MakeOnce("jpeg_clip.mp4",
                         [](const std::string& p) { return MakeClip(p, 640, 480, 2, 25, false); });
        return s;
    }();
    return *p;
}

// A bit rate of 0 asks for the class's default, which the tests check through GetBitRate. A path
// longer than szPath is cut, but still terminated.
SMediaEncodeParam Param(int fps, int bitrate, int w, int h, const std::string& path) {
    SMediaEncodeParam p{};
    p.nFrameRate = fps;
    p.nBitRate = bitrate;
    p.nWidth = w;
    p.nHeight = h;
    snprintf(p.szPath, sizeof p.szPath, "%s", path.c_str());
    return p;
}

class JpegToMp4 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    // A fatal failure here keeps the test body from running, so the tests need no check of their
    // own.
    void SetUp() override { ASSERT_TRUE(Pics().ok); }

    support::ResultSink sink;
    static constexpr int kWnd = 4321;

    // The final 8000 (param1 not 0).
    support::SGot Final() {
        // Progress and the end share one id: param1 is 0 for a picture that was packed, 100 for a
        // finished clip and an error code otherwise. On a timeout the test is marked failed and an
        // empty message is returned, so the caller's checks still run.
        support::SGot g;
        EXPECT_TRUE(sink.WaitFor(
            [](const support::SGot& x) { return x.id == EMSG_JPEG_TO_MP4_ON_PROGRESS && x.param1 != 0; }, &g,
            60000));
        return g;
    }
};

// Pictures in 4:2:2 and 4:2:0, full range, at the output size and scaled,
// with a missing one between them: each picture read gets its 8000,
// the missing one only counts, and the clip shows the pictures' colours.
TEST_F(JpegToMp4, PacksPicturesWithTheirColours) {
    const std::string out = Pics().dir.File("pics.mp4");
    const SMediaEncodeParam p = Param(25, 0, 320, 180, out);
    const int h = CJPEGToMp4::Create(kWnd, &p);
    ASSERT_GT(h, 0);
    const std::string paths[] = {Pics().quad422, Pics().dir.File("missing.jpg"), Pics().quad420,
                                 Pics().quad420big};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(PostMsg(h, new XMSG(-1, EMSG_JPEG_TO_MP4_ADD_FILE, 0, 0, 0, nullptr, paths[i].c_str(),
                                      nullptr, 10 + i)),
                  0);
        support::SGot a;
        ASSERT_TRUE(sink.WaitIdSeq(EMSG_JPEG_TO_MP4_ADD_FILE, 10 + i, &a));
        // The answer only says that the path was queued, so the missing file gets 0 too. param2 is
        // the number of paths queued so far, 1 to 4.
        EXPECT_EQ(a.param1, 0);
        EXPECT_EQ(a.param2, i + 1);
        EXPECT_EQ(a.sender, h);
    }
    ASSERT_EQ(PostMsg(h, new XMSG(-1, EMSG_JPEG_TO_MP4_CLOSE, 0, 0, 0, nullptr, nullptr, nullptr, 20)), 0);
    const auto fin = Final();
    EXPECT_EQ(fin.param1, 100);
    // All four queued paths count here, although the clip ends up with three packets.
    EXPECT_EQ(fin.param2, 4);
    EXPECT_EQ(fin.text, out);
    support::SGot closed;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_JPEG_TO_MP4_CLOSE, 20, &closed));
    EXPECT_EQ(closed.param1, 0);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000));

    std::vector<std::pair<int, std::string>> progress;
    for (auto& g : sink.Got())
        if (g.id == EMSG_JPEG_TO_MP4_ON_PROGRESS && g.param1 == 0) progress.emplace_back(g.param2, g.text);
    // The number is the picture's place in the queue, not a count of pictures packed, so the
    // missing file leaves a gap at 2.
    const std::vector<std::pair<int, std::string>> want = {{1, paths[0]}, {3, paths[2]}, {4, paths[3]}};
    EXPECT_EQ(progress, want);
    // The final 8000 comes before the answer to 8002.
    const auto got = sink.Got();
    // The object is already gone at this point, so no more messages can follow. The last one is
    // the answer to the close, and the one before it must be the final progress.
    EXPECT_EQ(got[got.size() - 2].id, EMSG_JPEG_TO_MP4_ON_PROGRESS);

    const auto probe = Probe(out);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,320,180");
    ASSERT_EQ(probe.Packets("video").size(), 3u);
    EXPECT_TRUE(probe.Packets("video")[0].key);
    // Frame i is the i-th picture that could be read: the 4:2:2 one, the 4:2:0 one, then the
    // 640x360 one scaled down to half.
    for (int i = 0; i < 3; ++i) ExpectQuadColours(out, i, 320, 180, 10);
}

// 8002 at once: nothing to pack, done; the default bit rate is 24 bits
// per pixel.
TEST_F(JpegToMp4, CloseRightAwayAndDefaultBitRate) {
    const std::string out = Pics().dir.File("empty.mp4");
    const SMediaEncodeParam p = Param(25, 0, 1024, 576, out);
    // Built directly instead of through Create, so that the bit rate can be read before the
    // encoder starts. 1024 * 576 * 24 gives 14,155,776.
    auto* obj = new CJPEGToMp4(kWnd, &p);
    EXPECT_EQ(obj->GetBitRate(), 14155776);
    // The handle is taken before StartEncoder because the object ends its own life after the
    // close. From then on the test uses only the handle.
    const int h = obj->GetHandle();
    obj->StartEncoder();
    ASSERT_EQ(PostMsg(h, new XMSG(-1, EMSG_JPEG_TO_MP4_CLOSE)), 0);
    const auto fin = Final();
    EXPECT_EQ(fin.param1, 100);
    EXPECT_EQ(fin.param2, 0);
    EXPECT_TRUE(sink.WaitId(EMSG_JPEG_TO_MP4_CLOSE));
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000));
}

TEST_F(JpegToMp4, CancelDeletesTheClip) {
    const std::string out = Pics().dir.File("cancel.mp4");
    const SMediaEncodeParam p = Param(25, 0, 320, 180, out);
    const int h = CJPEGToMp4::Create(kWnd, &p);
    for (int i = 0; i < 3; ++i)
        PostMsg(h, new XMSG(-1, EMSG_JPEG_TO_MP4_ADD_FILE, 0, 0, 0, nullptr, Pics().quad420.c_str()));
    // The cancel comes once the first picture is in.
    ASSERT_TRUE(sink.WaitFor(
        [](const support::SGot& g) { return g.id == EMSG_JPEG_TO_MP4_ON_PROGRESS && g.param1 == 0; }));
    // No close has been posted, so the cancel does not race with a normal end of the clip, however
    // many of the three pictures are already packed.
    ASSERT_EQ(PostMsg(h, new XMSG(-1, EMSG_JPEG_TO_MP4_CANCEL, 0, 0, 0, nullptr, nullptr, nullptr, 30)), 0);
    const auto fin = Final();
    EXPECT_EQ(fin.param1, EE_MSG_CANCELLED);
    // A cancelled clip reports 0 pictures, even though at least one was packed before the cancel.
    EXPECT_EQ(fin.param2, 0);
    support::SGot c;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_JPEG_TO_MP4_CANCEL, 30, &c));
    EXPECT_EQ(c.text, out);
    EXPECT_FALSE(support::FileExists(out));
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000));
}

TEST_F(JpegToMp4, EncoderThatCannotOpenFails) {
    const std::string out = Pics().dir.File("noenc.mp4");
    const SMediaEncodeParam p = Param(0, 0, 320, 180, out);  // no time base
    const int h = CJPEGToMp4::Create(kWnd, &p);
    // Nothing is posted to the object: the failure to open is reported without any request, and
    // the object then goes away by itself.
    EXPECT_EQ(Final().param1, EE_FAILED);
    EXPECT_FALSE(support::FileExists(out));
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000));
}

// ---- re-encoding ----

std::vector<std::string> AllFrames(CFFMPEGFile& f, std::vector<bool>* keys = nullptr) {
    // The bytes are copied, so the result stays valid after later reads and after the file object
    // is gone. keys gets one entry for each frame, at the same index as its bytes.
    std::vector<std::string> out;
    while (FRAME_INFO* fr = f.ReadFrame()) {
        out.emplace_back(reinterpret_cast<const char*>(fr->pHeader), fr->nFrameLength);
        if (keys) keys->push_back(fr->nSubType == MEDIA_FRAME_KEY);
    }
    return out;
}

// The frame only points into bytes, so the string must outlive it and stay unchanged. Header and
// content are the same range because the whole string is passed as payload. nSubType is not set,
// so the caller's frame does not say whether it is a key frame.
void Frame(const std::string& bytes, FRAME_INFO& f) {
    f.pHeader = f.pContent = reinterpret_cast<const uint8_t*>(bytes.data());
    f.nFrameLength = f.nLength = bytes.size();
    f.nType = MEDIA_FRAME_VIDEO;
    f.nEncodeType = MEDIA_ENC_VIDEO;
}

// Every picture comes out once at the new size, key frames every two
// seconds, parameter sets in band, and the pictures still show the clip.
TEST(ChangeSize, ReencodesEveryFrameAtTheNewSize) {
    ASSERT_TRUE(Pics().ok);
    CFFMPEGFile src(Pics().clip.c_str());
    ASSERT_EQ(src.Open(), 0);
    const auto frames = AllFrames(src);
    ASSERT_EQ(frames.size(), 50u);
    CH264ChangeSize enc(Param(25, 0, 320, 240, ""));
    // The bit rate of 0 becomes 3 bits per pixel, 230,400 per second. Two seconds of that are
    // 57,600 bytes, and the size check further down allows twice as much, 115,200.
    EXPECT_EQ(enc.GetBitRate(), 320 * 240 * 3);
    EXPECT_EQ(enc.Convert(nullptr), nullptr);  // not open
    ASSERT_EQ(enc.Open(), 0);
    std::string out;
    int keys = 0, n = 0;
    // Shared by the Convert and Flush loops. It copies each picture's bytes at once, before the
    // next call into the encoder.
    auto take = [&](FRAME_INFO* f) {
        EXPECT_EQ(f->nWidth, 320);
        EXPECT_EQ(f->nHeight, 240);
        EXPECT_EQ(f->nFrameRate, 25);
        if (f->nSubType == MEDIA_FRAME_KEY) {
            ++keys;
            const std::string b(reinterpret_cast<const char*>(f->pHeader), f->nFrameLength);
            // The length 4 is needed: the literal starts with zero bytes, and without a length the
            // string would be empty and found everywhere. The pattern is a start code followed by
            // the header byte of a sequence parameter set.
            EXPECT_NE(b.find(std::string("\0\0\1\x67", 4)), std::string::npos) << "frame " << n;
        }
        out.append(reinterpret_cast<const char*>(f->pHeader), f->nFrameLength);
        ++n;
    };
    for (const auto& b : frames) {
        FRAME_INFO in;
        Frame(b, in);
        // A null result is no error here, as the encoder may hold pictures back. That is why the
        // total is checked only after Flush has handed out the rest.
        if (FRAME_INFO* f = enc.Convert(&in)) take(f);
    }
    while (FRAME_INFO* f = enc.Flush()) take(f);
    // Once drained, Flush keeps returning null instead of repeating the last picture.
    EXPECT_EQ(enc.Flush(), nullptr);
    EXPECT_EQ(n, 50);
    // The encoder keeps to the bit rate (2 s at 230,400 bits per second).
    EXPECT_LT(out.size(), 2u * 2 * 320 * 240 * 3 / 8);
    EXPECT_EQ(keys, 1);  // 2 s at 25 fps: one group of 50 pictures
    const std::string path = Pics().dir.File("small.h264");
    // The output is written as a bare H.264 stream with no container, so ffprobe and ffmpeg can
    // decode it only from the parameter sets inside the stream.
    ASSERT_TRUE(support::WriteFile(path, out));
    const auto probe = Probe(path);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,320,240");
    // Compared with ffmpeg's own point-sampled scaling of the clip.
    const std::string ours = media_test::Capture("ffmpeg -v error -i '" + path +
                                                 "' -vf scale=32:24:flags=area -f rawvideo -pix_fmt gray -");
    // Both sides are averaged down to 32x24 grey, which evens out coding noise while a wrong,
    // shifted or missing picture still shows.
    const std::string ref = media_test::Capture("ffmpeg -v error -i '" + Pics().clip +
                                                "' -vf scale=320:240:flags=neighbor,scale=32:24:flags=area "
                                                "-f rawvideo -pix_fmt gray -");
    // Equal sizes are required before the loop, which uses one index for both strings. 50 pictures
    // of 32 * 24 bytes make 38,400.
    ASSERT_EQ(ours.size(), ref.size());
    ASSERT_EQ(ours.size(), 50u * 32 * 24);
    // Mean difference in grey levels out of 255. The casts matter where char is signed: a grey of
    // 200 would read as -56 and distort the sum.
    long diff = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        diff += std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(ref[i]));
    EXPECT_LT(static_cast<double>(diff) / static_cast<double>(ours.size()), 6.0);
}

// P-frames without the key frame before them give nothing; from the next
// key frame on, pictures come.
TEST(ChangeSize, PFramesBeforeTheFirstKeyFrameGiveNothing) {
    ASSERT_TRUE(Pics().ok);
    CFFMPEGFile src(Pics().clip.c_str());
    ASSERT_EQ(src.Open(), 0);
    std::vector<bool> keys;
    const auto frames = AllFrames(src, &keys);
    ASSERT_EQ(frames.size(), 50u);
    // The clip has a key frame every second, so at 25 fps the second group starts at index 25.
    // Both loops below depend on that.
    ASSERT_TRUE(keys[25]);
    CH264ChangeSize enc(Param(25, 100000, 320, 240, ""));
    ASSERT_EQ(enc.Open(), 0);
    // Starts at 5, so key frame 0 is never given to the encoder and these 20 frames refer to
    // pictures it does not have.
    for (int i = 5; i < 25; ++i) {
        FRAME_INFO in;
        Frame(frames[static_cast<size_t>(i)], in);
        EXPECT_EQ(enc.Convert(&in), nullptr) << i;
    }
    int n = 0;
    for (int i = 25; i < 50; ++i) {
        FRAME_INFO in;
        Frame(frames[static_cast<size_t>(i)], in);
        // Counts only the calls that return a picture; the Flush loop adds those still held back.
        // A total of exactly 25 also shows that none of the 20 earlier frames was kept and came
        // out late.
        n += enc.Convert(&in) != nullptr;
    }
    while (enc.Flush()) ++n;
    EXPECT_EQ(n, 25);
}

}  // namespace
