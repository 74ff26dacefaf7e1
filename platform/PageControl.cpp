/*
 * Keeps a page count and a current page, and paints them as a centred row of squares. Each setter
 * stores its value and then asks for a redraw. Drawing reads only the stored fields, so setters
 * can come in any order, but a page set before the count is clamped to 0.
 */
#include "platform/PageControl.h"

#include <algorithm>

#include "platform/Drawing.h"

namespace platform {

void PageControl::SetNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // The inner max keeps the upper bound at 0 without pages, since std::clamp needs low <= high.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    SetNeedsDisplay();
}

void PageControl::SetCurrentPage(int p) {
    current_ = std::clamp(p, 0, std::max(0, pages_ - 1));
    SetNeedsDisplay();
}

void PageControl::SetHidesForSinglePage(bool h) {
    hidesSingle_ = h;
    SetNeedsDisplay();
}

void PageControl::SetPageIndicatorTintColor(Color c) {
    tint_ = c;
    SetNeedsDisplay();
}

void PageControl::SetCurrentPageIndicatorTintColor(Color c) {
    currentTint_ = c;
    SetNeedsDisplay();
}

void PageControl::DrawRect(Rect) {
    GraphicsContext* g = GraphicsContext::Current();
    if (!g || !ShowsDots()) return;
    const Rect b = Bounds();
    // The last dot has no gap after it: 3 pages take 3 * 16 - 9 = 39.
    const double width = pages_ * kDotPitch - (kDotPitch - kDotSize);
    double x = b.x + (b.width - width) / 2;
    const double y = b.y + (b.height - kDotSize) / 2;
    for (int i = 0; i < pages_; i++, x += kDotPitch) {
        g->SetFillColor(i == current_ ? currentTint_ : tint_);
        g->FillRect({x, y, kDotSize, kDotSize});
    }
}

void PageControl::Describe(PValue::Dict& d) const {
    d["pages"] = static_cast<int64_t>(pages_);
    d["currentPage"] = static_cast<int64_t>(current_);
    d["hidesForSinglePage"] = hidesSingle_;
}

}  // namespace platform
