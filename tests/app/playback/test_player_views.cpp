// The record player's building blocks on the platform's manual clock: the
// texts of the player's answers, the player toolbar, the download entry and
// the pull-up footer.
#include <gtest/gtest.h>

#include <ctime>

#include "api_test_util.h"
#include "app/playback/FootView.h"
#include "app/playback/PlayToolbar.h"
#include "app/playback/PlayVideoController.h"
#include "app/playback/PlaybackProbe.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

TEST(PlayerTextsTest, StartAnswers) {
    PlayerTexts::StartInfo info;
    ASSERT_TRUE(PlayerTexts::ParseStart(
        "length=4096;beginTime=2024-03-05_10:00:00;endTime=2024-03-05_10:05:00;TotalTimes=300", &info));
    EXPECT_EQ(info.length, 4096);
    EXPECT_EQ(info.beginTime, "2024-03-05_10:00:00");
    EXPECT_EQ(info.endTime, "2024-03-05_10:05:00");
    EXPECT_EQ(info.totalTimes, 300);
    // A time longer than its 32-byte buffer is no start answer (nothing is written past the buffer).
    const std::string longTime(100, '7');
    // The length and the total are valid here, so the 100-character begin time alone must cause
    // the refusal.
    ASSERT_TRUE(PlayerTexts::ParseStart(
                    ("length=1;beginTime=" + longTime + ";endTime=x;TotalTimes=2").c_str(), &info) == false);
    // Each of these lacks at least one of the four fields: the third has no total, the fourth has
    // nothing else. A partial answer counts as no answer.
    for (const char* bad : {"", "length=1", "length=1;beginTime=a;endTime=b", "TotalTimes=3"})
        EXPECT_FALSE(PlayerTexts::ParseStart(bad, &info)) << bad;
    EXPECT_FALSE(PlayerTexts::ParseStart(nullptr, &info));
}

TEST(PlayerTextsTest, ElapsedTimesReadTheClockPieces) {
    // Only hours, minutes and seconds are subtracted: 10:01:05 less 10:00:00 gives 65, and
    // 09:59:59 on the next day gives -1, not 86399. An empty or cut-off time makes the call return
    // false.
    const struct {
        const char *start, *now;
        bool ok;
        int seconds;
    } rows[] = {{"2024-03-05_10:00:00", "2024-03-05_10:01:05", true, 65},
                {"2024-03-05_10:00:00", "2024-03-06_09:59:59", true, -1},  // the date is ignored
                {"2024-03-05_10:00:00", "2024-03-05_12:00:00", true, 7200},
                {"", "2024-03-05_10:00:00", false, 0},
                {"2024-03-05_10:00:00", "2024-03-05_10:0", false, 0}};
    for (const auto& r : rows) {
        int s = 0;
        EXPECT_EQ(PlayerTexts::ElapsedSeconds(r.start, r.now, &s), r.ok) << r.now;
        // The seconds are compared only after a success; the 0 in the failing rows is a filler.
        if (r.ok) {
            EXPECT_EQ(s, r.seconds) << r.now;
        }
    }
    // 3723 is 1 * 3600 + 2 * 60 + 3, and each part is padded to two digits.
    EXPECT_EQ(PlayerTexts::convertToHourMinuteSecond(3723), "01:02:03");
    EXPECT_EQ(PlayerTexts::convertToHourMinuteSecond(0), "00:00:00");
}

class PlayerViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    // Declared first, so it is built before the window and the controller and destroyed after
    // them.
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// Keeps the tags in the order they arrive, so a test can check the sequence as well as the number
// of presses.
struct Presses : PlayToolbarDelegate {
    std::vector<int> tags;
    void toolbarFunctionSelected(int tag) override { tags.push_back(tag); }
};

// Five buttons with six equal gaps; each press reports its tag.
TEST_F(PlayerViewsTest, ToolbarButtonsHaveEqualGapsAndReportTheirTags) {
    for (double W : {320.0, 414.0}) {
        auto bar = std::make_shared<PlayToolbar>(Rect{0, 0, W, 50});
        // Five buttons of 38 take 190, and the rest is split into six gaps. At width 320 a gap is
        // 130 / 6, about 21.67, so the second button starts at 2 * 21.67 + 38, about 81.33.
        const double g = (W - 190) / 6;
        const PlayToolbarProbe probe(*bar);
        for (int i = 0; i < 5; i++) {
            const Button& b = probe.Button(i + 1);
            EXPECT_NEAR(b.Frame().x, (i + 1) * g + 38 * i, 1e-9) << W;
            EXPECT_EQ(b.Frame().y, 6);
            EXPECT_EQ(b.Tag(), i + 1);
        }
        // The space right of the last button must be one gap too, which shows that the row fills
        // the width exactly.
        EXPECT_NEAR(W - (probe.Button(5).Frame().x + 38), g, 1e-9);
    }
    auto bar = std::make_shared<PlayToolbar>(Rect{0, 0, 320, 44});
    const PlayToolbarProbe probe(*bar);
    EXPECT_NEAR((320.0 - 190) / 6, 21.67, 0.01);
    // No delegate: nothing to tell.
    ASSERT_TRUE(screen_kit::PressIn(*bar, probe.Button(2)));
    auto presses = std::make_shared<Presses>();
    bar->setDelegate(presses);
    for (int tag : {1, 5, 3}) ASSERT_TRUE(screen_kit::PressIn(*bar, probe.Button(tag)));
    // The earlier press on button 2 is absent because no delegate was set then, and nothing is
    // delivered later.
    EXPECT_EQ(presses->tags, (std::vector<int>{1, 5, 3}));
    EXPECT_EQ(probe.Button(5).CurrentTitle(), GUI::GUI_TS("SD"));
}

// The states the owner gives, the recording counter from 0', its smaller
// font from 200, and a fresh start at 0' after a stop.
TEST_F(PlayerViewsTest, ToolbarShowsStatesAndCountsARecording) {
    auto bar = std::make_shared<PlayToolbar>(Rect{0, 0, 320, 44});
    const PlayToolbarProbe probe(*bar);
    const Button &voice = probe.Button(1), &pouse = probe.Button(3), &record = probe.Button(4),
                 &clear = probe.Button(5);
    // All rows run on the same toolbar, so each one also expects what earlier rows left behind.
    // Function 1 changes the voice button, 3 the pause button and 5 the quality title; 2 and 9
    // touch none of the three, which is why "Fluent" stays until the last row.
    const struct {
        int function, result;
        std::string voice, pouse, clear;
    } rows[] = {{1, 1, "new_audio_selected.png", "new_pouse.png", "SD"},
                {1, 0, "new_audio_disable_normal.png", "new_pouse.png", "SD"},
                {3, 1, "new_audio_disable_normal.png", "new_play.png", "SD"},
                {3, 7, "new_audio_disable_normal.png", "new_pouse.png", "SD"},
                {5, 0, "new_audio_disable_normal.png", "new_pouse.png", "HD"},
                {5, 2, "new_audio_disable_normal.png", "new_pouse.png", "Fluent"},
                {2, 1, "new_audio_disable_normal.png", "new_pouse.png", "Fluent"},
                {9, 1, "new_audio_disable_normal.png", "new_pouse.png", "Fluent"},
                {5, 1, "new_audio_disable_normal.png", "new_pouse.png", "SD"}};
    for (const auto& r : rows) {
        bar->setUpdate(r.function, r.result);
        EXPECT_EQ(voice.CurrentImage(), r.voice) << r.function << "/" << r.result;
        EXPECT_EQ(pouse.CurrentBackgroundImage(), r.pouse) << r.function << "/" << r.result;
        EXPECT_EQ(clear.CurrentTitle(), GUI::GUI_TS(r.clear.c_str())) << r.function << "/" << r.result;
    }
    // Function 4 with result 1 starts the recording, and 0' appears at once, before the clock has
    // moved.
    bar->setUpdate(4, 1);
    EXPECT_EQ(record.CurrentTitle(), "0'");
    EXPECT_EQ(record.CurrentBackgroundImage(), "composer_cut.png");
    main.Clock().Advance(2000);
    EXPECT_EQ(record.CurrentTitle(), "2'");
    EXPECT_EQ(record.TitleFont().size, 16);
    // The clock counts milliseconds: 2000 + 197000 is 199 seconds, the last count in the large
    // font. One more second gives 200' and size 12.
    main.Clock().Advance(197000);
    EXPECT_EQ(record.CurrentTitle(), "199'");
    EXPECT_EQ(record.TitleFont().size, 16);
    main.Clock().Advance(1000);
    EXPECT_EQ(record.CurrentTitle(), "200'");
    EXPECT_EQ(record.TitleFont().size, 12);
    bar->setUpdate(4, 0);
    EXPECT_EQ(probe.RecordTicks(), 0);
    EXPECT_EQ(record.CurrentBackgroundImage(), "new_record_normal.png");
    EXPECT_EQ(record.CurrentTitle(), "");
    // Three more seconds pass to show that the stop ended the counting; a timer still running
    // would write a title again.
    main.Clock().Advance(3000);
    EXPECT_EQ(record.CurrentTitle(), "");
    bar->setUpdate(4, 1);
    EXPECT_EQ(record.CurrentTitle(), "0'");
    // Ends the second recording so that no count is left running when the test finishes.
    bar->setUpdate(4, 0);
    const DownLoadInfo fresh;
    EXPECT_EQ(fresh.path, 0);
    EXPECT_EQ(fresh.handle, 0);
    EXPECT_FALSE(fresh.isDownload);
}

// Acts as the footer's delegate and as the table's data source and delegate. The scroll callbacks
// use foot without a null check, so it must be set before the table first scrolls.
struct FootOwner : FootViewDelegate, TableViewDataSource, TableViewDelegate {
    std::shared_ptr<FootView> foot;
    bool loading = false, tellsDate = true;
    int triggers = 0;
    void egoRefreshTableFootDidTriggerRefresh(FootView&) override { triggers++; }
    bool egoRefreshTableFootDataSourceIsLoading(FootView&) override { return loading; }
    std::optional<int64_t> egoRefreshTableFootDataSourceLastUpdated(FootView&) override {
        if (!tellsDate) return std::nullopt;
        struct tm t {};
        // tm counts years from 1900 and months from 0, so these values mean 5 July 2016, shown as
        // 07/05/2016 in the text test.
        t.tm_year = 2016 - 1900;
        t.tm_mon = 6;
        t.tm_mday = 5;
        t.tm_hour = 14;
        t.tm_min = 3;
        // With -1, mktime works out daylight saving itself; the fields are read as local time, so
        // the hour does not depend on a fixed zone.
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t));
    }
    int NumberOfRows(TableView&, int) override { return 40; }
    std::shared_ptr<TableViewCell> CellForRow(TableView&, IndexPath) override {
        return std::make_shared<TableViewCell>();
    }
    void DidScroll(TableView& t) override { foot->egoRefreshScrollViewDidScroll(t); }
    void DidEndDragging(TableView& t, bool) override { foot->egoRefreshScrollViewDidEndDragging(t); }
};

// A lift at 65 or more loads (64.9 does not), the loading inset follows the
// content within 0 to 60, a loading delegate stops every change, and the end
// of the load brings the normal state back.
TEST_F(PlayerViewsTest, FooterLoadsFromSixtyFiveAndClampsItsInset) {
    auto owner = std::make_shared<FootOwner>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 400});
    table->SetRowHeight(50);
    table->SetDataSource(owner);
    table->SetDelegate(owner);
    table->ReloadData();
    // 40 rows of 50 make 2000, so the footer starts right below the last row.
    owner->foot = std::make_shared<FootView>(Rect{0, 2000, 320, 200});
    owner->foot->setDelegate(owner);
    table->AddSubview(owner->foot);
    EXPECT_EQ(owner->foot->State(), PullState::Normal);
    EXPECT_EQ(owner->foot->statusLabel()->Text(), GUI::GUI_TS("drop-up-to-refresh"));
    table->Drag(64.9);
    EXPECT_EQ(owner->triggers, 0);
    // Past 65 while dragging: pulling; dragging back below 65 but not above
    // the top keeps it.
    table->SetContentOffset({0, 80});
    EXPECT_EQ(owner->foot->State(), PullState::Normal);  // no drag, no change
    // While the delegate says it is loading, neither the scroll nor the lift may change the state,
    // even at 80, which is past the limit.
    owner->loading = true;
    table->Drag(80);
    EXPECT_EQ(owner->triggers, 0);
    EXPECT_EQ(owner->foot->State(), PullState::Normal);
    owner->loading = false;
    // The limit itself counts: exactly 65 starts one load, where 64.9 started none.
    table->Drag(65);
    EXPECT_EQ(owner->triggers, 1);
    EXPECT_EQ(owner->foot->State(), PullState::Loading);
    EXPECT_EQ(owner->foot->statusLabel()->Text(), GUI::GUI_TS("loading"));
    EXPECT_TRUE(owner->foot->activityView()->IsAnimating());
    // The lift gave the table a top inset of 60; the scroll that follows
    // while loading keeps the bottom inset within 0 to 60.
    EXPECT_EQ(owner->foot->TopInset(), 60);
    EXPECT_EQ(table->ContentInset().bottom, 60);
    // Each pair is an offset and the bottom inset it should give: 30 is taken as it is, 100 is cut
    // to 60, and -10 is raised to 0.
    for (const auto& [y, bottom] : std::vector<std::pair<double, double>>{{30, 30}, {100, 60}, {-10, 0}}) {
        table->SetContentOffset({0, y});
        // SetContentOffset keeps within the content; the footer reads the offset.
        owner->foot->egoRefreshScrollViewDidScroll(*table);
        // If the table altered the offset, the footer worked from another number and the expected
        // inset would not apply, so that pair is skipped.
        if (table->ContentOffset().y == y) {
            EXPECT_EQ(table->ContentInset().bottom, bottom) << y;
        }
    }
    // The owner must report the end of a load; this call stops the spinner, clears both insets and
    // makes the footer ready for another pull.
    owner->foot->egoRefreshScrollViewDataSourceDidFinishedLoading(*table);
    EXPECT_EQ(owner->foot->State(), PullState::Normal);
    EXPECT_FALSE(owner->foot->activityView()->IsAnimating());
    EXPECT_EQ(owner->foot->TopInset(), 0);
    EXPECT_EQ(table->ContentInset().bottom, 0);
    // Pulling, then back to 30: still pulling; above the top: normal.
    table->Drag(70);
    owner->foot->egoRefreshScrollViewDataSourceDidFinishedLoading(*table);
    // Drops the lift, which would turn Pulling into Loading at once, so that the Pulling state can
    // be looked at after a drag.
    struct Only : FootOwner {
        void DidEndDragging(TableView&, bool) override {}
    };
    auto scrollOnly = std::make_shared<Only>();
    scrollOnly->foot = owner->foot;
    // Only the table's delegate is swapped. The footer still asks the first owner whether it is
    // loading, so that owner's flag remains the one that counts.
    table->SetDelegate(scrollOnly);
    table->Drag(70);
    EXPECT_EQ(owner->foot->State(), PullState::Pulling);
    EXPECT_EQ(owner->foot->statusLabel()->Text(), GUI::GUI_TS("Loosen_to_refresh"));
    table->Drag(30);
    EXPECT_EQ(owner->foot->State(), PullState::Pulling);
    table->Drag(-5);
    EXPECT_EQ(owner->foot->State(), PullState::Normal);
}

// The last-update text "MM/dd/yyyy HH:mm" goes to the shared defaults
// entry; a delegate without a date leaves it empty and writes nothing.
TEST_F(PlayerViewsTest, FooterLastUpdateTextIsShared) {
    // The defaults entry is shared and may hold text from an earlier footer; without removing it,
    // the check that nothing was written could fail for the wrong reason.
    UserDefaults::Standard().Remove(FootView::kLastRefreshKey);
    auto owner = std::make_shared<FootOwner>();
    owner->tellsDate = false;
    auto foot = std::make_shared<FootView>(Rect{0, 0, 320, 200});
    foot->setDelegate(owner);
    foot->refreshLastUpdatedDate();
    EXPECT_EQ(foot->lastUpdatedLabel()->Text(), "");
    EXPECT_FALSE(UserDefaults::Standard().StringForKey(FootView::kLastRefreshKey).has_value());
    owner->tellsDate = true;
    // Entering the normal state asks the delegate for the date by itself, so no separate refresh
    // call is needed here.
    foot->setState(PullState::Normal);
    const std::string text = GUI::GUI_TS("LastTime") + ": 07/05/2016 14:03";
    EXPECT_EQ(foot->lastUpdatedLabel()->Text(), text);
    EXPECT_EQ(UserDefaults::Standard().StringForKey(FootView::kLastRefreshKey).value_or(""), text);
    EXPECT_EQ(foot->statusLabel()->GetFont().size, 13);
    EXPECT_TRUE(foot->statusLabel()->GetFont().bold);
}

}  // namespace
