// The login screen: the login button's checks, the cloud login against the
// emulated account servers (websrv for the device list, infosrv for the
// info-server set-up), the result handler's waits and closing, the failure
// messages, the account history with the remember and automatic-login
// boxes, and the fields' input.
#include <memory>
#include <string>

#include "LoginFixture.h"
#include "app/account/AccountProbe.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/ShowError.h"
#include "platform/Notifications.h"
#include "sdk/device/LocServer.h"
#include "sdk/runtime/XErrors.h"
#include "support/screen_kit.h"
#include "tests/peers/infosrv/InfoSrv.h"
#include "tests/sdk/account/websrv_test_util.h"

using namespace login_test;
using platform::PValue;

namespace {

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "pw-Alice.1";

class CloudLoginTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        web = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(web->Start());
        info = std::make_unique<infosrv::InfoSrv>();
        ASSERT_TRUE(info->Start());
        SDeploySettings& cfg = DeploySettings();
        cfg.webServerHost = cfg.deviceListServerHost = cfg.squareServerHost = "127.0.0.1";
        cfg.webServerPort = cfg.deviceListServerPort = cfg.squareServerPort = web->Port();
        cfg.accountServerHosts = "127.0.0.1";
        cfg.accountServerPort = info->Port();
        web->AddUser({kUser, kPassword, "uid-7001", "", ""});
    }
    void TearDown() override {
        LoginTest::TearDown();
        if (info) info->Stop();
        if (web) web->Stop();
    }
    void AddDevices(int n) {
        for (int i = 0; i < n; ++i) {
            websrv::Device d;
            d.mac = "00112233aabbcc0" + std::to_string(i);
            d.name = "Cam" + std::to_string(i);
            d.username = "admin";
            web->AddDevice(kUser, d);
        }
    }
    void Fill(LoginAccountVC& vc, const std::string& name, const std::string& password) {
        screen_kit::Type(vc, LoginProbe(vc).AccountField(), name);
        screen_kit::Type(vc, LoginProbe(vc).PasswordField(), password);
    }
    void ExpectAccepted() {
        for (const std::string& e : web->Errors()) ADD_FAILURE() << "refused: " << e;
    }

    std::unique_ptr<websrv::WebSrv> web;
    std::unique_ptr<infosrv::InfoSrv> info;
};

// A device-list record handed over with a result.
SDBDeviceInfo Record(const char* serial) {
    SDBDeviceInfo d{};
    std::snprintf(d.Devmac, sizeof d.Devmac, "%s", serial);
    return d;
}

}  // namespace

// Each check stops the tap; the hotspot prompt comes before all others and
// nothing reaches the server.
TEST_F(CloudLoginTest, TheLoginButtonChecksInOrderAndStopsAtTheFirstThatFails) {
    LoginAccountVC& vc = Present();
    struct Case {
        const char* ssid;
        int reachability;
        const char* name;
        const char* password;
        const char* message;
        int tag;
    } cases[] = {
        {"IPC_cam01", 0, "", "", "Your_current_connection", LoginAccountVC::kHotspotAlertTag},
        {"socket_ab12", 2, kUser, kPassword, "Your_current_connection", LoginAccountVC::kHotspotAlertTag},
        {"HomeNet", 0, "", "", "there is no internet", 0},
        {"HomeNet", 2, "", "", "noempty_username", 0},
        {"HomeNet", 2, kUser, "", "Password_empty", 0},
    };
    for (const Case& c : cases) {
        CloseAlerts();
        LoginShowControl::getInstance().setLoginType(-1);
        LoginShowControl::getInstance().setWifiSSID(std::string(c.ssid));
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.reachability = c.reachability;
        platform::NetworkFacts::Current().Reset(f);
        Fill(vc, c.name, c.password);
        screen_kit::Press(vc, LoginProbe(vc).LoginButton());
        clock_->RunUntilIdle();
        ASSERT_EQ(platform::VisibleAlerts().size(), 1u) << c.message;
        EXPECT_EQ(Top()->Message(), T(c.message));
        EXPECT_EQ(Top()->Tag(), c.tag) << c.message;
        EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), -1) << c.message;
        EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible()) << c.message;
    }
    ASSERT_EQ(Top()->ButtonCount(), 1);
    EXPECT_TRUE(web->Log().empty());
}

// The whole cloud login: the request under a black mask, the server's list
// of two devices, the 3 s wait for two or more devices, the rest of the
// 4 s, the notifications, the stored texts and history, then the close.
TEST_F(CloudLoginTest, ASuccessfulLoginStoresTheAccountHandsOverTheDevicesAndCloses) {
    AddDevices(2);
    LoginAccountVC& vc = Present();
    auto lists = std::make_shared<std::vector<std::string>>();
    platform::NotificationCenter::Default().AddObserver(
        lists.get(), AppNotification::kNFDevListUpdate, [lists](const platform::Notification& n) {
            auto m = NSMessage::From(n);
            const auto* devs = static_cast<const SDBDeviceInfo*>(m->obj);
            for (int i = 0; i < m->param1; ++i) lists->push_back(devs[i].Devmac);
        });
    auto checks = Times(AppNotification::kCheckAccountType);
    screen_kit::Press(vc, LoginProbe(vc).RememberButton());
    Fill(vc, kUser, kPassword);
    const int64_t t0 = clock_->NowMs();
    screen_kit::Press(vc, LoginProbe(vc).LoginButton());
    EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(platform::ProgressHud::Shared().Mask(), platform::HudMask::Black);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 0);
    EXPECT_EQ(LoginSession::Current().UserName(), std::optional<std::string>(kUser));
    EXPECT_EQ(LoginSession::Current().Password(), std::optional<std::string>(kPassword));

    // Answered at once: 3 s for the two devices, then what is left of 4 s;
    // the main loop runs on meanwhile and the box says what it waits for.
    ASSERT_TRUE(
        clock_->RunUntil([&] { return LoginProbe(vc).PendingWaits() > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), T("Logging_in"));
    bool ran = false;
    platform::RunLoop::Main().Post([&] { ran = true; });
    clock_->RunUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(checks->empty());
    clock_->Advance(3999);
    EXPECT_TRUE(checks->empty());
    clock_->Advance(1);
    ASSERT_EQ(checks->size(), 1u);
    EXPECT_EQ((*checks)[0] - t0, 4000);
    EXPECT_EQ(*lists, (std::vector<std::string>{"00112233aabbcc00", "00112233aabbcc01"}));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(Defaults().StringForKey("LOGIN_NAME"), std::optional<std::string>(kUser));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_PASSWORD"), std::optional<std::string>(kPassword));
    EXPECT_EQ(Defaults().StringForKey("MZ_USERNAME"), std::optional<std::string>(kUser));
    EXPECT_TRUE(Defaults().BoolForKey("MZ_REMEMBER_USER_PASSWORD"));
    EXPECT_EQ(History(), (std::vector<std::pair<std::string, std::string>>{{kUser, kPassword}}));
    EXPECT_EQ(Mode(HistoryFile()), 0600u);
    EXPECT_EQ(Mode(Defaults().File()), 0600u);
    ASSERT_EQ(alarmUsers_.size(), 1u);
    EXPECT_EQ(alarmUsers_[0], std::optional<std::string>(kUser));
    clock_->Advance(LoginAccountVC::kCloseWaitMs - 1);
    EXPECT_TRUE(Shown());
    clock_->Advance(1);
    clock_->RunUntilIdle();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(clock_->NowMs() - t0, 5000);
    // The device list tab shows the account's devices.
    ASSERT_TRUE(MainVCProbe(Main()).DeviceList());
    EXPECT_EQ(DeviceListProbe(*MainVCProbe(Main()).DeviceList()).Rows().size(), 2u);
    ExpectAccepted();
}

// A wrong password is refused by the server: the forgotten-password offer,
// nothing stored, the screen stays.
TEST_F(CloudLoginTest, AWrongPasswordOffersTheForgottenPasswordScreenAndStoresNothing) {
    auto forget = std::make_shared<platform::ViewController>();
    ScreenMaker::Install("MZForgetPasswordVC", [forget] { return forget; });
    // The device-list server refuses the signature; the info server, tried
    // next, answers the login with its wrong-password result.
    infosrv::SScript wrong;
    wrong.result = 2;
    info->SetScript(5030, wrong);
    LoginAccountVC& vc = Present();
    Fill(vc, kUser, "not-the-password");
    screen_kit::Press(vc, LoginProbe(vc).LoginButton());
    ASSERT_TRUE(clock_->RunUntil([&] { return Top() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(Top()->Tag(), LoginAccountVC::kForgetPasswordAlertTag);
    EXPECT_EQ(Top()->Message(), T("Invalid_Password"));
    EXPECT_EQ(Top()->ButtonTitle(0), T("Forget_Pwd"));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_FALSE(Defaults().StringForKey("LOGIN_NAME"));
    EXPECT_FALSE(platform::ReadFile(HistoryFile()));
    EXPECT_TRUE(Shown());
    Top()->PressButton(0);
    clock_->Advance(platform::kTransitionMs);
    EXPECT_EQ(vc.PresentedViewController(), forget.get());
}

// Results of the request: each failure code and the message it shows; the
// screen stays and nothing is stored.
TEST_F(CloudLoginTest, FailuresShowTheirMessageAndLeaveEverythingAsItWas) {
    LoginAccountVC& vc = Present();
    Fill(vc, kUser, kPassword);
    struct Case {
        int code;
        const char* message;  // null: the error file's text for the code
    } cases[] = {{-200001, "User_not_exist"},
                 {-100001, "User_not_exist"},
                 {-100003, "Invalid_Password"},
                 {EE_NO_CONNECT, "connect to server failed"},
                 {-213612, nullptr}};
    for (const Case& c : cases) {
        CloseAlerts();
        LoginShowControl::getInstance().setLoginType(0);
        Deliver(vc, EMSG_SYS_GET_DEV_LIST, c.code, nullptr, "");
        ASSERT_TRUE(Top()) << c.code;
        EXPECT_EQ(Top()->Tag(), ShowError::kErrorAlertTag) << c.code;
        if (c.message) {
            EXPECT_EQ(Top()->Message(), DealInternet::setLocalizedString(T(c.message))) << c.code;
        } else {
            for (const char* key : {"User_not_exist", "Invalid_Password", "connect to server failed"})
                EXPECT_NE(Top()->Message(), DealInternet::setLocalizedString(T(key)));
        }
        EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 0);
    }
    EXPECT_FALSE(Defaults().StringForKey("LOGIN_NAME"));
    EXPECT_FALSE(Defaults().StringForKey("MZ_USERNAME"));
    EXPECT_FALSE(platform::ReadFile(HistoryFile()));
    EXPECT_TRUE(alarmUsers_.empty());
    clock_->RunUntilIdle();
    EXPECT_TRUE(Shown());
    // Other results change nothing.
    CloseAlerts();
    Deliver(vc, 5013, -1);
    EXPECT_FALSE(Top());
    EXPECT_TRUE(Shown());
}

// The rest of the 4 s after the request, rounded down to whole seconds, and
// the 3 s for two or more devices.
TEST_F(CloudLoginTest, TheResultWaitsTheRestOfFourSecondsRoundedDown) {
    struct Case {
        int devices;
        int64_t answeredAfter, waits;
    } cases[] = {{1, 1200, 2000}, {1, 500, 3000}, {1, 4500, 0}, {0, 3999, 0}, {2, 0, 4000}, {2, 1500, 3000}};
    auto checks = Times(AppNotification::kCheckAccountType);
    SDBDeviceInfo devs[2] = {Record("a1"), Record("a2")};
    for (const Case& c : cases) {
        LoginAccountVC& vc = PresentAnew();
        Fill(vc, kUser, kPassword);
        LoginShowControl::getInstance().setLoginType(0);
        // The request went out |answeredAfter| ago.
        vc.recordNowTime();
        clock_->Advance(c.answeredAfter);
        ASSERT_EQ(clock_->NowMs() - LoginProbe(vc).LoginSentAt(), c.answeredAfter);
        checks->clear();
        const int64_t t0 = clock_->NowMs();
        Deliver(vc, EMSG_SYS_GET_DEV_LIST, c.devices, devs);
        if (c.waits > 0) {
            EXPECT_TRUE(checks->empty()) << c.devices << " " << c.answeredAfter;
            clock_->Advance(c.waits - 1);
            EXPECT_TRUE(checks->empty()) << c.devices << " " << c.answeredAfter;
            clock_->Advance(1);
        }
        ASSERT_EQ(checks->size(), 1u);
        EXPECT_EQ((*checks)[0] - t0, c.waits) << c.devices << " " << c.answeredAfter;
        // One more second before the close.
        clock_->Advance(LoginAccountVC::kCloseWaitMs - 1);
        EXPECT_TRUE(vc.PresentingViewController()) << c.devices << " " << c.answeredAfter;
        clock_->Advance(1);
        clock_->RunUntilIdle();
        EXPECT_FALSE(vc.PresentingViewController()) << c.devices << " " << c.answeredAfter;
        EXPECT_EQ(clock_->NowMs() - t0, c.waits + 1000);
    }
}

// The name reaches the server cut to 255 bytes at a character boundary; the
// login state, "LOGIN_NAME" and the history keep it whole.
TEST_F(CloudLoginTest, ALongNameIsCutAtACharacterBoundary) {
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {{"abc", 255, "abc"},
                 {std::string(255, 'a'), 255, std::string(255, 'a')},
                 {std::string(254, 'a') + "\xc3\xa9", 255, std::string(254, 'a')},
                 {std::string(253, 'a') + "\xe4\xb8\xad", 255, std::string(253, 'a')},
                 {std::string(252, 'a') + "\xe4\xb8\xad", 255, std::string(252, 'a') + "\xe4\xb8\xad"},
                 {"\xf0\x9f\x98\x80", 3, ""}};
    for (const Case& c : cases) EXPECT_EQ(LoginAccountVC::CutUtf8(c.in, c.max), c.out) << c.in.size();

    // A URL that long is refused by the device-list server; the SDK falls
    // back to the info server, which lets the login in.
    const std::string name = std::string(254, 'b') + "\xc3\xa9";
    infosrv::SScript ok;
    ok.result = 3;
    info->SetScript(5030, ok);
    LoginAccountVC& vc = Present();
    Fill(vc, name, kPassword);
    auto checks = Times(AppNotification::kCheckAccountType);
    screen_kit::Press(vc, LoginProbe(vc).LoginButton());
    ASSERT_TRUE(RunThroughWaits([&] { return !checks->empty(); }));
    EXPECT_EQ(LoginSession::Current().UserName(), std::optional<std::string>(name));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_NAME"), std::optional<std::string>(name));
}

// The hotspot prompt: "Cancel" logs in to the cloud anyway, the other
// button starts the direct login after the alert has gone.
TEST_F(CloudLoginTest, TheHotspotPromptLogsInToTheCloudOrDirectly) {
    AddDevices(1);
    LoginAccountVC& vc = Present();
    LoginShowControl::getInstance().setWifiSSID(std::string("IPC_cam01"));
    Fill(vc, kUser, kPassword);
    screen_kit::Press(vc, LoginProbe(vc).LoginButton());
    ASSERT_TRUE(Top());
    auto openCmd = Count(AppNotification::kMyApModelAutoLoginCommand);
    Top()->PressButton(1);
    EXPECT_EQ(LoginProbe(vc).APLoginPresses(), 0);
    clock_->RunUntilIdle();
    EXPECT_EQ(LoginProbe(vc).APLoginPresses(), 1);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    // The direct login's list answer opens the device.
    ASSERT_TRUE(clock_->RunUntil([&] { return *openCmd == 1; }, std::chrono::seconds(30)));

    // A new launch on the same hotspot; "Cancel" this time.
    LoginAccountVC& again = PresentAnew();
    LoginShowControl::getInstance().setWifiSSID(std::string("IPC_cam01"));
    LoginShowControl::getInstance().setLoginType(-1);
    auto checks = Times(AppNotification::kCheckAccountType);
    Fill(again, kUser, kPassword);
    screen_kit::Press(again, LoginProbe(again).LoginButton());
    ASSERT_TRUE(Top());
    Top()->PressButton(0);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 0);
    EXPECT_TRUE(platform::ProgressHud::Shared().IsVisible());
    ASSERT_TRUE(RunThroughWaits([&] { return !checks->empty(); }));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_NAME"), std::optional<std::string>(kUser));
    ExpectAccepted();
}

// With automatic login on, the first press sends on the next turn and keeps
// the login state's credentials (the root screen set them); once the screen
// has disappeared, a press takes them from the fields.
TEST_F(CloudLoginTest, TheFirstPressOfAnAutomaticLoginSendsOnTheNextTurn) {
    AddDevices(1);
    Defaults().SetBool("MZ_AUTO_LOGIN", true);
    auto checks = Times(AppNotification::kCheckAccountType);
    LoginAccountVC& vc = Present();
    EXPECT_TRUE(LoginProbe(vc).FirstStart());
    EXPECT_TRUE(LoginProbe(vc).AutoLoginButton().Selected());
    LoginSession::Current().SetCredentials(std::string(kUser), std::string(kPassword));
    Fill(vc, kUser, kPassword);
    vc.btnLoginClicked();
    EXPECT_EQ(LoginProbe(vc).LoginSentAt(), 0);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 0);
    Fill(vc, "typed-later", "typed-later-pw");
    clock_->RunUntilIdle();
    EXPECT_NE(LoginProbe(vc).LoginSentAt(), 0);
    EXPECT_EQ(LoginSession::Current().UserName(), std::optional<std::string>(kUser));
    // Sent with what the fields held on the next turn.
    ASSERT_TRUE(clock_->RunUntil([&] { return Top() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_TRUE(checks->empty());

    // The screen disappears once; from then on a press takes the fields.
    CloseAlerts();
    vc.DismissViewController(false);
    clock_->RunUntilIdle();
    EXPECT_FALSE(LoginProbe(vc).FirstStart());
    Present();
    Fill(vc, kUser, kPassword);
    vc.btnLoginClicked();
    EXPECT_EQ(LoginSession::Current().UserName(), std::optional<std::string>(kUser));
    EXPECT_EQ(LoginSession::Current().Password(), std::optional<std::string>(kPassword));
    ASSERT_TRUE(RunThroughWaits([&] { return !checks->empty(); }));
    ExpectAccepted();
}

// Leaving without a login.
TEST_F(CloudLoginTest, TheBackButtonLeavesWithoutALogin) {
    LoginAccountVC& vc = Present();
    screen_kit::Press(vc, LoginProbe(vc).BackButton());
    clock_->RunUntilIdle();
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), -1);
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(dynamic_cast<DeviceListVC*>(FirstTab()));
}

// ---- history and remembered login ----

class HistoryTest : public CloudLoginTest {
protected:
    // A successful login of |name| as the server would answer it.
    void LogIn(LoginAccountVC& vc, const std::string& name, const std::string& password) {
        Fill(vc, name, password);
        LoginShowControl::getInstance().setLoginType(0);
        Deliver(vc, EMSG_SYS_GET_DEV_LIST, 0);
        clock_->RunUntilIdle();
    }
};

TEST_F(HistoryTest, LoggingInAgainMovesTheNameToTheTopAndCaseCounts) {
    LoginAccountVC& vc = Present();
    screen_kit::Press(vc, LoginProbe(vc).RememberButton());
    LogIn(PresentAnew(), "alice", "one");
    LoginAccountVC& v2 = PresentAnew();
    EXPECT_EQ(LoginProbe(v2).AccountField().Text(), "alice");
    EXPECT_EQ(LoginProbe(v2).PasswordField().Text(), "one");
    EXPECT_TRUE(LoginProbe(v2).RememberButton().Selected());
    LogIn(v2, "bob", "two");
    LogIn(PresentAnew(), "Alice", "three");
    LogIn(PresentAnew(), "alice", "four");
    EXPECT_EQ(History(), (std::vector<std::pair<std::string, std::string>>{
                             {"alice", "four"}, {"Alice", "three"}, {"bob", "two"}}));
    EXPECT_EQ(Mode(HistoryFile()), 0600u);
    EXPECT_EQ(Mode(root_ + "/sandbox/Library/user_history"), 0700u);
    EXPECT_EQ(LoginProbe(*LoginScreen()).History().size(), 3u);
}

// Not remembered: the history stays, the remembered login goes, and the
// next load still prefills the newest entry with the box ticked.
TEST_F(HistoryTest, ALoginWithoutTheRememberBoxKeepsTheHistoryAndForgetsTheLogin) {
    LoginAccountVC& vc = Present();
    screen_kit::Press(vc, LoginProbe(vc).RememberButton());
    LogIn(vc, "carol", "old");
    LoginAccountVC& v2 = PresentAnew();
    screen_kit::Press(v2, LoginProbe(v2).RememberButton());
    EXPECT_FALSE(LoginProbe(v2).RememberButton().Selected());
    EXPECT_FALSE(Defaults().BoolForKey("MZ_REMEMBER_USER_PASSWORD"));
    LogIn(v2, "dave", "new");
    EXPECT_EQ(History(), (std::vector<std::pair<std::string, std::string>>{{"carol", "old"}}));
    EXPECT_FALSE(Defaults().StringForKey("MZ_USERNAME"));
    EXPECT_FALSE(Defaults().StringForKey("MZ_PASSWORD"));
    EXPECT_EQ(Defaults().ObjectForKey("MZ_REMEMBER_USER_PASSWORD"), PValue("NO"));
    EXPECT_EQ(Defaults().StringForKey("LOGIN_NAME"), std::optional<std::string>("dave"));
    LoginAccountVC& v3 = PresentAnew();
    EXPECT_TRUE(LoginProbe(v3).RememberButton().Selected());
    EXPECT_EQ(LoginProbe(v3).AccountField().Text(), "carol");
    EXPECT_EQ(LoginProbe(v3).PasswordField().Text(), "old");
}

TEST_F(HistoryTest, DeletingAnEntryShrinksTheListToFourRowsAndLiftsTheLowerHalf) {
    PValue::Array entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(PValue(PValue::Dict{{"UserName", PValue("u" + std::to_string(i))},
                                              {"Password", PValue("p" + std::to_string(i))}}));
    Launch();
    LoginAccountVC probe;
    ASSERT_TRUE(platform::WritePlistFile(probe.getHistroyPath(), PValue(entries), 0600));
    LoginAccountVC& vc = PresentAnew();
    EXPECT_EQ(LoginProbe(vc).HistoryList().Frame().height, 240);
    screen_kit::Press(vc, LoginProbe(vc).HistoryButton());
    EXPECT_TRUE(LoginProbe(vc).HistoryButton().Selected());
    EXPECT_EQ(LoginProbe(vc).LowerHalf().GetTransform().ty, 240);
    ASSERT_TRUE(screen_kit::Find<platform::TableView>(vc, LoginProbe(vc).HistoryList())->SwipeDelete({0, 2}));
    EXPECT_EQ(History().size(), 5u);
    EXPECT_EQ(History()[2].first, "u3");
    EXPECT_EQ(LoginProbe(vc).HistoryList().Frame().height, 160);
    EXPECT_EQ(LoginProbe(vc).HistoryList().NumberOfRows(0), 5);
    EXPECT_EQ(LoginProbe(vc).LowerHalf().GetTransform().ty, 200);

    // Picking an entry fills the fields and logs in at once (here on a
    // hotspot, which only prompts).
    LoginShowControl::getInstance().setWifiSSID(std::string("IPC_x"));
    screen_kit::SelectRow(vc, LoginProbe(vc).HistoryList(), 1);
    EXPECT_EQ(LoginProbe(vc).AccountField().Text(), "u1");
    EXPECT_EQ(LoginProbe(vc).PasswordField().Text(), "p1");
    ASSERT_TRUE(Top());
    EXPECT_EQ(Top()->Tag(), LoginAccountVC::kHotspotAlertTag);
}

// The login button closes an open list but leaves the drop-down selected:
// the next tap only unselects it, the one after opens the list.
TEST_F(HistoryTest, TheLoginButtonClosesTheListButLeavesTheDropDownSelected) {
    LoginAccountVC& vc = Present();
    screen_kit::Press(vc, LoginProbe(vc).RememberButton());
    LogIn(vc, "erin", "x");
    LoginAccountVC& v2 = PresentAnew();
    screen_kit::Press(v2, LoginProbe(v2).HistoryButton());
    EXPECT_EQ(LoginProbe(v2).LowerHalf().GetTransform().ty, 40);
    EXPECT_FALSE(LoginProbe(v2).HistoryButton().GetTransform().IsIdentity());
    screen_kit::Type(v2, LoginProbe(v2).AccountField(), "");
    screen_kit::Press(v2, LoginProbe(v2).LoginButton());
    EXPECT_TRUE(LoginProbe(v2).LowerHalf().GetTransform().IsIdentity());
    EXPECT_TRUE(LoginProbe(v2).HistoryButton().GetTransform().IsIdentity());
    EXPECT_TRUE(LoginProbe(v2).HistoryButton().Selected());
    screen_kit::Press(v2, LoginProbe(v2).HistoryButton());
    EXPECT_FALSE(LoginProbe(v2).HistoryButton().Selected());
    EXPECT_TRUE(LoginProbe(v2).LowerHalf().GetTransform().IsIdentity());
    screen_kit::Press(v2, LoginProbe(v2).HistoryButton());
    EXPECT_EQ(LoginProbe(v2).LowerHalf().GetTransform().ty, 40);
}

TEST_F(HistoryTest, TheAutomaticLoginBoxIsStoredAtOnce) {
    LoginAccountVC& vc = Present();
    EXPECT_FALSE(LoginProbe(vc).AutoLoginButton().Selected());
    screen_kit::Press(vc, LoginProbe(vc).AutoLoginButton());
    EXPECT_TRUE(Defaults().BoolForKey("MZ_AUTO_LOGIN"));
    screen_kit::Press(vc, LoginProbe(vc).AutoLoginButton());
    EXPECT_FALSE(Defaults().BoolForKey("MZ_AUTO_LOGIN"));
}

// ---- fields ----

TEST_F(CloudLoginTest, ClearingTheAccountClearsThePasswordAndReturnMovesOn) {
    LoginAccountVC& vc = Present();
    Fill(vc, "", "");
    platform::TextField* account = screen_kit::Find<platform::TextField>(vc, LoginProbe(vc).AccountField());
    platform::TextField* password = screen_kit::Find<platform::TextField>(vc, LoginProbe(vc).PasswordField());
    ASSERT_TRUE(account && password);
    account->InsertText("ab");
    password->InsertText("secret");
    password->DeleteBackward();
    EXPECT_EQ(LoginProbe(vc).AccountField().Text(), "ab");
    account->DeleteBackward();
    EXPECT_EQ(LoginProbe(vc).PasswordField().Text(), "secre");
    account->DeleteBackward();
    EXPECT_EQ(LoginProbe(vc).PasswordField().Text(), "");

    account->InsertText(kUser);
    ASSERT_TRUE(account->BecomeFirstResponder());
    account->ReturnKey();
    EXPECT_TRUE(LoginProbe(vc).PasswordField().IsFirstResponder());
    password->ReturnKey();
    ASSERT_TRUE(Top());
    EXPECT_EQ(Top()->Message(), T("Password_empty"));

    // The password shows in clear only while the button is selected.
    EXPECT_TRUE(LoginProbe(vc).PasswordField().SecureTextEntry());
    screen_kit::Press(vc, LoginProbe(vc).ShowPasswordButton());
    EXPECT_FALSE(LoginProbe(vc).PasswordField().SecureTextEntry());
    screen_kit::Press(vc, LoginProbe(vc).ShowPasswordButton());
    EXPECT_TRUE(LoginProbe(vc).PasswordField().SecureTextEntry());
}

TEST_F(CloudLoginTest, TheLayoutPlacesTheRowsUnderTheBar) {
    LoginAccountVC& vc = Present();
    EXPECT_EQ(LoginProbe(vc).NavBar().Frame().y, 20);
    EXPECT_EQ(LoginProbe(vc).NavBar().Frame().height, 44);
    EXPECT_EQ(LoginProbe(vc).AccountField().Tag(), LoginAccountVC::kAccountFieldTag);
    EXPECT_EQ(LoginProbe(vc).AccountField().Frame().MaxX(), LoginProbe(vc).HistoryButton().Frame().x);
    EXPECT_EQ(LoginProbe(vc).HistoryButton().Frame().MaxX(), platform::kScreenWidth - 20);
    EXPECT_EQ(LoginProbe(vc).PasswordField().Frame().x, LoginProbe(vc).AccountField().Frame().x);
    EXPECT_EQ(LoginProbe(vc).PasswordField().Frame().width, LoginProbe(vc).AccountField().Frame().width);
    EXPECT_EQ(LoginProbe(vc).LoginButton().Frame().width, 270);
    EXPECT_EQ(LoginProbe(vc).LoginButton().Frame().Center().x, platform::kScreenWidth / 2);
    EXPECT_EQ(LoginProbe(vc).ForgetPasswordButton().Frame().MaxX(),
              LoginProbe(vc).LoginButton().Frame().MaxX());
    EXPECT_EQ(LoginProbe(vc).RegisterButton().Frame().MaxX(),
              LoginProbe(vc).ForgetPasswordButton().Frame().x + 8);
    // The lower half covers the history list.
    EXPECT_EQ(LoginProbe(vc).LowerHalf().Frame().y,
              LoginProbe(vc).NavBar().Frame().MaxY() + LoginProbe(vc).AccountLine().Frame().MaxY());
    EXPECT_EQ(vc.GetView()->Subviews().back().get(), &LoginProbe(vc).BackButton());
}
