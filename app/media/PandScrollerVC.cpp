/*
 * Lays numbered pictures side by side in a paged view and dismisses the screen when that view is
 * tapped.
 */
#include "app/media/PandScrollerVC.h"

#include <string>

using namespace platform;

void PandScrollerVC::ViewDidLoad() {
    ViewController::ViewDidLoad();
    const Rect b = GetView()->Bounds();
    sv = std::make_shared<PageView>(Rect{0, 0, b.width, b.height});
    sv->SetPagingEnabled(true);
    // Height 0 makes the largest vertical offset 0, so pages move sideways only.
    sv->SetContentSize({kPages * b.width, 0});
    GetView()->AddSubview(sv);
    for (int i = 1; i <= kPages; i++) {
        imageView = std::make_shared<ImageView>(Rect{(i - 1) * b.width, 0, b.width, b.height},
                                                "PandScrollerVC" + std::to_string(i) + ".jpg");
        sv->AddSubview(imageView);
    }
    // Weak, because the controller owns sv and sv stores the action.
    std::weak_ptr<ViewController> self = weak_from_this();
    sv->SetOnTap([self] {
        if (auto s = self.lock()) static_cast<PandScrollerVC&>(*s).gotoback();
    });
}

void PandScrollerVC::gotoback() {
    DismissViewController(true);
}
