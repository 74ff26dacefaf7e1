/*
 * Scrolls by moving the bounds origin and computes the page back from it, so offset and page
 * cannot disagree; a tap runs the stored action in place of the base view's handling.
 */
#include "app/media/PageView.h"

#include <algorithm>
#include <cmath>

using namespace platform;

PageView::PageView(Rect frame) : View(frame) {
    SetClipsToBounds(true);
}

void PageView::SetContentOffset(Point p) {
    const Rect b = Bounds();
    // Content smaller than the view gives 0, keeping clamp's limits in order.
    const double maxX = std::max(0.0, contentSize_.width - b.width);
    const double maxY = std::max(0.0, contentSize_.height - b.height);
    SetBoundsOrigin({std::clamp(p.x, 0.0, maxX), std::clamp(p.y, 0.0, maxY)});
}

int PageView::CurrentPage() const {
    const Rect b = Bounds();
    return b.width > 0 ? static_cast<int>(std::lround(b.x / b.width)) : 0;
}

void PageView::Tap(Point p) {
    if (onTap_) {
        // The action may release this view or replace onTap_, so both are held until it returns.
        auto keep = shared_from_this();
        auto action = onTap_;
        action();
        return;
    }
    View::Tap(p);
}

void PageView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["page"] = CurrentPage();
    d["contentSize"] = PValue(PValue::Array{contentSize_.width, contentSize_.height});
}
