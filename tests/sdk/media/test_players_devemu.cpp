// Players and record downloads end to end: a real device object logged in to
// the emulated device, which streams devstream media (ffmpeg's H.264 and
// A-law) for live view, playback, talk and downloads, the real decoder, a
// recording drawer and a recording result sink for the screens. Files are
// checked byte for byte or with ffprobe. The registry searches the LAN, so
// the program runs in a private network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder_test_util.h"
#include "media_test_util.h"
#include "sdk/device/test_req_util.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/media/NetFileDownload.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"

using namespace req_test;
using dec_test::MakeStream;
using dec_test::SStream;
using support::CRecorder;

namespace {

class PlayersDevTest : public ReqTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ReqTest::SetUp();
    }
    void TearDown() override {
        for (int h : {hPlayer, hDec, hDraw})
            if (h > 0) DestroyObj(h);
        ReqTest::TearDown();
    }
    // A decoder and a recording drawer owned by the player |p|.
    void Own(CMediaPlayer* p) {
        hPlayer = p->GetHandle();
        SetObjUser(hDec, hPlayer);
    }
    void NewDecoder(int mode) { hDec = (new CDecoder(mode))->GetHandle(); }
    int Post(int h, int id, int p1 = 0, int seq = 0) {
        return PostMsg(h, new XMSG(-1, id, p1, 0, 0, nullptr, nullptr, nullptr, seq));
    }
    // "Action" of each request |msgId| ("OPMonitor", "OPPlayBack", "OPTalk") the device got.
    std::vector<std::string> Actions(int msgId, const char* op) {
        std::vector<std::string> out;
        for (const devemu::Packet& p : Received(msgId)) {
            Json body(p.Text());
            const cJSON* a = cJSON_GetObjectItemCaseSensitive(body.Get(op), "Action");
            out.push_back(cJSON_IsString(a) ? a->valuestring : "");
        }
        return out;
    }
    bool WaitAction(int msgId, const char* op, const std::string& action) {
        return support::WaitUntil([&] {
            for (const std::string& a : Actions(msgId, op))
                if (a == action) return true;
            return false;
        });
    }

    // The drawer handles its messages on a worker of its own: a picture the
    // decoder handed it just before the end of play may not be recorded
    // when that end is told. A mark posted after the end comes behind every
    // such picture; once the drawer has recorded it, it has them all.
    void UntilTheDrawerCaughtUp() {
        static int marks = 0;
        const int seq = ++marks;
        Post(hDraw, kDrawerMark, 0, seq);
        ASSERT_TRUE(drawer.WaitIdSeq(kDrawerMark, seq, nullptr, 30000));
    }
    static constexpr int kDrawerMark = 0x7f00;

    // A time-span playback seeks to its start; the restarted stream's data
    // comes after the device's answer or ahead of it.
    void SeekRestartsThePicturesAtTheSoughtTime(bool answerFirst, bool cutInsideFrame);

    CRecorder& drawer = *new CRecorder;
    int hDraw = drawer.GetHandle();
    int hDec = 0;
    int hPlayer = 0;
    support::TempDir dir;
};

TEST_F(PlayersDevTest, LiveViewStartsShowsPausesAndStops) {
    const SStream s = MakeStream(dir, 50);
    media->SetLive(s.bytes, 4096, static_cast<int64_t>(s.bytes.size() / 2));
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(4);
    Own(new CRTMediaPlayer(0, 0, kWnd, hDev, hDec, hDraw, 0, 0));
    Post(hPlayer, EMSG_START_PLAY, 0, 3);
    const SGot started = Result(EMSG_START_PLAY, 3);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.sender, hPlayer);
    Result(EMSG_ON_BUFFER_BEGIN, 0);
    Result(EMSG_ON_BUFFER_END, 0);
    EXPECT_TRUE(sink.WaitId(EMSG_ON_PLAY_INFO, nullptr, 30000));
    ASSERT_TRUE(support::WaitUntil([&] { return drawer.Count(EMSG_DRAW_PICTURE) >= 5; }, 30000));

    Post(hPlayer, EMSG_PAUSE_PLAY, -1, 4);
    EXPECT_EQ(Result(EMSG_PAUSE_PLAY, 4).param1, 2);
    EXPECT_TRUE(WaitAction(DEVPTL_MONITOR_REQ, "OPMonitor", "Pause"));
    Post(hPlayer, EMSG_PAUSE_PLAY, -1, 5);
    EXPECT_EQ(Result(EMSG_PAUSE_PLAY, 5).param1, 1);
    EXPECT_TRUE(WaitAction(DEVPTL_MONITOR_REQ, "OPMonitor", "Continue"));

    DestroyObj(hPlayer);
    EXPECT_FALSE(IsObjValid(hDec));
    EXPECT_FALSE(IsObjValid(hDraw));
    EXPECT_TRUE(WaitAction(DEVPTL_MONITOR_REQ, "OPMonitor", "Stop"));
    EXPECT_TRUE(media->WaitStreaming(0, 15000));
}

TEST_F(PlayersDevTest, RefusedLiveStartReportsTheErrorAndThePlayerGoes) {
    support::ClockSpeed fast(10);
    ASSERT_EQ(LoginByRead().param1, 1);
    emu->SetRet(DEVPTL_MONITOR_REQ, 103);
    NewDecoder(4);
    Own(new CRTMediaPlayer(0, 1, kWnd, hDev, hDec, hDraw, 0, 0));
    Post(hPlayer, EMSG_START_PLAY, 0, 6);
    EXPECT_LT(Result(EMSG_START_PLAY, 6).param1, 0);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(hPlayer); }));
    EXPECT_FALSE(IsObjValid(hDec));
    EXPECT_EQ(sink.Count(EMSG_ON_BUFFER_BEGIN), 0);
}

TEST_F(PlayersDevTest, TalkStartsHearsTheDeviceAndStops) {
    std::string pcm(kTalkPcmBytes, '\0');
    for (size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = static_cast<char>((i / 2) % 64);
    uint8_t frame[kTalkFrameBytes];
    const int n = BuildTalkFrame(pcm.data(), kTalkPcmBytes, frame);
    media->SetTalkSource(std::string(reinterpret_cast<char*>(frame), static_cast<size_t>(n)), n, 8000);
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(4);
    auto* talk = new CTalkPlayer(kWnd, hDev, hDec);
    hPlayer = talk->GetHandle();
    SetObjUser(hDec, hPlayer);
    Post(hPlayer, EMSG_START_PLAY, 0, 7);
    EXPECT_EQ(Result(EMSG_DEV_START_TALK, 7).param1, 0);
    EXPECT_TRUE(media->WaitStreaming(1, 15000));
    DestroyObj(hPlayer);
    EXPECT_TRUE(WaitAction(DEVPTL_TALK_REQ, "OPTalk", "Stop"));
    EXPECT_TRUE(sink.WaitId(EMSG_DEV_STOP_TALK));
    EXPECT_EQ(sink.Count(EMSG_START_PLAY), 0);
}

TEST_F(PlayersDevTest, FilePlaybackShowsTheRecordingAndEnds) {
    const SStream s = MakeStream(dir, 30, 25, 10);
    const std::string file = dir.File("rec.dev");
    ASSERT_TRUE(support::WriteFile(file, s.bytes));
    ASSERT_EQ(emu->Control("media playback 0 3000 " + file), "OK");
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(100);
    D264_AVI_FILE_DATA rec{};
    snprintf(rec.sFileName, sizeof rec.sFileName, "%s",
             "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264");
    rec.size = 400;
    rec.stBeginTime = {2024, 3, 1, 5, 10, 0, 0, 0};
    rec.stEndTime = {2024, 3, 1, 5, 10, 1, 0, 0};
    Own(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, rec));
    Post(hPlayer, EMSG_START_PLAY, 0, 8);
    const SGot started = Result(EMSG_START_PLAY, 8);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.text,
              "length=400;beginTime=2024-03-01_10:00:00;endTime=2024-03-01_10:01:00;TotalTimes=61");
    EXPECT_TRUE(sink.WaitId(EMSG_ON_PLAY_END, nullptr, 60000));
    ASSERT_NO_FATAL_FAILURE(UntilTheDrawerCaughtUp());
    std::vector<SGot> drawn;
    for (const SGot& g : drawer.Got())
        if (g.id == EMSG_DRAW_PICTURE) drawn.push_back(g);
    ASSERT_EQ(drawn.size(), s.pictures.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i].body == s.pictures[i]) << "picture " << i;
    DestroyObj(hPlayer);
    EXPECT_TRUE(WaitAction(DEVPTL_PLAY_REQ, "OPPlayBack", "Stop"));
}

TEST_F(PlayersDevTest, SpanPlaybackSeeksByTimeAtTheDevice) {
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(100);
    D264_AVI_FINDINFO span{};
    span.startTime = {2024, 3, 1, 10, 0, 0};
    span.endTime = {2024, 3, 1, 10, 10, 0};
    Own(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, span));
    Post(hPlayer, EMSG_START_PLAY, 0, 9);
    EXPECT_EQ(Result(EMSG_START_PLAY, 9).param1, 0);
    PostMsg(hPlayer, new XMSG(-1, EMSG_SET_PLAY_TIME, 30, 0, 0, nullptr, nullptr, nullptr, 10));
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 10).param1, 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_PLAY_REQ, 3, 10000));
    EXPECT_EQ(Actions(DEVPTL_PLAY_REQ, "OPPlayBack"), (std::vector<std::string>{"Start", "Stop", "Start"}));
    Json restart(Received(DEVPTL_PLAY_REQ)[2].Text());
    EXPECT_STREQ(cJSON_GetObjectItem(restart.Get("OPPlayBack"), "StartTime")->valuestring,
                 "2024-03-01 10:00:30");
}

// The device stops a playback before it restarts it at the sought time; the
// stop's answer does not leave the player's play information read as ended
// once the restart plays.
TEST_F(PlayersDevTest, ASeekByTimePlaysOnAndIsNotReadAsEnded) {
    const SStream s = MakeStream(dir, 100, 25, 10);
    media->SetPlayback(s.bytes, 4096);
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(100);
    D264_AVI_FINDINFO span{};
    span.startTime = {2015, 5, 5, 0, 0, 0};
    span.endTime = {2015, 5, 5, 23, 0, 0};
    Own(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, span));
    auto ended = [&] {
        SPlayInfo info{};
        EXPECT_EQ(GetObjAttr(hPlayer, EPLAYER_ATTR_PLAY_INFO, &info), 0);
        return info.nEnded;
    };
    Post(hPlayer, EMSG_START_PLAY, 0, 11);
    ASSERT_EQ(Result(EMSG_START_PLAY, 11).param1, 0);
    ASSERT_TRUE(support::WaitUntil([&] { return drawer.Count(EMSG_DRAW_PICTURE) >= 3; }, 30000));
    EXPECT_EQ(ended(), 0);

    PostMsg(hPlayer, new XMSG(-1, EMSG_SET_PLAY_TIME, 0, 0, 0, nullptr, nullptr, nullptr, 12));
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 12).param1, 0);
    // The stop went first; the player has taken its answer and the restart's.
    EXPECT_EQ(Actions(DEVPTL_PLAY_REQ, "OPPlayBack"), (std::vector<std::string>{"Start", "Stop", "Start"}));
    EXPECT_EQ(ended(), 0) << "the playback plays on after the seek";
    EXPECT_EQ(sink.Count(EMSG_START_PLAY), 1);
}

// Offset in a device stream of the header of its |n|th key frame (0 first).
size_t KeyFrameAt(const std::string& bytes, int n) {
    auto u8 = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(bytes[i])); };
    for (size_t pos = 0; pos + 16 <= bytes.size();) {
        const size_t code = u8(pos + 3);
        size_t header = 8, len;
        if (code == 0xFC) {
            if (n-- == 0) return pos;
            header = 16;
            len = u8(pos + 12) | u8(pos + 13) << 8 | u8(pos + 14) << 16;
        } else if (code == 0xFD) {
            len = u8(pos + 4) | u8(pos + 5) << 8 | u8(pos + 6) << 16;
        } else {
            len = u8(pos + 6) | u8(pos + 7) << 8;
        }
        pos += header + len;
    }
    ADD_FAILURE() << "no key frame " << n;
    return 0;
}

// A seek by time stops the device's stream where it is (at or in the key
// frame of picture 20) and restarts it at the sought time, the span's start.
// The restarted stream's data comes on its own link, after the device's
// answer to the restart or ahead of it. Either way every picture drawn after
// the seek is the restarted stream's, from its first one on, and the play end
// comes once its last one was drawn.
void PlayersDevTest::SeekRestartsThePicturesAtTheSoughtTime(bool answerFirst, bool cutInsideFrame) {
    const SStream s = MakeStream(dir, 50, 25, 10);
    // Cut inside a frame, the pictures before it are drawn; cut at its
    // header, the one before stays pending (its end is seen only with the
    // next header) and goes with the old stream.
    const int kBefore = cutInsideFrame ? 20 : 19;
    media->SetPlayback(s.bytes, 4096);
    media->HoldPlayback(static_cast<int64_t>(KeyFrameAt(s.bytes, 2)) + (cutInsideFrame ? 100 : 0));
    ASSERT_EQ(LoginByRead().param1, 1);
    NewDecoder(100);
    D264_AVI_FINDINFO span{};
    span.startTime = {2015, 5, 5, 0, 0, 0};
    span.endTime = {2015, 5, 5, 23, 0, 0};
    Own(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, span));
    Post(hPlayer, EMSG_START_PLAY, 0, 21);
    ASSERT_EQ(Result(EMSG_START_PLAY, 21).param1, 0);
    // Every picture before the cut, and nothing more.
    ASSERT_TRUE(support::WaitUntil([&] { return drawer.Count(EMSG_DRAW_PICTURE) >= kBefore; }, 30000));

    if (answerFirst) {
        media->HoldPlayback(0);
    } else {
        media->HoldPlaybackAnswers(true);
    }
    PostMsg(hPlayer, new XMSG(-1, EMSG_SET_PLAY_TIME, 0, 0, 0, nullptr, nullptr, nullptr, 22));
    if (answerFirst) {
        EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 22).param1, 0);
        media->HoldPlayback(-1);
    } else {
        // The hold goes once the device has stopped the old stream and been
        // asked for the new one: lifted earlier, the old stream ran on past
        // the cut before the stop reached the device.
        ASSERT_TRUE(emu->WaitForRequests(DEVPTL_PLAY_REQ, 3, 30000));
        media->HoldPlayback(-1);
        // The player holds the pictures while it seeks: the whole restarted
        // stream waits in the decoder before the device's answer comes.
        EXPECT_TRUE(support::WaitUntil(
            [&] {
                return GetObjIntAttr(hDec, EDEC_ATTR_VIDEO_FRAMES) >= static_cast<int>(s.pictures.size());
            },
            30000));
        media->HoldPlaybackAnswers(false);
        EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 22).param1, 0);
    }
    EXPECT_TRUE(sink.WaitId(EMSG_ON_PLAY_END, nullptr, 60000));
    ASSERT_NO_FATAL_FAILURE(UntilTheDrawerCaughtUp());

    std::vector<std::string> drawn;
    for (const SGot& g : drawer.Got())
        if (g.id == EMSG_DRAW_PICTURE) drawn.push_back(g.body);
    std::vector<std::string> want(s.pictures.begin(), s.pictures.begin() + kBefore);
    want.insert(want.end(), s.pictures.begin(), s.pictures.end());
    ASSERT_EQ(drawn.size(), want.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i] == want[i]) << "picture " << i;
    EXPECT_EQ(sink.Count(EMSG_ON_PLAY_END), 1);
}

// The old stream's last frame is cut: the restarted stream's first bytes do
// not complete it (which cost the restarted stream its first key frame).
TEST_F(PlayersDevTest, ASeekShowsTheRestartedStreamWhenTheAnswerComesFirst) {
    SeekRestartsThePicturesAtTheSoughtTime(true, true);
}

// The restarted stream is all in the decoder before the device's answer to
// the restart: the answer does not drop it.
TEST_F(PlayersDevTest, ASeekShowsTheRestartedStreamWhenItsDataComesAheadOfTheAnswer) {
    SeekRestartsThePicturesAtTheSoughtTime(false, false);
}

TEST_F(PlayersDevTest, HotspotCommandIsRelayedOnlyOnTheDevicesOwnHotspot) {
    // A recording device object, so that only the player's relay is seen.
    CRecorder& device = *new CRecorder;
    const int hDevice = device.GetHandle();
    NewDecoder(4);
    Own(new CRTMediaPlayer(3, 0, kWnd, hDevice, hDec, hDraw, 0, 0));
    Post(hPlayer, EMSG_START_PLAY, 0, 11);
    ASSERT_TRUE(device.WaitId(EMSG_REAL_PLAY));
    PostMsg(hPlayer, new XMSG(hDevice, EMSG_ON_MEDIA_START, 0, 3, 2, nullptr, nullptr, nullptr, 11));
    Result(EMSG_START_PLAY, 11);
    Post(hPlayer, EMSG_HOTSPOT_COMMAND, 5, 12);
    Post(hPlayer, EMSG_CLEAR_FRAMES, 0, 14);  // answered once the command before it is handled
    Result(EMSG_CLEAR_FRAMES, 14);
    center()->InitLocalServer(dir.File("ap.list").c_str(), 1);
    ASSERT_EQ(center()->GetLoginType(), LOGIN_MODE_AP);
    Post(hPlayer, EMSG_HOTSPOT_COMMAND, 5, 13);
    EXPECT_EQ(Result(EMSG_HOTSPOT_COMMAND, 13).sender, hPlayer);
    SGot relayed;
    ASSERT_TRUE(device.WaitId(EMSG_HOTSPOT_COMMAND, &relayed));
    EXPECT_EQ(relayed.param1, 1);
    EXPECT_EQ(relayed.param2, 3);
    EXPECT_EQ(device.Count(EMSG_HOTSPOT_COMMAND), 1);
    EXPECT_FALSE(sink.WaitIdSeq(EMSG_HOTSPOT_COMMAND, 12, nullptr, 0));
    DestroyObj(hPlayer);
    DestroyObj(hDevice);
}

// ---- downloads ----

D264_AVI_FILE_DATA DeviceFile(const char* name, int sizeKb) {
    D264_AVI_FILE_DATA f{};
    snprintf(f.sFileName, sizeof f.sFileName, "%s", name);
    f.size = sizeKb;
    f.stBeginTime = {2015, 10, 20, 2, 10, 5, 7, 0};
    f.stEndTime = {2015, 10, 20, 2, 10, 20, 30, 0};
    return f;
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

TEST_F(PlayersDevTest, FileDownloadsWriteWhatTheDeviceSends) {
    support::ClockSpeed fast(10);
    ASSERT_EQ(LoginByRead().param1, 1);
    struct Case {
        const char* local;
        const char* remote;
        bool picture;  // over the device's own connection; 16 header bytes dropped
    };
    int seq = 50;
    for (const Case c : {Case{"rec.h264", "/idea0/2015-10-20/001/10.05.07-10.20.30[M][@400][0].h264", false},
                         Case{"pic.jpg", "/idea0/2015-10-20/001/10.05.07-10.05.07[M][@0][0].jpg", true}}) {
        SCOPED_TRACE(c.local);
        ++seq;
        // As much as the record's size says (with the picture's header):
        // every data message is reported.
        const std::string bytes = Pattern(200 * 1024 + (c.picture ? 16 : 0));
        media->SetDownload(bytes, 8192);
        const std::string path = dir.File(c.local);
        const D264_AVI_FILE_DATA file = DeviceFile(c.remote, 200);
        CNetFileDownload* d = c.picture ? new CNetFileDownload(kWnd, hDev, file, path.c_str(), seq)
                                        : new CNetFileDownload(kWnd, addr.c_str(), file, path.c_str(), seq);
        const int h = d->GetHandle();
        if (!c.picture) {
            EXPECT_EQ(center()->GetDownloadUseCount(addr.c_str()), 1);
        }
        Post(h, EMSG_START_PLAY);
        const SGot started = Result(EMSG_ON_DOWNLOAD_START, seq);
        EXPECT_EQ(started.param1, 0);
        EXPECT_EQ(started.text,
                  "length=200;beginTime=2015-10-20_10:05:07;endTime=2015-10-20_10:20:30;TotalTimes=924");
        const SGot done = Result(EMSG_ON_DOWNLOAD_COMPLETE, seq, 30000);
        EXPECT_EQ(done.param1, 1);
        EXPECT_EQ(done.text, path);
        const std::string want = c.picture ? bytes.substr(16) : bytes;
        EXPECT_TRUE(support::ReadFile(path) == want);
        // Progress: the file's size from the record, the bytes written.
        std::vector<SGot> pos;
        for (const SGot& g : sink.Got())
            if (g.id == EMSG_ON_DOWNLOAD_POS && g.seq == seq) pos.push_back(g);
        ASSERT_FALSE(pos.empty());
        EXPECT_EQ(pos.back().param1, 200 * 1024);
        EXPECT_EQ(pos.back().param2, static_cast<int>(want.size()));
        EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }));
    }
    // The download device is released (after its linger) and goes.
    EXPECT_TRUE(support::WaitUntil([&] { return center()->GetDownloadUseCount(addr.c_str()) == -1; }));
}

// The data and the device's answer to the start come by different ways: a
// download whose last data arrives before the answer reports its start
// first and its end after it, and sends no stop before the answer (a stop
// would cancel the start waiting for it).
TEST_F(PlayersDevTest, AnEndOfDataBeforeTheStartAnswerIsReportedAfterTheStart) {
    CRecorder& device = *new CRecorder;
    const std::string path = dir.File("early.jpg");
    const D264_AVI_FILE_DATA file = DeviceFile("/idea0/2015-10-20/001/10.05.07-10.05.07[M][@0][0].jpg", 1);
    const int seq = 70;
    const int h = (new CNetFileDownload(kWnd, device.GetHandle(), file, path.c_str(), seq))->GetHandle();
    Post(h, EMSG_START_PLAY);
    ASSERT_TRUE(device.WaitId(EMSG_FILE_DWONLOAD, nullptr, 15000));
    const std::string bytes = Pattern(16 + 100);
    auto* data = new XData(bytes.data(), static_cast<int>(bytes.size()));
    PostMsg(h,
            new XMSG(-1, ECMD_MEDIA_DATA, 0, ZIreRUV::MEDIA_DOWNLOAD, -1, data->m_pBuf, nullptr, data, seq));
    // The data is in (its progress reported); the file is closed only after the answer.
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_ON_DOWNLOAD_POS, seq, nullptr, 15000));
    EXPECT_FALSE(sink.WaitIdSeq(EMSG_ON_DOWNLOAD_COMPLETE, seq, nullptr, 200));
    EXPECT_EQ(device.Count(EMSG_STOP_DOWNLOAD), 0);
    PostMsg(h, new XMSG(device.GetHandle(), EMSG_ON_MEDIA_START, 0, 1, 0, nullptr, nullptr, nullptr, seq));
    EXPECT_EQ(Result(EMSG_ON_DOWNLOAD_START, seq).param1, 0);
    EXPECT_EQ(Result(EMSG_ON_DOWNLOAD_COMPLETE, seq).param1, 1);
    std::vector<int> order;
    for (const SGot& g : sink.Got())
        if (g.seq == seq && (g.id == EMSG_ON_DOWNLOAD_START || g.id == EMSG_ON_DOWNLOAD_COMPLETE))
            order.push_back(g.id);
    EXPECT_EQ(order, (std::vector<int>{EMSG_ON_DOWNLOAD_START, EMSG_ON_DOWNLOAD_COMPLETE}));
    EXPECT_TRUE(support::ReadFile(path) == bytes.substr(16));
    DestroyObj(device.GetHandle());
}

TEST_F(PlayersDevTest, ARefusedDownloadIsTriedThreeTimesThenReportedAndRemoved) {
    support::ClockSpeed fast(20);
    ASSERT_EQ(LoginByRead().param1, 1);
    emu->SetRet(DEVPTL_PLAY_REQ, 103);
    const std::string path = dir.File("refused.h264");
    const int h =
        (new CNetFileDownload(kWnd, addr.c_str(), DeviceFile("/idea0/x.h264", 10), path.c_str(), 61))
            ->GetHandle();
    EXPECT_TRUE(support::FileExists(path));
    Post(h, EMSG_START_PLAY);
    EXPECT_EQ(Result(EMSG_ON_DOWNLOAD_START, 61).param1, EE_START_FAILED);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }));
    EXPECT_EQ(sink.Count(EMSG_ON_DOWNLOAD_START), 1);
    EXPECT_EQ(Actions(DEVPTL_PLAY_REQ, "OPPlayBack"),
              (std::vector<std::string>{"DownloadStart", "DownloadStart", "DownloadStart"}));
    EXPECT_FALSE(support::FileExists(path));
}

// The device's link is lost in the middle of a download: that is no end of
// the file, so the download reports the receive error, not a completion,
// and leaves no partial file.
TEST_F(PlayersDevTest, ALinkLostMidDownloadIsAFailureAndLeavesNoFile) {
    ASSERT_EQ(LoginByRead().param1, 1);
    media->SetDownload(Pattern(64 * 1024), 1024);
    media->HoldDownloads(25);
    const std::string path = dir.File("cut.h264");
    const int h =
        (new CNetFileDownload(kWnd, addr.c_str(), DeviceFile("/idea0/z.h264", 64), path.c_str(), 81))
            ->GetHandle();
    Post(h, EMSG_START_PLAY);
    EXPECT_EQ(Result(EMSG_ON_DOWNLOAD_START, 81).param1, 0);
    ASSERT_GT(Result(EMSG_ON_DOWNLOAD_POS, 81).param2, 0);
    emu->DropLinks();
    EXPECT_EQ(Result(EMSG_ON_DOWNLOAD_COMPLETE, 81, 30000).param1, EE_RECV);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }));
    EXPECT_FALSE(support::FileExists(path));
    media->HoldDownloads(-1);
}

TEST_F(PlayersDevTest, AFailingWriteStopsTheDownloadAndDeletesTheFile) {
    ASSERT_EQ(LoginByRead().param1, 1);
    media->SetDownload(Pattern(512 * 1024), 8192);
    const std::string path = dir.File("full.h264");
    const int h =
        (new CNetFileDownload(kWnd, addr.c_str(), DeviceFile("/idea0/y.h264", 512), path.c_str(), 71))
            ->GetHandle();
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
    Post(h, EMSG_START_PLAY);
    const SGot done = Result(EMSG_ON_DOWNLOAD_COMPLETE, 71, 30000);
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(done.param1, EE_WRITE_FILE);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }));
    EXPECT_FALSE(support::FileExists(path));
    EXPECT_TRUE(WaitAction(DEVPTL_PLAY_REQ, "OPPlayBack", "DownloadStop"));
}

// A span downloaded into an MP4 file on a full disk: the writer's failed
// write ends the download with the error, and no file is left that would
// claim to be the span.
TEST_F(PlayersDevTest, SpanDownloadIntoMp4OnAFullDiskFailsAndLeavesNoFile) {
    support::ClockSpeed fast(10);
    D264_AVI_FINDINFO span{};
    span.startTime = {2024, 3, 1, 10, 0, 0};
    span.endTime = {2024, 3, 1, 10, 10, 0};
    devstream::SVideoShape v;
    v.frames = 50;
    v.gop = 25;
    v.bitrateKbps = 2000;
    const std::string h264 = dir.File("full.h264");
    ASSERT_TRUE(devstream::MakeH264(h264, v));
    const std::string alaw = dir.File("full.alaw");
    ASSERT_TRUE(devstream::MakeAlaw(alaw, 8000, 1.8));
    devstream::SStreamShape shape;
    shape.start = DateTimeToSeconds(&span.startTime) + 120;
    shape.audio = devstream::SplitFixed(devstream::ReadFile(alaw), 320);
    const std::string bytes = devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), shape);
    ASSERT_GT(bytes.size(), 256u * 1024);
    media->SetDownload(bytes, 8192, static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(LoginByRead().param1, 1);
    const std::string path = dir.File("full.mp4");
    const int h = (new CNetFileDownloadByTime(kWnd, addr.c_str(), span, path.c_str(), 83))->GetHandle();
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
    Post(h, EMSG_START_PLAY);
    const SGot done = Result(EMSG_ON_DOWNLOAD_COMPLETE, 83, 30000);
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(done.param1, EE_WRITE_FILE);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }));
    EXPECT_FALSE(support::FileExists(path));
}

TEST_F(PlayersDevTest, SpanDownloadIntoMp4ReportsTheKeyFrameTimeAndStopsWhenDestroyed) {
    support::ClockSpeed fast(10);
    D264_AVI_FINDINFO span{};
    span.startTime = {2024, 3, 1, 10, 0, 0};
    span.endTime = {2024, 3, 1, 10, 10, 0};
    // One key frame, 120 s after the span's begin, then pictures sent over about two seconds.
    devstream::SVideoShape v;
    v.frames = 50;
    v.gop = 50;
    const std::string h264 = dir.File("span.h264");
    ASSERT_TRUE(devstream::MakeH264(h264, v));
    const std::string alaw = dir.File("span.alaw");
    ASSERT_TRUE(devstream::MakeAlaw(alaw, 8000, 1.8));
    devstream::SStreamShape shape;
    shape.start = DateTimeToSeconds(&span.startTime) + 120;
    shape.audio = devstream::SplitFixed(devstream::ReadFile(alaw), 320);
    const std::string bytes = devstream::Build(devstream::SplitH264(devstream::ReadFile(h264)), shape);
    media->SetDownload(bytes, 2048, static_cast<int64_t>(bytes.size() / 2));
    ASSERT_EQ(LoginByRead().param1, 1);

    const std::string path = dir.File("span.mp4");
    const int h = (new CNetFileDownloadByTime(kWnd, addr.c_str(), span, path.c_str(), 81))->GetHandle();
    Post(h, EMSG_START_PLAY);
    const SGot started = Result(EMSG_ON_DOWNLOAD_START, 81);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.text, "beginTime=2024-03-01_10:00:00;endTime=2024-03-01_10:10:00");
    SGot pos;
    ASSERT_TRUE(sink.WaitFor([](const SGot& g) { return g.id == EMSG_ON_DOWNLOAD_POS; }, &pos));
    EXPECT_EQ(pos.param1, 600);
    EXPECT_EQ(pos.param2, 120);
    const SGot done = Result(EMSG_ON_DOWNLOAD_COMPLETE, 81, 30000);
    EXPECT_EQ(done.param1, 0);
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h); }));
    const media_test::SProbe probe = media_test::Probe(path);
    EXPECT_EQ(probe.Entries("video", {"codec_name", "width", "height"}), "h264,320,240");
    EXPECT_EQ(probe.Packets("video").size(), 50u);

    // Destroyed while the data flows: the device is told to stop.
    media->SetDownload(bytes, 1024, 4096);
    const int h2 =
        (new CNetFileDownloadByTime(kWnd, addr.c_str(), span, dir.File("cut.mp4").c_str(), 82))->GetHandle();
    Post(h2, EMSG_START_PLAY);
    EXPECT_EQ(Result(EMSG_ON_DOWNLOAD_START, 82).param1, 0);
    const size_t stops = Actions(DEVPTL_PLAY_REQ, "OPPlayBack").size();
    DestroyObj(h2);
    EXPECT_TRUE(support::WaitUntil([&] {
        const std::vector<std::string> a = Actions(DEVPTL_PLAY_REQ, "OPPlayBack");
        return a.size() > stops && a.back() == "DownloadStop";
    }));
    EXPECT_FALSE(sink.WaitIdSeq(EMSG_ON_DOWNLOAD_COMPLETE, 82, nullptr, 0));
}

// A download device outlives its download by the linger of its release.
// When the device goes away meanwhile, its record with it, and comes back on
// another port, the next download reaches it there at once: the lost link
// starts no login without a record (which would try the default port), and
// the next login uses the new record.
TEST_F(PlayersDevTest, ADownloadAfterTheDeviceMovedConnectsOnlyToThePortOfItsRecord) {
    // Whatever connects to the default device port of this address waits here.
    const int trap = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(trap, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(DeploySettings().devDefaultTcpPort));
    inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    ASSERT_EQ(bind(trap, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(trap, 8), 0);
    const int hCenter = center()->GetHandle();
    PostMsg(hCenter, new XMSG(-1, EMSG_SYS_SET_INT_ATTR, EKIV_ATTR_NOTICE_HANDLE, 0, kWnd));
    ASSERT_TRUE(support::WaitUntil([&] { return GetObjIntAttr(hCenter, EKIV_ATTR_NOTICE_HANDLE) == kWnd; }));

    const std::string bytes = Pattern(64 * 1024);
    auto download = [&](int seq) {
        media->SetDownload(bytes, 8192);
        const std::string path = dir.File("moved" + std::to_string(seq) + ".h264");
        const int h =
            (new CNetFileDownload(kWnd, addr.c_str(), DeviceFile("/idea0/m.h264", 64), path.c_str(), seq))
                ->GetHandle();
        Post(h, EMSG_START_PLAY);
        const int result = Result(EMSG_ON_DOWNLOAD_COMPLETE, seq, 30000).param1;
        EXPECT_TRUE(support::ReadFile(path) == bytes);
        return result;
    };
    EXPECT_EQ(download(91), 1);

    // The record goes, then the device; the download device sees its link end.
    center()->DelDevInfo(addr.c_str());
    emu->Stop();
    EXPECT_TRUE(
        sink.WaitFor([&](const SGot& g) { return g.id == EMSG_DEV_ON_DISCONNECT_UI && g.text == addr; }));

    // The device is back on another port, with a record that says so.
    sim.reset();
    media.reset();
    const int oldPort = emu->Port();
    devemu::Options opt;
    opt.bindAddr = addr;
    opt.port = 0;
    opt.channelNum = 4;
    emu = std::make_unique<devemu::DevEmu>(opt);
    media = std::make_unique<devemu::MediaSim>(*emu);
    sim = std::make_unique<devemu::ReqSim>(*emu);
    ASSERT_TRUE(emu->Start());
    ASSERT_NE(emu->Port(), oldPort);
    SDBDeviceInfo d = dev_test::Dev(addr.c_str(), "cam");
    d.nPort = emu->Port();
    center()->AddDevInfo(&d);

    EXPECT_EQ(download(92), 1);
    // Started at the first try, and nothing knocked at the default port.
    const std::vector<std::string> actions = Actions(DEVPTL_PLAY_REQ, "OPPlayBack");
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "DownloadStart"), 1);
    const int stray = accept(trap, nullptr, nullptr);
    EXPECT_LT(stray, 0) << "a connect to the default port";
    if (stray >= 0) close(stray);
    close(trap);
    PostMsg(hCenter, new XMSG(-1, EMSG_SYS_SET_INT_ATTR, EKIV_ATTR_NOTICE_HANDLE, 0, 0));
    EXPECT_TRUE(support::WaitUntil([&] { return GetObjIntAttr(hCenter, EKIV_ATTR_NOTICE_HANDLE) == 0; }));
}

}  // namespace
