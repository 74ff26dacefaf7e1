// The root screen: the SDK attributes it sets, the first tab by network and
// login, the advert with its countdown, the automatic login, rebuilds, the
// device notices 5103 and 5137, and the tab bar's layout.
#include <cstring>
#include <filesystem>

#include "RootFixture.h"
#include "app/account/AccountProbe.h"
#include "app/account/LoginAccountVC.h"
#include "app/devices/DeviceListVC.h"
#include "app/devices/NotConnectedViewController.h"
#include "app/media/MediaProbe.h"
#include "app/media/PandVViewController.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/LoginSession.h"
#include "app/sports/SportsVideoCameraVC.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "sdk/api/ApiPost.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XWndSink.h"
#include "support/screen_kit.h"

using namespace root_test;
using platform::PValue;

namespace {

// The helpers work on the running launch: they reach the SDK's data centre and the root screen's
// receiver, so they may be called only after Launch.
class MainScreenTest : public RootTest {
protected:
    int CenterInt(int attr) { return KIV_GetIntAttr(CDataCenter::Instance()->GetHandle(), attr); }
    std::string CenterText(int attr) {
        // Zeroed first, so an attribute that writes nothing reads as an empty string.
        char buf[1024] = {};
        KIV_SysGetStrAttr(attr, buf, sizeof buf);
        return buf;
    }
    // A device notice from the SDK to the root screen's receiver handle.
    void Notice(int id, const std::string& json = "") {
        // The length counts the terminating zero, so the receiver can read the data as a C string.
        // An empty text sends a notice with no data at all.
        IReferable* data =
            json.empty() ? nullptr : NewApiData(json.c_str(), static_cast<int>(json.size() + 1));
        // The post only queues the message, so the loop is run before the caller looks at the
        // result.
        PostMsgToWnd(Main().MsgHandle(), NewApiMsg(Main().MsgHandle(), id, 0, 0, 0, nullptr, data, 0));
        clock_->RunUntilIdle();
    }
    template <class T>
    bool FirstTabIs() {
        // The cast of a null pointer is null, so a root screen without tabs answers false.
        return dynamic_cast<T*>(FirstTab()) != nullptr;
    }
    // A person's tap on the tab bar's item |index|.
    bool ChooseTab(int index) { return screen_kit::Press(Main(), MainVCProbe(Main()).TabButton(index)); }
};

TEST_F(MainScreenTest, TheScreenGivesTheSdkItsReceiverFoldersAndNetworkKind) {
    // The folder and the list must be there before Launch, which reads the list. Its first item
    // "YES" turns into a 2 in attribute 5.
    ASSERT_TRUE(platform::MakeDirs(root_ + "/sandbox/Library"));
    ASSERT_TRUE(platform::WritePlistFile(root_ + "/sandbox/Library/downloadremember.plist",
                                         PValue(PValue::Array{PValue("YES")})));
    Launch();
    const int h = Main().MsgHandle();
    ASSERT_GT(h, 0);
    // The data centre takes attributes on its own time, so the values are waited for, not read
    // once.
    ASSERT_TRUE(support::WaitUntil([&] { return CenterInt(6) == h && CenterInt(5) == 2; }));
    EXPECT_EQ(CenterText(2), Caches() + "/Configs/");
    EXPECT_EQ(CenterText(3), Caches() + "/UpgradeFiles/");
    EXPECT_EQ(CenterText(9), Caches() + "/TempFiles/");

    // Without Wi-Fi the data network's type 2 is passed on as 2; on Wi-Fi, type 5, attribute 7
    // becomes 1.
    SetNet("", 2);  // 3G
    ASSERT_TRUE(support::WaitUntil([&] { return CenterInt(7) == 2; }));
    SetNet("HomeNet", 5);
    ASSERT_TRUE(support::WaitUntil([&] { return CenterInt(7) == 1; }));
    // The same change also stores the network's name in the launch's marks.
    EXPECT_EQ(LoginShowControl::getInstance().getStoredSSID(), std::optional<std::string>("HomeNet"));
}

TEST_F(MainScreenTest, AutomaticDownloadIsOffWithoutAYesFirst) {
    ASSERT_TRUE(platform::MakeDirs(root_ + "/sandbox/Library"));
    // The "YES" in second place must not count: only the list's first item is asked.
    ASSERT_TRUE(platform::WritePlistFile(root_ + "/sandbox/Library/downloadremember.plist",
                                         PValue(PValue::Array{PValue("NO"), PValue("YES")})));
    Launch();
    ASSERT_TRUE(support::WaitUntil([&] { return CenterInt(6) == Main().MsgHandle(); }));
    // A 0 read too early would prove nothing, so the test waits until the screen's other
    // attributes have arrived before it looks at attribute 5.
    ASSERT_TRUE(support::WaitUntil([&] { return !CenterText(9).empty(); }));
    EXPECT_EQ(CenterInt(5), 0);
}

TEST_F(MainScreenTest, AFirstStartWithoutLoginShowsTheNotConnectedTabAndTheAdvertForThreeSeconds) {
    MainVC::ResetCountdownForTests();  // one countdown per process
    Launch();
    auto adDone = Count(AppNotification::kAD_FINISHED_NOTY);
    EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    EXPECT_TRUE(FirstTabIs<NotConnectedViewController>());
    EXPECT_EQ(Main().ChildViewControllers().size(), 4u);
    EXPECT_FALSE(MainVCProbe(Main()).StartCheckPending());
    // The login screen is made at the start in any case, but without an automatic login it is not
    // presented.
    ASSERT_TRUE(MainVCProbe(Main()).Login());
    EXPECT_FALSE(MainVCProbe(Main()).Login()->PresentingViewController());
    const MainVCProbe probe(Main());
    ASSERT_TRUE(probe.Advert());
    // The advert hangs in the window itself, not in the root screen's view, which is how it can
    // cover the tabs as well.
    EXPECT_EQ(probe.Advert()->Superview(), delegate_->AppWindow().get());
    // The count starts at 2 and changes once a second: 2, 1, 0. The advert goes one second after
    // the 0, so it stays for three seconds in all.
    EXPECT_EQ(probe.AdvertButton()->CurrentTitle(), "Details 2s");
    clock_->Advance(1000);
    EXPECT_EQ(probe.AdvertButton()->CurrentTitle(), "Details 1s");
    clock_->Advance(1000);
    EXPECT_EQ(probe.AdvertButton()->CurrentTitle(), "Details 0s");
    EXPECT_EQ(*adDone, 0);
    EXPECT_FALSE(Delegate().AdvertOver());
    // The third second removes the advert, posts its notice once and marks it as over for the
    // delegate.
    clock_->Advance(1000);
    EXPECT_FALSE(probe.Advert());
    EXPECT_EQ(*adDone, 1);
    EXPECT_TRUE(Delegate().AdvertOver());
    EXPECT_EQ(LoginProbe(*MainVCProbe(Main()).Login()).LoginPresses(), 0);
}

TEST_F(MainScreenTest, AutomaticLoginPresentsTheFilledScreenAndPressesLoginAfterThreeSeconds) {
    // Stored before Launch, as the start decides by these three values whether to fill in the
    // screen and log in.
    Defaults().SetBool("MZ_AUTO_LOGIN", true);
    Defaults().SetString("MZ_USERNAME", "alice");
    Defaults().SetString("MZ_PASSWORD", "s3cret");
    Launch();
    auto& login = *MainVCProbe(Main()).Login();
    ASSERT_TRUE(login.PresentingViewController());
    EXPECT_EQ(LoginProbe(login).AccountField().Text(), "alice");
    EXPECT_EQ(LoginProbe(login).PasswordField().Text(), "s3cret");
    EXPECT_EQ(LoginSession::Current().UserName(), std::optional<std::string>("alice"));
    // One millisecond short of three seconds nothing is pressed; the next one presses the login
    // button once.
    clock_->Advance(2999);
    EXPECT_EQ(LoginProbe(login).LoginPresses(), 0);
    clock_->Advance(1);
    EXPECT_EQ(LoginProbe(login).LoginPresses(), 1);
    // The request goes to the built-in servers, which this namespace cannot
    // reach: its answer comes back before the test ends.
    EXPECT_TRUE(clock_->RunUntil([] { return platform::TopAlert() != nullptr; }, std::chrono::seconds(60)));
}

TEST_F(MainScreenTest, AutomaticLoginWithoutAPasswordPresentsAnEmptyScreenAndPressesNothing) {
    Defaults().SetBool("MZ_AUTO_LOGIN", true);
    Defaults().SetString("MZ_USERNAME", "alice");
    // The password is missing, so the stored name is not filled in either. The screen still comes
    // up, for the person to log in by hand.
    Launch();
    auto& login = *MainVCProbe(Main()).Login();
    ASSERT_TRUE(login.PresentingViewController());
    EXPECT_EQ(LoginProbe(login).AccountField().Text(), "");
    clock_->Advance(3000);
    EXPECT_EQ(LoginProbe(login).LoginPresses(), 0);
}

TEST_F(MainScreenTest, TheFirstTabFollowsTheHotspotAtStart) {
    struct Case {
        // The name's beginning picks the screen: "zvjp_mov_" leads to the sports camera, "IPC_" to
        // the device list.
        const char* ssid;
        bool sports, list;
    } cases[] = {{"zvjp_mov_1234", true, false}, {"IPC_1234", false, true}};
    for (const Case& c : cases) {
        // Each case needs a start of its own, and the network is set between the new platform and
        // the launch so that the start already sees the hotspot.
        Quit();
        DropPlatform();
        MakePlatform();
        SetNet(c.ssid);
        Launch();
        EXPECT_EQ(FirstTabIs<SportsVideoCameraVC>(), c.sports) << c.ssid;
        EXPECT_EQ(FirstTabIs<DeviceListVC>(), c.list) << c.ssid;
        ASSERT_TRUE(MainVCProbe(Main()).Login());
        // On either hotspot the direct login is pressed once, without the person doing anything.
        EXPECT_EQ(LoginProbe(*MainVCProbe(Main()).Login()).APLoginPresses(), 1) << c.ssid;
        EXPECT_EQ(LoginShowControl::getInstance().getLoginType(), 1);
    }
}

TEST_F(MainScreenTest, ALostDeviceMattersOnlyInDirectMode) {
    Launch();
    // Lets the start's three-second timers run out, so that they cannot mix with the clock steps
    // below.
    clock_->Advance(3000);
    auto disconnect = Count(AppNotification::kDeviceDisconnect);
    LoginShowControl& l = LoginShowControl::getInstance();
    // With login type 0 the same notice must leave both the open screens and the login state
    // alone.
    l.setLoginType(0);
    Notice(EMSG_DEV_ON_DISCONNECT_UI);
    clock_->RunUntilIdle();
    EXPECT_EQ(*disconnect, 0);
    EXPECT_EQ(l.getLoginType(), 0);

    l.setLoginType(1);
    // Rebuilds at once, so that the first tab fits login type 1 before the device is lost.
    Main().replaceChildVC(false);
    ASSERT_TRUE(FirstTabIs<NotConnectedViewController>());
    Notice(EMSG_DEV_ON_DISCONNECT_UI);
    ASSERT_TRUE(clock_->RunUntil([&] { return *disconnect == 1; }));
    // The loss is handled in two steps. At once the login type becomes -1 and the tag 1; the tabs
    // follow kRebuildMs later, and the tag then returns to -1.
    EXPECT_EQ(l.getLoginType(), -1);
    EXPECT_EQ(l.getViewControllerTag(), 1);
    ASSERT_TRUE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), KIV_TS("please_log_back_later", nullptr));
    l.setLoginType(0);  // the rebuild reads the login state of its own time
    clock_->Advance(MainVC::kRebuildMs - 1);
    EXPECT_EQ(l.getViewControllerTag(), 1);
    EXPECT_TRUE(FirstTabIs<NotConnectedViewController>());
    clock_->Advance(1);
    EXPECT_EQ(l.getViewControllerTag(), -1);
    // Had the rebuild used the state from the time of the notice, the device list would not be
    // here: it is the 0 set in between that brings it.
    EXPECT_TRUE(FirstTabIs<DeviceListVC>());
}

TEST_F(MainScreenTest, AnOperationModeReportClosesScreensOnlyWhenItSaysMode1) {
    Launch();
    auto disconnect = Count(AppNotification::kDeviceDisconnect);
    // A report counts only if "Ret" is 100 and "NetWork.OperationMode" is an object whose "OpMode"
    // is 1. Each case after the first breaks one of these, and the last is not JSON at all; those
    // are ignored.
    struct Case {
        const char* json;
        int closes;
    } cases[] = {
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":1}})", 1},
        {R"({"Ret":100,"NetWork.OperationMode":{"OpMode":0}})", 0},
        {R"({"Ret":101,"NetWork.OperationMode":{"OpMode":1}})", 0},
        {R"({"Ret":100,"OpMode":1})", 0},
        {R"({"Ret":100,"NetWork.OperationMode":1})", 0},
        {"not json", 0},
    };
    for (const Case& c : cases) {
        // The counter runs on through all the cases, so each one is judged by what it adds.
        const int before = *disconnect;
        // The first case leaves the tag at 1, so it is put back before every report; otherwise the
        // later cases would see that 1.
        LoginShowControl::getInstance().setViewControllerTag(-1);
        Notice(EMSG_ON_UPLOAD_DATA, c.json);
        clock_->RunUntilIdle();
        EXPECT_EQ(*disconnect - before, c.closes) << c.json;
        EXPECT_EQ(LoginShowControl::getInstance().getViewControllerTag(), c.closes ? 1 : -1) << c.json;
    }
}

TEST_F(MainScreenTest, ARebuildSelectsOnlyTheFirstTab) {
    Launch();
    const MainVCProbe probe(Main());
    const MZTabbar& tb = probe.Tabbar();
    // Leaves the first tab beforehand, so that the rebuild has a selection to move.
    ASSERT_TRUE(ChooseTab(3));
    EXPECT_EQ(probe.CurrentTab(), Main().ChildViewControllers()[3].get());
    Main().replaceChildVC(false);
    for (int i = 0; i < 4; i++) {
        // Each item puts three views into the bar in a fixed order: plain button, icon button,
        // label. Item 3 thus owns views 9, 10 and 11. The static casts rely on this order and
        // would go wrong without warning if it changed.
        auto* image = static_cast<platform::Button*>(tb.Subviews()[3 * i + 1].get());
        auto* label = static_cast<platform::Label*>(tb.Subviews()[3 * i + 2].get());
        EXPECT_EQ(image->Selected(), i == 0) << i;
        EXPECT_EQ(label->TextColor() == platform::Color::Red(), i == 0) << i;
    }
    // The bar's marks and the screen on show are separate, so both are checked to be back at the
    // first tab.
    EXPECT_EQ(probe.CurrentTab(), Main().ChildViewControllers()[0].get());
    EXPECT_EQ(LoginShowControl::getInstance().getViewControllerTag(), -1);
}

TEST_F(MainScreenTest, TheAlbumTabLoadsItsListsWhenItIsShownAndAgainOnlyAfterACapture) {
    Launch();
    const std::string pictures = platform::Sandbox::Current().Documents() + "/CaptureImage";
    // The picture is put there after the launch and before the album is first shown, so finding it
    // proves that the lists load on showing.
    std::filesystem::create_directories(pictures);
    ASSERT_TRUE(support::WriteFile(pictures + "/2016-03-08 10_00_00.jpg", "x"));
    ASSERT_TRUE(ChooseTab(1));
    clock_->RunUntilIdle();
    const PandVViewController& album = *MainVCProbe(Main()).Album();
    EXPECT_EQ(AlbumProbe(album).PictureNames().size(), 1u);
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 0);
    // Written straight to the folder, without the mark a screen sets when it saves. Leaving the
    // album and coming back therefore keeps the old list of one.
    ASSERT_TRUE(support::WriteFile(pictures + "/2016-03-08 11_00_00.jpg", "x"));
    ASSERT_TRUE(ChooseTab(0));
    ASSERT_TRUE(ChooseTab(1));
    clock_->RunUntilIdle();
    EXPECT_EQ(AlbumProbe(album).PictureNames().size(), 1u);  // nothing was saved by a screen
    // Sets the mark by hand, as after a capture. The next showing reads the folder again and finds
    // both pictures.
    LoginShowControl::getInstance().setCaptureType(1);
    ASSERT_TRUE(ChooseTab(0));
    ASSERT_TRUE(ChooseTab(1));
    clock_->RunUntilIdle();
    EXPECT_EQ(AlbumProbe(album).PictureNames().size(), 2u);
}

// Each item has its share of the bar's width; its icon sits over its title,
// the two centred in the bar's height and inside the bar, both centred on
// the item, and the item's plain button takes touches over the whole of its
// part of the bar.
TEST_F(MainScreenTest, TabBarItemsShareTheWidthAndLieInsideTheBar) {
    Launch();
    // One item and four: a single item must fill the whole bar, and four must divide it evenly.
    for (int n : {1, 4}) {
        MZTabbar bar({0, 0, 320, 44});
        for (int i = 0; i < n; i++) bar.addItemWithImageNormalName("a.png", "b.png", "t");
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(std::to_string(i) + " of " + std::to_string(n));
            // The middle of item i among n equal parts. For n = 4 and i = 1 it is 320 * 3 / 8 =
            // 120, the middle of the part from 80 to 160.
            const double cx = 320.0 * (2 * i + 1) / (2 * n);
            platform::Rect plain = bar.Subviews()[3 * i]->Frame();
            platform::Rect icon = bar.Subviews()[3 * i + 1]->Frame();
            platform::Rect title = bar.Subviews()[3 * i + 2]->Frame();
            EXPECT_DOUBLE_EQ(plain.width, 320.0 / n);
            EXPECT_DOUBLE_EQ(plain.Center().x, cx);
            // The plain button starts at the bar's top edge and is 44 high, so no strip above or
            // below it misses a touch.
            EXPECT_DOUBLE_EQ(plain.y, 0);
            EXPECT_DOUBLE_EQ(plain.height, 44);
            EXPECT_DOUBLE_EQ(icon.Center().x, cx);
            EXPECT_DOUBLE_EQ(title.Center().x, cx);
            EXPECT_GE(icon.width, 24);
            EXPECT_DOUBLE_EQ(icon.width, icon.height);
            EXPECT_GE(title.height, 12);  // a 10-point line
            EXPECT_GE(icon.y, 0);
            // The icon may touch the title but not overlap it.
            EXPECT_LE(icon.y + icon.height, title.y);
            EXPECT_LE(title.y + title.height, 44);
            // The gap above the icon equals the gap below the title, which is what centres the two
            // as one block.
            EXPECT_DOUBLE_EQ(icon.y, 44 - (title.y + title.height));
        }
    }
}

}  // namespace
