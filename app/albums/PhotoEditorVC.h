// The title and description of one published item: an uploaded short
// video (number 0: 5033, style "2") or a cloud album (number 1: 8500, style
// "3", with the shown place); any other number sends nothing. The item's
// picture shows its time and place. A result of exactly 0 shows "Modify the
// success", whose buttons close the screen; anything else leaves it open
// with the user's texts. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/Views.h"

class PhotoEditorVC : public BaseViewController, public KivResultHandler, public platform::AlertViewDelegate {
public:
    static constexpr int kTitleMost = 40;         // display length
    static constexpr int kDescriptionMost = 200;  // display length

    // ---- inputs, set before presenting ----
    int number = 0;
    std::string photoid, titlename, image, time, location, name, disp;

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    void clickOK();
    void leftAction();
    void titleChanged();
    void describeChanged();
    void touchOutside();
    void createNavigationBar();
    void CreatUI();
    void createeditview();

    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::View> mainview;
    std::shared_ptr<platform::ImageView> imageView;
    std::shared_ptr<platform::Label> timelab, locationlab;
    std::shared_ptr<platform::TextField> namefil, disfil;
    std::shared_ptr<platform::Button> okButton;
};
