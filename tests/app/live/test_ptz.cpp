// Pan, tilt and zoom of the live picture on their own (no device: the
// camera steps are not sent anywhere), with fingers through hit testing:
// which swipe steps which way with which arrow, the threshold, one step at a
// time until its stop half a second later (also after the part has gone),
// and pinch zoom with drags that move only the enlarged picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SharedDouble.h"
#include "api_test_util.h"
#include "app/live/LivePtz.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "support/AppWindow.h"

using namespace platform;
using P = TouchPhase;

namespace {

constexpr double kW = kScreenWidth, kH = 240, kTop = 80;

class PtzTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<support::AppWindow>(shared);
        area = std::make_shared<View>(Rect{0, kTop, kW, kH});
        area->SetClipsToBounds(true);
        video = std::make_shared<View>(Rect{0, 0, kW, kH});
        area->AddSubview(video);
        app->Root().AddSubview(area);
        ptz = LivePtz::Attach({[] { return 0; }, [] { return std::string("127.0.0.1"); }}, app->Root(), area,
                              video, kH);
        ASSERT_TRUE(LivePtz::Ready());
    }
    void TearDown() override {
        ptz.reset();
        main.Clock().Advance(LivePtz::kPtzStepMs);
        app.reset();
        main.RunUntilIdle();
    }
    Point In(Point p) { return area->ConvertToWindow(p); }
    void Swipe(Point from, Point to) {
        DeliverTouch(P::Began, {In(from)});
        DeliverTouch(P::Moved, {In({(from.x + to.x) / 2, (from.y + to.y) / 2})});
        DeliverTouch(P::Ended, {In(to)});
    }
    void Pinch(double from, std::vector<double> to) {
        const Point c = In({kW / 2, kH / 2});
        auto at = [&](double d) { return std::vector<Point>{{c.x - d / 2, c.y}, {c.x + d / 2, c.y}}; };
        DeliverTouch(P::Began, at(from));
        DeliverTouch(P::Moved, at(from + 1));
        for (double d : to) DeliverTouch(P::Moved, at(d));
        DeliverTouch(P::Ended, at(to.back()));
    }

    api_test::PlatformScope main;
    live_test::SharedDouble shared;
    std::unique_ptr<support::AppWindow> app;
    std::shared_ptr<View> area, video;
    std::shared_ptr<LivePtz> ptz;
};

// Each swipe of 40 points or more from the middle: its arrow and place; a
// shorter one, a level one shorter than the threshold and one along the
// start's column below it step nothing.
TEST_F(PtzTest, SwipesStepTheirWayWithTheirArrow) {
    const Point c{kW / 2, kH / 2};
    struct Case {
        Point by;
        const char* arrow;  // null: no step
        double x, y;
    };
    const Case cases[] = {{{0, -39}, nullptr, 0, 0},
                          {{60, 0}, nullptr, 0, 0},
                          {{0, 50}, nullptr, 0, 0},
                          {{10, -40}, "up_selected.png", kW / 2 - 30, 30},
                          {{10, 45}, "down_selected.png", kW / 2 - 30, kH - 90},
                          {{-45, -5}, "left_selected.png", 30, kH / 2 - 30},
                          {{45, 5}, "right_selected.png", kW - 90, kH / 2 - 30},
                          {{50, -50}, "right_selected.png", kW - 90, kH / 2 - 30},
                          {{50, 50}, "down_selected.png", kW / 2 - 30, kH - 90}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.by.x) + "," + std::to_string(k.by.y));
        Swipe(c, {c.x + k.by.x, c.y + k.by.y});
        if (!k.arrow) {
            EXPECT_TRUE(LivePtz::Ready());
            EXPECT_TRUE(!ptz->Arrow() || ptz->Arrow()->Hidden());
            continue;
        }
        ASSERT_TRUE(ptz->Arrow());
        EXPECT_FALSE(LivePtz::Ready());
        EXPECT_FALSE(ptz->Arrow()->Hidden());
        EXPECT_EQ(ptz->Arrow()->Image(), k.arrow);
        EXPECT_EQ(ptz->Arrow()->Frame().x, k.x);
        EXPECT_EQ(ptz->Arrow()->Frame().y, k.y);
        main.Clock().Advance(LivePtz::kPtzStepMs);
        EXPECT_TRUE(ptz->Arrow()->Hidden());
        EXPECT_TRUE(LivePtz::Ready());
    }
}

// One step at a time: a swipe within the half second does nothing; the
// stop comes after the part has gone too.
TEST_F(PtzTest, OneStepAtATimeAndItsStopOutlivesThePart) {
    const Point c{kW / 2, kH / 2};
    Swipe(c, {c.x + 10, c.y - 60});
    ASSERT_TRUE(ptz->Arrow());
    Swipe(c, {c.x - 80, c.y});
    EXPECT_EQ(ptz->Arrow()->Image(), "up_selected.png");
    main.Clock().Advance(LivePtz::kPtzStepMs - 1);
    EXPECT_FALSE(LivePtz::Ready());
    ptz.reset();
    main.Clock().Advance(1);
    EXPECT_TRUE(LivePtz::Ready());
}

// A pinch doubles the picture around the area's middle; a drag then moves
// the picture, not the camera, until its edge would show, and the release
// puts the edge back over the area; shrinking below normal ends zoom and
// snaps the picture back.
TEST_F(PtzTest, PinchZoomsAndDragsMoveTheEnlargedPicture) {
    Pinch(100, {150, 200});
    EXPECT_TRUE(ptz->Zooming());
    EXPECT_DOUBLE_EQ(video->GetTransform().a, 2);
    EXPECT_DOUBLE_EQ(video->Center().x, kW / 2);
    const Point c{kW / 2, kH / 2};
    DeliverTouch(P::Began, {In(c)});
    DeliverTouch(P::Moved, {In({c.x + 100, c.y})});
    EXPECT_DOUBLE_EQ(video->Center().x, kW / 2 + 100);
    DeliverTouch(P::Moved, {In({c.x + 200, c.y})});
    EXPECT_DOUBLE_EQ(video->Frame().x, 40);  // moved past the edge once
    DeliverTouch(P::Moved, {In({c.x + 250, c.y})});
    EXPECT_DOUBLE_EQ(video->Frame().x, 40);
    DeliverTouch(P::Ended, {In({c.x + 250, c.y})});
    main.Clock().Advance(200);
    EXPECT_DOUBLE_EQ(video->Frame().x, -1);
    EXPECT_TRUE(ptz->MovesSideways());
    EXPECT_TRUE(LivePtz::Ready());
    EXPECT_FALSE(ptz->Arrow());

    Pinch(200, {100, 60});
    EXPECT_FALSE(ptz->Zooming());
    main.Clock().Advance(100);
    EXPECT_TRUE(video->GetTransform().IsIdentity());
    EXPECT_DOUBLE_EQ(video->Frame().width, kW);
    EXPECT_DOUBLE_EQ(video->Frame().height, kH);
}

}  // namespace
