// Media stream requests of a device object against the emulated device:
// live refusals (4002), playbacks replaced by a newer one of the same
// channel (4005), seeks by time (4050), downloads by file name (4035) and
// the requests that are not offered (4048, 5500).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/net/DssChannel.h"
#include "support/ClockSpeed.h"
#include "test_req_util.h"

using namespace req_test;

namespace {

using support::CRecorder;
using support::SGot;

class MediaTest : public ReqTest {
protected:
    void TearDown() override {
        ReqTest::TearDown();
        for (CRecorder* s : sinks) DestroyObj(s->GetHandle());
        sinks.clear();
    }

    // A recording object standing for a player, a receiver or a download object.
    CRecorder* NewSink() {
        sinks.push_back(new CRecorder());
        return sinks.back();
    }

    static SGot WaitId(CRecorder* s, int id) {
        SGot g{};
        EXPECT_TRUE(s->WaitId(id, &g)) << "no message " << id;
        return g;
    }

    // "Action" and a member of "OPPlayBack" (or its "Parameter") of the
    // playback requests the device received, in order.
    std::vector<std::string> PlayBack(const char* key, bool parameter = false) {
        std::vector<std::string> out;
        for (const devemu::Packet& p : Received(DEVPTL_PLAY_REQ)) {
            Json body(p.Text());
            const cJSON* op = body.Get("OPPlayBack");
            if (parameter) op = cJSON_GetObjectItemCaseSensitive(op, "Parameter");
            const cJSON* v = cJSON_GetObjectItemCaseSensitive(op, key);
            out.push_back(cJSON_IsString(v) ? v->valuestring : "");
        }
        return out;
    }

    std::vector<CRecorder*> sinks;
};

D264_AVI_FILE_DATA File(int channel, const char* name) {
    D264_AVI_FILE_DATA f{};
    f.ch = channel;
    snprintf(f.sFileName, sizeof f.sFileName, "%s", name);
    f.stBeginTime = {2024, 3, 1, 0, 10, 0, 0, 0};
    f.stEndTime = {2024, 3, 1, 0, 10, 1, 0, 0};
    return f;
}

D264_AVI_FINDINFO Span(int channel, int fromMinute, int toMinute) {
    D264_AVI_FINDINFO f{};
    f.nChannelN0 = channel;
    f.startTime = {2024, 3, 1, 10, fromMinute, 0};
    f.endTime = {2024, 3, 1, 10, toMinute, 0};
    return f;
}

TEST_F(MediaTest, LiveMainStreamOverARelayIsRefused) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // The link kind a relay login leaves (the emulated device is reached directly).
    ASSERT_TRUE(dev->Run([](CDeviceProbe& d) { d.nNetType() = 1; }));
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{0, 0}), 0, 0, h);
    EXPECT_EQ(WaitId(player, EMSG_ON_MEDIA_START).param1, EE_RELAY_MAIN_STREAM);

    // The extra stream goes.
    player->Clear();
    Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), 0, 0, h);
    SGot started = WaitId(player, EMSG_ON_MEDIA_START);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.param3, 1) << "link kind";
    ASSERT_EQ(Received(DEVPTL_MONITOR_REQ).size(), 1u);
    Json body(Received(DEVPTL_MONITOR_REQ)[0].Text());
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(body.Get("OPMonitor"), "Parameter"), "StreamType")
                     ->valuestring,
                 "Extra1");
}

TEST_F(MediaTest, LiveMainStreamThroughDssNeedsTheChannel) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // A device reached over peer to peer whose media can come through DSS.
    ASSERT_TRUE(dev->Run([](CDeviceProbe& d) { d.nNetType() = 0; }));
    Cloud().dss = 1;
    Cloud().dssChannel = 0;
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{1, 0}), 0, 0, h);
    EXPECT_EQ(WaitId(player, EMSG_ON_MEDIA_START).param1, EE_DSS_CHANNEL_DOWN);
    EXPECT_EQ(Received(DEVPTL_MONITOR_REQ).size(), 0u);
}

TEST_F(MediaTest, SecondPlaybackOfAChannelReplacesTheFirst) {
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* playerA = NewSink();
    CRecorder* receiverA = NewSink();
    CRecorder* playerB = NewSink();
    CRecorder* receiverB = NewSink();
    const char* name = "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264";
    Request(EMSG_NET_FILE_PLAY, playerA->GetHandle(), receiverA->GetHandle(), 0, "", Bytes(File(0, name)), 0,
            0, playerA->GetHandle());
    EXPECT_EQ(WaitId(playerA, EMSG_ON_MEDIA_START).param1, 0);
    // The recording has come to its end on the device's one playback link.
    EXPECT_TRUE(playerA->WaitFor([](const SGot& g) { return g.id == ECMD_MEDIA_DATA && g.param3 == -1; }));
    Request(EMSG_NET_FILE_PLAY, playerB->GetHandle(), receiverB->GetHandle(), 0, "", Bytes(File(0, name)), 0,
            0, playerB->GetHandle());
    WaitId(receiverA, EMSG_SOURCE_DATA_END);
    EXPECT_EQ(WaitId(playerB, EMSG_ON_MEDIA_START).param1, 0);
    EXPECT_EQ(receiverB->Got().size(), 0u);
    std::vector<std::string> files = PlayBack("FileName", true);
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(files[0], name);
    EXPECT_EQ(PlayBack("PlayMode", true)[0], "ByName");
}

TEST_F(MediaTest, SeekByTimeStopsThenStartsTheNewSpan) {
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* player = NewSink();
    CRecorder* receiver = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_NET_TIME_PLAY, h, receiver->GetHandle(), 0, "", Bytes(Span(0, 0, 59)), 0, 0, h);
    EXPECT_EQ(WaitId(player, EMSG_ON_MEDIA_START).param1, 0);
    Request(EMSG_SET_PLAY_TIME, h, receiver->GetHandle(), 0, "", Bytes(Span(0, 30, 59)), 0, 0, h);
    SGot seek = WaitId(player, 4051);
    EXPECT_EQ(seek.param1, 0);
    EXPECT_EQ(seek.param2, 2);
    // The answer may come before the device has logged the new start.
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_PLAY_REQ, 3, 10000));
    EXPECT_EQ(PlayBack("Action"), (std::vector<std::string>{"Start", "Stop", "Start"}));
    std::vector<std::string> starts = PlayBack("StartTime");
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], "2024-03-01 10:00:00");
    EXPECT_EQ(starts[2], "2024-03-01 10:30:00");
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        ASSERT_EQ(d.mapPlayBack().count(static_cast<uint64_t>(h)), 1u);
        EXPECT_EQ(d.mapPlayBack()[static_cast<uint64_t>(h)]->nState, 2);
    }));
}

TEST_F(MediaTest, DownloadByFileTakesItsTimesFromTheName) {
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* download = NewSink();
    const int h = download->GetHandle();
    const char* name = "/idea0/2015-10-20/001/10.05.07-10.20.30[M][@400][0].h264";
    Request(EMSG_FILE_DWONLOAD, 0, 0, 0, "", Bytes(File(0, name)), 401, 0, h);
    SGot started = WaitId(download, EMSG_ON_MEDIA_START);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.param2, 1);
    EXPECT_EQ(PlayBack("Action")[0], "DownloadStart");
    EXPECT_EQ(PlayBack("StartTime")[0], "2015-10-20 10:05:07");
    EXPECT_EQ(PlayBack("EndTime")[0], "2015-10-20 10:20:30");
    EXPECT_EQ(PlayBack("FileName", true)[0], name);
}

TEST_F(MediaTest, SeekByPositionAndSpeedAreNotOfferedAndNeverLogIn) {
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_SOURCE_SEEK_POS, 55, 0, 0, "", "", 0, 0, h);
    Request(EMSG_SET_PLAY_SPEED, 66, 0, 0, "", "", 0, 0, h);
    SGot seek = WaitId(player, EMSG_SOURCE_ON_SEEK_POS);
    EXPECT_EQ(seek.param1, EE_FAILED);
    EXPECT_EQ(seek.param2, 55);
    SGot speed = WaitId(player, EMSG_ON_SET_PLAY_SPEED);
    EXPECT_EQ(speed.param1, EE_FAILED);
    EXPECT_EQ(speed.param2, 66);
    EXPECT_EQ(emu->AcceptedCount(), 0);
}

TEST_F(MediaTest, LoggedOutPlaybackAnswersTheLoginResult) {
    emu->SetRet(DEVPTL_LOGIN_REQ, 203);
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_NET_FILE_PLAY, h, h, 0, "", Bytes(File(0, "/idea0/x")), 402, 0, h);
    SGot r = WaitId(player, EMSG_ON_MEDIA_START);
    EXPECT_EQ(r.param1, -11301);
    EXPECT_EQ(r.seq, 402);
    EXPECT_EQ(Received(DEVPTL_PLAY_REQ).size(), 0u);
}

// A start the device has not answered yet is superseded: by the restart a
// reconnect sends for the player's live stream, or by a second start of the
// same requester. The session answers the first at once as cancelled; that
// answer must neither end the entry the newer start owns nor reach the
// player. The player hears exactly one start result, the newer one's.
struct SSupersedeCase {
    const char* name;
    int media;       // ZIreRUV::MEDIA_* of the entry
    int deviceReq;   // the device's request id of the starts
    bool reconnect;  // superseded by the restart of a reconnect, else by a second start
};

class SupersededStartTest : public MediaTest, public ::testing::WithParamInterface<SSupersedeCase> {
protected:
    // Sends a start of the case's kind from |h| (live: the extra stream of
    // channel 0; playback and download: a file of channel 0).
    void Start(int h, int seq) {
        const char* file = "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264";
        switch (GetParam().media) {
            case ZIreRUV::MEDIA_MONITOR:
                Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), seq, 0, h);
                break;
            case ZIreRUV::MEDIA_PLAYBACK:
                Request(EMSG_NET_FILE_PLAY, h, receiver->GetHandle(), 0, "", Bytes(File(0, file)), seq, 0, h);
                break;
            default:
                Request(EMSG_FILE_DWONLOAD, 0, 0, 0, "", Bytes(File(0, file)), seq, 0, h);
                break;
        }
    }

    // Entries of |h| in the case's map, and whether the one there is started.
    void EntryOf(int h, size_t* count, bool* started) {
        ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
            const auto key = static_cast<uint64_t>(h);
            switch (GetParam().media) {
                case ZIreRUV::MEDIA_MONITOR:
                    *count = d.mapMedia().count(key);
                    *started = *count && d.mapMedia()[key].nStarted == 1;
                    break;
                case ZIreRUV::MEDIA_PLAYBACK:
                    *count = d.mapPlayBack().count(key);
                    *started = *count && d.mapPlayBack()[key]->nStarted == 1;
                    break;
                default:
                    *count = d.mapDownload().count(key);
                    *started = *count && d.mapDownload()[key]->nStarted == 1;
                    break;
            }
        }));
    }

    CRecorder* receiver = nullptr;
};

TEST_P(SupersededStartTest, PlayerHearsOnlyTheNewerStart) {
    const SSupersedeCase& c = GetParam();
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* player = NewSink();
    receiver = NewSink();
    const int h = player->GetHandle();

    // The device takes the first start and keeps its answer back.
    emu->SetSilent(c.deviceReq, true);
    Start(h, 501);
    ASSERT_TRUE(emu->WaitForRequests(c.deviceReq, 1, 15000));
    emu->SetSilent(c.deviceReq, false);
    if (c.reconnect)
        PostMsg(hDev, new XMSG(hDev, EMSG_RECONNECT));
    else
        Start(h, 502);

    SGot started = WaitId(player, EMSG_ON_MEDIA_START);
    EXPECT_EQ(started.param1, 0) << "the first start's cancelled answer reached the player";
    if (c.reconnect) {
        EXPECT_EQ(started.text, "Reconnect");
    } else {
        EXPECT_EQ(started.seq, 502);
    }
    // The cancelled answer came to the device object before the newer
    // start's answer, and the player's messages keep their order.
    EXPECT_EQ(player->Count(EMSG_ON_MEDIA_START), 1);
    size_t count = 0;
    bool isStarted = false;
    EntryOf(h, &count, &isStarted);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(isStarted);

    if (c.media == ZIreRUV::MEDIA_MONITOR) {
        // The entry is the restart's now: the player's stop ends it. The
        // player never paused, so the restart did not pause the stream
        // either (a pause would reach the device before the stop).
        Request(EMSG_STOP_REAL_PLAY, 0, 0, 0, "", "", 503, 0, h);
        EXPECT_EQ(WaitId(player, EMSG_ON_MEDIA_STOP).param1, 0);
        auto actions = [&] {
            std::vector<std::string> out;
            for (const devemu::Packet& p : Received(DEVPTL_MONITOR_REQ)) {
                Json body(p.Text());
                const cJSON* a = cJSON_GetObjectItemCaseSensitive(body.Get("OPMonitor"), "Action");
                out.push_back(cJSON_IsString(a) ? a->valuestring : "");
            }
            return out;
        };
        ASSERT_TRUE(support::WaitUntil([&] {
            std::vector<std::string> a = actions();
            return std::find(a.begin(), a.end(), "Stop") != a.end();
        }));
        std::vector<std::string> a = actions();
        EXPECT_EQ(std::count(a.begin(), a.end(), "Pause"), 0);
        EntryOf(h, &count, &isStarted);
        EXPECT_EQ(count, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, SupersededStartTest,
    ::testing::Values(
        SSupersedeCase{"LiveByReconnect", ZIreRUV::MEDIA_MONITOR, DEVPTL_MONITOR_REQ, true},
        SSupersedeCase{"LiveBySecondStart", ZIreRUV::MEDIA_MONITOR, DEVPTL_MONITOR_REQ, false},
        SSupersedeCase{"PlaybackBySecondStart", ZIreRUV::MEDIA_PLAYBACK, DEVPTL_PLAY_REQ, false},
        SSupersedeCase{"DownloadBySecondStart", ZIreRUV::MEDIA_DOWNLOAD, DEVPTL_PLAY_REQ, false}),
    [](const ::testing::TestParamInfo<SSupersedeCase>& i) { return std::string(i.param.name); });

// A stop and a new start of the same player in one turn of the device
// object: the stop's answer comes after the new start went out, and must
// leave the new start's entry, whose answer reaches the player.
TEST_F(MediaTest, LiveStopAnswerLeavesTheNextStartsEntry) {
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), 601, 0, h);
    ASSERT_EQ(WaitId(player, EMSG_ON_MEDIA_START).param1, 0);
    player->Clear();
    ASSERT_TRUE(dev->Run([&](CDeviceProbe&) {
        Request(EMSG_STOP_REAL_PLAY, 0, 0, 0, "", "", 602, 0, h);
        Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), 603, 0, h);
    }));
    EXPECT_EQ(WaitId(player, EMSG_ON_MEDIA_STOP).param1, 0);
    SGot started = WaitId(player, EMSG_ON_MEDIA_START);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.seq, 603);
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        ASSERT_EQ(d.mapMedia().count(static_cast<uint64_t>(h)), 1u);
        EXPECT_EQ(d.mapMedia()[static_cast<uint64_t>(h)].nStarted, 1);
    }));
}

// A stream the player paused is paused again once a reconnect restarted it;
// one it did not pause goes on playing (see SupersededStartTest).
TEST_F(MediaTest, RestartKeepsThePlayersPause) {
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    Request(EMSG_REAL_PLAY, h, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), 701, 0, h);
    ASSERT_EQ(WaitId(player, EMSG_ON_MEDIA_START).param1, 0);
    auto pauses = [&] {
        int n = 0;
        for (const devemu::Packet& p : Received(DEVPTL_MONITOR_REQ)) {
            Json body(p.Text());
            const cJSON* a = cJSON_GetObjectItemCaseSensitive(body.Get("OPMonitor"), "Action");
            n += cJSON_IsString(a) && std::string(a->valuestring) == "Pause";
        }
        return n;
    };
    Request(EMSG_PAUSE_REAL_PLAY, 0, 1, 0, "", "", 702, 0, h);
    ASSERT_TRUE(support::WaitUntil([&] { return pauses() == 1; }));
    // The stream was cut (as a lost link leaves it); the reconnect restarts it.
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) { d.mapMedia()[static_cast<uint64_t>(h)].nStarted = 0; }));
    player->Clear();
    PostMsg(hDev, new XMSG(hDev, EMSG_RECONNECT));
    SGot started = WaitId(player, EMSG_ON_MEDIA_START);
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.text, "Reconnect");
    EXPECT_TRUE(support::WaitUntil([&] { return pauses() == 2; })) << "the restarted stream was not paused";
}

// ---- starts asked of a logged-out object ----

// The link was lost after a good login (the object is logged out, its last
// login result is 0) or the last login failed: a media start is refused with
// a failure, never answered as started, and nothing goes to the device.
struct SLoggedOutCase {
    const char* name;
    int request;      // the start's request id
    int loginResult;  // the object's last login result
    int expected;
};

class LoggedOutStartTest : public MediaTest, public ::testing::WithParamInterface<SLoggedOutCase> {};

TEST_P(LoggedOutStartTest, AnswersAFailure) {
    const SLoggedOutCase& c = GetParam();
    ASSERT_EQ(LoginByRead().param1, 1);
    // The SDK clock stands nearly still: the pause after the last login keeps
    // the request from starting a login of its own (as it does right after a
    // lost link).
    support::ClockSpeed still(0.0001);
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        EXPECT_EQ(d.nLoginResult(), 0);
        d.hLogin() = 0;
        if (c.loginResult != 0) d.nLoginResult() = c.loginResult;
    }));
    CRecorder* player = NewSink();
    const int h = player->GetHandle();
    const char* file = "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264";
    switch (c.request) {
        case EMSG_REAL_PLAY:
            Request(c.request, h, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), 901, 0, h);
            break;
        case EMSG_NET_FILE_PLAY:
            Request(c.request, h, h, 0, "", Bytes(File(0, file)), 901, 0, h);
            break;
        case EMSG_NET_TIME_PLAY:
            Request(c.request, h, h, 0, "", Bytes(Span(0, 0, 59)), 901, 0, h);
            break;
        case EMSG_FILE_DWONLOAD:
            Request(c.request, 0, 0, 0, "", Bytes(File(0, file)), 901, 0, h);
            break;
        default:  // talk
            Request(c.request, h, 0, 0, "", "", 901, 0, h);
            break;
    }
    EXPECT_EQ(WaitId(player, EMSG_ON_MEDIA_START).param1, c.expected);
    // The device object has handled the request: nothing of it reached the device.
    ASSERT_TRUE(dev->Run([](CDeviceProbe&) {}));
    for (int id : {DEVPTL_MONITOR_REQ, DEVPTL_PLAY_REQ, DEVPTL_TALK_REQ})
        EXPECT_EQ(Received(id).size(), 0u) << id;
}

INSTANTIATE_TEST_SUITE_P(
    Media, LoggedOutStartTest,
    ::testing::Values(SLoggedOutCase{"LiveAfterLostLink", EMSG_REAL_PLAY, 0, EE_NO_CONNECT},
                      SLoggedOutCase{"PlaybackByFileAfterLostLink", EMSG_NET_FILE_PLAY, 0, EE_NO_CONNECT},
                      SLoggedOutCase{"PlaybackByTimeAfterLostLink", EMSG_NET_TIME_PLAY, 0, EE_NO_CONNECT},
                      SLoggedOutCase{"DownloadAfterLostLink", EMSG_FILE_DWONLOAD, 0, EE_NO_CONNECT},
                      SLoggedOutCase{"TalkAfterLostLink", EMSG_DEV_START_TALK, 0, EE_NO_CONNECT},
                      SLoggedOutCase{"LiveAfterFailedLogin", EMSG_REAL_PLAY, -11301, -11301},
                      SLoggedOutCase{"PlaybackAfterFailedLogin", EMSG_NET_FILE_PLAY, -11301, -11301}),
    [](const ::testing::TestParamInfo<SLoggedOutCase>& i) { return std::string(i.param.name); });

// ---- a playback start with a seek right behind it ----

// The seek stops the stream before the device answered the start: the
// player still hears the start's result, then the seek's, each with its own
// request's sequence.
class StartThenSeekTest : public MediaTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartThenSeekTest, BothRequestsAnsweredInOrder) {
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* player = NewSink();
    CRecorder* receiver = NewSink();
    const int h = player->GetHandle();
    const int r = receiver->GetHandle();
    const char* file = "/idea0/2024-03-01/001/10.00.00-10.59.00[M][@400][0].h264";
    // Both in one turn of the device object: no answer comes between them.
    ASSERT_TRUE(dev->Run([&](CDeviceProbe&) {
        if (GetParam() == EMSG_NET_FILE_PLAY)
            Request(EMSG_NET_FILE_PLAY, h, r, 0, "", Bytes(File(0, file)), 811, 0, h);
        else
            Request(EMSG_NET_TIME_PLAY, h, r, 0, "", Bytes(Span(0, 0, 59)), 811, 0, h);
        Request(EMSG_SET_PLAY_TIME, h, r, 0, "", Bytes(Span(0, 30, 59)), 812, 0, h);
    }));
    SGot seek = WaitId(player, EMSG_SOURCE_ON_SET_TIME);
    EXPECT_EQ(seek.param1, 0);
    EXPECT_EQ(seek.param2, 2);
    EXPECT_EQ(seek.seq, 812);
    std::vector<std::pair<int, int>> answers;  // id, seq
    for (const SGot& g : player->Got())
        if (g.id == EMSG_ON_MEDIA_START || g.id == EMSG_SOURCE_ON_SET_TIME) answers.emplace_back(g.id, g.seq);
    EXPECT_EQ(answers,
              (std::vector<std::pair<int, int>>{{EMSG_ON_MEDIA_START, 811}, {EMSG_SOURCE_ON_SET_TIME, 812}}));
    SGot started{};
    ASSERT_TRUE(player->WaitIdSeq(EMSG_ON_MEDIA_START, 811, &started, 0));
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.param2, 1);
    // The device plays the new span last (the first start may not have left
    // at all: the session drops a start its stop overtook on the way). The
    // answer may come before the device has logged the request.
    EXPECT_TRUE(support::WaitUntil([&] {
        std::vector<std::string> actions = PlayBack("Action");
        std::vector<std::string> starts = PlayBack("StartTime");
        return !actions.empty() && actions.back() == "Start" && starts.back() == "2024-03-01 10:30:00";
    }));

    // The player's stop later ends the playback: no start answer is left
    // owed to come after it.
    Request(EMSG_STOP_TIME_PLAY, 0, 0, 0, "", "", 813, 0, h);
    WaitId(player, EMSG_ON_MEDIA_STOP);
    EXPECT_EQ(player->Count(EMSG_ON_MEDIA_START), 1);
}

INSTANTIATE_TEST_SUITE_P(Media, StartThenSeekTest, ::testing::Values(EMSG_NET_FILE_PLAY, EMSG_NET_TIME_PLAY),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == EMSG_NET_FILE_PLAY ? "ByFile" : "ByTime");
                         });

// ---- DSS streams and the device link ----

// Stands in for the cloud layer's DSS media object: connect results are
// held until the test lets them go, or sent at once.
class CHeldDss : public ZIreRUV::INetMediaDss {
public:
    int Create(int, const ZIreRUV::SDssStreamInfo* info) override {
        std::lock_guard<std::mutex> l(mu);
        auto* result = new XMSG(-1, info->nConnectMsgId, 0, 0, 0, nullptr, nullptr, nullptr, info->nSeq);
        if (hold)
            held.emplace_back(info->hConnectReceiver, result);
        else
            PostMsg(info->hConnectReceiver, result);
        return ++last;
    }
    int SetPause(int, int) override { return 0; }
    void Destroy(int) override {}
    void Release() {
        std::vector<std::pair<int, XMSG*>> out;
        {
            std::lock_guard<std::mutex> l(mu);
            out.swap(held);
            hold = false;
        }
        for (auto& [to, msg] : out) PostMsg(to, msg);
    }
    size_t Held() {
        std::lock_guard<std::mutex> l(mu);
        return held.size();
    }
    std::mutex mu;
    bool hold = false;
    std::vector<std::pair<int, XMSG*>> held;
    int last = 5000;
};

// A device-link live stream and a DSS live stream of one device object; the
// device link is lost and comes back. The device-link stream is told and
// restarted over the new link; the DSS stream, started or still starting, is
// neither told nor restarted over the device link: its own answer reaches
// its player.
class DssAndLinkTest : public MediaTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DssAndLinkTest, LostLinkRestartsOnlyTheDeviceLinkStream) {
    const bool dssStarting = GetParam();
    // Channels outlive their session on the manager's threads: the stand-in
    // lives as long as the process.
    static CHeldDss* dss = new CHeldDss();
    ZIreRUV::SetNetMediaDss(dss);
    ASSERT_EQ(LoginByRead().param1, 1);
    CRecorder* linkPlayer = NewSink();
    CRecorder* dssPlayer = NewSink();
    const int hLink = linkPlayer->GetHandle();
    const int hDss = dssPlayer->GetHandle();
    Request(EMSG_REAL_PLAY, hLink, 0, 0, "", Bytes(SDevPlayRequest{0, 1}), 1001, 0, hLink);
    SGot linkStarted = WaitId(linkPlayer, EMSG_ON_MEDIA_START);
    ASSERT_EQ(linkStarted.param1, 0);
    EXPECT_NE(linkStarted.param3, 3);

    // Channel 1 through DSS (a device reached over peer to peer).
    ASSERT_TRUE(dev->Run([](CDeviceProbe& d) { d.nNetType() = 0; }));
    Cloud().dss = 1;
    Cloud().dssChannel = 1;
    {
        std::lock_guard<std::mutex> l(dss->mu);
        dss->hold = dssStarting;
    }
    Request(EMSG_REAL_PLAY, hDss, 0, 0, "", Bytes(SDevPlayRequest{1, 1}), 1002, 0, hDss);
    if (dssStarting) {
        ASSERT_TRUE(support::WaitUntil([&] { return dss->Held() == 1; }));
    } else {
        SGot started = WaitId(dssPlayer, EMSG_ON_MEDIA_START);
        ASSERT_EQ(started.param1, 0);
        EXPECT_EQ(started.param3, 3) << "link kind";
    }

    {
        support::ClockSpeed fast(10);  // the reconnect cycle's 5 s pause
        emu->DropLinks();
        EXPECT_EQ(WaitId(linkPlayer, EMSG_ON_PLAY_DISCONNECT).id, EMSG_ON_PLAY_DISCONNECT);
        SGot restarted;
        ASSERT_TRUE(linkPlayer->WaitFor(
            [](const SGot& g) { return g.id == EMSG_ON_MEDIA_START && g.text == "Reconnect"; }, &restarted,
            30000));
        EXPECT_EQ(restarted.param1, 0);
        EXPECT_NE(restarted.param3, 3) << "the device-link stream is no DSS stream";
    }
    if (dssStarting) dss->Release();
    // The DSS start's own answer, or none at all when it had started.
    SGot dssStarted = WaitId(dssPlayer, EMSG_ON_MEDIA_START);
    EXPECT_EQ(dssStarted.param1, 0);
    EXPECT_EQ(dssStarted.param3, 3);
    EXPECT_NE(dssStarted.text, "Reconnect");
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        ASSERT_EQ(d.mapMedia().count(static_cast<uint64_t>(hDss)), 1u);
        EXPECT_EQ(d.mapMedia()[static_cast<uint64_t>(hDss)].nStarted, 1);
    }));
    EXPECT_EQ(dssPlayer->Count(EMSG_ON_MEDIA_START), 1);
    EXPECT_EQ(dssPlayer->Count(EMSG_ON_PLAY_DISCONNECT), 0);
    // The device was never asked for channel 1.
    for (const devemu::Packet& p : Received(DEVPTL_MONITOR_REQ)) {
        Json body(p.Text());
        const cJSON* channel = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItem(body.Get("OPMonitor"), "Parameter"), "Channel");
        EXPECT_FALSE(cJSON_IsNumber(channel) && channel->valueint == 1) << p.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Media, DssAndLinkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "DssStillStarting" : "DssStarted");
                         });

}  // namespace
