/*
 * Scrolling is a shift of the view's bounds origin: code sets it directly, while a drag derives it
 * from the touch-down point and the offset saved there. Moves go through Pull, which stops at the
 * edges or passes them at half speed; lifting picks a resting offset, jumps there and posts the
 * end of settling to the main loop. Settling and animated offsets share one generation counter, so
 * a newer one or a new drag silences a pending end callback. Zooming runs apart from this, as a
 * clamped scale applied to the view the delegate names.
 */
#include "platform/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/Gestures.h"
#include "platform/RunLoop.h"

namespace platform {

ScrollView::ScrollView(Rect frame) : View(frame) {
    SetClipsToBounds(true);
}

void ScrollView::SetContentOffset(Point p, bool animated) {
    const Point before = ContentOffset();
    SetBoundsOrigin(p);
    // A handler that sets the offset it is being told of is not told again;
    // nor does a handler that keeps changing it recurse without end.
    constexpr int kMostNested = 8;
    const bool same = before.x == p.x && before.y == p.y;
    // scrollDepth_ counts the DidScroll calls now on the stack. At depth 0 even an unchanged
    // offset is reported. A handler that adds 1 on each call, starting from offset 1, hears of 1
    // to 8; 9 is set in silence.
    if (!(scrollDepth_ > 0 && same) && scrollDepth_ < kMostNested) TellDidScroll();
    if (animated) ScheduleEnd(true);
}

void ScrollView::TellDidScroll() {
    auto d = delegate_.lock();
    if (!d) return;
    // The handler may release the view's last owner, and the counter below is touched after it
    // returns.
    auto keep = shared_from_this();
    scrollDepth_++;
    d->DidScroll(*this);
    scrollDepth_--;
}

Point ScrollView::Pull(Point want) const {
    const Point in = Clamp(want);
    if (!overshoot_ || !bounces_) return in;
    Point out = in;
    // With content 1000 wide in a view of 300 the edge is at 700, so a wanted 760 gives 730. An
    // axis whose content fits stays clamped, except the vertical one under bounceVertical_.
    if (contentSize_.width > Bounds().width) out.x = in.x + (want.x - in.x) / 2;
    if (contentSize_.height > Bounds().height || bounceVertical_) out.y = in.y + (want.y - in.y) / 2;
    return out;
}

void ScrollView::DragTo(Point offset, int steps, bool hold) {
    if (steps < 1) steps = 1;
    auto keep = shared_from_this();
    const Point c = ConvertToWindow({Bounds().x + Bounds().width / 2, Bounds().y + Bounds().height / 2});
    const Point from = ContentOffset();
    if (!TouchesBegan(c)) return;
    // With the pull, the finger goes twice as far beyond the edges.
    const Point in = Clamp(offset);
    // Undoes the halving in Pull: to rest at 730 past an edge at 700 the finger must ask for 760.
    const double k = overshoot_ && bounces_ ? 2 : 1;
    const Point want{in.x + (offset.x - in.x) * k, in.y + (offset.y - in.y) * k};
    Point w = c;
    for (int i = 1; i <= steps; i++) {
        // The finger moves against the content. Each point is computed from the start, not from
        // the previous one, so rounding does not add up over the steps.
        w = {c.x - (want.x - from.x) * i / steps, c.y - (want.y - from.y) * i / steps};
        TouchesMoved(w);
    }
    if (!hold) TouchesEnded(w);
}

Point ScrollView::Clamp(Point p) const {
    // Content smaller than the view gives 0, not a negative limit, which std::clamp must not be
    // handed.
    const double maxX = std::max(0.0, contentSize_.width - Bounds().width);
    const double maxY = std::max(0.0, contentSize_.height - Bounds().height);
    return {std::clamp(p.x, 0.0, maxX), std::clamp(p.y, 0.0, maxY)};
}

bool ScrollView::TouchesBegan(Point w) {
    if (!scrollEnabled_) return false;
    touchStart_ = w;
    offsetStart_ = ContentOffset();
    dragging_ = true;
    endGeneration_++;  // a new drag stops settling
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->WillBeginDragging(*this);
    return true;
}

void ScrollView::TouchesMoved(Point w) {
    if (!dragging_) return;
    // Finger from x 200 to 150 with a starting offset of 100 asks for 150.
    Point want{offsetStart_.x - (w.x - touchStart_.x), offsetStart_.y - (w.y - touchStart_.y)};
    Point now = Pull(want);
    if (now.x == ContentOffset().x && now.y == ContentOffset().y) return;
    SetBoundsOrigin(now);
    TellDidScroll();
}

void ScrollView::TouchesEnded(Point w) {
    if (!dragging_) return;
    // The lift point counts as a last move, and it must come before dragging_ is cleared, or
    // TouchesMoved would ignore it.
    TouchesMoved(w);
    dragging_ = false;
    Point target = ContentOffset();
    if (overshoot_) target = Clamp(target);  // back from a pull past the edges
    if (paging_) {
        const double pw = Bounds().width, ph = Bounds().height;
        // With pages 320 wide, offset 500 is 1.56 pages and settles at 640.
        if (pw > 0) target.x = std::round(target.x / pw) * pw;
        if (ph > 0) target.y = std::round(target.y / ph) * ph;
        target = Clamp(target);
    }
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) {
        const Point lifted = ContentOffset();
        const Point in = Clamp(lifted);
        // A delegate that leaves the value as given keeps the target worked out above; a changed
        // value is clamped and overrides paging too.
        const Point given = lifted.x != in.x || lifted.y != in.y ? lifted : target;
        Point t = given;
        d->WillEndDragging(*this, Point{}, &t);
        if (t.x != given.x || t.y != given.y) target = Clamp(t);
    }
    const bool moves = target.x != ContentOffset().x || target.y != ContentOffset().y;
    if (auto d = delegate_.lock()) d->DidEndDragging(*this, true);
    if (moves) {
        SetBoundsOrigin(target);
        TellDidScroll();
    }
    decelerating_ = true;
    ScheduleEnd(false);
}

void ScrollView::ScheduleEnd(bool animation) {
    // The callback runs only if this number is still the latest when it falls due.
    const uint64_t gen = ++endGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kSettleMs, [weak, gen, animation] {
        auto v = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!v || v->endGeneration_ != gen) return;
        auto d = v->delegate_.lock();
        if (animation) {
            if (d) d->DidEndScrollingAnimation(*v);
        } else {
            v->decelerating_ = false;
            if (d) d->DidEndDecelerating(*v);
        }
    });
}

void ScrollView::SetMinimumZoomScale(double s) {
    minZoom_ = s;
    EnsurePinch();
}

void ScrollView::SetMaximumZoomScale(double s) {
    maxZoom_ = s;
    EnsurePinch();
}

void ScrollView::SetZoomScale(double s) {
    // The bounds are set one at a time and may be in the wrong order for a while; std::clamp needs
    // them sorted.
    const double lo = std::min(minZoom_, maxZoom_), hi = std::max(minZoom_, maxZoom_);
    s = std::clamp(s, lo, hi);
    auto d = delegate_.lock();
    View* target = d ? d->ViewForZooming(*this) : nullptr;
    if (!target) return;
    const bool changed = s != zoom_;
    zoom_ = s;
    target->SetTransform(Transform::Scale(s, s));
    if (changed && d) d->DidZoom(*this);
}

// The pinch that zooms, added once the range allows zooming.
void ScrollView::EnsurePinch() {
    if (pinchAdded_ || minZoom_ == maxZoom_) return;
    pinchAdded_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    AddGestureRecognizer(*this, std::make_shared<PinchGestureRecognizer>([weak](GestureRecognizer& g) {
        auto v = std::static_pointer_cast<ScrollView>(weak.lock());
        auto* pinch = dynamic_cast<PinchGestureRecognizer*>(&g);
        if (!v || !pinch) return;
        // The pinch scale multiplies the zoom held when the gesture began: 1.5 pinched by 2 asks
        // for 3, before clamping.
        if (g.State() == GestureState::Began) v->pinchBase_ = v->zoom_;
        if (g.State() == GestureState::Began || g.State() == GestureState::Changed)
            v->SetZoomScale(v->pinchBase_ * pinch->Scale());
    }));
}

void ScrollView::Describe(PValue::Dict& d) const {
    d["contentSize"] = PValue(PValue::Array{contentSize_.width, contentSize_.height});
    if (paging_) d["paging"] = true;
    if (!scrollEnabled_) d["scrollEnabled"] = false;
    if (minZoom_ != maxZoom_) d["zoomScale"] = zoom_;
}

}  // namespace platform
