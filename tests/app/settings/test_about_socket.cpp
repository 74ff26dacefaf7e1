// The device information screen against devemu (run-time and NAT texts,
// the QR code read back by zbarimg, the firmware check and the device's
// upgrade ending in a fresh login, the factory reset), the firmware screen
// of the device history against its result messages, the firmware
// description, and the socket settings list against devemu as a smart
// socket (its reads, the arm write and its failure).
#include <cstdio>

#include "AccessorySim.h"
#include "app/settings/AboutSettingViewController.h"
#include "app/settings/FirmwareUpdateVC.h"
#include "app/settings/NewSocketSettingVC.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "app/socket/DebugVC.h"
#include "app/socket/SocketProbe.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/device/DeviceReq.h"
#include "settings_fixture.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

std::string ZbarRead(const Image& qr) {
    Image shown(qr.Width(), qr.Height());
    FillShapes(shown, {{{0, 0, double(qr.Width()), double(qr.Height())}, false}}, Color::White());
    DrawImage(shown, qr, {0, 0, double(qr.Width()), double(qr.Height())});
    support::TempDir dir;
    const std::string file = dir.File("qr.png");
    EXPECT_TRUE(support::WriteFile(file, *EncodePng(shown)));
    std::string out;
    if (FILE* p = popen(("zbarimg --raw -q '" + file + "' 2>/dev/null").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A result as the SDK hands it to a screen.
SWndMsg Result(int id, int p1, int p2 = 0, const char* text = "", const char* object = nullptr) {
    SWndMsg m{};
    m.id = id;
    m.param1 = p1;
    m.param2 = p2;
    m.szStr = text;
    m.pObject = object;
    return m;
}

std::string ValueText(const std::shared_ptr<TableViewCell>& cell, int row) {
    auto* l = dynamic_cast<Label*>(cell->ContentView()->ViewWithTag(row + 100));
    return l ? l->Text() : "<none>";
}

TEST(AboutTexts, RunTimeAndNatStatus) {
    const std::string h = GUI::GUI_TS("hour"), m = GUI::GUI_TS("minute"), d = GUI::GUI_TS("day2");
    const std::pair<int, std::string> times[] = {
        {0x5A0, "1" + d + "0" + h + "0" + m},
        {0x59F, "23" + h + "59" + m},
        {0, "0" + h + "0" + m},
        {1440 * 3 + 61, "3" + d + "1" + h + "1" + m},
    };
    for (const auto& t : times)
        EXPECT_EQ(AboutSettingViewController::getRunTime(t.first), t.second) << t.first;
    const std::pair<const char*, const char*> nat[] = {
        {"Closed", "Nat_Status_Disenable"},
        {"DisEnable", "Nat_Status_Disenable"},
        {"Detect", "Nat_Status_Probing"},
        {"Probing", "Nat_Status_Probing"},
        {"Connecting", "Nat_Status_Connecting"},
        {"Conneted", "Nat_Status_Connected"},
        {"Connected", "Nat_Status_Connected"},
        {"Other", ""},
        {"", ""},
    };
    for (const auto& n : nat)
        EXPECT_STREQ(AboutSettingViewController::NatStatusKey(n.first), n.second) << n.first;
}

TEST(FirmwareTexts, VersionIsTheNextToLastPartOfTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"a_b_c", "b"},
        {"General_V5.00.R02_2030.bin", "V5.00.R02"},
        {"x_y", "x"},
        // Fewer than two parts: shown whole.
        {"firmware.bin", "firmware.bin"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FirmwareUpdateVC::VersionOfFileName(c.first), c.second) << c.first;
}

TEST(SocketArmBody, IsTheHandFormattedTextWithItsZero) {
    const std::string on = NewSocketSettingVC::GuardBody(true);
    EXPECT_EQ(on, std::string("{\n\"Guard\":1\n}\0", 14));
    EXPECT_EQ(on.size(), 14u);
    EXPECT_EQ(NewSocketSettingVC::GuardBody(false), std::string("{\n\"Guard\":0\n}\0", 14));
}

class AboutTest : public SettingsScreenTest {
protected:
    void SetUp() override { SetUpKind(Kind()); }
    virtual int Kind() const { return 0; }
    std::shared_ptr<AboutSettingViewController> OpenAbout(int rowsWanted) {
        auto about = std::make_shared<AboutSettingViewController>();
        EXPECT_TRUE(opener->PresentViewController(about, false));
        EXPECT_TRUE(RunUntil(
            [&] { return static_cast<int>(AboutSettingProbe(*about).Details().size()) >= rowsWanted; }));
        return about;
    }
    void TearDown() override {
        LoginShowControl::getInstance().setLoginType(0);
        SettingsScreenTest::TearDown();
    }
};

class SportsAboutTest : public AboutTest {
    int Kind() const override { return 8; }
};

// A camera's rows from "SystemInfo" and "Status.NatInfo" (both read on
// channel -1), the QR code of the device in use, and the firmware check.
TEST_F(AboutTest, ShowsTheDeviceFactsAndItsSerialAsQrCode) {
    // devemu's recorded "NatStatus" is "Conneted".
    auto about = OpenAbout(8);
    ASSERT_EQ(AboutSettingProbe(*about).Titles().size(), 9u);
    EXPECT_EQ(AboutSettingProbe(*about).Details()[0], "3f9c2a7b51d04e86");
    EXPECT_EQ(AboutSettingProbe(*about).Details()[2], GUI::GUI_TS("Unknow"))
        << "\"Unknown\" hardware version";
    EXPECT_EQ(AboutSettingProbe(*about).Details()[5], AboutSettingViewController::getRunTime(0xA8C3));
    EXPECT_EQ(AboutSettingProbe(*about).Details()[6], GUI::GUI_TS("Nat_Status_Connected"));
    EXPECT_EQ(AboutSettingProbe(*about).Details()[7], GUI::GUI_TS("P2P_Mode"));
    EXPECT_EQ(ValueText(AboutSettingProbe(*about).Table().CellForRow({0, 0}), 0), "3f9c2a7b51d04e86");
    for (auto& p : Got(DEVPTL_CONFIG_GET_REQ)) EXPECT_EQ(p.Text().find(".["), std::string::npos);
    EXPECT_EQ(Names(DEVPTL_CONFIG_GET_REQ), std::vector<std::string>{"Status.NatInfo"});
    ASSERT_TRUE(AboutSettingProbe(*about).QrCode());
    EXPECT_EQ(ZbarRead(*AboutSettingProbe(*about).QrCode()), std::string(kAddr) + "\n")
        << "made once, from the device in use";
    // The check asked the device for its versions; no answer is current yet.
    EXPECT_EQ(Got(DEVPTL_VERSION_LIST_REQ).size(), 1u);
    ASSERT_TRUE(screen_kit::SelectRow(*about, AboutSettingProbe(*about).Table(), about->UpgradeRow()));
    main.RunUntilIdle();
    EXPECT_EQ(AboutSettingProbe(*about).UpgradeState(), 0) << "current firmware: the row starts nothing";
}

// On the device's hotspot the QR code waits for the device's own serial.
TEST_F(AboutTest, HotspotLoginDrawsTheDevicesOwnSerial) {
    LoginShowControl::getInstance().setLoginType(1);
    auto about = OpenAbout(6);
    ASSERT_TRUE(AboutSettingProbe(*about).QrCode());
    EXPECT_EQ(ZbarRead(*AboutSettingProbe(*about).QrCode()), "3f9c2a7b51d04e86\n");
}

// A socket visit leaves the socket type at 1: the NAT answer is stored but
// the list is not redrawn for it.
TEST_F(AboutTest, AfterASocketVisitTheNatReadDoesNotRedraw) {
    shared.checkedUp = true;  // no check answer redraws the list either
    LoginShowControl::getInstance().setSocketTypeWithValue(1);
    auto about = OpenAbout(8);
    EXPECT_EQ(ValueText(AboutSettingProbe(*about).Table().CellForRow({0, 6}), 6), "<none>");
    screen_kit::Find<TableView>(*about, AboutSettingProbe(*about).Table())->ReloadData();
    EXPECT_EQ(ValueText(AboutSettingProbe(*about).Table().CellForRow({0, 6}), 6),
              GUI::GUI_TS("Nat_Status_Connected"));
    LoginShowControl::getInstance().setSocketTypeWithValue(0);
}

// A newer version found by the device: answer 1 asks for mode 2; "OK"
// starts the upgrade; the device's reports move the ring, the end hides it,
// drops the device object (the next read logs in anew), and on a device
// hotspot the alert's button ends the application with status 0.
TEST_F(AboutTest, UpgradeRunsToItsEndAndTheNextRequestLogsInAnew) {
    reqs->SetVersionList(
        R"([{"VersionName": "General_V9.bin", "VersionDate": "2099-01-02", "Length": 4321}])");
    reqs->SetUpgradeReports({130, 200});
    NetworkFacts::Current().Change([](NetFacts& f) { f.ssid = "IPC_cam01"; });
    auto about = OpenAbout(8);
    ASSERT_TRUE(RunUntil([&] { return TopAlert() && TopAlert()->Tag() == 101; }));
    EXPECT_EQ(AboutSettingProbe(*about).CheckState(), 4);
    EXPECT_EQ(AboutSettingProbe(*about).UpgradeMode(), 2);
    const size_t logins = Got(DEVPTL_LOGIN_REQ).size();
    TopAlert()->PressButton(1);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_REQ_VERSION_REQ, 1, 15000));
    ASSERT_TRUE(RunUntil([&] { return TopAlert() && TopAlert()->Tag() == 111; }));
    ASSERT_TRUE(AboutSettingProbe(*about).Ring());
    EXPECT_TRUE(AboutSettingProbe(*about).Ring()->Hidden());
    EXPECT_EQ(AboutSettingProbe(*about).Ring()->Progress(), 0);
    EXPECT_EQ(AboutSettingProbe(*about).UpgradeText(), GUI::GUI_TS("Device firmware upgrade"));
    // The device object went before the alert: the next request logs in.
    KIV_DevGetConfigJson(about->MsgHandle(), kAddr, "SystemInfo", 0, -1, 15000, 7);
    EXPECT_TRUE(RunUntil([&] { return Got(DEVPTL_LOGIN_REQ).size() > logins; }));
    int exited = -1;
    Application::Shared().SetExitHook([&](int s) { exited = s; });
    TopAlert()->PressButton(0);
    EXPECT_EQ(exited, -1) << "not from inside the button's handler";
    EXPECT_TRUE(RunUntil([&] { return exited == 0; }));
    Application::Shared().SetExitHook(nullptr);
    NetworkFacts::Current().Change([](NetFacts& f) { f.ssid = ""; });
    main.RunUntilIdle();
}

// The phases of the progress, as the device object reports them.
TEST_F(AboutTest, ProgressPhasesMoveHideAndRelabelTheRing) {
    auto about = OpenAbout(8);
    SWndMsg current = Result(EMSG_DEV_CHECK_UPGRADE, 0);
    about->OnKivSDKResult(&current);
    EXPECT_EQ(AboutSettingProbe(*about).CheckState(), 3);
    EXPECT_EQ(AboutSettingProbe(*about).UpgradeText(), GUI::GUI_TS("Device firmware upgrade"));
    ASSERT_TRUE(screen_kit::SelectRow(*about, AboutSettingProbe(*about).Table(), about->UpgradeRow()));
    EXPECT_EQ(AboutSettingProbe(*about).UpgradeState(), 0) << "current firmware: the row starts nothing";
    AboutSettingProbe(*about).Table().CellForRow({0, about->UpgradeRow()});
    ASSERT_TRUE(AboutSettingProbe(*about).Ring());
    struct Step {
        int phase, percent;
        double ring;
        int upState;
        std::string label;
    };
    const std::string unchanged = AboutSettingProbe(*about).UpgradeText();
    const Step steps[] = {
        {1, 40, 0.4, 1, unchanged},
        {2, 60, 0.6, 1, unchanged},
        {3, 100, 0, 1, GUI::GUI_TS("In the upgrade")},  // back to 0 at the top
        {7, 50, 0, 1, GUI::GUI_TS("In the upgrade")},   // unknown: nothing
    };
    for (const Step& s : steps) {
        SWndMsg m = Result(EMSG_DEV_UPGRADE_PROGRESS, s.phase, s.percent);
        about->OnKivSDKResult(&m);
        EXPECT_DOUBLE_EQ(AboutSettingProbe(*about).Ring()->Progress(), s.ring) << s.phase;
        EXPECT_EQ(AboutSettingProbe(*about).UpgradeState(), s.upState) << s.phase;
        EXPECT_EQ(AboutSettingProbe(*about).UpgradeText(), s.label) << s.phase;
    }
    // Not on a hotspot: a success notice instead of the alert.
    SWndMsg end = Result(EMSG_DEV_UPGRADE_PROGRESS, 10, 0);
    about->OnKivSDKResult(&end);
    EXPECT_EQ(TopAlert(), nullptr);
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
}

// Factory reset of a sports camera: the ten flags written, the success
// alert, then the jump notification once the screen has closed.
TEST_F(SportsAboutTest, FactoryResetWritesEveryFlagAndJumps) {
    auto about = OpenAbout(6);
    EXPECT_EQ(AboutSettingProbe(*about).Titles().size(), 7u) << "no run time or NAT rows";
    int jumps = 0;
    int token = 0;
    NotificationCenter::Default().AddObserver(&token, "JUMP_TO_SPORT_PLAY_VIEW",
                                              [&](const Notification&) { ++jumps; });
    while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
    about->btnReSettingClicked();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), 102);
    TopAlert()->PressButton(1);
    ASSERT_TRUE(RunUntil([&] { return TopAlert() && TopAlert()->Tag() == 103; }));
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Configuration_is_success"));
    auto sent = Got(DEVPTL_SYS_MANAGER_REQ);
    ASSERT_EQ(sent.size(), 1u);
    cJSON* j = cJSON_Parse(sent[0].Text().c_str());
    const cJSON* cfg = cJSON_GetObjectItemCaseSensitive(j, "OPDefaultConfig");
    for (const char* k : {"General", "Encode", "Record", "CommPtz", "NetServer", "NetCommon", "Alarm",
                          "Account", "Preview", "CameraPARAM"})
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cfg, k)
                      ? cJSON_GetObjectItemCaseSensitive(cfg, k)->valueint
                      : -1,
                  1)
            << k;
    cJSON_Delete(j);
    TopAlert()->PressButton(0);
    EXPECT_EQ(jumps, 0) << "only after the screen has closed";
    EXPECT_TRUE(RunUntil([&] { return Closed() && jumps == 1; }));
    NotificationCenter::Default().RemoveObserver(&token);
}

// The hidden entry of a socket's information screen: four touches do
// nothing, the fifth opens the debug screen with the id, and counting
// starts again.
TEST_F(AboutTest, FifthTouchOnTheHiddenEntryOpensDebug) {
    auto about = std::make_shared<AboutSettingViewController>("sock01", "OPPowerSocketGet");
    ASSERT_TRUE(opener->PresentViewController(about, false));
    main.RunUntilIdle();
    const Button* entry = AboutSettingProbe(*about).DebugEntry();
    ASSERT_TRUE(entry);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(screen_kit::Press(*about, *entry));
    EXPECT_EQ(about->PresentedViewController(), nullptr);
    ASSERT_TRUE(screen_kit::Press(*about, *entry));
    auto* debug = dynamic_cast<DebugVC*>(about->PresentedViewController());
    ASSERT_TRUE(debug);
    EXPECT_EQ(DebugProbe(*debug).DeviceId(), "sock01");
    EXPECT_EQ(AboutSettingProbe(*about).EntryTouches(), 0);
    about->DismissViewController(false);
    main.RunUntilIdle();
}

// The firmware screen's panel through its states.
TEST_F(AboutTest, FirmwareScreenStates) {
    auto fw = std::make_shared<FirmwareUpdateVC>("V1", "2020-01-02", "0123456789abcdef");
    const FirmwareUpdateProbe panel(*fw);
    ASSERT_TRUE(opener->PresentViewController(fw, false));
    main.RunUntilIdle();
    EXPECT_FALSE(panel.Cover().Hidden());
    SWndMsg none = Result(EMSG_UPGRADE_CHECK, 0);
    fw->OnKivSDKResult(&none);
    EXPECT_EQ(panel.Message().Text(), GUI::GUI_TS("Device firmware upgrade"));
    EXPECT_FALSE(panel.Cover().Hidden());
    const char* answer = R"({"FileName":"a_b_c","Date":"2030-05-06","ChangeLog":"x"})";
    SWndMsg newer = Result(EMSG_UPGRADE_CHECK, 2, 0, answer);
    fw->OnKivSDKResult(&newer);
    EXPECT_EQ(panel.LatestVersion().Text(), "b");
    EXPECT_FALSE(panel.UpdateButton().Hidden());
    EXPECT_TRUE(panel.Cover().Hidden());
    for (int pct : {0, 30}) {
        SWndMsg m = Result(EMSG_UPGRADE_START_DOWNLOAD, pct);
        fw->OnKivSDKResult(&m);
    }
    EXPECT_FALSE(panel.Ring().Hidden());
    EXPECT_DOUBLE_EQ(panel.Ring().Progress(), 0.3);
    EXPECT_EQ(panel.Percent().Text(), "30");
    EXPECT_FALSE(panel.StopButton().Hidden());
    fw->StopfirmAction();
    EXPECT_TRUE(panel.Ring().Hidden());
    EXPECT_FALSE(panel.UpdateButton().Hidden());
    EXPECT_EQ(panel.Message().Text(), GUI::GUI_TS("The new firmware upgrade"));
    SWndMsg done = Result(EMSG_UPGRADE_START_DOWNLOAD, 100);
    fw->OnKivSDKResult(&done);
    EXPECT_FALSE(panel.Prompt().Hidden());
    EXPECT_TRUE(panel.StopButton().Hidden());
    EXPECT_EQ(panel.Message().Text(), GUI::GUI_TS("firmware_download_success_prompt"));
    // Not JSON: the error alert, the panel unchanged.
    SWndMsg bad = Result(EMSG_UPGRADE_CHECK, 3, 0, "not json");
    fw->OnKivSDKResult(&bad);
    EXPECT_TRUE(TopAlert());
    EXPECT_EQ(panel.LatestVersion().Text(), "b");
    // The newer firmware's description, and a one-character log.
    fw->LastAction();
    main.Clock().Advance(kTransitionMs + 10);
    main.RunUntilIdle();
    auto* desc = dynamic_cast<FirmwareDescriptionVC*>(fw->PresentedViewController());
    ASSERT_TRUE(desc);
    EXPECT_EQ(FirmwareDescriptionProbe(*desc).Values(),
              (std::vector<std::string>{"b", "2030-05-06", GUI::GUI_TS("firmware_important")}));
    EXPECT_EQ(FirmwareDescriptionProbe(*desc).Log().Text(), GUI::GUI_TS("NULL"));
    fw->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 10);
    main.RunUntilIdle();
}

// The socket settings list against devemu as a smart socket.
class SocketListTest : public SettingsScreenTest {
protected:
    void BeforeDeviceStart() override {
        bool ok = false;
        acc = std::make_unique<devemu::AccessorySim>(*emu, devemu::AccessorySim::Kind::kSocket, &ok);
        ASSERT_TRUE(ok);
    }
    void TearDown() override {
        SettingsScreenTest::TearDown();
        acc.reset();
        LoginShowControl::getInstance().setLoginType(0);
    }
    std::shared_ptr<NewSocketSettingVC> OpenList(int type) {
        auto list = std::make_shared<NewSocketSettingVC>(type, "OPPowerSocketGet");
        EXPECT_TRUE(opener->PresentViewController(list, true));
        main.Clock().Advance(kTransitionMs + 10);  // the animation ends
        main.RunUntilIdle();
        return list;
    }
    // The arm row's switch as it is on the screen, or null.
    Switch* ArmSwitch(NewSocketSettingVC& list) {
        auto cell = std::dynamic_pointer_cast<SocketSettingCell>(
            NewSocketSettingProbe(list).Table().CellForRow({0, 1}));
        return cell ? screen_kit::Find<Switch>(list, SocketSettingCellProbe(*cell).Switch()) : nullptr;
    }
    std::unique_ptr<devemu::AccessorySim> acc;
};

TEST_F(SocketListTest, ReadsArmsAndRestoresAFailedWrite) {
    acc->SetMember("PowerSocket.Arm", "Guard", "1");
    auto list = OpenList(1);
    ASSERT_TRUE(RunUntil([&] {
        return NewSocketSettingProbe(*list).Rows().size() == 6 &&
               NewSocketSettingProbe(*list).Rows()[0].MotionAlarm;
    }));
    EXPECT_TRUE(*NewSocketSettingProbe(*list).Rows()[0].MotionAlarm);
    EXPECT_EQ(Names(DEVPTL_CONFIG_GET_REQ),
              (std::vector<std::string>{"PowerSocket.Image", "PowerSocket.BanLed", "PowerSocket.Sensitive",
                                        "PowerSocket.Arm"}));
    auto sw = ArmSwitch(*list);
    ASSERT_TRUE(sw);
    EXPECT_TRUE(sw->On());
    EXPECT_FALSE(sw->Hidden());
    for (int row : {0, 2, 5}) {
        auto cell = std::dynamic_pointer_cast<SocketSettingCell>(
            NewSocketSettingProbe(*list).Table().CellForRow({0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_TRUE(SocketSettingCellProbe(*cell).Switch().Hidden()) << row;
    }
    // Off: "Guard" 0 reaches the device.
    sw->Tap({1, 1});
    ASSERT_TRUE(RunUntil(
        [&] { return Got(DEVPTL_CONFIG_SET_REQ).size() == 1 && !ProgressHud::Shared().IsVisible(); }));
    cJSON* stored = StoredJson("PowerSocket.Arm");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(stored, "Guard")->valueint, 0);
    cJSON_Delete(stored);
    EXPECT_FALSE(ArmSwitch(*list)->On());
    // A refused write: the switch and the stored state go back to the
    // device's value.
    acc->SetFailure("PowerSocket.Arm", devemu::AccessorySim::Fail::kRet, 607);
    ArmSwitch(*list)->Tap({1, 1});
    EXPECT_TRUE(*NewSocketSettingProbe(*list).Rows()[0].MotionAlarm);
    ASSERT_TRUE(RunUntil([&] {
        return Got(DEVPTL_CONFIG_SET_REQ).size() == 2 && !*NewSocketSettingProbe(*list).Rows()[0].MotionAlarm;
    }));
    EXPECT_FALSE(ArmSwitch(*list)->On());
}

// Answers of the three checks: only an empty "PowerSocket.Image" answer of
// 0 (or an empty one of 1 or more from the other two) closes the list, 0.1 s
// later; negative ones of the other two are ignored.
TEST_F(SocketListTest, AnEmptyCheckAnswerClosesTheListAfterATenthOfASecond) {
    auto list = OpenList(1);
    ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
    struct Case {
        const char* name;
        int result;
        const char* text;
        bool alert, closes;
    };
    const Case cases[] = {
        {"PowerSocket.BanLed", 0, nullptr, false, false},
        {"PowerSocket.Sensitive", -1, nullptr, false, false},
        {"PowerSocket.BanLed", 1, "{}", false, false},
        {"PowerSocket.Image", -1, nullptr, true, false},
        {"PowerSocket.Sensitive", 1, "", true, true},
        {"PowerSocket.Image", 0, "", true, true},
    };
    for (const Case& c : cases) {
        SWndMsg m = Result(EMSG_DEV_GET_CONFIG_JSON, c.result, 0, c.name, c.text);
        list->OnKivSDKResult(&m);
        EXPECT_EQ(TopAlert() != nullptr, c.alert) << c.name << " " << c.result;
        if (TopAlert()) {
            EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Get_Socket_Info_Failed"));
        }
        main.Clock().Advance(99);
        main.RunUntilIdle();
        EXPECT_EQ(opener->PresentedViewController(), list.get()) << "not before 0.1 s";
        main.Clock().Advance(1);
        main.RunUntilIdle();
        main.Clock().Advance(kTransitionMs + 10);
        main.RunUntilIdle();
        EXPECT_EQ(opener->PresentedViewController() == nullptr, c.closes) << c.name << " " << c.result;
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (c.closes) {
            list = OpenList(1);
            ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
        }
    }
}

TEST_F(SocketListTest, KindsHotspotAndRowTargets) {
    auto bulb = OpenList(3);
    ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
    ASSERT_EQ(NewSocketSettingProbe(*bulb).Rows().size(), 3u);
    for (int row : {0, 1, 2}) {
        auto cell = std::dynamic_pointer_cast<SocketSettingCell>(
            NewSocketSettingProbe(*bulb).Table().CellForRow({0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_TRUE(SocketSettingCellProbe(*cell).Switch().Hidden()) << row;
    }
    ASSERT_TRUE(screen_kit::SelectRow(*bulb, NewSocketSettingProbe(*bulb).Table(), 2));
    main.RunUntilIdle();
    auto* about = dynamic_cast<AboutSettingViewController*>(bulb->PresentedViewController());
    ASSERT_TRUE(about);
    EXPECT_EQ(AboutSettingProbe(*about).Name(), "OPPowerSocketGet");
    EXPECT_EQ(AboutSettingProbe(*about).DeviceId(), kAddr);
    bulb->DismissViewController(false);
    opener->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 10);
    main.RunUntilIdle();
    ProgressHud::Shared().Dismiss();

    // On the hotspot the switch stays off, nothing is written, and the QR
    // row of a socket refuses.
    LoginShowControl::getInstance().setLoginType(1);
    auto list = OpenList(1);
    ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
    ArmSwitch(*list)->Tap({1, 1});
    main.RunUntilIdle();
    EXPECT_FALSE(ArmSwitch(*list)->On());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
    ASSERT_TRUE(screen_kit::SelectRow(*list, NewSocketSettingProbe(*list).Table(), 0));
    main.RunUntilIdle();
    EXPECT_EQ(list->PresentedViewController(), nullptr);
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(NewSocketSettingProbe(NewSocketSettingVC()).Type(), 0);
}

}  // namespace
