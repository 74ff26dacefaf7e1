// Audio decoding: G.711 A-law by the ITU table, AAC through libavcodec and
// libswresample compared with what the ffmpeg tool decodes from the same
// file, the codec choice and the pieces-per-second value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "media_test_util.h"
#include "sdk/media/AudioDec.h"
#include "sdk/media/IDecoder.h"

using namespace media_test;

namespace {

// An audio frame of the device stream with these parameters.
FRAME_INFO* AudioFrame(const std::string& payload, int code, int rateCode) {
    // FramesOf pushes an information frame after the payload so that the parser lets this one go;
    // exactly one frame should therefore come back. The caller owns it and must call Release, and
    // gets null if the parser gave nothing.
    std::vector<FRAME_INFO*> f = FramesOf(devstream::AudioFrame(payload, code, rateCode));
    EXPECT_EQ(f.size(), 1u);
    return f.empty() ? nullptr : f[0];
}

// Joins the PCM of all frames in order. A frame that yields null adds no bytes, and *pieces is
// overwritten on each pass, so it ends up with the value reported for the last frame.
std::string DecodeAll(CAudioDecBase& dec, const std::vector<FRAME_INFO*>& frames, int* pieces = nullptr) {
    std::string pcm;
    for (FRAME_INFO* f : frames) {
        int pps = 0;
        if (XData* d = dec.Decode(f, &pps)) {
            // The reference is held while the bytes are copied out, and m_pBuf must not be read
            // after the matching Release.
            d->AddRef();
            pcm.append(d->m_pBuf, d->m_nLen);
            d->Release();
        }
        if (pieces) *pieces = pps;
    }
    return pcm;
}

}  // namespace

TEST(G711a, ExpandsByTheItuTable) {
    // The two codes differ only in bit 7, which carries the sign: set is positive, clear is
    // negative.
    EXPECT_EQ(G711a_DecodeSample(0x55), -8);
    EXPECT_EQ(G711a_DecodeSample(0xD5), 8);
    // Every code against ffmpeg's A-law decoder.
    support::TempDir dir;
    std::string codes;
    // Code i sits at byte i, so its sample is expected at bytes 2i and 2i + 1 of both outputs.
    for (int i = 0; i < 256; ++i) codes.push_back(static_cast<char>(i));
    ASSERT_TRUE(devstream::WriteFile(dir.File("all.alaw"), codes));
    std::string err;
    ASSERT_TRUE(devstream::ReferencePcm(dir.File("all.alaw"), {"-f", "alaw", "-ar", "8000", "-ac", "1"},
                                        dir.File("all.pcm"), &err))
        << err;
    const std::string ref = devstream::ReadFile(dir.File("all.pcm"));
    // 256 codes at two bytes a sample; a short reference would make the comparison below
    // meaningless.
    ASSERT_EQ(ref.size(), 512u);
    CAudioDec_G711a dec(1, 16, 8000);
    std::string out(512, 0);
    ASSERT_EQ(dec.Decode(reinterpret_cast<const uint8_t*>(codes.data()), 256,
                         reinterpret_cast<uint8_t*>(out.data()), 512),
              512);
    EXPECT_EQ(out, ref);
}

TEST(G711a, NeedsTwiceThePayloadInTheOutput) {
    CAudioDec_G711a dec(1, 16, 8000);
    const std::string payload(320, '\x55');
    std::unique_ptr<uint8_t[]> out(new uint8_t[640]);
    EXPECT_EQ(dec.Decode(reinterpret_cast<const uint8_t*>(payload.data()), 320, out.get(), 640), 640);
    // One byte short of 2 * 320 gives 0, not a partial result of 319 samples.
    EXPECT_EQ(dec.Decode(reinterpret_cast<const uint8_t*>(payload.data()), 320, out.get(), 639), 0);
}

TEST(AudioDecBase, ALawStreamAndItsPiecesPerSecond) {
    support::TempDir dir;
    std::string err;
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, 0.4, &err)) << err;
    ASSERT_TRUE(devstream::ReferencePcm(dir.File("a.alaw"), {"-f", "alaw", "-ar", "8000", "-ac", "1"},
                                        dir.File("a.pcm"), &err))
        << err;
    devstream::SStreamShape shape;
    // 0.4 s at 8000 Hz is 3200 one-byte samples, cut into 10 frames of 320 bytes, 40 ms each.
    shape.audio = devstream::SplitFixed(devstream::ReadFile(dir.File("a.alaw")), 320);
    shape.audioCodec = 14;
    // Rate code 2 stands for 8000 Hz, as the 25 pieces per second below confirm: 8000 / 320.
    shape.audioRateCode = 2;
    std::vector<FRAME_INFO*> frames = FramesOf(devstream::Build({}, shape));
    ASSERT_EQ(frames.size(), 10u);
    CAudioDecBase dec;
    int pieces = 0;
    EXPECT_EQ(DecodeAll(dec, frames, &pieces), devstream::ReadFile(dir.File("a.pcm")));
    EXPECT_EQ(pieces, 25);  // 320 samples of 8000 Hz
    ReleaseAll(frames);
}

TEST(AudioDecBase, AacDecodesAsFfmpegDoes) {
    struct Case {
        int rate, rateCode, channels;
    } cases[] = {{16000, 4, 1}, {44100, 8, 1}, {48000, 9, 2}};
    for (const Case& c : cases) {
        support::TempDir dir;
        std::string err;
        ASSERT_TRUE(devstream::MakeAac(dir.File("a.aac"), c.rate, c.channels, 0.5, &err)) << err;
        // No input options are needed here, unlike for raw A-law: the ADTS headers carry the rate
        // and channel count.
        ASSERT_TRUE(devstream::ReferencePcm(dir.File("a.aac"), {}, dir.File("a.pcm"), &err)) << err;
        devstream::SStreamShape shape;
        shape.audio = devstream::SplitAdts(devstream::ReadFile(dir.File("a.aac")));
        // Half a second is at least 7 frames even at 16000 Hz (8000 / 1024), so this stops an
        // almost empty split from passing the comparison.
        ASSERT_GT(shape.audio.size(), 5u);
        shape.audioCodec = 15;
        shape.audioRateCode = c.rateCode;
        std::vector<FRAME_INFO*> frames = FramesOf(devstream::Build({}, shape));
        // The device's own header says mono; the decoder follows the AAC stream.
        for (FRAME_INFO* f : frames) f->nChannels = c.channels;
        // Each case gets a fresh decoder, so no codec state is carried from one rate or channel
        // count to the next.
        CAudioDecBase dec;
        int pieces = 0;
        const std::string pcm = DecodeAll(dec, frames, &pieces);
        const std::string ref = devstream::ReadFile(dir.File("a.pcm"));
        ASSERT_EQ(pcm.size(), ref.size()) << c.rate;
        // Compared as a bool so that a mismatch does not print the binary PCM of both sides.
        EXPECT_TRUE(pcm == ref) << c.rate;
        // 1024 samples a piece.
        EXPECT_EQ(pieces, c.rate / 1024) << c.rate;
        ReleaseAll(frames);
    }
}

TEST(AudioDec, ConversionNeverWritesPastTheOutputBuffer) {
    support::TempDir dir;
    std::string err;
    ASSERT_TRUE(devstream::MakeAac(dir.File("a.aac"), 48000, 2, 0.2, &err)) << err;
    const auto adts = devstream::SplitAdts(devstream::ReadFile(dir.File("a.aac")));
    ASSERT_GT(adts.size(), 3u);
    // This calls the codec directly, without CAudioDecBase, because only here can the test choose
    // the output size.
    std::unique_ptr<CAudioDec> dec(CreateAudioDec(15, 2, 16, 48000));
    ASSERT_NE(dec, nullptr);
    // A frame of 1024 stereo samples needs 4096 bytes; give far less, in a
    // buffer of exactly that size (the address sanitizer watches its end).
    for (const std::string& frame : adts) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[1000]);
        const int n = dec->Decode(reinterpret_cast<const uint8_t*>(frame.data()),
                                  static_cast<int>(frame.size()), out.get(), 1000);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 1000);
        // A stereo 16-bit sample pair takes 4 bytes, so truncated output must still end on a whole
        // pair; 1000 bytes hold exactly 250.
        EXPECT_EQ(n % 4, 0);
    }
}

TEST(AudioDecBase, CodecChoiceAndReuse) {
    CAudioDecBase dec;
    int pieces = -1;
    // Code 22 (the device's 10): no codec, no sound.
    FRAME_INFO* f22 = AudioFrame(std::string(320, 'x'), 10, 2);
    ASSERT_NE(f22, nullptr);
    EXPECT_EQ(f22->nEncodeType, 22);
    EXPECT_EQ(dec.Decode(f22, &pieces), nullptr);
    // The value started at -1, so 0 shows that Decode writes it even when it has no codec for the
    // frame.
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(dec.Codec(), nullptr);
    f22->Release();

    FRAME_INFO* a = AudioFrame(std::string(320, '\xD5'), 14, 2);
    // The three frames vary one thing at a time: b halves the length of a, and c keeps the length
    // of a but doubles the rate.
    FRAME_INFO* b = AudioFrame(std::string(160, '\xD5'), 14, 2);
    FRAME_INFO* c = AudioFrame(std::string(320, '\xD5'), 14, 4);  // 16000 Hz
    XData* d = dec.Decode(a, &pieces);
    ASSERT_NE(d, nullptr);
    d->AddRef();
    // 320 A-law bytes expand to 640 bytes of PCM, and code 0xD5 decodes to 8, checked below on the
    // first sample.
    EXPECT_EQ(d->m_nLen, 640u);
    int16_t first = 0;
    memcpy(&first, d->m_pBuf, 2);
    EXPECT_EQ(first, 8);
    d->Release();
    // Kept only to compare addresses after the next frame; it must not be used once the rate
    // changes, since the codec may then be replaced.
    CAudioDec* codec = dec.Codec();
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(pieces, 25);
    // Same parameters: the same codec object; a new length changes the pieces.
    d = dec.Decode(b, &pieces);
    ASSERT_NE(d, nullptr);
    d->AddRef();
    d->Release();
    EXPECT_EQ(dec.Codec(), codec);
    // 160 samples at 8000 Hz last 20 ms, so the value follows the length of each frame and is not
    // fixed when the codec is made.
    EXPECT_EQ(pieces, 50);
    // A new sample rate: a new codec object.
    d = dec.Decode(c, &pieces);
    ASSERT_NE(d, nullptr);
    d->AddRef();
    d->Release();
    ASSERT_NE(dec.Codec(), nullptr);
    // The rate is checked, not the address, because a new object may be given the address of a
    // freed one.
    EXPECT_EQ(dec.Codec()->GetSampleRate(), 16000);
    EXPECT_EQ(pieces, 50);  // 320 samples of 16000 Hz
    a->Release();
    b->Release();
    c->Release();
}

TEST(AudioDecBase, FramesWithoutChannelsOrBitsGiveNothing) {
    CAudioDecBase dec;
    FRAME_INFO* f = AudioFrame(std::string(320, '\xD5'), 14, 2);
    // The parsed frame is edited in place: first only the channels are zero, then they are
    // restored so that the zero bits alone must cause the second null.
    f->nChannels = 0;
    int pieces = -1;
    EXPECT_EQ(dec.Decode(f, &pieces), nullptr);
    EXPECT_EQ(pieces, 0);
    f->nChannels = 1;
    f->nBitsPerSample = 0;
    EXPECT_EQ(dec.Decode(f, &pieces), nullptr);
    f->Release();
}
