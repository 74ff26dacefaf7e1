// The page indicator: a row of dots, one per page, the current one in its
// own colour. A single page shows no dot when hidesForSinglePage is set.
// It only shows: the owner sets the page. Main thread.
#pragma once

#include "platform/Views.h"

namespace platform {

class PageControl : public View {
public:
    // Width of one dot and the gap after it.
    static constexpr double kDotPitch = 16;
    static constexpr double kDotSize = 7;

    using View::View;
    const char* Kind() const override { return "PageControl"; }

    int NumberOfPages() const { return pages_; }
    // Negative counts as 0; the current page stays within the pages.
    void SetNumberOfPages(int n);
    int CurrentPage() const { return current_; }
    // Clamped into 0..pages - 1 (0 without pages).
    void SetCurrentPage(int p);
    bool HidesForSinglePage() const { return hidesSingle_; }
    void SetHidesForSinglePage(bool h);
    Color PageIndicatorTintColor() const { return tint_; }
    void SetPageIndicatorTintColor(Color c);
    Color CurrentPageIndicatorTintColor() const { return currentTint_; }
    void SetCurrentPageIndicatorTintColor(Color c);
    // What the dots show: no dot with no page or a hidden single page.
    bool ShowsDots() const { return pages_ > 1 || (pages_ == 1 && !hidesSingle_); }

    void DrawRect(Rect r) override;
    void Describe(PValue::Dict& d) const override;

private:
    int pages_ = 0, current_ = 0;
    bool hidesSingle_ = false;
    Color tint_ = Color::Gray(1, 0.35);
    Color currentTint_ = Color::White();
};

}  // namespace platform
