// The settings menu and the alarm screen against devemu: the rows of each
// device kind, what the menu reads (nothing on a sports camera), the pilot
// light written only when it changed, the closing notification; the alarm
// screen's level and masks, an untouched Save that sends nothing, and one
// changed control that writes one record differing only there.
#include <algorithm>

#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/ExpertsConfigurationVC.h"
#include "app/settings/HardDiskInformationVCViewController.h"
#include "app/settings/PictureSettingViewController.h"
#include "app/settings/RecordSettingViewController.h"
#include "app/settings/SetPasswordViewController.h"
#include "app/settings/SettingAlarmViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "platform/Notifications.h"
#include "settings_fixture.h"
#include "support/screen_kit.h"

// Checks the settings menu and the alarm screen through what they show and through the requests
// the emulated device receives. The row and level tables are tested first as plain static
// functions; the fixtures then open the screens, and for the menu a virtual method picks the
// device kind. A menu opened on kind 0 reads first and lets rows open only once the progress
// indicator is gone, so tests wait for or dismiss it before selecting. The alarm tests open the
// screen and wait for all reads, change a control or none, save, and compare what was written with
// the stored records.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

using Target = SettingViewController::Target;

TEST(SettingMenuRows, EachKindHasItsRowsAndIcons) {
    struct Case {
        int kind;
        std::vector<const char*> titles;
        std::vector<int> icons;
    };
    // Kind 8 is the only one here without a pilot_light row, and kind 111 the only one without
    // harddisk_info and Func_Remote. The icon number is not the row number: for kind 8 the second
    // row has icon 8.
    const Case cases[] = {
        {8,
         {"Configure_Encoding", "Configure_Function", "Configure_Expert", "harddisk_info", "Modify_pwd",
          "Func_Remote", "about_dev"},
         {2, 8, 9, 5, 3, 6, 7}},
        {111,
         {"Configure_Alarm", "Configure_Video", "Configure_Encoding", "Modify_pwd", "pilot_light",
          "about_dev"},
         {0, 1, 2, 3, 4, 7}},
        {0,
         {"Configure_Alarm", "Configure_Video", "Configure_Encoding", "Modify_pwd", "pilot_light",
          "harddisk_info", "Func_Remote", "about_dev"},
         {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        const auto rows = SettingViewController::RowsFor(c.kind);
        ASSERT_EQ(rows.size(), c.titles.size()) << c.kind;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_STREQ(rows[i].title, c.titles[i]) << c.kind << " row " << i;
            EXPECT_EQ(rows[i].icon, c.icons[i]) << c.kind << " row " << i;
        }
    }
    EXPECT_EQ(SettingViewController::RowsFor(3).size(), 8u) << "any other kind";
}

TEST(SettingMenuRows, SensitivityShownForEachDeviceLevel) {
    // Levels share an index: 1 and 2 give 0, 3 and 4 give 1, and the others tried, 0, 5, 6, -1 and
    // 9, give 2. A shown index therefore cannot be turned back into the exact level the device
    // had.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 0}, {2, 0},  {3, 1}, {4, 1},
                                         {5, 2}, {6, 2}, {-1, 2}, {9, 2}};
    for (auto [level, index] : cases)
        EXPECT_EQ(SettingAlarmViewController::LevelIndex(level), index) << level;
}

class MenuTest : public SettingsScreenTest {
protected:
    void SetUp() override { SetUpKind(Kind()); }
    virtual int Kind() const { return 0; }
    std::shared_ptr<SettingViewController> OpenMenu() {
        auto menu = std::make_shared<SettingViewController>();
        // Returns as soon as the queue is idle, which on kind 0 is before the reads are answered.
        // The failure here is not fatal, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(opener->PresentViewController(menu, false));
        main.RunUntilIdle();
        return menu;
    }
};

class SportsMenuTest : public MenuTest {
    int Kind() const override { return 8; }
};

TEST_F(SportsMenuTest, ReadsNothingOpensItsRowsAtOnceAndClosesOnTheNotification) {
    auto menu = OpenMenu();
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(SettingMenuProbe(*menu).Table().NumberOfRows(0), 7);
    EXPECT_FALSE(SettingMenuProbe(*menu).PilotSwitch()) << "no pilot-light row";
    // Row -> is the screen it opens of the expected kind.
    const std::vector<std::function<bool(ViewController*)>> opens = {
        [](ViewController* v) { return dynamic_cast<PictureSettingViewController*>(v) != nullptr; },
        [](ViewController* v) { return dynamic_cast<CameraFunctionalVC*>(v) != nullptr; },
        [](ViewController* v) { return dynamic_cast<ExpertsConfigurationVC*>(v) != nullptr; },
        [](ViewController* v) { return dynamic_cast<HardDiskInformationVCViewController*>(v) != nullptr; },
        [](ViewController* v) { return dynamic_cast<SetPasswordViewController*>(v) != nullptr; },
        [](ViewController* v) { return dynamic_cast<RemoteControlViewController*>(v) != nullptr; },
    };
    // The list follows the row order of kind 8 and leaves out the seventh row, about_dev. A row
    // that opens nothing gives a null pointer, and dynamic_cast of null is null, so it fails as a
    // wrong screen would.
    for (size_t row = 0; row < opens.size(); ++row) {
        ProgressHud::Shared().Dismiss();
        ASSERT_TRUE(screen_kit::SelectRow(*menu, SettingMenuProbe(*menu).Table(), static_cast<int>(row)));
        EXPECT_TRUE(opens[row](menu->PresentedViewController())) << "row " << row;
        if (menu->PresentedViewController()) menu->PresentedViewController()->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 10);
    }
    SettingViewController::ReleaseScreenSlots();

    NotificationCenter::Default().Post(SettingViewController::kJumpNotification);
    EXPECT_EQ(opener->PresentedViewController(), nullptr) << "closed without animation";
    // The menu object is still alive here but no longer presented, so a second post tests that it
    // copes with being told to close twice.
    NotificationCenter::Default().Post(SettingViewController::kJumpNotification);
    main.RunUntilIdle();
}

TEST_F(SportsMenuTest, NothingIsSentWhenTheMenuOpens) {
    const size_t before = emu->Requests().size();
    auto menu = OpenMenu();
    main.RunUntilIdle();
    EXPECT_EQ(emu->Requests().size(), before);
    EXPECT_TRUE(menu->Configs().empty());
}

TEST_F(MenuTest, ReadsTheDeviceAndWritesThePilotLightOnlyWhenItChanged) {
    auto menu = OpenMenu();
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Loading Configuration..."));
    ASSERT_TRUE(screen_kit::SelectRow(*menu, SettingMenuProbe(*menu).Table(), 0));
    EXPECT_EQ(menu->PresentedViewController(), nullptr) << "rows wait for the reads";
    ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
    // The indicator going away is not taken as proof that both records are in, so their codes are
    // awaited too; zero means no answer yet.
    ASSERT_TRUE(RunUntil([&] {
        return menu->GetConfigParam("FbExtraStateCtrl")->ErrorCode() != 0 &&
               menu->GetConfigParam("SystemInfo")->ErrorCode() != 0;
    }));
    // "SystemInfo" may come from what the login read.
    auto reads = Names(DEVPTL_CONFIG_GET_REQ);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "FbExtraStateCtrl"), 1);
    EXPECT_GE(menu->GetConfigParam("SystemInfo")->ErrorCode(), 1);
    EXPECT_EQ(shared.netype, -1);
    ASSERT_TRUE(SettingMenuProbe(*menu).PilotSwitch());
    EXPECT_TRUE(SettingMenuProbe(*menu).PilotSwitch()->On()) << "the device's ison 1";
    EXPECT_EQ(SettingMenuProbe(*menu).Table().NumberOfRows(0), 8);

    // The same value: nothing to write, nothing to wait for.
    menu->switchValueChange();
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());

    screen_kit::Find(*menu, *SettingMenuProbe(*menu).PilotSwitch())->Tap(Point{1, 1});  // off
    EXPECT_FALSE(SettingMenuProbe(*menu).PilotSwitch()->On());
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    // The first tap sends ison 0; this second one flips the switch back on while that write is out
    // and sends nothing. Hence the results checked below: one write, a stored 0 and a switch that
    // is on.
    screen_kit::Find(*menu, *SettingMenuProbe(*menu).PilotSwitch())
        ->Tap(Point{1, 1});  // while the write is out: nothing more
    ASSERT_TRUE(RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Success; }));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Setup success"));
    ASSERT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"FbExtraStateCtrl"}));
    cJSON* stored = StoredJson("FbExtraStateCtrl");
    EXPECT_EQ(At(stored, {"ison"})->valueint, 0);
    cJSON_Delete(stored);
    EXPECT_TRUE(SettingMenuProbe(*menu).PilotSwitch()->On()) << "the switch stays where the user put it";

    ASSERT_TRUE(screen_kit::SelectRow(*menu, SettingMenuProbe(*menu).Table(), 0));
    ProgressHud::Shared().Dismiss();
    ASSERT_TRUE(screen_kit::SelectRow(*menu, SettingMenuProbe(*menu).Table(), 0));
    auto first = SettingViewController::AlarmSlot();
    EXPECT_TRUE(dynamic_cast<SettingAlarmViewController*>(menu->PresentedViewController()));
    menu->PresentedViewController()->DismissViewController(false);
    main.Clock().Advance(kTransitionMs + 10);
    // The test's own reference is given up next, leaving the slot to own the first screen. Only
    // then can the expired weak pointer at the end show that opening the second screen replaced
    // it; with |first| still held it could not expire.
    std::weak_ptr<SettingAlarmViewController> weak = first;
    first.reset();
    ProgressHud::Shared().Dismiss();
    ASSERT_TRUE(screen_kit::SelectRow(*menu, SettingMenuProbe(*menu).Table(), 0));
    EXPECT_NE(SettingViewController::AlarmSlot().get(), nullptr);
    EXPECT_TRUE(weak.expired()) << "the second alarm screen took the slot";
}

// ---- the alarm screen ----

class AlarmTest : public SettingsScreenTest {
protected:
    // Both parts of the condition are needed: the loop alone passes on an empty map, and codes can
    // be in while the indicator still shows.
    void OpenScreen() {
        screen = std::make_shared<SettingAlarmViewController>();
        Open(screen, [&] {
            for (auto& [name, p] : screen->Configs())
                if (p->ErrorCode() == 0) return false;
            return !screen->Configs().empty() && !ProgressHud::Shared().IsVisible();
        });
    }
    bool SaveAnswered() {
        screen->saveChange();
        return RunUntil([&] {
            return !ProgressHud::Shared().IsVisible() || TopAlert() ||
                   ProgressHud::Shared().GetKind() != HudKind::Progress;
        });
    }
    // The one write of |name|'s channel 0 object, parsed.
    cJSON* Written(const std::string& name) {
        // Matches the key made of |name| and ".[0]", exactly and not by prefix. The caller owns
        // the returned tree and frees it with cJSON_Delete; without a match the result is nullptr.
        for (auto& p : Got(DEVPTL_CONFIG_SET_REQ)) {
            cJSON* j = cJSON_Parse(p.Text().c_str());
            if (cJSON_GetObjectItemCaseSensitive(j, (name + ".[0]").c_str())) return j;
            cJSON_Delete(j);
        }
        return nullptr;
    }
    std::shared_ptr<SettingAlarmViewController> screen;
};

TEST_F(AlarmTest, LevelAdvancedWritesOneRecordDifferingOnlyThereAndAnUntouchedSaveNothing) {
    cJSON* before = StoredJson("Detect.MotionDetect");
    OpenScreen();
    auto reads = Names(DEVPTL_CONFIG_GET_REQ);
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"Detect.BlindDetect.[0]", "Detect.LossDetect.[0]",
                                               "Detect.MotionDetect.[0]"}));
    EXPECT_EQ(SettingAlarmProbe(*screen).LevelButton().CurrentTitle(), GUI::GUI_TS("Intermediate"))
        << "the device's 3";
    EXPECT_TRUE(SettingAlarmProbe(*screen).MotionSupported());
    EXPECT_FALSE(SettingAlarmProbe(*screen).CoverSupported());

    screen->saveChange();
    EXPECT_TRUE(Closed()) << "nothing changed: nothing to wait for";
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());

    OpenScreen();
    screen->showtableview();
    EXPECT_FALSE(SettingAlarmProbe(*screen).LevelList().Hidden());
    ASSERT_TRUE(screen_kit::SelectRow(*screen, SettingAlarmProbe(*screen).LevelList(), 2));
    EXPECT_TRUE(SettingAlarmProbe(*screen).LevelList().Hidden());
    EXPECT_EQ(SettingAlarmProbe(*screen).LevelButton().CurrentTitle(), GUI::GUI_TS("Advanced"));
    ASSERT_TRUE(SaveAnswered());
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("save_s"));
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Got(DEVPTL_CONFIG_SET_REQ).size(), 1u);
    cJSON* sent = Written("Detect.MotionDetect");
    ASSERT_TRUE(sent);
    // Advanced is index 2 and is written as level 6. The expected record is the device's starting
    // one with that single number changed, so any other difference fails the comparison.
    cJSON_SetNumberValue(At(before, {"Level"}), 6);
    EXPECT_TRUE(cJSON_Compare(At(sent, {"Detect.MotionDetect.[0]"}), before, true))
        << Got(DEVPTL_CONFIG_SET_REQ)[0].Text();
    cJSON_Delete(sent);
    cJSON_Delete(before);

    // The stored 6 maps to index 2, so the screen shows Advanced again, and since nothing is
    // touched it must not be rewritten. The count stays 1 because requests add up over the whole
    // test.
    OpenScreen();
    EXPECT_EQ(SettingAlarmProbe(*screen).LevelButton().CurrentTitle(), GUI::GUI_TS("Advanced"));
    screen->saveChange();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Got(DEVPTL_CONFIG_SET_REQ).size(), 1u) << "reopened and saved: no write";
}

TEST_F(AlarmTest, MasksFollowTheirSwitchesAndAnUntouchedLevelGoesBackAsRead) {
    // The loss record: recording on, its mask off; motion's snapshots off
    // with the mask on; blind detection off.
    EditConfig("Detect.LossDetect", [](cJSON* j) {
        cJSON_ReplaceItemInObject(At(j, {"EventHandler"}), "RecordMask", cJSON_CreateString("0x0"));
    });
    EditConfig("Detect.MotionDetect", [](cJSON* j) {
        cJSON_ReplaceItemInObject(At(j, {"EventHandler"}), "SnapEnable", cJSON_CreateFalse());
    });
    OpenScreen();
    // A row switch of the blind section (off) turns itself off again.
    auto cell = SettingAlarmProbe(*screen).Table().CellForRow(IndexPath{2, 1});
    ASSERT_TRUE(cell);
    std::shared_ptr<Switch> blindRecord;
    for (auto& v : cell->ContentView()->Subviews())
        if (auto s = std::dynamic_pointer_cast<Switch>(v)) blindRecord = s;
    ASSERT_TRUE(blindRecord);
    EXPECT_FALSE(blindRecord->On()) << "shown off while its section is off";
    // The tap turns the switch on and the screen puts it back, because a row of a section that is
    // off cannot be enabled by itself.
    blindRecord->Tap(Point{1, 1});
    EXPECT_FALSE(blindRecord->On());
    EXPECT_FALSE(SettingAlarmProbe(*screen).BlindRecording());

    ASSERT_TRUE(SaveAnswered());
    EXPECT_TRUE(Closed());
    auto names = Names(DEVPTL_CONFIG_SET_REQ);
    std::sort(names.begin(), names.end());
    // All three records go out although no control was left changed: the stored masks disagree
    // with their switches and Save brings them in line.
    EXPECT_EQ(names, (std::vector<std::string>{"Detect.BlindDetect.[0]", "Detect.LossDetect.[0]",
                                               "Detect.MotionDetect.[0]"}));
    struct Want {
        const char* name;
        const char* recordMask;
        const char* snapMask;
    };
    // Loss recording is on, so its stored 0x0 becomes 0x1; motion's SnapEnable is false, so its
    // snapshot mask becomes 0x0. Masks are compared as text, so 0x1 and 0x00000001 count as
    // different here.
    for (const Want& w :
         {Want{"Detect.MotionDetect", "0x00000001", "0x0"}, Want{"Detect.BlindDetect", "0x0", "0x00000001"},
          Want{"Detect.LossDetect", "0x1", "0x00000001"}}) {
        cJSON* sent = Written(w.name);
        ASSERT_TRUE(sent) << w.name;
        cJSON* e = At(sent, {(std::string(w.name) + ".[0]").c_str(), "EventHandler"});
        EXPECT_STREQ(At(e, {"RecordMask"})->valuestring, w.recordMask) << w.name;
        EXPECT_STREQ(At(e, {"SnapShotMask"})->valuestring, w.snapMask) << w.name;
        cJSON_Delete(sent);
    }
    cJSON* motion = Written("Detect.MotionDetect");
    // Levels 3 and 4 are shown alike, so a level rebuilt from the shown choice could change the
    // device's value; the record goes out for its mask and must carry the original 3.
    EXPECT_EQ(At(motion, {"Detect.MotionDetect.[0]", "Level"})->valueint, 3) << "untouched: as read";
    cJSON_Delete(motion);
}

TEST_F(AlarmTest, AFailedMotionWriteKeepsTheScreenOpen) {
    OpenScreen();
    // The stored 3 is shown as index 1, so index 0 is a real change and Save has something to send
    // for the device to refuse.
    screen->chooseLevel(0);
    emu->SetRet(DEVPTL_CONFIG_SET_REQ, 102);
    ASSERT_TRUE(SaveAnswered());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "Set_Failed");
    EXPECT_FALSE(Closed());
}

}  // namespace
