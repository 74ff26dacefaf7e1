/*
 * Lets the user change the title and description of one item and sends them with the request that
 * fits its kind. ViewDidLoad installs the root view first, then adds the bar, the picture panel
 * and the edit card to it. The two text fields hold the working copy: their change handlers trim
 * the text as it grows, and clickOK reads them once and sends. The screen then waits for the
 * reply, and a successful one raises an alert whose answer closes the screen. Cancel closes it
 * without sending anything.
 */
#include "app/albums/PhotoEditorVC.h"

#include "app/albums/UpLoadingVC.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/Tappable.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

using OutsideTapView = Tappable<View>;

}  // namespace

void PhotoEditorVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The root has to be in place before the three builders run, since they add their views to it,
    // and it has to be of this type because createeditview casts it back to borrow its tap
    // handler.
    auto root = std::make_shared<OutsideTapView>(Rect{0, 0, kScreenWidth, kScreenHeight});
    root->SetOnTap([weak] {
        if (auto s = std::static_pointer_cast<PhotoEditorVC>(weak.lock())) s->touchOutside();
    });
    SetView(root);
    createNavigationBar();
    CreatUI();
    createeditview();
}

void PhotoEditorVC::createNavigationBar() {
    const double W = kScreenWidth;
    std::weak_ptr<ViewController> weak = weak_from_this();
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, W, 44});
    navBar->SetBackgroundColor(Color::RGB(240, 241, 244));
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, W, 44}, "未标题-1(3).png"));
    GetView()->SetBackgroundColor(Color::RGB(240, 241, 244));
    auto title = std::make_shared<Label>(Rect{0, 0, W, 44}, titlename);
    title->SetBackgroundColor(Color::RGB(240, 241, 244));
    title->SetAlignment(TextAlignment::Center);
    title->SetTextColor(Color::Black());
    navBar->SetTitleLabel(title);
    auto left = std::make_shared<Button>(Rect{3, 4, 40, 39});
    left->SetTitle(GUI::GUI_TS("Cancel"));
    left->SetTitleColor(Color::Black());
    left->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<PhotoEditorVC>(weak.lock())) s->leftAction();
    });
    navBar->SetLeftButton(left);
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void PhotoEditorVC::CreatUI() {
    // C is the height of a 16:9 picture inside 10-point margins: at W = 320 it is 300 * 9 / 16 =
    // 168.75, and the panel is 30 taller. The panel ends at C + 94, the edit card spans C + 114 to
    // C + 215 and the OK button starts at C + 235, which leaves gaps of 20. createeditview repeats
    // the formula, so change both together.
    const double W = kScreenWidth, C = (W - 20) * 9 / 16, h = C + 30;
    std::weak_ptr<ViewController> weak = weak_from_this();
    mainview = std::make_shared<View>(Rect{10, 64, W - 20, h});
    mainview->SetBackgroundColor(Color::White());
    imageView = std::make_shared<ImageView>(Rect{0, 0, W - 20, C}, image);
    timelab = std::make_shared<Label>(Rect{W - 90, 10, 80, 20}, time);
    timelab->SetFont(Font::System(12));
    timelab->SetTextColor(Color::White());
    // The place text is measured so that the icon after it, at L + 10, starts exactly where the
    // label ends.
    const double L = MeasureText(location, Font::System(15), 320, 2000).width;
    locationlab = std::make_shared<Label>(Rect{10, 5, L, 30}, location);
    locationlab->SetFont(Font::System(15));
    locationlab->SetTextColor(Color::White());
    // The picture is added first so that the time and place lie on top of it. The icons at h - 20
    // fall in the strip below the picture.
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             imageView, timelab, locationlab,
             std::make_shared<ImageView>(Rect{L + 10, 5, 28, 30}, "share3.png"),
             std::make_shared<ImageView>(Rect{W / 2 - 100, h - 20, 14, 10}, "album_list_auth.png"),
             std::make_shared<ImageView>(Rect{W / 2 - 30, h - 20, 13, 12}, "icon_hand.png"),
             std::make_shared<ImageView>(Rect{W / 2 + 40, h - 20, 13, 12}, "icon_msg.png")})
        mainview->AddSubview(v);
    GetView()->AddSubview(mainview);
    okButton = std::make_shared<Button>(Rect{10, C + 235, W - 20, 40});
    okButton->SetBackgroundColor(Color::RGB(237, 87, 70));
    okButton->SetTitle(GUI::GUI_TS("OK"));
    okButton->SetTitleColor(Color::White());
    okButton->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<PhotoEditorVC>(weak.lock())) s->clickOK();
    });
    GetView()->AddSubview(okButton);
}

void PhotoEditorVC::createeditview() {
    const double W = kScreenWidth, C = (W - 20) * 9 / 16;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<PhotoEditorVC>(weak.lock()); };
    auto card = std::make_shared<OutsideTapView>(Rect{10, C + 114, W - 20, 101});
    // The card covers part of the root, so it gets the same handler and a tap beside the fields
    // ends editing here too.
    card->SetOnTap(std::static_pointer_cast<OutsideTapView>(GetView())->OnTap());
    card->SetBackgroundColor(Color::White());
    // The line splits the 101-point card into two rows of 50. The 20-point fields at y = 15 and y
    // = 66 are each centred in their row.
    auto line = std::make_shared<View>(Rect{0, 50, W - 20, 1});
    line->SetBackgroundColor(Color::Gray(0.85));
    card->AddSubview(line);
    namefil = std::make_shared<TextField>(Rect{10, 15, 300, 20});
    namefil->SetTag(101);
    namefil->SetPlaceholder(GUI::GUI_TS("Enter_Title"));
    if (!name.empty()) namefil->SetText(name);
    namefil->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->titleChanged();
    });
    disfil = std::make_shared<TextField>(Rect{10, 66, 300, 20});
    disfil->SetTag(102);
    disfil->SetPlaceholder(GUI::GUI_TS("Edit_Description"));
    if (!disp.empty()) disfil->SetText(disp);
    disfil->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->describeChanged();
    });
    for (auto& f : {namefil, disfil}) {
        f->SetFont(Font::System(15));
        // The handler acts on the control it is given, so one handler serves both fields and needs
        // no reference to the screen.
        f->AddTarget(weak, kEditingDidEndOnExit, [](Control& c) { ResignFirstResponder(c); });
        card->AddSubview(f);
    }
    GetView()->AddSubview(card);
}

// Runs after each edit and takes at most one character off the end. The limit is inclusive: a
// length of 40 stays, and typing that brings it to 41 loses its last character.
void PhotoEditorVC::titleChanged() {
    if (DealInternet::getStringLength(namefil->Text()) > kTitleMost)
        namefil->SetText(DropLastCharacter(namefil->Text()));
}

void PhotoEditorVC::describeChanged() {
    if (DealInternet::getStringLength(disfil->Text()) > kDescriptionMost)
        disfil->SetText(DropLastCharacter(disfil->Text()));
}

// Both fields are told to give up the keyboard, so there is no need to know which one is being
// edited.
void PhotoEditorVC::touchOutside() {
    ResignFirstResponder(*namefil);
    ResignFirstResponder(*disfil);
}

void PhotoEditorVC::clickOK() {
    // These locals own the text behind the c_str pointers until the call returns. The two requests
    // order their arguments differently: the id comes first for a video but after the style for an
    // album.
    const std::string title = namefil->Text(), description = disfil->Text();
    if (number == 0)
        KIV_SysEditShortVideoInfo(MsgHandle(), photoid.c_str(), title.c_str(), description.c_str(), "2", 1);
    else if (number == 1)
        KIV_SysEditUserPhotos(MsgHandle(), title.c_str(), location.c_str(), description.c_str(), "3",
                              photoid.c_str(), 1);
}

void PhotoEditorVC::OnKivSDKResult(SWndMsg* msg) {
    // Replies to other requests may arrive here as well, so the id is checked before the result
    // code is given a meaning.
    if ((msg->id != EMSG_SYS_EDIT_SHORT_VIDEO_INFO && msg->id != EMSG_SYS_EDIT_USER_PHOTOS) ||
        msg->param1 != 0)
        return;
    auto me = std::static_pointer_cast<PhotoEditorVC>(shared_from_this());
    // The delegate pointer shares ownership with the controller's own shared_ptr but points at its
    // AlertViewDelegate base.
    auto alert = std::make_shared<AlertView>(
        "", GUI::GUI_TS("Modify the success"),
        std::shared_ptr<AlertViewDelegate>(me, static_cast<AlertViewDelegate*>(this)), GUI::GUI_TS("OK"),
        std::vector<std::string>{GUI::GUI_TS("Cancel")});
    alert->Show();
}

// The change is already stored when this alert appears, so the index is ignored and Cancel undoes
// nothing.
void PhotoEditorVC::ClickedButtonAtIndex(AlertView&, int) {
    DismissViewController(true);
}

void PhotoEditorVC::leftAction() {
    DismissViewController(true);
}
