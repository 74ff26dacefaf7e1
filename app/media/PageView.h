// A view whose content lies side by side in pages, shown through its bounds:
// the content offset is the bounds origin and moves only when it is set
// (kept within the content). A tap on it runs its tap action. Main thread.
#pragma once

#include <functional>

#include "platform/Views.h"

class PageView : public platform::View {
public:
    explicit PageView(platform::Rect frame);
    const char* Kind() const override { return "PageView"; }
    platform::Size ContentSize() const { return contentSize_; }
    void SetContentSize(platform::Size s) { contentSize_ = s; }
    platform::Point ContentOffset() const { return {Bounds().x, Bounds().y}; }
    void SetContentOffset(platform::Point p);
    bool PagingEnabled() const { return paging_; }
    void SetPagingEnabled(bool p) { paging_ = p; }
    // The page shown (offset / width, rounded), 0 for a view without width.
    int CurrentPage() const;

    // What a tap on the view runs.
    void SetOnTap(std::function<void()> action) { onTap_ = std::move(action); }
    void Tap(platform::Point p) override;
    void Describe(platform::PValue::Dict& d) const override;

private:
    std::function<void()> onTap_;
    platform::Size contentSize_;
    bool paging_ = false;
};
