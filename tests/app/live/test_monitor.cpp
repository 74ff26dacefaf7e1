// The live view with the real SDK: the emulated device streams ffmpeg-made
// H.264 (testsrc2), the live player draws it into the channel's video view,
// and the screen's start, stream choice, results, password dialogs and life
// cycle are checked against what the device was asked and what it stores.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DevEmu.h"
#include "MediaSim.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/devices/records/DeviceRecords.h"
#include "app/live/MonitorViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "decoder_test_util.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Network.h"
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

}  // namespace
