// The custom remote keys screen with the real SDK on a manual clock against
// the emulated device holding the recorded "System.KeySefDefine": boxes
// filled from the device, Save writing only a changed assignment (every
// other byte as read), an unchanged Save closing without a write, and the
// failures of the read and of the write.
#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>
#include <string>

#include "DevEmu.h"
#include "api_sdk_fixture.h"
#include "app/settings/CustomRemoteViewController.h"
#include "app/settings/SettingViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/socket/SocketProbe.h"
#include "app/socket/UIControlFromGeneral.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/net/DevPtl.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

// Drives the custom remote keys screen as a person would and judges it by what the emulated device
// receives and stores. The fixture logs a device in and shows an opener window. Open presents a
// screen and waits for its read, Choose taps a row, and the tests then press Save and look at
// Answered, Closed and Writes. Helpers that touch the screen need Open first, because they
// dereference it. Closed moves the clock itself, so asking it also finishes a running transition.
BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;

namespace {

const std::string kFixtures = support::SourcePath("tests/sdk/runtime/fixtures/devconfig");
// One name serves three lookups: the configuration stored in the emulator, the screen's registered
// parameter, and the key that holds the data inside a sent write.
constexpr const char* kName = "System.KeySefDefine";

class CustomRemoteTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        // The login state is a singleton that outlives a test, so it is reset before type 8 is
        // set. Type 8 is the case in which the screen binds its boxes; a test for another type
        // must change it before Open.
        LoginShowControl::ResetForTests();
        LoginShowControl::getInstance().setLoginDeviceType(8);
        Start();
        // A fatal failure inside Start only returns from Start, so it has to be checked here or
        // the setup would go on without a working SDK.
        if (HasFatalFailure()) return;
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        std::string error;
        ASSERT_TRUE(emu->LoadConfigDir(kFixtures, &error)) << error;
        ASSERT_TRUE(emu->Start());
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        // Port 0 above lets the system pick a free port, so the real one is known only after the
        // emulator has started.
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        // Adding the device is asynchronous. Without waiting for its result a screen could open
        // before the login is finished.
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        opener = std::make_shared<ViewController>();
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window->SetRootViewController(opener);
        window->MakeKeyAndVisible();
        main.RunUntilIdle();
    }
    // Also runs after a SetUp that stopped early, hence the null checks on the opener and the
    // emulator. Alerts and the shared indicator are cleared first because they are global and
    // would show up in the next test. The emulator stops last, after the SDK side has been torn
    // down.
    void TearDown() override {
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        screen.reset();
        if (opener) opener->DismissViewController(false);
        main.RunUntilIdle();
        window.reset();
        opener.reset();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
    }

    // Presents a new screen and waits for its read to be answered.
    void Open() {
        screen = std::make_shared<CustomRemoteViewController>(kAddr);
        ASSERT_TRUE(opener->PresentViewController(screen, false));
        ASSERT_TRUE(main.RunUntil(
            [&] {
                // The error code stays 0 until an answer arrives. Success and failure both make it
                // nonzero, so Open also returns after a refused read and the caller has to check
                // which it was.
                auto p = screen->GetConfigParam(kName);
                return p && p->ErrorCode() != 0;
            },
            30000));
    }
    // Waits until the write's answer ended the indicator.
    bool Answered() {
        // An alert ends the wait as well, so a true result does not mean that the write succeeded;
        // callers look at TopAlert next.
        return main.RunUntil([&] { return !ProgressHud::Shared().IsVisible() || TopAlert(); }, 30000);
    }
    bool Closed() {
        // The extra 10 ms put the clock safely beyond the end of the dismissal. A screen that was
        // never dismissed is still presented afterwards and gives false.
        main.Clock().Advance(kTransitionMs + 10);
        return opener->PresentedViewController() == nullptr;
    }
    // Opens |box|'s list and taps the row of |choice| where a person sees
    // it: the list of a row lies over the rows below.
    void Choose(int boxIndex, int choice) {
        auto* shown = screen_kit::Find<UICommbox>(*screen, CustomRemoteProbe(*screen).Box(boxIndex));
        ASSERT_TRUE(shown);
        UICommbox& box = *shown;
        box.textField->Tap({1, 1});
        auto cell = box.tv->CellForRow(IndexPath{0, choice});
        ASSERT_TRUE(cell);
        const Rect f = cell->FrameInWindow();
        const Point at{f.x + f.width / 2, f.y + f.height / 2};
        // The tap goes through the window's hit test at the middle of the row instead of straight
        // to the cell. A view lying over the list would be hit in its place and fail the check.
        View* hit = window->HitTest(at);
        ASSERT_TRUE(hit && (hit == cell.get() || hit->IsDescendantOf(cell.get())))
            << "the row under the list took the tap";
        hit->Tap(hit->ConvertFromWindow(at));
        EXPECT_EQ(box.nSelectedIndex, choice);
    }
    // Collects every configuration write since the emulator started, refused ones included, so
    // counts add up over a test with several saves.
    std::vector<devemu::Packet> Writes() {
        std::vector<devemu::Packet> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == DEVPTL_CONFIG_SET_REQ) out.push_back(rec.packet);
        return out;
    }
    std::string Stored() {
        std::string json;
        emu->GetConfig(kName, &json);
        return json;
    }
    // Box i stands for key source i / 2 and press kind i % 2: box 2 is the first entry of source
    // 1, box 5 the second entry of source 2.
    std::vector<int> Shown() {
        std::vector<int> out;
        for (int i = 0; i < CustomRemoteViewController::kBoxes; ++i)
            out.push_back(CustomRemoteProbe(*screen).Box(i).GetIntValue());
        return out;
    }

    static constexpr const char* kAddr = "127.0.0.1";
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    CTestReceiver r;
    std::shared_ptr<ViewController> opener;
    std::shared_ptr<Window> window;
    std::shared_ptr<CustomRemoteViewController> screen;
};

}  // namespace

TEST_F(CustomRemoteTest, BoxesShowTheDeviceAndOnlyAChangedAssignmentIsWritten) {
    const std::string recorded = Stored();
    Open();
    // The recorded data has two sources with two entries each. They fill boxes 0 to 3, and boxes 4
    // and 5 stay at 0 with no binding.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(screen->GetConfigParam(kName)->AutoUJ()->size(), 4u) << "two key sources: B stays unbound";
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());

    // Unchanged: nothing is written and the screen closes.
    screen->btnSaveClicked();
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(Closed());

    // Remote A's short press to "switch_scene": one write, differing from
    // what was read only in that Action.
    Open();
    Choose(2, 4);
    screen->btnSaveClicked();
    EXPECT_TRUE(ProgressHud::Shared().BlocksTouches());
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(TopAlert());
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Writes().size(), 1u);
    cJSON* expected = cJSON_Parse(recorded.c_str());
    // Box 2 maps to source 1, entry 0, so only that Action is changed in the copy of the recorded
    // data. The comparison covers the whole tree, so any other difference in the write fails it.
    cJSON_SetNumberValue(
        cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetArrayItem(expected, 1), 0), "Action"), 4);
    cJSON* sent = cJSON_Parse(Writes()[0].Text().c_str());
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItemCaseSensitive(sent, kName), expected, true))
        << Writes()[0].Text();
    cJSON_Delete(sent);
    cJSON_Delete(expected);

    // Read again and saved unchanged: no further write.
    Open();
    // The screen is a new object, so the 4 in box 2 comes from the device and not from the earlier
    // choice.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 4, 0, 0, 0}));
    screen->btnSaveClicked();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Writes().size(), 1u);
}

TEST_F(CustomRemoteTest, OutOfListActionsAndShortKeySources) {
    // Action 9 has no choice; source 1 has a single press kind; source 2 is B.
    emu->SetConfig(kName, R"([[{"Action":9,"Keymode":0},{"Action":1,"Keymode":1}],)"
                          R"([{"Action":3,"Keymode":0}],)"
                          R"([{"Action":2,"Keymode":0},{"Action":4,"Keymode":1}]])");
    Open();
    // Action 9 falls back to 0, and box 3 is 0 because source 1 has no second entry. The bindings
    // are 2 + 1 + 2 = 5.
    EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 3, 0, 2, 4}));
    EXPECT_EQ(screen->GetConfigParam(kName)->AutoUJ()->size(), 5u);
    // No box was touched, yet a write is due: box 0 holds 0 where the device had 9, so the record
    // differs from what was read.
    screen->btnSaveClicked();
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Stored(), R"([[{"Action":0,"Keymode":0},{"Action":1,"Keymode":1}],)"
                        R"([{"Action":3,"Keymode":0}],)"
                        R"([{"Action":2,"Keymode":0},{"Action":4,"Keymode":1}]])");
}

TEST_F(CustomRemoteTest, NotASportsCameraBindsNothing) {
    LoginShowControl::getInstance().setLoginDeviceType(0);
    Open();
    EXPECT_FALSE(screen->GetConfigParam(kName)->AutoUJ());
    EXPECT_EQ(Shown(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    screen->btnSaveClicked();
    EXPECT_TRUE(Closed());
    // The zeros on display belong to unbound boxes. They must not replace the assignments that the
    // device still holds.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(CustomRemoteTest, AFailedReadIsShownAndSaveSendsNothing) {
    emu->SetRet(DEVPTL_CONFIG_GET_REQ, 607);
    Open();
    EXPECT_FALSE(screen->CanSave());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "Get Configuration Failed");
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    // The read's alert has to go first, or the next check would find it instead of the one raised
    // by Save.
    TopAlert()->PressButton(1);

    screen->btnSaveClicked();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "Save Failed");
    EXPECT_FALSE(ProgressHud::Shared().IsVisible()) << "no indicator left up";
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(Writes().empty());
}

TEST_F(CustomRemoteTest, AFailedWriteStaysOpenAndTheNextSaveSendsAgain) {
    Open();
    Choose(0, 3);
    // Set after Open so that the read succeeds and only the write is refused.
    emu->SetRet(DEVPTL_CONFIG_SET_REQ, 607);
    screen->btnSaveClicked();
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "Save Failed");
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    TopAlert()->PressButton(1);
    EXPECT_FALSE(Closed());

    emu->ClearRet(DEVPTL_CONFIG_SET_REQ);
    // Nothing is chosen again. The refused change must still count as unsaved, which is why a
    // second write goes out.
    screen->btnSaveClicked();
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Writes().size(), 2u);
}

TEST_F(CustomRemoteTest, TheMenuOpensTheScreenThroughTheRemoteControlScreen) {
    // The application's control list: a sports camera's custom-key row is row 2.
    MakeDirs(Bundle::Main().Path());
    ASSERT_TRUE(WriteFileAtomically(Bundle::Main().Path() + "/ControlList.plist",
                                    *ReadFile(support::SourcePath("app/bundle/ControlList.plist"))));
    // The control list is a singleton, so it is reset once the file is in place, and again at the
    // end to leave nothing for later tests.
    UIControlFromGeneral::getInstance().ResetForTests();
    auto menu = std::make_shared<SettingViewController>();
    ASSERT_TRUE(opener->PresentViewController(menu, false));
    main.RunUntilIdle();
    const SettingMenuProbe shown(*menu);
    ASSERT_EQ(shown.Table().NumberOfRows(0), 7);
    ASSERT_EQ(shown.Titles()[5], GUI::GUI_TS("Func_Remote"));
    ASSERT_TRUE(screen_kit::SelectRow(*menu, shown.Table(), 5));
    main.Clock().Advance(kTransitionMs + 10);
    auto* remote = dynamic_cast<RemoteControlViewController*>(menu->PresentedViewController());
    ASSERT_TRUE(remote);
    const RemoteControlProbe rc(*remote);
    ASSERT_EQ(rc.Table().Tag(), 100);
    ASSERT_TRUE(screen_kit::SelectRow(*remote, rc.Table(), 2));
    main.Clock().Advance(kTransitionMs + 10);
    EXPECT_TRUE(dynamic_cast<CustomRemoteViewController*>(remote->PresentedViewController()));
    UIControlFromGeneral::getInstance().ResetForTests();
}
