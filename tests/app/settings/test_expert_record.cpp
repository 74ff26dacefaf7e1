// The expert camera parameters and the recording screen against devemu:
// what a value read shows, that an untouched Save sends nothing (also for
// values the lists cannot show), that one changed choice writes one record
// differing only there, the WDR body and its failure, and the device time:
// the query, then the time zone and the clock in that order.
#include <algorithm>

#include "app/settings/ExpertsConfigurationVC.h"
#include "app/settings/RecordSettingViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "platform/TimeZone.h"
#include "settings_fixture.h"
#include "support/screen_kit.h"

// Tests two settings screens at two levels: static conversions between device values and list
// choices, then whole screens against the emulator. ScreenTest adds the common steps to the
// settings fixture: OpenAndRead waits for the reads, Answered runs a save and waits for its end,
// and Written finds a sent record by name. ExpertTest and RecordTest each open their own screen on
// top of that. Variants of the device are chosen before the base SetUp runs, since the number of
// records to wait for depends on them.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

TEST(ExpertValues, ValuesReadSelectTheirChoices) {
    // Each pair is a device value and the list row it selects. Several values share a row: 3, 4
    // and 5 all select row 1. The row alone therefore cannot restore the value that was read.
    const std::pair<int, int> shutter[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1},  {5, 1},
                                           {6, 2}, {8, 2}, {9, 0}, {-1, -1}};
    for (auto [v, i] : shutter) EXPECT_EQ(ExpertsConfigurationVC::ShutterIndex(v), i) << v;
    // A value without a choice gives -1, meaning that no row is selected.
    const std::pair<int, int> color[] = {{0, 0}, {1, 0}, {2, 1}, {3, -1}};
    for (auto [v, i] : color) EXPECT_EQ(ExpertsConfigurationVC::ColorIndex(v), i) << v;
    struct Fog {
        bool enable;
        int level, index;
    };
    // When the function is off the level is ignored, so level 35 still selects row 0. When it is
    // on, only 20, 50 and 80 match a row, and 35 gives -1.
    for (const Fog& f :
         {Fog{false, 35, 0}, Fog{true, 20, 1}, Fog{true, 50, 2}, Fog{true, 80, 3}, Fog{true, 35, -1}})
        EXPECT_EQ(ExpertsConfigurationVC::FogIndex(f.enable, f.level), f.index) << f.level;
}

TEST(ExpertValues, WdrBodyIsExactAndTheSessionTextEscapedWhole) {
    // Compared as text, so the spaces around the first colons count too.
    EXPECT_EQ(ExpertsConfigurationVC::WdrText("0x0000000b", true),
              R"({"Name" : "WdrConfig","SessionID" : "0x0000000b","WdrConfig":{"Enable":1}})");
    // Holds a quote, a backslash and a line break, which need escaping, and 600 more characters to
    // show that a long session text is not cut.
    const std::string odd = std::string("a\"b\\c\n") + std::string(600, 'x');
    const std::string text = ExpertsConfigurationVC::WdrText(odd, false);
    EXPECT_EQ(text, R"({"Name" : "WdrConfig","SessionID" : "a\"b\\c\n)" + std::string(600, 'x') +
                        R"(","WdrConfig":{"Enable":0}})");
    // Parsing the text back must return the very string that went in, which checks the escaping
    // independently of the expected literal.
    cJSON* j = cJSON_Parse(text.c_str());
    ASSERT_TRUE(j) << "valid JSON";
    EXPECT_EQ(At(j, {"SessionID"})->valuestring, odd);
    cJSON_Delete(j);
}

TEST(RecordValues, TimeZoneMinutesCountHoursAndMinutes) {
    // The sign is reversed: zones ahead of GMT give negative minutes. GMT+5:30 is -(5 * 60 + 30) =
    // -330 and GMT-9:30 is 570. A name without a readable offset gives 0.
    const std::pair<const char*, int> cases[] = {{"GMT+8", -480},    {"GMT-3", 180},    {"GMT+9", -540},
                                                 {"GMT+5:30", -330}, {"GMT-9:30", 570}, {"GMT", 0},
                                                 {"UTC", 0},         {"GMTx5", 0}};
    for (auto [zone, minutes] : cases)
        EXPECT_EQ(RecordSettingViewController::TimeZoneMinutes(zone), minutes) << zone;
    cJSON* j = cJSON_Parse(RecordSettingViewController::TimeZoneText(-330).c_str());
    ASSERT_TRUE(j);
    EXPECT_STREQ(At(j, {"Name"})->valuestring, "System.TimeZone");
    EXPECT_EQ(At(j, {"System.TimeZone", "timeMin"})->valueint, -330);
    EXPECT_EQ(At(j, {"System.TimeZone", "FirstUserTimeZone"})->valueint, 0);
    cJSON_Delete(j);
}

TEST(RecordValues, ModeFromRecordModeAndTheFirstMask) {
    struct Case {
        const char* mode;
        int mask, shown;
    };
    // Shown 0 is never, 1 always and 2 alarm-linked. The mask decides for ConfigRecord: 7 gives 1,
    // 6 gives 2 and 0 gives 0. ManualRecord gives 1 and the two closed names give 0, while an
    // unknown name with mask 7 gives 2.
    for (const Case& c :
         {Case{"ManualRecord", 7, 1}, Case{"ConfigRecord", 7, 1}, Case{"ClosedRecord", 7, 0},
          Case{"Close", 6, 0}, Case{"ConfigRecord", 6, 2}, Case{"ConfigRecord", 0, 0}, Case{"Other", 7, 2}})
        EXPECT_EQ(RecordSettingViewController::ModeOf(c.mode, c.mask), c.shown) << c.mode << " " << c.mask;
}

// Helpers shared by both screens' tests.
class ScreenTest : public SettingsScreenTest {
protected:
    // The caller passes the number of records the screen registers. Failed reads count as answered
    // too, since any nonzero code does. The indicator must also be gone, so that a later wait in
    // Answered is not ended or held up by the read.
    template <class T>
    void OpenAndRead(const std::shared_ptr<T>& screen, size_t answers) {
        Open(screen, [&] {
            size_t n = 0;
            for (auto& [name, p] : screen->Configs())
                if (p->ErrorCode() != 0) ++n;
            return n == answers && !ProgressHud::Shared().IsVisible();
        });
    }
    bool Answered(const std::function<void()>& save) {
        save();
        // There are three ways to finish: the indicator is gone, an alert reports a failure, or
        // the indicator has changed from progress to a result. The last is needed because a
        // success message is still visible.
        return RunUntil([&] {
            return !ProgressHud::Shared().IsVisible() || TopAlert() ||
                   ProgressHud::Shared().GetKind() != HudKind::Progress;
        });
    }
    // The written object |key| of the write named |name|, parsed whole.
    cJSON* Written(const std::string& name) {
        // Returns the first write with that name, and the caller must delete the tree. Trees that
        // do not match are deleted here. A body that is not JSON has no name and is passed over,
        // and nullptr means that no such write was sent.
        for (auto& p : Got(DEVPTL_CONFIG_SET_REQ)) {
            cJSON* j = cJSON_Parse(p.Text().c_str());
            const cJSON* n = cJSON_GetObjectItemCaseSensitive(j, "Name");
            if (cJSON_IsString(n) && std::string(n->valuestring) == name) return j;
            cJSON_Delete(j);
        }
        return nullptr;
    }
};

// ---- expert parameters ----

class ExpertTest : public ScreenTest {
protected:
    void OpenScreen() {
        screen = std::make_shared<ExpertsConfigurationVC>();
        // The count covers registered records only. Without the light mode a third request,
        // WdrConfig, is sent as well, but it is not among them.
        OpenAndRead(screen, shared.lightMode ? 3 : 2);
    }
    std::shared_ptr<ExpertsConfigurationVC> screen;
};

TEST_F(ExpertTest, OneChangedChoiceWritesOnlyItAndUntouchedValuesGoBackAsRead) {
    // The edits are made before the screen opens, so they are part of what it reads. They pick
    // values that a save by row number would lose: 0x4 shares its row with 3 and 5, and level 35
    // has no row at all.
    EditConfig("Camera.Param", [](cJSON* j) {
        cJSON_ReplaceItemInObject(j, "EsShutter", cJSON_CreateString("0x00000004"));
        cJSON_ReplaceItemInObject(j, "DayNightColor", cJSON_CreateString("0x00000000"));
    });
    EditConfig("Camera.ClearFog", [](cJSON* j) {
        cJSON_ReplaceItemInObject(j, "enable", cJSON_CreateTrue());
        cJSON_SetNumberValue(At(j, {"level"}), 35);
    });
    // Taken after the edits and before any save, as the basis for the record expected later.
    cJSON* before = StoredJson("Camera.Param");
    OpenScreen();
    auto reads = Names(DEVPTL_CONFIG_GET_REQ);
    // Sorted so that the test does not depend on the order in which the reads go out.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"Camera.ClearFog.[0]", "Camera.Param.[0]", "WdrConfig"}));
    using E = ExpertsConfigurationVC;
    EXPECT_EQ(ExpertsProbe(*screen).Label(E::kExposure).Text(), GUI::GUI_TS("Auto"));
    EXPECT_EQ(ExpertsProbe(*screen).Label(E::kShutter).Text(), GUI::GUI_TS("Low")) << "0x4";
    EXPECT_EQ(ExpertsProbe(*screen).Label(E::kColor).Text(), GUI::GUI_TS("Setting_Color")) << "0x0";
    EXPECT_EQ(ExpertsProbe(*screen).Label(E::kFog).Text(), "") << "level 35 is no choice";

    screen->btnSaveClicked();
    EXPECT_TRUE(Closed()) << "nothing changed: nothing to wait for";
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty()) << "0x4, 0x0 and level 35 stay as read";

    OpenScreen();
    screen->btnClicked(E::kButtonTags[E::kShutter]);
    EXPECT_FALSE(ExpertsProbe(*screen).Choices().Hidden());
    EXPECT_EQ(ExpertsProbe(*screen).Choices().Tag(), E::kButtonTags[E::kShutter] + 900);
    ASSERT_TRUE(screen_kit::SelectRow(*screen, ExpertsProbe(*screen).Choices(), 2));  // "Advanced"
    EXPECT_TRUE(ExpertsProbe(*screen).Choices().Hidden());
    ASSERT_TRUE(Answered([&] { screen->btnSaveClicked(); }));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("save_s"));
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"Camera.Param.[0]"}));
    cJSON* sent = Written("Camera.Param.[0]");
    // Only the shutter changes, to 0x6. The colour keeps its padded text 0x00000000, and because
    // strings are compared exactly, writing it again as 0x0 would fail.
    cJSON_ReplaceItemInObject(before, "EsShutter", cJSON_CreateString("0x6"));
    EXPECT_TRUE(cJSON_Compare(At(sent, {"Camera.Param.[0]"}), before, true))
        << Got(DEVPTL_CONFIG_SET_REQ)[0].Text();
    cJSON_Delete(sent);
    cJSON_Delete(before);

    OpenScreen();
    screen->btnClicked(E::kButtonTags[E::kFog]);
    screen->choose(3);  // "Advanced": on, 80
    ASSERT_TRUE(Answered([&] { screen->btnSaveClicked(); }));
    EXPECT_TRUE(Closed());
    // Row 3 sets two members together, matching FogIndex, where enabled with level 80 gives 3.
    cJSON* fog = Written("Camera.ClearFog.[0]");
    ASSERT_TRUE(fog);
    EXPECT_TRUE(cJSON_IsTrue(At(fog, {"Camera.ClearFog.[0]", "enable"})));
    EXPECT_EQ(At(fog, {"Camera.ClearFog.[0]", "level"})->valueint, 80);
    cJSON_Delete(fog);
}

TEST_F(ExpertTest, WdrSwitchIsWrittenAtOnceAndTurnsBackWhenRefused) {
    OpenScreen();
    // The session text goes into the body of the WDR write and is not covered by the wait in
    // OpenScreen, so it is awaited before the switch is used.
    ASSERT_TRUE(RunUntil([&] { return !ExpertsProbe(*screen).SessionId().empty(); }));
    EXPECT_EQ(ExpertsProbe(*screen).SessionId(), SessionText());
    ASSERT_TRUE(ExpertsProbe(*screen).WdrSwitch());
    EXPECT_FALSE(ExpertsProbe(*screen).WdrSwitch()->On());
    EXPECT_FALSE(ExpertsProbe(*screen).LightSwitch());

    screen_kit::Find(*screen, *ExpertsProbe(*screen).WdrSwitch())->Tap(Point{1, 1});
    ASSERT_TRUE(RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Success; }));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("save_s"));
    // Looks at the device's own data, because the success message alone would not show which value
    // arrived.
    cJSON* stored = StoredJson("WdrConfig");
    EXPECT_EQ(At(stored, {"Enable"})->valueint, 1);
    cJSON_Delete(stored);

    emu->SetRet(DEVPTL_CONFIG_SET_REQ, 102);
    screen_kit::Find(*screen, *ExpertsProbe(*screen).WdrSwitch())->Tap(Point{1, 1});
    ASSERT_TRUE(RunUntil([&] { return TopAlert() != nullptr; }));
    // The switch was on after the first write and the second tap turned it off. The refusal has to
    // put it back to on, the value the device still holds.
    EXPECT_TRUE(ExpertsProbe(*screen).WdrSwitch()->On()) << "back to its former state";
    EXPECT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"WdrConfig", "WdrConfig"}));
}

class LightModeExpertTest : public ExpertTest {
protected:
    void SetUp() override {
        // Set before the base SetUp so that the flag is in place for everything that runs there,
        // and for the record count in OpenScreen.
        shared.lightMode = true;
        ExpertTest::SetUp();
    }
};

TEST_F(LightModeExpertTest, LowLightModeIsReadAndWrittenWithSave) {
    OpenScreen();
    auto reads = Names(DEVPTL_CONFIG_GET_REQ);
    // The light mode replaces the WDR request: Camera.ParamEx is read instead, and it is a
    // registered record that is saved with the others.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "WdrConfig"), 0);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "Camera.ParamEx.[0]"), 1);
    ASSERT_TRUE(ExpertsProbe(*screen).LightSwitch());
    EXPECT_FALSE(ExpertsProbe(*screen).LightSwitch()->On());
    screen_kit::Find(*screen, *ExpertsProbe(*screen).LightSwitch())->Tap(Point{1, 1});
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty()) << "written only with Save";
    ASSERT_TRUE(Answered([&] { screen->btnSaveClicked(); }));
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"Camera.ParamEx.[0]"}));
    cJSON* sent = Written("Camera.ParamEx.[0]");
    EXPECT_EQ(At(sent, {"Camera.ParamEx.[0]", "LowLuxMode"})->valueint, 1);
    cJSON_Delete(sent);
}

// ---- recording and device time ----

class RecordTest : public ScreenTest {
protected:
    // SetUp runs after the object is fully constructed, so the virtual call reaches the Kind of a
    // derived fixture.
    void SetUp() override { SetUpKind(Kind()); }
    virtual int Kind() const { return 0; }
    void TearDown() override {
        // The replaced abbreviation is global and would otherwise carry over into later tests.
        SetTimeZoneAbbreviationForTests(std::nullopt);
        ScreenTest::TearDown();
    }
    void OpenScreen() {
        screen = std::make_shared<RecordSettingViewController>();
        // Family 111 has a cloud storage record in addition to the recording and encode records.
        OpenAndRead(screen, Kind() == 111 ? 3 : 2);
        // The clock is no registered record but comes from a query of its own, so its label needs
        // a separate wait. A refused query fills the label too, with the phone's time.
        ASSERT_TRUE(RunUntil([&] { return !RecordSettingProbe(*screen).ClockLabel().Text().empty(); }));
    }
    std::shared_ptr<RecordSettingViewController> screen;
};

TEST_F(RecordTest, LinkModeWritesTheFirstEntryOfEachDayAndAnUntouchedSaveNothing) {
    cJSON* before = StoredJson("Record");
    OpenScreen();
    EXPECT_EQ(RecordSettingProbe(*screen).ClockLabel().Text(), cmds->Clock());
    EXPECT_EQ(RecordSettingProbe(*screen).ModeButton().CurrentTitle(), GUI::GUI_TS("Func_Record_Always"));
    // The stored length is 60 but the label shows 15. The screen has to keep the value that was
    // read apart from the one on display, or an untouched save would change the device.
    EXPECT_EQ(RecordSettingProbe(*screen).RecordLength(), 60);
    EXPECT_EQ(RecordSettingProbe(*screen).LengthLabel().Text(), "15" + GUI::GUI_TS("min"));
    EXPECT_FALSE(RecordSettingProbe(*screen).CloudModeButton()) << "only for the family 111";

    screen->saveDone();
    EXPECT_TRUE(Closed()) << "nothing changed: nothing to wait for";
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty()) << "60 minutes go back untouched";

    OpenScreen();
    screen->btnRecordWayClicked();
    ASSERT_TRUE(screen_kit::SelectRow(*screen, RecordSettingProbe(*screen).ModeList(), 2));  // alarm-linked
    ASSERT_TRUE(Answered([&] { screen->saveDone(); }));
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"Record.[0]"}));
    cJSON* sent = Written("Record.[0]");
    // Alarm-linked recording sets the first mask of all seven days to 0x6. Later entries of a day
    // and the record mode must match the earlier data, which the comparison of the whole record
    // checks.
    for (int d = 0; d < 7; ++d)
        cJSON_ReplaceItemInArray(At(before, {"Mask", std::to_string(d).c_str()}), 0,
                                 cJSON_CreateString("0x6"));
    EXPECT_TRUE(cJSON_Compare(At(sent, {"Record.[0]"}), before, true))
        << Got(DEVPTL_CONFIG_SET_REQ)[0].Text();
    cJSON_Delete(sent);

    OpenScreen();
    // Mask 6 under the configured mode reads back as alarm-linked, so the written value survives a
    // full round trip.
    EXPECT_EQ(RecordSettingProbe(*screen).ModeButton().CurrentTitle(), GUI::GUI_TS("Func_Record_Link"));
    ASSERT_TRUE(screen_kit::SelectRow(*screen, RecordSettingProbe(*screen).ModeList(), 0));  // never
    EXPECT_TRUE(RecordSettingProbe(*screen).SoundSwitch().On()) << "the main stream's sound";
    screen_kit::Find(*screen, RecordSettingProbe(*screen).SoundSwitch())->Tap(Point{1, 1});
    ASSERT_TRUE(Answered([&] { screen->saveDone(); }));
    EXPECT_TRUE(Closed());
    cJSON* stored = StoredJson("Record");
    // Choosing never changes only the mode. The masks keep 0x6 from the save before.
    EXPECT_STREQ(At(stored, {"RecordMode"})->valuestring, "ClosedRecord");
    EXPECT_STREQ(At(stored, {"Mask", "3", "0"})->valuestring, "0x6") << "masks left as they were";
    cJSON_Delete(stored);
    cJSON* enc = StoredJson("Simplify.Encode");
    // The switch shows the main stream's sound, but turning it off writes to both streams.
    EXPECT_TRUE(cJSON_IsFalse(At(enc, {"0", "MainFormat", "AudioEnable"})));
    EXPECT_TRUE(cJSON_IsFalse(At(enc, {"0", "ExtraFormat", "AudioEnable"})));
    cJSON_Delete(enc);
    cJSON_Delete(before);
}

TEST_F(RecordTest, TimeSyncSendsTheZoneInHoursAndMinutesThenTheClock) {
    // Set before the screen opens and chosen with half an hour, so that a conversion counting
    // whole hours would be noticed.
    SetTimeZoneAbbreviationForTests("GMT+5:30");
    OpenScreen();
    screen->updateTimeClicked();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("Time_Syn"));
    TopAlert()->PressButton(1);
    ASSERT_TRUE(RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Success; }));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("Get_S"));

    std::vector<int> order;
    std::string zone, clock;
    for (auto& rec : emu->Requests()) {
        const auto& p = rec.packet;
        // Configuration writes enter the order only when they concern the time zone. The expected
        // list therefore also shows that each of the three requests was sent exactly once.
        if (p.msgId == DEVPTL_TIME_QUERY_REQ || p.msgId == DEVPTL_SYS_MANAGER_REQ ||
            (p.msgId == DEVPTL_CONFIG_SET_REQ && p.Text().find("System.TimeZone") != std::string::npos))
            order.push_back(p.msgId);
        if (p.msgId == DEVPTL_CONFIG_SET_REQ) zone = p.Text();
        if (p.msgId == DEVPTL_SYS_MANAGER_REQ) {
            clock = p.Text();
            EXPECT_EQ(p.body.back(), '\0') << "the date text goes with its NUL";
        }
    }
    EXPECT_EQ(order,
              (std::vector<int>{DEVPTL_TIME_QUERY_REQ, DEVPTL_CONFIG_SET_REQ, DEVPTL_SYS_MANAGER_REQ}));
    cJSON* z = cJSON_Parse(zone.c_str());
    // GMT+5:30 becomes -330, as in the conversion test above.
    EXPECT_EQ(At(z, {"System.TimeZone", "timeMin"})->valueint, -330);
    EXPECT_EQ(At(z, {"System.TimeZone", "FirstUserTimeZone"})->valueint, 0);
    cJSON_Delete(z);
    cJSON* c = cJSON_Parse(clock.c_str());
    ASSERT_TRUE(cJSON_IsString(At(c, {"OPTimeSetting"})));
    EXPECT_EQ(cmds->Clock(), At(c, {"OPTimeSetting"})->valuestring) << "the device took the phone's time";
    // A date and time such as 2001-01-01 00:00:00 has 19 characters.
    EXPECT_EQ(std::string(At(c, {"OPTimeSetting"})->valuestring).size(), 19u);
    cJSON_Delete(c);
}

TEST_F(RecordTest, RefusedTimeCommandsShowThePhoneTimeAndAnError) {
    emu->SetRet(DEVPTL_TIME_QUERY_REQ, 102);
    // A date far in the past cannot be mistaken for the phone's time, so the label reveals which
    // clock it shows.
    cmds->SetClock("2001-01-01 00:00:00");
    OpenScreen();
    EXPECT_NE(RecordSettingProbe(*screen).ClockLabel().Text(), "2001-01-01 00:00:00")
        << "the phone's time instead";
    EXPECT_EQ(RecordSettingProbe(*screen).ClockLabel().Text().size(), 19u);

    emu->SetRet(DEVPTL_SYS_MANAGER_REQ, 102);
    screen->updateTimeClicked();
    TopAlert()->PressButton(1);
    // Waits for this particular message, since the confirmation shown before is an alert as well
    // and any alert would end the wait too early.
    ASSERT_TRUE(RunUntil([&] { return TopAlert() && TopAlert()->Message() == GUI::GUI_TS("Get_F"); }));
    // The old date is still there, so the refused command did not change the device's clock.
    EXPECT_EQ(cmds->Clock(), "2001-01-01 00:00:00");
}

// Runs the recording screen for family 111, the only one here with a cloud row.
class CloudRecordTest : public RecordTest {
    int Kind() const override { return 111; }
};

TEST_F(CloudRecordTest, CloudRowSetsEnableAndStream) {
    OpenScreen();
    ASSERT_TRUE(RecordSettingProbe(*screen).CloudModeButton());
    EXPECT_EQ(RecordSettingProbe(*screen).CloudModeButton()->CurrentTitle(),
              GUI::GUI_TS("Func_Record_Never"));
    screen->btnCloudRecordWayClicked();
    ASSERT_TRUE(screen_kit::SelectRow(*screen, RecordSettingProbe(*screen).CloudModeList(),
                                      4));  // always, sub stream
    ASSERT_TRUE(Answered([&] { screen->saveDone(); }));
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"NetWork.CloudStorage.[0]"}));
    cJSON* sent = Written("NetWork.CloudStorage.[0]");
    // Row 4 stands for two members at once: an enable mask of 2 for always, and stream type 1 for
    // the sub stream.
    EXPECT_EQ(At(sent, {"NetWork.CloudStorage.[0]", "EnableMsk"})->valueint, 2);
    EXPECT_EQ(At(sent, {"NetWork.CloudStorage.[0]", "StreamType"})->valueint, 1);
    cJSON_Delete(sent);
}

}  // namespace
