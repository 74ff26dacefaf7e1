// The players with recording objects in place of the device object, the
// decoder, the drawer and a media source (each answers as the test says),
// and a recording result sink for the screens: start, pause, play
// information, seeks, flow control, talk and the source protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/media/AudioPlayer.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/runtime/XObjTable.h"
#include "support/ClockSpeed.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace {

using support::CRecorder;
using support::SGot;

constexpr int kWnd = 0x7101;

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "CET-1", 1);
        tzset();
        InitXBase(4);
    }
    void TearDown() override {
        for (int h : {hPlayer, hDev, hDec, hDraw, hSrc})
            if (h > 0) DestroyObj(h);
    }

    int Post(int h, int id, int p1 = 0, int p2 = 0, int p3 = 0, int seq = 0, const char* text = nullptr,
             int sender = -1) {
        return PostMsg(h, new XMSG(sender, id, p1, p2, p3, nullptr, text, nullptr, seq));
    }
    SGot Result(int id, int seq) {
        SGot g;
        EXPECT_TRUE(screen.WaitIdSeq(id, seq, &g)) << "no result " << id << " seq " << seq;
        return g;
    }
    static SGot Nth(CRecorder& r, int id, int n) {
        SGot g;
        EXPECT_TRUE(r.WaitAll([&](const std::vector<SGot>& got) {
            int seen = 0;
            for (const SGot& m : got)
                if (m.id == id && seen++ == n) {
                    g = m;
                    return true;
                }
            return false;
        })) << "no message "
            << id << " #" << n;
        return g;
    }
    // Params of every |id| |r| got so far.
    static std::vector<std::vector<int>> Params(CRecorder& r, int id) {
        std::vector<std::vector<int>> out;
        for (const SGot& g : r.Got())
            if (g.id == id) out.push_back({g.param1, g.param2, g.param3});
        return out;
    }
    static std::vector<std::vector<int>> Sorted(std::vector<std::vector<int>> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Every message handled so far by |h|'s queue has been recorded once a
    // marker posted now has come through.
    static void Drain(CRecorder& r) {
        static int n = 0;
        const int id = 9000 + (++n % 500);
        PostMsg(r.GetHandle(), new XMSG(-1, id));
        EXPECT_TRUE(r.WaitId(id));
    }
    void Take(CMediaPlayer* p) { hPlayer = p->GetHandle(); }

    support::ResultSink screen;
    CRecorder& dev = *new CRecorder;
    CRecorder& dec = *new CRecorder;
    CRecorder& draw = *new CRecorder;
    CRecorder& src = *new CRecorder;
    int hDev = dev.GetHandle();
    int hDec = dec.GetHandle();
    int hDraw = draw.GetHandle();
    int hSrc = src.GetHandle();
    int hPlayer = 0;
};

TEST_F(PlayerTest, LiveStartPauseToggleInformationAndStop) {
    support::LogLines log;
    Take(new CRTMediaPlayer(2, 1, kWnd, hDev, hDec, hDraw, 0, 0));
    Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, 5);
    const SGot req = Nth(dev, EMSG_REAL_PLAY, 0);
    EXPECT_EQ(req.sender, hPlayer);
    EXPECT_EQ(req.param1, hDec);
    EXPECT_EQ(req.seq, 5);
    const int rec[6] = {2, 1, 0, 0, 0, 0};
    EXPECT_EQ(req.body, std::string(reinterpret_cast<const char*>(rec), sizeof rec));
    EXPECT_EQ(Nth(dec, EMSG_DEC_START, 0).param1, hDraw);
    EXPECT_EQ(Nth(dec, EMSG_SET_INFO_CHECK, 0).param1, 1);
    Nth(draw, EMSG_DRAW_START, 0);

    Post(hPlayer, EMSG_ON_MEDIA_START, 0, 2, 2, 5, "started", hDev);
    const SGot started = Result(EMSG_START_PLAY, 5);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.sender, hPlayer);
    EXPECT_EQ(started.text, "started");
    Result(EMSG_ON_BUFFER_BEGIN, 0);

    // -1 toggles: paused (2), then playing (1); the device, the decoder and
    // the drawer hear of each.
    Post(hPlayer, EMSG_PAUSE_PLAY, -1, 0, 0, 6);
    EXPECT_EQ(Result(EMSG_PAUSE_PLAY, 6).param1, 2);
    Post(hPlayer, EMSG_PAUSE_PLAY, -1, 0, 0, 7);
    EXPECT_EQ(Result(EMSG_PAUSE_PLAY, 7).param1, 1);
    Nth(draw, EMSG_PAUSE_PLAY, 1);
    Drain(dev);
    Drain(dec);
    // Queued at the head of each queue: a later one may overtake an earlier one.
    EXPECT_EQ(Sorted(Params(dev, EMSG_PAUSE_REAL_PLAY)),
              (std::vector<std::vector<int>>{{hPlayer, 0, 0}, {hPlayer, 1, 0}}));
    EXPECT_EQ(Sorted(Params(dec, EMSG_PAUSE_PLAY)), (std::vector<std::vector<int>>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(Sorted(Params(draw, EMSG_PAUSE_PLAY)), (std::vector<std::vector<int>>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(dec.Count(EMSG_CLEAR_FRAMES), 2);

    // A notice of an old sequence is only logged; the current one ends the
    // buffering and is reported (live view: every time).
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, 77, 0, 0, "old", hDec);
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, 1000, 1, 0, "now;bits=8;", hDec);
    const SGot info = Result(EMSG_ON_PLAY_INFO, 0);
    EXPECT_EQ(info.param2, 1000);
    EXPECT_EQ(info.text, "now;bits=8;");
    EXPECT_EQ(screen.Count(EMSG_ON_BUFFER_END), 1);
    EXPECT_EQ(screen.Count(EMSG_ON_PLAY_INFO), 1);
    EXPECT_TRUE(log.WaitFor("EMSG_ON_PLAY_INFO[1,0]"));

    // The connection notices of the device reach the screen with sequence 0.
    Post(hPlayer, EMSG_ON_PLAY_DISCONNECT, -11307, 0, 0, 3, "lost", hDev);
    const SGot lost = Result(EMSG_ON_PLAY_DISCONNECT, 0);
    EXPECT_EQ(lost.param1, -11307);
    EXPECT_EQ(lost.text, "lost");

    // Settings for the decoder go to it.
    SetObjIntAttr(hPlayer, EOA_PCM_SET_SOUND, 60);
    SetObjStrAttr(hPlayer, EDEC_ATTR_SERIAL, "0123456789abcdef");
    EXPECT_TRUE(dec.WaitFor([](const SGot& g) {
        return g.id == EMSG_SYS_SET_INT_ATTR && g.param1 == EOA_PCM_SET_SOUND && g.param3 == 60;
    }));
    EXPECT_TRUE(dec.WaitFor([](const SGot& g) {
        return g.id == EMSG_SYS_SET_STR_ATTR && g.param1 == EDEC_ATTR_SERIAL && g.text == "0123456789abcdef";
    }));

    // The hot-spot relay needs the direct hotspot login: nothing here.
    Post(hPlayer, EMSG_HOTSPOT_COMMAND, 0, 0, 0, 8);
    Drain(dev);

    DestroyObj(hPlayer);
    Drain(dev);
    EXPECT_EQ(Params(dev, EMSG_STOP_REAL_PLAY), (std::vector<std::vector<int>>{{hPlayer, 0, 0}}));
    EXPECT_EQ(dev.Count(EMSG_HOTSPOT_COMMAND), 0);
    EXPECT_FALSE(IsObjValid(hDec));
    EXPECT_FALSE(IsObjValid(hDraw));
    EXPECT_EQ(screen.Count(EMSG_HOTSPOT_COMMAND), 0);
}

TEST_F(PlayerTest, PauseBeforeTheStartAnswerPausesAgainAndStoppedIsNotAnswered) {
    Take(new CRTMediaPlayer(0, 0, kWnd, hDev, hDec, hDraw, 0, 0));
    Post(hPlayer, EMSG_PAUSE_PLAY, -1, 0, 0, 3);  // stopped: nothing
    Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, 4);
    Post(hPlayer, EMSG_PAUSE_PLAY, 1, 0, 0, 5);
    EXPECT_EQ(Result(EMSG_PAUSE_PLAY, 5).param1, 2);
    Post(hPlayer, EMSG_ON_MEDIA_START, 0, 0, 0, 4, "", hDev);
    EXPECT_EQ(Result(EMSG_START_PLAY, 4).param1, 0);
    Result(EMSG_ON_BUFFER_BEGIN, 0);
    Drain(dev);
    EXPECT_EQ(Params(dev, EMSG_PAUSE_REAL_PLAY),
              (std::vector<std::vector<int>>{{hPlayer, 1, 0}, {hPlayer, 1, 0}}));
    EXPECT_FALSE(screen.WaitIdSeq(EMSG_PAUSE_PLAY, 3, nullptr, 0));
}

TEST_F(PlayerTest, RefusedStartReportsClosesAndGoes) {
    support::ClockSpeed fast(20);
    Take(new CRTMediaPlayer(0, 0, kWnd, hDev, hDec, hDraw, 0, 0));
    Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, 4);
    Post(hPlayer, EMSG_ON_MEDIA_START, -11301, 0, 0, 4, "refused", hDev);
    const SGot r = Result(EMSG_START_PLAY, 4);
    EXPECT_EQ(r.param1, -11301);
    EXPECT_EQ(r.text, "refused");
    EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(hPlayer); }));
    EXPECT_FALSE(IsObjValid(hDec));
    EXPECT_FALSE(IsObjValid(hDraw));
    Drain(dev);
    EXPECT_EQ(Params(dev, EMSG_STOP_REAL_PLAY).size(), 1u);
    EXPECT_EQ(screen.Count(EMSG_ON_BUFFER_BEGIN), 0);
}

TEST_F(PlayerTest, TalkAnswersWith5111AndAFailureEndsThePlayerAtOnce) {
    struct Case {
        int result;
        bool ends;
    };
    for (const Case c : {Case{0, false}, Case{-11302, true}}) {
        SCOPED_TRACE(c.result);
        auto& device = *new CRecorder;
        auto& decoder = *new CRecorder;
        const int hd = device.GetHandle(), hc = decoder.GetHandle();
        const int h = (new CTalkPlayer(kWnd, hd, hc))->GetHandle();
        Post(h, EMSG_START_PLAY, 0, 0, 0, 11, nullptr, -1);
        EXPECT_EQ(Nth(device, EMSG_DEV_START_TALK, 0).param1, hc);
        Post(h, EMSG_ON_MEDIA_START, c.result, 255, 0, 11, "talk", hd);
        EXPECT_EQ(Result(EMSG_DEV_START_TALK, 11).param1, c.result);
        if (c.ends) {
            EXPECT_TRUE(support::WaitUntil([&] { return !IsObjValid(h) && !IsObjValid(hc); }));
        }
        DestroyObj(h);
        EXPECT_EQ(Nth(device, EMSG_DEV_STOP_TALK, 0).param1, kWnd);
        EXPECT_FALSE(IsObjValid(hc));
        EXPECT_EQ(screen.Count(EMSG_START_PLAY) + screen.Count(EMSG_ON_BUFFER_BEGIN), 0);
        DestroyObj(hd);
        screen.Clear();
    }
}

D264_AVI_FINDINFO Span() {
    D264_AVI_FINDINFO s{};
    s.nChannelN0 = 1;
    s.startTime = {2024, 3, 1, 10, 0, 0};
    s.endTime = {2024, 3, 1, 10, 10, 0};
    s.StreamType = 1;
    return s;
}

TEST_F(PlayerTest, ByTimePlaybackFlowControlSeeksAndInformation) {
    support::ClockSpeed fast(20);
    // The decoder's fill states, one per tick.
    std::mutex mu;
    std::vector<int> states = {0, 0, 2, 1, 1, 0};
    size_t next = 0;
    dec.m_hook = [&](XMSG* m) {
        if (m->id != EMSG_SOURCE_BUFFER_STATE) return;
        std::lock_guard<std::mutex> g(mu);
        const int s = next < states.size() ? states[next++] : 2;
        PostMsg(m->sender, new XMSG(hDec, EMSG_SOURCE_BUFFER_STATE, s, m->param2));
    };
    const D264_AVI_FINDINFO span = Span();
    Take(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, span));
    Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, 21);
    const SGot req = Nth(dev, EMSG_NET_TIME_PLAY, 0);
    EXPECT_EQ(req.param1, hDec);
    EXPECT_EQ(req.param2, hDec);
    EXPECT_EQ(req.body.size(), sizeof(D264_AVI_FINDINFO));
    Post(hPlayer, EMSG_ON_MEDIA_START, 0, 7, 0, 21, "", hDev);
    EXPECT_EQ(Result(EMSG_START_PLAY, 21).text,
              "length=0;beginTime=2024-03-01_10:00:00;endTime=2024-03-01_10:10:00;TotalTimes=601");

    // Flow: one hold and one release per change of the fill state.
    EXPECT_TRUE(support::WaitUntil(
        [&] { return dec.Count(EMSG_SOURCE_BUFFER_STATE) > static_cast<int>(states.size()); }));
    Drain(dev);
    EXPECT_EQ(Sorted(Params(dev, EMSG_PAUSE_PLAYBACK)),
              (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(Sorted(Params(dev, EMSG_SOURCE_BUFFER_STATE)),
              (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}));

    // A target past the span's end is refused without asking the device.
    Post(hPlayer, EMSG_SET_PLAY_TIME, 601, 0, 0, 22);
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 22).param1, EE_PARAM);
    // 90 s into the span: the device restarts there, the decoder holds its pictures.
    Post(hPlayer, EMSG_SET_PLAY_TIME, 90, 0, 0, 23);
    const SGot seek = Nth(dev, EMSG_SET_PLAY_TIME, 0);
    EXPECT_EQ(dev.Count(EMSG_SET_PLAY_TIME), 1);
    EXPECT_EQ(seek.param1, hDec);
    EXPECT_EQ(seek.seq, 23);
    D264_AVI_FINDINFO rec{};
    ASSERT_EQ(seek.body.size(), sizeof rec);
    memcpy(&rec, seek.body.data(), sizeof rec);
    EXPECT_EQ(rec.nChannelN0, 1);
    EXPECT_EQ(rec.StreamType, 1);
    EXPECT_EQ(DateTimeToSeconds(&rec.startTime), DateTimeToSeconds(&span.startTime) + 90);
    EXPECT_EQ(DateTimeToSeconds(&rec.endTime), DateTimeToSeconds(&span.endTime));
    auto pauseAttr = [&](int v) {
        return dec.WaitFor([v](const SGot& g) {
            return g.id == EMSG_SYS_SET_INT_ATTR && g.param1 == EDEC_ATTR_PAUSE && g.param3 == v;
        });
    };
    EXPECT_TRUE(pauseAttr(1));
    Post(hPlayer, EMSG_SOURCE_ON_SET_TIME, 0, 2, 0, 23, "", hDev);
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 23).param1, 0);
    EXPECT_TRUE(pauseAttr(0));
    const int seq = Nth(dec, EMSG_SET_INFO_CHECK, 1).param1;

    // The first notice after the seek is skipped; frames before the new
    // begin are not reported.
    const int begin = static_cast<int>(DateTimeToSeconds(&span.startTime)) + 90;
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, begin + 1, seq, 0, "a", hDec);
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, begin - 1, seq, 0, "b", hDec);
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, begin + 3, seq, 0, "c", hDec);
    const SGot info = Result(EMSG_ON_PLAY_INFO, 0);
    EXPECT_EQ(info.text, "c");
    EXPECT_EQ(info.param1, begin);
    EXPECT_EQ(info.param3, begin - 90 + 600);
    SPlayInfo pi{};
    EXPECT_EQ(GetObjAttr(hPlayer, EPLAYER_ATTR_PLAY_INFO, &pi), 0);
    EXPECT_EQ(pi.nCurTime, begin + 3);

    // Pause of a by-time playback names it and its stream type.
    Post(hPlayer, EMSG_PAUSE_PLAY, 1, 0, 0, 24);
    Result(EMSG_PAUSE_PLAY, 24);
    Post(hPlayer, EMSG_ON_PLAY_END, 0, 0, 0, 0, nullptr, hDec);
    Result(EMSG_ON_PLAY_END, 0);
    Drain(dev);
    EXPECT_EQ(Params(dev, EMSG_PAUSE_PLAYBACK).back(), (std::vector<int>{0, EMSG_STOP_TIME_PLAY, 1}));
    DestroyObj(hPlayer);
    Drain(dev);
    EXPECT_EQ(Params(dev, EMSG_STOP_TIME_PLAY), (std::vector<std::vector<int>>{{2, 1, 1}}));
}

// A seek by time: the device answers the stop of the running playback
// (4023), then the restart at the new time (4051). A restart that plays
// leaves the playback not ended; a refused one leaves it ended.
TEST_F(PlayerTest, SeekRestartDecidesWhetherThePlaybackHasEnded) {
    const struct {
        int restart;
        int ended;
    } cases[] = {{0, 0}, {-11301, 1}};
    int seq = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restart);
        Take(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, Span()));
        auto ended = [&] {
            SPlayInfo info{};
            EXPECT_EQ(GetObjAttr(hPlayer, EPLAYER_ATTR_PLAY_INFO, &info), 0);
            return info.nEnded;
        };
        Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, ++seq);
        Post(hPlayer, EMSG_ON_MEDIA_START, 0, 7, 0, seq, "", hDev);
        Result(EMSG_START_PLAY, seq);
        EXPECT_EQ(ended(), 0);
        Post(hPlayer, EMSG_SET_PLAY_TIME, 90, 0, 0, ++seq);
        Post(hPlayer, EMSG_ON_MEDIA_STOP, 0, 0, 0, seq, nullptr, hDev);
        Post(hPlayer, EMSG_SOURCE_ON_SET_TIME, c.restart, 2, 0, seq, "", hDev);
        EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, seq).param1, c.restart);
        EXPECT_EQ(ended(), c.ended);
        DestroyObj(hPlayer);
        hPlayer = 0;
    }
}

TEST_F(PlayerTest, ByFilePlaybackRangeTextPositionSeekAndStop) {
    D264_AVI_FILE_DATA file{};
    file.ch = 3;
    file.size = 400;  // KB, reported as stored
    file.StreamType = 1;
    file.stBeginTime = {2024, 3, 1, 5, 10, 0, 0, 0};
    file.stEndTime = {2024, 3, 1, 5, 10, 1, 0, 0};
    Take(new CNetFilePlayer(kWnd, hDev, hDec, hDraw, file));
    Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, 31);
    EXPECT_EQ(Nth(dev, EMSG_NET_FILE_PLAY, 0).body.size(), sizeof file);
    Post(hPlayer, EMSG_ON_MEDIA_START, 0, 1, 0, 31, "", hDev);
    EXPECT_EQ(Result(EMSG_START_PLAY, 31).text,
              "length=400;beginTime=2024-03-01_10:00:00;endTime=2024-03-01_10:01:00;TotalTimes=61");

    // A position seek is answered at once, and again with the device's answer.
    Post(hPlayer, EMSG_SOURCE_SEEK_POS, 40, 0, 0, 32);
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_POS, 32).param1, 0);
    EXPECT_EQ(Nth(dev, EMSG_SOURCE_SEEK_POS, 0).param1, 40);
    Post(hPlayer, EMSG_SOURCE_ON_SEEK_POS, EE_FAILED, 40, 0, 32, "", hDev);
    EXPECT_TRUE(screen.WaitFor(
        [](const SGot& g) { return g.id == EMSG_ON_SEEK_TO_POS && g.seq == 32 && g.param1 == EE_FAILED; }));
    // A by-file playback has no span: a time seek is refused.
    Post(hPlayer, EMSG_SET_PLAY_TIME, 5, 0, 0, 33);
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 33).param1, EE_PARAM);
    Post(hPlayer, EMSG_PAUSE_PLAY, 1, 0, 0, 34);
    Result(EMSG_PAUSE_PLAY, 34);
    DestroyObj(hPlayer);
    Drain(dev);
    EXPECT_EQ(Params(dev, EMSG_PAUSE_PLAYBACK), (std::vector<std::vector<int>>{{0, EMSG_STOP_FILE_PLAY, 0}}));
    EXPECT_EQ(Params(dev, EMSG_STOP_FILE_PLAY), (std::vector<std::vector<int>>{{40, 3, 1}}));
    EXPECT_EQ(dev.Count(EMSG_SET_PLAY_TIME), 0);
}

TEST_F(PlayerTest, SourcePlayerOpensSeeksAndClosesItsSource) {
    Take(new CLocalFilePlayer(kWnd, hSrc, hDec, hDraw));
    Post(hPlayer, EMSG_START_PLAY, 0, 0, 0, 41);
    EXPECT_EQ(Nth(src, EMSG_START_GET_DATA, 0).sender, hPlayer);
    Post(hPlayer, EMSG_START_GET_DATA, 0, 1000, 2000, 41, "clip", hSrc);
    EXPECT_EQ(Result(EMSG_START_PLAY, 41).text, "clip");
    // Frames before the begin time are not reported.
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, 999, 1, 0, "early", hDec);
    Post(hPlayer, EMSG_ON_PLAY_INFO, 0, 1500, 1, 0, "mid", hDec);
    const SGot info = Result(EMSG_ON_PLAY_INFO, 0);
    EXPECT_EQ(info.text, "mid");
    EXPECT_EQ(info.param1, 1000);
    EXPECT_EQ(info.param3, 2000);

    // The seek goes to the source as asked; a source that cannot seek
    // answers with the request's own id, which is an answer, not a new seek.
    Post(hPlayer, EMSG_SOURCE_SEEK_POS, 30, 0, 0, 42);
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_POS, 42).param1, 0);
    EXPECT_EQ(Nth(src, EMSG_SOURCE_SEEK_POS, 0).param1, 30);
    Post(hPlayer, EMSG_SOURCE_SEEK_POS, EE_NOT_SUPPORTED, 0, 0, 42, "", hSrc);
    EXPECT_TRUE(screen.WaitFor([](const SGot& g) {
        return g.id == EMSG_ON_SEEK_TO_POS && g.seq == 42 && g.param1 == EE_NOT_SUPPORTED;
    }));
    // Time seeks: in p1 (>= 1) or in p2.
    Post(hPlayer, EMSG_SET_PLAY_TIME, 5, 7, 0, 43);
    Post(hPlayer, EMSG_SET_PLAY_TIME, 0, 1234, 0, 44);
    EXPECT_EQ(Nth(src, EMSG_SET_PLAY_TIME, 0).param1, 5);
    EXPECT_EQ(Nth(src, EMSG_SET_PLAY_TIME, 0).param2, 7);
    EXPECT_EQ(Nth(src, EMSG_SET_PLAY_TIME_ABSOLUTE, 0).param1, 1234);
    Post(hPlayer, EMSG_SOURCE_ON_SET_TIME, 0, 0, 0, 44, "", hSrc);
    EXPECT_EQ(Result(EMSG_ON_SEEK_TO_TIME, 44).param1, 0);
    Post(hPlayer, EMSG_SOURCE_SET_KIND, 3);
    EXPECT_EQ(Nth(src, EMSG_SOURCE_SET_KIND, 0).param1, 3);
    DestroyObj(hPlayer);
    Nth(src, EMSG_SOURCE_CLOSE2, 0);
    Drain(src);
    EXPECT_EQ(src.Count(EMSG_SOURCE_SEEK_POS), 1);
    EXPECT_EQ(src.Count(EMSG_SOURCE_CLOSE2), 1);
    EXPECT_FALSE(IsObjValid(hDec));
}

}  // namespace
