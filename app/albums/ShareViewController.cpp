/*
 * Builds two screens that send a title, a description and the phone's place to the account
 * service, one to share a device's live video and one to publish the device. Both lay out their
 * controls in ViewDidLoad, then start a place lookup whose answer may come later or not at all.
 * The button action sends the joined text, and the service's reply arrives in OnKivSDKResult. The
 * share then goes on to the share sheet, while the publication ends in an alert whose tag decides
 * what its button does. Closures kept by controls, the lookup or the main loop hold the screen
 * weakly, so a late call finds it gone and does nothing.
 */
#include "app/albums/ShareViewController.h"

#include "app/albums/SquareLinks.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Controllers.h"
#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// Compared with getLoginType(); under this login type both screens show a notice and close.
constexpr int kDirectLogin = 1;

// Equals kScreenHeight when the status bar is 20 high, and shrinks by whatever a taller bar adds:
// a 44 high bar gives kScreenHeight - 24.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// |s| without its last UTF-8 character.
std::string WithoutLastChar(std::string s) {
    if (s.empty()) return s;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands on
    // the character's first byte. For "aé" (61 C3 A9) it starts at 2, steps to 1 and leaves "a";
    // cutting only the last byte would leave broken UTF-8.
    size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;
    s.resize(cut);
    return s;
}

// |owner| is the target the back button is registered with, and |back| is what a tap runs. The
// button keeps a copy of |back|, so callers pass a closure that holds their screen weakly. The bar
// spans y 22 to 66, which is why both screens lay out their content from 66 down.
std::shared_ptr<MyNavigationBar> WhiteBar(const std::string& titleKey, std::weak_ptr<ViewController> owner,
                                          std::function<void()> back) {
    auto bar = std::make_shared<MyNavigationBar>(Rect{0, 22, kScreenWidth, 44});
    bar->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 0, 200, 44}, GUI::GUI_TS(titleKey.c_str()));
    // The centre is in the bar's own coordinates: 22 is half its height of 44.
    title->SetCenter({kScreenWidth / 2, 22});
    title->SetTextColor(Color::Black());
    title->SetAlignment(TextAlignment::Center);
    auto left = std::make_shared<Button>(Rect{0, 0, 80, 40});
    left->SetBackgroundColor(Color::Clear());
    left->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    left->AddTarget(std::move(owner), kTouchUpInside, [back](Control&) { back(); });
    bar->SetTitleLabel(title);
    bar->SetLeftButton(left);
    bar->showMyNavBar();
    return bar;
}

// Starts with the title for a visible place, matching |show|, which both screens set to true when
// they load.
std::shared_ptr<Button> LocationButton(Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->SetTitleFont(Font::Bold(14));
    b->SetTitle(GUI::GUI_TS("Show_Location"));
    b->SetTitleColor(Color::Gray(0.5));
    return b;
}

void PopScreen(ViewController& vc) {
    // A screen that is not on a navigation stack stays as it is.
    if (NavigationController* nav = vc.GetNavigationController()) nav->PopViewController(false);
}

bool ModeUnsupported(AppContext& context) {
    return context.Marks().getLoginType() == kDirectLogin;
}

}  // namespace

void SquareTextView::ReturnKey() {
    // With no handler set, or one that answers false, the key keeps the text view's normal
    // behaviour. PublicVC's description sets none.
    if (onReturn && onReturn()) return;
    TextView::ReturnKey();
}

PlaceLookupFn& SquarePlaceLookup() {
    // One function for the whole program, empty until somebody assigns to the returned reference.
    // Both screens test it before the call, since calling an empty std::function throws.
    static PlaceLookupFn fn;
    return fn;
}

// ---- share ----

ShareViewController::ShareSheetFn& ShareViewController::ShareSheet() {
    // Callers can assign another function through the returned reference. This default ignores the
    // items and the anchor view and just presents the share tool's screen.
    static ShareSheetFn fn = [](const PValue::Dict&, ViewController& from, View*) {
        from.PresentViewController(ScreenMaker::Make("ZVShareTool"), true);
    };
    return fn;
}

void ShareViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    root.SetBackgroundColor(Color::RGB(230, 230, 230));
    if (NavigationController* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Each handler takes a strong reference only while it runs. A strong capture would form a
    // cycle: the screen owns its controls and the controls own their handlers.
    auto self = [weak] { return std::static_pointer_cast<ShareViewController>(weak.lock()); };
    navBar = WhiteBar("Share_information", weak, [self] {
        if (auto s = self()) s->btnLeftAction();
    });
    root.AddSubview(navBar);
    const double top = 66, W = kScreenWidth;
    titleBar = std::make_shared<TextField>(Rect{5, top + 20, W - 10, 40});
    titleBar->SetPlaceholder(GUI::GUI_TS("Enter_Title"));
    titleBar->SetBackgroundColor(Color::White());
    titleBar->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->searchBarTextDidChange();
    });
    root.AddSubview(titleBar);
    stextview = std::make_shared<SquareTextView>(Rect{10, top + 70, W - 20, 170});
    stextview->SetTag(102);
    stextview->SetFont(Font::Bold(15));
    stextview->SetOnChange([self](TextView&) {
        if (auto s = self()) s->textViewDidChange();
    });
    // A return key in the description shares at once.
    stextview->SetOnReturn([self] {
        // Answers true even when the screen is gone, so the key never adds a line break here.
        auto s = self();
        if (!s) return true;
        ResignFirstResponder(*s->stextview);
        s->sharebtnclicked();
        return true;
    });
    root.AddSubview(stextview);
    // Lies over the top of the description field as its placeholder; textViewDidChange empties it
    // once there is text.
    textlbl = std::make_shared<Label>(Rect{15, top + 75, 260, 20}, GUI::GUI_TS("something_about_share"));
    textlbl->SetFont(Font::Bold(15));
    textlbl->SetTextColor(Color::Gray(0.5));
    root.AddSubview(textlbl);
    locallabel = std::make_shared<Label>(Rect{10, top + 255, W - 200, 30}, "");
    root.AddSubview(locallabel);
    imagev = std::make_shared<ImageView>(Rect{20, top + 250, 28, 30}, "share3.png");
    root.AddSubview(imagev);
    btn = LocationButton({W - 140, top + 250, 140, 30});
    btn->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->showlocation();
    });
    root.AddSubview(btn);
    sharebtn = std::make_shared<Button>(Rect{20, top + 330, W - 40, 40});
    sharebtn->SetBackgroundImage("share4.png");
    sharebtn->SetTitle(GUI::GUI_TS("share"));
    sharebtn->SetTitleColor(Color::White());
    sharebtn->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->sharebtnclicked();
    });
    root.AddSubview(sharebtn);
    show = true;
    // Comes last because the lookup's callback uses locallabel and sharebtn, and a lookup is free
    // to answer before it returns.
    getLocationInformation();
}

void ShareViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    if (!ModeUnsupported(Context())) return;
    // This alert has no buttons and no delegate, so the timer below is what closes it and leaves
    // the screen.
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("Tips"), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"),
        std::weak_ptr<AlertViewDelegate>(), "", std::vector<std::string>{});
    alert->Show();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The closure owns the alert but not the screen: the alert is dismissed after a second even if
    // the screen has already gone, and the pop happens only if it is still there.
    RunLoop::Main().PostDelayed(1000, [weak, alert] {
        alert->DismissWithClickedButtonIndex(0, true);
        if (auto s = weak.lock()) PopScreen(*s);
    });
}

void ShareViewController::searchBarTextDidChange() {
    // A length of exactly kTitleMost, as getStringLength counts it, is accepted; above that the
    // last character is taken off and the user is told.
    if (DealInternet::getStringLength(titleBar->Text()) <= kTitleMost) return;
    titleBar->SetText(WithoutLastChar(titleBar->Text()));
    Context().Errors().Showmessage("title_is_too_long");
}

void ShareViewController::textViewDidChange() {
    if (DealInternet::getStringLength(stextview->Text()) > kDescriptionMost) {
        stextview->SetText(WithoutLastChar(stextview->Text()));
        Context().Errors().Showmessage("title_is_too_long");
        return;
    }
    // The placeholder comes back when the description is emptied again.
    textlbl->SetText(stextview->Text().empty() ? GUI::GUI_TS("something_about_share") : "");
}

// Toggles the place. |show| is the state before the tap, so the first branch hides it. The label
// keeps its text while hidden, which is why joinParm has to test |show| itself.
void ShareViewController::showlocation() {
    if (show) {
        imagev->SetImage("share5.png");
        btn->SetTitle(GUI::GUI_TS("UnDisplay_Position"));
        show = false;
        locallabel->SetHidden(true);
        return;
    }
    // Taken from |localstring|, which is still empty if the lookup has not answered.
    locallabel->SetText(localstring);
    imagev->SetImage("share3.png");
    btn->SetTitle(GUI::GUI_TS("Show_Location"));
    show = true;
    locallabel->SetHidden(false);
}

void ShareViewController::getLocationInformation() {
    PlaceLookupFn& lookup = SquarePlaceLookup();
    if (!lookup) {
        AppLog("定位失败1111");
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    lookup([weak](const std::string& place) {
        auto s = std::static_pointer_cast<ShareViewController>(weak.lock());
        // The first non-empty name wins; a lookup that answers again changes nothing.
        if (!s || place.empty() || !s->localstring.empty()) return;
        s->localstring = place;
        s->locallabel->SetText(place);
        // Zero lines means no limit, so SizeToFit can grow the label downwards for a long name.
        // The share button is then placed 30 below it: a label at y 321 that ends up 36 high puts
        // the button at 387.
        s->locallabel->SetNumberOfLines(0);
        s->locallabel->SetFont(Font::System(15));
        s->locallabel->SizeToFit();
        const Rect f = s->locallabel->Frame();
        s->sharebtn->SetFrame({20, f.y + f.height + 30, kScreenWidth - 40, 40});
    });
}

std::string ShareViewController::joinParm() const {
    // A hidden place is not sent.
    const std::string place = show ? locallabel->Text() : "";
    return square::ShareText(titleBar->Text(), place, stextview->Text());
}

// Starts the request and returns; its outcome comes back through MsgHandle() to OnKivSDKResult. A
// negative return means the request was not started, and is reported here.
void ShareViewController::sharebtnclicked() {
    ProgressHud::Shared().Show();
    // Without the shared app object the request goes out with an empty serial.
    const std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
    const int r = KIV_SysShareDevVideo(MsgHandle(), serial.c_str(), joinParm().c_str(), 0);
    if (r < 0) Context().Errors().ShowNError(r, nullptr, std::string("Failed_Share"));
}

void ShareViewController::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_SHARE_DEV_VIDEO) return;
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Failed_Share"));
        return;
    }
    ProgressHud::Shared().Dismiss();
    // Copied into the screen because ShowSheet reads it from a later turn of the main loop, when
    // the message is no longer valid.
    urlStr = msg->szStr;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto next = [weak] {
        if (auto s = std::static_pointer_cast<ShareViewController>(weak.lock())) s->ShowSheet();
    };
    // A result of 1 first shows the restart notice for a second and opens the sheet after it. Any
    // other non-negative result opens the sheet on the next turn of the loop.
    if (msg->param1 == 1) {
        waitAlert_ =
            std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("after_reboot"),
                                        std::weak_ptr<AlertViewDelegate>(), "", std::vector<std::string>{});
        waitAlert_->Show();
        RunLoop::Main().PostDelayed(1000, next);
    } else {
        RunLoop::Main().Post(next);
    }
}

void ShareViewController::ShowSheet() {
    // Set only on the path with the restart notice. It is closed before the sheet is presented, so
    // the two are not on screen together.
    if (waitAlert_) {
        waitAlert_->DismissWithClickedButtonIndex(0, true);
        waitAlert_.reset();
    }
    PValue::Dict items{{"ZVShareTitleKey", PValue("设备分享")},
                       {"ZVShareURLKey", PValue(DeploySettings().appStorePageUrl)},
                       {"ZVShareContentKey", PValue(urlStr)}};
    // A tablet shows the sheet as a popover, which needs a view to point at: a strip 1 high at the
    // bottom of the screen. The view tree also holds it, so it outlives this function.
    std::shared_ptr<View> sender;
    if (CurrentUserInterfaceIdiom() == UserInterfaceIdiom::Pad) {
        sender = std::make_shared<View>(Rect{0, ScreenH(), kScreenWidth, 1});
        GetView()->AddSubview(sender);
    }
    ShareSheet()(items, *this, sender.get());
}

void ShareViewController::btnLeftAction() {
    PopScreen(*this);
}

// ---- publish ----

void PublicVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<PublicVC>(weak.lock()); };
    currheight = 66;
    const double h = currheight, W = kScreenWidth;
    root.SetBackgroundColor(Color::RGB(230, 230, 230));
    if (NavigationController* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    navBar = WhiteBar("Public_information", weak, [self] {
        if (auto s = self()) s->btnLeftAction();
    });
    root.AddSubview(navBar);
    // One handler serves both text views; textViewDidChange tells them apart by the tags 101 and
    // 102.
    auto onChange = [self](TextView& v) {
        if (auto s = self()) s->textViewDidChange(v);
    };
    titletextview = std::make_shared<SquareTextView>(Rect{10, h + 20, W - 20, 40});
    titletextview->SetTag(101);
    titletextview->SetFont(Font::Bold(15));
    titletextview->SetBackgroundColor(Color::White());
    titletextview->SetOnChange(onChange);
    // Return in the title moves to the description.
    titletextview->SetOnReturn([self] {
        if (auto s = self()) {
            ResignFirstResponder(*s->titletextview);
            BecomeFirstResponder(*s->stextview);
        }
        return true;
    });
    root.AddSubview(titletextview);
    titletextlbl = std::make_shared<Label>(Rect{15, h + 30, 200, 20}, GUI::GUI_TS("Enter_Title"));
    titletextlbl->SetFont(Font::Bold(15));
    titletextlbl->SetTextColor(Color::Gray(0.5));
    root.AddSubview(titletextlbl);
    stextview = std::make_shared<SquareTextView>(Rect{10, h + 70, W - 20, 170});
    stextview->SetTag(102);
    stextview->SetFont(Font::Bold(15));
    stextview->SetOnChange(onChange);
    root.AddSubview(stextview);
    textlbl = std::make_shared<Label>(Rect{15, h + 75, 200, 20}, GUI::GUI_TS("something_about_public"));
    textlbl->SetFont(Font::Bold(15));
    textlbl->SetTextColor(Color::Gray(0.5));
    root.AddSubview(textlbl);
    locallabel = std::make_shared<Label>(Rect{50, h + 255, W - 190, 30}, "");
    locallabel->SetFont(Font::System(14));
    root.AddSubview(locallabel);
    imagev = std::make_shared<ImageView>(Rect{20, h + 250, 30, 30}, "locail-2-2.png");
    root.AddSubview(imagev);
    _displaybtn = LocationButton({W - 140, h + 250, 140, 30});
    _displaybtn->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->showLocation();
    });
    root.AddSubview(_displaybtn);
    _QDbut = std::make_shared<Button>(Rect{20, h + 330, W - 40, 40});
    _QDbut->SetTitle(GUI::GUI_TS("Device_list_public"));
    _QDbut->SetTitleColor(Color::White());
    _QDbut->SetBackgroundImage("share4.png");
    _QDbut->SetCornerRadius(5);
    _QDbut->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->QDbutAction();
    });
    root.AddSubview(_QDbut);
    show = true;
    if (SquarePlaceLookup()) {
        SquarePlaceLookup()([weak](const std::string& place) {
            auto s = std::static_pointer_cast<PublicVC>(weak.lock());
            if (!s || place.empty() || !s->localstring.empty()) return;
            s->localstring = place;
            // With the place hidden, only the name is kept. Writing it to the label would send it,
            // since publicText reads the label without looking at |show|; showLocation fills the
            // label when the user turns the place on.
            if (!s->show) return;
            s->locallabel->SetText(place);
            s->locallabel->SetNumberOfLines(0);
            s->locallabel->SetFont(Font::System(15));
            s->locallabel->SizeToFit();
            const Rect f = s->locallabel->Frame();
            s->_QDbut->SetFrame({20, f.y + f.height + 30, kScreenWidth - 40, 40});
        });
    } else {
        AppLog("不能进行定位");
    }
}

void PublicVC::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    if (!ModeUnsupported(Context())) return;
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("Tips"), GUI::GUI_TS("The_current_mode_does_not_support_this_feature"),
        std::weak_ptr<AlertViewDelegate>(std::dynamic_pointer_cast<PublicVC>(shared_from_this())),
        GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->SetTag(kModeTag);
    alert->Show();
}

void PublicVC::textViewDidChange(TextView& view) {
    const bool title = view.Tag() == 101;
    const int most = title ? kTitleMost : kDescriptionMost;
    if (DealInternet::getStringLength(view.Text()) > most) {
        view.SetText(WithoutLastChar(view.Text()));
        Context().Errors().Showmessage("title_is_too_long");
        return;
    }
    (title ? titletextlbl : textlbl)->SetText("");
}

void PublicVC::showLocation() {
    if (show) {
        // Emptying the label is what keeps a hidden place out of publicText; hiding the label
        // alone would not. |localstring| keeps the name for the next toggle.
        locallabel->SetText("");
        imagev->SetImage("share5.png");
        _displaybtn->SetTitle(GUI::GUI_TS("UnDisplay_Position"));
        show = false;
        locallabel->SetHidden(true);
        return;
    }
    locallabel->SetText(localstring);
    imagev->SetImage("share3.png");
    _displaybtn->SetTitle(GUI::GUI_TS("Show_Location"));
    show = true;
    locallabel->SetHidden(false);
}

std::string PublicVC::publicText() const {
    return square::PublicText(titletextview->Text(), locallabel->Text(), stextview->Text());
}

void PublicVC::QDbutAction() {
    const int r = KIV_SysSetDevPublic(MsgHandle(), publicstring.c_str(), publicText().c_str(), 0);
    // TakeResult dismisses this from the main loop at least a second after the reply, so the
    // dismissal cannot run ahead of this call.
    ProgressHud::Shared().Show("", HudMask::Clear);
    if (r < 0) Context().Errors().ShowNError(r, nullptr, std::nullopt);
}

void PublicVC::OnKivSDKResult(SWndMsg* msg) {
    // Taken a second later with the main loop running on (copies: the
    // record lives only during this call).
    const int id = msg->id, result = msg->param1;
    const std::string text = msg->szStr;
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kResultDelayMs, [weak, id, result, text] {
        if (auto s = std::static_pointer_cast<PublicVC>(weak.lock())) s->TakeResult(id, result, text);
    });
}

void PublicVC::TakeResult(int id, int result, const std::string& text) {
    // Done before the id is looked at, so any reply reaching this screen ends the progress
    // display.
    ProgressHud::Shared().Dismiss();
    if (id != EMSG_SYS_PUBLIC_DEV) return;
    if (result < 0) {
        Context().Errors().ShowNError(result, text.c_str(), std::nullopt);
        return;
    }
    // A result of 1 means the device must restart; other non-negative results count as done. The
    // tag carries the difference to ClickedButtonAtIndex.
    const bool restart = result == 1;
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("Tips"), GUI::GUI_TS(restart ? "need restart the device" : "Publicloaded successfully"),
        std::weak_ptr<AlertViewDelegate>(std::dynamic_pointer_cast<PublicVC>(shared_from_this())),
        GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->SetTag(restart ? kRestartTag : kDoneTag);
    alert->Show();
}

// kDoneTag reports the serial and leaves, and kModeTag just leaves. kRestartTag matches neither,
// so after the restart notice the screen stays open.
void PublicVC::ClickedButtonAtIndex(AlertView& alert, int) {
    if (alert.Tag() == kDoneTag) {
        // Called before the pop, which may release the navigation stack's hold on this screen and
        // with it |name| and |publicstring|.
        if (name) name(publicstring);
        PopScreen(*this);
    } else if (alert.Tag() == kModeTag) {
        PopScreen(*this);
    }
}

void PublicVC::btnLeftAction() {
    PopScreen(*this);
}
