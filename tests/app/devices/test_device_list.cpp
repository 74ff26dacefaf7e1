// The device list with the real SDK and result bridge: a login's records
// become rows whose states come from the data centre's answers, the list's
// requests leave in order, rows show states, marks and pictures, adding,
// the offline notice, pulling down to refresh and the empty-list guide.
#include <sys/stat.h>

#include <algorithm>

#include "DeviceListFixture.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/LoginSession.h"
#include "platform/Application.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace devices_test;

namespace {

constexpr char kA[] = "0123456789abcd01";
constexpr char kB[] = "0123456789abcd02";
constexpr char kC[] = "0123456789abcd03";

// A login of three devices, the second offline: states, the requests in
// order, and what the rows show.
TEST_F(DeviceListTest, ALoginShowsEachDevicesStateAndAsksForStatesSharesPublicAndAccount) {
    status.Set(kB, 0);
    status.Set(kC, 9);
    platform::UserDefaults::Standard().SetString("LOGIN_NAME", "alice");
    platform::UserDefaults::Standard().SetString("LOGIN_PASSWORD", "pw");
    Login({Rec(kA, "Hall &amp; stairs"), Rec(kB, "Yard"), Rec(kC, "Gate")});
    platform::NotificationCenter::Default().Post(AppNotification::kCheckAccountType);

    ASSERT_TRUE(RunUntilStates({1, 2, 1}));
    EXPECT_EQ(status.Queried(), std::vector<std::string>{std::string(kA) + ";" + kB + ";" + kC + ";"});
    ASSERT_TRUE(server->WaitCount(3));
    EXPECT_EQ(ServerIds(), (std::vector<int>{5018, 5017, 5049}));
    EXPECT_EQ(server->Got()[2].texts, (std::vector<std::string>{"alice", "pw"}));

    main.RunUntilIdle();
    auto* t = &Table();
    EXPECT_EQ(t->NumberOfSections(), 3);
    EXPECT_DOUBLE_EQ(t->RectForRow({1, 0}).height, platform::kScreenWidth * 9 / 16 + 70);
    auto first = Cell<MyDeviceListCell>(0);
    auto second = Cell<MyDeviceListCell>(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(DeviceCellProbe(*first).State().Text(), "Online");
    EXPECT_EQ(DeviceCellProbe(*first).Name().Text(), "device1(Hall & stairs)");
    EXPECT_FALSE(DeviceCellProbe(*first).Scene().Grey());
    EXPECT_EQ(DeviceCellProbe(*first).Button(1)->Tag(), 111);
    EXPECT_EQ(DeviceCellProbe(*second).State().Text(), "Not_Online");
    EXPECT_TRUE(DeviceCellProbe(*second).Scene().Grey());
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(DeviceCellProbe(*second).Button(i)->Tag(), 888) << i;
    EXPECT_EQ(DeviceCellProbe(*second).Button(0)->CurrentImage(), "9-9.png");
    EXPECT_EQ(DeviceCellProbe(*second).Button(2)->CurrentImage(), "11.png");
    EXPECT_EQ(DeviceCellProbe(*second).Button(2)->Row(), 1);
    EXPECT_EQ(DeviceCellProbe(*second).Button(2)->Num(), 2);
    EXPECT_EQ(first->IsSelected(), true);

    // The account type is asked once: it is known now or the type is not 0.
    LoginShowControl::getInstance().setCurAccountType(1);
    platform::NotificationCenter::Default().Post(AppNotification::kCheckAccountType);
    main.RunUntilIdle();
    EXPECT_EQ(ServerIds().size(), 3u);
}

// A negative answer leaves "not asked" (shown as not known); a serial twice
// in the list changes only its first row; a demonstration device is online
// whatever it answers.
TEST_F(DeviceListTest, StateAnswersFirstRowOnlyAndDemonstrationDevices) {
    const std::string demo = DeviceListSettings::Get().demoSerials[1];
    status.Set(kA, 0);
    status.Set(kB, -3);
    status.Set(demo, 0);
    Login({Rec(kA, "a"), Rec(kB, "b"), Rec(kA, "a again"), Rec(demo, "demo")});
    ASSERT_TRUE(RunUntilStates({2, 0, 0, 1}));
    EXPECT_EQ(Rows()[1]->state, 0);
    // A state not known is shown so, not as online.
    main.RunUntilIdle();
    const char* shown[] = {"Not_Online", "Unknow"};
    for (int i = 0; i < 2; i++) {
        auto c = Cell<MyDeviceListCell>(i);
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(DeviceCellProbe(*c).State().Text(), shown[i]) << i;
    }
}

// An online device subscribes its alarms on the global queue when a push
// token exists, its serial has 16 characters and its alarm switch is on.
TEST_F(DeviceListTest, OnlineDevicesWithTheirAlarmSwitchOnSubscribeTheirAlarms) {
    struct Link {
        std::string serial, user, pwd;
        bool onMain;
    };
    std::mutex mu;
    std::vector<Link> links;
    DeviceListVC::AlarmNetLink() = [&](int, const std::string& s, const std::string& u,
                                       const std::string& p) {
        std::lock_guard<std::mutex> g(mu);
        links.push_back({s, u, p, platform::RunLoop::IsMainThread()});
    };
    auto count = [&] {
        std::lock_guard<std::mutex> g(mu);
        return links.size();
    };
    const std::string demo = DeviceListSettings::Get().demoSerials[0];
    status.Set(demo, 0);
    auto& defaults = platform::UserDefaults::Standard();
    defaults.SetInteger("AlarmState_SN_" + demo, 1);
    defaults.SetInteger("AlarmState_SN_192.168.1.20", 1);
    SDBDeviceInfo d = Rec(demo, "demo");
    std::snprintf(d.loginPsw, sizeof d.loginPsw, "pw");
    Login({d, Rec(kA, "switch off"), Rec("192.168.1.20", "by address")});  // no token yet
    ASSERT_TRUE(RunUntilStates({1, 1, 1}));
    LoginSession::Current().SetPushToken("tok");
    Login({d, Rec(kA, "switch off"), Rec("192.168.1.20", "by address")});
    ASSERT_TRUE(RunUntilStates({1, 1, 1}));
    ASSERT_TRUE(main.RunUntil([&] { return count() >= 1; }));
    main.RunUntilIdle();
    DeviceListVC::AlarmNetLink() = [](int, const std::string&, const std::string&, const std::string&) {};
    std::lock_guard<std::mutex> g(mu);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].serial, demo);
    EXPECT_EQ(links[0].user, "admin");
    EXPECT_EQ(links[0].pwd, "pw");
    EXPECT_FALSE(links[0].onMain);
}

// An empty login sends an empty state text; its one answer (no serial)
// changes no row.
TEST_F(DeviceListTest, AnEmptyLoginSendsAnEmptyStateRequestAndShowsTheGuide) {
    Login({});
    ASSERT_TRUE(server->WaitCount(2));
    main.RunUntilIdle();
    EXPECT_TRUE(status.Queried().empty()) << "the data centre answers an empty text itself";
    ASSERT_TRUE(DeviceListProbe(*list).GuideTop() && DeviceListProbe(*list).GuideBottom());
    EXPECT_FALSE(DeviceListProbe(*list).GuideTop()->Hidden());
    EXPECT_FALSE(DeviceListProbe(*list).GuideBottom()->Hidden());
    EXPECT_EQ(DeviceListProbe(*list).GuideBottom()->CurrentImage(), "guide_wordsinen.png");

    Add(AppNotification::kNFOnAddDev, Rec(kA, "a"));
    EXPECT_TRUE(DeviceListProbe(*list).GuideTop()->Hidden());
    EXPECT_TRUE(DeviceListProbe(*list).GuideBottom()->Hidden());
    Login({});
    main.RunUntilIdle();
    EXPECT_FALSE(DeviceListProbe(*list).GuideTop()->Hidden());
    EXPECT_TRUE(DeviceListProbe(*list).GuideBottom()->Hidden()) << "later only the upper half";
}

TEST_F(DeviceListTest, AddingOnAHotspotReplacesTheFirstRowAndTheRefreshingAddAsksItsState) {
    Login({Rec(kA, "a")});
    ASSERT_TRUE(RunUntilStates({1}));
    Add(AppNotification::kNFOnAddDev, Rec(kB, "b"));
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[1]->Serial(), kB);
    SetSsid("IPC_cam01");
    Add(AppNotification::kNFOnAddDev, Rec(kC, "c"));
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[0]->Serial(), kC);
    EXPECT_EQ(Rows()[0]->state, 0);
    main.RunUntilIdle();
    EXPECT_EQ(status.Queried().size(), 1u) << "adding asks no state";

    SetSsid("");
    status.Set(kA, 0);
    Add(AppNotification::kNFOnAddDevWithRefresh, Rec(kA, "a"));
    ASSERT_TRUE(RunUntilStates({0, 0, 2}));
    EXPECT_EQ(status.Queried().back(), std::string(kA) + ";");

    // The smart accessory screen reports a socket offline: no reload.
    platform::NotificationCenter::Default().Post(AppNotification::kSocketOffLineInfo, std::string(kC));
    EXPECT_EQ(States(), (std::vector<int>{2, 0, 2}));
}

// Pulling down asks the state of every device not online, even none; the
// header returns at the first answer, or after 2 s when nothing was asked
// or the login is a cloud login.
TEST_F(DeviceListTest, PullingDownRefreshesTheDevicesThatAreNotOnline) {
    status.Set(kB, 0);
    Login({Rec(kA, "a"), Rec(kB, "b")});
    ASSERT_TRUE(RunUntilStates({1, 2}));
    Appear("HomeNet");
    auto* t = &Table();

    t->Drag(-40);  // not far enough
    EXPECT_FALSE(DeviceListProbe(*list).Reloading());
    status.hold = true;
    t->Drag(-80);
    EXPECT_TRUE(DeviceListProbe(*list).Reloading());
    EXPECT_EQ(DeviceListProbe(*list).Header()->GetState(), PullRefreshHeader::State::Loading);
    ASSERT_TRUE(main.RunUntil([&] { return status.Queried().size() == 2; }));
    EXPECT_EQ(status.Queried().back(), std::string(kB) + ";");
    main.Clock().Advance(5000);
    EXPECT_TRUE(DeviceListProbe(*list).Reloading()) << "a local login waits for the first answer";
    status.hold = false;
    list->doneLoadingTableDataHeader();

    // B comes online: a pull asks it again and its answer ends the pull.
    status.Set(kB, 1);
    t->Drag(-80);
    ASSERT_TRUE(RunUntilStates({1, 1}));
    ASSERT_TRUE(main.RunUntil([&] { return !DeviceListProbe(*list).Reloading(); }));
    EXPECT_EQ(status.Queried().size(), 3u);

    // All online: an empty request, the header back after 2 s.
    status.hold = true;
    t->Drag(-80);
    EXPECT_TRUE(DeviceListProbe(*list).Reloading());
    main.Clock().Advance(1000);
    main.RunUntilIdle();
    // The data centre's answer to the empty text ends it at once as well.
    ASSERT_TRUE(main.RunUntil([&] { return !DeviceListProbe(*list).Reloading(); }));
    EXPECT_EQ(DeviceListProbe(*list).Header()->GetState(), PullRefreshHeader::State::Normal);
    EXPECT_EQ(status.Queried().size(), 3u);

    // A cloud login: back after 2 s while the answers are held (the last
    // pull's 2 s are over first).
    main.Clock().Advance(2000);
    LoginShowControl::getInstance().setLoginType(0);
    // The smart accessory screen reports B offline.
    platform::NotificationCenter::Default().Post(AppNotification::kSocketOffLineInfo, std::string(kB));
    ASSERT_EQ(States(), (std::vector<int>{1, 2}));
    t->Drag(-80);
    ASSERT_TRUE(main.RunUntil([&] { return status.Queried().size() == 4; }));
    main.Clock().Advance(1999);
    EXPECT_TRUE(DeviceListProbe(*list).Reloading());
    main.Clock().Advance(1);
    EXPECT_FALSE(DeviceListProbe(*list).Reloading());

    // On a device hotspot nothing is refreshed.
    Appear("socket_123");
    t->Drag(-80);
    EXPECT_FALSE(DeviceListProbe(*list).Reloading());
    Appear("IPC_cam");
    t->Drag(-80);
    EXPECT_FALSE(DeviceListProbe(*list).Reloading());
    EXPECT_EQ(status.Queried().size(), 4u);
}

// Results handed straight to the screen: the shared and public lists and
// the account type, with the texts that leave them unchanged.
TEST_F(DeviceListTest, SharedPublicListsAndAccountTypeFromTheirTexts) {
    Login({Rec(kA, "a"), Rec(kB, "b")});
    ASSERT_TRUE(RunUntilStates({1, 1}));
    auto deliver = [&](int id, int p1, const char* str, const char* data) {
        SWndMsg m{0, id, p1, 0, 0, str, data, 0, nullptr};
        list->OnKivSDKResult(&m);
    };
    const std::string good = std::string(R"({"message":"success","data":"[{\"sn\":\")") + kA + R"(\"}]"})";
    const char* bad[] = {R"({"message":"fail","data":"[{\"sn\":\"x\"}]"})",
                         R"({"message":"success","data":"[]"})",
                         R"({"message":"success","data":[{"sn":"x"}]})", "not json", ""};
    for (const char* b : bad) deliver(5018, 0, b, nullptr);
    deliver(5018, -1, good.c_str(), nullptr);
    EXPECT_TRUE(DeviceListProbe(*list).Shared().empty());
    deliver(5018, 0, good.c_str(), nullptr);
    EXPECT_EQ(DeviceListProbe(*list).Shared(), std::vector<std::string>{kA});
    EXPECT_TRUE(DeviceListProbe(*list).Published().empty());
    main.RunUntilIdle();
    auto cell = Cell<MyDeviceListCell>(0);
    EXPECT_EQ(DeviceCellProbe(*cell).Button(0)->CurrentImage(), "share9.png");
    EXPECT_TRUE(DeviceCellProbe(*cell).Button(0)->Shared());
    EXPECT_EQ(DeviceCellProbe(*cell).Button(3)->CurrentImage(), "13.png");
    deliver(5017, 0, good.c_str(), nullptr);
    main.RunUntilIdle();
    cell = Cell<MyDeviceListCell>(0);
    EXPECT_EQ(DeviceCellProbe(*cell).Button(3)->CurrentImage(), "12.png");
    EXPECT_TRUE(DeviceCellProbe(*cell).Button(3)->Published());
    EXPECT_EQ(DeviceCellProbe(*Cell<MyDeviceListCell>(1)).Button(0)->CurrentImage(), "9.png");

    const std::string dom = DeviceListSettings::Get().generatedMailDomain;
    const struct {
        std::string text;
        int type;
    } cases[] = {
        {R"({"data":{"mobile_phone":"","email":""}})", 2},
        {R"({"data":{"mobile_phone":"","email":"x)" + dom + R"("}})", 2},
        {R"({"data":{"mobile_phone":"","email":"a@b.example"}})", 1},
        {R"({"data":{"mobile_phone":"1380000","email":""}})", 1},
    };
    for (const auto& c : cases) {
        LoginShowControl::getInstance().setCurAccountType(0);
        deliver(5049, 0, c.text.c_str(), nullptr);
        EXPECT_EQ(LoginShowControl::getInstance().getCurAccountType(), c.type) << c.text;
    }
    LoginShowControl::getInstance().setCurAccountType(0);
    deliver(5049, -2, cases[2].text.c_str(), nullptr);
    deliver(5049, 0, "{}", nullptr);
    EXPECT_EQ(LoginShowControl::getInstance().getCurAccountType(), 0);
}

// The picture of a row: the snapshot in the network's folder, else by kind;
// sockets, bulbs and bulb sockets get the socket row.
TEST_F(DeviceListTest, RowPicturesAndRowKinds) {
    Appear("Home/Net");
    const std::string folder = platform::Sandbox::Current().Caches() + "/Home_Net";
    ASSERT_TRUE(platform::MakeDirs(folder));
    ASSERT_TRUE(platform::WriteFileAtomically(folder + "/" + kA + ".jpg", "jpeg"));
    EXPECT_EQ(list->requestImgFromLocal(kA, 0), folder + "/" + kA + ".jpg");
    EXPECT_EQ(list->requestImgFromLocal(kB, 1), "socket_list_item_bg.png");
    EXPECT_EQ(list->requestImgFromLocal("../" + std::string(kA), 0), "list_item_monitor_bg(1).png");
    EXPECT_EQ(list->requestImgFromLocal("..", 8), "sport_camera.png");
    Appear("New");
    EXPECT_EQ(list->requestImgFromLocal(kA, 11), "list_item_kev_bg.png");
    struct stat st {};
    EXPECT_EQ(::stat((platform::Sandbox::Current().Caches() + "/New").c_str(), &st), 0)
        << "the folder is made";

    Appear("Home/Net");
    Login({Rec(kA, "cam", 0), Rec(kB, "plug", 1)});
    ASSERT_TRUE(RunUntilStates({1, 1}));
    auto cam = Cell<MyDeviceListCell>(0);
    auto plug = Cell<MyDeviceListCellSocket>(1);
    ASSERT_TRUE(cam && plug);
    EXPECT_EQ(cam->ReuseIdentifier(), "DeviceCell");
    EXPECT_EQ(plug->ReuseIdentifier(), "DeviceCellSocket");
    EXPECT_EQ(DeviceCellProbe(*cam).Scene().Image(), folder + "/" + kA + ".jpg");
    EXPECT_EQ(DeviceCellProbe(*cam).KindIcon()->Image(), "cameraforeground.png");
    EXPECT_EQ(DeviceCellProbe(*plug).Button(0)->CurrentBackgroundImage(), "9.png");

    // A hotspot login shows the grey buttons whatever the state.
    LoginShowControl::getInstance().setLoginType(1);
    list->reloadData();
    EXPECT_EQ(DeviceCellProbe(*Cell<MyDeviceListCell>(0)).Button(2)->CurrentImage(), "11-11.png");
    EXPECT_EQ(DeviceCellProbe(*Cell<MyDeviceListCellSocket>(1)).Button(1)->CurrentBackgroundImage(),
              "10-10.png");
}

// A hotspot login whose device has no password shows the hint at every
// login until its box is ticked and confirmed.
TEST_F(DeviceListTest, TheChangePasswordHintOfAHotspotDeviceWithoutPassword) {
    LoginShowControl::getInstance().setLoginType(1);
    Login({Rec("192.168.10.1", "IPC_cam01")});
    // The prompt as it is shown over the list.
    auto shown = [&](const MZ_PRPB_AlertView& a) {
        return screen_kit::FindIn<MZ_PRPB_AlertView>(*list->GetView(), a);
    };
    auto first = DeviceListProbe(*list).Prompt();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Tag(), 100);
    EXPECT_EQ(first->myContentStr(), "Please_change_Psd");
    ASSERT_TRUE(shown(*first));
    shown(*first)->btnConfirmClicked();  // box not ticked
    Login({Rec("192.168.10.1", "IPC_cam01")});
    auto second = DeviceListProbe(*list).Prompt();
    ASSERT_NE(second, first);
    platform::View::RunDisplayPass();
    ASSERT_TRUE(shown(*second));
    shown(*second)->btnIfOpenClicked();
    shown(*second)->btnConfirmClicked();
    EXPECT_TRUE(platform::UserDefaults::Standard().BoolForKey("MZ_SHOW_ChangePsw_CLOSED"));
    Login({Rec("192.168.10.1", "IPC_cam01")});
    EXPECT_EQ(DeviceListProbe(*list).Prompt(), second);
    SDBDeviceInfo withPsw = Rec("192.168.10.1", "IPC_cam01");
    std::snprintf(withPsw.loginPsw, sizeof withPsw.loginPsw, "x");
    platform::UserDefaults::Standard().Remove("MZ_SHOW_ChangePsw_CLOSED");
    Login({withPsw});
    EXPECT_EQ(DeviceListProbe(*list).Prompt(), second) << "a device with a password gets no hint";
}

TEST(ManagedDevices, FiveFixedRowsAndTheButtonGrid) {
    EXPECT_EQ(MZAddManageDeviceVC::Columns(320), 2);
    EXPECT_DOUBLE_EQ(MZAddManageDeviceVC::Gap(320), 40);
    EXPECT_EQ(MZAddManageDeviceVC::Columns(375), 3);
    EXPECT_DOUBLE_EQ(MZAddManageDeviceVC::Gap(375), 18.75);
    const platform::Rect b3 = MZAddManageDeviceVC::ButtonFrame(3, 320);
    EXPECT_DOUBLE_EQ(b3.x, 100 + 40 * 2);
    EXPECT_DOUBLE_EQ(b3.y, 140);
    EXPECT_DOUBLE_EQ(MZAddManageDeviceVC::ContentHeight(320), 140 * 5);

    PlatformScope main;
    auto vc = std::make_shared<MZManageDeviceVC>();
    vc->GetView();
    ASSERT_EQ(ManageDevicesProbe(*vc).Devices().size(), 5u);
    for (auto& m : ManageDevicesProbe(*vc).Devices()) {
        EXPECT_EQ(m.devName, "我是一只猫");
        EXPECT_EQ(m.imgName, "socket_list_item_bg.png");
    }
    auto add = std::make_shared<MZAddManageDeviceVC>();
    add->GetView();
    std::vector<std::string> lines;
    SetAppLogSink([&](const std::string& l) { lines.push_back(l); });
    ASSERT_GT(ManageDevicesProbe(*add).ButtonView().Subviews().size(), 4u);
    ASSERT_TRUE(screen_kit::Press(*add, *ManageDevicesProbe(*add).ButtonView().Subviews()[4]));
    SetAppLogSink(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"==========clicked button with tag:104 =========="});
}

}  // namespace

// A camera row as drawn: each button's caption centred under its icon, and the kind mark's tint under
// the state's text (and the kind icon), which stays readable on it.
TEST(DeviceRowLayout, CaptionsUnderTheirIconsAndTheStateOverItsTint) {
    MyDeviceListCell cell;
    const DeviceCellProbe row(cell);
    for (size_t i = 0; i < 4; i++)
        EXPECT_DOUBLE_EQ(row.Caption(i)->Frame().Center().x, row.Button(i)->Frame().Center().x)
            << row.Caption(i)->Text();
    const auto& scene = row.Scene().Subviews();
    auto at = [&](const platform::View* v) {
        return std::find_if(scene.begin(), scene.end(), [v](const auto& s) { return s.get() == v; }) -
               scene.begin();
    };
    const auto tint = std::find_if(scene.begin(), scene.end(), [](const auto& v) {
        return v->Kind() == std::string("View") && v->BackgroundColor().a > 0 && v->BackgroundColor().a < 1;
    });
    ASSERT_NE(tint, scene.end());
    EXPECT_LT(tint - scene.begin(), at(&row.State()));
    EXPECT_LT(tint - scene.begin(), at(row.KindIcon()));
}
