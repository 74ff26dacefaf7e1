/*
 * Lays three page-wide pictures side by side in a paging scroll view and closes the screen on a
 * tap.
 */
#include "app/playback/RemoteScrollerVC.h"

#include <cstdio>

#include "app/shell/common/Tappable.h"
#include "platform/Application.h"

using namespace platform;

void RemoteScrollerVC::ViewDidLoad() {
    const Rect bounds = GetView()->Bounds();
    std::weak_ptr<ViewController> self = shared_from_this();
    // The pager: a tap on any page closes it.
    auto pager = std::make_shared<Tappable<ScrollView>>(bounds);
    // The pager belongs to this controller, so its tap handler holds a weak pointer; a strong one
    // would keep the two alive through each other.
    pager->SetOnTap([self] {
        if (auto s = self.lock()) static_cast<RemoteScrollerVC&>(*s).gotoback();
    });
    sv = pager;
    GetView()->AddSubview(sv);
    sv->SetBounces(false);
    sv->SetPagingEnabled(true);
    sv->SetShowsHorizontalScrollIndicator(false);
    // The content is three pages wide: at a width of 320 it is 960, with pages at 0, 320 and 640.
    sv->SetContentSize({bounds.width * 3, bounds.height});
    for (int i = 0; i < 3; ++i) {
        char name[32];
        snprintf(name, sizeof name, "RemoteScrollerVC%d.jpg", i + 1);
        imageView = std::make_shared<ImageView>(Rect{i * bounds.width, 0, bounds.width, bounds.height}, name);
        sv->AddSubview(imageView);
    }
}

void RemoteScrollerVC::gotoback() {
    // The presenting controller does the closing; without one the tap has no effect.
    if (PresentingViewController()) PresentingViewController()->DismissViewController(true);
}
