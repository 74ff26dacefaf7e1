// The decoder object with its messages posted as players, device
// connections and sources post them: the gate and the input queue's limits,
// playback of ffmpeg-made streams compared picture by picture with what
// ffmpeg decodes (the last picture included), the reports, recording (also
// stopped just before its player goes), speed, buffer state, the live
// picture period, DSS results, talk sound through openal-soft's wave writer,
// and clearing from another thread while data streams in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "decoder_test_util.h"
#include "media_test_util.h"
#include "sdk/media/AudioPlayer.h"
#include "sdk/media/Demuxer.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/media/VideoDec.h"
#include "support/ClockSpeed.h"

using namespace dec_test;
using support::SGot;

namespace {

constexpr int kWnd = 0x7001;  // the screen's receiver handle

class DecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A fixed zone: with TZ unset glibc's mktime re-reads the zone name on
        // every call, under a lock of its own that ThreadSanitizer cannot see.
        setenv("TZ", "CET-1", 1);
        tzset();
        InitXBase(4);
    }

    void TearDown() override {
        for (int h : decoders) DestroyObj(h);
        DestroyObj(player.GetHandle());
        DestroyObj(drawer.GetHandle());
        XClock::SetSpeed(1.0);
    }

    // A decoder whose user is the recording player.
    int NewDecoder(int mode, CDecoder** out = nullptr) {
        auto* d = new CDecoder(mode);
        if (out) *out = d;
        decoders.push_back(d->GetHandle());
        SetObjUser(d->GetHandle(), player.GetHandle());
        return d->GetHandle();
    }
    void Start(int h, int hDraw = 0) {
        static int seq = 100;
        const int s = ++seq;
        PostMsg(h, new XMSG(-1, EMSG_DEC_START, hDraw, 0, 0, nullptr, nullptr, nullptr, s));
        ASSERT_TRUE(player.WaitIdSeq(EMSG_DEC_START, s));
    }
    // Every message posted to the decoder before has been handled.
    void Sync(int h) {
        static int seq = 5000;
        const int s = ++seq;
        PostMsg(h, new XMSG(-1, EMSG_GET_BUFFER_STATE, 0, 0, 0, nullptr, nullptr, nullptr, s, kWnd));
        ASSERT_TRUE(screen.WaitIdSeq(EMSG_GET_BUFFER_STATE, s));
    }
    int Request(int h, int id, int p1, const std::string& text = "") {
        static int seq = 9000;
        const int s = ++seq;
        PostMsg(h, new XMSG(-1, id, p1, 0, 0, nullptr, text.c_str(), nullptr, s, kWnd));
        return s;
    }
    SGot Answer(int id, int seq) {
        SGot g;
        EXPECT_TRUE(screen.WaitIdSeq(id, seq, &g)) << "no answer " << id;
        return g;
    }
    static int VideoQueued(int h) { return GetObjIntAttr(h, EDEC_ATTR_VIDEO_FRAMES); }

    support::CRecorder& player = *new support::CRecorder;
    support::CRecorder& drawer = *new support::CRecorder;
    support::ResultSink screen;
    std::vector<int> decoders;
    support::TempDir dir;
};

std::vector<FRAME_INFO*> Frames(const std::string& stream) {
    return media_test::FramesOf(stream);
}

// ---- the input queue ----

struct SLimitCase {
    int mode;         // constructor mode
    int modeMessage;  // 4091 value afterwards, -1 none
    int limit;        // video frames kept: longest duration x 25 / 1000
};

class DecoderLimitTest : public DecoderTest, public ::testing::WithParamInterface<SLimitCase> {};

TEST_P(DecoderLimitTest, OverflowKeepsTheFirstTwoKeyFramesAndWaitsForTheNext) {
    const SLimitCase c = GetParam();
    LogLines log;
    const int h = NewDecoder(c.mode);
    Start(h);
    if (c.modeMessage >= 0) PostMsg(h, new XMSG(-1, EMSG_DEC_BUFFER_MODE, c.modeMessage));
    // Toggled from playing to paused: nothing is taken for decoding.
    SetObjIntAttr(h, EDEC_ATTR_PAUSE, -1);
    std::vector<FRAME_INFO*> frames = Frames(SyntheticStream(c.limit + 20, 10));
    for (int i = 0; i <= c.limit; ++i) PostFrame(h, frames[static_cast<size_t>(i)]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), c.limit + 1);
    EXPECT_EQ(log.Count("Decoder LossFrame"), 0);
    // One more: every frame but the first two key frames goes, and this
    // P-frame is refused.
    PostFrame(h, frames[static_cast<size_t>(c.limit + 1)]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), 2);
    log.Sync();
    EXPECT_EQ(log.Count("Decoder LossFrame......"), c.limit + 1 - 2);
    // P-frames wait for the next key frame.
    size_t i = static_cast<size_t>(c.limit + 2);
    for (; frames[i]->nSubType != MEDIA_FRAME_KEY; ++i) PostFrame(h, frames[i]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), 2);
    PostFrame(h, frames[i]);
    PostFrame(h, frames[i + 1]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), 4);
    // Resumed (toggled back): everything is taken for decoding.
    PostMsg(h, new XMSG(-1, EMSG_PAUSE_PLAY, -1));
    EXPECT_TRUE(support::WaitUntil([&] { return VideoQueued(h) == 0; }));
    media_test::ReleaseAll(frames);
}

INSTANTIATE_TEST_SUITE_P(Modes, DecoderLimitTest,
                         ::testing::Values(SLimitCase{0, -1, 50},  // row 0: 2000 ms
                                           SLimitCase{4, -1,
                                                      175},  // live without the hotspot: row 3, 7000 ms
                                           SLimitCase{100, -1, 1500},  // playback: 60 s
                                           SLimitCase{7, -1, 750},     // any other value: 30 s
                                           SLimitCase{4, 6, 375}),     // 4091 takes its value: row 6, 15 s
                         [](const ::testing::TestParamInfo<SLimitCase>& i) {
                             std::string name = "Mode" + std::to_string(i.param.mode);
                             if (i.param.modeMessage >= 0)
                                 name += "Then" + std::to_string(i.param.modeMessage);
                             return name;
                         });

TEST_F(DecoderTest, OnlyAKeyFrameOpensTheGateAfterStartAndAfterClearing) {
    const int h = NewDecoder(100);
    Start(h);
    SetObjIntAttr(h, EDEC_ATTR_PAUSE, 1);
    // K0 P1 A K3 P4, and audio.
    const std::string audio = devstream::AudioFrame(std::string(320, '\x55'), 14, 2);
    const std::string p = devstream::PFrame("p");
    const std::string k = devstream::KeyFrame("k", 25, 320, 240, devstream::PackTime(2024, 3, 1, 10, 0, 0));
    std::vector<FRAME_INFO*> f = Frames(k + p + audio + k + p);
    ASSERT_EQ(f.size(), 5u);
    // A P-frame and audio before the first key frame are dropped.
    PostFrame(h, f[1]);
    PostFrame(h, f[2]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), 0);
    EXPECT_EQ(GetObjIntAttr(h, EDEC_ATTR_VIDEO_FRAMES), 0);
    PostFrame(h, f[0]);
    PostFrame(h, f[1]);
    PostFrame(h, f[2]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), 2);
    // Cleared at once in this thread; the gate is set again.
    SetObjIntAttr(h, EDEC_ATTR_CLEAR, 0);
    EXPECT_EQ(VideoQueued(h), 0);
    PostFrame(h, f[4]);
    PostFrame(h, f[2]);
    PostFrame(h, f[3]);
    Sync(h);
    EXPECT_EQ(VideoQueued(h), 1);
    media_test::ReleaseAll(f);
}

// ---- playback ----

TEST_F(DecoderTest, PlaybackShowsEveryPictureTheLastIncludedThenEnds) {
    support::ClockSpeed fast(2);
    LogLines log;
    const SStream s = MakeStream(dir, 50);
    const int h = NewDecoder(100);
    Start(h, drawer.GetHandle());
    PostMsg(h, new XMSG(-1, EMSG_SET_INFO_CHECK, 7));
    SetObjIntAttr(h, EDEC_ATTR_RAW_RECEIVER, kWnd);
    const int speed = Request(h, EMSG_SET_PLAY_SPEED, 1);
    const time_t wallStart = time(nullptr);
    // 1000-byte packets: the last one carries bytes and the end mark.
    PostPlayback(h, s.bytes, 1000);
    ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 30000));
    const SGot answer = Answer(EMSG_SET_PLAY_SPEED, speed);
    EXPECT_EQ(answer.param2, 2);
    EXPECT_EQ(answer.sender, player.GetHandle());
    // Every picture, in order, as ffmpeg decodes them.
    ASSERT_TRUE(drawer.WaitCount(s.pictures.size()));
    std::vector<SGot> drawn = drawer.Got();
    ASSERT_EQ(drawn.size(), s.pictures.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].id, EMSG_DRAW_PICTURE);
        EXPECT_EQ(drawn[i].param1, 320);
        EXPECT_EQ(drawn[i].param2, 240);
        EXPECT_TRUE(drawn[i].pDataIsPayload);
        EXPECT_TRUE(drawn[i].body == s.pictures[i]) << "picture " << i;
    }
    // The screen got the same pictures.
    EXPECT_EQ(screen.Count(EMSG_ON_RAW_PICTURE), static_cast<int>(s.pictures.size()));
    SGot raw;
    ASSERT_TRUE(screen.WaitId(EMSG_ON_RAW_PICTURE, &raw));
    EXPECT_EQ(raw.param1, 320 * 240 * 3 / 2);
    EXPECT_EQ(raw.param2, 320);
    EXPECT_EQ(raw.param3, 240);
    EXPECT_TRUE(raw.body == s.pictures[0]);
    int wh[2] = {};
    ASSERT_EQ(GetObjAttr(h, EOA_VIDEO_WIDTH_HEIGHT, wh), 0);
    EXPECT_EQ(wh[0], 320);
    EXPECT_EQ(wh[1], 240);
    // Play reports: one per second of play time, with the info check.
    std::vector<SGot> reports;
    for (const SGot& g : player.Got())
        if (g.id == EMSG_ON_PLAY_INFO) reports.push_back(g);
    ASSERT_GE(reports.size(), 2u);
    struct tm first {};
    first.tm_year = 2015 - 1900;
    first.tm_mon = 4;
    first.tm_mday = 5;
    first.tm_hour = 5;
    first.tm_min = 44;
    first.tm_sec = 30;
    first.tm_isdst = -1;
    const time_t t0 = mktime(&first);
    EXPECT_EQ(reports[0].param2, static_cast<int>(t0));
    EXPECT_EQ(reports[0].param3, 7);
    EXPECT_EQ(reports[0].sender, player.GetHandle());
    EXPECT_EQ(reports[0].text.substr(0, 25), "2015-05-05 05:44:30;bits=");
    EXPECT_EQ(reports[0].text.back(), ';');
    EXPECT_EQ(reports.back().param2, static_cast<int>(t0) + 1);
    // The end came after every queue ran empty: nothing more is drawn.
    const int64_t playTime = [&] {
        int64_t t = 0;
        GetObjAttr(h, EDEC_ATTR_PLAY_TIME, &t);
        return t;
    }();
    // The last picture: the ninth P-frame after the key frame of second t0 + 1.
    EXPECT_EQ(playTime, (static_cast<int64_t>(t0) + 1) * 1000 + 9 * 1000 / 25);
    log.Sync();
    EXPECT_LE(log.Count("EMSG_ON_HEARD_VIDEO"), static_cast<int>(time(nullptr) - wallStart) + 1);
}

TEST_F(DecoderTest, RecordingRawLiveBytesAndMp4PlaybackFrames) {
    const SStream s = MakeStream(dir, 50);
    // Live: the bytes as they arrive after the start.
    const int live = NewDecoder(4);
    Start(live);
    const std::string raw = dir.File("live.h264");
    const size_t third = s.bytes.size() / 3;
    PostData(live, ECMD_MEDIA_DATA, 0, 0, 0, s.bytes.substr(0, third));
    const int rec = Request(live, EMSG_START_RECORD, 0, raw);
    PostData(live, ECMD_MEDIA_DATA, 0, 0, 0, s.bytes.substr(third, third));
    PostData(live, ECMD_MEDIA_DATA, 0, 0, 0, s.bytes.substr(2 * third));
    const int stop = Request(live, EMSG_STOP_RECORD, 0);
    SGot started = Answer(EMSG_START_RECORD, rec);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.sender, player.GetHandle());
    EXPECT_EQ(Answer(EMSG_STOP_RECORD, stop).text, raw);
    EXPECT_TRUE(support::ReadFile(raw) == s.bytes.substr(third));
    // No path: refused.
    EXPECT_EQ(Answer(EMSG_START_RECORD, Request(live, EMSG_START_RECORD, 0, "")).param1, EE_PARAM);
    EXPECT_EQ(Answer(EMSG_STOP_RECORD, Request(live, EMSG_STOP_RECORD, 0)).text, "");

    // Playback: the frames as they are shown, into an MP4 file.
    const int play = NewDecoder(100);
    Start(play);
    const std::string mp4 = dir.File("play.mp4");
    EXPECT_EQ(Answer(EMSG_START_RECORD, Request(play, EMSG_START_RECORD, 0, mp4)).param1, 0);
    PostPlayback(play, s.bytes, 4096);
    ASSERT_TRUE(player.WaitFor([&](const SGot& g) { return g.id == EMSG_ON_PLAY_END && g.sender == play; },
                               nullptr, 30000));
    EXPECT_EQ(Answer(EMSG_STOP_RECORD, Request(play, EMSG_STOP_RECORD, 0)).text, mp4);
    const media_test::SProbe probe = media_test::Probe(mp4);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,320,240");
    EXPECT_EQ(probe.Packets("video").size(), s.pictures.size());
    EXPECT_EQ(probe.Entries("audio", {"codec_name"}), "aac");
    EXPECT_EQ(media_test::VideoMd5s(mp4), media_test::VideoMd5s(dir.File("v.h264")));
}

// A cloud file source's path: the stream as bytes (4009) and its end as
// 4019. The frame the parser holds until a next header and the pictures the
// H.264 decoder holds back for B-frames are all shown, then the end comes:
// the player draws too, so the end reaches it behind every picture sent
// before it (the end once came while the held-back pictures were still
// being taken from the decoder, one picture short on a busy machine).
TEST_F(DecoderTest, BytesEndedBy4019ShowEveryPictureOfABFrameStream) {
    support::ClockSpeed fast(2);
    const std::string h264 = dir.File("b.h264");
    ASSERT_TRUE(media_test::MakeBFrameVideo(h264, 40, 20));
    std::string err;
    ASSERT_TRUE(devstream::ReferenceYuv(h264, dir.File("b.yuv"), &err)) << err;
    const std::string all = devstream::ReadFile(dir.File("b.yuv"));
    const size_t size = 320 * 240 * 3 / 2;
    ASSERT_EQ(all.size(), 40 * size);
    const std::string bytes = devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), {});
    const int h = NewDecoder(100);
    Start(h, player.GetHandle());
    for (size_t at = 0; at < bytes.size(); at += 3000) {
        const std::string part = bytes.substr(at, 3000);
        PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(part.size()), 0, 0, part);
    }
    PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
    ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 30000));
    std::vector<SGot> drawn;
    for (const SGot& g : player.Got()) {
        if (g.id == EMSG_ON_PLAY_END) break;
        if (g.id == EMSG_DRAW_PICTURE) drawn.push_back(g);
    }
    ASSERT_EQ(drawn.size(), 40u);
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_TRUE(drawn[i].body == all.substr(i * size, size)) << "picture " << i;
}

// A clearing (a seek, a refresh) drops the pictures the H.264 decoder still
// holds back for B-frames: after it only the new position's pictures are
// drawn, none of the old position's that were waiting for their turn.
TEST_F(DecoderTest, AClearingDropsThePicturesTheCodecHoldsBack) {
    support::ClockSpeed fast(2);
    const std::string old = dir.File("old.h264");
    ASSERT_TRUE(media_test::MakeBFrameVideo(old, 20, 20));
    const auto oldUnits = devstream::SplitH264(devstream::ReadFile(old));
    ASSERT_EQ(oldUnits.size(), 20u);
    // The parser keeps a stream's last frame until a next header: 19 frames
    // reach the codec, which gives this many pictures of them before an end.
    int given = 0;
    {
        CH264FFMPEGDec codec(0, 0, nullptr, 0);
        for (size_t i = 0; i + 1 < oldUnits.size(); ++i) {
            PictureBuffer out;
            int w = 0, h = 0;
            given += codec.DecodeFrame(reinterpret_cast<const uint8_t*>(oldUnits[i].bytes.data()),
                                       static_cast<int>(oldUnits[i].bytes.size()), &out, &w, &h) == 1;
        }
    }
    ASSERT_LT(given, 19) << "the material has no B-frames";
    const SStream fresh = MakeStream(dir, 20, 25, 10, false, "new");
    const int h = NewDecoder(100);
    Start(h, player.GetHandle());
    const std::string oldBytes = devstream::Build(oldUnits, {});
    PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(oldBytes.size()), 0, 0, oldBytes);
    auto drawn = [](const std::vector<SGot>& got) {
        std::vector<std::string> pictures;
        for (const SGot& g : got)
            if (g.id == EMSG_DRAW_PICTURE) pictures.push_back(g.body);
        return pictures;
    };
    ASSERT_TRUE(player.WaitAll(
        [&](const std::vector<SGot>& got) { return drawn(got).size() >= size_t(given); }, 30000));
    // The clearing drops every data message still queued behind it: the new
    // position's bytes come once it has been handled, as a seek's do.
    PostMsg(h, new XMSG(-1, EMSG_CLEAR_FRAMES));
    Sync(h);
    PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(fresh.bytes.size()), 0, 0, fresh.bytes);
    PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
    ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 30000));
    const std::vector<std::string> pictures = drawn(player.Got());
    ASSERT_EQ(pictures.size(), size_t(given) + fresh.pictures.size());
    for (size_t i = 0; i < fresh.pictures.size(); ++i)
        EXPECT_TRUE(pictures[given + i] == fresh.pictures[i]) << "picture " << i << " after the clearing";
}

// Recording a playback fed as bytes into an MP4 file keeps every AAC frame:
// the one that came before the first key frame and the last one, which the
// parser holds until the end.
TEST_F(DecoderTest, RecordingBytesKeepsEveryAacFrame) {
    support::ClockSpeed fast(2);
    const SStream v = MakeStream(dir, 50, 25, 25, false);
    std::string err;
    ASSERT_TRUE(devstream::MakeAac(dir.File("a.aac"), 16000, 1, 2.0, &err)) << err;
    const std::vector<std::string> adts = devstream::SplitAdts(devstream::ReadFile(dir.File("a.aac")));
    ASSERT_GE(adts.size(), 30u);
    devstream::SStreamShape shape;
    shape.audio.assign(adts.begin() + 1, adts.end());
    shape.audioCodec = 15;
    shape.audioRateCode = 4;
    shape.audioPerSecond = 16;
    // Sound first, then the interleaved stream, which ends with a sound frame.
    const std::string bytes = devstream::AudioFrame(adts[0], 15, 4) +
                              devstream::Build(devstream::SplitH264(v.h264), shape) +
                              devstream::AudioFrame(adts.back(), 15, 4);
    const int h = NewDecoder(100);
    Start(h);
    const std::string mp4 = dir.File("rec.mp4");
    EXPECT_EQ(Answer(EMSG_START_RECORD, Request(h, EMSG_START_RECORD, 0, mp4)).param1, 0);
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        const std::string part = bytes.substr(at, 4096);
        PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(part.size()), 0, 0, part);
    }
    PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
    ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 30000));
    const SGot stopped = Answer(EMSG_STOP_RECORD, Request(h, EMSG_STOP_RECORD, 0));
    EXPECT_EQ(stopped.param1, 0);
    EXPECT_EQ(stopped.text, mp4);
    const media_test::SProbe probe = media_test::Probe(mp4);
    EXPECT_EQ(probe.Packets("video").size(), 50u);
    EXPECT_EQ(probe.Packets("audio").size(), adts.size() + 1);
    EXPECT_EQ(media_test::VideoMd5s(mp4), media_test::VideoMd5s(dir.File("v.h264")));
}

// Recording a live stream with B-frames fed as bytes: the device's frames
// carry no picture times, yet ffmpeg decodes the MP4 picture for picture
// in the order it decodes the source.
TEST_F(DecoderTest, RecordingBytesWithBFramesKeepsTheirOrder) {
    support::ClockSpeed fast(2);
    const std::string h264 = dir.File("b.h264");
    std::string err;
    ASSERT_TRUE(devstream::RunFfmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264",
         "-preset", "veryfast", "-bf", "3", "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264", h264},
        &err))
        << err;
    const std::string bytes = devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), {});
    const int h = NewDecoder(100);
    Start(h);
    const std::string mp4 = dir.File("rec.mp4");
    EXPECT_EQ(Answer(EMSG_START_RECORD, Request(h, EMSG_START_RECORD, 0, mp4)).param1, 0);
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        const std::string part = bytes.substr(at, 4096);
        PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(part.size()), 0, 0, part);
    }
    PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
    ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 30000));
    EXPECT_EQ(Answer(EMSG_STOP_RECORD, Request(h, EMSG_STOP_RECORD, 0)).param1, 0);
    const std::vector<std::string> want = media_test::VideoMd5s(h264);
    ASSERT_EQ(want.size(), 50u);
    EXPECT_EQ(media_test::VideoMd5s(mp4), want);
}

// A recording whose file cannot be written (the disk is full) ends with the
// error at once, to whoever started it, and again in the stop's answer; no
// file is left that claims to be the recording.
TEST_F(DecoderTest, ARecordingThatCannotBeWrittenEndsWithTheError) {
    support::ClockSpeed fast(2);
    devstream::SVideoShape v;
    v.frames = 50;
    v.gop = 25;
    v.bitrateKbps = 2000;
    ASSERT_TRUE(devstream::MakeH264(dir.File("big.h264"), v));
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("big.alaw"), 8000, 1.8));
    devstream::SStreamShape shape;
    shape.audio = devstream::SplitFixed(devstream::ReadFile(dir.File("big.alaw")), 320);
    const std::string bytes =
        devstream::Build(devstream::SplitH264(devstream::ReadFile(dir.File("big.h264"))), shape);
    ASSERT_GT(bytes.size(), 256u * 1024);
    const int h = NewDecoder(100);
    Start(h);
    const std::string mp4 = dir.File("full.mp4");
    const int rec = Request(h, EMSG_START_RECORD, 0, mp4);
    EXPECT_EQ(Answer(EMSG_START_RECORD, rec).param1, 0);
    // The file system takes 64 KB of this process's files, then no more.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit was{};
    getrlimit(RLIMIT_FSIZE, &was);
    rlimit small = was;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    for (size_t at = 0; at < bytes.size(); at += 8192) {
        const std::string part = bytes.substr(at, 8192);
        PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(part.size()), 0, 0, part);
    }
    PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
    SGot ended;
    const bool got = screen.WaitFor(
        [](const SGot& g) { return g.id == EMSG_STOP_RECORD && g.param1 == EE_WRITE_FILE; }, &ended, 30000);
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(ended.text, mp4);
    EXPECT_FALSE(support::FileExists(mp4));
    const SGot stopped = Answer(EMSG_STOP_RECORD, Request(h, EMSG_STOP_RECORD, 0));
    EXPECT_EQ(stopped.param1, EE_WRITE_FILE);
    EXPECT_EQ(stopped.text, mp4);
    EXPECT_FALSE(support::FileExists(mp4));
}

// A recording stopped before any picture reached it holds nothing a player
// could show: it ends with an error, and no file is left that claims to be
// the recording.
TEST_F(DecoderTest, ARecordingThatGotNoPictureEndsWithAnError) {
    const int h = NewDecoder(100);
    Start(h);
    const std::string mp4 = dir.File("empty.mp4");
    EXPECT_EQ(Answer(EMSG_START_RECORD, Request(h, EMSG_START_RECORD, 0, mp4)).param1, 0);
    const SGot stopped = Answer(EMSG_STOP_RECORD, Request(h, EMSG_STOP_RECORD, 0));
    EXPECT_NE(stopped.param1, 0);
    EXPECT_EQ(stopped.text, mp4);
    EXPECT_FALSE(support::FileExists(mp4));
}

// A stop of recording asked of a player that goes right after is answered
// once, when the file is closed, with its path: whether the player passed it
// on or its destruction dropped it, and whether the decoder ran it or its
// destruction dropped it in turn. The player goes at once (DestroyObj, as the
// function API stops it) and by the manager (PostDestroyObj, its queue
// emptied in this thread while its worker may run it).
TEST_F(DecoderTest, AStopOfRecordingJustBeforeThePlayerGoesIsAnsweredOnceTheFileIsClosed) {
    const SStream s = MakeStream(dir, 25);
    for (const bool deferred : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE((deferred ? "by the manager, round " : "at once, round ") + std::to_string(round));
            auto* decoder = new CDecoder(100);
            const int hDec = decoder->GetHandle();
            SetObjUser(hDec, player.GetHandle());
            // The player owns the decoder and its drawer and destroys both.
            auto& draw = *new support::CRecorder;
            Start(hDec, draw.GetHandle());
            const int hPlayer = (new CMediaPlayer(kWnd, 0, hDec, draw.GetHandle()))->GetHandle();
            const std::string mp4 =
                dir.File("stop" + std::to_string(deferred) + "_" + std::to_string(round) + ".mp4");
            ASSERT_EQ(Answer(EMSG_START_RECORD, Request(hPlayer, EMSG_START_RECORD, 0, mp4)).param1, 0);
            PostPlayback(hDec, s.bytes, 4096);
            ASSERT_TRUE(draw.WaitCount(3));
            const int stop = Request(hPlayer, EMSG_STOP_RECORD, 0);
            if (deferred) {
                PostDestroyObj(hPlayer);
                // The decoder's last message, posted when it is deleted.
                ASSERT_TRUE(player.WaitFor(
                    [hDec](const SGot& g) { return g.id == EMSG_SYS_CHILD_GONE && g.sender == hDec; }));
            } else {
                DestroyObj(hPlayer);
            }
            std::vector<SGot> answers;
            for (const SGot& g : screen.Got())
                if (g.id == EMSG_STOP_RECORD && g.seq == stop) answers.push_back(g);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].param1, 0);
            EXPECT_EQ(answers[0].text, mp4);
            EXPECT_EQ(media_test::Probe(mp4).Entries("video", {"codec_name"}), "h264");
        }
    }
}

// ---- speed, buffer state, period ----

TEST_F(DecoderTest, SpeedStepsAnswerTheFactorAndSetThePeriod) {
    CDecoder* d = nullptr;
    const int h2 = NewDecoder(100, &d);
    Start(h2);
    struct {
        int step, answer, period;
    } cases[] = {{0, 1, 40}, {1, 2, 20}, {2, 4, 10}, {3, 8, 5}, {-1, -2, 80}, {-3, -8, 320}};
    for (const auto& c : cases) {
        const SGot a = Answer(EMSG_SET_PLAY_SPEED, Request(h2, EMSG_SET_PLAY_SPEED, c.step));
        EXPECT_EQ(a.param1, c.step);
        EXPECT_EQ(a.param2, c.answer);
        EXPECT_EQ(a.sender, player.GetHandle());
        EXPECT_EQ(d->GetVideoPeriod(), c.period) << "step " << c.step;
    }
    // Outside -3..3: nothing happens, nothing is answered.
    Request(h2, EMSG_SET_PLAY_SPEED, 4);
    Request(h2, EMSG_SET_PLAY_SPEED, -4);
    Sync(h2);
    EXPECT_EQ(screen.Count(EMSG_SET_PLAY_SPEED), 6);
    EXPECT_EQ(d->GetVideoPeriod(), 320);
}

TEST_F(DecoderTest, BufferStateFollowsTheQueuedVideo) {
    // Row 0 by 4091: longest duration 2000 ms; full above 1200, middle above 666.
    const int h = NewDecoder(100);
    Start(h);
    PostMsg(h, new XMSG(-1, EMSG_DEC_BUFFER_MODE, 0));
    SetObjIntAttr(h, EDEC_ATTR_PAUSE, 1);
    std::vector<FRAME_INFO*> f = Frames(SyntheticStream(40, 50));
    size_t posted = 0;
    struct {
        size_t frames;
        int state;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {30, 2}, {31, 0}};
    for (const auto& c : cases) {
        while (posted < c.frames) PostFrame(h, f[posted++]);
        EXPECT_EQ(Answer(EMSG_GET_BUFFER_STATE, Request(h, EMSG_GET_BUFFER_STATE, 0)).param1, c.state)
            << c.frames << " frames";
        // A source's 4020 comes back to it with the same state.
        player.Clear();
        PostMsg(h, new XMSG(player.GetHandle(), EMSG_SOURCE_BUFFER_STATE, 9));
        SGot back;
        ASSERT_TRUE(player.WaitId(EMSG_SOURCE_BUFFER_STATE, &back));
        EXPECT_EQ(back.param1, c.state);
    }
    // Twice as fast, the same frames last half as long: middle again.
    Request(h, EMSG_SET_PLAY_SPEED, 1);
    EXPECT_EQ(Answer(EMSG_GET_BUFFER_STATE, Request(h, EMSG_GET_BUFFER_STATE, 0)).param1, 1);
    media_test::ReleaseAll(f);
}

TEST_F(DecoderTest, LivePicturePeriodFollowsTheBufferedVideo) {
    // Row 3 (live, not on the hotspot): T1..T5 = 700, 2000, 3000, 4000, 5000 ms.
    support::ClockSpeed fast(5);
    CDecoder* d = nullptr;
    const int h = NewDecoder(4, &d);
    Start(h);
    SetObjIntAttr(h, EDEC_ATTR_PAUSE, 1);
    std::vector<FRAME_INFO*> f = Frames(SyntheticStream(140, 200));
    size_t posted = 0;
    struct {
        size_t frames;
        int period;
    } cases[] = {{10, 50}, {20, 40}, {60, 33}, {80, 26}, {110, 20}, {130, 10}};
    for (const auto& c : cases) {
        while (posted < c.frames) PostFrame(h, f[posted++]);
        // The next 1-second tick computes it.
        EXPECT_TRUE(support::WaitUntil([&] { return d->GetVideoPeriod() == c.period; }, 10000))
            << c.frames << " frames: " << d->GetVideoPeriod();
    }
    media_test::ReleaseAll(f);
}

TEST_F(DecoderTest, AStalledLiveStreamWaitsForTheRebufferingTimeThenPlaysOn) {
    // Row 3: once every picture has been shown and the input ran dry, new
    // frames wait 600 ms (or until 600 ms of video are queued), then play
    // without more data coming.
    devstream::SVideoShape shape;
    shape.frames = 30;
    const std::string h264 = dir.File("stall.h264");
    ASSERT_TRUE(devstream::MakeH264(h264, shape));
    std::vector<devstream::SFrameMark> marks;
    const std::string bytes =
        devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), devstream::SStreamShape{}, &marks);
    auto at = [&](int picture) {
        for (const auto& m : marks)
            if (m.kind != 'A' && m.index == picture) return m.offset;
        return bytes.size();
    };
    CDecoder* d = nullptr;
    const int h = NewDecoder(3, &d);
    ASSERT_EQ(d->GetRebufferMs(), 600);
    Start(h, drawer.GetHandle());
    // Pictures 0-19 (the parser keeps picture 20 until the next header).
    PostData(h, ECMD_MEDIA_DATA, 0, 0, 0, bytes.substr(0, at(21)));
    ASSERT_TRUE(drawer.WaitCount(20));
    const uint64_t posted = XClock::NowMs();
    // Pictures 20-24: 200 ms of video, and nothing after them.
    PostData(h, ECMD_MEDIA_DATA, 0, 0, 0, bytes.substr(at(21), at(26) - at(21)));
    ASSERT_TRUE(drawer.WaitCount(21));
    EXPECT_GE(XClock::NowMs() - posted, 600u);
    ASSERT_TRUE(drawer.WaitCount(25));
}

// ---- DSS data ----

TEST_F(DecoderTest, DemuxerResultsAreReportedWhenTheyChange) {
    const int h = NewDecoder(4);
    PostMsg(h, new XMSG(-1, EMSG_SET_INFO_CHECK, 3));
    Start(h);
    std::string chunk(188 * 4, '\x47');
    chunk[180] = chunk[181] = static_cast<char>(0xFF);  // no check bytes
    PostData(h, EMSG_DEC_DSS_DATA, 0, 0, 0, "short");
    PostData(h, EMSG_DEC_DSS_DATA, 0, 0, 0, "short again");
    PostData(h, EMSG_DEC_DSS_DATA, 0, 0, 0, chunk);
    PostData(h, EMSG_DEC_DSS_DATA, 0, 0, 0, chunk);
    Sync(h);
    ASSERT_TRUE(player.WaitFor([](const SGot& g) { return g.id == EMSG_ON_PLAY_INFO && g.param1 == 0; }));
    std::vector<SGot> reports;
    for (const SGot& g : player.Got())
        if (g.id == EMSG_ON_PLAY_INFO) reports.push_back(g);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].param1, -100000);
    EXPECT_EQ(reports[0].param2, 0);
    EXPECT_EQ(reports[0].param3, 3);
    char epoch[32];
    FormatTime(0, epoch, "%04d-%02d-%02d %02d:%02d:%02d");
    EXPECT_EQ(reports[0].text.substr(0, strlen(epoch) + 6), std::string(epoch) + ";bits=");
    EXPECT_EQ(reports[1].param1, 0);
}

// ---- talk ----

// Power of one frequency in samples (Goertzel).
double Power(const std::vector<float>& x, double freq, double rate) {
    const double k = 2 * cos(2 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// openal-soft's wave writer records what is played (44.1 kHz stereo float)
// into the file returned. The sound output opens its device once per
// process, and the file grows from then on: one file for every test, each
// reading what was written after its own start.
std::string UseWaveOutput() {
    static support::TempDir& dir = *new support::TempDir;  // lives as long as the device
    const std::string wav = dir.File("out.wav");
    support::WriteFile(dir.File("alsoft.conf"), "[wave]\nfile=" + wav + "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", dir.File("alsoft.conf").c_str(), 1);
    return wav;
}

// The left channel of what the wave writer has written so far.
std::vector<float> WaveLeft(const std::string& wav) {
    const std::string w = support::ReadFile(wav);
    std::vector<float> left;
    size_t at = w.find("data");
    if (at == std::string::npos) return left;
    for (at += 8; at + 8 <= w.size(); at += 8) {
        float v;
        memcpy(&v, w.data() + at, 4);
        left.push_back(v);
    }
    return left;
}

TEST_F(DecoderTest, TalkFramesReachTheSoundOutputAndBadOnesDoNot) {
    const std::string wav = UseWaveOutput();
    const size_t before = WaveLeft(wav).size();
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("good.alaw"), 8000, 2));
    ASSERT_TRUE(devstream::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000", "-t", "2",
                                      "-ac", "1", "-f", "alaw", dir.File("bad.alaw")}));
    const auto good = devstream::SplitFixed(devstream::ReadFile(dir.File("good.alaw")), 320);
    const auto bad = devstream::SplitFixed(devstream::ReadFile(dir.File("bad.alaw")), 320);
    const int h = NewDecoder(4);
    Start(h);
    PostMsg(h, new XMSG(-1, EMSG_SET_VOLUME, 100));
    for (size_t i = 0; i < good.size() && i < bad.size(); ++i) {
        std::string frame = devstream::AudioFrame(good[i], 14, 2);
        // Through the talk message and the device connection in turn.
        if (i % 2)
            PostData(h, EMSG_DEC_TALK_FRAME, static_cast<int>(frame.size()), 0, 0, frame);
        else
            PostData(h, ECMD_MEDIA_DATA, 0, 3, 0, frame);
        std::string wrongCodec = devstream::AudioFrame(bad[i], 13, 2);
        std::string wrongLength = devstream::AudioFrame(bad[i], 14, 2) + "x";
        std::string wrongStart = devstream::AudioFrame(bad[i], 14, 2);
        wrongStart[3] = static_cast<char>(0xFD);
        for (const std::string& b : {wrongCodec, wrongLength, wrongStart})
            PostData(h, EMSG_DEC_TALK_FRAME, static_cast<int>(b.size()), 0, 0, b);
    }
    // The pieces play in real time: wait for the 2 s and a little more.
    ASSERT_TRUE(support::WaitUntil([&] { return WaveLeft(wav).size() >= before + 44100 * 5 / 2; }, 20000));
    const std::vector<float> all = WaveLeft(wav);
    const std::vector<float> left(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const double tone = Power(left, 440, 44100);
    const double other = Power(left, 1000, 44100);
    EXPECT_GT(tone, 0.0);
    EXPECT_GT(tone, 50 * other);
}

TEST_F(DecoderTest, SoundThatComesAfterSilentPicturesIsPlayed) {
    // The audio timer runs only while there is sound to play: a stream that
    // gains sound later is still heard.
    const std::string wav = UseWaveOutput();
    ASSERT_TRUE(devstream::MakeAlaw(dir.File("tone.alaw"), 8000, 2));
    const auto tone = devstream::SplitFixed(devstream::ReadFile(dir.File("tone.alaw")), 320);
    const SStream silent = MakeStream(dir, 25, 25, 10, false, "silent");
    CDecoder* d = nullptr;
    const int h = NewDecoder(4, &d);
    Start(h, drawer.GetHandle());
    PostMsg(h, new XMSG(-1, EMSG_SET_VOLUME, 100));
    PostData(h, ECMD_MEDIA_DATA, 0, 0, 0, silent.bytes);
    ASSERT_TRUE(drawer.WaitCount(20));
    // A second without sound to play stops the audio timer.
    ASSERT_TRUE(support::WaitUntil([&] { return !d->AudioTimerRuns(); }, 20000));
    const size_t before = WaveLeft(wav).size();
    for (const std::string& piece : tone)
        PostData(h, ECMD_MEDIA_DATA, 0, 3, 0, devstream::AudioFrame(piece, 14, 2));
    ASSERT_TRUE(support::WaitUntil([&] { return WaveLeft(wav).size() >= before + 44100 * 5 / 2; }, 20000));
    const std::vector<float> all = WaveLeft(wav);
    const std::vector<float> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const double heard = Power(after, 440, 44100);
    EXPECT_GT(heard, 0.0);
    EXPECT_GT(heard, 50 * Power(after, 1000, 44100));
}

TEST(TalkFrame, ValidFramesBecomeMonoAudioFrames) {
    const std::string payload(160, '\x11');
    struct {
        std::string bytes;
        int rate;  // 0: refused
    } cases[] = {
        {devstream::AudioFrame(payload, 14, 2), 8000},
        {devstream::AudioFrame(payload, 15, 4), 16000},
        {devstream::AudioFrame(payload, 16, 9), 48000},
        {devstream::AudioFrame(payload, 13, 2), 0},                 // another codec
        {devstream::AudioFrame(payload, 14, 2) + "x", 0},           // longer than its header says
        {devstream::AudioFrame(payload, 14, 2).substr(0, 100), 0},  // shorter
        {devstream::PFrame(payload), 0},                            // not audio
        {std::string("\0\0\1\xFA\x0E\x02", 6), 0},                  // no whole header
    };
    for (const auto& c : cases) {
        FRAME_INFO* f = ParseTalkFrame(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                       static_cast<int>(c.bytes.size()));
        if (!c.rate) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->nType, MEDIA_FRAME_AUDIO);
        EXPECT_EQ(f->nSampleRate, c.rate);
        EXPECT_EQ(f->nChannels, 1);
        EXPECT_EQ(f->nBitsPerSample, 16);
        EXPECT_EQ(f->nFrameLength, c.bytes.size());
        ASSERT_EQ(f->nLength, payload.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->pContent), f->nLength), payload);
        f->Release();
    }
}

// A byte source's seek (the cloud's): it clears the decoder from its own
// thread and sends the bytes from the sought place, then the end (4019).
// What it sent before may have ended already, its end still being answered
// because pictures wait (the player holds them while it seeks), or may have
// been cut in the middle of a frame. Either way the stream after the
// clearing is drawn whole, first and last pictures included, and its end is
// answered once, after its last picture.
TEST_F(DecoderTest, AStreamAfterAClearingIsPlayedWholeWhateverTheOneBeforeLeft) {
    const SStream s = MakeStream(dir, 30, 25, 10, false);
    const struct {
        const char* name;
        size_t before;  // bytes of the stream sent before the clearing
        bool ended;     // and their end
    } cases[] = {{"ended", s.bytes.size(), true}, {"cut in a frame", s.bytes.size() / 2 + 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player.Clear();
        const int h = NewDecoder(100);
        // The player draws too: pictures and the end in the order they were sent.
        Start(h, player.GetHandle());
        SetObjIntAttr(h, EDEC_ATTR_PAUSE, 1);
        for (size_t at = 0; at < c.before; at += 1000)
            PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(std::min<size_t>(1000, c.before - at)), 0, 0,
                     s.bytes.substr(at, std::min<size_t>(1000, c.before - at)));
        if (c.ended) PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
        Sync(h);
        SetObjIntAttr(h, EDEC_ATTR_CLEAR, 0);
        SetObjIntAttr(h, EDEC_ATTR_PAUSE, 0);
        for (size_t at = 0; at < s.bytes.size(); at += 1000)
            PostData(h, EMSG_DEC_STREAM_BYTES, static_cast<int>(std::min<size_t>(1000, s.bytes.size() - at)),
                     0, 0, s.bytes.substr(at, 1000));
        PostMsg(h, new XMSG(-1, EMSG_SOURCE_DATA_END));
        ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 30000));
        std::vector<std::string> drawn;
        for (const SGot& g : player.Got()) {
            if (g.id == EMSG_ON_PLAY_END) break;
            if (g.id == EMSG_DRAW_PICTURE) drawn.push_back(g.body);
        }
        ASSERT_EQ(drawn.size(), s.pictures.size()) << "pictures before the end";
        for (size_t i = 0; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i] == s.pictures[i]) << "picture " << i;
        Sync(h);
        EXPECT_EQ(player.Count(EMSG_ON_PLAY_END), 1);
        DestroyObj(h);
    }
}

// ---- threads ----

TEST_F(DecoderTest, ClearingFromAnotherThreadWhileDataStreamsIn) {
    const SStream s = MakeStream(dir, 50);
    LogLines log;
    const int h = NewDecoder(100);
    const int h2 = NewDecoder(100);
    Start(h, drawer.GetHandle());
    Start(h2);
    std::atomic<bool> done{false};
    // A seek's clearing, as a source or the device object does it.
    std::thread clearer([&] {
        for (int i = 0; i < 300 && !done.load(); ++i) {
            SetObjIntAttr(h, EDEC_ATTR_CLEAR, 0);
            SetObjIntAttr(h, EDEC_ATTR_PAUSE, i % 7 == 0 ? 1 : 0);
            std::this_thread::yield();
        }
    });
    const time_t wallStart = time(nullptr);
    for (int round = 0; round < 3; ++round) {
        PostPlayback(h, s.bytes, 700);
        PostPlayback(h2, s.bytes, 700);
    }
    done = true;
    clearer.join();
    SetObjIntAttr(h, EDEC_ATTR_PAUSE, 0);
    // After the clearing stopped, a whole stream plays again to its end.
    player.Clear();
    drawer.Clear();
    SetObjIntAttr(h, EDEC_ATTR_CLEAR, 0);
    PostPlayback(h, s.bytes, 700);
    ASSERT_TRUE(player.WaitFor([&](const SGot& g) { return g.id == EMSG_ON_PLAY_END && g.sender == h; },
                               nullptr, 60000));
    // Pictures come again (the parser may still hold a cut frame of the old
    // data, so the first ones may be lost); each is one of the stream's.
    ASSERT_TRUE(drawer.WaitCount(1));
    for (const SGot& g : drawer.Got())
        EXPECT_NE(std::find(s.pictures.begin(), s.pictures.end(), g.body), s.pictures.end());
    EXPECT_TRUE(player.WaitFor([&](const SGot& g) { return g.id == EMSG_ON_PLAY_END && g.sender == h2; },
                               nullptr, 60000));
    log.Sync();
    EXPECT_LE(log.Count("EMSG_ON_HEARD_VIDEO"), static_cast<int>(time(nullptr) - wallStart) + 1);
}

}  // namespace
