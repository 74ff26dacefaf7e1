// The MP4 and AAC adapters under the record writer: samples held until the
// file has both tracks (in memory, then in a temporary file beside the
// destination that is gone afterwards), and the AAC encoder's rates,
// frame sizes and configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media_test_util.h"
#include "sdk/media/AacEnc.h"
#include "sdk/media/Mp4Mux.h"

using namespace media_test;

namespace {

// Runs a generated clip and tone through the MP4 writer and the AAC encoder and checks what comes
// back. ToSamples reshapes the clip's pictures and EncodeTone yields raw frames with their
// configuration; the first test writes both, closes the file, and only then probes it against the
// same inputs. Track setup comes before the samples of that track: parameter sets for video, the
// decoder configuration for sound. The other two tests need no clip: one covers a file that never
// gets a track, the other opens an encoder for each rate and channel count in a table.
struct SUnits {
    std::string sps, pps;
    // One entry per picture in input order, so entry i is expected back as packet i of the video
    // track.
    std::vector<std::pair<std::string, bool>> samples;  // 4-byte-length units, IDR
};

// The pictures of an Annex B clip as MP4 samples, and its parameter sets.
SUnits ToSamples(const std::vector<devstream::SAccessUnit>& pics) {
    SUnits out;
    for (const auto& pic : pics) {
        const std::string& b = pic.bytes;
        std::vector<size_t> starts;
        // Records the offset just past each 00 00 01. A four-byte start code matches too, at its
        // second byte, so 00 00 00 01 67 gives offset 4.
        for (size_t i = 0; i + 3 <= b.size(); ++i)
            if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) starts.push_back(i + 3);
        std::string sample;
        for (size_t k = 0; k < starts.size(); ++k) {
            // A unit runs to the next start code, or to the end for the last one. Trailing zeros
            // are then cut, because the first zero of a four-byte start code would otherwise stick
            // to the unit before it; an H.264 unit does not itself end in a zero byte.
            size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
            while (end > starts[k] && b[end - 1] == 0) --end;
            const std::string unit = b.substr(starts[k], end - starts[k]);
            // The low five bits of the first byte are the unit type: 0x67 gives 7, a sequence
            // parameter set, and 0x68 gives 8, a picture parameter set.
            const int type = unit[0] & 0x1F;
            if (type == 7) {
                // The first set is kept for the track's setup. Repeats are skipped and stay out of
                // the samples, so the sizes compared later count picture data without them.
                if (out.sps.empty()) out.sps = unit;
                continue;
            }
            if (type == 8) {
                if (out.pps.empty()) out.pps = unit;
                continue;
            }
            // The length goes in front big-endian: 300 becomes 00 00 01 2C. Its four bytes must
            // agree with the length size AddVideo declares.
            const uint32_t n = static_cast<uint32_t>(unit.size());
            sample += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                  static_cast<char>(n >> 8), static_cast<char>(n)};
            sample += unit;
        }
        out.samples.emplace_back(sample, pic.key);
    }
    return out;
}

// Only a view of the string's bytes: it must not outlive the string or a change to it.
const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

MP4TrackId AddVideo(MP4FileHandle f, const SUnits& u) {
    // 3600 ticks of a 90000 clock make 25 pictures a second. Bytes 1 to 3 of the sequence
    // parameter set are profile, compatibility and level, so the set must hold at least four
    // bytes. The final 3 is the length size minus one, for the four-byte prefixes.
    const MP4TrackId id =
        MP4AddH264VideoTrack(f, 90000, 3600, 320, 240, U8(u.sps)[1], U8(u.sps)[2], U8(u.sps)[3], 3);
    MP4AddH264SequenceParameterSet(f, id, U8(u.sps), static_cast<uint16_t>(u.sps.size()));
    MP4AddH264PictureParameterSet(f, id, U8(u.pps), static_cast<uint16_t>(u.pps.size()));
    return id;
}

// One second of a 440 Hz tone through the AAC adapter: its frames and
// configuration.
std::vector<std::string> EncodeTone(int rate, std::string* config) {
    unsigned long inputSamples = 0, maxOut = 0;
    faacEncHandle enc = faacEncOpen(rate, 1, &inputSamples, &maxOut);
    EXPECT_NE(enc, nullptr);
    // EXPECT_NE does not leave the function, so this return keeps a null encoder from being used;
    // the caller then fails on too few frames.
    if (!enc) return {};
    unsigned char* dsi = nullptr;
    unsigned long dsiLen = 0;
    EXPECT_EQ(faacEncGetDecoderSpecificInfo(enc, &dsi, &dsiLen), 0);
    // Copied out first, since the buffer is the caller's to free.
    config->assign(reinterpret_cast<char*>(dsi), dsiLen);
    free(dsi);
    std::vector<int16_t> pcm(static_cast<size_t>(rate));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * 440 * i / rate));
    std::vector<std::string> frames;
    std::vector<unsigned char> out(maxOut);
    // Only whole blocks go in: at 16000 Hz with 1024 samples a block, 15 are encoded and the last
    // 640 samples are left out.
    for (size_t at = 0; at + inputSamples <= pcm.size(); at += inputSamples) {
        int n = faacEncEncode(enc, reinterpret_cast<int32_t*>(&pcm[at]), static_cast<unsigned>(inputSamples),
                              out.data(), static_cast<unsigned>(out.size()));
        // A block may yield no frame or several. Calls with null input and no samples fetch the
        // rest until the result is no longer positive.
        while (n > 0) {
            frames.emplace_back(reinterpret_cast<char*>(out.data()), n);
            n = faacEncEncode(enc, nullptr, 0, out.data(), static_cast<unsigned>(out.size()));
        }
    }
    faacEncClose(enc);
    return frames;
}

}  // namespace

// Video comes long before the sound track exists (as the clip joiner
// writes): what does not fit the memory bound waits in a file beside the
// destination; the MP4 has every picture intact and the file is gone.
TEST(Mp4Mux, HeldSamplesSpillToATemporaryFileBesideTheDestination) {
    support::TempDir dir;
    const std::string h264 = dir.File("v.h264");
    std::string err;
    ASSERT_TRUE(devstream::MakeH264(h264, {.frames = 40, .gop = 10}, &err)) << err;
    const SUnits u = ToSamples(devstream::SplitH264(devstream::ReadFile(h264)));
    ASSERT_EQ(u.samples.size(), 40u);
    std::string config;
    const std::vector<std::string> sound = EncodeTone(16000, &config);
    ASSERT_GT(sound.size(), 10u);

    // The same video is written with and without a sound track, as held samples get into the file
    // by a different step in each case.
    for (bool withSound : {true, false}) {
        const std::string out = dir.File(withSound ? "both.mp4" : "video.mp4");
        MP4FileHandle f = MP4Create(out.c_str());
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(MP4SetTimeScale(f, 90000));
        // Low enough that the 40 pictures exceed it. If the clip ever fitted, no file would be
        // needed and the name check below would fail.
        MP4SetHoldLimit(f, 8000);
        const MP4TrackId v = AddVideo(f, u);
        ASSERT_NE(v, MP4_INVALID_TRACK_ID);
        // A second video track is refused while the first stays usable.
        EXPECT_EQ(MP4AddH264VideoTrack(f, 90000, 3600, 320, 240, 66, 0, 30, 3), MP4_INVALID_TRACK_ID);
        for (const auto& [sample, key] : u.samples)
            ASSERT_TRUE(MP4WriteSample(f, v, U8(sample), static_cast<uint32_t>(sample.size()), 3600, 0, key));
        const std::string hold = MP4GetHoldFileName(f);
        ASSERT_FALSE(hold.empty());
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        EXPECT_EQ(hold.rfind(out + ".hold-", 0), 0u) << hold;
        EXPECT_EQ(support::FileMode(hold), 0600);
        if (withSound) {
            // 1024 ticks at 16000 match the tone's rate and its samples per frame.
            const MP4TrackId a = MP4AddAudioTrack(f, 16000, 1024);
            ASSERT_NE(a, MP4_INVALID_TRACK_ID);
            ASSERT_TRUE(MP4SetTrackESConfiguration(f, a, U8(config), static_cast<uint32_t>(config.size())));
            for (const std::string& s : sound)
                ASSERT_TRUE(MP4WriteSample(f, a, U8(s), static_cast<uint32_t>(s.size()), 1024, 0, false));
            // The header went out with the first sound sample: nothing is held.
            EXPECT_FALSE(support::FileExists(hold));
            EXPECT_EQ(MP4AddAudioTrack(f, 8000, 1024), MP4_INVALID_TRACK_ID);
        }
        // Without sound, the held pictures can reach the MP4 only here, because no sound track
        // ever came to release them.
        MP4Close(f);
        EXPECT_FALSE(support::FileExists(hold));

        const SProbe probe = Probe(out);
        const auto pkts = probe.Packets("video");
        ASSERT_EQ(pkts.size(), u.samples.size());
        for (size_t i = 0; i < pkts.size(); ++i) {
            EXPECT_EQ(pkts[i].size, static_cast<long long>(u.samples[i].first.size()));
            EXPECT_EQ(pkts[i].key, u.samples[i].second);
            // Decode times carry on evenly across the spill: picture 10 must stand at 36000, or
            // 0.4 seconds.
            EXPECT_EQ(pkts[i].dts, static_cast<long long>(i) * 3600);
        }
        EXPECT_EQ(VideoMd5s(out), VideoMd5s(h264));
        if (withSound) {
            EXPECT_EQ(probe.Entries("audio", {"codec_name", "sample_rate", "channels"}), "aac,16000,1");
            EXPECT_EQ(probe.Packets("audio").size(), sound.size());
        } else {
            EXPECT_EQ(probe.Stream("audio"), nullptr);
        }
    }
}

TEST(Mp4Mux, AFileWithoutTracksIsLeftEmpty) {
    support::TempDir dir;
    MP4FileHandle f = MP4Create(dir.File("e.mp4").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(MP4WriteSample(f, 1, U8("abcd"), 4, 1, 0, true));
    MP4Close(f);
    EXPECT_TRUE(support::FileExists(dir.File("e.mp4")));
    EXPECT_EQ(devstream::ReadFile(dir.File("e.mp4")), "");
    // A missing directory is not created; the open fails with null.
    EXPECT_EQ(MP4Create(dir.File("no/e.mp4").c_str()), nullptr);
}

TEST(AacEnc, RatesFramesAndConfiguration) {
    // A rate the encoder lacks can be replaced by one it has, as 20000 by 22050, while 100000, a
    // zero rate and zero channels are refused. The configuration describes the rate really used:
    // 15 88 in bits is 00010 1011 0001, object type 2, rate index 11 for 8000 Hz, one channel.
    struct Case {
        unsigned long rate;
        unsigned channels;
        unsigned long encoded;  // 0: refused
        std::string config;
    } cases[] = {
        {8000, 1, 8000, "\x15\x88"},
        {4000, 1, 8000, "\x15\x88"},
        {20000, 1, 22050, "\x13\x88"},
        {44100, 2, 44100, "\x12\x10"},
        {16000, 2, 16000, "\x14\x10"},
        {100000, 1, 0, ""},
        {0, 1, 0, ""},
        {8000, 0, 0, ""},
    };
    for (const Case& c : cases) {
        unsigned long inputSamples = 0, maxOut = 0;
        faacEncHandle enc = faacEncOpen(c.rate, c.channels, &inputSamples, &maxOut);
        if (c.encoded == 0) {
            EXPECT_EQ(enc, nullptr) << c.rate << "/" << c.channels;
            continue;
        }
        ASSERT_NE(enc, nullptr) << c.rate;
        EXPECT_EQ(faacEncGetSampleRate(enc), c.encoded);
        // The count covers all channels together, so stereo takes 2048 values per call.
        EXPECT_EQ(inputSamples, 1024ul * c.channels);
        // 768 bytes, or 6144 bits, is the most an AAC frame may take per channel.
        EXPECT_GE(maxOut, 768ul * c.channels);
        faacEncConfigurationPtr cfg = faacEncGetCurrentConfiguration(enc);
        cfg->outputFormat = FAAC_OUTPUT_ADTS;
        EXPECT_EQ(faacEncSetConfiguration(enc, cfg), 0);  // raw frames only
        // Here 1 means accepted, whereas the call for the decoder configuration returns 0 on
        // success.
        cfg->outputFormat = FAAC_OUTPUT_RAW;
        EXPECT_EQ(faacEncSetConfiguration(enc, cfg), 1);
        unsigned char* dsi = nullptr;
        unsigned long dsiLen = 0;
        ASSERT_EQ(faacEncGetDecoderSpecificInfo(enc, &dsi, &dsiLen), 0);
        // Object type, rate index, channels; an SBR-absent mark may follow.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dsi), dsiLen).substr(0, 2), c.config) << c.rate;
        free(dsi);
        // Silence in: frames come out after the encoder's delay, none with
        // an ADTS header, and none into a buffer too small.
        std::vector<int16_t> pcm(inputSamples, 0);
        std::vector<unsigned char> out(maxOut);
        int frames = 0;
        for (int i = 0; i < 8; ++i) {
            int n = faacEncEncode(enc, reinterpret_cast<int32_t*>(pcm.data()),
                                  static_cast<unsigned>(inputSamples), out.data(),
                                  static_cast<unsigned>(out.size()));
            while (n > 0) {
                ++frames;
                // An ADTS header starts with twelve set bits: 0xFF, then the upper half of the
                // next byte.
                EXPECT_FALSE(out[0] == 0xFF && (out[1] & 0xF0) == 0xF0);
                n = faacEncEncode(enc, nullptr, 0, out.data(), static_cast<unsigned>(out.size()));
            }
            // The drain must end on 0; a negative result would also leave the loop, but as an
            // error.
            EXPECT_EQ(n, 0);
        }
        // Eight blocks went in, so up to three may be lost to the delay.
        EXPECT_GE(frames, 5);
        EXPECT_EQ(faacEncEncode(enc, nullptr, 0, out.data(), 1), 0);
        faacEncClose(enc);
    }
}
