// LivePtz: the live picture's touches. A swipe of 40 points or more steps
// the camera in its direction (pan and tilt) and shows that direction's
// arrow over the picture; half a second later the step's stop goes out, even
// when the screen has gone meanwhile. A pinch zooms the picture up to about
// three times, never below the area's size; while it is enlarged a drag
// moves the picture, not the camera, and the release puts its edge back over
// the area. One step runs at a time on every live view. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Gestures.h"
#include "platform/Views.h"

class LivePtz : public platform::TouchResponder, public std::enable_shared_from_this<LivePtz> {
public:
    static constexpr int kPtzSpeed = 4;
    static constexpr int kSwipeThreshold = 40;
    static constexpr int64_t kPtzStepMs = 500;

    struct Hooks {
        std::function<int()> msgHandle;
        std::function<std::string()> serial;
    };

    // |area| is the clipping picture area of |height| points, |video| the
    // video view inside it. Touches on |screen| come here; the pinch is
    // the video view's.
    static std::shared_ptr<LivePtz> Attach(Hooks hooks, platform::View& screen,
                                           std::shared_ptr<platform::View> area,
                                           std::shared_ptr<platform::View> video, double height);

    // Pinch zoom is on: drags move the enlarged picture.
    bool Zooming() const { return zoom_; }
    // The enlarged picture may move sideways on the next drag.
    bool MovesSideways() const { return touch_.canMoveX; }
    // The arrow of the last step (null before the first).
    const std::shared_ptr<platform::ImageView>& Arrow() const { return arrow_; }
    // A step may start (none is running on any live view).
    static bool& Ready();

    bool TouchesBegan(platform::View& view, platform::Point windowPoint) override;
    void TouchesMoved(platform::View& view, platform::Point windowPoint) override;
    void TouchesEnded(platform::View& view, platform::Point windowPoint) override;

private:
    // One finger's touch over the picture.
    struct Touch {
        bool canMove = false;   // it began inside the video view
        bool canMoveX = false;  // the enlarged picture may move sideways
        bool canMoveY = false;  // ... up and down
        int32_t movedX = 0, movedY = 0;
        platform::Point begin;        // in the picture area
        platform::Point beginCenter;  // the video view's centre at the start
        platform::Point start;        // in the video view
        bool singleTap = false;       // the last move stayed within 10 points
    };

    LivePtz(Hooks hooks, std::shared_ptr<platform::View> area, std::shared_ptr<platform::View> video,
            double height);
    void Pinch(platform::PinchGestureRecognizer& g);
    // Arrow 1 up, 2 down, 3 left, 4 right; schedules the step's stop.
    void ShowArrow(int arrow);
    void KeepInsideArea();
    // The pinch's start transform, shared by every live view.
    static platform::Transform& StartTransform();

    Hooks hooks_;
    std::shared_ptr<platform::View> area_;
    std::shared_ptr<platform::View> video_;
    double height_ = 0;
    std::shared_ptr<platform::PinchGestureRecognizer> pinch_;
    std::shared_ptr<platform::ImageView> arrow_;
    bool zoom_ = false;
    Touch touch_;
};
