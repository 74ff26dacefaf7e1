// The sports camera screen with the real SDK: devemu's sports camera persona
// listens at the hotspot address 192.168.10.1 in a private network
// namespace and streams ffmpeg-made H.264; its request log is the oracle of
// the start sequence. Start errors and the orientation run on the manual
// clock.
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "DevCmdSim.h"
#include "DevEmu.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "SharedDouble.h"
#include "SportsSim.h"
#include "ViewTree.h"
#include "api_sdk_fixture.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/sports/SportsCameraProbe.h"
#include "app/sports/SportsCommands.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "app/sports/SportsViewsProbe.h"
#include "decoder_test_util.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Microphone.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Sound.h"
#include "platform/Storage.h"
#include "tests/support/TreePaths.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using live_test::SharedDouble;

namespace {

constexpr const char* kCamera = "192.168.10.1";

bool AddLoopbackAddress(const char* address) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo:1");
    auto* a = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, address, &a->sin_addr);
    bool ok = ioctl(s, SIOCSIFADDR, &ifr) == 0;
    inet_pton(AF_INET, "255.255.255.255", &a->sin_addr);
    ok = ok && ioctl(s, SIOCSIFNETMASK, &ifr) == 0;
    close(s);
    return ok;
}

SWndMsg Result(int id, int param1, const char* str = "detail") {
    SWndMsg m{};
    m.sender = -1;
    m.id = id;
    m.param1 = param1;
    m.szStr = str;
    return m;
}

class SportsTest : public ApiSdkTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        ASSERT_TRUE(AddLoopbackAddress(kCamera)) << strerror(errno);
        Start();
        if (HasFatalFailure()) return;
        SetAppShared(&shared);
        devemu::Options o;
        o.bindAddr = kCamera;
        o.port = 34567;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        requests = std::make_unique<devemu::ReqSim>(*emu);
        commands = std::make_unique<devemu::DevCmdSim>(*emu);
        sports = std::make_unique<devemu::SportsSim>(*emu, *media);
        std::string error;
        ASSERT_TRUE(emu->LoadConfigDir(support::SourcePath("tests/sdk/runtime/fixtures/devconfig"), &error))
            << error;
        ASSERT_TRUE(emu->Start());
        stream = dec_test::MakeStream(dir, 25, 25, 5, false);
        media->SetLive(stream.bytes, 4096, static_cast<int64_t>(stream.bytes.size() / 2));
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("APDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kCamera);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = 34567;
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.records = {d};
        LoginShowControl::getInstance().setLoginType(1);
        NetFacts f = NetworkFacts::Current().Get();
        f.ssid = "zvjp_mov_cam01";
        f.dataNetworkType = 5;
        NetworkFacts::Current().Reset(f);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        while (TopAlert()) TopAlert()->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        SetAppShared(nullptr);
        window.reset();
        root.reset();
        sports.reset();
        commands.reset();
        requests.reset();
        media.reset();
        LoginShowControl::ResetForTests();
    }

    void Open() {
        screen = std::make_shared<SportsVideoCameraVC>();
        screen->resignNSNotification();
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.RunUntilIdle();
    }

    // The configuration reads, upload registrations and commands devemu
    // got, as "<id> <name>", in order, from the first status read on (the
    // device object reads "SystemFunction" itself at login); the encode read
    // that follows a started stream and the reads that answers start (the
    // card's recording mode, the WDR state) are counted apart.
    std::vector<std::string> StatusRequests() {
        std::vector<std::string> out;
        encodeReads = 0;
        for (auto& rec : emu->Requests()) {
            const int id = rec.packet.msgId;
            if (id != 1020 && id != 1042 && id != 1360 && id != 1450 && id != 1610) continue;
            cJSON* root = cJSON_Parse(rec.packet.Text().c_str());
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(root, "Name");
            std::string line = std::to_string(id) + " " + (cJSON_IsString(name) ? name->valuestring : "?");
            if (id == 1610) {
                const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPTUpData");
                line +=
                    " " + std::to_string(cJSON_GetObjectItemCaseSensitive(op, "UpLoadDataType")->valueint);
            }
            if (id == 1450) {
                const cJSON* t = cJSON_GetObjectItemCaseSensitive(root, "OPTimeSetting");
                clockText = cJSON_IsString(t) ? t->valuestring : "";
            }
            cJSON_Delete(root);
            if (line == "1042 Simplify.Encode") {
                encodeReads++;
                continue;
            }
            if (line == "1042 General.General" || line == "1042 WdrConfig") continue;
            if (out.empty() && line != "1042 Dev.ElectCapacity") continue;
            out.push_back(line);
        }
        return out;
    }
    SportsCameraProbe P() const { return SportsCameraProbe(*screen); }
    View& Screen() { return *screen->GetView(); }
    // The camera pushes its operation mode (devemu's upload of kind 4):
    // function |state| runs (2 recording, 5 time-lapse, 8 slow motion), or
    // (9) the one that ran has ended; the pushed report's displays follow
    // 0.8 s later.
    void CameraRuns(int state) {
        // The states run in threes: recording 0-2, time-lapse 3-5, slow
        // motion 6-8; the camera's modes are 1, 2 and 3.
        const int running = P().FunctionState();
        devemu::SportsSim::Status st = sports->GetStatus();
        st.opMode = state != 9 ? state / 3 + 1 : running < 9 ? running / 3 + 1 : 0;
        st.opStatus = state == 9 ? 0 : 1;
        sports->SetStatus(st);
        ASSERT_TRUE(main.RunUntil([&] { return sports->Registered().count(4) == 1; }, 30000));
        const int reports = P().ModeReports();
        ASSERT_GE(sports->Push(), 1);
        ASSERT_TRUE(main.RunUntil([&] { return P().ModeReports() > reports; }, 30000));
        main.Clock().Advance(800);
        ASSERT_EQ(P().FunctionState(), state);
    }
    // A person leaves the screen (another screen over it) and comes back:
    // the stream starts again, and with it every status read.
    void LeaveAndReturn() {
        ASSERT_TRUE(screen->PresentViewController(std::make_shared<ViewController>(), false));
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        screen->PresentedViewController()->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
    }
    // A finger on the button of |tag| (the full-screen button): it takes
    // the tap.
    void TapTag(int tag) {
        View* b = view_tree::FindTag(Screen(), tag);
        ASSERT_TRUE(b) << tag;
        EXPECT_EQ(view_tree::Tap(*b).taker.get(), b) << tag;
    }
    // A finger's tap on the video, away from its middle (the play
    // button's place), once the double tap has failed.
    void TapVideo() {
        view_tree::Tap(P().VideoFrame(), {80, P().PlayViewHeight() / 2});
        main.Clock().Advance(TapGestureRecognizer::kMultiTapMs);
    }
    int LiveStarts() {
        int n = 0;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == 1410 && rec.packet.Text().find("\"Start\"") != std::string::npos) n++;
        return n;
    }

    SharedDouble shared;
    CTestReceiver r;
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::ReqSim> requests;
    std::unique_ptr<devemu::DevCmdSim> commands;
    std::unique_ptr<devemu::SportsSim> sports;
    dec_test::SStream stream;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<SportsVideoCameraVC> screen;
    std::string clockText;
    int encodeReads = 0;
};

// Appearing plays the camera's stream into the video view and reads its
// status in the documented order (the clock set last, on connection value
// 2); leaving stops the player while frames flow and returning starts the
// same stream with the whole sequence again; the camera's pushes follow the
// two upload registrations.
TEST_F(SportsTest, AppearOrderFramesLeavingAndReturning) {
    shared.netype = 2;
    Open();
    EXPECT_EQ(shared.pushSerial, kCamera);
    EXPECT_EQ(P().StreamChoice().SelectedSegmentIndex(), 2);  // stream 0 on the hotspot
    EXPECT_EQ(P().Stream(), 1);
    const std::vector<std::string> once = {"1042 Dev.ElectCapacity",  "1042 NetWork.OperationMode.[0]",
                                           "1610 OPTUpData 4",        "1610 OPTUpData 5",
                                           "1042 Camera.ParamEx.[0]", "1042 Camera.Param.[0]",
                                           "1360 SystemFunction",     "1020 StorageInfo",
                                           "1450 OPTimeSetting"};
    ASSERT_TRUE(main.RunUntil([&] { return StatusRequests().size() >= once.size(); }, 30000));
    EXPECT_EQ(StatusRequests(), once);
    EXPECT_TRUE(std::regex_match(clockText, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << clockText;
    auto view = P().Video();
    ASSERT_TRUE(view);
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= 2; }, 30000));
    const uint64_t n = view->FrameCount();
    ASSERT_TRUE(main.RunUntil([&] { return view->FrameCount() >= n + 3; }, 30000));
    ASSERT_TRUE(main.RunUntil([&] { return sports->Registered() == std::set<int>{4, 5}; }, 30000));
    EXPECT_EQ(sports->Push(), 2);

    // Leaving while frames flow.
    screen->PresentViewController(std::make_shared<ViewController>(), false);
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    EXPECT_EQ(P().PlayStatus(), 3);
    EXPECT_EQ(P().PlayerHandle(), 0);
    EXPECT_GT(P().ResignTime(), 0);
    EXPECT_TRUE(media->WaitStreaming(0, 15000));

    screen->PresentedViewController()->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayerHandle() > 0; }));
    EXPECT_EQ(P().ResignTime(), 0);
    EXPECT_EQ(P().PlayStatus(), 1);
    EXPECT_EQ(P().Stream(), 1);
    EXPECT_TRUE(media->WaitStreaming(1, 15000));
    ASSERT_TRUE(main.RunUntil([&] { return StatusRequests().size() >= 2 * once.size(); }, 30000));
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(StatusRequests(), twice);
    EXPECT_EQ(LiveStarts(), 2);
    ASSERT_TRUE(main.RunUntil(
        [&] {
            StatusRequests();
            return encodeReads >= 2;
        },
        30000));
}

// The answer to a start can reach the screen after the person has left it
// (the stream is stopped by then): it is the stopped player's, so the
// stream stays stopped and returning starts it again with the stream the
// person chose, not the default.
TEST_F(SportsTest, ALateStartAnswerOfAStoppedPlayerChangesNothing) {
    shared.netype = 2;
    Open();
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayerHandle() > 0; }, 30000));
    const int32_t stopped = P().PlayerHandle();
    view_tree::FindKind<SegmentedControl>(Screen(), "SegmentedControl")->SetSelectedSegmentIndex(1);
    screen->PresentViewController(std::make_shared<ViewController>(), false);
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    ASSERT_EQ(P().PlayStatus(), 3);

    SWndMsg late = Result(EMSG_START_PLAY, 0);
    late.sender = stopped;
    screen->OnKivSDKResult(&late);
    EXPECT_EQ(P().PlayStatus(), 3);

    screen->PresentedViewController()->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayerHandle() > 0; }, 30000));
    EXPECT_EQ(P().PlayStatus(), 1);
    EXPECT_EQ(P().StreamChoice().SelectedSegmentIndex(), 1);
}

// A screen stays in the launch it was made in: once another launch is
// installed, its parts still show errors on its launch's display and leave
// their marks in its launch's marks, and the new launch's stay untouched.
TEST_F(SportsTest, PartsKeepTheScreensLaunchAfterANewOneIsInstalled) {
    shared.netype = 2;
    Open();
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayerHandle() > 0; }, 30000));
    const std::shared_ptr<AppContext> made = screen->SharedContext();
    const auto next = std::make_shared<AppContext>();
    AppContext::Install(next);

    SWndMsg refused = Result(EMSG_START_PLAY, SportsCodes::kStartRefused);
    refused.sender = P().PlayerHandle();
    screen->OnKivSDKResult(&refused);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), ShowError::kErrorAlertTag);
    EXPECT_EQ(made->Errors().LastDetail(), "detail");
    EXPECT_EQ(next->Errors().LastDetail(), "");
    TopAlert()->DismissWithClickedButtonIndex(0, false);

    // The settings are the sports camera's.
    TapTag(SportsNavigation::kSettingsButtonTag);
    EXPECT_EQ(made->Marks().getLoginDeviceType(), 8);
    EXPECT_EQ(next->Marks().getLoginDeviceType(), 0);
}

// The camera refuses the stored (empty) password: the device-list notice's
// "SystemInfo" read fails with -11301, the secure alert's OK saves the typed
// password through the device list (never logged), and 5005 restarts the
// stream, which then plays; the restart button restarts stream 1.
TEST_F(SportsTest, RefusedPasswordIsAskedSavedAndTheStreamRestarts) {
    emu->SetPassword("Sp0rtsCam!");
    screen = std::make_shared<SportsVideoCameraVC>();
    screen->GetView();
    screen->setIsclickAPLogin(true);  // the appearance only clears it
    screen->resignNSNotification();
    ASSERT_TRUE(root->PresentViewController(screen, false));
    main.RunUntilIdle();
    EXPECT_EQ(P().PlayerHandle(), -1);
    SDBDeviceInfo rec = shared.records[0];
    support::LogLines log;
    auto m = NSMessage::New(&rec, 1);
    NotificationCenter::Default().Post(AppNotification::kNFDevListUpdate, m);
    EXPECT_EQ(P().DeviceMac(), kCamera);
    ASSERT_TRUE(P().PasswordTip());  // the empty password's tip
    EXPECT_EQ(P().PasswordTip()->Tag(), SportsVideoCameraVC::kChangePswTipTag);
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    auto a = TopAlert();
    ASSERT_EQ(a->Tag(), SportsVideoCameraVC::kPasswordAlertTag);
    ASSERT_TRUE(a->HasTextField());
    a->SetTextFieldText("Sp0rtsCam!");
    a->PressButton(1);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Saving");
    ASSERT_TRUE(main.RunUntil([&] { return P().Video() && P().Video()->FrameCount() >= 1; }, 30000));
    EXPECT_FALSE(log.Has("Sp0rtsCam!"));
    const int starts = LiveStarts();
    view_tree::Press(Screen().FindById(P().RestartButton().Id()));
    EXPECT_EQ(P().Stream(), 1);
    ASSERT_TRUE(main.RunUntil([&] { return LiveStarts() > starts; }, 30000));
}

// The password typed into the refused-password alert goes into the device
// list's 16-byte field: at most 15 bytes, never half a UTF-8 character,
// then zeros.
TEST_F(SportsTest, SavedPasswordIsCutOnACharacterBoundary) {
    Open();
    WndScope w(KIV_RegWnd(&r));
    struct Case {
        const char* typed;
        const char* saved;
    };
    const Case cases[] = {{"Sp0rtsCam!", "Sp0rtsCam!"},
                          {"abcdefghijklmnopqrst", "abcdefghijklmno"},
                          {"abcdefghijklmn\xc3\xa9", "abcdefghijklmn"},
                          {"\xe5\xaf\x86\xe7\xa0\x81\xe5\xaf\x86\xe7\xa0\x81\xe5\xaf\x86\xe7\xa0\x81",
                           "\xe5\xaf\x86\xe7\xa0\x81\xe5\xaf\x86\xe7\xa0\x81\xe5\xaf\x86"},
                          {"", ""}};
    int seq = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The password question as the screen asks it; "OK" pressed.
        auto alert = std::make_shared<AlertView>("modify_e", "passEmpty",
                                                 std::dynamic_pointer_cast<AlertViewDelegate>(screen),
                                                 "Cancel", std::vector<std::string>{"OK"});
        alert->SetAlertViewStyle(AlertViewStyle::SecureTextInput);
        alert->SetTag(SportsVideoCameraVC::kPasswordAlertTag);
        alert->Show();
        alert->SetTextFieldText(c.typed);
        alert->PressButton(1);
        EXPECT_EQ(ProgressHud::Shared().Status(), "Saving");
        ASSERT_EQ(KIV_SysGetDevList(w.get(), "", "", ++seq), 0);
        SDelivered d;
        ASSERT_TRUE(RunUntilResult(r, 5000, seq, &d));
        ASSERT_EQ(d.payload.size(), sizeof(SDBDeviceInfo));
        SDBDeviceInfo rec;
        std::memcpy(&rec, d.payload.data(), sizeof rec);
        EXPECT_EQ(std::string(rec.loginPsw, strnlen(rec.loginPsw, sizeof rec.loginPsw)), c.saved);
        for (size_t i = std::strlen(c.saved); i < sizeof rec.loginPsw; i++)
            EXPECT_EQ(rec.loginPsw[i], 0) << i;
    }
}

// The phone's orientation turns the video full screen: right (-90 degrees,
// status bar hidden, 2), left (+90, 3), portrait back; face up and down
// change nothing; no turn while recording or slow motion runs, but
// portrait still goes back. The tool bars turn with the video.
TEST_F(SportsTest, OrientationTurnsTheVideoAndTheToolBars) {
    Open();
    ASSERT_TRUE(P().Video());
    EXPECT_TRUE(DeviceOrientationSource::GeneratingNotifications());
    auto angle = [&] { return std::atan2(P().Video()->GetTransform().b, P().Video()->GetTransform().a); };
    struct Step {
        int orientation;
        int functionState;
        int status;
        double angle;
        bool statusBarHidden;
    };
    const Step steps[] = {
        {4, 9, 2, -M_PI / 2, true}, {5, 9, 2, -M_PI / 2, true}, {3, 9, 3, M_PI / 2, false},
        {6, 9, 3, M_PI / 2, false}, {1, 9, 0, 0, false},        {4, 2, 0, 0, false},
        {1, 9, 0, 0, false},        {3, 9, 3, M_PI / 2, false}, {4, 8, 0, 0, false},
        {1, 9, 0, 0, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        CameraRuns(s.functionState);
        DeviceOrientationSource::Set(s.orientation);
        EXPECT_EQ(P().TurnStatus(), s.status);
        EXPECT_NEAR(angle(), s.angle, 1e-9);
        EXPECT_EQ(StatusBar::Hidden(), s.statusBarHidden);
        const bool full = s.status != 0;
        EXPECT_EQ(P().ToolBar().Superview(), full ? P().Video() : &P().VideoFrame());
        EXPECT_EQ(P().FullScreenIcon().Image(), full ? "zoom_on.png" : "zoom.png");
        if (full) {
            const Rect f = P().Video()->Frame();
            EXPECT_NEAR(f.width, kScreenWidth, 1e-6);
            EXPECT_NEAR(f.height, kScreenHeight, 1e-6);
            EXPECT_EQ(P().Video()->Superview(), screen->GetView().get());
        } else {
            EXPECT_EQ(P().Video()->Superview(), &P().VideoFrame());
            EXPECT_EQ(P().Video()->Frame().height, kScreenWidth * 9 / 16);
        }
    }
    // The full-screen button (on the tool bars, which a tap on the video
    // shows again after slow motion) only ever turns right.
    ASSERT_TRUE(P().ToolBar().Hidden());
    TapVideo();
    ASSERT_FALSE(P().TopToolBar().Hidden());
    TapTag(SportsVideoCameraVC::kFullScreenButtonTag);
    EXPECT_EQ(P().TurnStatus(), 2);
    TapTag(SportsVideoCameraVC::kFullScreenButtonTag);
    EXPECT_EQ(P().TurnStatus(), 0);
    // A lost camera (devemu closes its links: the SDK tells the player)
    // leaves full screen and hands over to the shell.
    DeviceOrientationSource::Set(4);
    ASSERT_EQ(P().TurnStatus(), 2);
    emu->DropLinks();
    ASSERT_TRUE(main.RunUntil([&] { return P().TurnStatus() == 0; }, 30000));
    EXPECT_FALSE(StatusBar::Hidden());
}

// Gestures on the live video: one tap shows or hides both tool bars once
// the double tap has failed; a pinch zooms up to about 1.7 times; the
// zoomed picture follows a finger and snaps to the edges when it lifts.
TEST_F(SportsTest, TapPinchAndDragOnTheVideo) {
    Open();
    ASSERT_TRUE(P().Video());
    auto gv = P().Video();
    auto& frame = P().VideoFrame();
    const double pvh = P().PlayViewHeight();
    auto at = [&](double x, double y) { return frame.ConvertToWindow({x, y}); };
    auto tap = [&](int taps) {
        for (int i = 0; i < taps; i++) {
            DeliverTouch(TouchPhase::Began, {at(80, pvh / 2)});
            DeliverTouch(TouchPhase::Ended, {at(80, pvh / 2)});
        }
    };
    auto pinch = [&](std::vector<double> scales) {
        const Point a = at(60, pvh / 2), b = at(140, pvh / 2);
        const Point m{(a.x + b.x) / 2, a.y};
        DeliverTouch(TouchPhase::Began, {a, b});
        std::vector<Point> now;
        for (double s : scales) {
            now = {{m.x - 40 * s, m.y}, {m.x + 40 * s, m.y}};
            DeliverTouch(TouchPhase::Moved, now);
        }
        DeliverTouch(TouchPhase::Ended, now);
    };
    auto drag = [&](double dx, double dy) {
        const Point p = at(100, pvh / 2);
        DeliverTouch(TouchPhase::Began, {p});
        DeliverTouch(TouchPhase::Moved, {{p.x + dx, p.y + dy}});
        DeliverTouch(TouchPhase::Ended, {{p.x + dx, p.y + dy}});
    };
    const int64_t wait = TapGestureRecognizer::kMultiTapMs;

    // Taps.
    ASSERT_FALSE(P().ToolBar().Hidden());
    tap(1);
    EXPECT_FALSE(P().ToolBar().Hidden()) << "waits for the double tap to fail";
    main.Clock().Advance(wait - 1);
    EXPECT_FALSE(P().ToolBar().Hidden());
    main.Clock().Advance(1);
    EXPECT_TRUE(P().ToolBar().Hidden());
    EXPECT_TRUE(P().TopToolBar().Hidden());
    tap(2);
    main.Clock().Advance(2 * wait);
    EXPECT_TRUE(P().ToolBar().Hidden()) << "a double tap does nothing";
    for (int state : {2, 8}) {
        CameraRuns(state);
        tap(1);
        main.Clock().Advance(wait);
        EXPECT_TRUE(P().ToolBar().Hidden()) << state;
    }
    CameraRuns(9);
    tap(1);
    main.Clock().Advance(wait);
    EXPECT_FALSE(P().ToolBar().Hidden());

    // Pinches, each tested against the zoom before it.
    struct Step {
        std::vector<double> scales;
        double a;
        int swipe;
    } steps[] = {
        {{1.25, 1.5}, 1.5, 2}, {{1.1, 1.2}, 1.8, 2},  {{1.05, 1.1}, 1.8, 2},
        {{0.8, 0.5}, 0.9, 2},  {{0.95, 0.9}, 0.9, 0},
    };
    int i = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(i++);
        pinch(st.scales);
        EXPECT_NEAR(gv->GetTransform().a, st.a, 1e-9);
        EXPECT_NEAR(gv->GetTransform().d, st.a, 1e-9);
        EXPECT_EQ(gv->Center().x, kScreenWidth / 2);
        EXPECT_EQ(gv->Center().y, pvh / 2);
        EXPECT_EQ(P().DragStatus(), st.swipe);
    }
    // Drag mode ended: a drag moves nothing.
    const Rect still = gv->Frame();
    drag(100, 0);
    EXPECT_EQ(gv->Frame().x, still.x);

    // Zoomed 1.5 times (480 x 270 at x -80, y -45), dragged right and up;
    // full screen and back first brings the zoom back to 1.
    TapTag(SportsVideoCameraVC::kFullScreenButtonTag);
    TapTag(SportsVideoCameraVC::kFullScreenButtonTag);
    ASSERT_EQ(gv->GetTransform().a, 1);
    pinch({1.25, 1.5});
    ASSERT_NEAR(gv->Frame().x, -80, 1e-9);
    ASSERT_NEAR(gv->Frame().y, -45, 1e-9);
    drag(200, 0);
    EXPECT_NEAR(gv->Frame().x, -1, 1e-9) << "the left edge snaps to -1";
    EXPECT_NEAR(gv->Frame().y, -45, 1e-9);
    drag(0, -200);
    main.Clock().Advance(200);
    EXPECT_NEAR(gv->Frame().x, -1, 1e-9);
    EXPECT_NEAR(gv->Frame().y + gv->Frame().height, pvh + 1, 1e-9) << "the bottom edge snaps below the area";
    // A touch that starts past the zoomed video's frame size (on the panel
    // below it) does not drag it.
    const Rect before = gv->Frame();
    const Point out{5, 420};
    DeliverTouch(TouchPhase::Began, {out});
    EXPECT_EQ(DeliverTouch(TouchPhase::Moved, {{out.x + 50, out.y}}).how, "touches");
    DeliverTouch(TouchPhase::Ended, {{out.x + 50, out.y}});
    EXPECT_FALSE(P().Dragging());
    main.Clock().Advance(200);
    EXPECT_NEAR(gv->Frame().x, before.x, 1e-9);
    EXPECT_NEAR(gv->Frame().y, before.y, 1e-9);

    // Full screen: no pinch, but the tap still toggles.
    TapTag(SportsVideoCameraVC::kFullScreenButtonTag);
    ASSERT_TRUE(P().FullScreen());
    const Transform turned = gv->GetTransform();
    const Point c = gv->ConvertToWindow({100, 160});
    DeliverTouch(TouchPhase::Began, {{c.x - 30, c.y}, {c.x + 30, c.y}});
    DeliverTouch(TouchPhase::Moved, {{c.x - 40, c.y}, {c.x + 40, c.y}});
    DeliverTouch(TouchPhase::Moved, {{c.x - 50, c.y}, {c.x + 50, c.y}});
    DeliverTouch(TouchPhase::Ended, {{c.x - 50, c.y}, {c.x + 50, c.y}});
    EXPECT_EQ(gv->GetTransform().a, turned.a);
    EXPECT_EQ(gv->GetTransform().c, turned.c);
    EXPECT_EQ(P().DragStatus(), 0);
    const bool hidden = P().ToolBar().Hidden();
    DeliverTouch(TouchPhase::Began, {c});
    DeliverTouch(TouchPhase::Ended, {c});
    main.Clock().Advance(wait);
    EXPECT_EQ(P().ToolBar().Hidden(), !hidden);
    EXPECT_EQ(GestureRecognizers(*gv).size(), 3u) << "one pinch, one tap, one double tap";
}

// The camera's abilities rebuild the screen's own wheel 5, hidden, with or
// without "1/4"; taps on it are refused while a function runs; the wheels
// are blocked and freed as a whole.
TEST_F(SportsTest, SlowMotionAbilityRebuildsTheScreensWheelFive) {
    auto ability = [](bool slow) {
        return std::string(R"({"OtherFunction":{"SupportSlowMotion":)") + (slow ? "true" : "false") + "}}";
    };
    emu->SetConfig("SystemFunction", ability(true));
    Open();
    const SportsWheels& wheels = P().Wheels();
    ASSERT_TRUE(main.RunUntil([&] { return wheels.OptionWheel(5) != nullptr; }, 30000));
    auto wheel5 = std::static_pointer_cast<ScrollView>(wheels.OptionWheel(5)->shared_from_this());
    EXPECT_TRUE(wheel5->Hidden());
    EXPECT_EQ(wheel5->Superview(), screen->GetView().get());
    EXPECT_EQ(wheel5->Subviews().size(), 6u);
    EXPECT_TRUE(P().SupportsQuarter());
    for (int n = 1; n <= 4; n++) EXPECT_FALSE(wheels.OptionWheel(n)) << "only wheel 5 is built";
    EXPECT_FALSE(wheels.FunctionWheel());
    // "1/4" is taken, but not while a function runs.
    View* quarter = wheel5->ViewWithTag(603);
    for (int state : {2, 5, 8}) {
        CameraRuns(state);
        view_tree::Press(quarter);
        EXPECT_EQ(wheels.Choice(5), 0) << state;
    }
    CameraRuns(9);
    view_tree::Press(quarter);
    EXPECT_EQ(wheels.Choice(5), 1);
    EXPECT_EQ(wheels.Value(5), 120);

    // Read again without slow motion: rebuilt in place, the choice kept but
    // read as the last option there is.
    emu->SetConfig("SystemFunction", ability(false));
    LeaveAndReturn();
    ASSERT_TRUE(main.RunUntil([&] { return wheel5->Subviews().size() == 5u; }, 30000));
    EXPECT_FALSE(P().SupportsQuarter());
    EXPECT_EQ(wheels.OptionWheel(5), wheel5.get());
    int count = 0;
    for (auto& v : screen->GetView()->Subviews()) count += v->Tag() == 10005;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(static_cast<Button*>(wheel5->ViewWithTag(602))->CurrentTitle(), "1/2");
    EXPECT_EQ(wheels.Choice(5), 1);
    EXPECT_EQ(wheels.Value(5), 60);
    view_tree::Press(wheel5->ViewWithTag(602));
    EXPECT_EQ(wheels.Choice(5), 0);

    // A running function blocks the wheels, its end frees them.
    CameraRuns(2);
    EXPECT_FALSE(wheel5->UserInteractionEnabled());
    CameraRuns(9);
    EXPECT_TRUE(wheel5->UserInteractionEnabled());
}

// The camera's battery reports reach the gauge: read at the start, then
// pushed (2024) on devemu's command; one warning per fall.
TEST_F(SportsTest, BatteryPushesWarnOncePerFall) {
    Open();
    ASSERT_TRUE(main.RunUntil([&] { return sports->Registered() == std::set<int>{4, 5}; }, 30000));
    auto gauge = P().Gauge();
    ASSERT_TRUE(gauge);
    ASSERT_TRUE(main.RunUntil([&] { return ElectricityProbe(*gauge).Level() == 7; }, 30000))
        << "the read at the start";
    auto warnings = [] {
        int n = 0;
        for (auto& a : VisibleAlerts()) n += a->Title() == GUI::GUI_TS("Please_recharge_quickly");
        return n;
    };
    for (int level : {3, 2, 2, 3, 2}) {
        SCOPED_TRACE(level);
        devemu::SportsSim::Status st = sports->GetStatus();
        st.percent = level;
        st.freeCapacity = "0x00003A98";
        sports->SetStatus(st);
        ASSERT_EQ(sports->Push(), 2);
        ASSERT_TRUE(main.RunUntil([&] { return ElectricityProbe(*gauge).Level() == level; }, 30000));
    }
    EXPECT_EQ(warnings(), 2);
    EXPECT_EQ(ElectricityProbe(*gauge).Picture().Image(), "electricity.png");
    EXPECT_FALSE(P().SessionId().empty());
    EXPECT_EQ(P().CardLabel().Text(), GUI::GUI_TS("idle") + "14.65G");
}

TEST(SecondsToSystemTimeTest, FillsLocalTimeWithWeekdayAndDstZero) {
    setenv("TZ", "UTC", 1);
    tzset();
    SDK_SYSTEM_TIME t;
    std::memset(&t, 0x5a, sizeof t);
    EXPECT_EQ(SecondsToSystemTime(1709633560, &t), 1);  // 2024-03-05 10:12:40 UTC
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 12);
    EXPECT_EQ(t.second, 40);
    EXPECT_EQ(t.wday, 0);
    EXPECT_EQ(t.isdst, 0);
}

// ---- shooting functions, camera status and picture settings ----

constexpr const char* kSession = "0x00001A2B";  // devemu's first session

// The "ManualSnapMode" texts of the six functions, byte for byte.
TEST(SportsCommandsTest, TemplatesAreExactAndRefusedWhenTheyDoNotFit) {
    struct Case {
        SnapFunction f;
        int status, value;
        const char* text;
    } cases[] = {
        {SnapFunction::kBurst, 1, 10,
         R"({"ManualSnapMode" : {"SnapMode" : 2,"SnapNumber" : 10,"SnapTime" : 0,"SnapStatus" : 1,"Value" : 0},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {SnapFunction::kTimeLapse, 1, 50,
         R"({"ManualSnapMode" : {"SnapMode" : 0,"SnapNumber" : 0,"SnapTime" : 50,"SnapStatus" : 1,"Value" : 50},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {SnapFunction::kTimeLapse, 0, 600,
         R"({"ManualSnapMode" : {"SnapMode" : 0,"SnapNumber" : 0,"SnapTime" : 600,"SnapStatus" : 0,"Value" : 600},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {SnapFunction::kRecording, 1, 1080,
         R"({"ManualSnapMode" : {"SnapMode" : 4,"SnapNumber" : 0,"SnapTime" : 0,"SnapStatus" : 1,"Value" : 1080},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {SnapFunction::kSelfTimer, 1, 100,
         R"({"ManualSnapMode" : {"SnapMode" : 1,"SnapNumber" : 0,"SnapTime" : 100,"SnapStatus" : 1,"Value" : 0},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {SnapFunction::kSlowMotion, 0, 120,
         R"({"ManualSnapMode" : {"SnapMode" : 5,"SnapNumber" : 0,"SnapTime" : 0,"SnapStatus" : 0,"Value" : 120},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {SnapFunction::kSinglePhoto, 1, 7,
         R"({"ManualSnapMode" : {"SnapMode" : 3,"SnapNumber" : 0,"SnapTime" : 0},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatSnapCommand(c.f, c.status, c.value, kSession), c.text);
        const size_t n = std::strlen(c.text);
        EXPECT_EQ(FormatSnapCommand(c.f, c.status, c.value, kSession, n + 1), c.text) << "exactly fits";
        EXPECT_FALSE(FormatSnapCommand(c.f, c.status, c.value, kSession, n)) << "refused, not cut";
    }
    EXPECT_EQ(FormatWdrCommand(1, "0x0000000b"),
              R"({"Name" : "WdrConfig","SessionID" : "0x0000000b","WdrConfig":{"Enable":1}})");
    EXPECT_EQ(
        FormatSnapCommand(SnapFunction::kSinglePhoto, 0, 0, ""),
        R"({"ManualSnapMode" : {"SnapMode" : 3,"SnapNumber" : 0,"SnapTime" : 0},"Name" : "ManualSnapMode","SessionID" : ""})");

    // The camera's session id goes in only as "0x" and 1-8 hexadecimal digits.
    const std::pair<const char*, const char*> sessions[] = {
        {"0x00001A2B", "0x00001A2B"}, {"0xabc", "0xabc"}, {"0x", ""},
        {"0x123456789", ""},          {"1A2B", ""},       {"0X1A2B", ""},
        {"0x1\",\"a\":\"", ""},       {"0x12 ", ""},      {"", ""},
    };
    for (const auto& [given, sent] : sessions) EXPECT_EQ(SportsSessionText(given), sent) << given;
}

// The operation mode as read or pushed, and the card label's size text.
TEST(SportsCommandsTest, OperationModeAndSizeText) {
    struct Case {
        const char* json;
        bool parsed;
        int mode;
        bool running;
        int value;
    } cases[] = {
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":2,"OpStatus":1,"OpValue":3}})", true, 2, true, 3},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":1,"OpStatus":0}})", true, 1, false, 4},
        {R"({"Ret":101,"NetWork.OperationMode":{"OpMode":2,"OpStatus":1,"OpValue":3}})", false, 0, false, 0},
        {R"({"Ret":100})", false, 0, false, 0},
        {R"({"Ret":100,"NetWork.OperationMode":3})", false, 0, false, 0},
        {"nonsense", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto m = ParseSportsOperationMode(c.json, 4);
        ASSERT_EQ(m.has_value(), c.parsed);
        if (!m) continue;
        EXPECT_EQ(m->opMode, c.mode);
        EXPECT_EQ(m->opStatus, c.running);
        EXPECT_EQ(m->opValue, c.value);
    }
    const std::pair<double, const char*> sizes[] = {{0.5, "i512K"},     {0, "i0K"},       {500, "i500M"},
                                                    {1023.9, "i1023M"}, {2048, "i2.00G"}, {15000, "i14.65G"}};
    for (const auto& [mb, text] : sizes) EXPECT_EQ(SportsSizeText("i", mb), text) << mb;
}

struct SnapCall {
    int hWnd, cmdId, binary, timeoutMs, dataLen, value, seq;
    std::string serial, name, text;
};

class SportsShootingTest : public SportsTest {
protected:
    void SetUp() override {
        SportsTest::SetUp();
        if (HasFatalFailure()) return;
        MusicPlayer::SetVolume(0.5);
        // The shutter sound of the bundle.
        const std::string bundle = Bundle::Main().Path();
        std::filesystem::create_directories(bundle);
        std::filesystem::copy_file(support::SourcePath("app/bundle/capture.wav"), bundle + "/capture.wav",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The screen shown with its status read (the card's recording mode is
    // the last answer) and the camera's session id known; the command
    // hook records every call and passes it on to the SDK (or, while
    // |passOn| is false, holds it back: no answer will come).
    void Ready() {
        Open();
        ASSERT_TRUE(main.RunUntil(
            [&] {
                return !P().SessionId().empty() && P().CardIcon().Image() == "loop_video.png" &&
                       sports->Registered().size() == 2u;
            },
            30000));
        screen->SetSnapCommandSender([this](int h, const char* serial, int id, const char* name, int bin,
                                            int to, const void* data, int len, int value, int seq) {
            calls.push_back({h, id, bin, to, len, value, seq, serial, name, static_cast<const char*>(data)});
            if (!passOn) return 0;
            return KIV_DevCmdGeneral(h, serial, id, name, bin, to, data, len, value, seq);
        });
    }
    int State() const { return P().FunctionState(); }
    // Every answer to what was sent before has reached the main thread: the
    // camera answers one request after the other on the link, and a read of
    // our own comes back behind them.
    void Drain() {
        WndScope w(KIV_RegWnd(&r));
        const int seq = ++drainSeq;
        // (not "SystemInfo": the SDK answers that one from what it keeps)
        ASSERT_EQ(KIV_DevGetConfigJson(w.get(), kCamera, "General.General", 0, -1, 15000, seq), 0);
        ASSERT_TRUE(RunUntilResult(r, 5128, seq));
    }
    int drainSeq = 900;
    bool Settles(int state) {
        return main.RunUntil([&] { return State() == state; }, 30000);
    }
    // Bodies devemu got of |msgId|, of the configuration |name| (also as a
    // channel's "<name>.[<n>]") when given.
    std::vector<std::string> Bodies(int msgId, const char* name = nullptr) {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests()) {
            if (rec.packet.msgId != msgId) continue;
            const std::string text = rec.packet.Text();
            if (name) {
                cJSON* root = cJSON_Parse(text.c_str());
                const cJSON* n = cJSON_GetObjectItemCaseSensitive(root, "Name");
                const std::string got = cJSON_IsString(n) ? n->valuestring : "";
                cJSON_Delete(root);
                if (got != name && got.rfind(std::string(name) + ".[", 0) != 0) continue;
            }
            out.push_back(text);
        }
        return out;
    }
    size_t Played() { return SystemSounds::Shared().Played().size(); }
    // A person's request on the mode panel: the function wheel turned to
    // |function|, its option wheel to the option of |value|, then the
    // record button pressed.
    void Choose(int function, int value) {
        auto* panel = view_tree::FindKind<SportsCameraFunctionView>(Screen(), "SportsCameraFunctionView");
        ASSERT_TRUE(panel);
        const double cell = kScreenWidth / 5;
        if (panel->currentIndex() != function)
            panel->functionScrollView()->SetContentOffset({cell * function, 0});
        const auto& options = SportsWheelsProbe(panel->Wheels()).Values(function + 1);
        const auto at = std::find(options.begin(), options.end(), std::to_string(value));
        ASSERT_NE(at, options.end()) << value;
        const int index = static_cast<int>(at - options.begin());
        panel->scrollview(function + 1)->SetContentOffset({cell * index, 0});
        ASSERT_EQ(panel->Wheels().Value(function + 1), value);
        view_tree::Press(panel->FindById(ModePanelProbe(*panel).RecordButton().Id()));
    }
    // Starts |function| with a command that gets no answer: the screen
    // waits for it.
    void StartUnanswered(int function, int value) {
        passOn = false;
        Choose(function, value);
        passOn = true;
    }
    // The SDK's answer to a "ManualSnapMode" command: the camera's |result|
    // to command |cmd|.
    void SnapAnswer(int result, int cmd = 2016) {
        SWndMsg m = Result(5131, result, "ManualSnapMode");
        m.param3 = cmd;
        screen->OnKivSDKResult(&m);
    }
    std::vector<SnapCall> calls;
    bool passOn = true;
};

// Every member of a JSON text in order, as "path=value" (array items by
// index; "SessionID" left out: the device framing writes the session's own).
std::vector<std::string> Members(const std::string& json) {
    std::vector<std::string> out;
    cJSON* root = cJSON_Parse(json.c_str());
    std::function<void(const cJSON*, const std::string&)> walk = [&](const cJSON* o,
                                                                     const std::string& path) {
        int index = 0;
        for (const cJSON* c = o ? o->child : nullptr; c; c = c->next, index++) {
            const std::string p = path + "/" + (c->string ? c->string : std::to_string(index));
            if (cJSON_IsObject(c) || cJSON_IsArray(c)) {
                walk(c, p);
            } else if (p != "/SessionID") {
                char* v = cJSON_PrintUnformatted(c);
                out.push_back(p + "=" + v);
                cJSON_free(v);
            }
        }
    };
    walk(root, "");
    cJSON_Delete(root);
    return out;
}

// Whether some member path ends with |tail| ("/Video/FPS=12").
bool HasMember(const std::vector<std::string>& members, const std::string& tail) {
    for (const auto& m : members)
        if (m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

// Each function's start and stop: the text at the SDK's boundary, the
// members and their order at the camera, and the state table on the
// camera's answers, refusals included.
TEST_F(SportsShootingTest, CommandsAtTheBoundaryAndTheStateTable) {
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    // A recording start waits for its answer: meanwhile every request of
    // the panel is ignored, stops of time-lapse included (the camera
    // reports a time-lapse of its own while a start held back here waits;
    // the start's answer then only frees the panel).
    StartUnanswered(2, 1080);
    EXPECT_EQ(State(), 0);
    EXPECT_FALSE(P().TakesRequests());
    CameraRuns(5);
    Choose(1, 50);
    EXPECT_EQ(State(), 5);
    EXPECT_EQ(calls.size(), 1u);
    SnapAnswer(0);
    EXPECT_TRUE(P().TakesRequests());
    EXPECT_EQ(State(), 5);
    CameraRuns(9);
    calls.clear();
    ProgressHud::Shared().Dismiss();
    Choose(2, 1080);
    EXPECT_EQ(State(), 0);
    EXPECT_FALSE(P().TakesRequests());
    Choose(1, 50);
    Choose(4, 60);
    Choose(0, 5);
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_TRUE(Settles(2));
    EXPECT_TRUE(P().TakesRequests());
    EXPECT_TRUE(P().RecordingCounted());
    // Stopping within the first two counted seconds sends nothing.
    Choose(2, 1080);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("less_video_time"));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(State(), 2);
    main.Clock().Advance(2000);
    EXPECT_EQ(P().RecordSeconds(), 2);

    struct Step {
        int function;  // -1: the single photo
        int value;
        int ret;  // the camera's Ret
        int asked, settled;
        const char* text;  // with the session kSession
    } steps[] = {
        {2, 1080, 100, 1, 9,
         R"({"ManualSnapMode" : {"SnapMode" : 4,"SnapNumber" : 0,"SnapTime" : 0,"SnapStatus" : 0,"Value" : 1080},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {1, 50, 100, 3, 5,
         R"({"ManualSnapMode" : {"SnapMode" : 0,"SnapNumber" : 0,"SnapTime" : 50,"SnapStatus" : 1,"Value" : 50},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {1, 50, 103, 4, 4,
         R"({"ManualSnapMode" : {"SnapMode" : 0,"SnapNumber" : 0,"SnapTime" : 50,"SnapStatus" : 0,"Value" : 50},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {4, 120, 100, 6, 8,
         R"({"ManualSnapMode" : {"SnapMode" : 5,"SnapNumber" : 0,"SnapTime" : 0,"SnapStatus" : 1,"Value" : 120},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {4, 120, 100, 7, 9,
         R"({"ManualSnapMode" : {"SnapMode" : 5,"SnapNumber" : 0,"SnapTime" : 0,"SnapStatus" : 0,"Value" : 120},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {-1, 0, 100, 11, 9,
         R"({"ManualSnapMode" : {"SnapMode" : 3,"SnapNumber" : 0,"SnapTime" : 0},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {2, 720, 103, 0, 9,
         R"({"ManualSnapMode" : {"SnapMode" : 4,"SnapNumber" : 0,"SnapTime" : 0,"SnapStatus" : 1,"Value" : 720},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {3, 50, 100, 10, 9,
         R"({"ManualSnapMode" : {"SnapMode" : 1,"SnapNumber" : 0,"SnapTime" : 50,"SnapStatus" : 1,"Value" : 0},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
        {0, 15, 100, 12, 9,
         R"({"ManualSnapMode" : {"SnapMode" : 2,"SnapNumber" : 15,"SnapTime" : 0,"SnapStatus" : 1,"Value" : 0},"Name" : "ManualSnapMode","SessionID" : "0x00001A2B"})"},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.function == 4 && s.asked == 6) {
            // The refused time-lapse stop kept state 4, where slow motion
            // is not taken; then the camera reports the time-lapse ended.
            Choose(4, 120);
            EXPECT_EQ(State(), 4);
            CameraRuns(9);
        }
        emu->ClearRet(2016);
        if (s.ret != 100) emu->SetRet(2016, s.ret);
        const size_t before = calls.size();
        if (s.function < 0)
            view_tree::Press(Screen().FindById(ModePanelProbe(*P().ModePanel()).CaptureButton().Id()));
        else
            Choose(s.function, s.value);
        EXPECT_EQ(State(), s.asked);
        ASSERT_EQ(calls.size(), before + 1);
        const SnapCall& c = calls.back();
        EXPECT_EQ(c.text, s.text);
        EXPECT_EQ(c.serial, kCamera);
        EXPECT_EQ(c.cmdId, 2016);
        EXPECT_EQ(c.name, "ManualSnapMode");
        EXPECT_EQ(c.binary, 0);
        EXPECT_EQ(c.timeoutMs, 0) << "the SDK's own time-out";
        EXPECT_EQ(c.dataLen, 0);
        EXPECT_EQ(c.value, -1);
        EXPECT_EQ(c.seq, 0);
        EXPECT_EQ(c.hWnd, screen->MsgHandle());
        ASSERT_TRUE(emu->WaitForRequests(2016, calls.size(), 30000));
        const std::string got = Bodies(2016).back();
        EXPECT_EQ(Members(got), Members(c.text)) << got;
        EXPECT_NE(got.find(std::string("\"SessionID\"")), std::string::npos);
        if (s.ret != 100) {
            ASSERT_TRUE(
                main.RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Error; }, 30000));
        }
        ASSERT_TRUE(Settles(s.settled));
        EXPECT_EQ(State(), s.settled);
        EXPECT_TRUE(P().TakesRequests());
        if (s.ret != 100) {
            EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Operation_Failure"));
            EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
        }
        if (s.settled == 8) {
            EXPECT_EQ(P().Stream(), 2) << "slow motion plays stream 2";
        }
        if (s.function == 4 && s.settled == 9) {
            EXPECT_EQ(P().Stream(), 1) << "and its stop stream 1";
        }
        main.Clock().Advance(6000);  // the phone's timers of the step end
    }
    emu->ClearRet(2016);
    // The camera took the stream changes: stream 2, then stream 1 again.
    EXPECT_EQ(P().Stream(), 1);

    // A late answer after the function was left changes nothing; answers
    // to other commands are not the shooting code's.
    struct Late {
        int state, result, param3;
    } lates[] = {{9, -1, 2016}, {2, -1, 2016}, {5, 0, 2016}, {0, 0, 1450}, {0, -1, 2012}};
    for (const Late& l : lates) {
        SCOPED_TRACE(l.state);
        if (l.state == 0)
            StartUnanswered(2, 1080);
        else
            CameraRuns(l.state);
        ASSERT_EQ(State(), l.state);
        SnapAnswer(l.result, l.param3);
        EXPECT_EQ(State(), l.state);
    }
}

// A burst of n flashes n + 1 times with the shutter sound at its tick
// (0.3 / 0.25 / 0.2 s), then shows the save prompt for about 2 s; with the
// volume at 0 it flashes without sound.
TEST_F(SportsShootingTest, BurstFlashesOnTheClockThenThePrompt) {
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int n;
        int64_t tickMs;
        double volume;
    } cases[] = {{5, 300, 0.5}, {10, 250, 0.5}, {15, 200, 0.5}, {5, 300, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        MusicPlayer::SetVolume(c.volume);
        const int flashes = P().Flashes();
        const size_t sounds = Played();
        Choose(0, c.n);
        EXPECT_EQ(State(), 12);
        ASSERT_TRUE(Settles(9));
        EXPECT_TRUE(P().Shooting());
        for (int k = 1; k <= c.n + 1; k++) {
            SCOPED_TRACE(k);
            main.Clock().Advance(c.tickMs - 1);
            EXPECT_EQ(P().Flashes(), flashes + k - 1);
            main.Clock().Advance(1);
            EXPECT_EQ(P().Flashes(), flashes + k);
            EXPECT_EQ(Played(), sounds + (c.volume > 0 ? k : 0));
            EXPECT_EQ(P().Flash().Alpha(), 0.5);
            if (k == 1) {
                // A second burst while one runs is ignored.
                Choose(0, c.n);
                EXPECT_EQ(State(), 9);
            }
        }
        EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Sports_Save_picture_prompt"));
        main.Clock().Advance(100);
        EXPECT_EQ(P().Flash().Alpha(), 0) << "the flash fades";
        main.Clock().Advance(1899);
        EXPECT_TRUE(ProgressHud::Shared().IsVisible());
        EXPECT_TRUE(P().Shooting());
        main.Clock().Advance(1);
        EXPECT_FALSE(ProgressHud::Shared().IsVisible());
        EXPECT_FALSE(P().Shooting());
        main.Clock().Advance(1000);
        EXPECT_EQ(P().Flashes(), flashes + c.n + 1);
    }
    EXPECT_EQ(Bodies(2016).size(), 4u);
}

// A self-timer of 10 s (value 100) shows 10, then 9 ... 1, and plays the
// shutter sound at the tenth tick.
TEST_F(SportsShootingTest, SelfTimerCountsDownFromTheValueInTenths) {
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    const size_t sounds = Played();
    Choose(3, 100);
    EXPECT_EQ(P().CountdownFrom(), 10);
    ASSERT_TRUE(main.RunUntil([&] { return P().CountingDown(); }, 30000));
    EXPECT_FALSE(P().CountdownLabel().Hidden());
    EXPECT_EQ(P().CountdownLabel().Text(), "10");
    for (int shown = 9; shown >= 1; shown--) {
        main.Clock().Advance(1000);
        EXPECT_EQ(P().CountdownLabel().Text(), std::to_string(shown));
        EXPECT_EQ(Played(), sounds);
    }
    main.Clock().Advance(1000);
    EXPECT_EQ(Played(), sounds + 1);
    EXPECT_TRUE(P().CountdownLabel().Hidden());
    EXPECT_FALSE(P().CountingDown());
    main.Clock().Advance(3000);
    EXPECT_EQ(Played(), sounds + 1);
}

// The camera's operation mode, read or pushed, turns the mode panel's
// wheels and sets the state, badge and turn view (pushed: 0.8 s later);
// a report without Ret 100 changes nothing.
TEST_F(SportsShootingTest, OperationModeReportsTurnTheWheels) {
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    const SportsCameraFunctionView& panel = *P().ModePanel();
    const double W = kScreenWidth;
    // The first report arrives as devemu's push.
    sports->SetStatus({2, 1, 3, 7, 0, "0x00003A98"});
    ASSERT_EQ(sports->Push(), 2);
    ASSERT_TRUE(Settles(5));
    EXPECT_EQ(P().StateBadge().Text(), GUI::GUI_TS("Time_Lapse_Ing"));
    EXPECT_FALSE(P().StateBadge().Hidden());
    EXPECT_NE(ModePanelProbe(panel).TurnView().Picture(), "sports5_stop.png");
    main.Clock().Advance(800);
    EXPECT_EQ(ModePanelProbe(panel).TurnView().Picture(), "sports5_stop.png");
    main.Clock().Advance(1000);
    EXPECT_NEAR(panel.functionScrollView()->ContentOffset().x, W / 5, 1e-6);
    EXPECT_NEAR(panel.scrollview(2)->ContentOffset().x, 3 * W / 5, 1e-6);

    struct Case {
        const char* json;
        bool upload;
        int state;
        double functionX;  // in fifths of W
        int optionWheel;
        double optionX;
        const char* badge;  // null: hidden
        const char* turn;
    } cases[] = {
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":1,"OpStatus":1,"OpValue":1}})", false, 2, 2, 3, 1,
         "Record_Ing", "fragment_sports_direct_record"},
        {R"({"Ret":101,"NetWork.OperationMode":{"OpMode":3,"OpStatus":1,"OpValue":0}})", true, 2, 2, 3, 1,
         "Record_Ing", "fragment_sports_direct_record"},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":3,"OpStatus":1,"OpValue":0}})", true, 8, 4, 5, 0,
         "Slow_Motion_Ing", "fragment_sports_direct_smotion"},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":3,"OpStatus":0}})", false, 9, 4, 5, 0, nullptr,
         "sports3.png"},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":1,"OpStatus":0}})", true, 9, 2, 3, 0, nullptr,
         "sports6.png"},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":2,"OpStatus":0,"OpValue":2}})", false, 9, 1, 2, 3,
         nullptr, "sports5.png"},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":7,"OpStatus":1}})", true, 9, 1, 2, 3, nullptr,
         "sports5.png"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        SWndMsg m = Result(c.upload ? 5137 : 5128, 0, "NetWork.OperationMode");
        m.pObject = const_cast<char*>(c.json);
        screen->OnKivSDKResult(&m);
        EXPECT_EQ(State(), c.state);
        main.Clock().Advance(1000);
        EXPECT_EQ(ModePanelProbe(panel).TurnView().Picture(), c.turn);
        EXPECT_NEAR(panel.functionScrollView()->ContentOffset().x, c.functionX * W / 5, 1e-6);
        EXPECT_NEAR(panel.scrollview(c.optionWheel)->ContentOffset().x, c.optionX * W / 5, 1e-6);
        EXPECT_EQ(P().StateBadge().Hidden(), c.badge == nullptr);
        if (c.badge) {
            EXPECT_EQ(P().StateBadge().Text(), GUI::GUI_TS(c.badge));
        }
        const bool blocked = c.state != 9 || i == 7;
        EXPECT_EQ(P().Wheels().OptionWheel(5)->UserInteractionEnabled(), !blocked);
    }
}

// The card: no memory device shows "No_SD_card" and reads no recording
// mode; free space shows its size until the mode answers; "StopRecord" on
// a full card asks to record over the oldest files, and "OK" (even pressed
// twice) writes "OverWrite" "1" once.
TEST_F(SportsShootingTest, CardStatusAndTheFullCardQuestion) {
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    auto storage = [](const char* remain) {
        return std::string(R"([{"PartNumber":1,"Partition":[{"RemainSpace":")") + remain +
               R"(","TotalSpace":"0x0000EE4B"}],"PlysicalNo":0}])";
    };
    auto general = [](const char* mode) {
        return std::string(R"({"MachineName":"LocalHost","OverWrite":")") + mode + R"("})";
    };
    struct Case {
        std::string storage;
        const char* mode;
        const char* label;  // translated key, or the size after "idle"
        const char* icon;
        bool generalRead, question;
    } cases[] = {
        {"[]", "OverWrite", "No_SD_card", "sd.png", false, false},
        {storage("0x00000800"), "OverWrite", "over_write", "loop_video.png", true, false},
        {storage("0x00000800"), "StopRecord", "2.00G", "sd.png", true, false},
        {storage("0x00000000"), "StopRecord", "Disk_space_full", "sd.png", true, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        emu->SetConfig("StorageInfo", c.storage);
        emu->SetConfig("General.General", general(c.mode));
        const size_t reads = Bodies(1042, "General.General").size();
        const size_t storageReads = Bodies(1020, "StorageInfo").size();
        LeaveAndReturn();
        const std::string label =
            std::string(c.label).back() == 'G' ? GUI::GUI_TS("idle") + c.label : GUI::GUI_TS(c.label);
        ASSERT_TRUE(main.RunUntil(
            [&] {
                return Bodies(1020, "StorageInfo").size() > storageReads && P().CardLabel().Text() == label &&
                       Bodies(1042, "General.General").size() == reads + (c.generalRead ? 1 : 0);
            },
            30000))
            << P().CardLabel().Text();
        EXPECT_EQ(P().CardIcon().Image(), c.icon);
        EXPECT_EQ(P().CardFull(), c.question || c.storage == "[]") << "no space, or no card";
        EXPECT_EQ(TopAlert() != nullptr, c.question);
        if (!c.question) continue;
        auto a = TopAlert();
        EXPECT_EQ(a->Tag(), SportsVideoCameraVC::kCardFullAlertTag);
        EXPECT_EQ(a->Title(), GUI::GUI_TS("Disk_space_full"));
        EXPECT_EQ(a->Message(), GUI::GUI_TS("set_to_cycle"));
        const size_t writes = Bodies(1040, "General.General").size();
        // "OK" pressed twice: the second press writes nothing more.
        a->PressButton(1);
        a->PressButton(1);
        ASSERT_TRUE(
            main.RunUntil([&] { return P().CardLabel().Text() == GUI::GUI_TS("over_write"); }, 30000));
        EXPECT_EQ(P().CardIcon().Image(), "loop_video.png");
        main.RunUntilIdle();
        ASSERT_EQ(Bodies(1040, "General.General").size(), writes + 1) << "one write";
        std::string stored;
        ASSERT_TRUE(emu->GetConfig("General.General", &stored));
        EXPECT_NE(stored.find(R"("OverWrite":"1")"), std::string::npos) << stored;
    }
}

// Abilities choose the light switch (low-light cameras, no WDR read) or
// WDR; WDR taps show the new state at once, a refusal brings the old one
// back; flip writes both flip members in one write, an unchanged entry is
// not written; the extra stream follows the stream choice.
TEST_F(SportsShootingTest, PictureSettingsWriteOnlyWhatChanged) {
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    auto ability = [](bool low) {
        return std::string(R"({"OtherFunction":{"SupportLowLuxMode":)") + (low ? "true" : "false") +
               R"(,"SupportSlowMotion":true}})";
    };
    for (bool low : {true, false}) {
        SCOPED_TRACE(low);
        emu->SetConfig("SystemFunction", ability(low));
        const size_t wdrReads = Bodies(1042, "WdrConfig").size();
        const size_t abilityReads = Bodies(1360, "SystemFunction").size();
        LeaveAndReturn();
        // The read has reached the camera, and its answer the screen.
        ASSERT_TRUE(
            main.RunUntil([&] { return Bodies(1360, "SystemFunction").size() > abilityReads; }, 30000));
        Drain();
        EXPECT_EQ(P().LightButton().Hidden(), !low);
        EXPECT_EQ(P().LightIcon().Hidden(), !low);
        EXPECT_EQ(P().WdrButton().Hidden(), low);
        EXPECT_EQ(P().WdrIcon().Hidden(), low);
        EXPECT_EQ(P().LightButton().Tag(), 104);
        EXPECT_EQ(P().WdrButton().Tag(), 105);
        if (!low) {
            ASSERT_TRUE(
                main.RunUntil([&] { return Bodies(1042, "WdrConfig").size() == wdrReads + 1; }, 30000));
        }
        Drain();
        EXPECT_EQ(Bodies(1042, "WdrConfig").size(), wdrReads + (low ? 0 : 1));
    }
    // The WDR read has been answered: its picture cannot come after the taps.
    EXPECT_EQ(P().WdrIcon().Image(), "WDR_OFF.png");

    // WDR refused, then taken (devemu keeps it for the next read).
    emu->SetRet(1040, 607);
    TapTag(105);
    EXPECT_EQ(P().WdrIcon().Image(), "WDR_ON.png");
    ASSERT_TRUE(main.RunUntil([&] { return P().WdrIcon().Image() == "WDR_OFF.png"; }, 30000));
    EXPECT_FALSE(P().WdrOn());
    emu->ClearRet(1040);
    TapTag(105);
    ASSERT_TRUE(main.RunUntil([&] { return P().WdrOn(); }, 30000));
    EXPECT_EQ(P().WdrIcon().Image(), "WDR_ON.png");
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Setup success"));
    const auto wdr = Bodies(1040, "WdrConfig");
    ASSERT_EQ(wdr.size(), 2u);
    EXPECT_EQ(Members(wdr.back()), (std::vector<std::string>{"/Name=\"WdrConfig\"", "/WdrConfig/Enable=1"}));
    std::string stored;
    ASSERT_TRUE(emu->GetConfig("WdrConfig", &stored));
    EXPECT_NE(stored.find(R"("Enable":1)"), std::string::npos) << stored;

    // Flip: both members in one write; read again (the screen left and
    // back), nothing is written.
    ProgressHud::Shared().Dismiss();
    const size_t params = Bodies(1040, "Camera.Param").size();
    const int flip = P().PictureFlip();
    TapTag(101);
    EXPECT_EQ(P().FlipIcon().Image(), flip == 1 ? "flip_up.png" : "flip_down.png");
    ASSERT_TRUE(
        main.RunUntil([&] { return ProgressHud::Shared().Status() == GUI::GUI_TS("Setup success"); }, 30000));
    const auto written = Bodies(1040, "Camera.Param");
    ASSERT_EQ(written.size(), params + 1);
    const std::string want = flip == 1 ? "\"0x0\"" : "\"0x1\"";
    EXPECT_TRUE(HasMember(Members(written.back()), "/PictureFlip=" + want)) << written.back();
    EXPECT_TRUE(HasMember(Members(written.back()), "/PictureMirror=" + want)) << written.back();
    const size_t paramReads = Bodies(1042, "Camera.Param").size();
    LeaveAndReturn();
    ASSERT_TRUE(main.RunUntil([&] { return Bodies(1042, "Camera.Param").size() > paramReads; }, 30000));
    Drain();
    EXPECT_EQ(Bodies(1040, "Camera.Param").size(), params + 1);

    // The extra stream by the stream choice (main stream FPS 25).
    ASSERT_TRUE(main.RunUntil([&] { return P().EncodeCount() > 0; }, 30000));
    struct Enc {
        int index;
        const char* resolution;
        int fps, bitrate;
    } encs[] = {{1, "D1", 12, 250}, {0, "CIF", 25, 100}};
    for (const Enc& e : encs) {
        SCOPED_TRACE(e.index);
        const size_t n = Bodies(1040, "Simplify.Encode").size();
        // The stream choice, then the encoding read it follows.
        view_tree::FindKind<SegmentedControl>(Screen(), "SegmentedControl")->SetSelectedSegmentIndex(e.index);
        LeaveAndReturn();
        ASSERT_TRUE(main.RunUntil([&] { return Bodies(1040, "Simplify.Encode").size() == n + 1; }, 30000));
        const std::string body = Bodies(1040, "Simplify.Encode").back();
        const std::vector<std::string> m = Members(body);
        EXPECT_TRUE(HasMember(m, std::string("/ExtraFormat/Video/Resolution=\"") + e.resolution + "\""))
            << body;
        EXPECT_TRUE(HasMember(m, "/ExtraFormat/Video/FPS=" + std::to_string(e.fps))) << body;
        EXPECT_TRUE(HasMember(m, "/ExtraFormat/Video/BitRate=" + std::to_string(e.bitrate))) << body;
        EXPECT_TRUE(HasMember(m, "/MainFormat/Video/FPS=25")) << body;
    }
}

// The tool bar's picture switches, tapped as a person does: flip writes
// both flip members, backlight "BLCMode" and low light (on a camera that
// has it) "LowLuxMode", each the opposite of what the camera reported, and
// the icon shows the new state; while the tool bars are hidden (a tap on
// the video hides them) a press writes nothing.
TEST_F(SportsShootingTest, ToolBarSwitchesWriteWhatATapChanges) {
    emu->SetConfig("SystemFunction",
                   R"({"OtherFunction":{"SupportLowLuxMode":true,"SupportSlowMotion":true}})");
    Ready();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(main.RunUntil([&] { return !P().LightButton().Hidden(); }, 30000));
    struct Case {
        int tag;
        const char* entry;
        std::vector<const char*> members;
        std::function<int()> value;
        bool hex;
        const platform::ImageView* icon;
        const char *on, *off;
    } cases[] = {
        {101,
         "Camera.Param",
         {"/PictureFlip=", "/PictureMirror="},
         [&] { return P().PictureFlip(); },
         true,
         &P().FlipIcon(),
         "flip_down.png",
         "flip_up.png"},
        {102,
         "Camera.Param",
         {"/BLCMode="},
         [&] { return P().Backlight(); },
         true,
         &P().BacklightIcon(),
         "brightness_on.png",
         "brightness.png"},
        {104,
         "Camera.ParamEx",
         {"/LowLuxMode="},
         [&] { return P().LowLight(); },
         false,
         &P().LightIcon(),
         "light_open.png",
         "light_unopen.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        for (int round = 0; round < 2; round++) {
            ProgressHud::Shared().Dismiss();
            const size_t writes = Bodies(1040, c.entry).size();
            const int now = c.value() != 0 ? 0 : 1;
            TapTag(c.tag);
            EXPECT_EQ(c.icon->Image(), now ? c.on : c.off);
            ASSERT_TRUE(main.RunUntil(
                [&] { return ProgressHud::Shared().Status() == GUI::GUI_TS("Setup success"); }, 30000));
            const auto written = Bodies(1040, c.entry);
            ASSERT_EQ(written.size(), writes + 1);
            const std::string want = c.hex ? "\"0x" + std::to_string(now) + "\"" : std::to_string(now);
            for (const char* m : c.members)
                EXPECT_TRUE(HasMember(Members(written.back()), m + want)) << written.back();
            EXPECT_EQ(c.value(), now);
        }
    }
    // The tool bars hidden: the switches write nothing.
    TapVideo();
    ASSERT_TRUE(P().ToolBar().Hidden());
    const size_t writes = Bodies(1040).size();
    for (int tag : {101, 102, 104}) view_tree::Press(view_tree::FindTag(Screen(), tag));
    Drain();
    EXPECT_EQ(Bodies(1040).size(), writes);
}

}  // namespace
