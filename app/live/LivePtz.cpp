/*
 * Turns touches on the live video into camera steps or, once the picture is pinched larger, into
 * drags of the picture; zoom_ decides which. A swipe is judged in TouchesEnded, which closes the
 * Ready() gate, lets ShowArrow queue the stop and sends the start; StopStep later opens the gate
 * again. Pinch sets and clears zoom_, and TouchesBegan records the positions that the move and end
 * handlers measure from.
 */
#include "app/live/LivePtz.h"

#include <cmath>

#include "app/shell/common/AppLog.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {
// The end of a step. It carries what it needs, so it runs (and the camera
// stops) even when the screen has gone meanwhile.
void StopStep(int hWnd, const std::string& serial, const std::weak_ptr<ImageView>& arrow) {
    KIV_DevPTZControl(hWnd, serial.c_str(), 0, 1, 1, LivePtz::kPtzSpeed, 0);
    // Reopens the gate that TouchesEnded closed, so the next swipe is accepted.
    LivePtz::Ready() = true;
    if (auto a = arrow.lock()) a->SetHidden(true);
}
}  // namespace

std::shared_ptr<LivePtz> LivePtz::Attach(Hooks hooks, View& screen, std::shared_ptr<View> area,
                                         std::shared_ptr<View> video, double height) {
    std::shared_ptr<LivePtz> p(new LivePtz(std::move(hooks), std::move(area), std::move(video), height));
    // The recognizer belongs to this object, so its callback holds a weak pointer to avoid a
    // cycle. The touch responder is registered weakly too: the caller must keep the returned
    // pointer for touches to arrive.
    std::weak_ptr<LivePtz> weak = p;
    p->pinch_ = std::make_shared<PinchGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->Pinch(static_cast<PinchGestureRecognizer&>(g));
    });
    AddGestureRecognizer(*p->video_, p->pinch_);
    SetTouchResponder(screen, std::weak_ptr<TouchResponder>(p));
    return p;
}

LivePtz::LivePtz(Hooks hooks, std::shared_ptr<View> area, std::shared_ptr<View> video, double height)
    : hooks_(std::move(hooks)), area_(std::move(area)), video_(std::move(video)), height_(height) {}

// One flag for the whole process, so a stop that runs after its screen has gone still frees the
// gate for the next screen.
bool& LivePtz::Ready() {
    static bool ready = true;
    return ready;
}

Transform& LivePtz::StartTransform() {
    static Transform t;
    return t;
}

void LivePtz::ShowArrow(int arrow) {
    struct Place {
        const char* image;
        double x, y;
    };
    const double w = video_->Bounds().width, h = video_->Bounds().height;
    const Place table[] = {{"up_selected.png", w / 2 - 30, 30},
                           {"down_selected.png", w / 2 - 30, h - 90},
                           {"left_selected.png", 30, h / 2 - 30},
                           {"right_selected.png", w - 90, h / 2 - 30}};
    // The arrow view is made on first use and then reused. A value outside 1 to 4 shows no arrow,
    // but the stop below is queued all the same.
    if (arrow >= 1 && arrow <= 4) {
        if (!arrow_) {
            arrow_ = std::make_shared<ImageView>(Rect{0, 0, 60, 60});
            video_->AddSubview(arrow_);
        }
        const Place& a = table[arrow - 1];
        arrow_->SetHidden(false);
        arrow_->SetFrame({a.x, a.y, 60, 60});
        arrow_->SetImage(a.image);
    }
    std::weak_ptr<ImageView> weakArrow = arrow_;
    const int hWnd = hooks_.msgHandle();
    const std::string serial = hooks_.serial();
    // The stop is only queued here, so it runs after the caller has gone on to send the start
    // command.
    RunLoop::Main().PostDelayed(kPtzStepMs, [hWnd, serial, weakArrow] { StopStep(hWnd, serial, weakArrow); });
}

bool LivePtz::TouchesBegan(View&, Point w) {
    const Point p = video_->ConvertFromWindow(w);
    // The start is kept in two coordinate systems: the video's for the swipe direction, and the
    // area's for dragging, since the video itself moves under the finger.
    touch_.start = p;
    const Rect b = video_->Bounds();
    touch_.canMove = p.x > 0 && p.x < b.width && p.y > 0 && p.y < b.height;
    touch_.begin = area_->ConvertFromWindow(w);
    touch_.beginCenter = video_->Center();
    return true;
}

void LivePtz::KeepInsideArea() {
    const Rect f = video_->Frame();
    // An axis may move only while the picture reaches past both of its edges. Once cleared, the
    // flag stays false until the finger lifts from an enlarged picture or a pinch event arrives.
    if (!(f.x < 0 && f.MaxX() > kScreenWidth)) touch_.canMoveX = false;
    if (!(f.y <= 0 && f.MaxY() >= height_)) touch_.canMoveY = false;
}

void LivePtz::TouchesMoved(View&, Point w) {
    if (!zoom_ || !touch_.canMove) return;
    const Point p = area_->ConvertFromWindow(w);
    touch_.movedX = static_cast<int32_t>(std::trunc(p.x - touch_.begin.x));
    touch_.movedY = static_cast<int32_t>(std::trunc(p.y - touch_.begin.y));
    KeepInsideArea();
    const Point c = video_->Center();
    // The whole distance is added to the centre saved at touch start; adding it to the current
    // centre would count earlier moves again. A blocked axis keeps its present centre.
    video_->SetCenter({touch_.canMoveX ? touch_.beginCenter.x + touch_.movedX : c.x,
                       touch_.canMoveY ? touch_.beginCenter.y + touch_.movedY : c.y});
    const Point v = video_->ConvertFromWindow(w);
    touch_.singleTap = std::fabs(v.x - touch_.start.x) <= 10 && std::fabs(v.y - touch_.start.y) <= 10;
}

void LivePtz::TouchesEnded(View&, Point w) {
    if (zoom_) {
        // The enlarged picture covers the area again.
        std::weak_ptr<View> weakView = video_;
        const double H = height_;
        View::Animate(0.2, [weakView, H] {
            auto v = weakView.lock();
            if (!v) return;
            Rect f = v->Frame();
            // The picture is left one point past the edge, not flush with it: KeepInsideArea needs
            // x below 0 and the right edge beyond the screen, or the next drag would be blocked.
            // At the right, x = W - width + 1 puts that edge at W + 1.
            if (f.x >= 0)
                f.x = -1;
            else if (f.x <= kScreenWidth - f.width)
                f.x = kScreenWidth - f.width + 1;
            if (f.y >= 0)
                f.y = -1;
            else if (f.y <= H - f.height)
                f.y = H - f.height + 1;
            v->SetFrame(f);
        });
        touch_.canMoveX = touch_.canMoveY = true;
        return;
    }
    const Point e = area_->ConvertFromWindow(w);
    if (std::abs(std::trunc(e.x) - std::trunc(touch_.begin.x)) < kSwipeThreshold &&
        std::abs(std::trunc(e.y) - std::trunc(touch_.begin.y)) < kSwipeThreshold)
        return;  // a tap
    if (touch_.singleTap) {
        touch_.singleTap = false;
        return;
    }
    const Point P = video_->ConvertFromWindow(w), S = touch_.start;
    // Within each quadrant the diagonal separates vertical from horizontal. From (100, 100) to
    // (130, 40) dx is 30, and 40 < 70 means up; to (160, 80) dx is 60, and 80 is not below 40, so
    // it is right.
    const double dx = std::trunc(std::fabs(P.x - S.x));
    int arrow = 0;  // 1 up, 2 down, 3 left, 4 right
    if (P.x > S.x && P.y < S.y)
        arrow = P.y < S.y - dx ? 1 : 4;
    else if (P.x > S.x && P.y > S.y)
        arrow = P.y < S.y + dx ? 4 : 2;
    else if (P.x < S.x && P.y < S.y)
        arrow = P.y < S.y - dx ? 1 : 3;
    else if (P.x < S.x && P.y > S.y)
        arrow = P.y < S.y + dx ? 3 : 2;
    if (arrow == 0) return;
    static const char* const kWords[] = {"", "up", "down", "left", "right"};
    AppLog(std::string("swipe ") + kWords[arrow]);
    if (!Ready()) return;
    // Swipes made before the stop has run are logged but dropped, so one step cannot start inside
    // another.
    Ready() = false;
    ShowArrow(arrow);
    // The command is the arrow less one: up 0, down 1, left 2, right 3.
    KIV_DevPTZControl(hooks_.msgHandle(), hooks_.serial().c_str(), 0, arrow - 1, 0, kPtzSpeed, 0);
}

void LivePtz::Pinch(PinchGestureRecognizer& g) {
    touch_.canMoveX = touch_.canMoveY = true;
    switch (g.State()) {
        case GestureState::Began:
            // Each change scales this saved transform. Scaling the current one would multiply the
            // factors of successive events together.
            StartTransform() = video_->GetTransform();
            zoom_ = true;
            return;
        case GestureState::Changed: {
            const Transform t = video_->GetTransform();
            // With c near zero the transform has no rotation, so a can be read as the horizontal
            // scale.
            if (std::fabs(t.c) < 0.00001) {
                if (t.a > 3 && g.Scale() > 1) return;  // about three times at most
                if (t.a <= 1 && g.Scale() < 1) {
                    // Leaving zoom mode makes the next touch a swipe for the camera again.
                    zoom_ = false;  // never smaller than the area
                    return;
                }
            }
            video_->SetTransform(StartTransform().Scaled(g.Scale(), g.Scale()));
            video_->SetCenter({kScreenWidth / 2, height_ / 2});
            AppLog("pinch scale " + std::to_string(g.Scale()) + " a " +
                   std::to_string(video_->GetTransform().a));
            return;
        }
        case GestureState::Ended: {
            const Rect f = video_->Frame();
            if (f.width < kScreenWidth || f.height < height_) {
                zoom_ = false;
                std::weak_ptr<View> weakView = video_;
                const double H = height_;
                View::Animate(0.1, [weakView, H] {
                    if (auto v = weakView.lock()) {
                        // The transform goes back to identity before the frame is set, so the
                        // frame is not applied to a view that is still scaled.
                        v->SetTransform(Transform::Identity());
                        v->SetFrame({0, 0, kScreenWidth, H});
                        v->SetCenter({kScreenWidth / 2, H / 2});
                    }
                });
            }
            return;
        }
        default:
            return;
    }
}
