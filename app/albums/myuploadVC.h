// One photo the user has uploaded to a cloud album: the photo, its place,
// date and counters, and an edit card for its title and description. OK
// sends the change (5031), the rubbish icon deletes the photo after a
// confirmation (5036); both take the photo's id from the user defaults
// ("currentPhotoID", stored by the album's photo list). A success posts
// "editchoosephotosuccess", on which the list reloads, and closes the
// screen. The place is shown, not edited: the change carries it as shown.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/Views.h"

class myuploadVC : public BaseViewController, public KivResultHandler, public platform::AlertViewDelegate {
public:
    static constexpr int kTitleMost = 40;         // display length
    static constexpr int kDescriptionMost = 200;  // display length
    static constexpr const char* kPhotoIdKey = "currentPhotoID";
    // Posted (no object) after a successful change or deletion.
    static constexpr const char* kEditedNotification = "editchoosephotosuccess";

    // The photo the opener hands over: its picture's address, place,
    // counters (views, likes, comments), date, album id, title and
    // description.
    struct Photo {
        std::string imagepath, loaclstr, eyestr, handstr, msgstr, timestr, photosid, titlestr, descriptionstr;
    };
    explicit myuploadVC(Photo photo = {})
        : imagepath(std::move(photo.imagepath)),
          loaclstr(std::move(photo.loaclstr)),
          eyestr(std::move(photo.eyestr)),
          handstr(std::move(photo.handstr)),
          msgstr(std::move(photo.msgstr)),
          timestr(std::move(photo.timestr)),
          photosid(std::move(photo.photosid)),
          titlestr(std::move(photo.titlestr)),
          descriptionstr(std::move(photo.descriptionstr)) {}

    ~myuploadVC() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

    void clickOK();
    void deleteAction();
    void backaction();
    void imageCachedNotification();
    void titleChanged();
    void describeChanged();
    void touchOutside();

private:
    friend class PhotoDetailProbe;

    std::string imagepath, loaclstr, eyestr, handstr, msgstr, timestr, photosid, titlestr, descriptionstr;
    std::shared_ptr<platform::View> navBar, mainview, backview;
    std::shared_ptr<platform::Button> backButton, deleteButton, deleteArea, okbtn;
    std::shared_ptr<platform::ImageView> mainimagev, imagev, imageveye, imagevhand, imagevmsg;
    std::shared_ptr<platform::Label> locallabel, timelabel, eyelabel, handlabel, msglabel;
    std::shared_ptr<platform::TextField> titleTxtfield, descriptionTxtfield;

    void layoutNavBar();
    void layoutMainview();
    void layoutBackview();
    void layoutOKBtn();
    void Close();
    std::string PhotoId() const;
};
