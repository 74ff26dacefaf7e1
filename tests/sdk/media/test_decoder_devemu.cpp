// The decoder object fed by a real device object logged in to the emulated
// device, which streams devstream-made media (ffmpeg's H.264 and A-law):
// live view with sound (openal-soft's null output), reports and a raw
// recording; a playback whose last packet carries the end mark, shown
// picture by picture as ffmpeg decodes it; and the live mode's row on the
// device's own hotspot. The registry searches the LAN, so the program runs
// in a private network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "decoder_test_util.h"
#include "sdk/device/test_req_util.h"
#include "sdk/media/AudioPlayer.h"
#include "support/ClockSpeed.h"

using namespace req_test;
using dec_test::MakeStream;
using dec_test::SStream;

namespace {

class DecoderDevTest : public ReqTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ReqTest::SetUp();
    }
    void TearDown() override {
        if (hDec > 0) DestroyObj(hDec);
        DestroyObj(player.GetHandle());
        DestroyObj(drawer.GetHandle());
        ReqTest::TearDown();
    }
    void NewDecoder(int mode) {
        hDec = (new CDecoder(mode))->GetHandle();
        SetObjUser(hDec, player.GetHandle());
        PostMsg(hDec, new XMSG(-1, EMSG_DEC_START, drawer.GetHandle(), 0, 0, nullptr, nullptr, nullptr, 1));
        ASSERT_TRUE(player.WaitIdSeq(EMSG_DEC_START, 1));
    }
    // A request to the decoder answered to the screens.
    SGot Ask(int id, int p1, const std::string& text, int seq) {
        PostMsg(hDec, new XMSG(-1, id, p1, 0, 0, nullptr, text.c_str(), nullptr, seq, kWnd));
        return Result(id, seq);
    }
    int Drawn() { return drawer.Count(EMSG_DRAW_PICTURE); }

    support::CRecorder& player = *new support::CRecorder;
    support::CRecorder& drawer = *new support::CRecorder;
    support::TempDir dir;
    int hDec = 0;
};

TEST_F(DecoderDevTest, LiveViewWithSoundReportsAndARawRecording) {
    const SStream s = MakeStream(dir, 50);
    // The device sends the stream in a loop at its own rate (2 s per round).
    media->SetLive(s.bytes, 4096, static_cast<int64_t>(s.bytes.size() / 2));
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(4);
    PostMsg(hDec, new XMSG(-1, EMSG_SET_VOLUME, 80));
    const int hPlayer = player.GetHandle();
    Request(EMSG_REAL_PLAY, hDec, 0, 0, "", Bytes(SDevPlayRequest{0, 0}), 0, 0, hPlayer);
    support::SGot started;
    ASSERT_TRUE(player.WaitId(EMSG_ON_MEDIA_START, &started));
    ASSERT_EQ(started.param1, 0);
    ASSERT_TRUE(support::WaitUntil([&] { return Drawn() >= 20; }, 30000));
    const std::string raw = dir.File("live.h264");
    EXPECT_EQ(Ask(EMSG_START_RECORD, 0, raw, 31).param1, 0);
    const int from = Drawn();
    ASSERT_TRUE(support::WaitUntil([&] { return Drawn() >= from + 20; }, 30000));
    EXPECT_EQ(Ask(EMSG_STOP_RECORD, 0, "", 32).text, raw);
    Request(EMSG_STOP_REAL_PLAY, hDec, 0, 0, "", "", 0, 0, hPlayer);
    PostMsg(hDec, new XMSG(-1, EMSG_DEC_STOP, 0, 0, 0, nullptr, nullptr, nullptr, 2));
    ASSERT_TRUE(player.WaitIdSeq(EMSG_DEC_STOP, 2));

    // Each picture is one that ffmpeg decodes from the stream.
    const std::set<std::string> pictures(s.pictures.begin(), s.pictures.end());
    int shown = 0;
    for (const support::SGot& g : drawer.Got()) {
        if (g.id != EMSG_DRAW_PICTURE) continue;
        ++shown;
        EXPECT_EQ(g.param1, 320);
        EXPECT_EQ(g.param2, 240);
        EXPECT_TRUE(pictures.count(g.body)) << "picture " << shown;
    }
    EXPECT_GE(shown, 40);
    // The raw recording holds the bytes as they came: a piece of the loop.
    const std::string file = support::ReadFile(raw);
    EXPECT_GT(file.size(), 1000u);
    EXPECT_NE((s.bytes + s.bytes).find(file), std::string::npos);
    // Reports with the play time of the stream and a byte rate.
    int reports = 0;
    for (const support::SGot& g : player.Got()) {
        if (g.id != EMSG_ON_PLAY_INFO) continue;
        ++reports;
        int bits = -1;
        const size_t at = g.text.find(";bits=");
        ASSERT_NE(at, std::string::npos) << g.text;
        bits = atoi(g.text.c_str() + at + 6);
        EXPECT_GE(bits, 0);
        char when[32];
        FormatTime(static_cast<time_t>(g.param2), when, "%04d-%02d-%02d %02d:%02d:%02d");
        EXPECT_EQ(g.text.substr(0, at), when);
    }
    EXPECT_GE(reports, 2);
}

TEST_F(DecoderDevTest, PlaybackShowsEveryPictureUpToTheEndMark) {
    support::ClockSpeed fast(2);
    const SStream s = MakeStream(dir, 60, 25, 12);
    // Served from a devstream file as a shell user would; the last packet
    // carries bytes and the end mark.
    const std::string file = dir.File("rec.dev");
    ASSERT_TRUE(support::WriteFile(file, s.bytes));
    ASSERT_EQ(emu->Control("media playback 0 3000 " + file), "OK");
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(100);
    const int hPlayer = player.GetHandle();
    D264_AVI_FILE_DATA rec{};
    snprintf(rec.sFileName, sizeof rec.sFileName, "%s",
             "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264");
    rec.stBeginTime = {2024, 3, 1, 0, 10, 0, 0, 0};
    rec.stEndTime = {2024, 3, 1, 0, 10, 1, 0, 0};
    Request(EMSG_NET_FILE_PLAY, hDec, hPlayer, 0, "", Bytes(rec), 0, 0, hPlayer);
    EXPECT_EQ(Ask(EMSG_SET_PLAY_SPEED, 1, "", 41).param2, 2);
    ASSERT_TRUE(player.WaitId(EMSG_ON_PLAY_END, nullptr, 60000));
    ASSERT_TRUE(drawer.WaitCount(s.pictures.size()));
    std::vector<support::SGot> drawn = drawer.Got();
    ASSERT_EQ(drawn.size(), s.pictures.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i].body == s.pictures[i]) << "picture " << i;
}

TEST_F(DecoderDevTest, LiveModeOnTheDevicesHotspotWaitsForNothing) {
    auto* cloudLive = new CDecoder(4);
    EXPECT_EQ(cloudLive->GetMode(), 3);
    EXPECT_EQ(cloudLive->GetRebufferMs(), 600);
    DestroyObj(cloudLive->GetHandle());
    center()->InitLocalServer(dir.File("ap.list").c_str(), 1);
    ASSERT_EQ(center()->GetLoginType(), LOGIN_MODE_AP);
    auto* apLive = new CDecoder(4);
    EXPECT_EQ(apLive->GetMode(), 0);
    EXPECT_EQ(apLive->GetRebufferMs(), 0);
    EXPECT_EQ(apLive->GetMaxDuration(), 2000);
    EXPECT_EQ(apLive->GetThreshold(2), 600);
    DestroyObj(apLive->GetHandle());
    // Playback is the same on any login.
    auto* play = new CDecoder(100);
    EXPECT_EQ(play->GetMaxDuration(), 60000);
    EXPECT_EQ(play->GetRebufferMs(), 1000);
    DestroyObj(play->GetHandle());
}

}  // namespace
