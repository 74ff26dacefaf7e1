#include "app/playback/RemoteScrollerVC.h"

#include <cstdio>

#include "platform/Application.h"

using namespace platform;

namespace {
// The pager: a tap on any page closes it.
class PagerView : public ScrollView {
public:
    PagerView(Rect frame, std::function<void()> onTap) : ScrollView(frame), onTap_(std::move(onTap)) {}
    void Tap(Point) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};
}  // namespace

void RemoteScrollerVC::ViewDidLoad() {
    const Rect bounds = GetView()->Bounds();
    std::weak_ptr<ViewController> self = shared_from_this();
    sv = std::make_shared<PagerView>(bounds, [self] {
        if (auto s = self.lock()) static_cast<RemoteScrollerVC&>(*s).gotoback();
    });
    GetView()->AddSubview(sv);
    sv->SetBounces(false);
    sv->SetPagingEnabled(true);
    sv->SetShowsHorizontalScrollIndicator(false);
    sv->SetContentSize({bounds.width * 3, bounds.height});
    for (int i = 0; i < 3; ++i) {
        char name[32];
        snprintf(name, sizeof name, "RemoteScrollerVC%d.jpg", i + 1);
        imageView = std::make_shared<ImageView>(Rect{i * bounds.width, 0, bounds.width, bounds.height}, name);
        sv->AddSubview(imageView);
    }
}

void RemoteScrollerVC::gotoback() {
    if (PresentingViewController()) PresentingViewController()->DismissViewController(true);
}
