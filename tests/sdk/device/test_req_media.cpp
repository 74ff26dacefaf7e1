// Media stream requests of a device object against the emulated device:
// live refusals (4002), playbacks replaced by a newer one of the same
// channel (4005), seeks by time (4050), downloads by file name (4035) and
// the requests that are not offered (4048, 5500).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

}  // namespace
