// One picture of a smart socket's camera, large on a black screen, with a
// back button. The opener hands over the picture's name or file path.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Views.h"

class SocketPictureVC : public BaseViewController {
public:
    // |image|: the picture's name or file path.
    explicit SocketPictureVC(std::string image = {}) : image(std::move(image)) {}

    void ViewDidLoad() override;
    void goBack();

private:
    friend class SocketPictureProbe;

    std::string image;
    std::shared_ptr<MyNavigationBar> navbar;
    std::shared_ptr<platform::ImageView> picView;
    std::shared_ptr<platform::Button> picBtn;
};
