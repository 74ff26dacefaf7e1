// MP4 tools and pictures to MP4 through the function API: the joiner's list
// calls run in the caller's thread with a request message, start, stop and
// destroy of any work object, the cutter started at creation and gone after
// its result, and JPEGs made by ffmpeg packed into an MP4 that ffprobe reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "edit_test_util.h"
#include "sdk/api/KivSDK.h"
#include "sdk/media/FFMPEGFile.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/JPEGToMp4.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XWorkBase.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using media_test::Probe;

class Mp4Tools : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    support::ResultSink sink;
    support::TempDir dir;
};

// A work object that records its list commands and runs until stopped.
class CWorkDouble : public XWorkBase {
public:
    CWorkDouble() : XWorkBase(-1, 0, nullptr, 0) {}
    struct SCommand {
        int key, id, param1;
        std::string text;
        std::thread::id thread;
    };
    int SetAttr(int nKey, void* pData) override {
        auto* m = static_cast<XMSG*>(pData);
        std::lock_guard<std::mutex> g(mu);
        commands.push_back({nKey, m->id, m->param1, m->szStr, std::this_thread::get_id()});
        return 0;
    }
    int DoWork() override {
        ++runs;
        while (m_bWorking.load()) support::WaitUntil([] { return false; }, 5);
        return 0;
    }
    std::mutex mu;
    std::vector<SCommand> commands;
    std::atomic<int> runs{0};
};

TEST_F(Mp4Tools, JoinerListCallsRunInTheCallersThread) {
    auto* work = new CWorkDouble();
    const int h = work->GetHandle();
    EXPECT_EQ(KIV_FormateMp4_InsertFile(h, "/clips/a.h264", 3), 0);
    EXPECT_EQ(KIV_FormateMp4_RemoveFile(h, "/clips/b.h264"), 0);
    EXPECT_EQ(KIV_FormateMp4_MoveFile(h, "/clips/c.h264", 1), 0);
    EXPECT_EQ(KIV_FormateMp4_SetSoundFile(h, "/music/m.mp3"), 0);
    EXPECT_EQ(KIV_FormateMp4_SetDestFile(h, "/out/joined.mp4"), 0);
    struct SWant {
        int id, param1;
        const char* text;
    };
    const SWant want[] = {{FORMATE_MP4_INSERT, 3, "/clips/a.h264"},
                          {FORMATE_MP4_REMOVE, 0, "/clips/b.h264"},
                          {FORMATE_MP4_MOVE, 1, "/clips/c.h264"},
                          {FORMATE_MP4_MUSIC, 0, "/music/m.mp3"},
                          {FORMATE_MP4_DEST, 0, "/out/joined.mp4"}};
    ASSERT_EQ(work->commands.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        EXPECT_EQ(work->commands[i].key, 19999);
        EXPECT_EQ(work->commands[i].id, want[i].id);
        EXPECT_EQ(work->commands[i].param1, want[i].param1);
        EXPECT_EQ(work->commands[i].text, want[i].text);
        EXPECT_EQ(work->commands[i].thread, std::this_thread::get_id());
    }
    KIV_FormateMp4_Destroy(h);

    // The real joiner refuses a source listed already; a dead handle answers -1239510.
    const int hJoiner = KIV_FormateMp4_Create(42, dir.File("joined.mp4").c_str());
    ASSERT_GT(hJoiner, 0);
    EXPECT_EQ(KIV_FormateMp4_InsertFile(hJoiner, "/clips/a.h264", 0), 0);
    EXPECT_EQ(KIV_FormateMp4_InsertFile(hJoiner, "/clips/b.h264", 9), 0);
    EXPECT_EQ(KIV_FormateMp4_InsertFile(hJoiner, "/clips/a.h264", 1), -1);
    EXPECT_EQ(KIV_FormateMp4_MoveFile(hJoiner, "/clips/b.h264", 0), 0);
    EXPECT_EQ(KIV_FormateMp4_Destroy(hJoiner), 0);
    EXPECT_FALSE(IsObjValid(hJoiner)) << "destroyed at once";
    for (int r : {KIV_FormateMp4_InsertFile(hJoiner, "/clips/a.h264", 0),
                  KIV_FormateMp4_RemoveFile(hJoiner, "/clips/a.h264"),
                  KIV_FormateMp4_MoveFile(hJoiner, "/clips/a.h264", 0),
                  KIV_FormateMp4_SetDestFile(hJoiner, "/out/x.mp4")})
        EXPECT_EQ(r, EE_OBJ_NOT_EXIST);
}

TEST_F(Mp4Tools, StartStopAndDestroyTakeAnyWorkObject) {
    auto* work = new CWorkDouble();
    const int h = work->GetHandle();
    EXPECT_EQ(KIV_FormateMp4_Start(h), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return work->runs.load() == 1; }, 30000));
    EXPECT_EQ(KIV_FormateMp4_Stop(h), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return !work->IsWorking(); }, 30000));
    EXPECT_EQ(KIV_FormateMp4_Destroy(h), 0);
    EXPECT_FALSE(IsObjValid(h));
    EXPECT_EQ(KIV_FormateMp4_Start(h), -1);
    EXPECT_EQ(KIV_FormateMp4_Stop(h), -1);
    EXPECT_EQ(KIV_FormateMp4_Destroy(h), 0);
}

// The cutter runs from its creation, answers the caller and goes by itself.
TEST_F(Mp4Tools, CutterStartsAtCreationAndEndsItself) {
    const std::string src = edit_test::FixturePath("api_cut_src.mp4");
    ASSERT_TRUE(edit_test::MakeOnce("api_cut_src.mp4", [](const std::string& p) {
        return edit_test::MakeClip(p, 160, 120, 3, 25, false);
    }));
    const std::string dest = dir.File("cut.mp4");
    const int h = KIV_SubMp4_Create(77, src.c_str(), dest.c_str(), 1000, 2000, 5);
    ASSERT_GT(h, 0);
    support::SGot result;
    ASSERT_TRUE(sink.WaitFor(
        [](const support::SGot& g) {
            return g.id == EMSG_CUT_MP4_PROGRESS && (g.param1 < 0 || g.param1 > 100);
        },
        &result, 60000));
    EXPECT_EQ(result.hWnd, 77);
    EXPECT_EQ(result.param1, CUT_MP4_DONE);
    EXPECT_EQ(result.seq, 5);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000));
    EXPECT_EQ(Probe(dest).Entries("video", {"codec_name", "width", "height"}), "h264,160,120");
}

// Three JPEGs made by ffmpeg at 1024x576: each add is answered with the count
// queued, the close right after the last add comes after it, and the file is
// H.264 at that size with three pictures.
TEST_F(Mp4Tools, JpegsBecomeAnMp4ThatFfprobeReads) {
    const std::string jpeg = edit_test::FixturePath("api_quad_1024.jpg");
    ASSERT_TRUE(edit_test::MakeOnce("api_quad_1024.jpg", [](const std::string& p) {
        return edit_test::MakeQuadJpeg(p, 1024, 576, "yuvj420p");
    }));
    support::LogLines log;
    const std::string out = dir.File("wall.mp4");
    const int h = KIV_Jpeg2Mp4_Create(88, out.c_str(), 5, 0, 1024, 576);
    ASSERT_GT(h, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KIV_Jpeg2Mp4_Add(h, jpeg.c_str()), 0);
    EXPECT_EQ(KIV_Jpeg2Mp4_Close(h), 0);

    support::SGot done;
    // The end of the file names the output (the progress of each picture names the picture).
    ASSERT_TRUE(sink.WaitFor(
        [&](const support::SGot& g) { return g.id == EMSG_JPEG_TO_MP4_ON_PROGRESS && g.text == out; }, &done,
        120000));
    EXPECT_EQ(done.hWnd, 88);
    EXPECT_EQ(done.param1, 100) << "the encoder's value for a finished file";
    EXPECT_EQ(done.param2, 3);
    EXPECT_EQ(done.text, out);
    std::vector<int> queued;
    for (const support::SGot& g : sink.Got())
        if (g.id == EMSG_JPEG_TO_MP4_ADD_FILE) queued.push_back(g.param2);
    EXPECT_EQ(queued, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }, 30000)) << "the encoder destroys itself";

    const media_test::SProbe probe = Probe(out);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,1024,576");
    EXPECT_EQ(probe.Packets("video").size(), 3u);
    EXPECT_EQ(log.With("KIV_Jpeg2Mp4_Create[" + out + "]").size(), 1u);
    EXPECT_EQ(log.With("KIV_Jpeg2Mp4_Add[" + jpeg + "]").size(), 3u);
    EXPECT_EQ(log.With("KIV_Jpeg2Mp4_Close").size(), 1u);
}

// An output path longer than the record's 1023 characters is refused; cut
// short it would name another file, which the encoder would remove.
TEST_F(Mp4Tools, OutputPathLongerThanTheRecordIsRefused) {
    std::string folder = dir.Path();
    while (folder.size() < 1023 - 210) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string victim = folder + "/" + std::string(1023 - folder.size() - 1, 'v');
    ASSERT_EQ(victim.size(), 1023u);
    ASSERT_TRUE(support::WriteFile(victim, "keep me"));
    EXPECT_EQ(KIV_Jpeg2Mp4_Create(88, (victim + ".mp4").c_str(), 5, 0, 64, 64), 0);
    EXPECT_EQ(KIV_Jpeg2Mp4_Create(88, nullptr, 5, 0, 64, 64), 0);
    EXPECT_EQ(support::ReadFile(victim), "keep me");
    EXPECT_EQ(KIV_Jpeg2Mp4_Add(0, "/x.jpg"), -1);
    EXPECT_EQ(KIV_Jpeg2Mp4_Close(0), -1);
}

}  // namespace
