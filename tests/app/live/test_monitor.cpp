// The live view with the real SDK: the emulated device streams ffmpeg-made
// H.264 (testsrc2), the live player draws it into the channel's video view,
// and the screen's start, stream choice, results, password dialogs and life
// cycle are checked against what the device was asked and what it stores.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DevEmu.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/live/MonitorProbe.h"
#include "app/live/MonitorViewController.h"
#include "app/records/DeviceRecords.h"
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
#include "platform/Orientation.h"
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
        if (monitor && P().Handle() > 0) KIV_MediaStop(P().Handle(), 0);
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
        auto ch = DeviceChannel::initWithDeviceLoginID(0, 0, 0, serial);
        shared.device->videoChannelArray = {ch};
        shared.pushSerial = serial;
        monitor = std::make_shared<MonitorViewController>();
        ASSERT_TRUE(root->PresentViewController(monitor, false));
        ASSERT_TRUE(monitor->IsViewLoaded());
    }
    MonitorProbe P() const { return MonitorProbe(*monitor); }
    // Busy indicators that spin in |v|'s tree.
    static int Spinning(const View& v) {
        int n = 0;
        if (auto* a = dynamic_cast<const ActivityIndicator*>(&v)) n += a->IsAnimating() && !a->Hidden();
        for (auto& sub : v.Subviews()) n += Spinning(*sub);
        return n;
    }
    // An SDK answer the emulated device cannot make, handed to the screen
    // as the SDK's result bridge does.
    void HandOver(SWndMsg m) { static_cast<KivResultHandler&>(*monitor).OnKivSDKResult(&m); }
    bool UntilPlaying() {
        return main.RunUntil([&] { return P().PlayStatus() == 1 && !P().Progress(); }, 30000);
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
    // A finger on the chooser's segment |index|, the stream button first
    // showing the chooser when it is hidden. False when it stays hidden.
    bool Choose(int index) {
        auto chooser = monitor->Chooser();
        if (chooser->Hidden()) monitor->StreamButton()->Tap({1, 1});
        if (chooser->Hidden()) return false;
        const Point w = chooser->ConvertToWindow(chooser->SegmentFrame(index).Center());
        DeliverTouch(TouchPhase::Began, {w});
        DeliverTouch(TouchPhase::Ended, {w});
        return true;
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
    EXPECT_EQ(P().StreamType(), 1);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    ASSERT_TRUE(UntilPlaying());
    EXPECT_EQ(LiveStarts(), std::vector<std::string>{"Extra1"});
    auto view = monitor->VideoView();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    const Image first = view->LatestFrame();
    EXPECT_EQ(first.Width(), static_cast<int>(kScreenWidth * kScreenScale));
    EXPECT_EQ(first.Height(), static_cast<int>(P().PictureHeight() * kScreenScale));
    const uint64_t n = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 5; }, 30000));
    EXPECT_NE(view->LatestFrame().Bytes(), first.Bytes()) << "the picture does not move";
    EXPECT_EQ(P().VideoWidth(), stream.width);
    EXPECT_EQ(P().VideoHeight(), stream.height);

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
    EXPECT_EQ(P().Handle(), 0);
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
    EXPECT_EQ(P().StreamType(), 0);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "HD");
    ASSERT_TRUE(UntilPlaying());
    ASSERT_TRUE(media->WaitStreaming(1, 15000));

    monitor->SettingsButton()->Tap({1, 1});
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_NE(monitor->PresentedViewController(), nullptr);
    EXPECT_EQ(P().PlayStatus(), 3);
    EXPECT_EQ(P().Handle(), 0);
    EXPECT_GT(P().CoveredAt(), 0);
    EXPECT_TRUE(media->WaitStreaming(0, 15000));

    monitor->PresentedViewController()->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_TRUE(main.RunUntil([&] { return P().Handle() > 0; }));
    EXPECT_EQ(P().CoveredAt(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayStatus() == 1; }, 30000));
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
        EXPECT_EQ(P().StreamType(), c.stream);
        EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), c.title);
        EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), c.stream == 0 ? 2 : 1);
        EXPECT_EQ(P().LastSelected(), c.stream == 0 ? 2 : 1);
        EXPECT_EQ(monitor->TalkButton()->Hidden(), c.talkHidden);
        EXPECT_GT(P().Handle(), 0);
        monitor->BackButton()->Tap({1, 1});
        EXPECT_EQ(P().Handle(), 0);
        main.Clock().Advance(kTransitionMs + 1);
    }
}

// Stream choice: nothing while buffering; "HD" refused off Wi-Fi; "Fluent"
// and "SD" on the extra stream tune its encoding without a restart; "HD"
// on Wi-Fi restarts on the main stream; "SD" from there back on the extra.
TEST_F(MonitorTest, StreamChoiceRestartsOnlyWhenTheStreamChangesAndTunesTheExtraStream) {
    Open();
    const int first = P().Handle();
    // Still buffering: the choice changes neither the stream nor the button.
    Choose(MonitorViewController::kHD);
    EXPECT_EQ(P().Handle(), first);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    EXPECT_TRUE(monitor->Chooser()->Hidden());
    ASSERT_TRUE(UntilPlaying());

    // The stream button shows the chooser, except on a device hotspot.
    monitor->StreamButton()->Tap({1, 1});
    EXPECT_FALSE(monitor->Chooser()->Hidden());
    monitor->StreamButton()->Tap({1, 1});
    EXPECT_TRUE(monitor->Chooser()->Hidden());
    SetNet("IPC_cam01", 5);
    monitor->StreamButton()->Tap({1, 1});
    EXPECT_TRUE(monitor->Chooser()->Hidden());

    // The chooser still marks the "HD" tapped while buffering; "SD" again
    // keeps the stream.
    SetNet("", 2);
    EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), MonitorViewController::kHD);
    ASSERT_TRUE(Choose(MonitorViewController::kSD));
    EXPECT_EQ(P().Handle(), first);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");

    // "HD" on mobile data: refused, the stream runs on.
    ASSERT_TRUE(Choose(MonitorViewController::kHD));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Poor_Network");
    EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), MonitorViewController::kSD);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    EXPECT_EQ(P().Handle(), first);

    // "Fluent" on the extra stream: no restart; CIF, the main rate, 100.
    Choose(MonitorViewController::kFluent);
    EXPECT_EQ(P().Handle(), first);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "Fluent");
    ASSERT_TRUE(main.RunUntil([&] { return Has(StoredEncode(), R"("BitRate":100)"); }, 30000));
    EXPECT_TRUE(Has(StoredEncode(), R"("Resolution":"CIF")"));
    EXPECT_TRUE(Has(StoredEncode(), R"("FPS":25,"GOP":2,"Quality":3)"));

    // "HD" on Wi-Fi: the main stream.
    SetNet("HomeNet", 5);
    Choose(MonitorViewController::kHD);
    EXPECT_NE(P().Handle(), first);
    EXPECT_EQ(P().StreamType(), 0);
    EXPECT_EQ(UserDefaults::Standard().IntegerForKey("Strategy"), 1);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayStatus() == 1 && LiveStarts().size() == 2; }, 30000));
    EXPECT_EQ(LiveStarts().back(), "Main");

    // "SD" from the main stream: restarts on the extra one.
    ASSERT_TRUE(main.RunUntil([&] { return !P().Progress(); }, 30000));
    const int hd = P().Handle();
    Choose(MonitorViewController::kSD);
    EXPECT_NE(P().Handle(), hd);
    EXPECT_EQ(P().StreamType(), 1);
    EXPECT_EQ(UserDefaults::Standard().IntegerForKey("Strategy"), 0);
    ASSERT_TRUE(main.RunUntil([&] { return LiveStarts().size() == 3; }, 30000));
    EXPECT_EQ(LiveStarts().back(), "Extra1");
    ASSERT_TRUE(main.RunUntil([&] { return Has(StoredEncode(), R"("Resolution":"D1")"); }, 30000))
        << StoredEncode() << "\nrecord: " << P().EncodeText();
}

// The encoding is never written before it was read: with the device
// keeping its encoding to itself, "Fluent" changes the button and nothing
// is written (a write would reach the device before the stream's stop).
TEST_F(MonitorTest, EncodingIsLeftAloneBeforeTheRead) {
    emu->SetSilent(1042, true);
    Open();
    ASSERT_TRUE(UntilPlaying());
    ASSERT_TRUE(emu->WaitForRequests(1042, 1, 15000));
    ASSERT_TRUE(Choose(MonitorViewController::kFluent));
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "Fluent");
    monitor->BackButton()->Tap({1, 1});
    ASSERT_TRUE(media->WaitStreaming(0, 15000));
    EXPECT_FALSE(emu->WaitForRequests(1040, 1, 0)) << StoredEncode();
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

// Start errors as the device refuses the live start (its "Ret"): a code of
// the shared table shows its message, a bad password asks for one without
// the HUD, any other code shows the error display's own message; the
// buffering indicator stops. (The codes the SDK never makes of a device's
// answer are the live session's own test.)
TEST_F(MonitorTest, StartErrorsShowTheirMessages) {
    struct Case {
        int ret;
        int code;
        const char* message;  // null: the password dialog; "": the code's own
    };
    const Case cases[] = {{107, -11300, "Have no legal power"},
                          {108, -10005, "Timeout"},
                          {106, -11301, nullptr},
                          {102, -400005, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ret);
        emu->SetRet(1410, c.ret);
        Open();
        auto first = P().Progress();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
        auto a = TopAlert();
        EXPECT_FALSE(first->isVisible());
        // Nothing on the screen spins on: the indicator stopped with the error.
        EXPECT_EQ(Spinning(*monitor->GetView()), 0);
        EXPECT_FALSE(ProgressHud::Shared().IsVisible());
        if (c.message) {
            EXPECT_EQ(a->Tag(), ShowError::kErrorAlertTag);
            if (*c.message)
                EXPECT_EQ(a->Message(), c.message);
            else
                EXPECT_NE(a->Message(), "");
            EXPECT_FALSE(a->HasTextField());
        } else {
            EXPECT_EQ(a->Tag(), MonitorViewController::kPasswordTag);
            EXPECT_TRUE(a->HasTextField());
            EXPECT_FALSE(ProgressHud::Shared().IsVisible());
        }
        EXPECT_EQ(P().Progress(), first);
        EXPECT_NE(P().PlayStatus(), 0);
        a->DismissWithClickedButtonIndex(0, false);
        monitor->BackButton()->Tap({1, 1});
        main.Clock().Advance(kTransitionMs + 1);
        EXPECT_EQ(root->PresentedViewController(), nullptr);
    }
    emu->ClearRet(1410);
}

// Turned to landscape, the video leaves its frame for the whole screen with
// the status bar hidden, and the function bar shows inside the video, 80
// points above its bottom, every button inside the bar; its record button
// records as the tool bar's does. Upright again, all goes back.
TEST_F(MonitorTest, LandscapeShowsTheVideoFullScreenWithItsFunctionBar) {
    UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
    Open();
    ASSERT_TRUE(UntilPlaying());
    auto video = monitor->VideoView();
    auto bar = monitor->FullScreenBar();
    EXPECT_TRUE(bar->Hidden());
    for (int side : {kOrientationLandscapeRight, kOrientationLandscapeLeft}) {
        SCOPED_TRACE(side);
        DeviceOrientationSource::Set(side);
        main.RunUntilIdle();
        EXPECT_NE(video->Superview(), monitor->PictureArea().get());
        EXPECT_TRUE(StatusBar::Hidden());
        EXPECT_FALSE(bar->Hidden());
        EXPECT_GT(bar->Alpha(), 0);
        // The video lies along the screen's long side, turned a quarter.
        const Point a = video->ConvertToWindow({0, 0});
        const Point b = video->ConvertToWindow({video->Bounds().width, video->Bounds().height});
        EXPECT_NEAR(std::fabs(b.x - a.x), kScreenWidth, 0.01);
        EXPECT_NEAR(std::fabs(b.y - a.y), kScreenHeight, 0.01);
        const Rect vb = video->Bounds(), bf = bar->Frame();
        EXPECT_EQ(vb.width, kScreenHeight);
        EXPECT_EQ(vb.height, kScreenWidth);
        EXPECT_EQ(bf.y, vb.height - 80);
        EXPECT_EQ(bf.x + bf.width / 2, vb.width / 2);
        for (int i = 0; i < MonitorViewController::kFullButtons; ++i) {
            const Rect f = monitor->FullScreenButton(i)->Frame();
            EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.x + f.width <= bf.width && f.y + f.height <= bf.height)
                << "button " << i << " lies outside the bar";
        }
    }
    monitor->FullScreenButton(MonitorViewController::kFullRecord)->Tap({1, 1});
    ASSERT_TRUE(main.RunUntil([&] { return P().Recording(); }, 30000));
    EXPECT_EQ(monitor->RecordButton()->CurrentBackgroundImage(), "composer_cut.png");

    DeviceOrientationSource::Set(kOrientationPortrait);
    main.RunUntilIdle();
    EXPECT_EQ(video->Superview(), monitor->PictureArea().get());
    EXPECT_EQ(video->Frame().width, kScreenWidth);
    EXPECT_FALSE(StatusBar::Hidden());
    EXPECT_TRUE(bar->Hidden());
}

// A start through DSS shows the hint in the video view for 2 s, and the
// extra stream's encoding is left alone: neither the read that follows the
// start nor a "Fluent" tap (refused) writes it. The device's own start
// answer never comes; the relay's, which the emulated device cannot give,
// is handed to the screen as the SDK's result bridge does.
TEST_F(MonitorTest, DssStartShowsTheHintOnceAndLeavesTheEncodingAlone) {
    emu->SetSilent(1410, true);
    Open();
    ASSERT_TRUE(emu->WaitForRequests(1410, 1, 15000));
    HandOver(Result(5501, 0, LiveCodes::kThroughDss, P().Handle()));
    EXPECT_TRUE(P().ThroughDss());
    EXPECT_EQ(P().PlayStatus(), 1);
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

    // The read is answered: the record holds the main stream's 1080P.
    ASSERT_TRUE(main.RunUntil([&] { return Has(P().EncodeText(), "1080P"); }, 30000));
    ASSERT_TRUE(Choose(MonitorViewController::kFluent));
    EXPECT_EQ(monitor->Chooser()->SelectedSegmentIndex(), MonitorViewController::kSD);
    EXPECT_EQ(monitor->StreamButton()->CurrentTitle(), "SD");
    monitor->BackButton()->Tap({1, 1});
    ASSERT_TRUE(emu->WaitForRequests(1410, 2, 15000));
    EXPECT_FALSE(emu->WaitForRequests(1040, 1, 0)) << StoredEncode();
    emu->SetSilent(1410, false);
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
    const int h = P().Handle();
    HandOver(Result(5508, -11301, 0, 0x7fff0001));
    EXPECT_EQ(P().Handle(), h);
    EXPECT_FALSE(TopAlert());

    HandOver(Result(5508, -11301, 0, h));
    EXPECT_EQ(P().Handle(), 0);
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
        const Point c = InPicture({kScreenWidth / 2, P().PictureHeight() / 2});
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
    ASSERT_TRUE(MonitorProbe::PtzReady());
    const double W = kScreenWidth, H = P().PictureHeight();
    const Point c{W / 2, H / 2};
    Swipe(c, {c.x, c.y - 39});
    Swipe(c, {c.x + 60, c.y});
    Swipe(c, {c.x, c.y + 50});
    EXPECT_FALSE(P().StepArrow());
    EXPECT_TRUE(MonitorProbe::PtzReady());
    Swipe(c, {c.x + 10, c.y - 40});
    ASSERT_TRUE(P().StepArrow());
    EXPECT_FALSE(P().StepArrow()->Hidden());
    EXPECT_EQ(P().StepArrow()->Image(), "up_selected.png");
    EXPECT_EQ(P().StepArrow()->Frame().x, W / 2 - 30);
    EXPECT_EQ(P().StepArrow()->Frame().y, 30);
    EXPECT_FALSE(MonitorProbe::PtzReady());
    Swipe(c, {c.x - 80, c.y});  // within the step: nothing
    EXPECT_EQ(P().StepArrow()->Image(), "up_selected.png");
    main.Clock().Advance(499);
    EXPECT_FALSE(P().StepArrow()->Hidden());
    main.Clock().Advance(1);
    EXPECT_TRUE(P().StepArrow()->Hidden());
    EXPECT_TRUE(MonitorProbe::PtzReady());

    Swipe(c, {c.x + 50, c.y - 50});
    EXPECT_EQ(P().StepArrow()->Image(), "right_selected.png");
    EXPECT_EQ(P().StepArrow()->Frame().x, W - 90);
    main.Clock().Advance(500);
    Swipe(c, {c.x + 50, c.y + 50});
    EXPECT_EQ(P().StepArrow()->Image(), "down_selected.png");
    EXPECT_EQ(P().StepArrow()->Frame().y, H - 90);
    monitor->BackButton()->Tap({1, 1});
    main.Clock().Advance(500);
    EXPECT_TRUE(MonitorProbe::PtzReady());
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
    const double W = kScreenWidth, H = P().PictureHeight();
    Pinch(100, {150, 200});
    EXPECT_TRUE(P().Zooming());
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
    EXPECT_TRUE(P().MovesSideways());

    // Past three times it grows no more.
    Pinch(100, {200, 250});
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 4);
    // Back to normal size, then smaller: zoom mode ends, the size stays.
    Pinch(200, {50});
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 1);
    Pinch(200, {100});
    EXPECT_FALSE(P().Zooming());
    EXPECT_DOUBLE_EQ(v->GetTransform().a, 1);
    // Smaller than the area at the end of a pinch: snapped back.
    Pinch(100, {150});
    Pinch(100, {60});
    EXPECT_FALSE(P().Zooming());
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
    ASSERT_TRUE(P().HasRecorder());
    EXPECT_TRUE(P().MicrophoneSending());
    EXPECT_GT(P().TalkHandle(), 0);
    EXPECT_EQ(P().TalkStatus(), 1);
    EXPECT_EQ(P().VoiceStatus(), 1);
    EXPECT_EQ(talk->CurrentImage(), "voice_mail_talk_selected(1).png");
    EXPECT_EQ(monitor->SoundButton()->CurrentImage(), "new_audio_disable_selected.png");
    EXPECT_EQ(AudioSession::Facts().category, "PlayAndRecord");
    const int player = P().TalkHandle();
    talk->SendActions(kTouchDown);  // the player is still being made: nothing
    EXPECT_EQ(P().TalkHandle(), player);
    ASSERT_TRUE(main.RunUntil([&] { return P().TalkStatus() == 2; }, 30000));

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
    EXPECT_FALSE(P().MicrophoneSending());
    EXPECT_EQ(P().TalkStatus(), 0);
    push(16000, 2);  // not sent
    DeliverTouch(P::Began, {button});
    EXPECT_EQ(P().TalkHandle(), player);
    push(-8000, 1);
    ASSERT_TRUE(media->WaitTalkBytes(6 * frame, 15000));

    // Sound off while held: the recorder and the talk player go.
    EXPECT_EQ(Microphone::QueueThreads(), 1);
    monitor->SoundButton()->Tap({1, 1});
    EXPECT_FALSE(P().HasRecorder());
    EXPECT_EQ(Microphone::QueueThreads(), 0);
    EXPECT_EQ(P().TalkHandle(), 0);
    EXPECT_EQ(P().VoiceStatus(), 0);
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
    monitor->SoundButton()->Tap({1, 1});
    EXPECT_GT(P().TalkHandle(), 0);
    EXPECT_EQ(P().VoiceStatus(), 1);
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
    const Point button = Middle(*monitor->TalkButton());
    EXPECT_EQ(DeliverTouch(P::Began, {button}).how, "control");
    ASSERT_TRUE(main.RunUntil([&] { return P().TalkStatus() == 2; }, 30000));
    ASSERT_TRUE(media->WaitTalkBytes(20 * 328, 30000));
    DeliverTouch(P::Ended, {button});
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
    EXPECT_EQ(P().MoviePath(), "");
    tip->btnIfOpenClicked();
    tip->btnConfirmClicked();
    EXPECT_TRUE(UserDefaults::Standard().BoolForKey("MZ_SHOW_TIPS_CLOSED"));
    EXPECT_NE(P().MoviePath().find("/Documents/RecordMp4/"), std::string::npos) << P().MoviePath();
    ASSERT_TRUE(main.RunUntil([&] { return P().Recording(); }, 30000));
    const uint64_t firstFrame = view->FrameCount();
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "0'");
    EXPECT_EQ(monitor->RecordButton()->TitleFont().size, 16);
    EXPECT_EQ(monitor->RecordButton()->CurrentBackgroundImage(), "composer_cut.png");
    main.Clock().Advance(1000);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "1'");
    monitor->RecordButton()->Tap({1, 1});  // too short: refused, no tip any more
    EXPECT_EQ(ProgressHud::Shared().Status(), "Shorter than 5 seconds of video,will not be able to play");
    EXPECT_TRUE(P().Recording());
    // A failed stop leaves the recording and the counter running.
    HandOver(Result(5506, -1));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record Error");
    EXPECT_TRUE(P().Recording());
    // Some seconds of pictures, then the fourth tick allows the stop.
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= firstFrame + 60; }, 60000));
    main.Clock().Advance(2000);
    EXPECT_EQ(P().RecordTicks(), 4);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "3'");
    monitor->RecordButton()->Tap({1, 1});
    ASSERT_TRUE(main.RunUntil([&] { return !P().Recording(); }, 30000));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record_success");
    EXPECT_EQ(P().RecordTicks(), 0);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "");
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 1);
    EXPECT_EQ(MovieModal::ReadPathList(DealInternet::movieFilePath()),
              std::vector<std::string>{P().MoviePath()});
    EXPECT_EQ(Probe(P().MoviePath(), "stream=codec_name"), "h264\n");
    const double seconds = std::atof(Probe(P().MoviePath(), "format=duration").c_str());
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 20);
    main.Clock().Advance(5000);
    EXPECT_EQ(monitor->RecordButton()->CurrentTitle(), "");  // the counter stopped
}

// Leaving while it records: the recording stops with the screen, and the
// player's answer that the file is closed still lists the movie.
TEST_F(MonitorToolsTest, LeavingWhileRecordingStillListsTheMovie) {
    UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
    Open();
    ASSERT_TRUE(UntilPlaying());
    auto view = monitor->VideoView();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 1; }, 30000));
    monitor->RecordButton()->Tap({1, 1});
    ASSERT_TRUE(main.RunUntil([&] { return P().Recording(); }, 30000));
    const uint64_t first = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= first + 20; }, 60000));
    const std::string path = P().MoviePath();
    monitor->BackButton()->Tap({1, 1});
    ASSERT_TRUE(main.RunUntil(
        [&] {
            return MovieModal::ReadPathList(DealInternet::movieFilePath()) == std::vector<std::string>{path};
        },
        30000));
    EXPECT_EQ(ProgressHud::Shared().Status(), "Record_success");
    EXPECT_EQ(Probe(path, "stream=codec_name"), "h264\n");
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
    EXPECT_EQ(P().Movies(), &MovieModal::sharedMovieModal());
    ASSERT_TRUE(UntilPlaying());
    const std::string snapList = DealInternet::getAutoSnapPath() + "/snap.plist";
    const std::string autoSnap = DealInternet::getAutoSnapPath() + "/" + kAddr + ".jpg";
    ASSERT_TRUE(main.RunUntil([&] { return !MovieModal::ReadPathList(snapList).empty(); }, 30000));
    EXPECT_EQ(MovieModal::ReadPathList(snapList).front(), autoSnap);
    EXPECT_NE(ProgressHud::Shared().Status(), "capture_success");

    monitor->SnapButton()->Tap({1, 1});
    EXPECT_TRUE(P().Capturing());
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
    EXPECT_TRUE(P().Capturing());
    main.Clock().Advance(300);
    EXPECT_FALSE(P().Capturing());

    // Silent music player: no shutter sound. A snapshot that cannot be
    // written (a file where its folder should be) fails and frees the button.
    MusicPlayer::SetVolume(0);
    const std::string folder = pictures[0].substr(0, pictures[0].rfind('/'));
    ASSERT_EQ(std::rename(folder.c_str(), (folder + ".kept").c_str()), 0);
    ASSERT_TRUE(support::WriteFile(folder, "not a folder"));
    monitor->SnapButton()->Tap({1, 1});
    EXPECT_EQ(SystemSounds::Shared().Played().size(), 1u);
    ASSERT_TRUE(main.RunUntil([&] { return ProgressHud::Shared().Status() == "Catch_image_failed"; }, 30000));
    EXPECT_FALSE(P().Capturing());
    ASSERT_EQ(std::remove(folder.c_str()), 0);
    ASSERT_EQ(std::rename((folder + ".kept").c_str(), folder.c_str()), 0);
    EXPECT_EQ(MovieModal::ReadPathList(MovieModal::PictureListFile()).size(), 1u);
    monitor->SnapButton()->Tap({1, 1});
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
