// One picture of a smart socket's camera, large on a black screen, with a
// back button. The opener sets |image| (the picture's name or file path)
// before presenting; it is read once, when the view loads. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Views.h"

class SocketPictureVC : public BaseViewController {
public:
    std::string image;
    std::shared_ptr<MyNavigationBar> navbar;
    std::shared_ptr<platform::ImageView> picView;
    std::shared_ptr<platform::Button> picBtn;

    void ViewDidLoad() override;
    void goBack();
};
