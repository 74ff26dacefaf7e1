// The playback screen's building blocks on the platform's manual clock: the
// day slots made from the three kinds of search answer, the time ruler's
// drawing, the record time bar's stretches, the help pager and the render
// view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "api_test_util.h"
#include "app/playback/CoverView.h"
#include "app/playback/DisplayView.h"
#include "app/playback/MyProgressView.h"
#include "app/playback/PlaybackProbe.h"
#include "app/playback/PlaybackTool.h"
#include "app/playback/RecordSlots.h"
#include "app/playback/RecordTimeBar.h"
#include "app/playback/RemoteScrollerVC.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "support/screen_kit.h"
#include "tests/support/TreePaths.h"

using namespace platform;
using namespace RecordSlots;

namespace {

// Takes begin and end as seconds of the day and splits them into hour, minute and second on a
// fixed date: 36930 becomes 10:15:30. Nothing is range-checked, so 86400 would give hour 24.
RecordInfo Record(const std::string& name, int b, int e) {
    RecordInfo r;
    r.fileName = name;
    r.timeBegin = {2024, 3, 1, 0, b / 3600, b / 60 % 60, b % 60, 0};
    r.timeEnd = {2024, 3, 1, 0, e / 3600, e / 60 % 60, e % 60, 0};
    return r;
}

// Returns the indexes of the slots that hold a record. With one slot a minute an index is also the
// minute of the day, so 615 stands for 10:15; type 0 means nothing was recorded.
std::vector<int> Marked(const std::vector<VIDEO_CONTENT>& slots) {
    std::vector<int> out;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].type != 0) out.push_back(static_cast<int>(i));
    return out;
}

TEST(RecordSlotsTest, FileNamesGiveKinds) {
    // The last two rows fix the precedence when a name carries two tags: [R] wins over an earlier
    // [A], and [H] over an earlier [M], so position in the name does not decide. A name without a
    // known tag gets kind 5, not 0, because 0 would leave its minutes unmarked.
    const std::pair<const char*, int> cases[] = {{"/a/10.00.00-10.10.00[R][@1][0].h264", 1},
                                                 {"x[H]", 4},
                                                 {"x[A]", 2},
                                                 {"x[M]", 3},
                                                 {"x", 5},
                                                 {"x[A][R]", 1},
                                                 {"x[M][H]", 4}};
    for (const auto& [name, kind] : cases) EXPECT_EQ(KindOfFileName(name), kind) << name;
}

// 10:15:30-10:45:10 marks 10:15 to 10:45; a minute touched by two records
// takes the first record's kind.
TEST(RecordSlotsTest, RecordsMarkTheMinutesTheyOverlap) {
    // The first record runs 10:15:30 to 10:45:10 and the second 10:45:00 to 10:50:00, so both
    // touch minute 645, which keeps kind 2 from the first. The second ends exactly on 39000 = 650
    // * 60 and slot 650 is still marked: the end's minute counts here, unlike with cloud items.
    const auto slots = SlotsFromRecords({Record("a[A]", 36930, 38710), Record("b[R]", 38700, 39000)});
    ASSERT_EQ(slots.size(), 1440u);
    EXPECT_EQ(slots[615].type, 2);
    EXPECT_EQ(slots[645].type, 2);
    EXPECT_EQ(slots[646].type, 1);
    EXPECT_EQ(slots[650].type, 1);
    EXPECT_EQ(slots[614].type, 0);
    // The outermost marks show that nothing is set before the first record or after the second.
    EXPECT_EQ(Marked(slots).front(), 615);
    EXPECT_EQ(Marked(slots).back(), 650);
    // Each slot carries its own bounds in seconds: slot 100 covers 100 * 60 = 6000 to 6060.
    EXPECT_EQ(slots[100].start, 6000);
    EXPECT_EQ(slots[100].end, 6060);
    EXPECT_EQ(LastRecordedSlot(slots), 650);
    // A device's hours far out of range are read without overflow.
    RecordInfo odd = Record("x[R]", 0, 0);
    // This hour times 3600 does not fit in 32 bits, and signed overflow is undefined in C++, so
    // the conversion has to hold or widen the value. A record at such a time must mark no minute.
    odd.timeBegin.hour = -1044266559;
    odd.timeEnd.hour = -1044266559;
    EXPECT_TRUE(Marked(SlotsFromRecords({odd})).empty());
    // A day without records answers -1, since 0 is a real slot, the minute from 00:00.
    EXPECT_EQ(LastRecordedSlot(EmptyDay()), -1);
}

// Records are read as far as the payload holds whole ones.
TEST(RecordSlotsTest, FileDataIsReadWithinItsLength) {
    // The array is zeroed first, so the second entry, which gets only a name, has zero times and
    // size.
    D264_AVI_FILE_DATA f[2]{};
    snprintf(f[0].sFileName, sizeof f[0].sFileName, "one[H]");
    f[0].size = 77;
    f[0].stBeginTime = {2024, 3, 1, 0, 1, 2, 3, 0};
    snprintf(f[1].sFileName, sizeof f[1].sFileName, "two");
    // The count claims five records but the payload holds two; the byte length must win, or the
    // reader would run past the array.
    auto got = RecordsFromFileData(f, sizeof f, 5);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].fileName, "one[H]");
    EXPECT_EQ(got[0].fileSize, 77);
    // 01:02:03 is 3600 + 120 + 3 = 3723.
    EXPECT_EQ(SecondOfDay(got[0].timeBegin), 3723);
    // One byte short of two records: the cut-off second one is dropped whole, although the count
    // of 2 would allow it.
    EXPECT_EQ(RecordsFromFileData(f, sizeof f - 1, 2).size(), 1u);
    EXPECT_TRUE(RecordsFromFileData(nullptr, 0, 3).empty());
}

TEST(RecordSlotsTest, MinuteMapCodesBecomeKinds) {
    // The index is the map's four-bit code and the value the slot kind. Codes 0 to 3 keep their
    // number, 5 becomes kind 4, and 4 and everything from 6 up fall back to kind 1.
    const int want[] = {0, 1, 2, 3, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int code = 0; code < 16; ++code) EXPECT_EQ(DayMapKind(code), want[code]) << code;

    std::string map(kDayMapSize, '\0');
    // Minute data starts at byte 8 with 724 bytes from one channel to the next, and each byte
    // holds two minutes, the low half first. Byte 10 therefore covers minutes 20 and 21: 0x51
    // gives code 1 for minute 20 and code 5, kind 4, for minute 21.
    map[8 + 724 * 3 + 10] = 0x51;  // channel 3, minutes 20 and 21
    auto slots = SlotsFromDayMap(map.data(), map.size(), 3);
    EXPECT_EQ(slots[20].type, 1);
    EXPECT_EQ(slots[21].type, 4);
    EXPECT_EQ(Marked(slots), (std::vector<int>{20, 21}));
    EXPECT_TRUE(Marked(SlotsFromDayMap(map.data(), map.size(), 2)).empty());
    // The last channel of the map is read to its last byte.
    map[8 + 724 * 31 + 719] = 0x30;
    // Byte 719 holds minutes 1438 and 1439. 0x30 has an empty low half, so just the day's last
    // minute is marked.
    EXPECT_EQ(Marked(SlotsFromDayMap(map.data(), map.size(), 31)), (std::vector<int>{1439}));
    // A channel beyond the map, or a map cut short, gives no slots.
    for (int ch : {-1, 32, 40, 1000})
        EXPECT_EQ(SlotsFromDayMap(map.data(), map.size(), ch).size(), 1440u) << ch;
    // The full-size day is still returned for such channels, so callers can index 1440 slots
    // without checking the channel first.
    for (int ch : {-1, 32, 40, 1000})
        EXPECT_TRUE(Marked(SlotsFromDayMap(map.data(), map.size(), ch)).empty());
    // The cut lies 100 bytes into channel 3, after the byte that marks minutes 20 and 21, and
    // still nothing is marked: a channel that is not complete is refused as a whole.
    EXPECT_TRUE(Marked(SlotsFromDayMap(map.data(), 8 + 724 * 3 + 100, 3)).empty());
}

TEST(RecordSlotsTest, CloudItemsMarkTheirMinutesOfTheDay) {
    // Slots are counted from the value passed in, so it need not be a real midnight; this one is
    // 22:13:20 in UTC.
    const time_t midnight = 1700000000;
    // Packs each item as four 32-bit integers, 16 bytes: begin, end, kind and a fourth value left
    // at 0 here. Begin and end are absolute seconds, not seconds of the day.
    auto items = [](std::vector<std::array<int32_t, 4>> v) {
        std::string bytes(v.size() * 16, '\0');
        memcpy(bytes.data(), v.data(), bytes.size());
        return bytes;
    };
    // Kind 1 is manual (4), other kinds regular (1); an item from the
    // evening before marks only from 00:00.
    const int32_t m = static_cast<int32_t>(midnight);
    // The minute that holds the end is left out. 600 to 720 marks minutes 10 and 11 but not 12,
    // and -150 to 90 is held to start at 0 and marks minute 0 but not 1.
    std::string b = items({{m + 600, m + 720, 1, 0}, {m - 150, m + 90, 7, 0}});
    auto slots = SlotsFromCloud(b.data(), b.size(), 2, midnight);
    EXPECT_EQ(Marked(slots), (std::vector<int>{0, 10, 11}));
    EXPECT_EQ(slots[10].type, 4);
    EXPECT_EQ(slots[0].type, 1);
    // A bogus end is held to the day (the walk stays short); the count is
    // read only as far as the bytes go.
    b = items({{m + 86340, INT32_MAX, 2, 0}});
    // One 16-byte item is present against a claimed million. It begins at 86340 = 1439 * 60, so
    // only the last minute remains once its end is held to the day.
    slots = SlotsFromCloud(b.data(), b.size(), 1000000, midnight);
    EXPECT_EQ(Marked(slots), (std::vector<int>{1439}));
    // One item ends long before the day and the other begins 3600 s after it is over. Both must be
    // dropped; holding them to the day's edges must not turn them into marks at the first or last
    // minute.
    b = items({{m - 200000, m - 100000, 1, 0}, {m + 90000, m + 99000, 1, 0}});
    EXPECT_TRUE(Marked(SlotsFromCloud(b.data(), b.size(), 2, midnight)).empty());
}

TEST(RecordSlotsTest, SearchRecordsOfADay) {
    // Each row is channel, high mask, low mask. Channels 0 to 31 set a bit in the low word and 32
    // to 63 in the high one, so 40 gives 1 << 8 = 256. Channel 31 lands on the sign bit, hence
    // INT32_MIN. Outside 0 to 63 both words stay 0 instead of shifting by an invalid amount.
    const std::tuple<int, int, int> masks[] = {{0, 0, 1},    {5, 0, 32}, {31, 0, INT32_MIN}, {32, 1, 0},
                                               {40, 256, 0}, {64, 0, 0}, {-1, 0, 0}};
    for (const auto& [ch, high, low] : masks) {
        const SDK_SearchByTime r = DaySearchRecord(ch, 2024, 7, 5);
        EXPECT_EQ(r.HighChannel, high) << ch;
        EXPECT_EQ(r.LowChannel, low) << ch;
    }
    SDK_SearchByTime r = DaySearchRecord(2, 2024, 7, 5);
    // Reads the structure as raw 32-bit words to pin its byte layout, which the field names alone
    // would not show: word 3 is byte 12 and word 11 is byte 44. A field added or resized ahead of
    // these would shift the years and fail here.
    const auto* bytes = reinterpret_cast<const int32_t*>(&r);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 2024);   // begin from byte 12
    EXPECT_EQ(bytes[11], 2024);  // end from byte 44
    EXPECT_EQ(r.stEndTime.hour, 23);
    EXPECT_EQ(r.stEndTime.second, 59);
    EXPECT_EQ(r.stBeginTime.hour, 0);
    // This search takes the channel as a plain number, not as a bit mask like the one above.
    const D264_AVI_FINDINFO f = DayFindRecord(3, 2024, 7, 5);
    EXPECT_EQ(f.nChannelN0, 3);
    EXPECT_EQ(f.endTime.dwMinute, 59);
    EXPECT_EQ(SecondString(3725), "01:02:05");
    // The end of the day reads 24:00:00 and does not wrap to 00:00:00.
    EXPECT_EQ(SecondString(86400), "24:00:00");
}

class ViewsTest : public ::testing::Test {
protected:
    // The root controller must be in a visible window before a test presents another controller
    // from it or runs a display pass on views added to the window.
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    // The 25-point span strokes of the ruler's last drawing: colour and x range.
    struct Span {
        std::string color;
        double x0, x1;
    };
    // Recovers the spans from the recorded drawing operations by their stroke width of 25, which
    // tells them from the ruler's 2-point ticks. In a path each point keeps its x at index 1. The
    // result follows drawing order, so tests can index it.
    static std::vector<Span> Spans(const View& v) {
        std::vector<Span> out;
        for (const PValue& op : v.Drawing()) {
            const PValue* w = op.Find("width");
            // Operations that carry no width are skipped, so the pointer is tested before it is
            // read.
            if (!w || w->AsReal() != 25) continue;
            const auto& path = op.Find("path")->AsArray();
            out.push_back(
                {op.Find("color")->AsString(), path[0].AsArray()[1].AsReal(), path[1].AsArray()[1].AsReal()});
        }
        return out;
    }
    static std::vector<std::string> Labels(const MyProgressView& v) {
        std::vector<std::string> out;
        for (const Label* l : MyProgressProbe(v).Labels()) out.push_back(l->Text());
        return out;
    }

    // Declared before the window and the controller, so it is constructed first and destroyed last
    // and outlives the views that run on its clock.
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(ViewsTest, RulerDrawsTicksLabelsAndSpansAtItsScale) {
    auto ruler = MyProgressView::initWithFrame({0, 0, kScreenWidth, 100});
    window->AddSubview(ruler);
    EXPECT_TRUE(MyProgressProbe(*ruler).Labels().empty());
    // The fourth argument is the middle time. It is held to the day, -5 to 0 here and 90000 to
    // 86400 below, and this works before the ruler has been given data.
    ruler->refreshViewWithDataFrom(0, 0, 0, -5, 0);
    EXPECT_EQ(MyProgressProbe(*ruler).MiddleTime(), 0);
    ruler->refreshViewWithDataFrom(0, 0, 0, 90000, 0);
    EXPECT_EQ(MyProgressProbe(*ruler).MiddleTime(), 86400);
    EXPECT_EQ(MyProgressView::getMinuteStringWithSecond(3600), "01:00");
    EXPECT_EQ(MyProgressView::getMinuteStringWithSecond(43260), "12:01");
    EXPECT_EQ(MyProgressView::getSecondStringWithSecond(3725), "01:02:05");

    // Each span is kind, start second, end second. Kind 9 is deliberately one the ruler has no
    // colour for.
    auto data = std::make_shared<std::vector<VIDEO_CONTENT>>(
        std::vector<VIDEO_CONTENT>{{4, 3700, 7300}, {1, 7300, 9000}, {9, 36000, 39600}});
    ruler->setDataArray(data);
    struct Case {
        int from, to, middle, type;
        std::vector<std::string> labels;
        std::string kind4Colour;
    };
    const Case cases[] = {
        // Hour scale from 3700: the first tick at 7200; the last may lie a
        // step past the end of the last span.
        {0, 1, 5000, 0, {"02:00", "03:00"}, "#ee820aff"},
        // The 20-minute scale draws kind 4 in the regular colour.
        {0, 0, 5000, 1, {"01:20", "01:40", "02:00"}, "#3e6da7ff"},
        // Ten seconds from 3725's span would be long; a span of 36000 gives 10:00 at once.
        {2, 2, 37000, 0, {"10:00"}, ""},
    };
    // The same ruler is refreshed for each case, so a label left over from the previous scale
    // would show up in the counts. Labels and strokes are read after a display pass, because the
    // refresh alone does not give a drawing to check.
    for (const Case& c : cases) {
        ruler->refreshViewWithDataFrom(c.from, c.to, c.middle, c.middle, c.type);
        View::RunDisplayPass();
        EXPECT_EQ(Labels(*ruler), c.labels) << c.type;
        // Labels of an earlier drawing are gone from the view.
        size_t labelsInView = 0;
        for (auto& s : ruler->Subviews()) labelsInView += dynamic_cast<Label*>(s.get()) != nullptr;
        EXPECT_EQ(labelsInView, c.labels.size());
        // An empty colour means there is nothing to compare for that case.
        if (!c.kind4Colour.empty()) {
            EXPECT_EQ(Spans(*ruler).at(0).color, c.kind4Colour) << c.type;
        }
    }
    // An unknown kind keeps the colour before it; one hour is an eighth of the screen.
    ruler->refreshViewWithDataFrom(1, 2, 1, 7300, 0);
    View::RunDisplayPass();
    // The three spans are all drawn although the refresh asked for indexes 1 to 2, so the index
    // range does not filter the strokes.
    auto spans = Spans(*ruler);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[2].color, spans[1].color);
    // The middle time 7300 is where the second span starts, so that span begins at the centre of
    // the screen.
    EXPECT_DOUBLE_EQ(spans[1].x0, kScreenWidth / 2);
    // The third span lasts 3600 s, one hour, and its stroke runs one point past the exact end. It
    // lies about eight hours right of the middle, beyond the screen edge, yet keeps its full
    // length on this scale.
    EXPECT_DOUBLE_EQ(spans[2].x1 - spans[2].x0, kScreenWidth / 8 + 1);

    // Ten-second scale: ticks every 10 s from 3725, spans held to the view.
    data = std::make_shared<std::vector<VIDEO_CONTENT>>(
        std::vector<VIDEO_CONTENT>{{5, 3725, 3760}, {1, 3760, 9000}});
    ruler->setDataArray(data);
    ruler->refreshViewWithDataFrom(0, 0, 0, 3740, 2);
    View::RunDisplayPass();
    // Ticks fall on whole tens, not on the span's start: 3725 is rounded up to 3730, and the last
    // one is 3760, the span's end.
    EXPECT_EQ(Labels(*ruler), (std::vector<std::string>{"01:02:10", "01:02:20", "01:02:30", "01:02:40"}));
    ruler->refreshViewWithDataFrom(0, 1, 0, 3800, 2);
    View::RunDisplayPass();
    spans = Spans(*ruler);
    ASSERT_EQ(spans.size(), 2u);
    // The first span starts 75 s before the middle, off the left edge, and is cut to 0. The second
    // runs on to 9000 and is cut at the right edge plus the extra point.
    EXPECT_EQ(spans[0].x0, 0);
    EXPECT_EQ(spans[1].x1, kScreenWidth + 1);
    // Out-of-range indexes draw the base line only.
    ruler->refreshViewWithDataFrom(0, 5, 0, 3740, 2);
    View::RunDisplayPass();
    EXPECT_TRUE(Spans(*ruler).empty());
    EXPECT_EQ(ruler->Drawing().size(), 1u);
}

TEST_F(ViewsTest, TimeBarMergesSameKindNeighboursAndEndsWithTheLiveItem) {
    auto bar = ZVPregressViewAndCollectionView::initWithFrame({0, 0, 320, 200});
    const RecordTimeBarProbe probe(*bar);
    const ZVProgressBar& timeBar = probe.Bar();
    const CoverView& strip = probe.Strip();
    EXPECT_EQ(timeBar.Frame().y, 50);
    EXPECT_EQ(timeBar.Frame().height, 130);
    EXPECT_EQ(strip.Frame().y, 10);
    // Items hold minutes: 10:00-10:01 and 10:01-10:02 of kind 1 merge, a
    // kind-2 item after them starts a stretch; kind 0 is skipped.
    bar->setDataArray({{1, 600, 601}, {1, 601, 602}, {2, 602, 603}, {0, 603, 604}, {2, 604, 605}});
    // Five inputs give three stretches and the live item. The two kind-2 stretches stay apart
    // because the skipped kind-0 minute from 603 to 604 lies between them; merging needs the same
    // kind and touching times.
    ASSERT_EQ(probe.Items().size(), 4u);
    EXPECT_EQ(probe.Items()[0].model->startTime, 600);
    EXPECT_EQ(probe.Items()[0].model->endTime, 602);
    EXPECT_EQ(probe.Items()[1].model->videotype, 2);
    EXPECT_EQ(probe.Items()[2].model->startTime, 604);
    EXPECT_TRUE(probe.Items()[0].shouldHidden);
    // The live item has no model, so code that walks the items must test the pointer before
    // reading times from it.
    EXPECT_EQ(probe.Items().back().model, nullptr);
    EXPECT_EQ(probe.Items().back().videoString, "online");
    EXPECT_EQ(probe.Items().back().imageName, "LiveBgImage@2x.png");
    // Read back from the offset the bar scrolled to: about a point's worth
    // of seconds (22.5, whole parts taken twice) below the time asked for.
    EXPECT_LE(timeBar.getScrollTime(), 600 * 60);
    EXPECT_GE(timeBar.getScrollTime(), 600 * 60 - 23);
    EXPECT_EQ(strip.Items().size(), 4u);
    View::RunDisplayPass();
    ASSERT_NE(strip.centerView(), nullptr);
    // Views in the strip are numbered from 1, so 4 is the live item: new data leaves the strip on
    // the live picture, not on a recording.
    EXPECT_EQ(strip.centerView()->numberOfThisView(), 4);
    // Resting on the bar inside the second stretch (10:02-10:03; 22.5 s a
    // point from where the last layout left the bar) brings its item to the
    // centre; resting where no stretch is leaves it there.
    auto& scroller = *screen_kit::FindIn<ScrollView>(*bar, ZVProgressBarProbe(timeBar).Scroller());
    // The scroller's offset for the start of the day; the drag targets below are counted from it.
    const int begin = ZVProgressBarProbe(timeBar).BeginValue();
    // 1606 points at 22.5 s each are 36135 s, 10:02:15, inside the second stretch, which runs from
    // 36120 to 36180.
    scroller.DragTo({begin + 1606.0, 0});
    // The strip follows when the bar comes to rest, so the manual clock has to move on before
    // anything is checked.
    main.Clock().Advance(1000);
    ASSERT_EQ(timeBar.getScrollTime(), 36135);
    EXPECT_EQ(strip.centerView()->numberOfThisView(), 2);
    // 1000 points are 22500 s, 06:15, where there is no record.
    scroller.DragTo({begin + 1000.0, 0});
    main.Clock().Advance(1000);
    ASSERT_EQ(timeBar.getScrollTime(), 22500);
    EXPECT_EQ(strip.centerView()->numberOfThisView(), 2);

    // Without data the live item alone remains and the bar goes back to the start of the day.
    bar->setDataArray({});
    ASSERT_EQ(probe.Items().size(), 1u);
    EXPECT_EQ(timeBar.getScrollTime(), 0);
    bar->setShowType(1);
    EXPECT_TRUE(timeBar.Hidden());
    // A show type that is not known must not bring the hidden time bar back.
    bar->setShowType(7);
    EXPECT_TRUE(timeBar.Hidden());
    bar->setShowType(2);
    EXPECT_TRUE(strip.Hidden());
    EXPECT_FALSE(timeBar.Hidden());
}

TEST_F(ViewsTest, HelpPagerShowsThreePagesAndATapClosesIt) {
    auto pager = std::make_shared<RemoteScrollerVC>();
    ASSERT_TRUE(root->PresentViewController(pager, false));
    const ScrollView* pages = RemoteScrollerProbe(*pager).Pages();
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->ContentSize().width, 3 * kScreenWidth);
    EXPECT_TRUE(pages->PagingEnabled());
    EXPECT_FALSE(pages->Bounces());
    ASSERT_EQ(pages->Subviews().size(), 3u);
    EXPECT_EQ(static_cast<ImageView&>(*pages->Subviews()[2]).Image(), "RemoteScrollerVC3.jpg");
    EXPECT_EQ(pages->Subviews()[1]->Frame().x, kScreenWidth);
    // The tap goes to the middle page, so closing does not depend on having reached the last one.
    pages->Subviews()[1]->Tap({5, 5});
    // Lets the dismissal finish on the manual clock before the presenter is asked what it still
    // shows.
    main.Clock().Advance(1000);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

TEST_F(ViewsTest, FreshRenderViewShowsTheReconnectLabelOnly) {
    auto v = DisplayView::initWithFrame({0, 64, 320, 240});
    EXPECT_FALSE(v->ReconnectLabel()->Hidden());
    // The placeholder already has its picture but stays hidden, so showing it later takes no more
    // than a change of visibility.
    EXPECT_TRUE(v->Placeholder()->Hidden());
    EXPECT_EQ(v->Placeholder()->Image(), "play_state.png");
    EXPECT_EQ(v->ReconnectLabel()->Bounds().width, 150);
    ASSERT_EQ(v->Subviews().size(), 3u);
    EXPECT_EQ(v->Subviews()[2], v->ReconnectLabel());
    // CAEAGLLayer is the layer class that OpenGL ES renders into on iOS; a plain layer could not
    // back this view.
    EXPECT_STREQ(DisplayView::layerClass(), "CAEAGLLayer");
    ThumbnailInfo t;
    EXPECT_EQ(t.thumbnail, nullptr);
    EXPECT_EQ(t.startTime, 0);
}

// The ruler's ticks against a table computed in Python from the same rule:
// one span from |start| to |end|, the middle time, each scale.
TEST_F(ViewsTest, RulerTicksMatchThePythonTable) {
    struct Case {
        int start, end, type, middle;
    };
    // Besides ordinary spans the rows cover a whole day, a span shorter than a tick step, middle
    // times outside the day (90000 and -5) and a span of no length.
    const Case cases[] = {{3700, 7300, 0, 5000},  {36000, 39600, 0, 37000}, {0, 86400, 0, 43200},
                          {3725, 3790, 2, 3740},  {3725, 3730, 2, 3725},    {1199, 4801, 1, 3000},
                          {7200, 7201, 1, 90000}, {86390, 86400, 2, -5},    {5000, 5000, 0, 0}};
    // One Python process computes the table for every case, since starting one for each would be
    // slow. Each case is passed as a single quoted argument of four numbers.
    std::string cmd = "python3 " + support::SourcePath(TICKS_SCRIPT);
    for (const Case& c : cases) {
        char arg[64];
        snprintf(arg, sizeof arg, " '%d %d %d %d'", c.start, c.end, c.type, c.middle);
        cmd += arg;
    }
    std::string table;
    // If the script cannot be run the table stays empty, and the label comparisons below fail
    // instead of passing unnoticed.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) table.append(buf, n);
        pclose(p);
    }
    std::istringstream in(table);
    auto ruler = MyProgressView::initWithFrame({0, 0, kScreenWidth, 100});
    window->AddSubview(ruler);
    // Sections of the table come in the order of the arguments, so this loop must go through the
    // cases in the same order as the one that built the command.
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        std::vector<double> xs;
        // A section is a run of label and x pairs closed by "--", which also keeps a case without
        // ticks in step with the table.
        for (std::string word; in >> word && word != "--";) {
            labels.push_back(word);
            double x = 0;
            in >> x;
            xs.push_back(x);
        }
        ruler->setDataArray(
            std::make_shared<std::vector<VIDEO_CONTENT>>(std::vector<VIDEO_CONTENT>{{1, c.start, c.end}}));
        ruler->refreshViewWithDataFrom(0, 0, 0, c.middle, c.type);
        View::RunDisplayPass();
        EXPECT_EQ(Labels(*ruler), labels) << c.start << " " << c.type;
        std::vector<double> ticks;
        for (const PValue& op : ruler->Drawing())
            if (op.Find("width") && op.Find("width")->AsReal() == 2)
                ticks.push_back(op.Find("path")->AsArray()[0].AsArray()[1].AsReal());
        // Stops the test on a different count, because the loop below indexes the ticks by the
        // table's size.
        ASSERT_EQ(ticks.size(), xs.size()) << c.start << " " << c.type;
        // The expected positions have passed through decimal text, so they are compared within a
        // small tolerance.
        for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(ticks[i], xs[i], 1e-4);
        // Labels: "Marion" 12, centred under the tick at y 95, 50 wide on
        // the ten-second scale.
        for (size_t i = 0; i < xs.size(); ++i) {
            const Label& l = *MyProgressProbe(*ruler).Labels()[i];
            EXPECT_EQ(l.GetFont().family, "Marion");
            EXPECT_EQ(l.GetFont().size, 12);
            EXPECT_NEAR(l.Frame().Center().x, xs[i], 1e-4);
            EXPECT_EQ(l.Frame().Center().y, 95);
            EXPECT_EQ(l.Frame().width, c.type == 2 ? 50 : 30);
        }
    }
}

// ---- locked-file index ----

PValue Entry(const std::string& name, PValue flag) {
    // A flag of none leaves the key out, so the walk meets an entry with a missing flag instead of
    // one holding an empty value.
    PValue::Dict d{{"FileName", PValue(name)}, {"StrmType", PValue(0)}};
    if (!flag.IsNone()) d["Flag"] = std::move(flag);
    return PValue(std::move(d));
}

TEST(PlaybackToolTest, FlagsThatCountAsTrue) {
    // Numbers are true when not zero. Strings follow the rule of NSString's boolValue: after
    // blanks, a sign and zeros, the next character must be 1 to 9, Y or T in either case. So the
    // number 0.5 is true but the string "0.5" is false, as its zero is followed by a point.
    const std::pair<PValue, bool> cases[] = {{PValue(true), true},
                                             {PValue(false), false},
                                             {PValue(2), true},
                                             {PValue(0), false},
                                             {PValue(0.5), true},
                                             {PValue("true"), true},
                                             {PValue("Yes"), true},
                                             {PValue("  -007"), true},
                                             {PValue("+0y"), true},
                                             {PValue("000"), false},
                                             {PValue("0.5"), false},
                                             {PValue("false"), false},
                                             {PValue("no"), false},
                                             {PValue(""), false},
                                             {PValue("  "), false},
                                             {PValue(), false},
                                             {PValue(PValue::Array{}), false}};
    for (const auto& [flag, want] : cases)
        EXPECT_EQ(PlaybackTool::FlagIsTrue(&flag), want) << static_cast<int>(flag.type()) << flag.AsString();
    // A null pointer, which is what a failed key lookup yields, counts as not flagged.
    EXPECT_FALSE(PlaybackTool::FlagIsTrue(nullptr));
}

TEST(PlaybackToolTest, SpansFromFileNamesAndTheWalk) {
    using Span = PlaybackTool::Span;
    // The dashes of the date folder must not be taken for the one between the times; the span
    // comes from the last path part. 10:10:05 is 36605.
    EXPECT_EQ(PlaybackTool::SpanOfFileName("/mnt/sd/2024-03-05/001/10.00.00-10.10.05[R][@1a][0].h264"),
              (Span{36000, 36605}));
    EXPECT_EQ(PlaybackTool::SpanOfFileName("10.00.00-10.10.05.h264"), (Span{36000, 36605}));
    // Without an end time the span is the single second at which it begins.
    EXPECT_EQ(PlaybackTool::SpanOfFileName("a/09.30.00[M]"), (Span{34200, 34200}));
    // Names come from the camera: huge numbers are held, not overflowed.
    EXPECT_EQ(PlaybackTool::SpanOfFileName("99999999999.00.00-01.00.00"), (Span{INT32_MAX, 3600}));
    EXPECT_EQ(PlaybackTool::SecondsOfTime("01:02:05"), 3725);
    // Missing parts count as 0 and the first part is the hour, so "7" is 7 * 3600 = 25200.
    EXPECT_EQ(PlaybackTool::SecondsOfTime("7"), 25200);

    PlaybackTool tool;
    EXPECT_FALSE(tool.checkSample("10:00:00")) << "no spans yet";
    tool.getSampleVideo();  // no configuration: nothing
    // The array is null until a walk has stored something, which differs from the empty array a
    // walk can leave later, so callers must test for null.
    EXPECT_FALSE(tool.lockNameArray());
    PValue& dic = tool.createDic();
    EXPECT_EQ(dic.Find("FileNum")->AsInt(), 1);
    // The third entry has no flag and the fourth has a true one, which separates stopping at the
    // first unflagged entry from merely skipping it.
    dic.MutableDict()["FileNameList"] = PValue(PValue::Array{
        Entry("/d/10.00.00-10.10.00[R].h264", PValue(true)),
        Entry("/d/11.00.00-11.05.00[R].h264", PValue("1")), Entry("/d/12.00.00-12.05.00[R].h264", PValue()),
        Entry("/d/13.00.00-13.05.00[R].h264", PValue(true))});
    tool.getSampleVideo();
    ASSERT_TRUE(tool.lockNameArray());
    EXPECT_EQ(*tool.lockNameArray(), (std::vector<Span>{{36000, 36600}, {39600, 39900}}))
        << "the walk stops at the first entry without a true flag";
    // Both ends of a span belong to it: 10:10:00 is locked and one second later is not. 13:00:00
    // is free because the walk never reached its entry.
    for (auto [t, locked] : {std::pair{"10:00:00", true},
                             {"10:10:00", true},
                             {"10:10:01", false},
                             {"11:02:30", true},
                             {"13:00:00", false},
                             {"09:59:59", false}})
        EXPECT_EQ(tool.checkSample(t), locked) << t;

    // A first entry that is not flagged: no spans. An empty list keeps them.
    auto& list = tool.createDic().MutableDict()["FileNameList"];
    list = PValue(PValue::Array{Entry("/d/08.00.00-09.00.00[R]", PValue(false)),
                                Entry("/d/10.00.00-11.00.00[R]", PValue(true))});
    tool.getSampleVideo();
    // The old spans are replaced by an empty array; they are not kept, and the array does not go
    // back to null.
    EXPECT_TRUE(tool.lockNameArray()->empty());
    tool.setLockNameArray(std::vector<Span>{{1, 2}});
    // Starts again with an empty list. With the previous list still in place the walk would meet
    // its unflagged first entry and clear the spans set just above.
    tool.createDic();
    tool.getSampleVideo();
    EXPECT_EQ(*tool.lockNameArray(), (std::vector<Span>{{1, 2}}));
    EXPECT_EQ(&PlaybackTool::getInstance(), &PlaybackTool::getInstance());
}

TEST(PlaybackToolTest, RecordContainingATime) {
    // Every end is dated a day after its begin, yet "a" and "b" are still found, so the lookup
    // goes by time of day and ignores the date. An entry without a name gets no record at all,
    // which the lookup must pass over.
    auto entry = [](const char* name, int b, int e) {
        auto t = std::make_shared<ThumbnailInfo>();
        if (!name) return t;
        t->recordInfo = std::make_shared<RecordInfo>();
        t->recordInfo->fileName = name;
        t->recordInfo->timeBegin = {2024, 3, 5, 0, b / 3600, b / 60 % 60, b % 60, 0};
        t->recordInfo->timeEnd = {2024, 3, 6, 0, e / 3600, e / 60 % 60, e % 60, 0};
        return t;
    };
    // The second record runs past midnight: it holds no time of day.
    ThumbnailList list{entry("a", 3600, 7200), entry("night", 23 * 3600, 600), entry("b", 7200, 9000),
                       entry(nullptr, 0, 0)};
    const PlaybackTool& tool = PlaybackTool::getInstance();
    // 02:00:00 is both the end of "a" and the start of "b"; ends are included and the first match
    // in list order wins. "night" runs from 82800 to 600, and no time is both past its begin and
    // before its end.
    for (auto [t, want] : {std::pair{"01:00:00", "a"},
                           {"02:00:00", "a"},
                           {"02:00:01", "b"},
                           {"23:30:00", ""},
                           {"00:05:00", ""},
                           {"00:00:00", ""}})
        EXPECT_EQ(tool.checkCurrentVideo(&list, t).value_or(""), want) << t;
    // A missing list and an empty one both give no value, so callers need not tell them apart.
    EXPECT_FALSE(tool.checkCurrentVideo(nullptr, "01:00:00"));
    ThumbnailList none;
    EXPECT_FALSE(tool.checkCurrentVideo(&none, "01:00:00"));
}

}  // namespace
