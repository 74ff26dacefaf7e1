// Video decoding: pictures of H.264 streams (4:2:0, 4:2:2, 4:4:4) equal to
// what the ffmpeg tool decodes from the same file, recovery after a corrupt
// frame, decode-and-scale, and the H.265 stand-in.
#include <gtest/gtest.h>

#include "media_test_util.h"
#include "sdk/media/VideoDec.h"
#include "sdk/runtime/XLog.h"
#include "support/TempDir.h"

using namespace media_test;

namespace {

// Counts the frames that reach the codec step.
class CCountingH264 : public CH264FFMPEGDec {
public:
    CCountingH264() : CH264FFMPEGDec(0, 0, nullptr, 0) {}
    // Passes the call on unchanged and records it. Decode reaches the codec through this virtual
    // method, so calls shows which frames got past the wait for a key frame.
    int DecodeFrame(const uint8_t* p, int n, PictureBuffer* out, int* w, int* h) override {
        ++calls;
        last = CH264FFMPEGDec::DecodeFrame(p, n, out, w, h);
        return last;
    }
    int calls = 0;
    int last = 0;
};

// The picture bytes of a result (released), or "" for none.
std::string Take(XData* d) {
    // A null result means that the frame gave no picture, which is no failure at this point; the
    // tests judge the empty string.
    if (!d) return "";
    // The picture is copied while a reference is held. After the Release, d must not be touched.
    d->AddRef();
    std::string s(d->m_pBuf, d->m_nLen);
    d->Release();
    return s;
}

// Holds one generated video in two forms: the H.264 access units to feed to a decoder and the
// pictures expected from them. Make must succeed before Frames is called. The files live in dir
// for as long as the fixture does.
struct SFixture {
    support::TempDir dir;
    std::vector<devstream::SAccessUnit> units;
    std::string reference;  // ffmpeg's I420 pictures, back to back

    // Writes the video, has it decoded for reference and loads both. A failing tool is reported
    // with its own message and gives false, so the caller's ASSERT_TRUE stops the test.
    bool Make(const devstream::SVideoShape& shape) {
        std::string err;
        if (!devstream::MakeH264(dir.File("v.h264"), shape, &err) ||
            !devstream::ReferenceYuv(dir.File("v.h264"), dir.File("v.yuv"), &err)) {
            ADD_FAILURE() << err;
            return false;
        }
        units = devstream::SplitH264(devstream::ReadFile(dir.File("v.h264")));
        reference = devstream::ReadFile(dir.File("v.yuv"));
        // The tests pair unit i with picture i, which only holds if the split finds one access
        // unit per frame.
        return static_cast<int>(units.size()) == shape.frames;
    }
    // Wraps the units as they are now into a device stream and cuts it into frames, so a test that
    // wants damage changes units first. The caller owns the frames and hands them to ReleaseAll.
    std::vector<FRAME_INFO*> Frames(const devstream::SVideoShape& shape) {
        devstream::SStreamShape s;
        s.fps = shape.fps;
        s.width = shape.width;
        s.height = shape.height;
        return FramesOf(devstream::Build(units, s));
    }
};

}  // namespace

// H.264 codes pictures in blocks of 16 lines, and 1080 is no multiple of 16, so the decoder must
// crop 1088 coded lines to 1080.
TEST(H264Dec, OpenedForTheLargestSizeDecodes1080pAsFfmpegDoes) {
    devstream::SVideoShape shape;
    shape.width = 1920;
    shape.height = 1080;
    shape.frames = 4;
    shape.gop = 2;
    shape.preset = "ultrafast";
    SFixture fx;
    ASSERT_TRUE(fx.Make(shape));
    std::vector<FRAME_INFO*> frames = fx.Frames(shape);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0]->nWidth, 1920);
    EXPECT_EQ(frames[0]->nHeight, 1080);
    CH264FFMPEGDec dec(0, 0, nullptr, 0);
    ASSERT_TRUE(dec.IsOpen());
    std::string pictures;
    for (FRAME_INFO* f : frames) {
        int w = 0, h = 0, rate = 0;
        const std::string pic = Take(dec.Decode(f, &w, &h, &rate));
        // 1920 * 1080 * 3 / 2 bytes of I420. The size also shows that this frame gave its picture
        // at once and not with a later one.
        EXPECT_EQ(pic.size(), 3110400u);
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1080);
        EXPECT_EQ(rate, 25);
        pictures += pic;
    }
    ASSERT_EQ(pictures.size(), fx.reference.size());
    // Compared through EXPECT_TRUE because EXPECT_EQ would print megabytes of picture bytes on a
    // mismatch.
    EXPECT_TRUE(pictures == fx.reference);
    ReleaseAll(frames);
}

// The reference is I420 whatever the source format, so the decoder has to bring the chroma down to
// the same bytes. At 320x240 a picture is 115200 bytes, where unconverted 4:4:4 would take 230400.
TEST(H264Dec, PicturesThatAreNot420AreConverted) {
    for (const char* fmt : {"yuv422p", "yuv444p"}) {
        devstream::SVideoShape shape;
        shape.frames = 4;
        shape.gop = 2;
        shape.pixFmt = fmt;
        SFixture fx;
        ASSERT_TRUE(fx.Make(shape));
        std::vector<FRAME_INFO*> frames = fx.Frames(shape);
        CH264FFMPEGDec dec(0, 0, nullptr, 0);
        std::string pictures;
        for (FRAME_INFO* f : frames) {
            int w = 0, h = 0, rate = 0;
            pictures += Take(dec.Decode(f, &w, &h, &rate));
        }
        ASSERT_EQ(pictures.size(), fx.reference.size()) << fmt;
        EXPECT_TRUE(pictures == fx.reference) << fmt;
        ReleaseAll(frames);
    }
}

TEST(H264Dec, CorruptFrameReopensAndWaitsForTheNextKeyFrame) {
    devstream::SVideoShape shape;
    // With a group of 6, the key frames are pictures 0 and 6. The damage at 2 therefore leaves 3
    // to 5 without a usable reference.
    shape.frames = 12;
    shape.gop = 6;
    SFixture fx;
    ASSERT_TRUE(fx.Make(shape));
    // Picture 2 arrives as garbage.
    fx.units[2].bytes = std::string(fx.units[2].bytes.size(), '\xA5');
    // Built after the damage, so frame 2 has its normal header and length and only its content is
    // garbage. The device-stream parser passes it on and the error arises in the codec.
    std::vector<FRAME_INFO*> frames = fx.Frames(shape);
    ASSERT_EQ(frames.size(), 12u);
    const size_t picSize = 320 * 240 * 3 / 2;
    CCountingH264 dec;
    for (int i = 0; i < 12; ++i) {
        int w = 0, h = 0, rate = 0;
        SetLogClientHandle(0);
        SetLogFlags(XLOG_FLAG_PRINT);
        testing::internal::CaptureStdout();
        const std::string pic = Take(dec.Decode(frames[i], &w, &h, &rate));
        const std::string log = testing::internal::GetCapturedStdout();
        // The failed frame gives no picture, but the decoder is open again when Decode returns and
        // asks for a key frame.
        if (i == 2) {
            EXPECT_EQ(dec.last, -1);
            EXPECT_NE(log.find("Error decoding frame\n"), std::string::npos);
            EXPECT_TRUE(pic.empty());
            EXPECT_EQ(dec.IsWaitingKeyFrame(), 1);
            EXPECT_TRUE(dec.IsOpen());
        } else if (i > 2 && i < 6) {
            // Nothing reaches the codec until the key frame.
            EXPECT_TRUE(pic.empty()) << i;
            // Frames 0, 1 and 2 made the three calls; the count must not move while the decoder
            // waits.
            EXPECT_EQ(dec.calls, 3) << i;
        } else {
            ASSERT_EQ(pic.size(), picSize) << i;
            // Pictures 6 to 11 equal the reference at their own offsets, so nothing of the damage
            // lasts beyond the key frame.
            EXPECT_TRUE(pic == fx.reference.substr(i * picSize, picSize)) << i;
        }
    }
    // Three calls up to the corrupt frame and six for frames 6 to 11.
    EXPECT_EQ(dec.calls, 9);
    ReleaseAll(frames);
}

// The NAL units of an Annex B access unit, each with its start code.
std::vector<std::string> NalUnits(const std::string& unit) {
    std::vector<size_t> starts;
    // The explicit length 3 is needed because the pattern begins with zero bytes. Writing the
    // bound as i + 3 keeps it from wrapping below zero for units shorter than a start code.
    for (size_t i = 0; i + 3 <= unit.size(); i++)
        if (unit.compare(i, 3, std::string("\0\0\1", 3)) == 0) {
            // A zero before the three-byte code belongs to a four-byte start code and is kept with
            // the unit: in 0 0 0 1 the match is at 1 and the start at 0.
            starts.push_back(i > 0 && unit[i - 1] == '\0' ? i - 1 : i);
            i += 2;
        }
    std::vector<std::string> out;
    // A unit runs to the next start or to the end. Without a start code the result is empty, and
    // bytes before the first one are dropped.
    for (size_t k = 0; k < starts.size(); k++)
        out.push_back(
            unit.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : unit.size()) - starts[k]));
    return out;
}

// RTP hands the parameter sets over as frames of their own: the decoder keeps
// them (no picture, no error) and decodes the key frame's slice that follows.
TEST(H264Dec, ParameterSetsOnTheirOwnAreKeptForTheSliceThatFollows) {
    devstream::SVideoShape shape;
    shape.frames = 2;
    shape.gop = 2;
    SFixture fx;
    ASSERT_TRUE(fx.Make(shape));
    std::vector<std::string> nals = NalUnits(fx.units[0].bytes);
    ASSERT_GE(nals.size(), 3u);  // SPS, PPS, ..., the slice
    CH264FFMPEGDec dec(0, 0, nullptr, 0);
    int w = 0, h = 0;
    PictureBuffer out;
    // Stops before the last unit, which is taken to be the slice; the key picture must thus
    // consist of a single slice. A return of 0 means neither picture nor error. The message reads
    // the type from the byte after the start code, at index 3 or 4.
    for (size_t i = 0; i + 1 < nals.size(); i++) {
        EXPECT_EQ(dec.DecodeFrame(reinterpret_cast<const uint8_t*>(nals[i].data()),
                                  static_cast<int>(nals[i].size()), &out, &w, &h),
                  0)
            << "unit " << i << " of type " << (nals[i][nals[i][2] == 1 ? 3 : 4] & 0x1F);
        EXPECT_FALSE(out);
    }
    const std::string& slice = nals.back();
    // One slice alone can be decoded only if the parameter sets from the earlier calls were kept.
    ASSERT_EQ(dec.DecodeFrame(reinterpret_cast<const uint8_t*>(slice.data()), static_cast<int>(slice.size()),
                              &out, &w, &h),
              1);
    const size_t picSize = 320 * 240 * 3 / 2;
    ASSERT_EQ(w * h * 3 / 2, static_cast<int>(picSize));
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(out.get()), picSize) == fx.reference.substr(0, picSize));
}

TEST(H264Dec, DecodeScaledKeepsTheSizeAtZeroAndScalesOtherwise) {
    devstream::SVideoShape shape;
    shape.frames = 2;
    shape.gop = 2;
    SFixture fx;
    ASSERT_TRUE(fx.Make(shape));
    CH264FFMPEGDec dec(0, 0, nullptr, 0);
    const auto& k = fx.units[0].bytes;
    PictureBuffer out;
    int w = 0, h = 0;
    // Target size 0 by 0 asks for the picture's own size, and the bytes must then equal the
    // reference.
    ASSERT_EQ(dec.DecodeScaled(reinterpret_cast<const uint8_t*>(k.data()), static_cast<int>(k.size()), &out,
                               0, 0, &w, &h),
              1);
    ASSERT_TRUE(out);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), 320 * 240 * 3 / 2),
              fx.reference.substr(0, 320 * 240 * 3 / 2));
    const auto& p = fx.units[1].bytes;
    // Unit 1 is a P-frame and needs the key frame that the same decoder took above. Only the size
    // is checked here, as the scaled picture has no reference.
    ASSERT_EQ(dec.DecodeScaled(reinterpret_cast<const uint8_t*>(p.data()), static_cast<int>(p.size()), &out,
                               160, 120, &w, &h),
              1);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    // Empty input has its own code, -2, apart from the -1 of a frame that fails to decode.
    EXPECT_EQ(dec.DecodeScaled(nullptr, 0, &out, 0, 0), -2);
}

TEST(H264Dec, TheEndOfAStreamWithBFramesGivesEveryPicture) {
    // Pictures decoded one frame at a time come late where B-frames are: the
    // codec holds the last ones until the stream's end is said.
    support::TempDir dir;
    const std::string h264 = dir.File("b.h264");
    ASSERT_TRUE(MakeBFrameVideo(h264, 30, 15));
    std::string err;
    ASSERT_TRUE(devstream::ReferenceYuv(h264, dir.File("b.yuv"), &err)) << err;
    const std::string reference = devstream::ReadFile(dir.File("b.yuv"));
    const size_t size = 320 * 240 * 3 / 2;
    // 30 pictures of 115200 bytes, 3456000 in all.
    ASSERT_EQ(reference.size(), 30 * size);
    const auto units = devstream::SplitH264(devstream::ReadFile(h264));
    ASSERT_EQ(units.size(), 30u);

    struct SCase {
        const char* name;
        bool scaled;
    };
    // Both pairs of methods must give the same pictures: size 0 by 0 makes the scaled pair keep
    // the original size.
    for (const SCase& c : {SCase{"DecodeFrame/DrainFrame", false}, SCase{"DecodeScaled/DrainScaled", true}}) {
        SCOPED_TRACE(c.name);
        CH264FFMPEGDec dec(0, 0, nullptr, 0);
        // Twice: after a drain the decoder takes a new stream.
        for (int pass = 0; pass < 2; ++pass) {
            std::string got;
            int beforeEnd = 0;
            auto take = [&](const PictureBuffer& out, int w, int h) {
                // A failed ASSERT leaves only this lambda, not the test; it keeps the append below
                // from reading a null picture.
                ASSERT_TRUE(out);
                EXPECT_EQ(w, 320);
                EXPECT_EQ(h, 240);
                got.append(reinterpret_cast<char*>(out.get()), size);
            };
            for (const auto& u : units) {
                PictureBuffer out;
                int w = 0, h = 0;
                const auto* p = reinterpret_cast<const uint8_t*>(u.bytes.data());
                const int n = static_cast<int>(u.bytes.size());
                const int r = c.scaled ? dec.DecodeScaled(p, n, &out, 0, 0, &w, &h)
                                       : dec.DecodeFrame(p, n, &out, &w, &h);
                // 0 is normal here, since the codec may hold a picture back; only a negative value
                // is an error.
                ASSERT_GE(r, 0);
                if (r == 1) {
                    ++beforeEnd;
                    take(out, w, h);
                }
            }
            // If 30 pictures came out before the end, the drain loop would have nothing to deliver
            // and the test would prove nothing.
            EXPECT_LT(beforeEnd, 30) << "the material has no B-frames";
            for (;;) {
                PictureBuffer out;
                int w = 0, h = 0;
                const int r = c.scaled ? dec.DrainScaled(&out, 0, 0, &w, &h) : dec.DrainFrame(&out, &w, &h);
                // Draining goes on while a picture is returned; any other result ends it. The size
                // check below catches an end that came too early.
                if (r != 1) break;
                take(out, w, h);
            }
            ASSERT_EQ(got.size(), reference.size()) << "pass " << pass;
            // The pictures were joined in the order they came out, so this also checks that the
            // reordering is right.
            EXPECT_TRUE(got == reference) << "pass " << pass;
        }
    }
}

TEST(H265Dec, EveryFrameFails) {
    devstream::SVideoShape shape;
    shape.frames = 2;
    SFixture fx;
    ASSERT_TRUE(fx.Make(shape));
    std::vector<FRAME_INFO*> frames = fx.Frames(shape);
    CH265Dec dec;
    for (FRAME_INFO* f : frames) {
        // Width and height start at -1 to show that Decode sets them to 0 even when it fails.
        int w = -1, h = -1, rate = 0;
        EXPECT_EQ(dec.Decode(f, &w, &h, &rate), nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        // Holds after the first frame too, although that one is a key frame: a key frame does not
        // end the wait here.
        EXPECT_EQ(dec.IsWaitingKeyFrame(), 1);
    }
    ReleaseAll(frames);
}
