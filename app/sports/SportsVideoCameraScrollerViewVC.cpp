/*
 * Lays the guide's pictures side by side in a paging scroll view and dismisses the screen on a
 * tap.
 */
#include "app/sports/SportsVideoCameraScrollerViewVC.h"

#include <cstdio>

#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/Views.h"

using namespace platform;

void SportsVideoCameraScrollerViewVC::ViewDidLoad() {
    ViewController::ViewDidLoad();
    SV = std::make_shared<ScrollView>(Rect{0, 0, kScreenWidth, kScreenHeight});
    SV->SetDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    GetView()->AddSubview(SV);
    SV->SetBounces(false);
    SV->SetShowsHorizontalScrollIndicator(false);
    SV->SetPagingEnabled(true);
    const Rect b = SV->Bounds();
    SV->SetContentSize({b.width * kPages, 0});
    // The screen owns SV, and SV's recognizers hold the closures, so a strong capture would keep
    // them all alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (int i = 1; i <= kPages; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "SportVedioCameraScorllerViewVC%d.jpg", i);
        // Names count from 1 and offsets from 0: picture 3 sits at twice the page width.
        SV->AddSubview(std::make_shared<ImageView>(Rect{b.width * (i - 1), 0, b.width, b.height}, name));
        AddGestureRecognizer(*SV, std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<SportsVideoCameraScrollerViewVC>(weak.lock()))
                self->gotoback();
        }));
    }
}

void SportsVideoCameraScrollerViewVC::gotoback() {
    // Each pass of the loop adds a recognizer to SV, so one tap may arrive here several times; the
    // first one dismisses.
    if (leaving_) return;
    leaving_ = true;
    DismissViewController(true);
}
