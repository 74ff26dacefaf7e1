// A scroll view: content larger than the view, moved by a finger's path or
// by code, optionally paged (it settles on a multiple of its own size).
// Settling after a drag and an animated offset change each end after a
// short time on the main loop, where the delegate hears of it.
#pragma once

#include <memory>

#include "platform/Views.h"

namespace platform {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void DidScroll(ScrollView&) {}
    virtual void WillBeginDragging(ScrollView&) {}
    virtual void DidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    // The finger lifts: |target| is where the content will come to rest
    // (the lifted offset when it was pulled past an edge); a delegate may
    // move it, and the content then rests there (kept within the content).
    virtual void WillEndDragging(ScrollView&, Point /*velocity*/, Point* /*target*/) {}
    // The content came to rest after a drag.
    virtual void DidEndDecelerating(ScrollView&) {}
    // An animated SetContentOffset has finished.
    virtual void DidEndScrollingAnimation(ScrollView&) {}
    // The view a zoom scales (null: the scroll view does not zoom).
    virtual View* ViewForZooming(ScrollView&) { return nullptr; }
    // The zoom scale changed.
    virtual void DidZoom(ScrollView&) {}
};

class ScrollView : public View {
public:
    // How long settling and offset animations take.
    static constexpr int64_t kSettleMs = 300;

    explicit ScrollView(Rect frame = {});
    const char* Kind() const override { return "ScrollView"; }

    Size ContentSize() const { return contentSize_; }
    void SetContentSize(Size s) { contentSize_ = s; }
    Point ContentOffset() const { return {Bounds().x, Bounds().y}; }
    // Moves the content at once, and the delegate hears DidScroll as for a
    // drag; with |animated| it also hears DidEndScrollingAnimation when the
    // animation would have ended. An offset set from within DidScroll that
    // does not change it is not reported again (one pass per change).
    void SetContentOffset(Point p, bool animated = false);

    bool PagingEnabled() const { return paging_; }
    void SetPagingEnabled(bool p) { paging_ = p; }
    bool ScrollEnabled() const { return scrollEnabled_; }
    void SetScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool Bounces() const { return bounces_; }
    void SetBounces(bool b) { bounces_ = b; }
    // The stand-in keeps a drag within the content unless asked: with this
    // and Bounces(), a drag along an axis whose content is larger than the
    // view pulls the content past its edges by half the finger's travel
    // beyond them, and lifting brings it back to the edge (DidScroll).
    bool OvershootsWhileDragging() const { return overshoot_; }
    void SetOvershootsWhileDragging(bool o) { overshoot_ = o; }
    // A finger that touches down at the view's centre and moves the content
    // to |offset| in |steps| equal steps (within the content, or past it as
    // far as the pull goes), then lifts unless |hold|.
    void DragTo(Point offset, int steps = 10, bool hold = false);
    bool AlwaysBounceVertical() const { return bounceVertical_; }
    void SetAlwaysBounceVertical(bool b) { bounceVertical_ = b; }
    bool ShowsHorizontalScrollIndicator() const { return hIndicator_; }
    void SetShowsHorizontalScrollIndicator(bool s) { hIndicator_ = s; }
    bool MultipleTouchEnabled() const { return multiTouch_; }
    void SetMultipleTouchEnabled(bool m) { multiTouch_ = m; }
    bool DelaysContentTouches() const { return delaysContentTouches_; }
    void SetDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    bool CanCancelContentTouches() const { return canCancel_; }
    void SetCanCancelContentTouches(bool c) { canCancel_ = c; }
    bool Dragging() const { return dragging_; }
    bool Decelerating() const { return decelerating_; }

    void SetDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }

    // Zooming: a two-finger pinch on the view (or SetZoomScale) scales the
    // delegate's ViewForZooming about its centre, within the minimum and
    // maximum scale (both 1 by default: no zooming).
    double MinimumZoomScale() const { return minZoom_; }
    double MaximumZoomScale() const { return maxZoom_; }
    void SetMinimumZoomScale(double s);
    void SetMaximumZoomScale(double s);
    double ZoomScale() const { return zoom_; }
    // Clamped to the range; the delegate hears DidZoom when it changed.
    void SetZoomScale(double s);

    // A finger moves the content while scrolling is enabled; the content
    // stays within its size; on lifting, a paged view settles on the
    // nearest page.
    bool TouchesBegan(Point windowPoint) override;
    void TouchesMoved(Point windowPoint) override;
    void TouchesEnded(Point windowPoint) override;
    void TouchesCancelled(Point windowPoint) override { TouchesEnded(windowPoint); }
    void Describe(PValue::Dict& d) const override;

private:
    Point Clamp(Point p) const;
    Point Pull(Point want) const;
    void TellDidScroll();
    void ScheduleEnd(bool animation);
    void EnsurePinch();
    double minZoom_ = 1, maxZoom_ = 1, zoom_ = 1, pinchBase_ = 1;
    bool pinchAdded_ = false;
    Size contentSize_;
    bool paging_ = false, scrollEnabled_ = true, bounces_ = true, bounceVertical_ = false;
    bool hIndicator_ = true, multiTouch_ = false, delaysContentTouches_ = true, canCancel_ = true;
    bool dragging_ = false, decelerating_ = false;
    bool overshoot_ = false;
    int scrollDepth_ = 0;
    Point touchStart_, offsetStart_;
    uint64_t endGeneration_ = 0;
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace platform
