// Player functions through the function API: the group each play function
// builds (creation order, owners, the decoder's picture receiver without a
// view), the start message, the controls and the ending, against recording
// object creators; talk audio end to end into the emulated device's talk
// sink.
#include <algorithm>
#include <cmath>
#include <thread>

#include "DevEmu.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "api_objects_double.h"
#include "api_sdk_fixture.h"
#include "decoder_test_util.h"
#include "sdk/media/VideoView.h"
#include "sdk/net/NetP2P.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

constexpr const char* kSerial = "SNPLAY0001";

class CNoView : public IVideoView {
public:
    void GetSize(int* w, int* h) override { *w = *h = 0; }
    double GetScale() override { return 1; }
    void Present(const uint8_t*, int, int) override {}
};

class PlayerTest : public ApiSdkTest {
protected:
    void StartWithObjects() {
        Start();
        if (HasFatalFailure()) return;
        SetApiObjects(&objects);
    }
    // The start message the player got.
    support::SGot Started(int hPlayer) {
        support::SGot got;
        CMadeObject* player = objects.Object(hPlayer);
        EXPECT_TRUE(player && player->WaitId(5501, &got));
        return got;
    }

    // The emulated device with its media side in the local device list,
    // logged in by a first configuration read; results to |r| under |hWnd|.
    void AddEmulatedDevice(CTestReceiver& r, int hWnd) {
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig("Camera.Param", R"({"PictureFlip": "0x00000000"})");
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "127.0.0.1");
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(hWnd, &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        ASSERT_EQ(KIV_DevGetConfigJson(hWnd, "127.0.0.1", "Camera.Param", 4096, -1, 10000, 2), 0);
        SDelivered read;
        ASSERT_TRUE(RunUntilResult(r, 5128, 2, &read));
        ASSERT_GE(read.param1, 0);
    }
    void TearDown() override {
        if (emu) emu->Stop();
        media.reset();
        ApiSdkTest::TearDown();
        objects.ResetAll();
    }

    // Objects it made may outlive the test's fixture: it lives as long as the process.
    static CObjectsDouble& Doubles() {
        static CObjectsDouble* doubles = new CObjectsDouble();
        return *doubles;
    }
    CObjectsDouble& objects = Doubles();
    CNoView view;
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
};

// Each play function makes its objects in one order, hands drawer and
// decoder to the player (drawer first) and starts it with 5501: reply target
// 0, or the caller for talk. Without a view the decoder's picture receiver
// is the caller and no drawer is made.
TEST_F(PlayerTest, PlayFunctionsBuildTheirGroupInOrderAndStartThePlayer) {
    StartWithObjects();
    const int w = 4321;
    D264_AVI_FILE_DATA file{};
    snprintf(file.sFileName, sizeof file.sFileName,
             "/idea0/2024-03-01/001/10.00.00-10.01.00[M][@400][0].h264");
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = 3;
    int dummyCaller = 0;
    find.hWnd = &dummyCaller;
    int hOwnSource = 0;

    const std::vector<std::string> users = {"user draw->player", "user dec->player"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct SCase {
        const char* name;
        std::function<int()> call;
        std::vector<std::string> events;
        bool priority;
        int target;
    };
    const std::vector<SCase> cases = {
        {"live with a view", [&] { return KIV_MediaRealPlay(w, kSerial, 1, 2, &view, 41); },
         with({"decoder 4", "draw view", "real ch1 st2 W dev dec draw"}, users), true, 0},
        {"live without a view",
         [&] { return KIV_MediaRealPlay(w, kSerial, 0, 1, nullptr, 42); },
         {"decoder 4", "attr dec 10014=W", "real ch0 st1 W dev dec 0", "user dec->player"},
         true,
         0},
        {"record file", [&] { return KIV_MediaNetRecordPlay(w, kSerial, &file, &view, 43); },
         with({"decoder 100", "draw view", "netfile W dev dec draw"}, users), true, 0},
        {"record by time", [&] { return KIV_MediaNetRecordPlayByTime(w, kSerial, &find, &view, 44); },
         with({"decoder 100", "draw view", "nettime W dev dec draw"}, users), true, 0},
        {"cloud", [&] { return KIV_MediaCloudRecordPlay(w, kSerial, 3, 1700000000, &view, 45); },
         with({"decoder 100", "draw view", "cloudfile dec SNPLAY0001 type3 1700000000-0",
               "clouddate W src dec draw"},
              users),
         false, 0},
        {"url", [&] { return KIV_MediaPlayByURL(w, "rtsp://127.0.0.1:1/square", &view, 46); },
         with({"decoder 100", "draw view", "rtsp dec rtsp://127.0.0.1:1/square", "local W src dec draw"},
              users),
         false, 0},
        {"own source", [&] { return KIV_MediaPlayBySource(w, hOwnSource, &view, 47); },
         with({"decoder 100", "draw view", "user mine->dec", "local W mine dec draw"}, users), false, 0},
        {"talk",
         [&] { return KIV_DevStartTalk(w, kSerial, 48); },
         {"decoder 4", "talk W dev dec", "user dec->player"},
         false,
         w},
    };
    int seq = 41;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        objects.Reset();
        objects.Name(w, "W");
        objects.Name(Center()->GetDevice(kSerial), "dev");
        auto* own = new CMadeObject(objects);
        hOwnSource = own->GetHandle();
        objects.Name(hOwnSource, "mine");
        ZIreRUV::SetPriorityDevice("BEFORE");

        const int h = c.call();
        ASSERT_NE(h, 0);
        EXPECT_EQ(objects.NameOf(h), "player");
        EXPECT_EQ(objects.Events(), c.events);
        EXPECT_EQ(ZIreRUV::GetPriorityDevice(), c.priority ? kSerial : "BEFORE");
        const support::SGot start = Started(h);
        EXPECT_EQ(start.target, c.target);
        EXPECT_EQ(start.seq, seq++);
        EXPECT_EQ(start.sender, -1);
        EXPECT_FALSE(start.hasObject);
        DestroyObj(hOwnSource);
    }
    // The caller's search record lost its pointer; the player got it so.
    EXPECT_EQ(find.hWnd, nullptr);
}

TEST_F(PlayerTest, PlayerCopiesTheRecordWithoutTheCallersPointer) {
    StartWithObjects();
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = 2;
    find.StreamType = 1;
    snprintf(find.szFileName, sizeof find.szFileName, "by-time");
    find.hWnd = &find;
    ASSERT_NE(KIV_MediaNetRecordPlayByTime(7, kSerial, &find, &view, 1), 0);
    ASSERT_EQ(objects.record.size(), sizeof find);
    EXPECT_EQ(find.hWnd, nullptr);
    EXPECT_EQ(memcmp(objects.record.data(), &find, sizeof find), 0);
}

// A player kind that could not be made leaves no decoder, drawer or source behind.
TEST_F(PlayerTest, NoPlayerLeavesNothingBehind) {
    StartWithObjects();
    objects.makePlayers = false;
    objects.Name(9, "W");
    EXPECT_EQ(KIV_MediaPlayByURL(9, "rtsp://127.0.0.1:1/x", &view, 1), 0);
    EXPECT_EQ(objects.Events(),
              (std::vector<std::string>{"decoder 100", "draw view", "rtsp dec rtsp://127.0.0.1:1/x",
                                        "no local W src dec draw", "destroyed src 0", "destroyed draw 0",
                                        "destroyed dec 0"}));
}

// Controls go to the player with reply target 0; pause and seek by position
// carry sequence number 0. Ending destroys the player at once, handing the
// value to its destroy hook; later controls are refused.
TEST_F(PlayerTest, ControlsReachThePlayerAndEndingDestroysIt) {
    StartWithObjects();
    LogLines log;
    auto* player = new CMadeObject(objects);
    const int h = player->GetHandle();
    objects.Name(h, "player");
    struct SCase {
        std::function<int()> call;
        int id, p1, p2;
        const char* text;
        int seq;
    };
    const std::vector<SCase> cases = {
        {[&] { return KIV_MediaPause(h, -1, 5); }, 5503, -1, 5, "", 0},
        {[&] { return KIV_MediaSetPlaySpeed(h, 2, 31); }, 5500, 2, 0, "", 31},
        {[&] { return KIV_MediaStartRecord(h, "/tmp/rec.mp4", 32); }, 5505, 0, 0, "/tmp/rec.mp4", 32},
        {[&] { return KIV_MediaStopRecord(h, 33); }, 5506, 0, 0, "", 33},
        {[&] { return KIV_MediaSnapImage(h, "/tmp/snap.jpg", 34); }, 5507, 0, 0, "/tmp/snap.jpg", 34},
        {[&] { return KIV_MediaSeekToPos(h, 4500, 35); }, 4048, 4500, 0, "", 0},
        {[&] { return KIV_MediaSeekToTime(h, 3600, 250, 36); }, 4050, 3600, 250, "", 36},
        {[&] { return KIV_MediaSetSound(h, 100, 37); }, 5512, 100, 0, "", 37},
    };
    for (const SCase& c : cases) EXPECT_EQ(c.call(), 0);
    ASSERT_TRUE(player->WaitCount(cases.size()));
    const std::vector<support::SGot> got = player->Got();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("id " + std::to_string(cases[i].id));
        EXPECT_EQ(got[i].id, cases[i].id);
        EXPECT_EQ(got[i].param1, cases[i].p1);
        EXPECT_EQ(got[i].param2, cases[i].p2);
        EXPECT_EQ(got[i].text, cases[i].text);
        EXPECT_EQ(got[i].seq, cases[i].seq);
        EXPECT_EQ(got[i].target, 0);
        EXPECT_FALSE(got[i].hasObject);
    }
    EXPECT_EQ(log.With("KIV_MediaSeekToTime[3600,250]").size(), 1u);
    EXPECT_EQ(log.With("KIV_MediaSetSound[" + std::to_string(h) + "][100]").size(), 1u);

    KIV_MediaStop(h, 7);
    EXPECT_EQ(objects.Events().back(), "destroyed player 7");
    for (const SCase& c : cases) EXPECT_EQ(c.call(), -1);

    auto* talk = new CMadeObject(objects);
    objects.Name(talk->GetHandle(), "talk");
    KIV_DevStopTalk(talk->GetHandle());
    EXPECT_EQ(objects.Events().back(), "destroyed talk 0");
}

// Talk end to end: a talk player that starts talk on its device object as
// the real one does; microphone buffers posted from another thread reach
// the emulated device as A-law talk frames that decode back to the tone.
TEST_F(PlayerTest, TalkAudioFromAnotherThreadReachesTheDevice) {
    StartWithObjects();
    CTestReceiver r;
    WndScope wnd(KIV_RegWnd(&r));
    AddEmulatedDevice(r, wnd.get());
    if (HasFatalFailure()) return;

    objects.playerHook = [](CMadeObject* player, XMSG* m) {
        if (m->id != 5501) return;
        // The player's device object is its creation argument; the double
        // asks the registry again.
        const int hDevice = CDataCenter::Instance()->GetDevice("127.0.0.1");
        const int self = player->GetHandle();
        PostMsg(hDevice, new XMSG(self, EMSG_DEV_START_TALK, self, 0, 0, nullptr, "", nullptr, m->seq, self));
    };
    const int hTalk = KIV_DevStartTalk(wnd.get(), "127.0.0.1", 60);
    ASSERT_NE(hTalk, 0);
    CMadeObject* player = objects.Object(hTalk);
    ASSERT_NE(player, nullptr);
    support::SGot started;
    ASSERT_TRUE(player->WaitId(EMSG_ON_MEDIA_START, &started, 30000));
    ASSERT_EQ(started.param1, 0);

    std::vector<int16_t> tone(4 * kTalkPcmBytes / 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 400.0 * static_cast<double>(i) / 8000.0));
    std::thread microphone([&] {
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(KIV_DevSendTalkData("127.0.0.1",
                                          reinterpret_cast<const char*>(tone.data()) + f * kTalkPcmBytes,
                                          kTalkPcmBytes),
                      0);
    });
    microphone.join();
    ASSERT_TRUE(media->WaitTalkBytes(4 * kTalkFrameBytes, 15000));
    const devemu::ReqSim::TalkCheck check = devemu::ReqSim::CheckTalk(media->TalkReceived());
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.frames, 4);
    ASSERT_EQ(check.pcm.size(), tone.size());
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_NEAR(check.pcm[i], tone[i], 300) << "sample " << i;

    EXPECT_EQ(KIV_DevSendTalkData("127.0.0.1", nullptr, kTalkPcmBytes), -1);
    KIV_DevStopTalk(hTalk);
    KIV_SysDeleteDevObj(0, "127.0.0.1");
}

// Live view without a view, end to end: KIV_Init's real decoder and live
// player against the emulated device's live stream. Without a drawer the
// decoder posts every picture to the caller as 5524: param1 its byte length,
// param2 and param3 the stream's size, the picture's bytes as payload, each
// one of the pictures ffmpeg decodes from the same H.264.
TEST_F(PlayerTest, LiveViewWithoutAViewDeliversTheStreamsPicturesToTheCaller) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    Start();
    CTestReceiver r;
    WndScope wnd(KIV_RegWnd(&r));
    AddEmulatedDevice(r, wnd.get());
    if (HasFatalFailure()) return;
    const dec_test::SStream s = dec_test::MakeStream(dir, 25, 25, 5, false);
    ASSERT_EQ(s.pictures.size(), 25u);
    // The whole stream every two seconds, looped.
    media->SetLive(s.bytes, 4096, static_cast<int64_t>(s.bytes.size() / 2));

    const int h = KIV_MediaRealPlay(wnd.get(), "127.0.0.1", 0, 0, nullptr, 70);
    ASSERT_NE(h, 0);
    SDelivered started;
    ASSERT_TRUE(RunUntilResult(r, 5501, 70, &started));
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.sender, h);
    auto pictures = [&] {
        std::vector<SDelivered> out;
        for (const SDelivered& d : r.Got())
            if (d.id == EMSG_ON_RAW_PICTURE) out.push_back(d);
        return out;
    };
    ASSERT_TRUE(main.RunUntil([&] { return pictures().size() >= 10; }, 60000));
    const size_t bytes = static_cast<size_t>(s.width * s.height * 3 / 2);
    size_t decodedAsFfmpeg = 0;
    for (const SDelivered& p : pictures()) {
        ASSERT_EQ(p.param1, static_cast<int>(bytes));
        ASSERT_EQ(p.param2, s.width);
        ASSERT_EQ(p.param3, s.height);
        ASSERT_TRUE(p.onMainThread);
        ASSERT_EQ(p.payload.size(), bytes);
        decodedAsFfmpeg += std::find(s.pictures.begin(), s.pictures.end(), p.payload) != s.pictures.end();
    }
    // A slow machine may fall behind the device, which then drops packets
    // as a camera does; the pictures after a gap differ until a key frame.
    if (media->BytesDropped() == 0)
        EXPECT_EQ(decodedAsFfmpeg, pictures().size()) << "pictures ffmpeg does not decode from the stream";
    else
        EXPECT_GE(decodedAsFfmpeg, 5u);

    // Ending the player stops the device's stream.
    EXPECT_EQ(KIV_MediaStop(h, 0), 0);
    EXPECT_FALSE(IsObjValid(h));
    EXPECT_TRUE(media->WaitStreaming(0, 15000));
    KIV_SysDeleteDevObj(0, "127.0.0.1");
}

}  // namespace
