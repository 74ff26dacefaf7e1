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
    SetBoundsOrigin(p);
    if (auto d = delegate_.lock()) d->DidScroll(*this);
    if (animated) ScheduleEnd(true);
}

Point ScrollView::Clamp(Point p) const {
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
    Point want{offsetStart_.x - (w.x - touchStart_.x), offsetStart_.y - (w.y - touchStart_.y)};
    Point now = Clamp(want);
    if (now.x == ContentOffset().x && now.y == ContentOffset().y) return;
    SetBoundsOrigin(now);
    if (auto d = delegate_.lock()) d->DidScroll(*this);
}

void ScrollView::TouchesEnded(Point w) {
    if (!dragging_) return;
    TouchesMoved(w);
    dragging_ = false;
    Point target = ContentOffset();
    if (paging_) {
        const double pw = Bounds().width, ph = Bounds().height;
        if (pw > 0) target.x = std::round(target.x / pw) * pw;
        if (ph > 0) target.y = std::round(target.y / ph) * ph;
        target = Clamp(target);
    }
    const bool moves = target.x != ContentOffset().x || target.y != ContentOffset().y;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->DidEndDragging(*this, true);
    if (moves) {
        SetBoundsOrigin(target);
        if (auto d = delegate_.lock()) d->DidScroll(*this);
    }
    decelerating_ = true;
    ScheduleEnd(false);
}

void ScrollView::ScheduleEnd(bool animation) {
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
