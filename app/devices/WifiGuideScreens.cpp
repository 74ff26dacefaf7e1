/*
 * Builds three screens in code: a page with two confirmations to tick, a scrolling picture guide,
 * and a help page that leads to the phone's Wi-Fi settings. Each lays itself out in ViewDidLoad,
 * and button taps come back through lambdas to methods of the same controller. The first two end
 * in PushSelectWifi, which carries a number for the device generation; the third is dismissed
 * instead. The picture guide takes its pictures from the stored equipment kind and the app
 * language. A saved flag decides whether its start button shows a tip first or goes straight on.
 */
#include "app/devices/WifiGuideScreens.h"

#include <algorithm>
#include <cstdlib>

#include "app/devices/AddDeviceScreens.h"
#include "app/devices/SelectWifiViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

// The usable view height.
constexpr double kUsableHeight = kScreenHeight + 20 - kStatusBarHeight;
// Also the colour of the two generation buttons while a confirmation is missing; buttonSelected
// returns them to it when a tick is taken away.
const Color kDarkGrey = Color::Gray(0.33);
// clang-format off
constexpr const char* kDistanceKey = TS_KEY("In the process of configuration please make sure that the distance between the equipment, mobile phones and the router is less than 2 meters");
constexpr const char* kBlinkKey = TS_KEY("Gently with thimble inserted behind the equipment configuration hole (SET) until the indicator light flashing quickly");
// clang-format on

void PushSelectWifi(ViewController& from, int configState) {
    // configState is 0 for the first generation and 1 for the second. A controller outside a
    // navigation stack shows nothing: the new screen is simply released.
    auto next = std::make_shared<SelectWifiViewController>(configState);
    if (NavigationController* nav = from.GetNavigationController()) nav->PushViewController(next, false);
}

// The kind is stored as decimal text, so "113" gives 113. A missing value and text that doesn't
// start with a number both give 0, which PicturesFor treats as a kind with pictures, the same ones
// as for 112.
int StoredEquipmentKind() {
    auto v = UserDefaults::Standard().StringForKey(kEquipmentKey);
    return v ? static_cast<int>(std::strtol(v->c_str(), nullptr, 10)) : 0;
}

// The language is asked at each call, so a picture already set keeps its language until its button
// is next given an image.
const char* Pick(const char* chinese, const char* other) {
    return LoginShowControl::languageIsChinese() ? chinese : other;
}

}  // namespace

// ---- ConfigurationViewController ----

void ConfigurationViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    if (NavigationController* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    // The instruction page covers the whole view, so it goes in first; the bar added after it lies
    // on top and its back button stays reachable.
    showSearchApAlertView();
    createNavigationBar();
}

void ConfigurationViewController::showSearchApAlertView() {
    // The page is built once. A second call would otherwise stack another copy over the first and
    // replace the button pointers that buttonSelected recolours.
    if (alertImgV) return;
    const double w = kScreenWidth, h = kUsableHeight;
    alertImgV = std::make_shared<View>(Rect{0, 0, w, h});
    alertImgV->SetBackgroundColor(Color::White());
    auto bg = std::make_shared<ImageView>(Rect{0, 0, w, h}, "bg2.png");
    bg->SetAlpha(0.8);
    alertImgV->AddSubview(bg);
    alertImgV->AddSubview(std::make_shared<ImageView>(Rect{(w - 50) / 2, 40, 50, 50}, "prompt.png"));
    auto note = std::make_shared<Label>(Rect{(w - 280) / 2, 100, 280, 30},
                                        GUI::GUI_TS("Please read the instructions and check it"));
    note->SetFont(Font::System(14));
    note->SetTextColor(kDarkGrey);
    note->SetAlignment(TextAlignment::Center);
    note->SetNumberOfLines(0);
    alertImgV->AddSubview(note);
    // The controller owns these buttons through its members, so a strong pointer to itself inside
    // them would form a cycle and keep it alive for good. weak_from_this gives a usable pointer
    // only once a shared_ptr owns the controller, so this can't move to a constructor.
    std::weak_ptr<void> self = weak_from_this();
    // One action serves all four buttons. The cast holds because it is attached to Button objects
    // only.
    auto action = [this](Control& c) { buttonSelected(static_cast<Button&>(c)); };
    // Makes one confirmation row: a half-transparent white box with a button of the same frame
    // above it. The two are siblings because alpha also fades a view's children; this way the text
    // and tick stay fully opaque.
    auto check = [&](double y, int tag, const char* key) {
        auto box = std::make_shared<View>(Rect{(w - 300) / 2, y, 300, 80});
        box->SetBackgroundColor(Color::White());
        box->SetCornerRadius(10);
        box->SetAlpha(0.5);
        alertImgV->AddSubview(box);
        auto b = std::make_shared<Button>(box->Frame());
        b->SetImage("check_off.png");
        b->SetImage("check_on.png", kStateSelected);
        // The insets leave a 20 by 20 tick at the right end of the 300 by 80 button: 300 - 270 -
        // 10 across and 80 - 30 - 30 down.
        b->SetImageEdgeInsets({30, 270, 30, 10});
        b->SetTitle(GUI::GUI_TS(key));
        b->SetTitleFont(Font::System(14));
        b->SetTitleColor(kDarkGrey);
        b->SetTag(tag);
        b->AddTarget(self, kTouchUpInside, action);
        alertImgV->AddSubview(b);
        return b;
    };
    distanceBtn = check(140, kDistanceTag, kDistanceKey);
    blinkBtn = check(230, kBlinkTag, kBlinkKey);
    auto config = [&](double y, int tag, const char* key) {
        auto b = std::make_shared<Button>(Rect{(w - 240) / 2, y, 240, 40});
        b->SetCornerRadius(8);
        b->SetTitle(GUI::GUI_TS(key));
        b->SetTitleFont(Font::System(14));
        b->SetTitleColor(Color::White());
        b->SetBackgroundColor(kDarkGrey);
        b->SetTag(tag);
        b->AddTarget(self, kTouchUpInside, action);
        alertImgV->AddSubview(b);
        return b;
    };
    // Both buttons are placed from the bottom edge, the second generation above the first: it ends
    // at h - 130, which leaves 30 points between them. They start grey because neither
    // confirmation is ticked yet.
    searchBtn = config(h - 100, kFirstGenerationTag, TS_KEY("first generation configurate"));
    searchBtn2 = config(h - 170, kSecondGenerationTag, TS_KEY("second generation configurate"));
    GetView()->AddSubview(alertImgV);
}

// Taps of all four buttons arrive here and are told apart by tag. The page must have been built
// first, since the code at the end uses both generation buttons whatever the tag.
void ConfigurationViewController::buttonSelected(Button& sender) {
    switch (sender.Tag()) {
        case kDistanceTag:
            sender.SetSelected(!sender.Selected());
            // The button's selected state drives the tick image and pConfig is its copy, so the
            // two have to change together.
            pConfig.distance = sender.Selected();
            break;
        case kBlinkTag:
            sender.SetSelected(!sender.Selected());
            pConfig.blink = sender.Selected();
            break;
        case kFirstGenerationTag:
        case kSecondGenerationTag:
            // Tag 1 becomes configState 0 and tag 2 becomes 1, so changing the tag constants
            // changes what the next screen is told. With a confirmation missing the tap does
            // nothing.
            if (pConfig.distance && pConfig.blink) PushSelectWifi(*this, sender.Tag() - 1);
            break;
        default:
            break;
    }
    // Worked out again after every tap, so the buttons turn green with the second tick and grey
    // again as soon as either is removed.
    const Color c = pConfig.distance && pConfig.blink ? Color::RGB(151, 200, 44) : kDarkGrey;
    searchBtn->SetBackgroundColor(c);
    searchBtn2->SetBackgroundColor(c);
}

void ConfigurationViewController::createNavigationBar() {
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 20, kScreenWidth, 44});
    navBar->SetBackgroundColor(Color::Clear());
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}));
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->SetLeftButton(std::make_shared<Button>(Rect{0, 2, 80, 40}));
    navBar->LeftButton()->SetImage("white_back.png");
    navBar->LeftButton()->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void ConfigurationViewController::leftAction() {
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(false);
}

// ---- internetViewController ----

const internetViewController::KindPictures* internetViewController::PicturesFor(int k) {
    // The tables are static, so the returned pointer stays valid for the whole run and the caller
    // frees nothing.
    static const KindPictures kRaindrops{"raindrops 1.png", "raindrops 4.png", "raindrops字2.png",
                                         "Epeople3.png"};
    static const KindPictures kAll{"raindrops_all.png", "raindrops 4.png", "raindrops字2.png",
                                   "Epeople3.png"};
    static const KindPictures kShake{"shake_machine1.png", "shake_machine2.png", "zvjp_tips_ch.png",
                                     "zvjp_tips_en.png"};
    static const KindPictures kBigEye{"bigeye1.png", "bigeye2.png", "raindrops字2.png", "Epeople3.png"};
    static const KindPictures kSocket{"socketpic1.png", "socketpic2.png", "socketpic1字.png",
                                      "Esocketpic1字"};
    static const KindPictures kLamp{"lampholder1.png", "lampholder2.png", "lampholder3.png",
                                    "Elampholder3.png"};
    static const KindPictures kPeople{"people1.png", "people2.png", "people3.png", "Eraindrops字2.png"};
    static const KindPictures kRambo{"rambo1.png", "rambo2.png", "rambo3.png", "Erambo3.png"};
    static const KindPictures kScene{"scenelight1.png", "scenelight2.png", "scenelight3.png",
                                     "Escenelight3.png"};
    static const KindPictures kCard{"card_machine1.png", "card_machine2.png", "zvjp_tips_ch.png",
                                    "zvjp_tips_en.png"};
    // Some kinds share a table: 0 with 112, and 107 with 109. A number not listed, such as 108,
    // gives null, which the caller must check.
    switch (k) {
        case 100:
            return &kRaindrops;
        case 102:
            return &kAll;
        case 0:
        case 112:
            return &kShake;
        case 101:
            return &kBigEye;
        case 103:
            return &kSocket;
        case 104:
            return &kLamp;
        case 105:
            return &kPeople;
        case 106:
            return &kRambo;
        case 107:
        case 109:
            return &kScene;
        case 113:
            return &kCard;
        default:
            return nullptr;
    }
}

void internetViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    if (NavigationController* nav = GetNavigationController()) nav->SetNavigationBarHidden(true);
    const double w = kScreenWidth, h = kUsableHeight;
    auto root = GetView();
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, w, 44});
    navBar->SetBackgroundColor(Color::Clear());
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, w, 45}, "WhiteNav.png"));
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->SetLeftButton(std::make_shared<Button>(Rect{0, 2, 80, 40}));
    navBar->LeftButton()->SetImage("black_back.png");
    navBar->LeftButton()->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    navBar->SetTitleLabel(
        std::make_shared<Label>(Rect{(w - 180) / 2, 5, 180, 30}, GUI::GUI_TS("connect_fast_title")));
    navBar->TitleLabel()->SetTextColor(Color::RGB(130, 130, 130));
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->showMyNavBar();
    root->AddSubview(navBar);

    // The scroll area runs from 44 to h - 44, exactly where the start button at the bottom begins.
    scrollview = std::make_shared<ScrollView>(Rect{0, 44, w, h - 88});
    scrollheight = 760;
    // Content height by usable height: 800 gives 800, 667 keeps 760, and exactly 568 gives 740. In
    // each case it exceeds the scroll view's h - 88, so there is always something to scroll and
    // ScrollToBottom's offset stays positive.
    if (h > 760)
        scrollheight = static_cast<int>(h);
    else if (h == 568)
        scrollheight = 740;
    scrollview->SetContentSize({w, static_cast<double>(scrollheight)});
    scrollview->SetPagingEnabled(true);
    scrollview->SetShowsHorizontalScrollIndicator(false);
    root->AddSubview(scrollview);
    stepbtn1state = stepbtn2state = false;

    downbutton2 = std::make_shared<Button>(Rect{0, h - 44, w, 44});
    downbutton2->SetTitle(GUI::GUI_TS("connect_fast_title"));
    downbutton2->SetTitleFont(Font::System(12));
    downbutton2->SetTitleColor(Color::White());
    downbutton2->SetTag(kStartTag);
    downbutton2->SetBackgroundColor(Color::RGB(223, 65, 40));
    downbutton2->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { startconfiguration(); });
    root->AddSubview(downbutton2);
    // Comes last because it fills scrollview and places the bottom shadow by scrollheight; both
    // must be set by now.
    addscrollview();
}

void internetViewController::addscrollview() {
    const double w = kScreenWidth;
    // Pictures shrink on screens narrower than 375 points and never grow. At 320 the factor is
    // about 0.85, so a width of 140 becomes about 119. The vertical positions are not scaled.
    const double s = std::min(w / 375, 1.0);
    auto add = [&](Rect r, const std::string& picture) {
        scrollview->AddSubview(std::make_shared<ImageView>(r, picture));
    };
    add({0, 0, w, 20}, "上部投影.png");
    add({0, scrollheight - 20.0, w, 20}, "下面投影.png");
    auto step = [&](Rect r, int tag, const char* picture) {
        auto b = std::make_shared<Button>(r);
        b->SetTag(tag);
        b->SetImage(picture);
        b->AddTarget(weak_from_this(), kTouchUpInside,
                     [this](Control& c) { statechanged(static_cast<Button&>(c)); });
        scrollview->AddSubview(b);
        return b;
    };
    stepbtn1 = step({20, 45, 140 * s, 50 * s}, kStep1Tag, Pick("raindrops 6.png", "E01.png"));
    add({20, 115, 167 * s, 37 * s}, Pick("raindrops字1.png", "Eraindrops字1.png"));
    add({5, 190, w - 10, 143}, "圈.png");
    add({0, 450, w, 2}, "虚线.png");
    add({20, 170, 146 * s, 149 * s}, "raindrops 3.png");
    add({w - 142, 260, 122 * s, 176 * s}, "raindrops 2.png");
    stepbtn2 = step({20, 500, 145 * s, 46 * s}, kStep2Tag, Pick("raindrops 8.png", "E02(1).png"));
    // A kind without a table keeps the common pictures and step buttons and just lacks these
    // three. The lowest, the note, ends at 690 at most, above the bottom shadow, which starts at
    // 720 in the shortest content.
    if (const KindPictures* p = PicturesFor(StoredEquipmentKind())) {
        add({(w - 200 * s) / 2, 200, 200 * s, 120 * s}, p->device);
        add({(w - 200 * s) / 2, 470, 200 * s, 20}, p->second);
        add({20, 570, w - 40, 120 * s}, Pick(p->noteChinese, p->note));
    }
}

void internetViewController::ScrollToBottom() {
    // The largest offset is the content height less the visible height: with h = 667 that is 760 -
    // 579 = 181.
    scrollview->SetContentOffset({0, scrollheight - scrollview->Bounds().height}, true);
}

// The flags only choose between ticked and unticked pictures; startconfiguration doesn't consult
// them. Step 1 scrolls down only when it becomes ticked, step 2 on every tap.
void internetViewController::statechanged(Button& sender) {
    if (sender.Tag() == kStep1Tag) {
        if (stepbtn1state) {
            stepbtn1state = false;
            stepbtn1->SetImage(Pick("raindrops 6.png", "E01.png"));
        } else {
            stepbtn1state = true;
            stepbtn1->SetImage(Pick("raindrops 5.png", "Eraindrops 5.png"));
            ScrollToBottom();
        }
    } else if (sender.Tag() == kStep2Tag) {
        stepbtn2state = !stepbtn2state;
        stepbtn2->SetImage(stepbtn2state ? Pick("raindrops 7.png", "Eraindrops 7.png")
                                         : Pick("raindrops 8.png", "E02(1).png"));
        ScrollToBottom();
    }
}

void internetViewController::StartNow() {
    stepbtn2->SetImage(Pick("raindrops 7.png", "Eraindrops 7.png"));
    stepbtn1->SetImage(Pick("raindrops 5.png", "Eraindrops 5.png"));
    // The same configState that the second generation button of ConfigurationViewController passes
    // on.
    PushSelectWifi(*this, 1);
}

// The first tap ever shows the tip, and the way on then leads through ClickedButtonAtIndex. Later
// taps go straight to StartNow.
void internetViewController::startconfiguration() {
    auto& defaults = UserDefaults::Standard();
    if (defaults.BoolForKey(kConfigTipShownKey)) {
        StartNow();
        return;
    }
    // The delegate is reached in two casts: down to this class, then up to its other base. The
    // pointer from shared_from_this has a base type unrelated to AlertViewDelegate, so one static
    // cast could not get there.
    auto alert =
        std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Config_Fast_Tips"),
                                    std::static_pointer_cast<AlertViewDelegate>(
                                        std::static_pointer_cast<internetViewController>(shared_from_this())),
                                    GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("Continue")});
    alert->Show();
    // Saved as soon as the tip is shown, not when it is accepted, so Cancel uses it up as well and
    // the next tap starts at once.
    defaults.SetBool(kConfigTipShownKey, true);
    defaults.Synchronize();
}

void internetViewController::ClickedButtonAtIndex(AlertView&, int index) {
    // Index 0 is Cancel, which leaves the guide as it was; Continue is the other button.
    if (index != 0) StartNow();
}

void internetViewController::leftAction() {
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(true);
}

// ---- MZGuideVC ----

void MZGuideVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::White());
    createNavigationBar();
    createSpecification();
}

void MZGuideVC::createNavigationBar() {
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 20, kScreenWidth, 44});
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "My_Tabbar_BG.png"));
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->SetTitleLabel(
        std::make_shared<Label>(Rect{(kScreenWidth - 200) / 2, 0, 200, 44}, GUI::GUI_TS("Help")));
    navBar->TitleLabel()->SetTextColor(Color::White());
    navBar->TitleLabel()->SetFont(Font::Bold(25));
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->SetLeftButton(std::make_shared<Button>(Rect{0, 2, 80, 40}));
    navBar->LeftButton()->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    navBar->LeftButton()->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void MZGuideVC::createSpecification() {
    const double w = kScreenWidth - 20;
    // Starts at 64, right under the bar (20 + 44), and takes the rest of the usable height.
    helpScroll = std::make_shared<ScrollView>(Rect{0, 64, kScreenWidth, kUsableHeight - 64});
    auto title = std::make_shared<Label>(Rect{10, 10, w, 30}, GUI::GUI_TS("Important_Notification"));
    title->SetFont(Font::System(18));
    helpScroll->AddSubview(title);
    // y is the bottom edge of what has been placed so far, here the title's 10 + 30.
    double y = 40;
    for (const char* key : {TS_KEY("First_Step"), TS_KEY("Second_Step"), TS_KEY("Third_Step")}) {
        const std::string text = GUI::GUI_TS(key);
        // Measured with the label's own font and width, so the frame fits the wrapped text. Above
        // 200 points the height is capped and the rest of the text doesn't fit.
        const double h = std::min(MeasureText(text, Font::System(14), w).height, 200.0);
        auto l = std::make_shared<Label>(Rect{10, y + 20, w, h}, text);
        l->SetFont(Font::System(14));
        l->SetNumberOfLines(0);
        helpScroll->AddSubview(l);
        y += 20 + h;
    }
    settingsButton = std::make_shared<Button>(Rect{(kScreenWidth - 180) / 2, y + 30, 180, 40});
    settingsButton->SetCornerRadius(3);
    settingsButton->SetClipsToBounds(true);
    settingsButton->SetBackgroundColor(Color::RGB(252, 90, 90, 0.9));
    settingsButton->SetTitle(GUI::GUI_TS("Wifi_Setting"));
    settingsButton->SetTitleColor(Color::White());
    settingsButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { rightAction(); });
    helpScroll->AddSubview(settingsButton);
    // Taken from the button's final frame, so the content grows with the translated texts. With
    // three texts of 34 points each, y ends at 202, the button spans 232 to 272 and the content is
    // 282 high.
    helpScroll->SetContentSize({kScreenWidth, settingsButton->Frame().MaxY() + 10});
    GetView()->AddSubview(helpScroll);
}

void MZGuideVC::leftAction() {
    // Dismissed rather than popped, so this screen has to be presented, not pushed like the
    // screens PushSelectWifi opens.
    DismissViewController(true);
}

// The app flag is set before the settings open, so code that runs while the app is being left
// already finds it set. Without a shared app object that step is skipped and the others still run.
// The guide closes without animation, as the user is on the way out.
void MZGuideVC::rightAction() {
    if (IAppShared* app = AppShared()) app->setIfGoWIFISet(true);
    Application::Shared().OpenURL("prefs:root=WIFI");
    NotificationCenter::Default().Post(AppNotification::kALLOW_TEMP_PLAY_NOTY);
    DismissViewController(false);
}
