/*
 * Lists the chosen picture paths as one label each, 24 points apart from y 60 down, below a Cancel
 * button that closes the screen; set the paths before the view loads, since ViewDidLoad alone
 * makes the labels.
 */
#include "app/smart/SocketPictureVC.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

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
