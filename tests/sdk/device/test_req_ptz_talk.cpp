// PTZ, talk, option and upgrade requests of a device object against the
// emulated device: PTZ commands (5105), talk audio checked by the device's
// own A-law decoder (5111-5113), the options (5122: snapshot, transparent
// serial channel, free commands) and the firmware upgrade (5119, 4041).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/device/DevPTZ.h"
#include "test_req_util.h"

using namespace req_test;

namespace {

using PtzTalkTest = ReqTest;

// Builds the payload of an option request: the record, then the data bytes directly behind it.
// nDataLen is taken from the text, so record and payload agree unless a test patches the record
// afterwards. Members not set here are zero. The callers put the same type in p3 of the posted
// message, while p3 of the record is a separate value.
std::string Option(int type, int p1, int p2, int p3, int seq, const std::string& data = "") {
    SDevOption o{};
    o.hReceiver = kWnd;
    o.nType = type;
    o.p1 = p1;
    o.p2 = p2;
    o.p3 = p3;
    o.nDataLen = static_cast<int>(data.size());
    o.nSeq = seq;
    return Bytes(o) + data;
}

TEST_F(PtzTalkTest, PtzCommandsReachTheDevice) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // The session's answer goes to the request's reply handle.
    auto* answers = new support::CRecorder();
    const int hAnswers = answers->GetHandle();
    // The third member tells start from stop: the checks below expect Preset 65535 for 0 and -1
    // for 1. Channel 1 is used for the first two so that a channel lost on the way would not pass
    // as the default 0.
    SDevPTZRequest start{1, EPTZ_UP, 0, 4};
    SDevPTZRequest stop{1, EPTZ_UP, 1, 4};
    SDevPTZRequest zoom{0, EPTZ_ZOOM_TILE, 0, 2};
    Request(EMSG_DEV_PTZ_CONTROL, 0, 0, 0, "", Bytes(start), 301, hAnswers);
    Request(EMSG_DEV_PTZ_CONTROL, 0, 0, 0, "", Bytes(stop), 302);
    Request(EMSG_DEV_PTZ_CONTROL, 0, 0, 0, "", Bytes(zoom), 303);
    // Posting does not wait for the device, so the packets are counted in before they are read.
    // The indexes below rely on them arriving in the order posted.
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_PTZ_REQ, 3, 10000));
    std::vector<devemu::Packet> got = Received(DEVPTL_PTZ_REQ);
    ASSERT_EQ(got.size(), 3u);
    // Looks a key up in OPPTZControl first and then in its Parameter object, and gives numbers as
    // text so that one comparison serves both kinds. A missing key reads "-999". The result is a
    // copy, because the JSON tree is freed when the lambda returns.
    auto ptz = [&](size_t i, const char* key) {
        Json body(got[i].Text());
        const cJSON* op = body.Get("OPPTZControl");
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(op, key);
        if (!v) v = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(op, "Parameter"), key);
        return cJSON_IsString(v) ? std::string(v->valuestring) : std::to_string(v ? v->valueint : -999);
    };
    EXPECT_EQ(ptz(0, "Command"), "DirectionUp");
    EXPECT_EQ(ptz(0, "Channel"), "1");
    // The channel travels twice, in the JSON body and in the packet itself, and both must name it.
    EXPECT_EQ(got[0].channel, 1);
    EXPECT_EQ(ptz(0, "Step"), "4");
    EXPECT_EQ(ptz(0, "Preset"), "65535") << "moving";
    EXPECT_EQ(ptz(1, "Preset"), "-1") << "stopped";
    EXPECT_EQ(ptz(2, "Command"), "ZoomTile");
    support::SGot answer;
    ASSERT_TRUE(answers->WaitId(ECMD_PTZ_CONTROL, &answer));
    EXPECT_EQ(answer.param1, 0);
    DestroyObj(hAnswers);
}

TEST_F(PtzTalkTest, TalkFramesAreALawTheDeviceDecodes) {
    ASSERT_EQ(LoginByRead().param1, 1);
    auto* player = new support::CRecorder();
    const int hPlayer = player->GetHandle();
    Request(EMSG_DEV_START_TALK, hPlayer, 0, 0, "", "", 311, 0, hPlayer);
    support::SGot started;
    // Audio sent before the talk has started is dropped, as the next test shows, so the first
    // buffer must wait for this message.
    ASSERT_TRUE(
        player->WaitFor([](const support::SGot& g) { return g.id == EMSG_ON_MEDIA_START; }, &started));
    ASSERT_EQ(started.param1, 0);
    EXPECT_EQ(started.param2, 255);

    // A tone in five 640-byte buffers; buffers of another length are dropped.
    std::vector<int16_t> tone(5 * kTalkPcmBytes / 2);
    // Five buffers of 640 bytes make 1600 samples of 16 bits: 0.2 seconds of a 300 Hz sine at 8000
    // samples a second.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 300.0 * static_cast<double>(i) / 8000.0));
    // Sent ahead of the tone, so that if it got through, the frame count and the sample comparison
    // below would both fail.
    Request(EMSG_DEV_SEND_MEDIA_DATA, 600, 0, 0, "", std::string(600, '\x11'), 0, 0);
    for (int f = 0; f < 5; ++f) {
        // The cast binds before the addition, so the offset counts bytes: buffer 2 starts at byte
        // 1280, which is sample 640.
        const std::string pcm(reinterpret_cast<const char*>(tone.data()) + f * kTalkPcmBytes, kTalkPcmBytes);
        Request(EMSG_DEV_SEND_MEDIA_DATA, kTalkPcmBytes, 0, 0, "", pcm, 0, 0);
    }
    // Each buffer becomes a frame of 8 header bytes and 320 A-law bytes, one per sample, so 5 *
    // 328 = 1640 bytes are awaited.
    ASSERT_TRUE(media->WaitTalkBytes(5 * kTalkFrameBytes, 10000));
    devemu::ReqSim::TalkCheck check = devemu::ReqSim::CheckTalk(media->TalkReceived());
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.frames, 5);
    ASSERT_EQ(check.pcm.size(), tone.size());
    // A-law is lossy: between 8192 and 16384 its steps are 512 wide, so a peak near 9000 may be
    // off by 256. The tolerance of 300 lies just above that.
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_NEAR(check.pcm[i], tone[i], 300) << "sample " << i;

    Request(EMSG_DEV_STOP_TALK, hPlayer, 0, 0, "", "", 312, 0);
    EXPECT_EQ(Result(EMSG_DEV_STOP_TALK, 312).param1, 0);
    DestroyObj(hPlayer);
}

TEST_F(PtzTalkTest, TalkAudioWithoutTalkIsDropped) {
    ASSERT_EQ(LoginByRead().param1, 1);
    Request(EMSG_DEV_SEND_MEDIA_DATA, kTalkPcmBytes, 0, 0, "", std::string(kTalkPcmBytes, '\0'), 0, 0);
    // A later request is answered only after the audio was handled.
    Request(EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "General.General", ConfigPayload(-1), 321);
    Result(EMSG_DEV_GET_CONFIG_JSON, 321);
    EXPECT_EQ(media->TalkReceived().size(), 0u);
    EXPECT_EQ(Received(DEVPTL_TALK_CU_PU_DATA).size(), 0u);
}

TEST_F(PtzTalkTest, SnapshotOnTheDeviceIsWrittenToTheFile) {
    support::TempDir dir;
    const std::string path = dir.File("snap.jpg");
    // The space after \xD8 also ends the hex escape, which would otherwise take in any hex digits
    // that follow.
    const std::string jpeg = "\xFF\xD8 snapshot bytes \xFF\xD9";
    sim->SetPicture(jpeg);
    ASSERT_EQ(LoginByRead().param1, 1);
    Request(EMSG_DEV_OPTION, 2, 0, 3, path, Option(3, 2, 0, 0, 331), 331);
    SGot r = Result(EMSG_DEV_OPTION, 331);
    EXPECT_EQ(r.param1, 0);
    EXPECT_EQ(r.param3, 3);
    // The file is read without a further wait, so it has to be complete by the time the result is
    // posted.
    EXPECT_EQ(support::ReadFile(path), jpeg);
    ASSERT_EQ(Received(DEVPTL_SNAP_REQ).size(), 1u);
    // The temporary Json lives until the end of the full expression, so the node is still valid
    // when valueint is read.
    EXPECT_EQ(
        cJSON_GetObjectItem(Json(Received(DEVPTL_SNAP_REQ)[0].Text()).Get("OPSNAP"), "Channel")->valueint, 2);
}

TEST_F(PtzTalkTest, SerialChannelOpenWriteAndClose) {
    ASSERT_EQ(LoginByRead().param1, 1);
    // Differs from kWnd, so the echo check can tell the serial-data receiver from the screen that
    // gets the results.
    const int hSerialData = 0x7002;

    // Writing before the channel is open.
    Request(EMSG_DEV_OPTION, 0, 0, 8, "", Option(8, 0, 0, 0, 341, "early"), 341);
    SGot early = Result(EMSG_DEV_OPTION, 341);
    EXPECT_EQ(early.param1, EE_SERIAL_CLOSED);
    EXPECT_EQ(early.param3, 8);

    Request(EMSG_DEV_OPTION, 0, hSerialData, 5, "", Option(5, 0, hSerialData, 0, 342), 342);
    SGot opened = Result(EMSG_DEV_OPTION, 342);
    EXPECT_EQ(opened.param1, 0);
    EXPECT_EQ(opened.param3, 5);
    EXPECT_TRUE(sim->SerialOpen());

    Request(EMSG_DEV_OPTION, 0, 0, 8, "", Option(8, 0, 0, 0, 343, "hello serial"), 343);
    SGot wrote = Result(EMSG_DEV_OPTION, 343);
    EXPECT_EQ(wrote.param1, 0);
    EXPECT_EQ(wrote.param3, 8);
    EXPECT_EQ(sim->SerialWritten(), "hello serial");
    // The device echoes what it received; the echo reaches the serial-data receiver.
    SGot echo = Result(EMSG_ON_TRANS_COM_DATA, 0);
    EXPECT_EQ(echo.hWnd, hSerialData);
    EXPECT_EQ(echo.param1, static_cast<int>(strlen("hello serial")));

    Request(EMSG_DEV_OPTION, 0, 0, 6, "", Option(6, 0, 0, 0, 344), 344);
    // The close reports EE_FAILED although the channel does close, so its effect is polled on the
    // device instead of being read from the result.
    EXPECT_EQ(Result(EMSG_DEV_OPTION, 344).param1, EE_FAILED) << "answered at once";
    EXPECT_TRUE(support::WaitUntil([&] { return !sim->SerialOpen(); }));
    Request(EMSG_DEV_OPTION, 0, 0, 8, "", Option(8, 0, 0, 0, 345, "late"), 345);
    EXPECT_EQ(Result(EMSG_DEV_OPTION, 345).param1, EE_SERIAL_CLOSED);
}

TEST_F(PtzTalkTest, FreeCommandsAndOptionsNotOffered) {
    ASSERT_EQ(LoginByRead().param1, 1);
    const std::string cmd = R"({"Name": "OPMachine", "OPMachine": {"Action": "Reboot"}})";
    Request(EMSG_DEV_OPTION, DEVPTL_SYS_MANAGER_REQ, 0, 9, "OPMachine",
            Option(9, DEVPTL_SYS_MANAGER_REQ, 0, 1000, 351, cmd), 351);
    SGot r = Result(EMSG_DEV_OPTION, 351);
    EXPECT_EQ(r.param1, 0);
    EXPECT_EQ(r.param3, 9);
    EXPECT_EQ(r.text, "OPMachine");
    ASSERT_EQ(Received(DEVPTL_SYS_MANAGER_REQ).size(), 1u);
    EXPECT_EQ(Json(Received(DEVPTL_SYS_MANAGER_REQ)[0].Text()).Str("Name"), "OPMachine");

    // With p2 2 the device's Ret itself; a Ret outside 0-100 fails.
    Request(EMSG_DEV_OPTION, DEVPTL_SYS_MANAGER_REQ, 2, 10, "OPMachine",
            Option(10, DEVPTL_SYS_MANAGER_REQ, 2, 1000, 352, cmd), 352);
    SGot ret = Result(EMSG_DEV_OPTION, 352);
    EXPECT_EQ(ret.param1, 100);
    EXPECT_EQ(ret.param2, 2);
    // 101 is the first value above the accepted range. The setting stays for the rest of this
    // test; the next test gets a new emulated device.
    emu->SetRet(DEVPTL_SYS_MANAGER_REQ, 101);
    Request(EMSG_DEV_OPTION, DEVPTL_SYS_MANAGER_REQ, 0, 9, "OPMachine",
            Option(9, DEVPTL_SYS_MANAGER_REQ, 0, 1000, 353, cmd), 353);
    EXPECT_EQ(Result(EMSG_DEV_OPTION, 353).param1, EE_FAILED);

    // The sequence number carries the type, 361 for type 1 up to 402 for type 42, so each result
    // is matched to its own request. Type 10 would collide with the 370 used below.
    for (int type : {1, 2, 4, 7, 42}) {
        Request(EMSG_DEV_OPTION, 0, 0, type, "", Option(type, 0, 0, 0, 360 + type), 360 + type);
        SGot no = Result(EMSG_DEV_OPTION, 360 + type);
        EXPECT_EQ(no.param1, EE_FAILED) << type;
        EXPECT_EQ(no.param3, type);
    }

    // A data length beyond the payload is refused, never read.
    std::string bad = Option(9, DEVPTL_SYS_MANAGER_REQ, 0, 1000, 370, "{}");
    SDevOption o;
    // The record is copied out, changed and copied back, since the string's buffer need not be
    // aligned for it. It then claims 4096 data bytes where only the two of "{}" follow.
    memcpy(&o, bad.data(), sizeof o);
    o.nDataLen = 4096;
    memcpy(bad.data(), &o, sizeof o);
    Request(EMSG_DEV_OPTION, DEVPTL_SYS_MANAGER_REQ, 0, 9, "OPMachine", bad, 370);
    EXPECT_EQ(Result(EMSG_DEV_OPTION, 370).param1, EE_PARAM);
}

TEST_F(PtzTalkTest, UpgradeByTheUpgradeObjectsFile) {
    ASSERT_EQ(LoginByRead().param1, 1);
    const int hUpgrade = center()->GetUpgradeObj(0);
    ASSERT_GT(hUpgrade, 0);
    // The upgrade object is shared by the tests of this process and its list only grows, so new
    // ids are found relative to this count.
    const size_t before = UpgradeObjIds().size();

    // No version from the device: the upgrade object fetches the file.
    Request(EMSG_DEV_START_UPGRADE, 0, 0, 0, "", "", 381);
    ASSERT_TRUE(support::WaitUntil([&] { return UpgradeObjIds().size() > before; }));
    EXPECT_EQ(UpgradeObjIds()[before], EMSG_UPGRADE_FILE);

    // Plays the upgrade object's part by posting its file state to the device object. The default
    // target -2 stands for hUpgrade, which leaves 0 free to mean that no receiver is named. The
    // own reference keeps the message alive until posting is done.
    auto state = [&](int param1, const char* text = "", int target = -2) {
        if (target == -2) target = hUpgrade;
        auto* m = new XMSG(hUpgrade, EMSG_UPGRADE_FILE, param1, 0, 0, nullptr, text, nullptr, 0, target);
        m->AddRef();
        PostMsg(hDev, m);
        m->Release();
    };
    // Waits for at least n progress reports, then returns every one recorded since the test began,
    // in order. Indexes therefore stay stable between calls: p[0] is the 37 percent report and
    // p[1] the next one.
    auto progress = [&](size_t n) {
        EXPECT_TRUE(
            support::WaitUntil([&] { return sink.Count(EMSG_DEV_UPGRADE_PROGRESS) >= static_cast<int>(n); }));
        std::vector<SGot> out;
        for (const SGot& x : sink.Got())
            if (x.id == EMSG_DEV_UPGRADE_PROGRESS) out.push_back(x);
        return out;
    };

    // Download progress: reported, and the object is asked again a second later.
    std::vector<SGot> p;
    {
        // At 20 times the speed the one-second pause before the object is asked again takes about
        // 50 ms.
        support::ClockSpeed fast(20.0);
        state(37);
        p = progress(1);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].param1, 1);
        EXPECT_EQ(p[0].param2, 37);
        EXPECT_EQ(p[0].hWnd, kWnd);
        ASSERT_TRUE(support::WaitUntil([&] { return UpgradeObjIds().size() >= before + 2; }));
        EXPECT_EQ(UpgradeObjIds()[before + 1], EMSG_UPGRADE_FILE);
    }

    // The file is there: the device gets it block by block.
    support::TempDir dir;
    const std::string firmware = dir.File("fw.bin");
    std::string bytes(70000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, so a lost or
    // doubled byte shifts the rest and shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    support::WriteFile(firmware, bytes);
    state(100, firmware.c_str(), 0);
    ASSERT_TRUE(media->WaitUpgradeDone(10000));
    EXPECT_EQ(media->UpgradeData(), bytes);
    p = progress(2);
    EXPECT_EQ(p[1].param1, 1);
    EXPECT_EQ(p[1].param2, 100) << "told at once when the 4041 names no receiver";
    // Each block the device took is told as step 2 with the share sent so far.
    EXPECT_TRUE(support::WaitUntil([&] {
        // The number of step 2 reports depends on how many blocks are sent, so the whole list is
        // searched on each poll instead of using a fixed index.
        for (const SGot& x : progress(3))
            if (x.param1 == 2 && x.param2 > 0 && x.param2 <= 100) return true;
        return false;
    }));
    // The device's own progress after the last block ends with step 10.
    EXPECT_TRUE(support::WaitUntil([&] {
        // The zero in param2 sets this end apart from the 200 and -5 reports below, which also
        // carry step 10.
        for (const SGot& x : progress(3))
            if (x.param1 == 10 && x.param2 == 0) return true;
        return false;
    }));

    // End and failure states.
    state(200);
    // The failure goes last because the final check reads the state it leaves behind.
    state(-5);
    EXPECT_TRUE(support::WaitUntil([&] {
        bool end = false, failed = false;
        for (const SGot& x : progress(1)) {
            end = end || (x.param1 == 10 && x.param2 == 200);
            failed = failed || (x.param1 == 10 && x.param2 == -5);
        }
        return end && failed;
    }));
    // The member is read on the device object's own worker, so this runs after the handling of the
    // failed state rather than alongside it.
    ASSERT_TRUE(dev->Run([](CDeviceProbe& d) {
        EXPECT_EQ(d.hUpgradeUser(), 0) << "a failed file clears the upgrade receiver";
    }));
}

}  // namespace
