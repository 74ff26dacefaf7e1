#include "app/smart/SocketPictureVC.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

namespace {

// A tap anywhere closes the screen it belongs to.
class ClosingImage : public ImageView {
public:
    using ImageView::ImageView;
    std::weak_ptr<ViewController> owner;
    void Tap(Point) override {
        if (auto o = owner.lock()) o->DismissViewController(true);
    }
};

}  // namespace

void SocketPictureVC::ViewDidLoad() {
    ViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::Black());
    auto v = std::make_shared<ClosingImage>(Rect{0, 0, kScreenWidth, kScreenHeight}, image);
    v->SetUserInteractionEnabled(true);
    v->owner = weak_from_this();
    imageView = v;
    GetView()->AddSubview(v);
}

void PhotoUploadStandInVC::ViewDidLoad() {
    ViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::White());
    double y = 60;
    for (const std::string& p : selectPicArray_) {
        GetView()->AddSubview(std::make_shared<Label>(Rect{10, y, kScreenWidth - 20, 20}, p));
        y += 24;
    }
    auto back = std::make_shared<Button>(Rect{10, 20, 80, 30});
    back->SetTitle(GUI::GUI_TS("Cancel"), kStateNormal);
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { DismissViewController(true); });
    GetView()->AddSubview(back);
}
