// The day views of the file screens on the platform's manual clock: the
// month calendar (weekdays checked against Python's calendar module), the
// record thumbnail strip, and the readers of the calendar answers that the
// device and the cloud directory send.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "api_test_util.h"
#include "app/files/Calendar.h"
#include "app/files/CalendarViewController.h"
#include "app/files/RemoteThumbnail.h"
#include "calendar_kit.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Image.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"
#include "support/screen_kit.h"
#include "tests/support/TreePaths.h"

using namespace platform;

namespace {

std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct Today {
    int year, month, day;
};

Today Now() {
    const time_t t = ::time(nullptr);
    struct tm lt {};
    localtime_r(&t, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
}

class FilesViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override { ProgressHud::Shared().Dismiss(); }

    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// ---- month calendar ----

struct CalendarEvents : CalenderDelegate {
    void scrollViewDidEndScrollYear(int y, int m) override { shown.push_back({y, m}); }
    void dateClickToSearchWithYear(int y, int m, int d) override { chosen.push_back({y, m, d}); }
    void CanenderDelegateCancelBtnClicked() override { ++cancels; }
    std::vector<std::vector<int>> shown, chosen;
    int cancels = 0;
};

using calendar_kit::Cells;
using calendar_kit::ChooseMonth;
using calendar_kit::ChooseYear;
using calendar_kit::DayButton;

TEST_F(FilesViewsTest, WeekdaysAndMonthLengthsMatchPythonsCalendar) {
    // Python: weekday of the first of every month 1999-2031 (Monday 0) and
    // the month's length.
    const std::string table = Shell(
        "python3 -c 'import calendar\n"
        "for y in range(1999, 2032):\n"
        "  for m in range(1, 13):\n"
        "    w, n = calendar.monthrange(y, m); print(y, m, (w + 1) % 7, n)'");
    int checked = 0;
    for (const char* line = table.c_str(); *line;) {
        int y, m, first, days;
        ASSERT_EQ(sscanf(line, "%d %d %d %d", &y, &m, &first, &days), 4);
        EXPECT_EQ(Calendar::FirstWeekday(y, m), first) << y << "-" << m;
        EXPECT_EQ(Calendar::DaysInMonth(y, m), days) << y << "-" << m;
        ++checked;
        line = strchr(line, '\n');
        if (!line) break;
        ++line;
    }
    EXPECT_EQ(checked, 33 * 12);
    EXPECT_EQ(Calendar::DaysInMonth(2100, 2), 28);
    EXPECT_EQ(Calendar::DaysInMonth(2000, 2), 29);
    EXPECT_EQ(Calendar::FirstWeekday(2016, 2), 1);  // a Monday
}

// The weekday header speaks the language of the application's texts, also
// where the phone's preferred language is another one.
TEST_F(FilesViewsTest, WeekdayNamesFollowTheApplicationsTexts) {
    // The year and month titles too: a date's parts, not lengths of time
    // ("2026 years", "12个月").
    struct Case {
        const char* file;
        const char* preferred;
        std::vector<std::string> days;
        std::string year, month;
    } cases[] = {
        {"zh_CN.txt", "en", {"周日", "周一", "周二", "周三", "周四", "周五", "周六"}, "2026年", "12月"},
        {"en.txt", "zh-Hans-CN", {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}, "2026", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(KIV_InitLanguage((support::SourcePath("app/bundle/") + c.file).c_str()), 1);
        UserDefaults::Standard().SetObject("AppleLanguages",
                                           PValue(PValue::Array{PValue(std::string(c.preferred))}));
        auto cal = Calendar::initWithFrame({0, 20, kScreenWidth, kScreenHeight});
        window->AddSubview(cal);
        std::vector<std::string> header;
        for (auto& v : CalendarProbe(*cal).Page(1).Subviews())
            if (auto* l = dynamic_cast<Label*>(v.get())) header.push_back(l->Text());
        EXPECT_EQ(header, c.days);
        EXPECT_EQ(Calendar::YearTitle("2026"), c.year);
        EXPECT_EQ(Calendar::MonthTitle("12"), c.month);
        cal->RemoveFromSuperview();
    }
    KIV_InitLanguage("");
    UserDefaults::Standard().SetObject("AppleLanguages", PValue());
}

TEST_F(FilesViewsTest, MonthPagesCellsAndMarks) {
    auto cal = Calendar::initWithFrame({0, 20, kScreenWidth, kScreenHeight});
    window->AddSubview(cal);
    const Today t = Now();
    const CalendarProbe p(*cal);
    EXPECT_EQ(p.Year(), t.year);
    EXPECT_EQ(p.Month(), t.month);
    EXPECT_EQ(p.Pager().ContentOffset().x, t.month * kScreenWidth);
    EXPECT_EQ(p.YearButton().CurrentTitle(), std::to_string(t.year));

    // A 31-day month beginning on a Saturday (October 2016, 6 rows), a
    // 28-day February beginning on a Sunday (2015, 4 rows), and January of
    // the year after on the last page (a Friday, 6 rows).
    struct Case {
        int year, page, rows, firstTag;
    };
    for (const Case& c : {Case{2016, 10, 6, 3001 - 6}, Case{2015, 2, 4, 3001}, Case{2015, 13, 6, 3001 - 5}}) {
        ASSERT_TRUE(ChooseYear(*cal, c.year));
        ASSERT_EQ(p.PageCount(), 14u);
        EXPECT_EQ(p.Pager().Subviews().size(), 14u) << "earlier pages are gone";
        auto cells = Cells(*cal, c.page);
        ASSERT_EQ(cells.size(), static_cast<size_t>(7 * c.rows)) << c.year << " page " << c.page;
        EXPECT_EQ(cells[0]->Tag(), c.firstTag);
        // Cell k (from 0) at column k % 7, row k / 7, neighbours overlapping by a point.
        const double bw = p.CellWidth();
        const Rect r = cells[8]->Frame();
        EXPECT_DOUBLE_EQ(r.x, 20 + bw - 1);
        EXPECT_DOUBLE_EQ(r.y, 80 + (bw - 5) - 1);
        EXPECT_EQ(p.Page(c.page).Frame().x, c.page * kScreenWidth);
    }

    // Marks compare by value: a January date marks January (page 1), and
    // the next year's January 9 only page 13; another year's date nothing.
    cal->addMark({"2016", "01", "09"});
    cal->setimage(2017, 1, 10);
    cal->setimage(2015, 3, 3);
    ASSERT_TRUE(ChooseYear(*cal, 2016));
    EXPECT_EQ(DayButton(*cal, 1, 9)->CurrentBackgroundImage(), "有录像.png");
    EXPECT_EQ(DayButton(*cal, 1, 10)->CurrentBackgroundImage(), "");
    EXPECT_EQ(DayButton(*cal, 13, 10)->CurrentBackgroundImage(), "有录像.png");
    EXPECT_EQ(DayButton(*cal, 3, 3)->CurrentBackgroundImage(), "");

    // Today: black on white without a mark, white on the today picture with one.
    ASSERT_TRUE(ChooseYear(*cal, t.year));
    Button* today = DayButton(*cal, t.month, t.day);
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->CurrentTitleColor(), Color::Black());
    EXPECT_EQ(today->BackgroundColor(), Color::White());
    cal->setimage(t.year, t.month, t.day);
    cal->reloadCalendar();
    today = DayButton(*cal, t.month, t.day);
    EXPECT_EQ(today->CurrentTitleColor(), Color::White());
    EXPECT_EQ(today->CurrentBackgroundImage(), "当日-有录像.png");
}

TEST_F(FilesViewsTest, PagingListsDaysAndCancel) {
    auto cal = Calendar::initWithFrame({0, 20, kScreenWidth, kScreenHeight});
    window->AddSubview(cal);
    const CalendarProbe p(*cal);
    auto page = [&](int n) { ASSERT_TRUE(calendar_kit::PageTo(*cal, n)); };
    // Show December 2024, then page past it: January 2025 on page 1.
    ASSERT_TRUE(ChooseYear(*cal, 2024));
    ASSERT_TRUE(ChooseMonth(*cal, 12));
    auto events = std::make_shared<CalendarEvents>();
    cal->setDelegate(events);
    page(13);
    EXPECT_EQ(p.Year(), 2025);
    EXPECT_EQ(p.Month(), 1);
    EXPECT_EQ(p.Current(), 1);
    EXPECT_EQ(p.Pager().ContentOffset().x, kScreenWidth);
    EXPECT_EQ(p.YearButton().CurrentTitle(), "2025");
    EXPECT_EQ(p.MonthButton().CurrentTitle(), "1");
    EXPECT_TRUE(ProgressHud::Shared().BlocksTouches()) << "paging waits for the owner's answer";
    // And back: December of the year before on page 12.
    page(0);
    EXPECT_EQ(p.Year(), 2024);
    EXPECT_EQ(p.Month(), 12);
    EXPECT_EQ(p.Current(), 12);
    page(11);
    EXPECT_EQ(p.Month(), 11);
    page(11);  // the same page again: nothing
    EXPECT_EQ(events->shown, (std::vector<std::vector<int>>{{2025, 1}, {2024, 12}, {2024, 11}}));

    // Lists: a year chosen redraws that year; a month moves to its page.
    ASSERT_TRUE(screen_kit::TapIn(*cal, p.YearButton()));
    EXPECT_FALSE(p.YearList().Hidden());
    EXPECT_TRUE(p.MonthList().Hidden());
    EXPECT_FALSE(p.Pager().PagingEnabled());
    ASSERT_TRUE(screen_kit::SelectRowIn(*cal, p.YearList(), 16));  // 2016
    EXPECT_EQ(p.Year(), 2016);
    EXPECT_TRUE(p.YearList().Hidden());
    EXPECT_TRUE(p.Pager().PagingEnabled());
    ASSERT_TRUE(screen_kit::TapIn(*cal, p.MonthButton()));
    ASSERT_TRUE(screen_kit::SelectRowIn(*cal, p.MonthList(), 1));  // February
    EXPECT_EQ(p.Month(), 2);
    EXPECT_EQ(p.Current(), 2);
    EXPECT_EQ(p.Pager().ContentOffset().x, 2 * kScreenWidth);
    EXPECT_EQ(events->shown.back(), (std::vector<int>{2016, 2}));

    // A year past the list's end (paged into from December of its last
    // year) never scrolls it to a row it lacks.
    ASSERT_TRUE(ChooseYear(*cal, Calendar::kLastYear));
    ASSERT_TRUE(ChooseMonth(*cal, 12));
    page(13);
    ASSERT_EQ(p.Year(), Calendar::kLastYear + 1);
    ASSERT_TRUE(screen_kit::TapIn(*cal, p.YearButton()));
    const double maxOffset = p.YearList().ContentHeight() - p.YearList().Bounds().height;
    EXPECT_LE(p.YearList().ContentOffset().y, maxOffset);
    // A tap on the page closes the list.
    ASSERT_TRUE(screen_kit::TapIn(*cal, p.Pager()));
    EXPECT_TRUE(p.YearList().Hidden());

    // A day of the shown month; cancel.
    ASSERT_TRUE(ChooseYear(*cal, 2016));
    ASSERT_TRUE(ChooseMonth(*cal, 2));
    Button* d29 = DayButton(*cal, 2, 29);
    ASSERT_NE(d29, nullptr);
    d29->SendActions(kTouchUpInside);
    EXPECT_EQ(events->chosen, (std::vector<std::vector<int>>{{2016, 2, 29}}));
    ASSERT_TRUE(screen_kit::TapIn(*cal, p.CancelButton()));
    EXPECT_EQ(events->cancels, 1);
}

// ---- calendar answers ----

TEST(CalendarMarksTest, MaskDaysOfTheMonth) {
    struct Case {
        const char* json;
        int days;
        std::vector<int> marked;
    };
    const Case cases[] = {
        {R"({"Name":"OPSCalendar","Ret":100,"OPSCalendar":{"Mask":5}})", 31, {1, 3}},
        // Bits past the month's length are not days.
        {R"({"Ret":100,"OPSCalendar":{"Mask":3087007744}})", 28, {28}},
        {R"({"Ret":100,"OPSCalendar":{"Mask":4294967295}})", 31, {}},  // filled below
        {R"({"Ret":102,"OPSCalendar":{"Mask":5}})", 31, {}},
        {R"({"Ret":100})", 31, {}},
        {"not json", 31, {}},
        {nullptr, 31, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> want = c.marked;
        if (c.json && strstr(c.json, "4294967295"))
            for (int d = 1; d <= 31; ++d) want.push_back(d);
        EXPECT_EQ(CalendarMarks::MaskDays(c.json, c.days), want) << (c.json ? c.json : "null");
    }
}

TEST(CalendarMarksTest, CloudDatesWithinTheRecord) {
    std::string rec(CalendarViewController::kCloudRecordSize, '\0');
    auto put = [&](int i, const char* date) { memcpy(&rec[44 + 16 * i], date, strlen(date)); };
    auto count = [&](int32_t n) { memcpy(&rec[40], &n, 4); };
    put(0, "2024-03-05");
    put(1, "2024-04-17");
    put(2, "2023-12-31");
    count(3);
    using Dates = std::vector<std::vector<std::string>>;
    EXPECT_EQ(CalendarMarks::CloudDates(rec.data(), rec.size()),
              (Dates{{"2024", "03", "05"}, {"2024", "04", "17"}, {"2023", "12", "31"}}));
    // A 12-byte date text without its terminator stays within its entry.
    memcpy(&rec[44], "2024-03-0512", 12);
    memcpy(&rec[44 + 12], "\x01\0\0\0", 4);
    EXPECT_EQ(CalendarMarks::CloudDates(rec.data(), rec.size()).at(0),
              (std::vector<std::string>{"2024", "03", "0512"}));
    // Counts past 128 entries or the record's end, or below 0.
    count(1000);
    EXPECT_EQ(CalendarMarks::CloudDates(rec.data(), rec.size()).size(), 128u);
    EXPECT_EQ(CalendarMarks::CloudDates(rec.data(), 44 + 16 * 2 + 5).size(), 2u);
    count(-4);
    EXPECT_TRUE(CalendarMarks::CloudDates(rec.data(), rec.size()).empty());
    EXPECT_TRUE(CalendarMarks::CloudDates(rec.data(), 43).empty());
    EXPECT_TRUE(CalendarMarks::CloudDates(nullptr, 0).empty());
}

TEST(CalendarMarksTest, RequestTextPutsTheMonthFirst) {
    EXPECT_EQ(CalendarViewController::RequestText(2024, 3, false),
              "{ \"Name\" : \"OPSCalendar\", \"OPSCalendar\" : { \"Event\" : \"*\", \"FileType\" : \"h264\", "
              "\"Month\" : 3, \"Rev\" : \"\", \"Year\" : 2024 },\"SessionID\" : \"0x00000001\" }");
    EXPECT_NE(CalendarViewController::RequestText(2024, 3, true).find("\"FileType\" : \"jpg\""),
              std::string::npos);
}

// ---- thumbnail strip ----

std::shared_ptr<ThumbnailList> Entries(int n) {
    auto list = std::make_shared<ThumbnailList>();
    for (int i = 0; i < n; ++i) {
        auto e = std::make_shared<ThumbnailInfo>();
        e->startTime = 3600 + 600 * i;
        e->recordInfo = std::make_shared<RecordInfo>();
        e->recordInfo->timeBegin = {2024, 3, 5, 0, 1, 10 * i, 0, 0};
        list->push_back(e);
    }
    return list;
}

struct StripEvents {
    std::vector<std::vector<int>> begins, finals;
    std::vector<int> taps, plays;
    RemoteThumbnail::Callbacks Callbacks() {
        RemoteThumbnail::Callbacks cb;
        cb.scrollBegan = [this](int f, int c) { begins.push_back({f, c}); };
        cb.settled = [this](int t, int f, int c) { finals.push_back({t, f, c}); };
        cb.tapped = [this](int t) { taps.push_back(t); };
        cb.play = [this](int t) { plays.push_back(t); };
        return cb;
    }
};

// The strip's scroll view as its view tree holds it.
ScrollView& Scroller(RemoteThumbnail& strip) {
    return *screen_kit::FindIn<ScrollView>(strip, RemoteThumbnailProbe(strip).Scroller());
}

TEST_F(FilesViewsTest, StripIndexWindowAndGeometry) {
    EXPECT_EQ(RemoteThumbnail::ShowMaxCountFor(320), 4);
    EXPECT_EQ(RemoteThumbnail::ShowMaxCountFor(375), 6);
    EXPECT_EQ(RemoteThumbnail::ShowMaxCountFor(414), 6);
    auto strip = RemoteThumbnail::initWithFrame({0, 300, kScreenWidth, RemoteThumbnail::kStripHeight});
    window->AddSubview(strip);
    EXPECT_EQ(RemoteThumbnailProbe(*strip).ShowMaxCount(), 4);
    EXPECT_EQ(RemoteThumbnailProbe(*strip).LastIndex(), -1);
    auto five = Entries(5);
    strip->setFileArrayData(five);
    EXPECT_EQ(RemoteThumbnailProbe(*strip).List(), five) << "the owner's list is kept";
    for (auto [offset, index] : {std::pair{330.0, 3}, {600.0, 4}, {-20.0, 0}, {549.0, 4}, {109.0, 0}}) {
        Scroller(*strip).SetContentOffset({offset, 0});
        EXPECT_EQ(strip->getSelectedIndex(), index) << offset;
    }
    const Size content = Scroller(*strip).ContentSize();
    EXPECT_EQ(content.width, 5 * 110 + kScreenWidth);
    EXPECT_EQ(content.height, 76.25);
    View* pic = Scroller(*strip).ViewWithTag(1002);
    ASSERT_NE(pic, nullptr);
    const Rect r = pic->Frame();
    EXPECT_EQ(r.x, kScreenWidth / 2 + 5 + 220);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 56.25);
    ASSERT_NE(pic->ViewWithTag(10000), nullptr);
    EXPECT_TRUE(pic->ViewWithTag(10000)->Hidden());

    // Windows at a width of 375 over 20 entries.
    auto wide = RemoteThumbnail::initWithFrame({0, 300, 375, RemoteThumbnail::kStripHeight}, {}, 375);
    EXPECT_EQ(RemoteThumbnailProbe(*wide).ShowMaxCount(), 6);
    wide->setFileArrayData(Entries(20));
    for (auto [index, first, count] : {std::tuple{1, 0, 6}, {10, 7, 6}, {18, 15, 5}}) {
        const auto w = wide->WindowFor(index);
        EXPECT_EQ(w.first, first) << index;
        EXPECT_EQ(w.count, count) << index;
    }
}

TEST_F(FilesViewsTest, StripRebuildTapsDragsAndSettling) {
    StripEvents ev;
    auto strip =
        RemoteThumbnail::initWithFrame({0, 300, kScreenWidth, RemoteThumbnail::kStripHeight}, ev.Callbacks());
    window->AddSubview(strip);
    // Pictures: a stored thumbnail of 01:10:00, "bg3.png" for the others.
    Image img(4, 4);
    const std::string stored = RemoteThumbnail::getPressPath() + "/01:10:00Press.jpg";
    ASSERT_TRUE(WriteFileAtomically(stored, EncodePng(img).value()));
    EXPECT_EQ(RemoteThumbnail::getCaptureImagePath(nullptr),
              RemoteThumbnail::getPressPath() + "/00:00:00Press.jpg");

    auto list = Entries(5);
    strip->setFileArrayData(list);
    EXPECT_EQ(ev.plays, (std::vector<int>{3600 + 2400})) << "new data plays the last entry";
    EXPECT_EQ(Scroller(*strip).ContentOffset().x, 4 * 110 + 55);
    EXPECT_EQ(dynamic_cast<ImageView*>(Scroller(*strip).ViewWithTag(1001))->Image(), stored);
    EXPECT_EQ(dynamic_cast<ImageView*>(Scroller(*strip).ViewWithTag(1000))->Image(), "bg3.png");
    // Setting the same list again keeps the owner's entries.
    strip->setFileArrayData(list);
    EXPECT_EQ(list->size(), 5u);
    EXPECT_EQ(Scroller(*strip).Subviews().size(), 5u);

    // A tap centres the picture, shows its play button only, and tells the
    // image callback alone.
    ASSERT_NE(Scroller(*strip).ViewWithTag(1001), nullptr);
    Scroller(*strip).ViewWithTag(1001)->Tap({50, 28});
    main.Clock().Advance(400);
    main.RunUntilIdle();
    EXPECT_EQ(ev.taps, (std::vector<int>{4200}));
    EXPECT_TRUE(ev.finals.empty());
    EXPECT_EQ(RemoteThumbnailProbe(*strip).LastIndex(), -1);
    EXPECT_EQ(Scroller(*strip).ContentOffset().x, 110 + 55);
    EXPECT_FALSE(Scroller(*strip).ViewWithTag(1001)->ViewWithTag(10000)->Hidden());
    EXPECT_TRUE(Scroller(*strip).ViewWithTag(1004)->ViewWithTag(10000)->Hidden());
    // Its play button: hidden again, and the play callback.
    auto* play = dynamic_cast<Control*>(Scroller(*strip).ViewWithTag(1001)->ViewWithTag(10000));
    play->SendActions(kTouchUpInside);
    EXPECT_TRUE(play->Hidden());
    EXPECT_EQ(ev.plays.back(), 4200);

    // A finger drags to index 3 and lifts: the window on the way down, then
    // after settling the snap to index 3 and one report; settling there
    // again reports nothing.
    const Point at = strip->ConvertToWindow({160, 40});
    auto dragTo = [&](double dx) {
        DeliverTouchPath({at, {at.x - dx / 2, at.y}, {at.x - dx, at.y}});
        for (int step = 0; step < 2; ++step) {  // the deceleration, then the snap
            main.Clock().Advance(400);
            main.RunUntilIdle();
        }
    };
    dragTo(220);
    EXPECT_EQ(ev.begins, (std::vector<std::vector<int>>{{0, 4}}));
    ASSERT_EQ(ev.finals.size(), 1u);
    EXPECT_EQ(ev.finals[0], (std::vector<int>{3600 + 1800, 1, 4}));
    EXPECT_EQ(Scroller(*strip).ContentOffset().x, 3 * 110 + 55);
    EXPECT_FALSE(Scroller(*strip).ViewWithTag(1003)->ViewWithTag(10000)->Hidden());
    dragTo(20);
    EXPECT_EQ(ev.finals.size(), 1u);
    // The last index survives a rebuild: settling on it reports nothing.
    strip->setFileArrayData(Entries(5));
    Scroller(*strip).SetContentOffset({3 * 110 + 55, 0});
    strip->DidEndDecelerating(Scroller(*strip));
    EXPECT_EQ(ev.finals.size(), 1u);

    // refreshPictureAtIndexRow outside the list changes nothing; an empty
    // strip reports the window (0, 0) and settles without a report.
    strip->refreshPictureAtIndexRow(5);
    strip->refreshPictureAtIndexRow(-1);
    strip->setFileArrayData(std::make_shared<ThumbnailList>());
    strip->WillBeginDragging(Scroller(*strip));
    EXPECT_EQ(ev.begins.back(), (std::vector<int>{0, 0}));
    strip->DidEndDragging(Scroller(*strip), false);
    main.Clock().Advance(400);
    main.RunUntilIdle();
    EXPECT_EQ(ev.finals.size(), 1u);
}

}  // namespace
