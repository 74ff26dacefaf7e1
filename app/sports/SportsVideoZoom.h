// The sports camera's live video: the pinch zoom and the drag of the zoomed
// picture in its area. A pinch scales the video about the area's centre, up
// to about 1.7 times and down to 1; while it is zoomed a finger drags it
// (each edge held while it would come inside the area), and on lifting the
// edges that came inside snap just past the area's border. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Gestures.h"
#include "platform/Views.h"

class SportsVideoZoom {
public:
    // What a finger does on the video: nothing, nothing while it is turned
    // full screen, or drag the zoomed picture.
    enum : int32_t { kNoDrag = 0, kTurned = 1, kZoomed = 2 };

    // The area's size (its coordinates are the drag's).
    SportsVideoZoom(double width, double height) : width_(width), height_(height) {}

    // A pinch on the video; |fullScreen|: the video is turned and keeps its
    // size.
    void Pinch(platform::PinchGestureRecognizer& g, bool fullScreen);
    // One finger's touch (window points) on |video|, which lies in |area|.
    void Began(const platform::View& video, const platform::View& area, platform::Point windowPoint);
    void Moved(platform::View& video, const platform::View& area, platform::Point windowPoint);
    void Ended(const std::shared_ptr<platform::View>& video);

    int32_t Status() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }
    // The touch began on the picture and may drag it.
    bool Dragging() const { return slide_.canMove; }

private:
    struct Slide {
        bool canMove = false;
        bool canMoveX = false;
        bool canMoveY = false;
        int movedX = 0;
        int movedY = 0;
        platform::Point beginCenter;
        platform::Point start;
        bool singleTap = false;
    };
    // Holds each edge that would come inside the area and stops that
    // direction of the drag.
    void Hold(platform::View& video);

    double width_, height_;
    int32_t status_ = kNoDrag;
    Slide slide_;
    platform::Point begin_;
    platform::Transform pinchStart_;
};
