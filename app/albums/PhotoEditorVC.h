// The title and description of one published item: an uploaded short
// video (number 0: 5033, style "2") or a cloud album (number 1: 8500, style
// "3", with the shown place); any other number sends nothing. The item's
// picture shows its time and place. A result of exactly 0 shows "Modify the
// success", whose buttons close the screen; anything else leaves it open
// with the user's texts. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/Views.h"

class PhotoEditorVC : public BaseViewController, public KivResultHandler, public platform::AlertViewDelegate {
public:
    static constexpr int kTitleMost = 40;         // display length
    static constexpr int kDescriptionMost = 200;  // display length

    // What the opener hands over: what is edited (0 a video, 1 an album,
    // anything else nothing is sent), its id, the screen's title, the
    // picture, time and place shown, and the title and description to edit.
    struct Item {
        int number = 0;
        std::string photoid, titlename, image, time, location, name, disp;
    };
    PhotoEditorVC() = default;
    explicit PhotoEditorVC(Item item)
        : number(item.number),
          photoid(std::move(item.photoid)),
          titlename(std::move(item.titlename)),
          image(std::move(item.image)),
          time(std::move(item.time)),
          location(std::move(item.location)),
          name(std::move(item.name)),
          disp(std::move(item.disp)) {}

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

private:
    friend class PhotoEditorProbe;

    int number = 0;
    std::string photoid, titlename, image, time, location, name, disp;
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::View> mainview;
    std::shared_ptr<platform::ImageView> imageView;
    std::shared_ptr<platform::Label> timelab, locationlab;
    std::shared_ptr<platform::TextField> namefil, disfil;
    std::shared_ptr<platform::Button> okButton;
};
