// The record time bar and the cover-flow tiles on the platform's manual clock
// (a 320-point-wide screen: a mark every 53.33 points, 22.5 s a point).
#include <gtest/gtest.h>

#include "api_test_util.h"
#include "app/playback/CoverItemView.h"
#include "app/playback/PlaybackProbe.h"
#include "app/playback/ZVProgressBar.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

// Builds one archive entry whose start and end are minutes of the day, not seconds: Item(5, 60,
// 120) runs from 01:00 to 02:00. A default CollectionModel, with no model set, serves in the tests
// as the empty entry.
CollectionModel Item(int type, int start, int end) {
    CollectionModel m;
    m.model = std::make_shared<ZVProgressModel>(ZVProgressModel{type, start, end});
    return m;
}

// Puts a bar in a visible window and keeps the notifications it sends, so that a test can check
// both what was announced and in which order.
class TimeBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window->MakeKeyAndVisible();
        for (const char* name :
             {"ScrollViewSelectTime", "ProgressBarBeginDragging", "CoverItemNotificatinCenter"})
            NotificationCenter::Default().AddObserver(this, name, [this](const Notification& n) {
                // The pointer form of any_cast gives null instead of throwing, so a post whose
                // userInfo is no PValue is still recorded, with an empty value.
                const PValue* info = std::any_cast<PValue>(&n.userInfo);
                posts.push_back({n.name, info ? *info : PValue()});
            });
        bar = ZVProgressBar::initWithFrame({0, 0, kScreenWidth, 200});
        window->AddSubview(bar);
        main.RunUntilIdle();
    }
    // The observer lambdas capture this, so they must be gone before the fixture dies; a later
    // post would otherwise call into a destroyed object.
    void TearDown() override { NotificationCenter::Default().RemoveObserver(this); }
    ZVProgressBarProbe Probe() const { return ZVProgressBarProbe(*bar); }
    // The bar's scroller as a finger moves it.
    ScrollView& Scroller() { return *screen_kit::FindIn<ScrollView>(*bar, Probe().Scroller()); }
    // Searches from the newest post backwards, so after several stops it gives the last time
    // announced, or an empty string if none was. The value is text holding whole seconds, such as
    // "36225".
    std::string SelectTime() const {
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->first == "ScrollViewSelectTime") return it->second.Find("selectTime")->AsString();
        return "";
    }

    // Members are destroyed in reverse order, so declaring the platform scope first keeps it alive
    // until the bar and the window are gone.
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ZVProgressBar> bar;
    std::vector<std::pair<std::string, PValue>> posts;
};

// A day of 1440 minutes with a mark every 20 gives 72 gaps and therefore 73 marks. The 72 gaps of
// 53.333 points add up to 3840, which is twelve screens of 320.
TEST_F(TimeBarTest, RulerHasSeventyThreeMarksAcrossTwelveScreens) {
    View& ruler = *screen_kit::FindIn<ProgressViews>(*bar, Probe().Ruler())->timeTableView();
    std::vector<std::string> labels;
    std::vector<double> xs;
    for (auto& v : ruler.Subviews())
        if (auto* l = dynamic_cast<Label*>(v.get())) {
            labels.push_back(l->Text());
            xs.push_back(l->Frame().x);
        }
    // This has to be an ASSERT, because the fixed indexes below, up to 72, would run past the end
    // of a shorter list.
    ASSERT_EQ(labels.size(), 73u);
    EXPECT_EQ(labels[0], "00:00");
    EXPECT_EQ(labels[1], "00:20");
    EXPECT_EQ(labels[3], "01:00");
    EXPECT_EQ(labels[72], "24:00");
    EXPECT_NEAR(xs[1], 53.333, 0.001);
    EXPECT_NEAR(xs[72], 3840, 0.01);
    EXPECT_EQ(Probe().Ruler().Frame().width, 3840);
    // Minute 0 lies under the indicator at offset 0; 24:00 at the largest offset.
    const double c = Probe().Indicator().Center().x;
    EXPECT_EQ(Probe().Ruler().Frame().x, c - 10);
    // The content exceeds the visible width by exactly the ruler's length, so the largest offset
    // is 3840, and 3840 * 22.5 s = 86400 s, the end of the day.
    EXPECT_EQ(Probe().Scroller().ContentSize().width - Probe().Scroller().Bounds().width, 3840);
    EXPECT_EQ(Probe().TimeLabel().Text(), "00:00:00");
    EXPECT_EQ(ProgressViews::fromMmToHour(59), "00:59");
    EXPECT_EQ(ProgressViews::fromMmToHour(61), "01:01");
}

TEST_F(TimeBarTest, SegmentsTakeTheirKindsColour) {
    const std::pair<int, Color> cases[] = {
        {0, Color::RGB(107, 107, 109, 0.8)}, {2, Color::RGB(213, 126, 137, 0.8)},
        {5, Color::RGB(0, 179, 158, 0.8)},   {1, Color::RGB(103, 143, 187, 0.8)},
        {3, Color::RGB(103, 143, 187, 0.8)}, {-1, Color::RGB(103, 143, 187, 0.8)},
        {6, Color::RGB(103, 143, 187, 0.8)}};
    // Only kinds 0, 2 and 5 in this table have a colour of their own; 1, 3, -1 and 6 share one, so
    // a negative or unlisted kind still gets a visible segment.
    for (auto [type, color] : cases) {
        const Color got = ProgressViews::ViewBackgroundColor(type);
        EXPECT_EQ(got.r, color.r) << type;
        EXPECT_EQ(got.g, color.g) << type;
        EXPECT_EQ(got.b, color.b) << type;
        EXPECT_EQ(got.a, 0.8) << type;
    }
    // Segments are added behind the subviews already there, so the old count is also the index of
    // the first new one.
    const size_t before = Probe().Ruler().Subviews().size();
    bar->setDataArray({Item(5, 60, 120), CollectionModel{}});
    bar->progressShowData();
    // Both entries add a subview, even the one without a model, hence two more and not one.
    ASSERT_EQ(Probe().Ruler().Subviews().size(), before + 2);
    const View& seg = *Probe().Ruler().Subviews()[before];
    // A minute is 3840 / 1440 = 2.667 points wide, so minute 60 starts at 160 and the 60 minutes
    // up to 120 span another 160.
    EXPECT_NEAR(seg.Frame().x, 160, 0.001);
    EXPECT_NEAR(seg.Frame().width, 160, 0.001);
    EXPECT_EQ(seg.Frame().y, 20);
    EXPECT_EQ(seg.Frame().height, 40);
    EXPECT_EQ(seg.BackgroundColor().g, 179 / 255.0);
}

TEST_F(TimeBarTest, TimeIsReadInWholePointsOfOffset) {
    EXPECT_EQ(ZVProgressBar::getTime(0), "00:00:00");
    EXPECT_EQ(ZVProgressBar::getTime(3661), "01:01:01");
    EXPECT_EQ(ZVProgressBar::getTime(86400), "24:00:00");
    // The fraction of a point is dropped before the time is worked out, so 0.9 reads as 0. The
    // fraction of a second goes too: 1 point is 22.5 s and reads 22, 161 points are 3622.5 s and
    // read 3622.
    const std::pair<double, int> cases[] = {{0, 0},      {0.9, 0},    {1, 22},       {2, 45},
                                            {160, 3600}, {161, 3622}, {1600, 36000}, {3840, 86400}};
    for (auto [x, t] : cases) {
        Scroller().SetContentOffset({x, 0});
        EXPECT_EQ(bar->getScrollTime(), t) << x;
        EXPECT_EQ(Probe().TimeLabel().Text(), ZVProgressBar::getTime(t)) << x;
    }
    // A layout pass counts times from the offset it finds.
    bar->SetNeedsLayout();
    View::RunDisplayPass();
    // The pass makes the current offset the new origin, so the time becomes (3840 - 3840) * 22.5 =
    // 0 though the scroller has not moved. A layout between scrolling and reading therefore
    // changes the result.
    EXPECT_EQ(Probe().BeginValue(), 3840);
    EXPECT_EQ(bar->getScrollTime(), 0);
}

TEST_F(TimeBarTest, AtRestTheBarTellsTheSegmentThatStrictlyHoldsTheTime) {
    std::vector<int> sections;
    // The callback's number is the position in this array counted from 1, with 0 for no segment.
    // The empty entry keeps its place, so the segment from 60 to 120 answers as 2.
    bar->setDataArray({CollectionModel{}, Item(1, 60, 120), Item(2, 100, 200), Item(5, 300, 400)});
    bar->setProgressSection([&](int i) { sections.push_back(i); });
    // t = 3600 is the first segment's start: no segment. 3622 holds the
    // first; 7200 is its end, inside the second; 18000 the fourth's start.
    const std::pair<double, int> cases[] = {{160, 0}, {161, 2}, {320, 3}, {800, 0}, {801, 4}, {3840, 0}};
    for (auto [x, index] : cases) {
        Scroller().SetContentOffset({x, 0});
        // Setting the offset from code does not report a stop, so the handler is called directly
        // for each position.
        bar->scrollNotification();
        EXPECT_EQ(sections.back(), index) << x;
        EXPECT_EQ(SelectTime(), std::to_string(bar->getScrollTime()));
    }
    bar->setDataArray({});
    bar->scrollNotification();
    EXPECT_EQ(sections.back(), 0);
}

TEST_F(TimeBarTest, DragAnnouncesItsStartAndItsRest) {
    std::vector<int> sections;
    bar->setDataArray({Item(1, 600, 700)});
    bar->setProgressSection([&](int i) { sections.push_back(i); });
    // Unlike SetContentOffset, this acts as a finger would, so the bar posts the start of the drag
    // at once; the time and the section follow when the clock has run on.
    Scroller().DragTo({1610, 0});
    EXPECT_EQ(posts.front().first, "ProgressBarBeginDragging");
    main.Clock().Advance(1000);
    // 1610 points * 22.5 s = 36225 s, which is 10:03:45 or minute 603.75, inside the only segment,
    // 600 to 700.
    EXPECT_EQ(SelectTime(), "36225");
    // One drag gives one callback, however many offsets it passes through on the way.
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections.back(), 1);
    EXPECT_EQ(Probe().TimeLabel().Text(), "10:03:45");
}

TEST_F(TimeBarTest, GoingToATimeSetsTheLabelAndAnnouncesNothing) {
    // FAIL() returns from the enclosing function and so compiles only where the return type is
    // void, as it is in this lambda.
    bar->setProgressSection([](int) { FAIL() << "a programmatic scroll calls no callback"; });
    bar->scrollToNeedTime(3601);
    // The label comes from the time asked for, not from the offset: 3601 / 22.5 = 160.04 points,
    // which read back in whole points would give 01:00:00.
    EXPECT_EQ(Probe().TimeLabel().Text(), "01:00:01");
    EXPECT_NEAR(Probe().Scroller().ContentOffset().x, 160.04, 0.01);
    main.Clock().Advance(1000);
    EXPECT_EQ(Probe().TimeLabel().Text(), "01:00:01");
    EXPECT_TRUE(posts.empty());
    // The next scroll reads the label from the offset again.
    Scroller().SetContentOffset({161, 0});
    EXPECT_EQ(Probe().TimeLabel().Text(), "01:00:22");
}

TEST_F(TimeBarTest, CoverItemShowsItsCaptionAndPlays) {
    auto tile = CoverItemView::initWithFrame({0, 0, 106, 80});
    window->AddSubview(tile);
    ASSERT_EQ(tile->Subviews().size(), 4u);
    const CoverItemProbe probe(*tile);
    // The order of the subviews is the drawing order, back to front: the caption and the button
    // must come after the band and the picture to stay visible.
    EXPECT_EQ(tile->Subviews()[0].get(), &probe.Picture());
    EXPECT_EQ(tile->Subviews()[1].get(), &probe.Band());
    EXPECT_EQ(tile->Subviews()[2].get(), &probe.PlayButton());
    EXPECT_EQ(tile->Subviews()[3].get(), &probe.Caption());
    EXPECT_TRUE(probe.PlayButton().Hidden());
    auto caption = std::make_shared<const std::string>("Playback");
    tile->setExpString(caption);
    tile->setNumberOfThisView(3);
    View::RunDisplayPass();
    const Rect l = probe.Caption().Frame();
    // The caption sits in the lower right corner of the 106 by 80 tile, so its right and bottom
    // edges stay fixed whatever the text's size.
    EXPECT_EQ(l.x + l.width, 106);
    EXPECT_EQ(l.y + l.height, 80);
    EXPECT_EQ(probe.Band().Frame().height, 1.5 * l.height);
    EXPECT_EQ(probe.PlayButton().Frame().width, 40);
    EXPECT_EQ(probe.PlayButton().Center().x, 53);
    // A longer caption widens the label to the left.
    auto longer = std::make_shared<const std::string>("Playback of the day");
    tile->setExpString(longer);
    // No display pass runs in between, so the setter itself must resize the label.
    EXPECT_GT(probe.Caption().Frame().width, l.width);
    EXPECT_EQ(probe.Caption().Frame().x + probe.Caption().Frame().width, 106);
    // Nothing given keeps picture and caption.
    auto picture = std::make_shared<const Image>(4, 4);
    tile->setBgimage(picture);
    tile->setBgimage(nullptr);
    tile->setExpString(nullptr);
    EXPECT_EQ(probe.Picture().Picture(), picture);
    EXPECT_EQ(probe.Caption().Text(), "Playback of the day");

    std::vector<std::pair<int, std::string>> calls;
    posts.clear();
    tile->setCPoint([&](int n, const std::string& s) {
        calls.emplace_back(n, s);
        // The call being made is already in calls, so on the first one posts must still be empty,
        // and on the second, made by playVideo() below, it must hold one.
        EXPECT_EQ(posts.size(), calls.size() - 1);  // called before the notification
    });
    // Shown as its strip shows it on the centre tile, then pressed.
    screen_kit::FindIn<Button>(*tile, probe.PlayButton())->SetHidden(false);
    ASSERT_TRUE(screen_kit::PressIn(*tile, probe.PlayButton()));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<int, std::string>{3, "Playback of the day"}));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, "CoverItemNotificatinCenter");
    EXPECT_EQ(posts[0].second.Find("number")->AsString(), "3");
    EXPECT_EQ(posts[0].second.Find("expString")->AsString(), "Playback of the day");
    EXPECT_TRUE(probe.PlayButton().Hidden());
    // A caption no longer alive: the number only.
    longer.reset();
    // The tile does not keep the string alive. Once the test lets go of it, the callback gets an
    // empty string and the notification leaves out the key instead of sending an empty value.
    caption.reset();
    tile->playVideo();
    EXPECT_EQ(calls.back(), (std::pair<int, std::string>{3, ""}));
    EXPECT_EQ(posts.back().second.Find("expString"), nullptr);
    EXPECT_EQ(posts.back().second.Find("number")->AsString(), "3");

    // A touch goes to the target's action.
    int touched = 0;
    // With no target set yet this tap must pass without effect; the one after addTarget has to
    // deliver the number 3.
    tile->Tap({10, 10});
    tile->addTarget(std::make_shared<int>(0), [&](CoverItemView& v) { touched = v.numberOfThisView(); });
    tile->Tap({10, 10});
    EXPECT_EQ(touched, 3);
}

}  // namespace
