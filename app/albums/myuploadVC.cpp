/*
 * Shows one uploaded photo with its texts and lets the user edit its title and description or
 * delete it. The card texts are read from the screen's fields while the views are built, so they
 * must be set before the view loads. Edit and delete both take the photo's id from the user
 * defaults, send an SDK request and wait; the two replies meet in OnKivSDKResult, which on success
 * posts kEditedNotification and closes the screen. The root view has to be installed before the
 * layout methods run, since they add to it.
 */
#include "app/albums/myuploadVC.h"

#include "app/albums/UpLoadingVC.h"
#include "app/albums/UploadCells.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/Tappable.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

// The screen's root: a tap that no control takes closes the keyboard.
using OutsideTapView = Tappable<View>;

}  // namespace

// Removes the picture observer for a screen that is destroyed without passing through Close.
myuploadVC::~myuploadVC() {
    NotificationCenter::Default().RemoveObserver(this);
}

void myuploadVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The root must be an OutsideTapView: layoutBackview casts the view to that type unchecked to
    // reuse its tap handler.
    auto root = std::make_shared<OutsideTapView>(Rect{0, 0, kScreenWidth, kScreenHeight});
    root->SetOnTap([weak] {
        if (auto s = std::static_pointer_cast<myuploadVC>(weak.lock())) s->touchOutside();
    });
    SetView(root);
    root->SetBackgroundColor(Color::RGB(230, 230, 230));
    layoutNavBar();
    layoutMainview();
    layoutBackview();
    layoutOKBtn();
}

void myuploadVC::layoutNavBar() {
    const double W = kScreenWidth;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Locks the screen at the moment of the event and gives null once it is gone, so the callbacks
    // below do nothing then and do not keep it alive.
    auto self = [weak] { return std::static_pointer_cast<myuploadVC>(weak.lock()); };
    navBar = std::make_shared<View>(Rect{0, 20, W, 44});
    navBar->SetBackgroundColor(Color::White());
    backButton = std::make_shared<Button>(Rect{0, 0, 80, 40});
    backButton->SetBackgroundColor(Color::Clear());
    backButton->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    backButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->backaction();
    });
    auto title =
        std::make_shared<Label>(Rect{(W - 200) / 2, 12, 200, 20}, GUI::GUI_TS("local_square_myUpload"));
    title->SetAlignment(TextAlignment::Center);
    title->SetTextColor(Color::Black());
    deleteButton = std::make_shared<Button>(Rect{W - 30, 12, 16, 20});
    deleteButton->SetBackgroundImage("icon_rubb.png");
    // A clear 40 by 30 button around the 16 by 20 icon enlarges the touch target. It is added
    // after the icon and so lies over it; both run deleteAction, so it makes no difference which
    // one gets the tap.
    deleteArea = std::make_shared<Button>(Rect{W - 40, 7, 40, 30});
    deleteArea->SetBackgroundColor(Color::Clear());
    for (auto& b : {deleteButton, deleteArea})
        b->AddTarget(weak, kTouchUpInside, [self](Control&) {
            if (auto s = self()) s->deleteAction();
        });
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{backButton, title, deleteButton, deleteArea})
        navBar->AddSubview(v);
    GetView()->AddSubview(navBar);
    // Registered before layoutMainview has created the picture view, which is why
    // imageCachedNotification tests mainimagev.
    NotificationCenter::Default().AddObserver(this, AppNotification::kMZImageCached,
                                              [self](const Notification&) {
                                                  if (auto s = self()) s->imageCachedNotification();
                                              });
}

void myuploadVC::layoutMainview() {
    // C is the height of a 16:9 picture as wide as the card: at W = 320 the card is 300 wide, C is
    // 168.75 and the card is 234.75 high. layoutBackview and layoutOKBtn compute C again to place
    // themselves below, so the formula must stay the same in all three.
    const double W = kScreenWidth, C = (W - 20) * 9 / 16, cardW = W - 20, cardH = C + 66;
    mainview = std::make_shared<View>(Rect{10, 84, cardW, cardH});
    mainview->SetBackgroundColor(Color::White());
    mainimagev = std::make_shared<ImageView>(Rect{0, 0, cardW, C}, cloud_media::CachedPicture(imagepath));
    imagev = std::make_shared<ImageView>(Rect{10, C, 28, 30}, "share3");
    locallabel = std::make_shared<Label>(Rect{38, C, cardW - 38, 36}, loaclstr);
    locallabel->SetFont(Font::System(15));
    locallabel->SetTextColor(Color::Black());
    locallabel->SetNumberOfLines(0);
    timelabel = std::make_shared<Label>(Rect{W - 95, cardH - 43, 80, 15}, timestr);
    timelabel->SetFont(Font::System(12));
    timelabel->SetTextColor(Color::Black());
    // Three icon and text pairs stand 70 points apart, each text 20 points right of its icon. At W
    // = 320 the icons start at 60, 130 and 200, measured from the card's left edge.
    imageveye = std::make_shared<ImageView>(Rect{W / 2 - 100, cardH - 20, 14, 10}, "album_list_auth");
    eyelabel = std::make_shared<Label>(Rect{W / 2 - 80, cardH - 25, 60, 20}, eyestr);
    imagevhand = std::make_shared<ImageView>(Rect{W / 2 - 30, cardH - 20, 13, 12}, "icon_hand");
    handlabel = std::make_shared<Label>(Rect{W / 2 - 10, cardH - 25, 60, 20}, handstr);
    imagevmsg = std::make_shared<ImageView>(Rect{W / 2 + 40, cardH - 20, 13, 12}, "icon_msg");
    msglabel = std::make_shared<Label>(Rect{W / 2 + 60, cardH - 25, 60, 20}, msgstr);
    for (auto& l : {eyelabel, handlabel, msglabel}) {
        l->SetFont(Font::System(16));
        l->SetTextColor(Color::Gray(0.5));
    }
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{mainimagev, imagev, locallabel, timelabel, imageveye,
                                                      eyelabel, imagevhand, handlabel, imagevmsg, msglabel})
        mainview->AddSubview(v);
    GetView()->AddSubview(mainview);
}

void myuploadVC::layoutBackview() {
    const double W = kScreenWidth, C = (W - 20) * 9 / 16;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<myuploadVC>(weak.lock()); };
    // The first card ends at 84 + C + 66 = C + 150, so C + 170 leaves a gap of 20 points. This
    // card ends at C + 271, above the OK button at C + 285.
    auto card = std::make_shared<OutsideTapView>(Rect{10, C + 170, W - 20, 101});
    // The card is a tappable view of its own, so it gets the root's handler too, and a tap between
    // the fields also closes the keyboard.
    card->SetOnTap(std::static_pointer_cast<OutsideTapView>(GetView())->OnTap());
    backview = card;
    backview->SetBackgroundColor(Color::White());
    auto line = std::make_shared<View>(Rect{0, 50, W - 20, 1});
    line->SetBackgroundColor(Color::Gray(0.85));
    backview->AddSubview(line);
    titleTxtfield = std::make_shared<TextField>(Rect{10, 15, 300, 20});
    titleTxtfield->SetTag(101);
    titleTxtfield->SetPlaceholder(GUI::GUI_TS("Enter_Title"));
    descriptionTxtfield = std::make_shared<TextField>(Rect{10, 66, 300, 20});
    descriptionTxtfield->SetTag(102);
    descriptionTxtfield->SetPlaceholder(GUI::GUI_TS("Edit_Description"));
    // The fields are filled before the change handlers are attached, so the length limits act only
    // on later edits. An empty value leaves the placeholder visible.
    if (!titlestr.empty()) titleTxtfield->SetText(titlestr);
    if (!descriptionstr.empty()) descriptionTxtfield->SetText(descriptionstr);
    titleTxtfield->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->titleChanged();
    });
    descriptionTxtfield->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->describeChanged();
    });
    for (auto& f : {titleTxtfield, descriptionTxtfield}) {
        f->SetFont(Font::System(15));
        // Pressing return closes the keyboard. The handler works on the control it is given, so it
        // needs no reference to the screen.
        f->AddTarget(weak, kEditingDidEndOnExit, [](Control& c) { ResignFirstResponder(c); });
        backview->AddSubview(f);
    }
    GetView()->AddSubview(backview);
}

void myuploadVC::layoutOKBtn() {
    const double W = kScreenWidth, C = (W - 20) * 9 / 16;
    std::weak_ptr<ViewController> weak = weak_from_this();
    okbtn = std::make_shared<Button>(Rect{10, C + 285, W - 20, 40});
    okbtn->SetBackgroundColor(Color::RGB(237, 87, 70));
    okbtn->SetTitle(GUI::GUI_TS("OK"));
    okbtn->SetTitleColor(Color::White());
    okbtn->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<myuploadVC>(weak.lock())) s->clickOK();
    });
    GetView()->AddSubview(okbtn);
}

// The notification is not checked for which picture arrived; the photo is simply looked up again
// each time, which does no harm when another one was cached.
void myuploadVC::imageCachedNotification() {
    if (mainimagev) mainimagev->SetImage(cloud_media::CachedPicture(imagepath));
}

// Runs on each edit. The length is the one getStringLength reports, not the byte count, and a text
// exactly at kTitleMost is kept; beyond it the last character is dropped.
void myuploadVC::titleChanged() {
    if (DealInternet::getStringLength(titleTxtfield->Text()) > kTitleMost)
        titleTxtfield->SetText(DropLastCharacter(titleTxtfield->Text()));
}

// Same rule as titleChanged, with the description's own limit.
void myuploadVC::describeChanged() {
    if (DealInternet::getStringLength(descriptionTxtfield->Text()) > kDescriptionMost)
        descriptionTxtfield->SetText(DropLastCharacter(descriptionTxtfield->Text()));
}

// The tap does not tell which field is being edited, so both are asked to give up the keyboard.
void myuploadVC::touchOutside() {
    ResignFirstResponder(*titleTxtfield);
    ResignFirstResponder(*descriptionTxtfield);
}

// Read from the defaults at each use and not kept in the screen, so the id stored at the moment of
// the request counts. A missing entry gives an empty text.
std::string myuploadVC::PhotoId() const {
    return UserDefaults::Standard().StringForKey(kPhotoIdKey).value_or("");
}

void myuploadVC::clickOK() {
    // The named copy keeps the characters behind c_str() valid for the call; the field texts are
    // temporaries that live until the statement ends.
    const std::string id = PhotoId();
    // The place text goes back as the label shows it, since the user cannot edit it here. The
    // screen stays open until the reply arrives.
    KIV_SysEditPhotoInfo(MsgHandle(), photosid.c_str(), id.c_str(), titleTxtfield->Text().c_str(),
                         locallabel->Text().c_str(), descriptionTxtfield->Text().c_str(), 0);
}

// Only asks for confirmation; the request is sent from ClickedButtonAtIndex. The delegate pointer
// shares the screen's reference count and points at its AlertViewDelegate base.
void myuploadVC::deleteAction() {
    auto me = std::static_pointer_cast<myuploadVC>(shared_from_this());
    auto alert = std::make_shared<AlertView>(
        "", GUI::GUI_TS("delete ready"),
        std::shared_ptr<AlertViewDelegate>(me, static_cast<AlertViewDelegate*>(this)), GUI::GUI_TS("Cancel"),
        std::vector<std::string>{GUI::GUI_TS("OK")});
    alert->Show();
}

void myuploadVC::ClickedButtonAtIndex(AlertView&, int index) {
    // Index 0 is Cancel and 1 is OK, the first of the other buttons; anything but OK leaves the
    // photo alone.
    if (index != 1) return;
    const std::string id = PhotoId();
    KIV_SysDeletePhoto(MsgHandle(), id.c_str(), 0);
}

void myuploadVC::OnKivSDKResult(SWndMsg* msg) {
    // Replies to other requests are ignored, so they can neither show a message here nor close the
    // screen.
    if (msg->id != EMSG_SYS_EDIT_PHOTO_INFO && msg->id != EMSG_SYS_DELETE_PHOTO) return;
    const bool edit = msg->id == EMSG_SYS_EDIT_PHOTO_INFO;
    // After a failure the screen stays open with the typed texts in place, so the user can try
    // again.
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr,
                                      std::string(edit ? "Edit_failed" : "delete_f"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS(edit ? "Edit_success" : "delete_s"));
    // Posted for a deletion as well as an edit, so a listener cannot tell from the name alone
    // which of the two happened.
    NotificationCenter::Default().Post(kEditedNotification);
    Close();
}

void myuploadVC::backaction() {
    Close();
}

// The common way out for the back button and for a successful request. The observer goes first, so
// no picture notification reaches the screen while it is being dismissed.
void myuploadVC::Close() {
    NotificationCenter::Default().RemoveObserver(this);
    DismissViewController(true);
}
