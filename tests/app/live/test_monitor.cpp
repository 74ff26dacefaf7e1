// The live view with the real SDK: the emulated device streams ffmpeg-made
// H.264 (testsrc2), the live player draws it into the channel's video view,
// and the screen's start, stream choice, results, password dialogs and life
// cycle are checked against what the device was asked and what it stores.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DevEmu.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/devices/records/DeviceRecords.h"
#include "app/live/MonitorViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "decoder_test_util.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/Image.h"
#include "platform/Microphone.h"
#include "platform/Network.h"
#include "platform/Sound.h"
#include "platform/Storage.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using live_test::SharedDouble;

namespace {

constexpr const char* kAddr = "127.0.0.1";

const char* kEncode =
    R"([{"ExtraFormat": {"AudioEnable": false, "Video": {"BitRate": 256, "BitRateControl": "CBR",
 "Compression": "H.264", "FPS": 15, "GOP": 2, "Quality": 3, "Resolution": "CIF"}, "VideoEnable": true},
 "MainFormat": {"AudioEnable": true, "Video": {"BitRate": 1536, "BitRateControl": "VBR", "Compression": "H.264",
 "FPS": 25, "GOP": 2, "Quality": 4, "Resolution": "1080P"}, "VideoEnable": true}}])";

class MonitorTest : public ApiSdkTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        SetAppShared(&shared);
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig("Simplify.Encode", kEncode);
        stream = dec_test::MakeStream(dir, 25, 25, 5, false);
        ASSERT_EQ(stream.pictures.size(), 25u);
        media->SetLive(stream.bytes, 4096, static_cast<int64_t>(stream.bytes.size() / 2));
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.records = {d};
        LoginShowControl::getInstance().setLoginType(2);
        SetNet("HomeNet", 5);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        if (monitor && monitor->handle > 0) KIV_MediaStop(monitor->handle, 0);
        monitor.reset();
        shared.device->videoChannelArray.clear();
        if (root) root->DismissViewController(false);
        // Transitions end on the manual clock.
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        SetAppShared(nullptr);
        window.reset();
        root.reset();
        media.reset();
        LoginShowControl::ResetForTests();
    }

    void SetNet(const std::string& ssid, int dataNetworkType) {
        NetFacts f = NetworkFacts::Current().Get();
        f.ssid = ssid;
        f.dataNetworkType = dataNetworkType;
        NetworkFacts::Current().Reset(f);
    }
    // Prepares the channel as the device list does and presents the screen.
    void Open(const std::string& serial = kAddr) {
        auto ch = DeviceChannel::initWithDeviceLoginID(0, 0, 0);
        ch->deviceMac = serial;
        shared.device->videoChannelArray = {ch};
        shared.pushSerial = serial;
        monitor = std::make_shared<MonitorViewController>();
        ASSERT_TRUE(root->PresentViewController(monitor, false));
        ASSERT_TRUE(monitor->IsViewLoaded());
    }
    bool UntilPlaying() {
        return main.RunUntil([&] { return monitor->playStatu == 1 && !monitor->progress; }, 30000);
    }
    // The stream types of the live starts the device was asked for, in order.
    std::vector<std::string> LiveStarts() {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == 1410) {
                const std::string t = rec.packet.Text();
                if (!Has(t, R"("Action":"Start")")) continue;
                out.push_back(t.find("\"Extra1\"") != std::string::npos ? "Extra1"
                              : t.find("\"Main\"") != std::string::npos ? "Main"
                                                                        : "?");
            }
        return out;
    }
    std::string StoredEncode() {
        std::string json;
        emu->GetConfig("Simplify.Encode", &json);
        return json;
    }
    static bool Has(const std::string& json, const std::string& needle) {
        std::string compact;
        for (char c : json)
            if (c != ' ' && c != '\n' && c != '\t') compact += c;
        return compact.find(needle) != std::string::npos;
    }
    void Choose(int index) {
        monitor->Chooser()->SetSelectedSegmentIndex(index);
        monitor->segmentControlValueChanged();
    }

    SharedDouble shared;
    CTestReceiver r;
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    dec_test::SStream stream;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<MonitorViewController> monitor;
};

// The main path: the stream the device sends is drawn into the view at the
// view's pixel size, changing from picture to picture; the end of buffering
// snapshots it into the automatic-snapshot folder and reads the video size;
// the encoding read after the start tunes the extra stream to "SD"; the back
// button ends the stream while pictures flow, and the view outlives the
// drawer that still holds it.
TEST_F(MonitorTest, DrawsTheDeviceStreamSnapshotsItAndLeavesCleanly) {
    Open();
    EXPECT_TRUE(Application::Shared().IdleTimerDisabled());
    EXPECT_EQ(monitor->streamType, 1);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    ASSERT_TRUE(UntilPlaying());
    EXPECT_EQ(LiveStarts(), std::vector<std::string>{"Extra1"});
    auto view = monitor->VideoView();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    const Image first = view->LatestFrame();
    EXPECT_EQ(first.Width(), static_cast<int>(kScreenWidth * kScreenScale));
    EXPECT_EQ(first.Height(), static_cast<int>(monitor->playViewHeight * kScreenScale));
    const uint64_t n = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 5; }, 30000));
    EXPECT_NE(view->LatestFrame().Bytes(), first.Bytes()) << "the picture does not move";
    EXPECT_EQ(monitor->videoWidth, stream.width);
    EXPECT_EQ(monitor->videoHeight, stream.height);

    const std::string snap = DealInternet::getAutoSnapPath() + "/" + kAddr + ".jpg";
    EXPECT_NE(snap.find("HomeNet"), std::string::npos);
    std::optional<Image> jpeg;
    ASSERT_TRUE(main.RunUntil(
        [&] {
            std::ifstream f(snap, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            jpeg = DecodeImage(ss.str());
            return jpeg.has_value();
        },
        30000));
    EXPECT_EQ(jpeg->Width(), stream.width);
    EXPECT_EQ(jpeg->Height(), stream.height);

    // "SD": D1, half the main rate, 250.
    ASSERT_TRUE(main.RunUntil([&] { return Has(StoredEncode(), R"("Resolution":"D1")"); }, 30000));
    EXPECT_TRUE(Has(StoredEncode(), R"("BitRate":250)"));
    EXPECT_TRUE(Has(StoredEncode(), R"("FPS":12)"));

    std::weak_ptr<View> weakView = view;
    view.reset();
    monitor->BackButton()->Tap({1, 1});
    EXPECT_EQ(monitor->handle, 0);
    EXPECT_FALSE(Application::Shared().IdleTimerDisabled());
    EXPECT_TRUE(media->WaitStreaming(0, 15000));
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
    monitor.reset();
    shared.device->videoChannelArray.clear();
    EXPECT_TRUE(main.RunUntil([&] { return weakView.expired(); }, 30000));
}

// A screen covered by another stops its player and starts the same stream
// again when it comes back.
TEST_F(MonitorTest, CoveredScreenStopsItsPlayerAndResumesTheSameStream) {
    SetNet("HomeNet", 5);
    shared.netype = 2;  // main stream on Wi-Fi
    Open();
    EXPECT_EQ(monitor->streamType, 0);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "HD");
    ASSERT_TRUE(UntilPlaying());
    ASSERT_TRUE(media->WaitStreaming(1, 15000));

    monitor->SettingsButton()->Tap({1, 1});
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_NE(monitor->PresentedViewController(), nullptr);
    EXPECT_EQ(monitor->playStatu, 3);
    EXPECT_EQ(monitor->handle, 0);
    EXPECT_GT(monitor->resignTime, 0);
    EXPECT_TRUE(media->WaitStreaming(0, 15000));

    monitor->PresentedViewController()->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_TRUE(main.RunUntil([&] { return monitor->handle > 0; }));
    EXPECT_EQ(monitor->resignTime, 0);
    ASSERT_TRUE(main.RunUntil([&] { return monitor->playStatu == 1; }, 30000));
    EXPECT_TRUE(media->WaitStreaming(1, 15000));
    const auto starts = LiveStarts();
    EXPECT_GE(starts.size(), 2u);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), "Main"), static_cast<long>(starts.size()));
}

// The stream at set-up: the main stream on a hotspot login, or with
// connection value 2 on Wi-Fi; the extra stream otherwise.
TEST_F(MonitorTest, DefaultStreamFollowsLoginAndNetwork) {
    struct Case {
        int loginType, netype, dataNetworkType;
        int stream;
        const char* title;
        bool talkHidden;
    };
    const Case cases[] = {{1, 0, 2, 0, "HD", true},
                          {0, 2, 5, 0, "HD", false},
                          {0, 2, 2, 1, "SD", false},
                          {2, 0, 5, 1, "SD", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loginType * 100 + c.netype * 10 + c.dataNetworkType);
        LoginShowControl::getInstance().setLoginType(c.loginType);
        shared.netype = c.netype;
        SetNet(c.dataNetworkType == 5 ? "HomeNet" : "", c.dataNetworkType);
        Open();
        EXPECT_EQ(monitor->streamType, c.stream);
        EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), c.title);
        EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), c.stream == 0 ? 2 : 1);
        EXPECT_EQ(monitor->lastSelected, c.stream == 0 ? 2 : 1);
        EXPECT_EQ(monitor->TalkButton()->Hidden(), c.talkHidden);
        EXPECT_GT(monitor->handle, 0);
        monitor->btnBackClicked();
        EXPECT_EQ(monitor->handle, 0);
        main.Clock().Advance(kTransitionMs + 1);
    }
}

// Stream choice: nothing while buffering; "HD" refused off Wi-Fi; "Fluent"
// and "SD" on the extra stream tune its encoding without a restart; "HD"
// on Wi-Fi restarts on the main stream; "SD" from there back on the extra.
TEST_F(MonitorTest, StreamChoiceRestartsOnlyWhenTheStreamChangesAndTunesTheExtraStream) {
    Open();
    const int first = monitor->handle;
    // Still buffering: the choice changes neither the stream nor the button.
    Choose(MonitorViewController::kHD);
    EXPECT_EQ(monitor->handle, first);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    EXPECT_TRUE(monitor->Chooser()->Hidden());
    ASSERT_TRUE(UntilPlaying());

    // The stream button shows the chooser, except on a device hotspot.
    monitor->StreamButton()->Tap({1, 1});
    EXPECT_FALSE(monitor->Chooser()->Hidden());
    monitor->setclear();
    EXPECT_TRUE(monitor->Chooser()->Hidden());
    SetNet("IPC_cam01", 5);
    monitor->setclear();
    EXPECT_TRUE(monitor->Chooser()->Hidden());

    // "HD" on mobile data: refused, the stream runs on.
    SetNet("", 2);
    Choose(MonitorViewController::kHD);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Poor_Network");
    EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), MonitorViewController::kSD);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    EXPECT_EQ(monitor->handle, first);

    // "Fluent" on the extra stream: no restart; CIF, the main rate, 100.
    Choose(MonitorViewController::kFluent);
    EXPECT_EQ(monitor->handle, first);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "Fluent");
    ASSERT_TRUE(main.RunUntil([&] { return Has(StoredEncode(), R"("BitRate":100)"); }, 30000));
    EXPECT_TRUE(Has(StoredEncode(), R"("Resolution":"CIF")"));
    EXPECT_TRUE(Has(StoredEncode(), R"("FPS":25,"GOP":2,"Quality":3)"));

    // "HD" on Wi-Fi: the main stream.
    SetNet("HomeNet", 5);
    Choose(MonitorViewController::kHD);
    EXPECT_NE(monitor->handle, first);
    EXPECT_EQ(monitor->streamType, 0);
    EXPECT_EQ(UserDefaults::Standard().IntegerForKey("Strategy"), 1);
    ASSERT_TRUE(main.RunUntil([&] { return monitor->playStatu == 1 && LiveStarts().size() == 2; }, 30000));
    EXPECT_EQ(LiveStarts().back(), "Main");

    // "SD" from the main stream: restarts on the extra one.
    ASSERT_TRUE(main.RunUntil([&] { return !monitor->progress; }, 30000));
    const int hd = monitor->handle;
    Choose(MonitorViewController::kSD);
    EXPECT_NE(monitor->handle, hd);
    EXPECT_EQ(monitor->streamType, 1);
    EXPECT_EQ(UserDefaults::Standard().IntegerForKey("Strategy"), 0);
    ASSERT_TRUE(main.RunUntil([&] { return LiveStarts().size() == 3; }, 30000));
    EXPECT_EQ(LiveStarts().back(), "Extra1");
    ASSERT_TRUE(main.RunUntil([&] { return Has(StoredEncode(), R"("Resolution":"D1")"); }, 30000))
        << StoredEncode() << "\nrecord: " << monitor->encodeCfgs.ToString();
}

// The encoding is never written through DSS nor before it was read.
TEST_F(MonitorTest, EncodingIsLeftAloneThroughDssAndBeforeTheRead) {
    Open();
    const std::string before = StoredEncode();
    monitor->setConfigWithSelectedIndex(MonitorViewController::kSD);  // not read yet: GOP 0
    monitor->isDssModel = true;
    ASSERT_TRUE(main.RunUntil([&] { return monitor->playStatu == 1 && !monitor->progress; }, 30000));
    // The start answer said "not through DSS"; the DSS case is set by hand.
    monitor->isDssModel = true;
    monitor->setConfigWithSelectedIndex(MonitorViewController::kFluent);
    // "Fluent" cannot be chosen under DSS.
    Choose(MonitorViewController::kFluent);
    EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), MonitorViewController::kSD);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    main.RunUntilIdle();
    EXPECT_FALSE(Has(StoredEncode(), R"("Resolution":"CIF","BitRate":100)"));
}

SWndMsg Result(int id, int param1, int param3 = 0, int sender = -1, const char* str = "detail") {
    SWndMsg m{};
    m.sender = sender;
    m.id = id;
    m.param1 = param1;
    m.param3 = param3;
    m.szStr = str;
    return m;
}

// Start errors: the message of each code, the buffering indicator forgotten
// only for -11200, the password dialog for -11301. The results are handed
// to the screen directly, between turns of the main loop.
TEST_F(MonitorTest, StartErrorsShowTheirMessages) {
    Open("NODEVICE");
    struct Case {
        int code;
        const char* message;  // null: the password dialog
    };
    const Case cases[] = {{-11614, "not_connected"},
                          {-11300, "Have no legal power"},
                          {-11204, "Nat_most"},
                          {-10000, "Equipment connection is not stable"},
                          {-10009, "Equipment connection is not stable"},
                          {-10005, "Timeout"},
                          {-120, "try_again_after_opening_flow"},
                          {-11301, nullptr},
                          {-11200, "play video failed"}};
    auto first = monitor->progress;
    ASSERT_TRUE(first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SWndMsg m = Result(5501, c.code);
        monitor->OnKivSDKResult(&m);
        auto a = TopAlert();
        ASSERT_TRUE(a);
        EXPECT_FALSE(first->isVisible());
        if (c.message) {
            EXPECT_EQ(a->Tag(), ShowError::kErrorAlertTag);
            EXPECT_EQ(a->Message(), c.message);
            EXPECT_FALSE(a->HasTextField());
        } else {
            EXPECT_EQ(a->Tag(), MonitorViewController::kPasswordTag);
            EXPECT_TRUE(a->HasTextField());
            EXPECT_FALSE(ProgressHud::Shared().IsVisible());
        }
        EXPECT_EQ(monitor->progress == nullptr, c.code == -11200);
        a->DismissWithClickedButtonIndex(0, false);
    }
    // After -11200 the next start makes a new indicator.
    monitor->startRealPlayWithStream(1);
    ASSERT_TRUE(monitor->progress);
    EXPECT_NE(monitor->progress, first);
    EXPECT_TRUE(monitor->progress->isVisible());
}

// A start through DSS shows the hint in the video view for 2 s.
TEST_F(MonitorTest, DssStartShowsTheHintOnce) {
    Open("NODEVICE");
    SWndMsg m = Result(5501, 0, LiveCodes::kThroughDss);
    monitor->OnKivSDKResult(&m);
    EXPECT_TRUE(monitor->isDssModel);
    EXPECT_EQ(monitor->playStatu, 1);
    auto toasts = [&] {
        int n = 0;
        for (auto& v : monitor->VideoView()->Subviews())
            if (std::string(v->Kind()) == "Toast") n++;
        return n;
    };
    EXPECT_EQ(toasts(), 1);
    main.Clock().Advance(1900);
    EXPECT_EQ(toasts(), 1);
    main.Clock().Advance(200);
    EXPECT_EQ(toasts(), 0);
}

// A wrong device password: the start fails with -11301, the dialog's OK
// stores the typed password (cut to the field) through the device list and
// starts the stream again, which now plays.
TEST_F(MonitorTest, WrongPasswordDialogSavesThePasswordAndRestarts) {
    emu->SetPassword("right");
    Open();
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    auto a = TopAlert();
    ASSERT_EQ(a->Tag(), MonitorViewController::kPasswordTag);
    ASSERT_TRUE(a->HasTextField());
    a->SetTextFieldText("right");
    a->PressButton(1);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Saving");
    ASSERT_TRUE(UntilPlaying());
    ASSERT_TRUE(main.RunUntil([&] { return monitor->VideoView()->FrameCount() >= 1; }, 30000));
}

// Play information with -11301 ends the player by its handle and asks for
// a new password; its Cancel leaves the screen. From a dead sender it
// changes nothing but the indicator.
TEST_F(MonitorTest, PlayInfoWithABadPasswordEndsThePlayerAndCancelLeaves) {
    Open();
    ASSERT_TRUE(UntilPlaying());
    const int h = monitor->handle;
    SWndMsg dead = Result(5508, -11301, 0, 0x7fff0001);
    monitor->OnKivSDKResult(&dead);
    EXPECT_EQ(monitor->handle, h);
    EXPECT_FALSE(TopAlert());

    SWndMsg m = Result(5508, -11301, 0, h);
    monitor->OnKivSDKResult(&m);
    EXPECT_EQ(monitor->handle, 0);
    EXPECT_TRUE(media->WaitStreaming(0, 15000));
    auto a = TopAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Tag(), MonitorViewController::kNewPasswordTag);
    EXPECT_TRUE(a->HasTextField());
    a->PressButton(a->CancelButtonIndex());
    EXPECT_FALSE(Application::Shared().IdleTimerDisabled());
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

// ---- pan, tilt, zoom, talk, recording and snapshots ----

using P = TouchPhase;

// "<Command> <Preset> <Step>" of every PTZ request the device got.
std::vector<std::string> PtzLog(devemu::DevEmu& emu) {
    std::vector<std::string> out;
    for (auto& rec : emu.Requests()) {
        if (rec.packet.msgId != 1400) continue;
        cJSON* root = cJSON_Parse(rec.packet.Text().c_str());
        const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPPTZControl");
        const cJSON* par = cJSON_GetObjectItemCaseSensitive(op, "Parameter");
        const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(op, "Command");
        out.push_back(std::string(cJSON_IsString(cmd) ? cmd->valuestring : "?") + " " +
                      std::to_string(cJSON_GetObjectItemCaseSensitive(par, "Preset")->valueint) + " " +
                      std::to_string(cJSON_GetObjectItemCaseSensitive(par, "Step")->valueint));
        cJSON_Delete(root);
    }
    return out;
}

// The "OPTalk" actions of the 1430 requests that are not the talk player's
// own start and stop.
std::vector<std::string> TalkActions(devemu::DevEmu& emu) {
    std::vector<std::string> out;
    for (auto& rec : emu.Requests()) {
        std::string t;
        for (char ch : rec.packet.Text())
            if (ch != ' ' && ch != '\n' && ch != '\t') t += ch;
        if (rec.packet.msgId != 1430) continue;
        for (const char* a : {"PauseUpload", "ResumeUpload"})
            if (t.find(std::string("\"Action\":\"") + a + "\"") != std::string::npos) {
                EXPECT_NE(t.find(R"("Name":"OPTalk")"), std::string::npos) << t;
                out.push_back(a);
            }
    }
    return out;
}

class MonitorToolsTest : public MonitorTest {
protected:
    Point InPicture(Point p) { return monitor->PictureArea()->ConvertToWindow(p); }
    // One finger over the picture, in picture-area points.
    void Swipe(Point from, Point to) {
        DeliverTouch(P::Began, {InPicture(from)});
        DeliverTouch(P::Moved, {InPicture({(from.x + to.x) / 2, (from.y + to.y) / 2})});
        DeliverTouch(P::Ended, {InPicture(to)});
    }
    // Two fingers on the video view's middle, |from| points apart, then |to|.
    void Pinch(double from, std::vector<double> to) {
        const Point c = InPicture({kScreenWidth / 2, monitor->playViewHeight / 2});
        auto at = [&](double d) {
            return std::vector<Point>{{c.x - d / 2 - 20, c.y}, {c.x + d / 2 - 20, c.y}};
        };
        DeliverTouch(P::Began, at(from));
        DeliverTouch(P::Moved, at(from + 1));  // the pinch begins
        for (double d : to) DeliverTouch(P::Moved, at(d));
        DeliverTouch(P::Ended, at(to.back()));
    }
    Point Middle(View& v) { return v.ConvertToWindow(v.Bounds().Center()); }
    std::string Recorded() {
        std::string out;
        for (auto& rec : emu->Requests()) out += std::to_string(rec.packet.msgId) + " ";
        return out;
    }
};

// Swipes over the picture: 39 points send nothing, 40 start a step in the
// swipe's direction with its arrow, and half a second later the stop (always
// naming command 1) hides the arrow; a swipe within that half second, a
// perfectly level one and one that ends on the start's column send nothing;
// an exact diagonal goes right upwards and down downwards; the stop of a
// step still goes out after the screen has closed.
TEST_F(MonitorToolsTest, SwipesStepTheCameraAndStopItHalfASecondLater) {
    Open();
    ASSERT_TRUE(MonitorViewController::PtzReady());
    const double W = kScreenWidth, H = monitor->playViewHeight;
    const Point c{W / 2, H / 2};
    Swipe(c, {c.x, c.y - 39});
    Swipe(c, {c.x + 60, c.y});
    Swipe(c, {c.x, c.y + 50});
    EXPECT_FALSE(monitor->directionImgV);
    EXPECT_TRUE(MonitorViewController::PtzReady());
    Swipe(c, {c.x + 10, c.y - 40});
    ASSERT_TRUE(monitor->directionImgV);
    EXPECT_FALSE(monitor->directionImgV->Hidden());
    EXPECT_EQ(monitor->directionImgV->Image(), "up_selected.png");
    EXPECT_EQ(monitor->directionImgV->Frame().x, W / 2 - 30);
    EXPECT_EQ(monitor->directionImgV->Frame().y, 30);
    EXPECT_FALSE(MonitorViewController::PtzReady());
    Swipe(c, {c.x - 80, c.y});  // within the step: nothing
    EXPECT_EQ(monitor->directionImgV->Image(), "up_selected.png");
    main.Clock().Advance(499);
    EXPECT_FALSE(monitor->directionImgV->Hidden());
    main.Clock().Advance(1);
    EXPECT_TRUE(monitor->directionImgV->Hidden());
    EXPECT_TRUE(MonitorViewController::PtzReady());

    Swipe(c, {c.x + 50, c.y - 50});
    EXPECT_EQ(monitor->directionImgV->Image(), "right_selected.png");
    EXPECT_EQ(monitor->directionImgV->Frame().x, W - 90);
    main.Clock().Advance(500);
    Swipe(c, {c.x + 50, c.y + 50});
    EXPECT_EQ(monitor->directionImgV->Image(), "down_selected.png");
    EXPECT_EQ(monitor->directionImgV->Frame().y, H - 90);
    monitor->btnBackClicked();
    main.Clock().Advance(500);
    EXPECT_TRUE(MonitorViewController::PtzReady());
    ASSERT_TRUE(emu->WaitForRequests(1400, 6, 15000)) << Recorded();
    EXPECT_EQ(PtzLog(*emu), (std::vector<std::string>{"DirectionUp 65535 4", "DirectionDown -1 4",
                                                      "DirectionRight 65535 4", "DirectionDown -1 4",
                                                      "DirectionDown 65535 4", "DirectionDown -1 4"}));
}

// Pinch zoom in portrait: the start transform times the pinch, stopping
// past about three times; shrinking at normal size leaves zoom mode; a
// picture smaller than the area snaps back. While enlarged a drag moves
// the picture (not the camera) and the release puts its edge back over the
// area.
TEST_F(MonitorToolsTest, PinchZoomsAndDragsMoveOnlyTheEnlargedPicture) {
    Open();
    auto v = monitor->VideoView();
    const double W = kScreenWidth, H = monitor->playViewHeight;
    Pinch(100, {150, 200});
    EXPECT_EQ(monitor->swipeStatus, MonitorViewController::kSwipeZoom);
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 2);
    EXPECT_DOUBLE_EQ(v->Frame().width, 2 * W);
    EXPECT_DOUBLE_EQ(v->Center().x, W / 2);

    // A drag to the right moves it while it overhangs, then stops.
    const Point c{W / 2, H / 2};
    DeliverTouch(P::Began, {InPicture(c)});
    DeliverTouch(P::Moved, {InPicture({c.x + 100, c.y + 5})});
    EXPECT_DOUBLE_EQ(v->Center().x, W / 2 + 100);
    EXPECT_DOUBLE_EQ(v->Center().y, H / 2 + 5);
    DeliverTouch(P::Moved, {InPicture({c.x + 200, c.y})});
    EXPECT_DOUBLE_EQ(v->Frame().x, 40);  // moved past the edge once
    DeliverTouch(P::Moved, {InPicture({c.x + 250, c.y})});
    EXPECT_DOUBLE_EQ(v->Frame().x, 40);
    DeliverTouch(P::Ended, {InPicture({c.x + 250, c.y})});
    main.Clock().Advance(200);
    EXPECT_DOUBLE_EQ(v->Frame().x, -1);
    EXPECT_DOUBLE_EQ(v->Frame().width, 2 * W);
    EXPECT_TRUE(monitor->slType.canMoveX);

    // Past three times it grows no more.
    Pinch(100, {200, 250});
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 4);
    // Back to normal size, then smaller: zoom mode ends, the size stays.
    Pinch(200, {50});
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 1);
    Pinch(200, {100});
    EXPECT_EQ(monitor->swipeStatus, 0);
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 1);
    // Smaller than the area at the end of a pinch: snapped back.
    Pinch(100, {150});
    Pinch(100, {60});
    EXPECT_EQ(monitor->swipeStatus, 0);
    main.Clock().Advance(100);
    EXPECT_TRUE(v->GetTransform().IsIdentity());
    EXPECT_DOUBLE_EQ(v->Frame().width, W);
    EXPECT_DOUBLE_EQ(v->Frame().height, H);
    EXPECT_DOUBLE_EQ(v->Frame().x, 0);

    // Only now does a swipe move the camera: the first PTZ request is this one.
    Swipe(c, {c.x - 45, c.y + 5});
    ASSERT_TRUE(emu->WaitForRequests(1400, 1, 15000));
    EXPECT_EQ(PtzLog(*emu).front(), "DirectionLeft 65535 4");
}

// Push-to-talk with the microphone's samples pushed by the test: a held
// button mutes the device's sound and tells it to pause its upload; every
// buffer goes to the device until half a second after the release, when the
// device resumes; a second press while the first talk player is being made
// does nothing; switching the sound off while the button is held drops the
// recorder (its queue's thread ends) and the talk player, and the release
// afterwards still resumes the device's upload.
TEST_F(MonitorToolsTest, TalkSendsTheMicrophoneWhileHeldAndHalfASecondLonger) {
    Microphone::UsePushed();
    Open();
    ASSERT_TRUE(UntilPlaying());
    auto talk = monitor->TalkButton();
    const Point button = Middle(*talk);
    EXPECT_EQ(DeliverTouch(P::Began, {button}).how, "control");
    ASSERT_TRUE(monitor->record);
    EXPECT_TRUE(monitor->record->isTalk);
    EXPECT_GT(monitor->talkHandle, 0);
    EXPECT_EQ(monitor->talkStatus, 1);
    EXPECT_EQ(monitor->voiceStatu, 1);
    EXPECT_EQ(talk->CurrentImage(), "voice_mail_talk_selected(1).png");
    EXPECT_EQ(monitor->SoundButton()->CurrentImage(), "new_audio_disable_selected.png");
    EXPECT_EQ(AudioSession::Facts().category, "PlayAndRecord");
    const int player = monitor->talkHandle;
    monitor->singleTalkAction();  // the player is still being made: nothing
    EXPECT_EQ(monitor->talkHandle, player);
    ASSERT_TRUE(main.RunUntil([&] { return monitor->talkStatus == 2; }, 30000));

    auto push = [](int level, int buffers) {
        std::string pcm;
        for (int i = 0; i < 320 * buffers; i++) {
            pcm += static_cast<char>(static_cast<uint16_t>(level) & 0xFF);
            pcm += static_cast<char>(static_cast<uint16_t>(level) >> 8);
        }
        Microphone::Push(pcm);
        EXPECT_TRUE(Microphone::WaitDelivered(15000));
    };
    const size_t frame = 8 + 320;
    push(1000, 3);
    ASSERT_TRUE(media->WaitTalkBytes(3 * frame, 15000));
    EXPECT_EQ(DeliverTouch(P::Ended, {button}).how, "control");
    EXPECT_EQ(talk->CurrentImage(), "voice_mail_talk_normal(1).png");
    push(4000, 2);  // still within the half second
    ASSERT_TRUE(media->WaitTalkBytes(5 * frame, 15000));
    main.Clock().Advance(500);
    EXPECT_FALSE(monitor->record->isTalk);
    EXPECT_EQ(monitor->talkStatus, 0);
    push(16000, 2);  // not sent
    DeliverTouch(P::Began, {button});
    EXPECT_EQ(monitor->talkHandle, player);
    push(-8000, 1);
    ASSERT_TRUE(media->WaitTalkBytes(6 * frame, 15000));

    // Sound off while held: the recorder and the talk player go.
    EXPECT_EQ(Microphone::QueueThreads(), 1);
    monitor->SoundButton()->Tap({1, 1});
    EXPECT_FALSE(monitor->record);
    EXPECT_EQ(Microphone::QueueThreads(), 0);
    EXPECT_EQ(monitor->talkHandle, 0);
    EXPECT_EQ(monitor->voiceStatu, 0);
    DeliverTouch(P::Ended, {button});
    main.Clock().Advance(500);
    ASSERT_TRUE(main.RunUntil([&] { return TalkActions(*emu).size() == 4; }, 30000)) << Recorded();
    EXPECT_EQ(TalkActions(*emu),
              (std::vector<std::string>{"PauseUpload", "ResumeUpload", "PauseUpload", "ResumeUpload"}));

    const auto got = devemu::ReqSim::CheckTalk(media->TalkReceived());
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.frames, 6);
    const int want[] = {1000, 1000, 1000, 4000, 4000, -8000};
    for (int f = 0; f < 6; f++) {
        double sum = 0;
        for (int i = 0; i < 320; i++) sum += got.pcm[static_cast<size_t>(f * 320 + i)];
        EXPECT_NEAR(sum / 320, want[f], std::abs(want[f]) * 0.05) << "frame " << f;
    }
    // Sound on again: a talk player at full volume.
    monitor->btnVoiceClicked();
    EXPECT_GT(monitor->talkHandle, 0);
    EXPECT_EQ(monitor->voiceStatu, 1);
    EXPECT_EQ(monitor->SoundButton()->CurrentImage(), "new_audio_selected.png");
}

// The microphone reading a sox-made tone at its own pace: what the device's
// talk sink decodes from the A-law holds the same tone.
TEST_F(MonitorToolsTest, TalkCarriesTheMicrophonesTone) {
    const std::string wav = dir.File("tone.wav");
    ASSERT_EQ(
        std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 3 sine 1000").c_str()),
        0);
    std::string error;
    ASSERT_TRUE(Microphone::UseFile(wav, &error)) << error;
    Open();
    ASSERT_TRUE(UntilPlaying());
    monitor->singleTalkAction();
    ASSERT_TRUE(main.RunUntil([&] { return monitor->talkStatus == 2; }, 30000));
    ASSERT_TRUE(media->WaitTalkBytes(20 * 328, 30000));
    monitor->singleStopTalkAction();
    main.Clock().Advance(500);
    const auto got = devemu::ReqSim::CheckTalk(media->TalkReceived());
    ASSERT_EQ(got.error, "");
    std::string raw;
    for (int16_t s : got.pcm) {
        raw += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
        raw += static_cast<char>(static_cast<uint16_t>(s) >> 8);
    }
    ASSERT_TRUE(support::WriteFile(dir.File("talk.raw"), raw));
    const std::string cmd = "sox -t raw -r 8000 -e signed-integer -b 16 -c 1 " + dir.File("talk.raw") +
                            " -n stat 2>&1 | grep 'Rough' | tr -dc '0-9'";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_TRUE(f);
    char buf[64] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    pclose(f);
    ASSERT_GT(n, 0u);
    EXPECT_NEAR(std::atoi(buf), 1000, 50) << buf;
    Microphone::UseTone();
}

std::string Probe(const std::string& path, const std::string& entries) {
    const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries " + entries +
                            " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return "";
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    return out;
}

// Recording: the tip comes first until its box is ticked; the counter
// starts at once at "0'"; a stop before the fourth tick is refused; a failed
// stop keeps the recording; the stop lists the movie, which ffprobe reads as
// H.264 of about the recorded time.
TEST_F(MonitorToolsTest, RecordingCountsTicksRefusesShortOnesAndListsTheMovie) {
    UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", false);
    LoginShowControl::getInstance().setCaptureType(0);
    Open();
    ASSERT_TRUE(UntilPlaying());
    auto view = monitor->VideoView();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 1; }, 30000));
    monitor->RecordButton()->Tap({1, 1});
    std::shared_ptr<MZ_PRPB_AlertView> tip;
    for (auto& sub : monitor->GetView()->Subviews())
        if (auto t = std::dynamic_pointer_cast<MZ_PRPB_AlertView>(sub)) tip = t;
    ASSERT_TRUE(tip);
    View::RunDisplayPass();
    EXPECT_EQ(tip->myTitleStr(), std::optional<std::string>("Vital_Tip"));
    EXPECT_EQ(monitor->_moviePath, "");
    tip->btnIfOpenClicked();
    tip->btnConfirmClicked();
    EXPECT_TRUE(UserDefaults::Standard().BoolForKey("MZ_SHOW_TIPS_CLOSED"));
    EXPECT_NE(monitor->_moviePath.find("/Documents/RecordMp4/"), std::string::npos) << monitor->_moviePath;
    ASSERT_TRUE(main.RunUntil([&] { return monitor->videoStatu == 1; }, 30000));
    const uint64_t firstFrame = view->FrameCount();
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "0'");
    EXPECT_EQ(monitor->RecordButton()->TitleFont().size, 16);
    EXPECT_EQ(monitor->RecordButton()->CurrentBackgroundImage(), "composer_cut.png");
    main.Clock().Advance(1000);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "1'");
    monitor->RecordButton()->Tap({1, 1});  // too short: refused, no tip any more
    EXPECT_EQ(ProgressHud::Shared().Status(), "Shorter than 5 seconds of video,will not be able to play");
    EXPECT_EQ(monitor->videoStatu, 1);
    // A failed stop leaves the recording and the counter running.
    SWndMsg failed = Result(5506, -1);
    monitor->OnKivSDKResult(&failed);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record Error");
    EXPECT_EQ(monitor->videoStatu, 1);
    // Some seconds of pictures, then the fourth tick allows the stop.
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= firstFrame + 60; }, 60000));
    main.Clock().Advance(2000);
    EXPECT_EQ(monitor->timecutRecord, 4);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "3'");
    monitor->RecordButton()->Tap({1, 1});
    ASSERT_TRUE(main.RunUntil([&] { return monitor->videoStatu == 0; }, 30000));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record_success");
    EXPECT_EQ(monitor->timecutRecord, 0);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "");
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 1);
    EXPECT_EQ(MovieModal::ReadPathList(DealInternet::movieFilePath()),
              std::vector<std::string>{monitor->_moviePath});
    EXPECT_EQ(Probe(monitor->_moviePath, "stream=codec_name"), "h264\n");
    const double seconds = std::atof(Probe(monitor->_moviePath, "format=duration").c_str());
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 20);
    main.Clock().Advance(5000);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "");  // the counter stopped
}

// Snapshots: the shutter sound when the music player is not silent, the
// flash, one file for two presses, "capture_success" and the picture list;
// the button works again 0.3 s after success. The automatic snapshot lists
// itself in "snap.plist" and never in "picture.plist".
TEST_F(MonitorToolsTest, SnapshotsListThePictureAndIgnorePressesInBetween) {
    UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
    MusicPlayer::SetVolume(0.5);
    const std::string bundle = Bundle::Main().Path();
    ASSERT_EQ(std::system(("mkdir -p '" + bundle + "' && sox -n -r 8000 -c 1 '" + bundle +
                           "/capture.wav' synth 0.1 sine 800")
                              .c_str()),
              0);
    Open();
    EXPECT_EQ(monitor->movieModal, &MovieModal::sharedMovieModal());
    ASSERT_TRUE(UntilPlaying());
    const std::string snapList = DealInternet::getAutoSnapPath() + "/snap.plist";
    const std::string autoSnap = DealInternet::getAutoSnapPath() + "/" + kAddr + ".jpg";
    ASSERT_TRUE(main.RunUntil([&] { return !MovieModal::ReadPathList(snapList).empty(); }, 30000));
    EXPECT_EQ(MovieModal::ReadPathList(snapList).front(), autoSnap);
    EXPECT_NE(ProgressHud::Shared().Status(), "capture_success");

    monitor->SnapButton()->Tap({1, 1});
    EXPECT_TRUE(monitor->canCapture);
    EXPECT_EQ(monitor->Flash()->Alpha(), 0.5);
    const auto played = SystemSounds::Shared().Played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_NE(played[0].find("capture.wav"), std::string::npos);
    monitor->SnapButton()->Tap({1, 1});  // in progress: ignored
    ASSERT_TRUE(main.RunUntil([&] { return ProgressHud::Shared().Status() == "capture_success"; }, 30000));
    const auto pictures = MovieModal::ReadPathList(MovieModal::PictureListFile());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NE(pictures[0].find("/Documents/CaptureImage/"), std::string::npos);
    EXPECT_EQ(Probe(pictures[0], "stream=codec_name,width,height"),
              "mjpeg\n" + std::to_string(stream.width) + "\n" + std::to_string(stream.height) + "\n");
    EXPECT_TRUE(monitor->canCapture);
    main.Clock().Advance(300);
    EXPECT_FALSE(monitor->canCapture);

    // Silent music player: no shutter sound; a failed snapshot frees the button.
    MusicPlayer::SetVolume(0);
    monitor->SnapButton()->Tap({1, 1});
    EXPECT_EQ(SystemSounds::Shared().Played().size(), 1u);
    SWndMsg failed = Result(5507, -1);
    monitor->OnKivSDKResult(&failed);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Catch_image_failed");
    EXPECT_FALSE(monitor->canCapture);
    ASSERT_TRUE(main.RunUntil(
        [&] { return MovieModal::ReadPathList(MovieModal::PictureListFile()).size() == 2; }, 30000));
    for (auto& p : MovieModal::ReadPathList(MovieModal::PictureListFile())) EXPECT_NE(p, autoSnap);
    MusicPlayer::SetVolume(0.5);
}

// The hidden option panel: a press sends its code with 0, the release the
// code with 1, once per press, however the touch ends.
TEST_F(MonitorToolsTest, OptionButtonsSendPressAndReleaseOnce) {
    Open();
    ASSERT_TRUE(UntilPlaying());
    EXPECT_TRUE(monitor->OptionPanel()->Hidden());
    monitor->OptionPanel()->SetHidden(false);  // nothing in the screen shows it
    auto a = monitor->OptionButton(0), b = monitor->OptionButton(1);
    EXPECT_EQ(DeliverTouch(P::Began, {Middle(*a)}).how, "control");
    EXPECT_EQ(monitor->OptionLamp()->Image(), "Highlight.png");
    DeliverTouch(P::Ended, {{0, 300}});  // lifted outside
    EXPECT_EQ(monitor->OptionLamp()->Image(), "lightNormal.png");
    a->SendActions(kTouchUpInside);  // a second release: nothing
    DeliverTouch(P::Began, {Middle(*b)});
    DeliverTouch(P::Cancelled, {Middle(*b)});
    ASSERT_TRUE(emu->WaitForRequests(0, 4, 15000)) << Recorded();
    std::vector<std::string> bodies;
    for (auto& rec : emu->Requests())
        if (rec.packet.msgId == 0) bodies.push_back(rec.packet.Text());
    // The device command's text is the data up to its first zero byte: the code.
    EXPECT_EQ(bodies, (std::vector<std::string>{"&", "&", "'", "'"}));
}

}  // namespace
