/*
 * Turns pinches and single-finger touches into the video view's transform, centre and frame. A
 * pinch sets status_ to kZoomed, and Moved and Ended do nothing in another status. Began stores
 * the anchor that Moved measures from, so it must run first. Hold may stop an axis during a drag,
 * and Ended or the next Pinch frees both.
 */
#include "app/sports/SportsVideoZoom.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/shell/common/AppLog.h"

using namespace platform;

void SportsVideoZoom::Pinch(PinchGestureRecognizer& g, bool fullScreen) {
    slide_.canMoveX = true;
    slide_.canMoveY = true;
    View* v = g.GetView();
    if (!v) return;
    switch (g.State()) {
        case GestureState::Began:
            pinchStart_ = v->GetTransform();
            status_ = kZoomed;
            return;
        case GestureState::Changed: {
            if (fullScreen) {
                status_ = kNoDrag;
                return;
            }
            const Transform& t = v->GetTransform();
            const float c = static_cast<float>(t.c);
            // With c near zero the view isn't rotated and t.a is its plain scale, so the limits
            // apply. They test the scale already set, so one step may pass 1.7: from 1.6 a step to
            // 1.8 is still taken.
            if (c > -0.00001f && c < 0.00001f) {
                if (g.Scale() > 1 && t.a > 1.7) return;
                if (t.a <= 1 && g.Scale() < 1) {
                    status_ = kNoDrag;
                    return;
                }
            }
            AppLog("a= " + std::to_string(t.a));
            AppLog("c=" + std::to_string(t.c));
            // The gesture's scale multiplies the transform saved at Began: 1.2 then and 1.25 now
            // give 1.5.
            v->SetTransform(pinchStart_.Scaled(g.Scale(), g.Scale()));
            v->SetCenter({width_ / 2, height_ / 2});
            return;
        }
        default:
            return;
    }
}

void SportsVideoZoom::Began(const View& video, const View& area, Point windowPoint) {
    const Point p = video.ConvertFromWindow(windowPoint);
    slide_.start = p;
    const Rect f = video.Frame();
    slide_.canMove = p.x > 0 && p.y > 0 && p.x < f.width && p.y < f.height;
    begin_ = area.ConvertFromWindow(windowPoint);
    slide_.beginCenter = video.Center();
}

void SportsVideoZoom::Moved(View& video, const View& area, Point windowPoint) {
    if (status_ != kZoomed || !slide_.canMove) return;
    const Point p = area.ConvertFromWindow(windowPoint);
    // Clamped first, since converting an out-of-range double to int is undefined.
    slide_.movedX = static_cast<int>(std::clamp(p.x - begin_.x, -1e6, 1e6));
    slide_.movedY = static_cast<int>(std::clamp(p.y - begin_.y, -1e6, 1e6));
    // Hold comes first: it corrects the frame and clears the axis flags that the new centre
    // depends on.
    Hold(video);
    const Point now = video.Center();
    video.SetCenter({slide_.canMoveX ? slide_.beginCenter.x + slide_.movedX : now.x,
                     slide_.canMoveY ? slide_.beginCenter.y + slide_.movedY : now.y});
    const Point inView = video.ConvertFromWindow(windowPoint);
    slide_.singleTap =
        std::fabs(inView.x - slide_.start.x) <= 10 && std::fabs(inView.y - slide_.start.y) <= 10;
}

void SportsVideoZoom::Hold(View& video) {
    Rect f = video.Frame();
    if (slide_.canMoveX && !(f.x < 0 && f.x + f.width > width_)) {
        if (f.x > 0)
            f.x = 0;
        else if (f.x + f.width < width_)
            f.x = width_ - f.width;
        slide_.canMoveX = false;
    }
    if (slide_.canMoveY && !(f.y <= 0 && f.y + f.height >= height_)) {
        if (f.y > 0)
            f.y = 0;
        else if (f.y + f.height < height_)
            f.y = height_ - f.height;
        slide_.canMoveY = false;
    }
    video.SetFrame(f);
}

void SportsVideoZoom::Ended(const std::shared_ptr<View>& video) {
    if (status_ != kZoomed || !video) return;
    const Rect f = video->Frame();
    // An edge inside the border goes one point past it, so Hold's strict test leaves X free next
    // time: area 320, frame 400 wide at -90 gives -79, right edge 321.
    const double x = f.x >= 0 ? -1 : f.x > width_ - f.width ? f.x : width_ - f.width + 1;
    const double y = f.y >= 0 ? -1 : f.y + f.height > height_ ? f.y : height_ - f.height + 1;
    slide_.canMoveX = true;
    slide_.canMoveY = true;
    View::Animate(0.2, [video, x, y, f] { video->SetFrame({x, y, f.width, f.height}); });
}
