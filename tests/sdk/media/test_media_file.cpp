// Record files: the writer choice, the raw and AVI writers, and MP4 files
// checked with ffprobe (streams, packets, key flags, time scales), decoded
// by ffmpeg picture for picture against the source H.264 (framemd5), and
// their sound measured with sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "media_test_util.h"
#include "sdk/media/FFMPEGFile.h"
#include "sdk/media/MediaFile.h"

using namespace media_test;

namespace {

using devstream::ReadFile;

std::unique_ptr<CMediaFile> Make(const char* path, const char* source) {
    return std::unique_ptr<CMediaFile>(CreateMediaFile(path, source));
}

// The movie header's time scale of an MP4 file, 0 when not found.
uint32_t MovieTimeScale(const std::string& file) {
    const size_t at = file.find("mvhd");
    if (at == std::string::npos || at + 20 > file.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at + 4);
    const size_t ts = p[0] == 1 ? 20 : 12;  // after version/flags and two times
    return static_cast<uint32_t>(p[ts] << 24 | p[ts + 1] << 16 | p[ts + 2] << 8 | p[ts + 3]);
}

// Length in seconds and rough frequency of a sound file as sox measures it.
void SoxStat(const std::string& wav, double* seconds, double* freq) {
    const std::string s = Capture("sox '" + wav + "' -n stat 2>&1");
    *seconds = -1;
    *freq = -1;
    for (const std::string& line : Lines(s)) {
        if (line.rfind("Length (seconds):", 0) == 0) *seconds = atof(line.c_str() + line.find(':') + 1);
        if (line.rfind("Rough   frequency:", 0) == 0) *freq = atof(line.c_str() + line.find(':') + 1);
    }
}

// The sound track of an MP4 as a WAV file.
std::string SoundOf(const support::TempDir& dir, const std::string& mp4) {
    const std::string wav = dir.File("sound.wav");
    EXPECT_TRUE(devstream::RunFfmpeg({"-i", mp4, "-map", "0:a", "-f", "wav", wav}));
    return wav;
}

struct SClip {
    std::string h264;  // Annex B source
    std::vector<devstream::SAccessUnit> pictures;
};

SClip MakeClip(const support::TempDir& dir, const std::string& name, const devstream::SVideoShape& shape,
               const std::vector<std::string>& extra = {}) {
    SClip c;
    c.h264 = dir.File(name);
    std::string err;
    if (extra.empty()) {
        EXPECT_TRUE(devstream::MakeH264(c.h264, shape, &err)) << err;
    } else {
        std::vector<std::string> a = {"-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc2=size=" + std::to_string(shape.width) + "x" +
                                          std::to_string(shape.height) + ":rate=" + std::to_string(shape.fps),
                                      "-frames:v",
                                      std::to_string(shape.frames),
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      shape.preset,
                                      "-bf",
                                      "0",
                                      "-g",
                                      std::to_string(shape.gop),
                                      "-sc_threshold",
                                      "0",
                                      "-pix_fmt",
                                      "yuv420p"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), {"-f", "h264", c.h264});
        EXPECT_TRUE(devstream::RunFfmpeg(a, &err)) << err;
    }
    c.pictures = devstream::SplitH264(ReadFile(c.h264));
    return c;
}

// Writes a device stream through Write in blocks of |block| bytes.
int WriteStream(CMediaFile& w, const std::string& stream, size_t block) {
    int r = 0;
    for (size_t at = 0; at < stream.size(); at += block) {
        const size_t n = std::min(block, stream.size() - at);
        r = w.Write(stream.data() + at, static_cast<int>(n));
    }
    return r;
}

std::vector<bool> KeyFlags(const std::vector<SProbePacket>& pkts) {
    std::vector<bool> out;
    for (const SProbePacket& p : pkts) out.push_back(p.key);
    return out;
}

std::vector<bool> KeyFlags(const std::vector<devstream::SAccessUnit>& pics) {
    std::vector<bool> out;
    for (const auto& p : pics) out.push_back(p.key);
    return out;
}

time_t StreamStart() {
    struct tm lt {};
    lt.tm_year = 2015 - 1900;
    lt.tm_mon = 4;
    lt.tm_mday = 5;
    lt.tm_hour = 5;
    lt.tm_min = 44;
    lt.tm_sec = 30;
    lt.tm_isdst = -1;
    return mktime(&lt);
}

}  // namespace

// ---- the factory ----

TEST(CreateMediaFile, ChoosesTheWriterByNameAndSource) {
    struct Case {
        const char* path;
        const char* source;
        int type;
        const char* name;
    } cases[] = {
        {"/r/a.MP4", "H264", MEDIA_FILE_MP4, "/r/a.MP4"},
        {"/r/a.mp4", "clip.h265", MEDIA_FILE_RAW, "/r/a.mp4"},
        {"/r/a.mp4", "ch01_x.h264", MEDIA_FILE_MP4, "/r/a.mp4"},
        {"/r/a.mp4", "abc", MEDIA_FILE_MP4, "/r/a.mp4"},
        {"/r/rec", "", MEDIA_FILE_RAW, "/r/rec.H264"},
        {"/r/a.avi", nullptr, MEDIA_FILE_AVI, "/r/a.avi"},
        {"/r/a.b.c", nullptr, MEDIA_FILE_RAW, "/r/a.b.c"},
        {nullptr, nullptr, MEDIA_FILE_RAW, ""},
    };
    for (const Case& c : cases) {
        auto w = Make(c.path, c.source);
        ASSERT_NE(w, nullptr) << (c.path ? c.path : "null");
        EXPECT_EQ(w->GetFileType(), c.type) << (c.path ? c.path : "null");
        EXPECT_STREQ(w->GetFileName(), c.name);
    }
}

TEST(CreateMediaFile, AComposedRawNameMustFit128Bytes) {
    const std::string fits = "/" + std::string(121, 'x');     // 122 + ".H264" + NUL = 128
    const std::string tooLong = "/" + std::string(122, 'x');  // 129
    auto w = Make(fits.c_str(), "");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->GetFileName()), fits + ".H264");
    EXPECT_EQ(Make(tooLong.c_str(), ""), nullptr);
}

// ---- raw and AVI writers ----

TEST(RawFile, StoresTheStreamAsReceived) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 12});
    devstream::SStreamShape shape;
    shape.audio = {std::string(320, '\x55'), std::string(320, '\xD5')};
    const std::string stream = devstream::Build(clip.pictures, shape);

    auto w = Make(dir.File("rec").c_str(), "");
    EXPECT_EQ(w->Write("x", 1), EE_WRITE_FILE);  // not open
    EXPECT_EQ(w->Write(nullptr, 0), 0);
    ASSERT_EQ(w->Open(), 0);
    EXPECT_EQ(w->Write(stream.data(), 0), 0);
    // Half in blocks, half frame by frame.
    const size_t half = stream.size() / 2;
    EXPECT_EQ(WriteStream(*w, stream.substr(0, half), 1000), 0);
    std::vector<FRAME_INFO*> frames = FramesOf(stream.substr(half));
    // The frames of the second half begin at the first whole frame after it.
    const size_t skip = stream.substr(half).size() - [&] {
        size_t n = 0;
        for (FRAME_INFO* f : frames) n += f->nFrameLength;
        return n;
    }();
    EXPECT_EQ(w->Write(stream.data() + half, static_cast<int>(skip)), 0);
    for (FRAME_INFO* f : frames) EXPECT_EQ(w->WriteFrame(f), 0);
    ReleaseAll(frames);
    EXPECT_EQ(w->GetFileSize(), static_cast<int64_t>(stream.size()));
    EXPECT_EQ(w->Close(), 0);
    EXPECT_EQ(w->GetFileSize(), 0);
    EXPECT_EQ(w->Close(), 0);
    EXPECT_TRUE(ReadFile(dir.File("rec.H264")) == stream);
}

TEST(RawFile, OpenFailsWhereNoFileCanBeMade) {
    support::TempDir dir;
    auto w = Make(dir.File("missing/rec.h264").c_str(), "");
    EXPECT_EQ(w->Open(), EE_CREATE_FILE);
    EXPECT_EQ(w->Write("x", 1), EE_WRITE_FILE);
    EXPECT_EQ(w->SetFileName(dir.File("rec.h264").c_str()), 0);
    EXPECT_EQ(w->Write("abc", 3), 0);
    w.reset();  // deleting an open writer closes it
    EXPECT_EQ(ReadFile(dir.File("rec.h264")), "abc");
}

TEST(AviFile, TakesBlocksButNoFrames) {
    support::TempDir dir;
    auto w = Make(dir.File("a.avi").c_str(), nullptr);
    ASSERT_EQ(w->Open(), 0);
    std::vector<FRAME_INFO*> frames = FramesOf(devstream::AudioFrame(std::string(320, 'a'), 14, 2));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(w->WriteFrame(frames[0]), 0);
    ReleaseAll(frames);
    EXPECT_EQ(w->Write("abc", 3), 0);
    w->Close();
    EXPECT_EQ(ReadFile(dir.File("a.avi")), "abc");
}

// ---- MP4 ----

// A device stream with A-law sound written in small blocks: H.264 and AAC
// tracks, 90000 time scales, every picture (the last one too) decoding as
// the source does, key flags exactly at the IDR pictures, and the tone.
TEST(Mp4File, DeviceStreamWithALawBecomesH264AndAac) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 60, .fps = 25, .gop = 12});
    std::string err;
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, 2.4, &err)) << err;
    devstream::SStreamShape shape;
    shape.audio = devstream::SplitFixed(ReadFile(dir.File("a.alaw")), 320);
    shape.audioCodec = 14;
    shape.audioRateCode = 2;
    const std::string stream = devstream::Build(clip.pictures, shape);

    const std::string out = dir.File("rec.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->GetFileType(), MEDIA_FILE_MP4);
    ASSERT_EQ(w->Open(), 0);
    const int t = WriteStream(*w, stream, 777);
    // The local time of the last key frame given (picture 48: one second in).
    EXPECT_EQ(t, static_cast<int>(StreamStart() + 1));
    EXPECT_EQ(w->GetFileSize(), static_cast<int64_t>(stream.size()));
    EXPECT_EQ(w->Close(), 0);

    const SProbe probe = Probe(out);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height", "time_base"}), "h264,320,240,1/90000");
    EXPECT_EQ(probe.Entries("audio", {"codec_name", "sample_rate", "channels"}), "aac,8000,1");
    EXPECT_EQ(MovieTimeScale(ReadFile(out)), 90000u);
    const auto pkts = probe.Packets("video");
    ASSERT_EQ(pkts.size(), clip.pictures.size());
    for (const SProbePacket& p : pkts) EXPECT_EQ(p.duration, 3600);
    EXPECT_EQ(KeyFlags(pkts), KeyFlags(clip.pictures));
    EXPECT_EQ(VideoMd5s(out), VideoMd5s(clip.h264));
    const auto audio = probe.Packets("audio");
    ASSERT_FALSE(audio.empty());
    // Frames of 1024 samples; the last is shorter, holding what was left.
    for (size_t i = 0; i + 1 < audio.size(); ++i) EXPECT_EQ(audio[i].duration, 1024);
    EXPECT_LE(audio.back().duration, 1024);

    EXPECT_NEAR(atof(probe.Entries("audio", {"duration"}).c_str()), 2.4, 0.0015);
    double seconds, freq;
    SoxStat(SoundOf(dir, out), &seconds, &freq);
    // ffmpeg decodes the last frame whole, as it does for its own files.
    EXPECT_GE(seconds, 2.4);
    EXPECT_LT(seconds, 2.4 + 1024 / 8000.0);
    EXPECT_NEAR(freq, 440, 15);
}

// Device AAC is copied: what comes out again as ADTS is the input, byte for
// byte, whatever the header's CRC and channel count.
TEST(Mp4File, DeviceAacIsCopiedWithItsOwnConfiguration) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 25});
    const std::vector<std::string> ref = VideoMd5s(clip.h264);
    struct Case {
        int rate, rateCode, channels;
        bool crc;
    } cases[] = {{16000, 4, 1, false}, {48000, 9, 2, false}, {16000, 4, 1, true}};
    for (const Case& c : cases) {
        const std::string aac =
            dir.File("a" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".aac");
        std::string err;
        if (!support::FileExists(aac)) {
            ASSERT_TRUE(devstream::MakeAac(aac, c.rate, c.channels, 1.0, &err)) << err;
        }
        std::vector<std::string> adts = devstream::SplitAdts(ReadFile(aac));
        ASSERT_GT(adts.size(), 10u);
        std::string raw;  // the frames without their headers
        for (std::string& a : adts) {
            raw += a.substr(7);
            if (c.crc) {
                // The same frame with a CRC: protection bit clear, two bytes more.
                a[1] = static_cast<char>(a[1] & ~1);
                const size_t len = a.size() + 2;
                a[3] = static_cast<char>((a[3] & ~3) | (len >> 11));
                a[4] = static_cast<char>(len >> 3);
                a[5] = static_cast<char>((a[5] & 0x1F) | (len & 7) << 5);
                a.insert(7, "\x12\x34", 2);
            }
        }
        devstream::SStreamShape shape;
        shape.audio = adts;
        shape.audioCodec = 15;
        shape.audioRateCode = c.rateCode;
        shape.audioPerSecond = c.rate / 1024;
        const std::string out = dir.File("aac.mp4");
        auto w = Make(out.c_str(), "H264");
        ASSERT_EQ(w->Open(), 0);
        WriteStream(*w, devstream::Build(clip.pictures, shape), 4096);
        w->Close();
        EXPECT_EQ(Probe(out).Entries("audio", {"codec_name", "sample_rate", "channels"}),
                  "aac," + std::to_string(c.rate) + "," + std::to_string(c.channels));
        const std::string back = dir.File("back.aac");
        ASSERT_TRUE(devstream::RunFfmpeg({"-i", out, "-map", "0:a", "-c", "copy", "-f", "data", back}));
        EXPECT_TRUE(ReadFile(back) == raw) << c.rate << (c.crc ? " crc" : "");
        if (&c == &cases[0]) {
            EXPECT_EQ(VideoMd5s(out), ref);
        }
    }
}

// Pictures with an access-unit delimiter, SEI or several slices are one
// sample each: the video lasts as long as the pictures do.
TEST(Mp4File, OneSamplePerPictureWithDelimitersAndSlices) {
    support::TempDir dir;
    const std::vector<std::vector<std::string>> encodings = {
        {"-x264-params", "aud=1"},
        {"-x264-params", "slices=3"},
    };
    for (const auto& extra : encodings) {
        SClip clip = MakeClip(dir, "v.h264", {.frames = 30, .gop = 10}, extra);
        ASSERT_EQ(clip.pictures.size(), 30u);
        const std::string out = dir.File("s.mp4");
        auto w = Make(out.c_str(), "H264");
        ASSERT_EQ(w->Open(), 0);
        WriteStream(*w, devstream::Build(clip.pictures, {}), 65536);
        w->Close();
        const SProbe probe = Probe(out);
        const auto pkts = probe.Packets("video");
        EXPECT_EQ(pkts.size(), 30u) << extra[1];
        EXPECT_EQ(KeyFlags(pkts), KeyFlags(clip.pictures)) << extra[1];
        EXPECT_EQ(VideoMd5s(out), VideoMd5s(clip.h264)) << extra[1];
        EXPECT_EQ(probe.Entries("video", {"duration"}), "1.200000") << extra[1];
    }
}

// Parameter sets that differ from the track's stay in their samples, so a
// stream whose encoder settings change still decodes as the source does.
TEST(Mp4File, LaterDifferentParameterSetsStayInTheirSamples) {
    support::TempDir dir;
    SClip a = MakeClip(dir, "a.h264", {.frames = 20, .gop = 10, .preset = "veryfast"});
    SClip b = MakeClip(dir, "b.h264", {.frames = 20, .gop = 10, .preset = "ultrafast"});
    ASSERT_TRUE(devstream::WriteFile(dir.File("ab.h264"), ReadFile(a.h264) + ReadFile(b.h264)));
    std::vector<devstream::SAccessUnit> pics = a.pictures;
    pics.insert(pics.end(), b.pictures.begin(), b.pictures.end());
    const std::string out = dir.File("ab.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    WriteStream(*w, devstream::Build(pics, {}), 65536);
    w->Close();
    const auto md5 = VideoMd5s(out);
    EXPECT_EQ(md5.size(), 40u);
    EXPECT_EQ(md5, VideoMd5s(dir.File("ab.h264")));
}

// WriteFrame's refusals and the key-frame gate.
TEST(Mp4File, WriteFrameRulesAndTheKeyFrameGate) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 30, .gop = 10});
    std::vector<FRAME_INFO*> frames = FramesOf(devstream::Build(clip.pictures, {}));
    ASSERT_EQ(frames.size(), 30u);
    const std::string out = dir.File("g.mp4");
    CMediaMp4File w(out.c_str());
    EXPECT_EQ(w.WriteFrame(frames[0]), -2);  // closed
    ASSERT_EQ(w.Open(), 0);
    EXPECT_EQ(w.WriteFrame(nullptr), -1);
    FRAME_INFO empty;
    empty.nType = MEDIA_FRAME_VIDEO;
    EXPECT_EQ(w.WriteFrame(&empty), -1);
    std::string big = "\x00\x00\x01\x65";
    big.resize(2000001, 'x');
    auto* bigData = new XData(big.data(), static_cast<int>(big.size()));
    FRAME_INFO bigFrame(bigData);
    bigFrame.nType = MEDIA_FRAME_VIDEO;
    bigFrame.nSubType = MEDIA_FRAME_KEY;
    bigFrame.nFrameLength = bigFrame.nLength = big.size();
    bigFrame.pContent = bigFrame.pHeader;
    EXPECT_EQ(w.WriteFrame(&bigFrame), -1);

    // P-frames first: not written. A key frame without its picture
    // parameter set: refused, and the P-frames after it stay out.
    for (int i = 1; i < 5; ++i) w.WriteFrame(frames[i]);
    FRAME_INFO noPps;
    noPps.CopyFrom(frames[10]);
    std::string payload(reinterpret_cast<const char*>(noPps.pContent), noPps.nLength);
    std::string cut;
    ASSERT_EQ(noPps.nFrameLength - noPps.nLength, 16u);
    {
        // Drop the unit of type 8.
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 < payload.size(); ++i)
            if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1) starts.push_back(i);
        starts.push_back(payload.size());
        cut = payload.substr(0, starts[0]);
        for (size_t k = 0; k + 1 < starts.size(); ++k)
            if ((payload[starts[k] + 3] & 0x1F) != 8)
                cut += payload.substr(starts[k], starts[k + 1] - starts[k]);
    }
    std::string noPpsFrame(reinterpret_cast<const char*>(noPps.pHeader), 16);
    noPpsFrame += cut;
    auto* noPpsData = new XData(noPpsFrame.data(), static_cast<int>(noPpsFrame.size()));
    noPps.SetData(noPpsData);
    noPps.nFrameLength = noPpsFrame.size();
    noPps.nLength = cut.size();
    noPps.pContent = noPps.pHeader + 16;
    EXPECT_EQ(w.WriteFrame(&noPps), 0);
    for (int i = 11; i < 20; ++i) w.WriteFrame(frames[i]);
    // Pictures 20-29 from their key frame on are written.
    const int t = w.WriteFrame(frames[20]);
    EXPECT_GT(t, 0);
    for (int i = 21; i < 30; ++i) EXPECT_EQ(w.WriteFrame(frames[i]), t);
    w.Close();
    const auto pkts = Probe(out).Packets("video");
    ASSERT_EQ(pkts.size(), 10u);
    EXPECT_TRUE(pkts[0].key);
    const auto md5 = VideoMd5s(out);
    const auto ref = VideoMd5s(clip.h264);
    ASSERT_EQ(ref.size(), 30u);
    EXPECT_EQ(md5, std::vector<std::string>(ref.begin() + 20, ref.end()));
    ReleaseAll(frames);
}

// A key frame of another picture size ends the video; the sound goes on.
TEST(Mp4File, APictureSizeChangeEndsTheVideoNotTheSound) {
    support::TempDir dir;
    SClip small = MakeClip(dir, "s.h264", {.width = 320, .height = 240, .frames = 20, .gop = 10});
    SClip large = MakeClip(dir, "l.h264", {.width = 352, .height = 288, .frames = 20, .gop = 10});
    std::string err;
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, 0.8, &err)) << err;
    devstream::SStreamShape first;
    first.audio = devstream::SplitFixed(ReadFile(dir.File("a.alaw")), 320);
    devstream::SStreamShape second = first;
    second.width = 352;
    second.height = 288;
    const std::string stream =
        devstream::Build(small.pictures, first) + devstream::Build(large.pictures, second);
    const std::string out = dir.File("c.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    WriteStream(*w, stream, 65536);
    w->Close();
    const SProbe probe = Probe(out);
    EXPECT_EQ(probe.Packets("video").size(), 20u);
    EXPECT_EQ(probe.Entries("video", {"width", "height"}), "320,240");
    double seconds, freq;
    SoxStat(SoundOf(dir, out), &seconds, &freq);
    EXPECT_GT(seconds, 1.6 - 0.3);  // both parts' sound
}

// 4000 Hz G.711 is resampled to 8000 Hz for the encoder; the track runs at
// that rate and lasts as long as the sound.
TEST(Mp4File, RatesTheEncoderDoesNotTakeAreResampled) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 50});
    std::string err;
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 4000, 2.0, &err)) << err;
    devstream::SStreamShape shape;
    shape.audio = devstream::SplitFixed(ReadFile(dir.File("a.alaw")), 160);
    shape.audioRateCode = 1;
    const std::string out = dir.File("r.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    WriteStream(*w, devstream::Build(clip.pictures, shape), 65536);
    w->Close();
    EXPECT_EQ(Probe(out).Entries("audio", {"codec_name", "sample_rate"}), "aac,8000");
    // All of the sound, at its length (the track's edit list skips the
    // encoder's priming; ffmpeg decodes the last frame whole, as it does
    // for its own files).
    EXPECT_NEAR(atof(Probe(out).Entries("audio", {"duration"}).c_str()), 2.0, 0.0015);
    double seconds, freq;
    SoxStat(SoundOf(dir, out), &seconds, &freq);
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 2.0 + 1024 / 8000.0);
    EXPECT_NEAR(freq, 440, 15);
}

// Music as the clip joiner gives it: every picture first, then the music's
// packets (codec 100, the codec id in nSubType, 32 bits per sample for its
// float samples). All of the music arrives, at its length.
TEST(Mp4File, MusicAfterAllTheVideoIsWhole) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 50});
    const std::string music = dir.File("m.m4a");
    ASSERT_TRUE(devstream::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "3",
                                      "-ac", "2", "-c:a", "aac", music}));
    std::vector<FRAME_INFO*> video = FramesOf(devstream::Build(clip.pictures, {}));
    const std::string out = dir.File("j.mp4");
    CMediaMp4File w(out.c_str());
    ASSERT_EQ(w.Open(), 0);
    for (FRAME_INFO* f : video) w.WriteFrame(f);
    ReleaseAll(video);

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, music.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    const AVCodecParameters* par = in->streams[0]->codecpar;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        FRAME_INFO f;
        f.pHeader = f.pContent = pkt->data;
        f.nFrameLength = f.nLength = static_cast<uint64_t>(pkt->size);
        f.nType = MEDIA_FRAME_AUDIO;
        f.nEncodeType = 100;
        f.nSubType = par->codec_id;
        f.nChannels = par->ch_layout.nb_channels;
        f.nSampleRate = par->sample_rate;
        f.nBitsPerSample = 32;  // float planar
        w.WriteFrame(&f);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    w.Close();

    const SProbe probe = Probe(out);
    EXPECT_EQ(probe.Packets("video").size(), 50u);
    EXPECT_EQ(probe.Entries("audio", {"codec_name", "sample_rate", "channels"}), "aac,44100,2");
    double seconds, freq, refSeconds, refFreq;
    SoxStat(SoundOf(dir, out), &seconds, &freq);
    ASSERT_TRUE(devstream::RunFfmpeg({"-i", music, dir.File("m.wav")}));
    SoxStat(dir.File("m.wav"), &refSeconds, &refFreq);
    EXPECT_GT(seconds, refSeconds - 0.1);
    EXPECT_LE(seconds, refSeconds + 0.05);
    EXPECT_NEAR(freq, refFreq, 15);
}

// Sound of a codec the writer cannot record leaves no empty sound track.
TEST(Mp4File, UnrecordableSoundAddsNoTrack) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 10});
    devstream::SStreamShape shape;
    shape.audio = {std::string(320, 'a'), std::string(320, 'b')};
    shape.audioCodec = 10;  // recorded as 22
    const std::string out = dir.File("n.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    WriteStream(*w, devstream::Build(clip.pictures, shape), 65536);
    w->Close();
    EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + out + "'"),
              "video\n");
    EXPECT_EQ(Probe(out).Packets("video").size(), 10u);
}

TEST(Mp4File, OpenFailsWhereNoFileCanBeMade) {
    support::TempDir dir;
    CMediaMp4File w(dir.File("missing/x.mp4").c_str());
    EXPECT_EQ(w.Open(), -1);
    // Nothing is written: no success-looking answer.
    EXPECT_EQ(w.Write("abc", 3), EE_WRITE_FILE);
    EXPECT_EQ(w.Close(), 0);
}

// ---- the ends of a recording ----

// The encoder's last part-filled frame and what it holds back reach the
// file: 4.00 s of A-law give 4.00 s of AAC (the encoder's priming skipped by
// the file's edit list), as ffprobe and ffmpeg's decoding measure it.
TEST(Mp4File, FourSecondsOfALawGiveFourSecondsOfAac) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 100, .fps = 25, .gop = 25});
    std::string err;
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, 4.0, &err)) << err;
    const std::string alaw = ReadFile(dir.File("a.alaw"));
    ASSERT_EQ(alaw.size(), 32000u);
    devstream::SStreamShape shape;
    shape.audio = devstream::SplitFixed(alaw, 320);
    shape.audioCodec = 14;
    shape.audioRateCode = 2;
    const std::string out = dir.File("rec.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    WriteStream(*w, devstream::Build(clip.pictures, shape), 4096);
    EXPECT_EQ(w->Close(), 0);
    const SProbe probe = Probe(out);
    EXPECT_NEAR(atof(probe.Entries("audio", {"duration"}).c_str()), 4.0, 0.0015);
    // ffmpeg decodes as much as from its own AAC of the same 4.00 s.
    const std::string ref = dir.File("ref.mp4");
    ASSERT_TRUE(devstream::RunFfmpeg(
        {"-f", "alaw", "-ar", "8000", "-ac", "1", "-i", dir.File("a.alaw"), "-c:a", "aac", ref}));
    EXPECT_NEAR(atof(Probe(ref).Entries("audio", {"duration"}).c_str()), 4.0, 0.0015);
    double seconds, freq, refSeconds, refFreq;
    SoxStat(SoundOf(dir, out), &seconds, &freq);
    SoxStat(SoundOf(dir, ref), &refSeconds, &refFreq);
    EXPECT_NEAR(seconds, refSeconds, 0.0015);
    EXPECT_NEAR(freq, 440, 15);
    // Every video picture, too.
    EXPECT_EQ(probe.Packets("video").size(), 100u);
}

// Frames read from a file with B-frames keep their times: the file shows
// every picture in its order, as ffmpeg decodes the source.
TEST(Mp4File, FramesWithTimesKeepTheOrderTheyAreShownIn) {
    support::TempDir dir;
    const std::string src = dir.File("b.mp4");
    ASSERT_TRUE(MakeBFrameVideo(src, 100, 50));
    const std::string out = dir.File("out.mp4");
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    CFFMPEGFile reader(src.c_str());
    ASSERT_EQ(reader.Open(), 0);
    int frames = 0;
    while (FRAME_INFO* f = reader.ReadFrame()) {
        EXPECT_NE(f->nPtsUs, FRAME_NO_TIME);
        EXPECT_NE(w->WriteFrame(f), EE_WRITE_FILE);
        ++frames;
    }
    EXPECT_EQ(frames, 100);
    EXPECT_EQ(w->Close(), 0);
    EXPECT_EQ(DecodedPictures(out), 100u);
    EXPECT_EQ(VideoMd5s(out), VideoMd5s(src));
    const auto pkts = Probe(out).Packets("video");
    ASSERT_EQ(pkts.size(), 100u);
    // Presentation times are those of the source, 40 ms apart once sorted.
    std::vector<long long> pts;
    for (const SProbePacket& p : pkts) pts.push_back(p.pts);
    std::sort(pts.begin(), pts.end());
    for (size_t i = 1; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[i - 1], 3600) << i;
    EXPECT_NE(std::vector<long long>(pts), [&] {
        std::vector<long long> v;
        for (const SProbePacket& p : pkts) v.push_back(p.pts);
        return v;
    }()) << "no B-frame was reordered";
}

// The device's stream carries no time per picture: a recording of a stream
// with B-frames takes their display order from the H.264 order counts, so
// that ffmpeg decodes the file picture for picture as it decodes the
// source (same pictures, same order), the sound alongside.
TEST(Mp4File, DeviceStreamWithBFramesIsShownInItsOrder) {
    support::TempDir dir;
    struct SCase {
        const char* what;
        std::vector<std::string> encoding;
        int gop;
        bool sound;
    };
    const std::vector<SCase> cases = {
        {"3 B-frames, pyramid", {"-bf", "3"}, 12, false},
        {"2 B-frames, no pyramid, sound", {"-bf", "2", "-x264-params", "b-pyramid=none"}, 25, true},
        {"open GOPs", {"-bf", "3", "-x264-params", "open-gop=1"}, 10, false},
        {"long GOP", {"-bf", "3", "-refs", "4"}, 100, false},
    };
    for (const SCase& c : cases) {
        SClip clip = MakeClip(dir, "b.h264", {.frames = 60, .fps = 25, .gop = c.gop}, c.encoding);
        ASSERT_EQ(clip.pictures.size(), 60u) << c.what;
        devstream::SStreamShape shape;
        if (c.sound) {
            std::string err;
            ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, 2.4, &err)) << err;
            shape.audio = devstream::SplitFixed(ReadFile(dir.File("a.alaw")), 320);
        }
        const std::string out = dir.File("b.mp4");
        auto w = Make(out.c_str(), "H264");
        ASSERT_EQ(w->Open(), 0);
        WriteStream(*w, devstream::Build(clip.pictures, shape), 5000);
        ASSERT_EQ(w->Close(), 0) << c.what;
        const std::vector<std::string> want = VideoMd5s(clip.h264);
        ASSERT_EQ(want.size(), 60u);
        EXPECT_EQ(DecodedPictures(out), 60u) << c.what;
        EXPECT_EQ(VideoMd5s(out), want) << c.what;
        const SProbe probe = Probe(out);
        const auto pkts = probe.Packets("video");
        ASSERT_EQ(pkts.size(), 60u) << c.what;
        // One picture every 40 ms once sorted, some shown out of decoding order.
        std::vector<long long> pts;
        for (const SProbePacket& p : pkts) pts.push_back(p.pts);
        const std::vector<long long> decoded = pts;
        std::sort(pts.begin(), pts.end());
        for (size_t i = 1; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[i - 1], 3600) << c.what << " " << i;
        EXPECT_NE(pts, decoded) << c.what;
        // Open GOPs' I-frames are no IDR pictures: ffprobe takes them as key
        // frames by their recovery points.
        if (c.encoding.back() != "open-gop=1") {
            EXPECT_EQ(KeyFlags(pkts), KeyFlags(clip.pictures)) << c.what;
        }
        if (c.sound) {
            EXPECT_NEAR(atof(probe.Entries("audio", {"duration"}).c_str()), 2.4, 0.0015);
        }
    }
}

namespace {

// Runs |body| in a child process whose files may not grow past |limit|
// bytes (a full disk as a writer sees it); the child's exit status.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
        struct rlimit r = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(90);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

// A write that fails (the file may not grow) ends the recording with an
// error and leaves no file that claims to be complete; Write after Close
// is an error too.
TEST(Mp4File, AFailedWriteIsAnErrorAndLeavesNoFile) {
    support::TempDir dir;
    SClip clip = MakeClip(dir, "v.h264", {.frames = 50, .fps = 25, .gop = 25, .bitrateKbps = 2000});
    std::string err;
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("a.alaw"), 8000, 2.0, &err)) << err;
    devstream::SStreamShape shape;
    shape.audio = devstream::SplitFixed(ReadFile(dir.File("a.alaw")), 320);
    const std::string stream = devstream::Build(clip.pictures, shape);
    ASSERT_GT(stream.size(), 200000u);
    const std::string out = dir.File("full.mp4");
    // In the child: 1 a write failed, 2 later writes failed too, 4 Close failed.
    const int status = WithFileSizeLimit(64 * 1024, [&] {
        auto w = Make(out.c_str(), "H264");
        if (!w || w->Open() != 0) return 80;
        int failed = 0, later = 0;
        for (size_t at = 0; at < stream.size(); at += 4096) {
            const int r =
                w->Write(stream.data() + at, static_cast<int>(std::min<size_t>(4096, stream.size() - at)));
            if (r == EE_WRITE_FILE) (failed ? later : failed) = 1;
        }
        const int closed = w->Close();
        return failed | later << 1 | (closed == EE_WRITE_FILE ? 4 : 0);
    });
    EXPECT_EQ(status, 7);
    EXPECT_FALSE(support::FileExists(out));
    // The same stream with room: a whole file.
    auto w = Make(out.c_str(), "H264");
    ASSERT_EQ(w->Open(), 0);
    EXPECT_GT(WriteStream(*w, stream, 4096), 0);
    EXPECT_EQ(w->Close(), 0);
    EXPECT_EQ(Probe(out).Packets("video").size(), 50u);
    EXPECT_EQ(w->Write(stream.data(), 4096), EE_WRITE_FILE);
    auto* mp4 = dynamic_cast<CMediaMp4File*>(w.get());
    ASSERT_NE(mp4, nullptr);
    FRAME_INFO f;
    EXPECT_LT(mp4->WriteFrame(&f), 0);
}
