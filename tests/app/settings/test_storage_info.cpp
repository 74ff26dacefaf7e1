// The storage screen against devemu: sizes summed over disks and
// partitions, the full-storage choice written on each tap, the format (one
// request per partition, the freed sizes read again), the sports camera's
// estimates, and the refusals.
#include "app/settings/HardDiskInformationVCViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "settings_fixture.h"
#include "support/screen_kit.h"
#include "tests/support/TreePaths.h"

// Runs the storage screen against an emulated device and checks both what it shows and what it
// sends. The tests put settings into the emulator, open the screen, wait for its reads, then tap
// and compare the rows, the progress HUD and the requests received. Settings have to be in place
// before the screen opens, because it reads them on opening. Answers come in through the main
// loop, so checks that depend on them wait with RunUntil, while the refusals show at once.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

using Screen = HardDiskInformationVCViewController;

// Sizes go in as hexadecimal text, in megabytes, and the arguments come in the opposite order to
// the JSON fields: Part(1024, 512) gives a RemainSpace of 0x00000200 and a TotalSpace of
// 0x00000400.
std::string Part(int total, int remain) {
    char buf[128];
    snprintf(buf, sizeof buf, R"({"RemainSpace":"0x%08X","TotalSpace":"0x%08X"})", remain, total);
    return buf;
}

class StorageInfoTest : public SettingsScreenTest {
protected:
    // Kind() is called here and not in a constructor, so a derived fixture's override takes
    // effect.
    void SetUp() override { SetUpKind(Kind()); }
    virtual int Kind() const { return 0; }
    void OpenScreen() {
        screen = std::make_shared<Screen>();
        // An ErrorCode() other than 0, good or bad, counts as answered. The total text is waited
        // for as well, so that the rows are filled when the caller reads them.
        Open(screen, [&] {
            auto g = screen->GetConfigParam("General.General");
            auto s = screen->GetConfigParam("StorageInfo");
            return s && s->ErrorCode() != 0 && g && g->ErrorCode() != 0 &&
                   !StorageInfoProbe(*screen).TotalText().empty();
        });
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        const TableView& table = StorageInfoProbe(*screen).Table();
        // Collects the value texts of section 0 from top to bottom. Each row has to be an
        // MZManageDevCell, as the cast's result is used directly.
        for (int i = 0; i < table.NumberOfRows(0); ++i) {
            auto cell = std::dynamic_pointer_cast<MZManageDevCell>(table.CellForRow(IndexPath{0, i}));
            out.push_back(StorageViewsProbe::Value(*cell).Text());
        }
        return out;
    }
    std::shared_ptr<Screen> screen;
};

// Opens the same screen as device kind 8, which shows three rows and the photo and video
// estimates. The test loads language files, and TearDown calls KIV_InitLanguage again even after a
// failed ASSERT.
class SportsStorageInfoTest : public StorageInfoTest {
    int Kind() const override { return 8; }
    void TearDown() override {
        KIV_InitLanguage("");
        StorageInfoTest::TearDown();
    }
};

TEST(StorageTextsTest, SizesAndDurations) {
    // The input is in megabytes: 1536 / 1024 = 1.50G. A megabyte value is cut, not rounded, so
    // 512.7 gives 512M, and 0.5 turns into kilobytes, 0.5 x 1024 = 512.
    EXPECT_EQ(Screen::changeCapcity(1536), "1.50G");
    EXPECT_EQ(Screen::changeCapcity(512.7f), "512M");
    EXPECT_EQ(Screen::changeCapcity(0.5f), "512.00K");
    // 45 seconds still count as one minute. Whole numbers of units show no decimal, others show
    // one: 5400 / 3600 = 1.5, and 90000 / 86400 = 1.04 appears as 1.0. The year is 365 days of
    // 86400 seconds.
    struct {
        int s;
        std::string text;
    } cases[] = {{45, "1minute"},    {600, "10minute"},    {7200, "2hour"},    {5400, "1.5hour"},
                 {90000, "1.0day2"}, {86400 * 3, "3day2"}, {31536000, "1year"}};
    for (auto& c : cases) {
        std::string want = c.text;
        // The table writes the unit as its text key, which is swapped here for the text in the
        // current language: 1.5hour keeps 1.5 and gets GUI_TS("hour"). The 2 in day2 belongs to
        // the key.
        for (const char* unit : {"minute", "hour", "day2", "year"}) {
            const size_t at = want.find(unit);
            if (at != std::string::npos) want = want.substr(0, at) + GUI::GUI_TS(unit);
        }
        EXPECT_EQ(Screen::getTimeWithSecond(c.s), want) << c.s;
    }
}

TEST_F(StorageInfoTest, SizesOverDisksAndAFormatOfEveryPartition) {
    // In megabytes, the four partitions add up to 3840 (3.75G), the first of each disk to 1024 +
    // 2048 = 3072 (3.00G), the second of each to 512 + 256 = 768, and the free space to 512 + 512
    // = 1024 (1.00G).
    emu->SetConfig("StorageInfo", "[{\"PartNumber\":2,\"Partition\":[" + Part(1024, 512) + "," +
                                      Part(512, 512) + "]},{\"PartNumber\":2,\"Partition\":[" +
                                      Part(2048, 0) + "," + Part(256, 0) + "]}]");
    OpenScreen();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"3.75G", "3.00G", "768M", "1.00G", ""}));
    // The chart covers the first partitions only: 3072 less the 512 still free leaves 2560 used.
    EXPECT_NEAR(StorageViewsProbe::Percent(StorageInfoProbe(*screen).Usage()), 2560.0 / 3072, 1e-4);
    EXPECT_TRUE(StorageInfoProbe(*screen).OverwriteButton().Selected());

    // Formatting takes two confirmations: button 1 of the first alert brings up the second, and
    // button 1 of that starts the requests.
    screen->clean();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), Screen::kFormatAlertTag);
    TopAlert()->PressButton(1);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), Screen::kFormatAgainAlertTag);
    TopAlert()->PressButton(1);
    ASSERT_TRUE(RunUntil([&] { return ProgressHud::Shared().GetKind() == HudKind::Success; }));
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("format_s"));
    const auto got = cmds->StorageRequests();
    ASSERT_EQ(got.size(), 4u);
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].action, "Clear");
        EXPECT_EQ(got[k].type, "Data");
        // Requests go disk by disk: k = 1 is disk 0, partition 1, and k = 2 is disk 1, partition
        // 0.
        EXPECT_EQ(got[k].serialNo, int(k / 2));
        EXPECT_EQ(got[k].partNo, int(k % 2));
    }
    EXPECT_EQ(StorageInfoProbe(*screen).OutstandingFormats(), 0);
    // With nothing used, the free row equals the total, 3840 MB or 3.75G. It read 1.00G before, so
    // the wait cannot end on the old value.
    ASSERT_TRUE(RunUntil([&] { return Rows()[3] == "3.75G"; })) << "the freed space read again";
}

TEST_F(StorageInfoTest, EachTapOnThePairWritesTheChoice) {
    // Every "StorageInfo" answer reads "General.General" again: tap once
    // both of its answers are in.
    int answers = 0;
    // Answers are counted through the log: rfind(..., 0) == 0 tests how the line starts, and the
    // "OverWrite" key marks it as a "General.General" answer.
    SetAppLogSink([&](const std::string& line) {
        if (line.rfind("msg->pObject =", 0) == 0 && line.find("\"OverWrite\"") != std::string::npos)
            ++answers;
    });
    OpenScreen();
    // A tap made before the second answer could be undone when that answer sets the buttons again.
    ASSERT_TRUE(RunUntil([&] { return answers == 2; }));
    SetAppLogSink(nullptr);
    screen->btnStopClicked();
    ASSERT_TRUE(RunUntil([&] { return !ProgressHud::Shared().IsVisible(); }));
    EXPECT_TRUE(StorageInfoProbe(*screen).StopButton().Selected());
    // The parsed tree belongs to the test, and valuestring points into it, so it is freed after
    // the comparison.
    cJSON* stored = StoredJson("General.General");
    EXPECT_STREQ(At(stored, {"OverWrite"})->valuestring, "StopRecord");
    cJSON_Delete(stored);
    screen->btnStopClicked();  // the selected one: flips again
    // The count shows that the second write arrived, the hidden HUD that the screen has finished
    // with it.
    ASSERT_TRUE(RunUntil(
        [&] { return Got(DEVPTL_CONFIG_SET_REQ).size() == 2 && !ProgressHud::Shared().IsVisible(); }));
    EXPECT_TRUE(StorageInfoProbe(*screen).OverwriteButton().Selected());
    EXPECT_EQ(Names(DEVPTL_CONFIG_SET_REQ), (std::vector<std::string>{"General.General", "General.General"}));
}

TEST_F(StorageInfoTest, RefusalsWithoutADiskOrAReadPair) {
    emu->SetConfig("StorageInfo", "[]");
    emu->EraseConfig("StorageGlobal");
    screen = std::make_shared<Screen>();
    // OpenScreen() does not fit here, as it waits for "General.General" and a filled total. The
    // failed read of "StorageGlobal" also ends with a code other than 0, so this wait completes.
    Open(screen, [&] {
        auto g = screen->GetConfigParam("StorageGlobal");
        auto s = screen->GetConfigParam("StorageInfo");
        return s && s->ErrorCode() != 0 && g && g->ErrorCode() != 0;
    });
    const bool before = StorageInfoProbe(*screen).SampleStopButton().Selected();
    // The tap flips the button and, with no pair read to write back, flips it again within the
    // same call, so the state is compared without running the loop.
    screen->btnCirculateClickedSample();
    EXPECT_EQ(StorageInfoProbe(*screen).SampleStopButton().Selected(), before) << "flipped back";
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("set_failure"));

    screen->clean();
    // Both confirmations are asked for even without a disk; the error comes straight after the
    // second.
    TopAlert()->PressButton(1);
    TopAlert()->PressButton(1);
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("format_f"));
    // Lets queued work go out first, or the two checks for no requests could pass too early.
    main.RunUntilIdle();
    EXPECT_TRUE(Got(DEVPTL_DISK_MANAGER_REQ).empty());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
}

// The lines read as sentences of the application's language: the numbers
// and units where each language puts them, words apart in English, run
// together in Chinese.
TEST_F(SportsStorageInfoTest, PicturesAndRecordingTimeThatStillFit) {
    // Seconds are 8 x 300 MB free over the bit rate. 1536 + 256 = 1792 kbit/s divides down to 1
    // Mbit/s, giving 2400 s or 40min; 256 + 256 = 512 gives 4800 s, 1.33 hours, shown as 1.3h.
    struct Case {
        int mainRate, extraRate, origin;
        const char* language;
        std::string photo, video;
    } cases[] = {
        // 8 x (300 / 1)
        {1536, 256, 1, "en.txt", "Can still save 1024 Photos", "Can still record 40min of video"},
        // below 1 Mbit/s: 8 x 300 x 1024 / 512
        {256, 256, 1, "en.txt", "Can still save 1024 Photos", "Can still record 1.3h of video"},
        // one stream: 1024
        {1536, 256, 0, "zh_CN.txt", "\u8fd8\u53ef\u4ee5\u4fdd\u5b581024\u5f20\u56fe\u7247",
         "\u8fd8\u53ef\u4ee5\u5f55\u523640\u5206\u949f\u89c6\u9891"},
        {256, 256, 1, "zh_CN.txt", "\u8fd8\u53ef\u4ee5\u4fdd\u5b581024\u5f20\u56fe\u7247",
         "\u8fd8\u53ef\u4ee5\u5f55\u52361.3\u5c0f\u65f6\u89c6\u9891"},
    };
    emu->SetConfig("StorageInfo",
                   "[{\"PartNumber\":2,\"Partition\":[" + Part(1024, 300) + "," + Part(512, 100) + "]}]");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.mainRate) + "+" +
                     std::to_string(c.extraRate));
        // Language and settings are changed before the screen opens, since it takes its texts and
        // reads its values from then on.
        ASSERT_EQ(KIV_InitLanguage((support::SourcePath("app/bundle/") + c.language).c_str()), 1);
        EditConfig("Simplify.Encode", [&](cJSON* j) {
            cJSON_SetNumberValue(At(j, {"0", "MainFormat", "Video", "BitRate"}), c.mainRate);
            cJSON_SetNumberValue(At(j, {"0", "ExtraFormat", "Video", "BitRate"}), c.extraRate);
        });
        EditConfig("NetWork.SetEnableVideo",
                   [&](cJSON* j) { cJSON_SetNumberValue(At(j, {"Enable"}), c.origin); });
        OpenScreen();
        // OpenScreen() returns once the storage is read; the estimates also need the bit rates,
        // whose answer may come later.
        ASSERT_TRUE(RunUntil(
            [&] { return !StorageViewsProbe::VideoText(StorageInfoProbe(*screen).Usage()).Text().empty(); }));
        // The total is 1024 + 512 = 1536, but the free row counts the first partition alone: 300M,
        // not 400M.
        EXPECT_EQ(Rows(), (std::vector<std::string>{"1.50G", "300M", ""}));
        EXPECT_EQ(StorageViewsProbe::PhotoText(StorageInfoProbe(*screen).Usage()).Text(), c.photo);
        EXPECT_EQ(StorageViewsProbe::VideoText(StorageInfoProbe(*screen).Usage()).Text(), c.video);
        // The screen is closed so that the next case opens a new one, which reads the changed
        // settings.
        ASSERT_TRUE(screen_kit::Press(*screen, StorageInfoProbe(*screen).BackButton()));
        ASSERT_TRUE(Closed());
    }
}

}  // namespace
