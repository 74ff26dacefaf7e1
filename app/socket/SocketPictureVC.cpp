/*
 * Builds the screen once on load, the bar with its back button first and the picture after it; the
 * button leads to goBack, which dismisses the screen.
 */
#include "app/socket/SocketPictureVC.h"

#include "platform/Application.h"

using namespace platform;

void SocketPictureVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double W = kScreenWidth;
    const double y = 20;  // below the status bar
    navbar = std::make_shared<MyNavigationBar>(Rect{0, y, W, kScreenHeight + 20 - kStatusBarHeight});
    picBtn = std::make_shared<Button>(Rect{0, 0, 80, 40});
    picBtn->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    picBtn->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { goBack(); });
    navbar->SetLeftButton(picBtn);
    GetView()->AddSubview(navbar);
    GetView()->SetBackgroundColor(Color::Black());
    // Only the size counts here, 320 by 224 on a screen 320 wide; SetCenter then moves the picture
    // to the middle of the view.
    picView = std::make_shared<ImageView>(Rect{0, 0, W, 0.7 * W}, image);
    const Rect f = GetView()->Frame();
    picView->SetCenter({f.width / 2, f.height / 2});
    GetView()->AddSubview(picView);
    navbar->showMyNavBar();
}

void SocketPictureVC::goBack() {
    DismissViewController(true);
}
