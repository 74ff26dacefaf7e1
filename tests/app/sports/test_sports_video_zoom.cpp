// The live video's pinch zoom and the drag of the zoomed picture, on a
// video view in an area of its own: pinches through the platform's touch
// delivery, drags as one finger's window points.
#include <gtest/gtest.h>

#include "api_test_util.h"
#include "app/sports/SportsVideoZoom.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Gestures.h"

using namespace platform;

namespace {

constexpr double W = kScreenWidth;
constexpr double H = kScreenWidth * 9 / 16;  // 180
constexpr double kTop = 100;                 // the area's place in the window

class SportsVideoZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        area = std::make_shared<View>(Rect{0, kTop, W, H});
        video = std::make_shared<View>(Rect{0, 0, W, H});
        area->AddSubview(video);
        root->GetView()->AddSubview(area);
        AddGestureRecognizer(*video, std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer& g) {
            zoom.Pinch(static_cast<PinchGestureRecognizer&>(g), fullScreen);
        }));
    }
    void TearDown() override {
        window.reset();
        root.reset();
        main.RunUntilIdle();
    }
    // Two fingers 80 points apart about the area's centre, spread by each
    // of |scales| in turn.
    void Pinch(std::vector<double> scales) {
        const Point m = area->ConvertToWindow({W / 2, H / 2});
        DeliverTouch(TouchPhase::Began, {{m.x - 40, m.y}, {m.x + 40, m.y}});
        std::vector<Point> now;
        for (double s : scales) {
            now = {{m.x - 40 * s, m.y}, {m.x + 40 * s, m.y}};
            DeliverTouch(TouchPhase::Moved, now);
        }
        DeliverTouch(TouchPhase::Ended, now);
    }
    // One finger from |from| (area points) moved by dx, dy and lifted.
    void Drag(Point from, double dx, double dy) {
        const Point p = area->ConvertToWindow(from);
        zoom.Began(*video, *area, p);
        zoom.Moved(*video, *area, {p.x + dx, p.y + dy});
        zoom.Ended(video);
    }

    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<View> area, video;
    SportsVideoZoom zoom{W, H};
    bool fullScreen = false;
};

// A pinch zooms about the area's centre from where the last one left it,
// no further once past 1.7 times and no lower once at 1 or below; a turned
// video keeps its size and takes no drag.
TEST_F(SportsVideoZoomTest, PinchZoomsWithinItsBounds) {
    struct Step {
        std::vector<double> scales;
        bool fullScreen;
        double a;
        int status;
    } steps[] = {
        {{1.25, 1.5}, false, 1.5, SportsVideoZoom::kZoomed},
        {{1.1, 1.2}, false, 1.8, SportsVideoZoom::kZoomed},
        {{1.05, 1.1}, false, 1.8, SportsVideoZoom::kZoomed},
        {{0.8, 0.5}, false, 0.9, SportsVideoZoom::kZoomed},
        {{0.95, 0.9}, false, 0.9, SportsVideoZoom::kNoDrag},
        {{1.1, 1.2}, true, 0.9, SportsVideoZoom::kNoDrag},
        {{1.2, 1.5}, false, 1.35, SportsVideoZoom::kZoomed},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        fullScreen = s.fullScreen;
        Pinch(s.scales);
        EXPECT_NEAR(video->GetTransform().a, s.a, 1e-9);
        EXPECT_NEAR(video->GetTransform().d, s.a, 1e-9);
        EXPECT_EQ(video->Center().x, W / 2);
        EXPECT_EQ(video->Center().y, H / 2);
        EXPECT_EQ(zoom.Status(), s.status);
    }
}

// The picture zoomed 1.5 times (480 x 270 at -80, -45) follows a finger;
// when it lifts, an edge that came inside the area snaps one point past
// its border, and a picture that still covers the area stays where it is.
TEST_F(SportsVideoZoomTest, DragFollowsTheFingerAndSnapsToTheEdges) {
    struct Case {
        double dx, dy;
        double x, y;  // the frame's origin after the lift
    } cases[] = {
        {200, 0, -1, -45},   {-200, 0, -159, -45}, {0, 200, -80, -1},
        {0, -200, -80, -89}, {30, 20, -50, -25},   {0, 0, -80, -45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        video->SetTransform(Transform::Identity());
        Pinch({1.25, 1.5});
        ASSERT_NEAR(video->Frame().x, -80, 1e-9);
        ASSERT_NEAR(video->Frame().y, -45, 1e-9);
        Drag({W / 2, H / 2}, c.dx, c.dy);
        EXPECT_TRUE(zoom.Dragging());
        EXPECT_NEAR(video->Frame().x, c.x, 1e-9);
        EXPECT_NEAR(video->Frame().y, c.y, 1e-9);
    }
}

// Without a zoom (a turned video, or a pinch that ended at 1) a finger
// moves nothing, and a touch that begins beyond the picture's size does
// not drag it.
TEST_F(SportsVideoZoomTest, NoDragWithoutAZoomOrFromBeyondThePicture) {
    zoom.SetStatus(SportsVideoZoom::kTurned);
    Drag({W / 2, H / 2}, 100, 50);
    EXPECT_EQ(video->Frame().x, 0);
    EXPECT_EQ(video->Frame().y, 0);

    Pinch({1.25, 1.5});
    const Rect zoomed = video->Frame();
    Drag({5, 400}, 50, 0);
    EXPECT_FALSE(zoom.Dragging());
    EXPECT_EQ(video->Frame().x, zoomed.x);
    EXPECT_EQ(video->Frame().y, zoomed.y);
}

}  // namespace
