// The personal centre in the running application (real SDK, the root screen
// and its tabs on a manual clock) against the emulated account web server:
// its rows by login kind and after the user-information reply, the rows'
// screens, and the logout roads (direct, cloud through the device list,
// cloud from the not-connected screen). The network-layer restart of a
// logout runs on the global queue while the main thread calls the SDK.
#include <memory>
#include <string>
#include <vector>

#include "app/account/AboutSubclassVC.h"
#include "app/account/AccountProbe.h"
#include "app/account/BindPhoneVC.h"
#include "app/account/LoginAccountVC.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/account/PersonalCenterViewController.h"
#include "app/account/SettingVC.h"
#include "app/albums/VideoSquareVC.h"
#include "app/albums/myUploadViewController.h"
#include "app/devices/DeviceListVC.h"
#include "app/devices/HistoricalViewController.h"
#include "app/devices/NotConnectedViewController.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "platform/Alerts.h"
#include "root/RootFixture.h"
#include "sdk/runtime/XSettings.h"
#include "support/screen_kit.h"
#include "tests/peers/infosrv/InfoSrv.h"
#include "tests/sdk/account/websrv_test_util.h"

namespace {

using namespace platform;
using account_test::kPassword;
using account_test::kUser;

// Fixture for the cases below. SetUp starts a web server and an information server for each case,
// points the settings at the web server and only then launches the application. CloudLogin, Open
// and List bring the screens into a given state, while WaitUserInfo and LoginShown watch what
// comes of it. Time passes on the manual clock alone, so a case has to advance or run it after an
// action before the result can be seen.
class PersonalCenterTest : public root_test::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns only from that function, so it has
        // to be checked here before anything is built on it.
        if (HasFatalFailure() || IsSkipped()) return;
        srv_ = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(srv_->Start());
        SDeploySettings& cfg = DeploySettings();
        // All three server roles share one emulated server, so a single srv_ log covers the
        // requests of each. The port is read after Start and the settings are filled in before
        // Launch.
        cfg.webServerHost = cfg.deviceListServerHost = cfg.squareServerHost = "127.0.0.1";
        cfg.webServerPort = cfg.deviceListServerPort = cfg.squareServerPort = srv_->Port();
        // The two users differ in what decides the Bind_Phone row: kUser has a phone number, bob
        // has none.
        srv_->AddUser({kUser, kPassword, "uid-7001", "13800000001", "alice@example.com"});
        srv_->AddUser({"bob", "pw-Bob.22", "uid-7002", "", ""});
        info_ = std::make_unique<infosrv::InfoSrv>();
        ASSERT_TRUE(info_->Start());
        Launch();
        clock_->Advance(MainVC::kAdvertMs + 100);
    }
    void TearDown() override {
        // Each case starts the SDK with servers of its own.
        QuitAndEndSdk();
        // The pointers are still null when SetUp returned early. The SDK is ended first, while its
        // servers still run, and the base class is torn down last.
        if (info_) info_->Stop();
        if (srv_) srv_->Stop();
        RootTest::TearDown();
    }
    // A cloud login of |user| as the login screen leaves it.
    void CloudLogin(const std::string& user, const std::string& pwd) {
        // The SDK is initialised for the cloud once per case. A case that logs in several times,
        // like the one on the user-information reply, skips this from the second login on.
        if (!cloud_) {
            ASSERT_EQ(KIV_SysInitAsCloud("127.0.0.1", info_->Port()), 0);
        }
        cloud_ = true;
        Defaults().SetString("LOGIN_NAME", user);
        Defaults().SetString("LOGIN_PASSWORD", pwd);
        // What a successful login through the login screen leaves behind.
        Context().Session().SetCredentials(user, pwd);
        // The login type must be set before replaceChildVC, which rebuilds the tabs from it: type
        // 0 gives the device list as first tab, -1 the not-connected screen.
        Context().Marks().setLoginType(0);
        Main().replaceChildVC(false);
        clock_->RunUntilIdle();
    }
    // Usable after CloudLogin, since the first tab is a DeviceListVC only for a cloud login.
    DeviceListVC& List() {
        auto* list = dynamic_cast<DeviceListVC*>(FirstTab());
        EXPECT_NE(list, nullptr) << "the first tab is the device list";
        return *list;
    }
    // Presents a new personal centre from the window's root screen.
    std::shared_ptr<PersonalCenterViewController> Open() {
        // The returned shared pointer keeps the screen alive after it is closed, so a case can
        // still ask it for its presenter.
        auto pc = std::make_shared<PersonalCenterViewController>();
        EXPECT_TRUE(delegate_->AppWindow()->RootViewController()->PresentViewController(pc, false));
        clock_->RunUntilIdle();
        return pc;
    }
    // The rows hold translated texts, so the expected keys go through the same translation and the
    // comparison doesn't depend on the language.
    std::vector<std::string> Texts(const std::vector<const char*>& keys) {
        std::vector<std::string> out;
        for (const char* k : keys) out.push_back(GUI::GUI_TS(k));
        return out;
    }
    // Useful only when the reply changes the row count. A cloud login starts with five rows, so
    // waiting for 6 proves that the reply was handled, while waiting for 5 would succeed at once.
    bool WaitUserInfo(const PersonalCenterViewController& pc, size_t rows) {
        return clock_->RunUntil([&] { return PersonalCenterProbe(pc).Rows().size() == rows; },
                                std::chrono::seconds(20));
    }
    bool LoginShown() {
        auto* root = delegate_->AppWindow()->RootViewController().get();
        // With nothing presented the cast gets a null pointer and yields null, so the answer is
        // false.
        return dynamic_cast<LoginAccountVC*>(root->PresentedViewController()) != nullptr;
    }

    // Set by CloudLogin alone; cases that call KIV_SysInitAsCloud themselves leave it false. Each
    // case has a fresh fixture object, so it starts as false.
    bool cloud_ = false;
    std::unique_ptr<websrv::WebSrv> srv_;
    std::unique_ptr<infosrv::InfoSrv> info_;
};

TEST_F(PersonalCenterTest, WithoutCloudLoginFourRowsNoButtonsNoRequest) {
    // The login types other than cloud (0); -1 is also the value a logout leaves behind.
    for (int type : {1, 2, -1}) {
        Context().Marks().setLoginType(type);
        auto pc = Open();
        const PersonalCenterProbe probe(*pc);
        EXPECT_EQ(probe.Rows(), Texts({"ZV_Mall", "firmware_download", "Settings", "About"})) << type;
        EXPECT_EQ(probe.RowPictures(),
                  (std::vector<std::string>{"shopping2.png", "download3.png", "setting2.png", "a.png"}));
        // Each row is a section of its own, so four rows make four sections.
        EXPECT_EQ(probe.List().NumberOfSections(), 4);
        EXPECT_EQ(probe.UserLabel().Text(), GUI::GUI_TS("not_logged_in"));
        EXPECT_FALSE(probe.ExitButton());
        EXPECT_FALSE(probe.ChangePasswordButton());
        // Closes the centre and lets the transition finish, so that the root screen is free to
        // present the next one.
        pc->gotoMainVC();
        clock_->Advance(kTransitionMs);
    }
    EXPECT_TRUE(srv_->Log().empty()) << "no request was sent";
}

TEST_F(PersonalCenterTest, CloudRowsFollowTheUserInformationReply) {
    struct Case {
        const char* user;
        const char* pwd;
        bool bindRow;  // no phone bound, or the request failed
    };
    // The third case reuses the user who has a phone but with a wrong password: the request fails,
    // and the row appears just as it does for bob.
    const Case cases[] = {{kUser, kPassword, false}, {"bob", "pw-Bob.22", true}, {kUser, "wrong-pw", true}};
    for (const Case& c : cases) {
        CloudLogin(c.user, c.pwd);
        // The server log grows over the whole loop, so each case counts from its own start: with 1
        // entry before opening, exactly 2 are expected afterwards.
        const size_t before = srv_->Log("get_user_info").size();
        auto pc = Open();
        const PersonalCenterProbe probe(*pc);
        EXPECT_EQ(probe.UserLabel().Text(), c.user);
        ASSERT_TRUE(probe.ExitButton() && probe.ChangePasswordButton());
        if (c.bindRow) {
            ASSERT_TRUE(WaitUserInfo(*pc, 6)) << c.user;
            EXPECT_EQ(probe.Rows(), Texts({"ZV_Mall", "firmware_download", "Settings", "My_Upload",
                                           "Bind_Phone", "About"}));
            EXPECT_EQ(probe.List().NumberOfSections(), 6);
        } else {
            // The reply keeps five rows: wait for the request to be answered.
            ASSERT_TRUE(clock_->RunUntil([&] { return srv_->Log("get_user_info").size() > before; },
                                         std::chrono::seconds(20)));
            clock_->RunUntilIdle();
            EXPECT_EQ(probe.Rows(),
                      Texts({"ZV_Mall", "firmware_download", "Settings", "My_Upload", "About"}));
        }
        auto log = srv_->Log("get_user_info");
        ASSERT_EQ(log.size(), before + 1) << "one request per opening";
        pc->gotoMainVC();
        clock_->Advance(kTransitionMs);
    }
}

TEST_F(PersonalCenterTest, RowsOpenTheirScreens) {
    // With login type 2 the list shows neither My_Upload nor Bind_Phone. Both can still be tested
    // because SelectRowText goes by the text it is given, not by the rows on show.
    Context().Marks().setLoginType(2);
    struct Case {
        const char* key;
        std::string expect;  // the screen's class, or the stand-in's title
    };
    const Case cases[] = {{"ZV_Mall", "shop"},
                          {"firmware_download", "HistoricalViewController"},
                          {"Settings", "settings"},
                          {"About", "about"},
                          {"My_Upload", "myUploadViewController"},
                          {"Bind_Phone", "BindPhoneVC"}};
    auto root = delegate_->AppWindow()->RootViewController();
    for (const Case& c : cases) {
        auto pc = Open();
        pc->SelectRowText(GUI::GUI_TS(c.key));
        clock_->Advance(kTransitionMs);
        ViewController* shown = pc->PresentedViewController();
        ASSERT_NE(shown, nullptr) << c.key;
        // The title is the fallback. A cast that matches replaces it with the label used in the
        // table, so an unexpected screen shows up by its title in the failure output.
        std::string got = shown->Title();
        if (dynamic_cast<ZVScWebViewController*>(shown)) got = "shop";
        if (dynamic_cast<SettingVC*>(shown)) got = "settings";
        if (dynamic_cast<AboutSubclassVC*>(shown)) got = "about";
        if (dynamic_cast<BindPhoneVC*>(shown)) got = "BindPhoneVC";
        if (dynamic_cast<HistoricalViewController*>(shown)) got = "HistoricalViewController";
        if (dynamic_cast<myUploadViewController*>(shown)) got = "myUploadViewController";
        EXPECT_EQ(got, c.expect) << c.key;
        root->DismissViewController(false);  // both screens
        clock_->RunUntilIdle();
    }
    auto pc = Open();
    // An unknown text must open nothing, which also leaves this centre free to present the
    // password screen next.
    pc->SelectRowText("no such row");
    EXPECT_EQ(pc->PresentedViewController(), nullptr);
    // Called directly, because the change-password button does not exist without a cloud login.
    pc->gotoMZChangePasswordVC();
    clock_->RunUntilIdle();
    ASSERT_NE(pc->PresentedViewController(), nullptr);
    EXPECT_NE(dynamic_cast<MZChangePasswordVC*>(pc->PresentedViewController()), nullptr);
}

TEST_F(PersonalCenterTest, DirectLogoutClosesAndShowsTheLoginScreenWithoutSdkCalls) {
    // The logout stores this network name under LoginOutNetwork, which is checked below.
    SetNet("IPC_cam01");
    Context().Marks().setLoginType(1);
    Context().Session().SetCredentials("admin", "pw-Cam.01");
    auto pc = Open();
    // Without a cloud login there is no exit button, so the account area in the header is the way
    // to log out.
    ASSERT_TRUE(
        screen_kit::Press(*pc, PersonalCenterProbe(*pc).AccountButton()));  // the header's account area
    // Unlike the cloud logout, this road shows no busy indicator.
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    ASSERT_TRUE(clock_->RunUntil([&] { return LoginShown(); }));
    EXPECT_EQ(pc->PresentingViewController(), nullptr) << "closed";
    EXPECT_EQ(Context().Marks().getLoginType(), -1);
    EXPECT_EQ(Defaults().StringForKey("LoginOutNetwork").value_or(""), "IPC_cam01");
    EXPECT_FALSE(Context().Session().UserName());
    EXPECT_FALSE(Context().Session().Password());
    EXPECT_TRUE(srv_->Log().empty());
}

TEST_F(PersonalCenterTest, CloudLogoutRestartsTheNetworkLayerAndLogsOutThroughTheDeviceList) {
    CloudLogin(kUser, kPassword);
    // An old value is stored first, so that its removal can be told from a key that was never
    // there. The next two lines leave no network name to store instead.
    Defaults().SetString("LoginOutNetwork", "old");
    SetNet("");
    Context().Marks().setWifiSSID(std::nullopt);
    // Any value but 0 would do: the logout has to bring it back to 0.
    Context().Marks().setCurAccountType(2);
    // Counting starts before the logout so that no notification is missed.
    auto logouts = Count(AppNotification::kEMSG_SYS_LOGOUT);
    Context().Session().SetPushToken("<0a1b2c3d>");
    DeviceListVC& list = List();
    // The centre is opened from the list, not with Open(), because the logout request goes out
    // through the device list that presented it.
    list.btnPersonClicked();
    clock_->Advance(kTransitionMs);
    // The test holds no ownership of this centre, so the pointer is not used again once the exit
    // button is pressed.
    auto* pc = dynamic_cast<PersonalCenterViewController*>(list.PresentedViewController());
    ASSERT_NE(pc, nullptr);
    ASSERT_TRUE(PersonalCenterProbe(*pc).ExitButton());
    ASSERT_TRUE(screen_kit::Press(*pc, *PersonalCenterProbe(*pc).ExitButton()));
    // The clock has not run since the press, so everything up to the push token check happens
    // within the button's handler.
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Logouting"));
    EXPECT_EQ(ProgressHud::Shared().Mask(), HudMask::None) << "the screen behind stays touchable";
    // The lookup returns an optional, so a stored empty string would fail here; the key itself has
    // to be gone.
    EXPECT_FALSE(Defaults().StringForKey("LoginOutNetwork")) << "no Wi-Fi name: the key is removed";
    EXPECT_EQ(Context().Marks().getLoginType(), -1);
    // The login's credentials are gone; the phone's push token stays for the
    // next login.
    EXPECT_FALSE(Context().Session().UserName());
    EXPECT_FALSE(Context().Session().Password());
    EXPECT_EQ(Context().Session().PushToken(), std::optional<std::string>("<0a1b2c3d>"));

    // The main thread keeps calling the SDK while the global queue restarts
    // its network layer.
    ASSERT_TRUE(clock_->RunUntil([&] {
        // This body runs at each poll, so the calls keep falling into the restart until the
        // indicator disappears.
        KIV_SysSetIntAttr(7, 1);
        KIV_SysReconnectAll(list.MsgHandle());
        return !ProgressHud::Shared().IsVisible();
    }));
    EXPECT_EQ(Context().Marks().getCurAccountType(), 0);
    // The login screen and the notification are awaited together, so the test does not depend on
    // which comes first.
    ASSERT_TRUE(clock_->RunUntil([&] { return LoginShown() && *logouts >= 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(list.PresentedViewController(), nullptr);
    EXPECT_EQ(Context().Marks().getSocketType(), -1);
    for (const std::string& line : Log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_FALSE(Context().Session().Password()) << "nothing brings the password back";
    auto log = srv_->Log("sys_logout");
    // One logout sends one request, however often the loop above called the SDK.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].error.empty()) << log[0].error;
    EXPECT_TRUE(srv_->Errors().empty());
}

TEST_F(PersonalCenterTest, CloudLogoutFromTheNotConnectedScreenEndsAtTheClose) {
    // CloudLogin would set type 0 and bring up the device list, so the SDK is initialised directly
    // and the type stays -1 for the not-connected screen.
    ASSERT_EQ(KIV_SysInitAsCloud("127.0.0.1", info_->Port()), 0);
    Context().Marks().setLoginType(-1);
    Main().replaceChildVC(false);
    clock_->RunUntilIdle();
    auto* start = dynamic_cast<NotConnectedViewController*>(FirstTab());
    ASSERT_NE(start, nullptr);
    start->leftAction();
    clock_->Advance(kTransitionMs);
    auto* pc = dynamic_cast<PersonalCenterViewController*>(start->PresentedViewController());
    ASSERT_NE(pc, nullptr);
    // Changed after the centre was opened, so the logout takes the cloud road although the
    // presenter is not a device list.
    Context().Marks().setLoginType(0);  // a cloud login made meanwhile
    pc->btnSelectedLoginOut();
    ASSERT_TRUE(clock_->RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
    clock_->Advance(kTransitionMs);
    EXPECT_EQ(start->PresentedViewController(), nullptr);
    EXPECT_FALSE(LoginShown());
    // With no device list behind the centre nobody sends the logout request, and the login screen
    // stays away as well.
    EXPECT_TRUE(srv_->Log("sys_logout").empty());
}

// The shared account object keeps one handle for the whole process, and
// every 5047 reply becomes one notification.
TEST_F(PersonalCenterTest, SharedAccountObjectPostsOneNotificationPerReply) {
    ASSERT_EQ(KIV_SysInitAsCloud("127.0.0.1", info_->Port()), 0);
    ::Test& t = ::Test::getInstance();
    EXPECT_GT(t.Handle(), 0);
    EXPECT_EQ(&::Test::getInstance(), &t);
    auto logouts = Count(AppNotification::kEMSG_SYS_LOGOUT);
    SWndMsg reply{};
    reply.id = 5047;
    reply.param1 = -1;
    reply.szStr = "";
    // A hand-made reply with a negative result is passed straight to the handler, without a
    // server.
    t.OnKivSDKResult(&reply);
    EXPECT_EQ(*logouts, 1) << "also for a failed reply";
    // Another message id must not post the notification, so the count stays at 1.
    reply.id = 5049;
    t.OnKivSDKResult(&reply);
    EXPECT_EQ(*logouts, 1);
    Main().sysLogout();
    // The count already stands at 1 from the hand-made reply, so 2 means that the real reply has
    // arrived too.
    ASSERT_TRUE(clock_->RunUntil([&] { return !srv_->Log("sys_logout").empty() && *logouts >= 2; },
                                 std::chrono::seconds(20)));
}

}  // namespace
