// Joining clips (CFormateMp4File): the list commands, the conversion with
// and without music (results, progress, the file checked with ffprobe and
// against ffmpeg's scaling of the clips), and the preview feeding a
// recording decoder that decodes what it gets with the real H.264 decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "edit_test_util.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/VideoDec.h"
#include "support/Recorder.h"
#include "support/Wait.h"

using namespace edit_test;
using media_test::Capture;
using media_test::Probe;

namespace {

struct SClips {
    support::TempDir dir;        // results of the tests
    std::string small, vga, hd;  // 1 s each: 320x240, 640x480, 1280x720
    std::string music;           // 0.7 s of MP3
    std::string silent;          // a clip without sound, used as music
    bool ok = false;
};

SClips& Clips() {
    static SClips* c = [] {
        auto* s = new SClips;
        s->vga = FixturePath("join_vga.mp4");
        s->hd = FixturePath("join_hd.mp4");
        s->small = FixturePath("join_small.mp4");
        s->music = FixturePath("join_music.mp3");
        s->silent = s->small;
        auto clip = [](int w, int h) {
            return [w, h](const std::string& p) { return MakeClip(p, w, h, 1, 25, false); };
        };
        s->ok = MakeOnce("join_vga.mp4", clip(640, 480)) && MakeOnce("join_hd.mp4", clip(1280, 720)) &&
                MakeOnce("join_small.mp4", clip(320, 240)) &&
                MakeOnce("join_music.mp3", [](const std::string& p) {
                    std::string err;
                    const bool ok = devstream::RunFfmpeg(
                        {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=44100:duration=0.7", "-c:a",
                         "libmp3lame", "-b:a", "64k", p},
                        &err);
                    EXPECT_TRUE(ok) << err;
                    return ok;
                });
        return s;
    }();
    return *c;
}

int Cmd(int h, int cmd, const std::string& path, int pos = 0) {
    XMSG* m = new XMSG(-1, cmd, pos, 0, 0, nullptr, path.c_str());
    m->AddRef();
    const int r = SetObjAttr(h, FORMATE_MP4_ATTR_CMD, m);
    m->Release();
    return r;
}

class FormateMp4 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override { ASSERT_TRUE(Clips().ok); }
    void TearDown() override {
        if (h) DestroyObj(h);
    }

    void Make(const std::string& dest) {
        obj = new CFormateMp4File(kWnd, dest.c_str());
        h = obj->GetHandle();
    }
    // Runs the conversion to its end; the result.
    int Convert() {
        EXPECT_EQ(StartWorkObj(h, nullptr), 0);
        support::SGot r;
        EXPECT_TRUE(sink.WaitFor(
            [](const support::SGot& g) {
                return g.id == EMSG_FORMATE_MP4_PROGRESS && (g.param1 < 0 || g.param1 > 100);
            },
            &r, 120000));
        return r.param1;
    }
    std::vector<int> Progress() {
        std::vector<int> p;
        for (auto& g : sink.Got())
            if (g.id == EMSG_FORMATE_MP4_PROGRESS && g.param1 >= 0 && g.param1 <= 100) p.push_back(g.param1);
        return p;
    }

    static constexpr int kWnd = 5678;
    support::ResultSink sink;
    CFormateMp4File* obj = nullptr;
    int h = 0;
};

TEST_F(FormateMp4, ListCommands) {
    Make(Clips().dir.File("list.mp4"));
    using V = std::vector<std::string>;
    EXPECT_EQ(Cmd(h, FORMATE_MP4_INSERT, "a", 0), 0);
    EXPECT_EQ(Cmd(h, FORMATE_MP4_INSERT, "b", 5), 0);   // past the end: appended
    EXPECT_EQ(Cmd(h, FORMATE_MP4_INSERT, "c", 1), 0);   // before b
    EXPECT_EQ(Cmd(h, FORMATE_MP4_INSERT, "a", 2), -1);  // listed already
    EXPECT_EQ(obj->GetSrcFiles(), (V{"a", "c", "b"}));
    EXPECT_EQ(Cmd(h, FORMATE_MP4_MOVE, "b", 0), 0);
    EXPECT_EQ(obj->GetSrcFiles(), (V{"b", "a", "c"}));
    EXPECT_EQ(Cmd(h, FORMATE_MP4_MOVE, "d", 1), 0);  // not listed: inserted
    EXPECT_EQ(obj->GetSrcFiles(), (V{"b", "d", "a", "c"}));
    EXPECT_EQ(Cmd(h, FORMATE_MP4_REMOVE, "a"), 0);
    EXPECT_EQ(Cmd(h, FORMATE_MP4_REMOVE, "zz"), 0);
    EXPECT_EQ(obj->GetSrcFiles(), (V{"b", "d", "c"}));
    EXPECT_EQ(Cmd(h, FORMATE_MP4_MUSIC, "m.mp3"), 0);
    int buf = 77;
    EXPECT_EQ(GetObjAttr(h, FORMATE_MP4_ATTR_CMD, &buf), 0);
    EXPECT_EQ(buf, 77);
}

// Three clips of three sizes become one clip at the first one's size, with
// the music repeated over it; video progress runs to 80, music to 100.
TEST_F(FormateMp4, JoinsClipsWithMusic) {
    const std::string dest = Clips().dir.File("joined.mp4");
    Make(dest);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_INSERT, Clips().small, 0), 0);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_INSERT, Clips().vga, 1), 0);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_INSERT, Clips().hd, 2), 0);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_MUSIC, Clips().music), 0);
    EXPECT_EQ(Convert(), FORMATE_MP4_ALL);
    const auto p = Progress();
    ASSERT_FALSE(p.empty());
    EXPECT_LE(p.front(), 2);
    for (size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i], p[i - 1]);
    EXPECT_NE(std::find(p.begin(), p.end(), 80), p.end());
    EXPECT_GT(p.back(), 95);
    EXPECT_LE(p.back(), 100);
    for (auto& g : sink.Got()) {
        EXPECT_EQ(g.text, dest);
        EXPECT_EQ(g.sender, h);
        EXPECT_EQ(g.hWnd, kWnd);
    }

    const auto probe = Probe(dest);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,320,240");
    EXPECT_EQ(probe.Packets("video").size(), 75u);
    EXPECT_EQ(probe.Entries("audio", {"codec_name", "sample_rate"}), "aac,44100");
    // 0.7 s of music repeated over 3 s of video.
    const double audio = atof(probe.Entries("audio", {"duration"}).c_str());
    EXPECT_GT(audio, 2.5);
    EXPECT_LT(audio, 3.3);
    // Each second shows its clip, scaled by point sampling.
    const std::string ours =
        Capture("ffmpeg -v error -i '" + dest + "' -vf scale=32:24:flags=area -f rawvideo -pix_fmt gray -");
    std::string ref;
    for (const std::string& c : {Clips().small, Clips().vga, Clips().hd})
        ref +=
            Capture("ffmpeg -v error -i '" + c +
                    "' -vf scale=320:240:flags=neighbor,scale=32:24:flags=area -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(ours.size(), ref.size());
    ASSERT_EQ(ours.size(), 75u * 32 * 24);
    for (size_t f = 0; f < 75; f += 12) {
        long diff = 0;
        for (size_t i = f * 768; i < (f + 1) * 768; ++i)
            diff += std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(ref[i]));
        EXPECT_LT(diff / 768.0, 8.0) << "frame " << f;
    }
}

// Setting the destination after the music leaves the music in place: the
// file lands at the new path, with the music as its sound; nothing is
// written at the path the joiner was made with.
TEST_F(FormateMp4, NewDestinationKeepsTheMusic) {
    const std::string first = Clips().dir.File("made-with.mp4");
    const std::string dest = Clips().dir.File("set-later.mp4");
    Make(first);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_INSERT, Clips().small, 0), 0);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_MUSIC, Clips().music), 0);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_DEST, dest), 0);
    EXPECT_EQ(Convert(), FORMATE_MP4_ALL);
    for (auto& g : sink.Got()) EXPECT_EQ(g.text, dest);
    EXPECT_NE(access(dest.c_str(), F_OK), -1);
    EXPECT_EQ(access(first.c_str(), F_OK), -1);
    EXPECT_EQ(Probe(dest).Entries("audio", {"codec_name"}), "aac");
}

// Clips with B-frames: the decoder holds their last pictures back until
// the clip's end is said; every one reaches the joined file, as ffmpeg
// decodes them from the clips.
TEST_F(FormateMp4, JoinsEveryPictureOfClipsWithBFrames) {
    ASSERT_TRUE(MakeOnce("join_bframes.mp4",
                         [](const std::string& p) { return media_test::MakeBFrameVideo(p, 100, 50); }));
    const std::string clip = FixturePath("join_bframes.mp4");
    ASSERT_EQ(VideoFrames(clip), 100u);
    const std::string copy = Clips().dir.File("bframes2.mp4");
    ASSERT_EQ(Capture("cp '" + clip + "' '" + copy + "' && echo ok"), "ok\n");
    const std::string dest = Clips().dir.File("joined_b.mp4");
    Make(dest);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_INSERT, clip, 0), 0);
    ASSERT_EQ(Cmd(h, FORMATE_MP4_INSERT, copy, 1), 0);
    EXPECT_EQ(Convert(), FORMATE_MP4_ALL);
    EXPECT_EQ(Progress().back(), 100);
    EXPECT_EQ(VideoFrames(dest), 200u);
    EXPECT_EQ(media_test::DecodedPictures(dest), 200u);
    const double seconds = atof(Probe(dest).Entries("video", {"duration"}).c_str());
    EXPECT_NEAR(seconds, 8.0, 0.05);
    // Picture by picture (re-encoded: close, not equal) what ffmpeg decodes.
    const std::string gray = " -f rawvideo -pix_fmt gray -vf scale=32:24:flags=area -";
    const std::string ours = Capture("ffmpeg -v error -i '" + dest + "'" + gray);
    const std::string one = Capture("ffmpeg -v error -i '" + clip + "'" + gray);
    ASSERT_EQ(one.size(), 100u * 768);
    ASSERT_EQ(ours.size(), 200u * 768);
    for (size_t f = 0; f < 200; ++f) {
        long diff = 0;
        for (size_t i = 0; i < 768; ++i)
            diff += std::abs(static_cast<uint8_t>(ours[f * 768 + i]) -
                             static_cast<uint8_t>(one[(f % 100) * 768 + i]));
        EXPECT_LT(diff / 768.0, 8.0) << "frame " << f;
    }
}

// Results: a clip that cannot be opened, a music that cannot be opened or
// has no sound give 201; without music progress runs to 100.
TEST_F(FormateMp4, ResultsOfPartlyConvertedWork) {
    struct {
        std::vector<std::string> clips;
        std::string music;
        int result;
        int lastProgress;
    } cases[] = {
        {{Clips().small, Clips().dir.File("none.mp4"), Clips().vga}, "", FORMATE_MP4_SOME, 100},
        {{Clips().vga, Clips().small}, "", FORMATE_MP4_ALL, 100},
        {{Clips().small}, Clips().dir.File("none.mp3"), FORMATE_MP4_SOME, 80},
        {{Clips().small}, Clips().silent, FORMATE_MP4_SOME, 80},
    };
    int n = 0;
    for (auto& c : cases) {
        sink.Clear();
        const std::string dest = Clips().dir.File("part" + std::to_string(n++) + ".mp4");
        Make(dest);
        for (size_t i = 0; i < c.clips.size(); ++i)
            Cmd(h, FORMATE_MP4_INSERT, c.clips[i], static_cast<int>(i));
        if (!c.music.empty()) Cmd(h, FORMATE_MP4_MUSIC, c.music);
        EXPECT_EQ(Convert(), c.result) << n;
        EXPECT_EQ(Progress().back(), c.lastProgress) << n;
        EXPECT_EQ(Probe(dest).Entries("video", {"width", "height"}),
                  c.clips[0] == Clips().vga ? "640,480" : "320,240");
        DestroyObj(h);
        h = 0;
    }
}

TEST_F(FormateMp4, NothingToConvertOrNoDestination) {
    const std::string dest = Clips().dir.File("empty.mp4");
    Make(dest);
    EXPECT_EQ(Convert(), EE_FAILED);
    EXPECT_FALSE(support::FileExists(dest));
    DestroyObj(h);
    sink.Clear();
    Make(Clips().dir.File("no/such/folder.mp4"));
    Cmd(h, FORMATE_MP4_INSERT, Clips().vga, 0);
    EXPECT_EQ(Convert(), EE_CREATE_FILE);
    EXPECT_EQ(sink.Size(), 1u);
}

// A stop in the middle: -90000 and no file.
TEST_F(FormateMp4, StopDeletesTheFile) {
    const std::string dest = Clips().dir.File("stopped.mp4");
    Make(dest);
    Cmd(h, FORMATE_MP4_INSERT, Clips().small, 0);
    Cmd(h, FORMATE_MP4_INSERT, Clips().vga, 1);
    std::atomic<bool> stopped{false};
    sink.m_hook = [&](int, XMSG* m) {
        if (m->param1 >= 10 && m->param1 <= 90 && !stopped.exchange(true)) {
            PostMsg(h, new XMSG(-1, EMSG_WORK_STOP));
            EXPECT_TRUE(support::WaitUntil([&] { return !obj->IsWorking(); }, 30000));
        }
    };
    EXPECT_EQ(Convert(), EE_MSG_CANCELLED);
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(support::FileExists(dest));
    sink.m_hook = nullptr;
}

// ---- the preview ----

// A decoder stand-in: records what it gets, decodes every frame with the
// real H.264 decoder and answers the buffer questions with |low|.
struct SDecoder {
    support::CRecorder* rec = new support::CRecorder();
    std::atomic<int> low{1};
    std::mutex mu;
    std::vector<uint64_t> times;  // of the frames, in order
    std::vector<int> widths;      // of the decoded pictures
    CH264FFMPEGDec dec{0, 0, nullptr, 0};

    SDecoder() {
        rec->m_hook = [this](XMSG* m) {
            if (m->id == EMSG_SOURCE_BUFFER_STATE) {
                PostMsg(m->sender, new XMSG(rec->GetHandle(), EMSG_SOURCE_BUFFER_STATE, low.load()));
            } else if (m->id == EMSG_SOURCE_FRAME) {
                auto* f = m->Payload<FRAME_INFO>();
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(m->param1, static_cast<int>(f->nFrameLength));
                EXPECT_EQ(m->param64, static_cast<int64_t>(reinterpret_cast<intptr_t>(f->pHeader)));
                PictureBuffer pic;
                int w = 0, hh = 0;
                const int r = dec.DecodeFrame(f->pContent, static_cast<int>(f->nLength), &pic, &w, &hh);
                std::lock_guard<std::mutex> g(mu);
                times.push_back(f->nTimeStamp);
                if (r == 1) widths.push_back(w);
            }
        };
    }
    ~SDecoder() { DestroyObj(rec->GetHandle()); }
    int H() const { return rec->GetHandle(); }
    int Frames() { return rec->Count(EMSG_SOURCE_FRAME); }
};

class FormatePreview : public FormateMp4 {
protected:
    void Wire() {
        Make(Clips().dir.File("preview.mp4"));
        ASSERT_EQ(SetObjUser(h, decoder.H()), 0);
    }
    SDecoder decoder;
    support::CRecorder* player = new support::CRecorder();
    void TearDown() override {
        FormateMp4::TearDown();
        DestroyObj(player->GetHandle());
    }
};

TEST_F(FormatePreview, StartWithNothingToPlay) {
    Wire();
    Cmd(h, FORMATE_MP4_INSERT, Clips().dir.File("none.mp4"), 0);
    PostMsg(h, new XMSG(player->GetHandle(), EMSG_START_GET_DATA, 0, 0, 0, nullptr, nullptr, nullptr, 3));
    support::SGot a;
    ASSERT_TRUE(player->WaitIdSeq(EMSG_START_GET_DATA, 3, &a));
    EXPECT_EQ(a.param1, 1);
}

// The clips reach the decoder as one stream: at most 60 frames per batch,
// none while the decoder's buffer is not low (it is asked again), then the
// rest and the end of data.
TEST_F(FormatePreview, DeliversTheClipsInBatches) {
    Wire();
    Cmd(h, FORMATE_MP4_INSERT, Clips().small, 0);
    Cmd(h, FORMATE_MP4_INSERT, Clips().vga, 1);
    Cmd(h, FORMATE_MP4_INSERT, Clips().hd, 2);
    decoder.low = 0;
    PostMsg(h, new XMSG(player->GetHandle(), EMSG_START_GET_DATA, 0, 0, 0, nullptr, nullptr, nullptr, 4));
    support::SGot a;
    ASSERT_TRUE(player->WaitIdSeq(EMSG_START_GET_DATA, 4, &a));
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.param3, 3);
    // The first batch, then questions answered "not low": nothing more.
    ASSERT_TRUE(support::WaitUntil([&] { return decoder.rec->Count(EMSG_SOURCE_BUFFER_STATE) >= 2; }, 30000));
    EXPECT_EQ(decoder.Frames(), 60);
    decoder.low = 1;
    ASSERT_TRUE(decoder.rec->WaitId(EMSG_SOURCE_DATA_END, nullptr, 120000));
    EXPECT_EQ(decoder.Frames(), 75);
    support::SGot end;
    decoder.rec->WaitId(EMSG_SOURCE_DATA_END, &end);
    EXPECT_EQ(end.param1, EE_START_FAILED);
    // Between two questions never more than 60 frames.
    int run = 0;
    for (auto& g : decoder.rec->Got()) {
        if (g.id == EMSG_SOURCE_FRAME) {
            EXPECT_LE(++run, 60);
        }
        if (g.id == EMSG_SOURCE_BUFFER_STATE) run = 0;
    }
    std::lock_guard<std::mutex> g(decoder.mu);
    ASSERT_EQ(decoder.times.size(), 75u);
    EXPECT_EQ(decoder.times[0], 0u);
    EXPECT_EQ(decoder.times[25], 1000u);
    EXPECT_EQ(decoder.times[50], 2000u);
    for (size_t i = 1; i < 75; ++i) EXPECT_GT(decoder.times[i], decoder.times[i - 1]);
    ASSERT_EQ(decoder.widths.size(), 75u);
    EXPECT_EQ(decoder.widths[0], 320);
    EXPECT_EQ(decoder.widths[30], 640);
    EXPECT_EQ(decoder.widths[74], 1280);
}

// The screen edits the list in its own thread while the preview reads it
// on a worker: the preview still ends, and the edits stay as made.
TEST_F(FormatePreview, ListEditsWhileThePreviewRuns) {
    Wire();
    Cmd(h, FORMATE_MP4_INSERT, Clips().small, 0);
    Cmd(h, FORMATE_MP4_INSERT, Clips().vga, 1);
    PostMsg(h, new XMSG(player->GetHandle(), EMSG_START_GET_DATA));
    const std::string extra = Clips().dir.File("none.mp4");
    for (int i = 0; i < 300 && decoder.rec->Count(EMSG_SOURCE_DATA_END) == 0; ++i) {
        EXPECT_EQ(Cmd(h, FORMATE_MP4_INSERT, extra, i % 3), 0);
        EXPECT_EQ(Cmd(h, FORMATE_MP4_MOVE, extra, 0), 0);
        EXPECT_EQ(Cmd(h, FORMATE_MP4_REMOVE, extra), 0);
    }
    EXPECT_TRUE(decoder.rec->WaitId(EMSG_SOURCE_DATA_END, nullptr, 30000));
    EXPECT_EQ(obj->GetSrcFiles(), (std::vector<std::string>{Clips().small, Clips().vga}));
    EXPECT_GE(decoder.Frames(), 25);
}

// A seek into the second clip posts the first frame at or after the time,
// empties the decoder's queue and answers; a seek by position is answered
// to the player at once.
TEST_F(FormatePreview, SeeksToATime) {
    Wire();
    Cmd(h, FORMATE_MP4_INSERT, Clips().small, 0);
    Cmd(h, FORMATE_MP4_INSERT, Clips().vga, 1);
    decoder.low = 0;
    const int p = player->GetHandle();
    PostMsg(h, new XMSG(p, EMSG_SOURCE_SEEK_POS, 50, 0, 0, nullptr, nullptr, nullptr, 8));
    support::SGot pos;
    ASSERT_TRUE(player->WaitIdSeq(EMSG_SOURCE_ON_SEEK_POS, 8, &pos));
    EXPECT_EQ(pos.param1, 0);
    EXPECT_EQ(decoder.rec->Count(EMSG_SOURCE_ON_SEEK_POS), 0);

    PostMsg(h, new XMSG(p, EMSG_SET_PLAY_TIME_ABSOLUTE, 1490, 0, 0, nullptr, nullptr, nullptr, 9));
    support::SGot ans;
    ASSERT_TRUE(player->WaitIdSeq(EMSG_SOURCE_ON_SET_TIME, 9, &ans));
    EXPECT_EQ(ans.param1, 0);
    ASSERT_TRUE(decoder.rec->WaitFor([](const support::SGot& g) { return g.id == EMSG_SYS_SET_INT_ATTR; }));
    std::vector<support::SGot> got;
    for (auto& g : decoder.rec->Got())
        if (g.id != EMSG_SYS_ATTACH_CHILD) got.push_back(g);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].id, EMSG_SOURCE_FRAME);
    EXPECT_EQ(got[1].id, EMSG_SYS_SET_INT_ATTR);
    EXPECT_EQ(got[1].param1, DECODER_ATTR_CLEAR_QUEUE);
    EXPECT_EQ(got[1].param3, 0);
    {
        std::lock_guard<std::mutex> g(decoder.mu);
        EXPECT_EQ(decoder.times[0], 1520u);  // 1.00 s + frame 13 of the second clip
    }
    // Delivery goes on from there.
    ASSERT_TRUE(support::WaitUntil([&] { return decoder.Frames() > 1; }, 30000));
    {
        std::lock_guard<std::mutex> g(decoder.mu);
        EXPECT_EQ(decoder.times[1], 1560u);
    }
    // After the last frame: -100000; past every clip: 1.
    PostMsg(h, new XMSG(p, EMSG_SET_PLAY_TIME_ABSOLUTE, 1990, 0, 0, nullptr, nullptr, nullptr, 10));
    ASSERT_TRUE(player->WaitIdSeq(EMSG_SOURCE_ON_SET_TIME, 10, &ans));
    EXPECT_EQ(ans.param1, EE_FAILED);
    PostMsg(h, new XMSG(p, EMSG_SET_PLAY_TIME_ABSOLUTE, 5000, 0, 0, nullptr, nullptr, nullptr, 11));
    ASSERT_TRUE(player->WaitIdSeq(EMSG_SOURCE_ON_SET_TIME, 11, &ans));
    EXPECT_EQ(ans.param1, 1);
}

}  // namespace
