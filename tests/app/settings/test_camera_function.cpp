// The camera function screen against devemu: its reads in order, what the
// controls show, the clock, that an untouched Save writes nothing and a
// changed one writes only the changed configurations with the device's
// session, and the clock synchronisation.
#include <algorithm>

#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/JsonText.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LocalTime.h"
#include "settings_fixture.h"
#include "support/screen_kit.h"

// Drives one camera settings screen from opening to closing and judges it by two things: the
// labels and switches it shows, and the requests the emulated device recorded. Each test opens the
// screen through the fixture, which waits until the device's answers have arrived, since reading
// controls earlier would see unfilled values. Changes are then made through the controls and
// saved, and the written JSON is compared with what the device should receive. Time moves only
// when a test advances the main loop's clock, so ticks and transitions need no real waiting.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

// Holds the screen under test and the helpers that work on it. OpenScreen must run before Probe or
// Choose, because both dereference the screen pointer.
class CameraFunctionTest : public SettingsScreenTest {
protected:
    void SetUp() override { SetUpKind(8); }
    // Each call replaces the previous screen with a new one. The wait treats an ErrorCode of 0 as
    // not yet answered, and also wants the gravity values, a filled clock label and seven recorded
    // reads, one for each configuration the first test lists.
    void OpenScreen() {
        screen = std::make_shared<CameraFunctionalVC>();
        Open(screen, [&] {
            auto light = screen->GetConfigParam("FbExtraStateCtrl");
            auto enc = screen->GetConfigParam("Simplify.Encode");
            return light && enc && light->ErrorCode() != 0 && enc->ErrorCode() != 0 &&
                   Probe().GravityRead() && !Probe().ClockLabel().Text().empty() &&
                   Got(DEVPTL_CONFIG_GET_REQ).size() >= 7;
        });
    }
    // Finds the first write whose JSON has the given top-level member, or returns null if there is
    // none. The caller owns the returned tree and must delete it; trees that do not match are
    // freed here.
    cJSON* Sent(const std::string& name) {
        for (auto& p : Got(DEVPTL_CONFIG_SET_REQ)) {
            cJSON* j = cJSON_Parse(p.Text().c_str());
            if (cJSON_GetObjectItemCaseSensitive(j, name.c_str())) return j;
            cJSON_Delete(j);
        }
        return nullptr;
    }
    // Built anew on each call, so it follows the screen pointer when OpenScreen replaces it.
    CameraFunctionalProbe Probe() const { return CameraFunctionalProbe(*screen); }
    // Opens the drop-down list of the button |tag| and picks its row |row|.
    void Choose(int tag, int row) {
        ASSERT_TRUE(screen->GetView()->ViewWithTag(tag));
        ASSERT_TRUE(screen_kit::Press(*screen, *screen->GetView()->ViewWithTag(tag)));
        ASSERT_FALSE(Probe().Choices().Hidden());
        ASSERT_TRUE(screen_kit::SelectRow(*screen, Probe().Choices(), row));
    }
    std::shared_ptr<CameraFunctionalVC> screen;
};

TEST_F(CameraFunctionTest, ReadsInOrderShowTheDeviceAndAnUntouchedSaveWritesNothing) {
    OpenScreen();
    EXPECT_EQ(Names(DEVPTL_CONFIG_GET_REQ),
              (std::vector<std::string>{"System.MangageTips", "System.ManageShutDown", "System.GSensorConfig",
                                        "System.FindDevice", "NetWork.SetEnableVideo", "FbExtraStateCtrl",
                                        "Simplify.Encode"}));
    ASSERT_EQ(Got(DEVPTL_TIME_QUERY_REQ).size(), 1u);
    EXPECT_EQ(Probe().ShutDownLabel().Text(), "5" + GUI::GUI_TS("minute"));
    EXPECT_TRUE(Probe().BuzzerSwitch().On());
    EXPECT_TRUE(Probe().PhotoToneSwitch().On());
    EXPECT_FALSE(Probe().VideoToneSwitch().On());
    EXPECT_FALSE(Probe().FindSwitch().On());
    EXPECT_TRUE(Probe().OriginalSwitch().On());
    EXPECT_TRUE(Probe().LightSwitch().On());
    EXPECT_TRUE(Probe().SoundSwitch().On());
    EXPECT_EQ(Probe().Threshold().Value(), 60);
    EXPECT_EQ(Probe().ThresholdLabel().Text(), "60");
    EXPECT_EQ(Probe().GravityFunctionLabel().Text(), GUI::GUI_TS("title_capture"));
    EXPECT_EQ(Probe().ClockLabel().Text(), "2024-03-05 10:12:40");
    // One second on the loop's clock makes the tick due, and running until idle delivers it:
    // 10:12:40 becomes 10:12:41.
    main.Clock().Advance(1000);
    main.RunUntilIdle();
    EXPECT_EQ(Probe().ClockLabel().Text(), "2024-03-05 10:12:41") << "the clock ticks each second";

    // With nothing to write, the screen is expected to be closed as soon as the call returns, so
    // no wait is needed here.
    screen->btnSaveClicked();
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
}

TEST_F(CameraFunctionTest, ChangedControlsWriteOnlyTheirConfigurations) {
    OpenScreen();
    // Slider to 70 (a touch at 70 % of the track), second shut-down time,
    // buzzer off, find-device on, sound recording off.
    const Rect track = Probe().Threshold().Frame();
    screen_kit::Find(*screen, Probe().Threshold())->Tap(Point{track.width * 0.7, 1});
    EXPECT_EQ(Probe().ThresholdLabel().Text(), "70");
    // Row 2 of this list must end up as ShutDownMode 60 in the write, and row 1 of the gravity
    // list below as GSenFunction 2.
    Choose(CameraFunctionalVC::kShutDownButtonTag, 2);
    Choose(CameraFunctionalVC::kGravityButtonTag, 1);
    screen_kit::Find(*screen, Probe().BuzzerSwitch())->Tap(Point{1, 1});
    EXPECT_FALSE(Probe().ToneSwitches().Hidden());
    screen_kit::Find<Switch>(*screen, Probe().FindSwitch())->SetOn(true);
    screen_kit::Find<Switch>(*screen, Probe().SoundSwitch())->SetOn(false);
    screen->btnSaveClicked();
    // An alert also ends the wait, so a failed save shows up at the next check instead of as a
    // timeout.
    ASSERT_TRUE(RunUntil([&] { return ProgressHud::Shared().GetKind() != HudKind::Progress || TopAlert(); }));
    EXPECT_FALSE(TopAlert());
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("save_s"));
    EXPECT_TRUE(Closed());

    // In the order of the save, only what changed.
    EXPECT_EQ(Names(DEVPTL_CONFIG_SET_REQ),
              (std::vector<std::string>{"System.MangageTips", "System.ManageShutDown", "System.GSensorConfig",
                                        "Simplify.Encode", "System.FindDevice"}));
    // The slider runs opposite to the stored threshold: 70 on the screen is written as 100 - 70 =
    // 30.
    struct Expect {
        const char* name;
        const char* object;
    } expects[] = {
        {"System.MangageTips",
         R"({"PhotoTipsEnable":1,"RecordTipsEnable":0,"Tipsvolume":0,"WarningTipsEnable":1})"},
        {"System.ManageShutDown", R"({"ShutDownMode":60})"},
        {"System.GSensorConfig", R"({"GSenFunction":2,"GSenStatus":1,"GSenThreshold":30})"},
        {"System.FindDevice", R"({"Enable":1})"},
    };
    for (const Expect& e : expects) {
        cJSON* sent = Sent(e.name);
        ASSERT_TRUE(sent) << e.name;
        cJSON* want = cJSON_Parse(e.object);
        // The comparison ignores member order but fails on a missing or additional member. At
        // returns a node inside the sent tree, so that tree is deleted only afterwards.
        EXPECT_TRUE(cJSON_Compare(At(sent, {e.name}), want, true)) << e.name;
        cJSON_Delete(want);
        cJSON_Delete(sent);
    }
    cJSON* enc = Sent("Simplify.Encode");
    // The single sound switch has to clear AudioEnable in both the main and the extra format of
    // entry 0.
    EXPECT_FALSE(cJSON_IsTrue(At(enc, {"Simplify.Encode", "0", "MainFormat", "AudioEnable"})));
    EXPECT_FALSE(cJSON_IsTrue(At(enc, {"Simplify.Encode", "0", "ExtraFormat", "AudioEnable"})));
    cJSON_Delete(enc);
    // The screen's texts carry the read session and name (the SDK puts the
    // link's session in on the way), escaped.
    EXPECT_EQ(Probe().SessionId(), SessionText());
    EXPECT_EQ(screen->ShutDownText(), R"({"Name" : "System.ManageShutDown","SessionID" : ")" + SessionText() +
                                          R"(","System.ManageShutDown":{"ShutDownMode":60}})");
    EXPECT_EQ(screen->FindDeviceText(), R"({"Name" : "System.FindDevice","SessionID" : ")" + SessionText() +
                                            R"(","System.FindDevice":{"Enable":1}})");
    // The session goes in as a JSON string: a quote in it is escaped.
    EXPECT_EQ(JsonQuoted("a\"b"), R"("a\"b")");
}

TEST_F(CameraFunctionTest, ShutDownAndThresholdEdges) {
    // The slider shows 100 minus the threshold, held within 0 to 100: 130 gives -30 and shows 0,
    // -5 gives 105 and shows 100, 70 shows 30. Mode 15 has no text, so its label stays empty.
    struct Case {
        int mode, threshold;
        std::string label;
        float slider;
    } cases[] = {
        {15, 130, "", 0},
        {-1, -5, "Not_off", 100},
        {0, 70, "Immediately_shut_down", 30},
    };
    for (const Case& c : cases) {
        // The device's values must be in place before the screen opens, because it reads them
        // while opening.
        emu->SetConfig("System.ManageShutDown", "{\"ShutDownMode\":" + std::to_string(c.mode) + "}");
        EditConfig("System.GSensorConfig",
                   [&](cJSON* j) { cJSON_SetNumberValue(At(j, {"GSenThreshold"}), c.threshold); });
        OpenScreen();
        EXPECT_EQ(Probe().ShutDownLabel().Text(), c.label.empty() ? "" : GUI::GUI_TS(c.label.c_str()))
            << c.mode;
        // The mode is kept as read even when no label matches it, as with 15.
        EXPECT_EQ(Probe().ShutDownMode(), c.mode);
        EXPECT_EQ(Probe().Threshold().Value(), c.slider) << c.threshold;
        // Leaving by the back button closes the screen without saving, which frees the opener for
        // the next case; the check after the loop confirms that no case wrote anything.
        ASSERT_TRUE(screen_kit::Press(*screen, Probe().BackButton()));
        ASSERT_TRUE(Closed());
    }
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
}

TEST_F(CameraFunctionTest, OkInTheTimeAlertSetsTheCameraClockToThePhones) {
    OpenScreen();
    screen->updateTimeClicked();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("Time_Syn"));
    // Taken before the button is pressed, and compared to the second with the clock the device
    // ends up with.
    const std::string now = shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S");
    TopAlert()->PressButton(1);
    // Waits for the device's clock as well as the request, since a recorded request alone does not
    // show that the time was applied.
    ASSERT_TRUE(RunUntil([&] { return Got(DEVPTL_SYS_MANAGER_REQ).size() == 1 && cmds->Clock() == now; }));
    EXPECT_EQ(Names(DEVPTL_SYS_MANAGER_REQ), (std::vector<std::string>{"OPTimeSetting"}));
    EXPECT_FALSE(TopAlert()) << "no synchronisation failure";
}

}  // namespace
