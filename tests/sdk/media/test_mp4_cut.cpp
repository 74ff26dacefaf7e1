// Reading MP4 clips (CFFMPEGFile) and cutting them (CSubMp4File), checked
// with ffprobe and ffmpeg's framemd5 of the same clips.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
}

#include "edit_test_util.h"
#include "sdk/media/FFMPEGFile.h"
#include "sdk/runtime/XMSG.h"
#include "support/Recorder.h"
#include "support/Wait.h"

using namespace edit_test;
using media_test::Capture;
using media_test::Probe;
using media_test::VideoMd5s;

namespace {

struct SClips {
    support::TempDir dir;  // results of the tests
    std::string clip;      // 640x480, 3 s, key frames at 0, 1, 2 s, with AAC
    std::string audioOnly;
    bool ok = false;
};

SClips& Clips() {
    static SClips* c = [] {
        auto* s = new SClips;
        s->clip = s->dir.File("clip.mp4");
        s->audioOnly = s->dir.File("tone.m4a");
        std::string err;
        s->ok =
            MakeClip(s->clip, 640, 480, 3, 25, true) &&
            devstream::RunFfmpeg(
                {"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-c:a", "aac", s->audioOnly}, &err);
        return s;
    }();
    return *c;
}

class Mp4Cut : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override { ASSERT_TRUE(Clips().ok); }
};

TEST_F(Mp4Cut, OpenResults) {
    support::TempDir d;
    ASSERT_TRUE(support::WriteFile(d.File("junk.mp4"), std::string(4000, 'x')));
    struct {
        std::string path;
        int result;
    } cases[] = {
        {Clips().clip, 0}, {d.File("missing.mp4"), EE_OPEN_FILE}, {d.File("junk.mp4"), EE_OPEN_FILE}};
    for (auto& c : cases) {
        CFFMPEGFile f(c.path.c_str());
        EXPECT_EQ(f.Open(), c.result) << c.path;
        EXPECT_EQ(f.Close(), 0);
        EXPECT_EQ(f.ReadFrame(), nullptr);  // closed
    }
}

TEST_F(Mp4Cut, FileWithoutVideo) {
    CFFMPEGFile f(Clips().audioOnly.c_str());
    ASSERT_EQ(f.Open(), 0);
    EXPECT_EQ(f.GetWidth(), 0);
    EXPECT_EQ(f.GetHeight(), 0);
    EXPECT_EQ(f.GetFrameRate(), 25);
    EXPECT_EQ(f.GetVideoFrameCount(), 0);
    EXPECT_EQ(f.ReadFrame(), nullptr);
    ASSERT_NE(f.GetAudioContext(), nullptr);
    EXPECT_EQ(f.GetAudioContext()->sample_rate, 44100);
    EXPECT_GT(f.GetDuration(), 900000);
}

// Every video packet comes out as Annex B with the parameter sets before
// each key frame; the frames decode to ffmpeg's pictures of the clip, and
// the times follow the container's durations.
TEST_F(Mp4Cut, ReadFrameGivesAnnexBFramesAndTimes) {
    const auto probe = Probe(Clips().clip);
    const auto packets = probe.Packets("video");
    ASSERT_EQ(packets.size(), 75u);
    const std::string fmtDur =
        Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + Clips().clip + "'");
    const std::string stDur = Capture(
        "ffprobe -v error -select_streams v:0 -show_entries stream=duration_ts,start_pts -of csv=p=0 '" +
        Clips().clip + "'");
    const long long containerUs = static_cast<long long>(atof(fmtDur.c_str()) * 1e6 + 0.5);
    const long long startPts = atoll(stDur.c_str());
    const long long streamDur = atoll(stDur.substr(stDur.find(',') + 1).c_str());
    ASSERT_GT(streamDur, 0);

    CFFMPEGFile f(Clips().clip.c_str());
    ASSERT_EQ(f.Open(), 0);
    EXPECT_EQ(f.GetWidth(), 640);
    EXPECT_EQ(f.GetHeight(), 480);
    EXPECT_EQ(f.GetFrameRate(), 25);
    EXPECT_EQ(f.GetVideoFrameCount(), 75);
    std::string annexB;
    size_t n = 0;
    while (FRAME_INFO* fr = f.ReadFrame()) {
        ASSERT_LT(n, packets.size());
        const std::string bytes(reinterpret_cast<const char*>(fr->pHeader), fr->nFrameLength);
        ASSERT_EQ(bytes.compare(0, 4, std::string("\0\0\0\1", 4)), 0);
        EXPECT_EQ(fr->nType, MEDIA_FRAME_VIDEO);
        EXPECT_EQ(fr->nEncodeType, MEDIA_ENC_VIDEO);
        EXPECT_EQ(fr->nSubType, packets[n].key ? MEDIA_FRAME_KEY : MEDIA_FRAME_P) << n;
        EXPECT_EQ(fr->nWidth, 640);
        EXPECT_EQ(fr->nFrameRate, 25);
        if (packets[n].key) {
            EXPECT_NE(bytes.find(std::string("\0\0\1\x67", 4)), std::string::npos)
                << "key frame " << n << " without its sequence parameter set";
            EXPECT_NE(bytes.find(std::string("\0\0\1\x68", 4)), std::string::npos)
                << "key frame " << n << " without its picture parameter set";
        }
        const long long expect =
            packets[n].dts <= 0 ? 0 : (packets[n].pts + startPts) * containerUs / streamDur / 1000;
        EXPECT_EQ(static_cast<long long>(fr->nTimeStamp), expect) << n;
        annexB += bytes;
        ++n;
    }
    EXPECT_EQ(n, packets.size());
    EXPECT_EQ(f.GetFrameCount(), 75);
    const std::string out = Clips().dir.File("read.h264");
    ASSERT_TRUE(support::WriteFile(out, annexB));
    EXPECT_EQ(VideoMd5s(out), VideoMd5s(Clips().clip));
}

// ---- cutting ----

struct SCut {
    support::ResultSink sink;
    CSubMp4File* obj = nullptr;
    int h = 0;

    void Start(const std::string& src, const std::string& dest, int64_t begin, int64_t end, int seq = 7) {
        obj = new CSubMp4File(1234, src.c_str(), dest.c_str(), begin, end, seq);
        h = obj->GetHandle();
        ASSERT_EQ(StartWorkObj(h, nullptr), 0);
    }
    // The final message (not a progress value), after the object is gone.
    support::SGot Result() {
        support::SGot r;
        EXPECT_TRUE(sink.WaitFor(
            [](const support::SGot& g) {
                return g.id == EMSG_CUT_MP4_PROGRESS && (g.param1 < 0 || g.param1 > 100);
            },
            &r, 60000));
        EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000));
        return r;
    }
    std::vector<int> Progress() {
        std::vector<int> p;
        for (auto& g : sink.Got())
            if (g.param1 >= 0 && g.param1 <= 100) p.push_back(g.param1);
        return p;
    }
};

// A span from a key frame: its frames exactly, without the sound, with
// progress rising to 100 before the result.
TEST_F(Mp4Cut, CutsTheSpanWithoutSound) {
    const std::string dest = Clips().dir.File("cut1.mp4");
    SCut c;
    c.Start(Clips().clip, dest, 1000, 2000);
    const auto r = c.Result();
    EXPECT_EQ(r.param1, CUT_MP4_DONE);
    EXPECT_EQ(r.text, dest);
    EXPECT_EQ(r.seq, 7);
    EXPECT_EQ(r.hWnd, 1234);
    EXPECT_EQ(c.sink.Got().back().param1, CUT_MP4_DONE);
    const auto p = c.Progress();
    ASSERT_FALSE(p.empty());
    for (size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i], p[i - 1]);
    EXPECT_EQ(p.back(), 100);
    const auto probe = Probe(dest);
    EXPECT_EQ(probe.Stream("audio"), nullptr);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,640,480");
    const auto src = VideoMd5s(Clips().clip);
    const std::vector<std::string> want(src.begin() + 25, src.begin() + 51);  // 1.00 s .. 2.00 s
    EXPECT_EQ(VideoMd5s(dest), want);
}

// A clip with B-frames: the cut keeps each picture's times, so every
// packet of it is a picture ffmpeg shows, those of the span in order.
TEST_F(Mp4Cut, CutsAClipWithBFramesInTheOrderItIsShown) {
    const std::string src = Clips().dir.File("bframes.mp4");
    ASSERT_TRUE(media_test::MakeBFrameVideo(src, 100, 25, 320, 240));
    const std::string dest = Clips().dir.File("cut_b.mp4");
    SCut c;
    c.Start(src, dest, 1000, 3000);
    EXPECT_EQ(c.Result().param1, CUT_MP4_DONE);
    const auto all = VideoMd5s(src);
    ASSERT_EQ(all.size(), 100u);
    const std::vector<std::string> want(all.begin() + 25, all.begin() + 76);  // 1.00 s .. 3.00 s
    EXPECT_EQ(Probe(dest).Packets("video").size(), want.size());
    EXPECT_EQ(media_test::DecodedPictures(dest), want.size());
    EXPECT_EQ(VideoMd5s(dest), want);
}

// A begin after the last key frame starts the cut at that key frame, not at
// the start of the file.
TEST_F(Mp4Cut, BeginPastTheLastKeyFrame) {
    const std::string dest = Clips().dir.File("cut2.mp4");
    SCut c;
    c.Start(Clips().clip, dest, 2500, 2900);
    EXPECT_EQ(c.Result().param1, CUT_MP4_DONE);
    const auto src = VideoMd5s(Clips().clip);
    const std::vector<std::string> want(src.begin() + 50, src.begin() + 73);  // 2.00 s .. 2.88 s
    EXPECT_EQ(VideoMd5s(dest), want);
}

TEST_F(Mp4Cut, EndBeforeBeginWritesNothing) {
    const std::string dest = Clips().dir.File("cut3.mp4");
    SCut c;
    c.Start(Clips().clip, dest, 2000, 1000);
    EXPECT_EQ(c.Result().param1, CUT_MP4_DONE);
    EXPECT_EQ(c.sink.Count(EMSG_CUT_MP4_PROGRESS), 1);
    EXPECT_EQ(VideoFrames(dest), 0u);
}

// A clip whose bytes are an HLS playlist or an ffconcat list naming a local
// file is refused by the reader and the cutter: nothing it names is opened.
TEST_F(Mp4Cut, PlaylistsAndConcatListsAreNoClips) {
    support::TempDir d;
    ASSERT_TRUE(devstream::RunFfmpeg({"-i", Clips().clip, "-c", "copy", "-f", "mpegts", d.File("seg.ts")}));
    ASSERT_EQ(Capture("cp '" + Clips().clip + "' '" + d.File("clip.mp4") + "' && echo ok"), "ok\n");
    const std::string hls = d.File("playlist.mp4"), concat = d.File("list.mp4");
    ASSERT_TRUE(support::WriteFile(
        hls, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\nseg.ts\n#EXT-X-ENDLIST\n"));
    ASSERT_TRUE(support::WriteFile(concat, "ffconcat version 1.0\nfile 'clip.mp4'\n"));
    for (const std::string& path : {hls, concat}) {
        CFFMPEGFile f(path.c_str());
        EXPECT_EQ(f.Open(), EE_OPEN_FILE) << path;
        EXPECT_EQ(f.ReadFrame(), nullptr) << path;
        const std::string dest = d.File("cut.mp4");
        SCut c;
        c.Start(path, dest, 0, 1000);
        EXPECT_EQ(c.Result().param1, EE_OPEN_FILE) << path;
        EXPECT_FALSE(support::FileExists(dest)) << path;
    }
    // The named files themselves open.
    CFFMPEGFile direct(d.File("clip.mp4").c_str());
    EXPECT_EQ(direct.Open(), 0);
}

TEST_F(Mp4Cut, MissingSourceGivesOneMessageAndNoFile) {
    const std::string dest = Clips().dir.File("cut4.mp4");
    SCut c;
    c.Start(Clips().dir.File("nothing.mp4"), dest, 0, 1000);
    EXPECT_EQ(c.Result().param1, EE_OPEN_FILE);
    EXPECT_EQ(c.sink.Count(EMSG_CUT_MP4_PROGRESS), 1);
    EXPECT_FALSE(support::FileExists(dest));
}

TEST_F(Mp4Cut, BadSpanOrNoVideoIsRefusedWithoutFile) {
    struct {
        std::string src;
        int64_t begin, end;
    } cases[] = {{Clips().clip, -1, 1000}, {Clips().audioOnly, 0, 1000}};
    for (auto& k : cases) {
        const std::string dest = Clips().dir.File("cut5.mp4");
        SCut c;
        c.Start(k.src, dest, k.begin, k.end);
        EXPECT_EQ(c.Result().param1, EE_FAILED) << k.src;
        EXPECT_FALSE(support::FileExists(dest));
    }
}

// A stop during the cut keeps what was written and still reports 200.
TEST_F(Mp4Cut, StopKeepsThePartWritten) {
    const std::string dest = Clips().dir.File("cut6.mp4");
    SCut c;
    std::atomic<bool> stopped{false};
    c.sink.m_hook = [&](int, XMSG* m) {
        // On the work thread: ask for the stop and wait until the flag is
        // down, so that the cut ends right after this progress report.
        if (m->param1 >= 20 && m->param1 <= 90 && !stopped.exchange(true)) {
            PostMsg(c.h, new XMSG(-1, EMSG_WORK_STOP));
            EXPECT_TRUE(support::WaitUntil([&] { return !c.obj->IsWorking(); }, 30000));
        }
    };
    c.Start(Clips().clip, dest, 0, 3000);
    EXPECT_EQ(c.Result().param1, CUT_MP4_DONE);
    ASSERT_TRUE(stopped.load());
    const size_t n = VideoFrames(dest);
    EXPECT_GT(n, 10u);
    EXPECT_LT(n, 70u);
    const auto src = VideoMd5s(Clips().clip);
    EXPECT_EQ(VideoMd5s(dest), std::vector<std::string>(src.begin(), src.begin() + static_cast<long>(n)));
}

}  // namespace
