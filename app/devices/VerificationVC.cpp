/*
 * Checks a product code through a web page and a QR scanner. VerificationVC loads the start page
 * and watches each navigation: a tapped link with "/scanCode" in it is not loaded but opens
 * OriginalScaner. The scanner hands over one text through its callback and closes itself;
 * dealWithScanedCode cuts the code out of that text and loads the page for it, or says that it is
 * invalid. Callbacks and delayed steps hold their screen or view weakly, because it may be closed
 * before they run.
 */
#include "app/devices/VerificationVC.h"

#include <cctype>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// The full height when the status bar is 20 high, and less by whatever it exceeds that: 812 with a
// bar of 44 gives 788. Layout and scan crop both use this value, so they stay in step.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

constexpr int kQrSymbology = 64;

// The bar both screens put on top: pattern, title and back button.
std::shared_ptr<MyNavigationBar> MakeBar(std::weak_ptr<void> target, std::function<void()> back) {
    auto bar = std::make_shared<MyNavigationBar>(Rect{0, 22, kScreenWidth, 44});
    bar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "未标题-1(3).png"));
    bar->Picture()->SetUserInteractionEnabled(true);
    bar->SetTitleLabel(
        std::make_shared<Label>(Rect{0, 0, kScreenWidth, 44}, GUI::GUI_TS("genuine_verification")));
    bar->TitleLabel()->SetBackgroundColor(Color::Clear());
    bar->TitleLabel()->SetAlignment(TextAlignment::Center);
    bar->TitleLabel()->SetTextColor(Color::White());
    auto left = std::make_shared<Button>(Rect{0, 0, 80, 40});
    left->SetBackgroundColor(Color::Clear());
    left->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    // The function passed in captures its screen, so both callers lock a weak pointer before they
    // use it.
    left->AddTarget(std::move(target), kTouchUpInside, [back = std::move(back)](Control&) { back(); });
    bar->SetLeftButton(left);
    bar->showMyNavBar();
    return bar;
}

}  // namespace

// ---- scan line ----

ScanAnimationView::ScanAnimationView(Rect frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
    bgImage = std::make_shared<ImageView>(Rect{0, 0, frame.width, frame.height}, "scan_round.png");
    AddSubview(bgImage);
    moveView = std::make_shared<View>(Rect{5, 5, frame.width - 10, 3});
    moveView->SetBackgroundColor(Color::RGB(44, 248, 152));
    moveView->SetHidden(true);
    AddSubview(moveView);
}

// Makes one step and posts the next. The line moves 10 down each time; once it is within 5 of the
// lower edge, -5 + 10 puts it back at 5. In a view 200 high it runs 15, 25 up to 195 and then
// returns to 5. Call it once only, since a second call would start a second chain and double the
// speed.
void ScanAnimationView::startScanAnimation() {
    moveView->SetHidden(false);
    addHeight = moveView->Frame().y;
    if (addHeight >= Frame().height - 5) addHeight = -5;
    moveView->SetFrame({5, addHeight + 10, Frame().width - 10, 3});
    // Nothing else ends the chain: it stops when the view is gone and the lock fails.
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kStepMs, [weak] {
        if (auto self = std::static_pointer_cast<ScanAnimationView>(weak.lock())) self->startScanAnimation();
    });
}

// ---- scanner ----

class ScanReader : public CodeReaderDelegate {
public:
    explicit ScanReader(OriginalScaner* owner) : owner_(owner) {}
    void DidFinishPickingWithResults(CodeReaderController&, const std::vector<ScanSymbol>& symbols) override {
        // Only the first symbol counts when several are read at once.
        if (!symbols.empty()) owner_->Delivered(symbols.front().data);
    }
    void DidCancel(CodeReaderController&) override { owner_->btnLeftAction(); }

private:
    // A plain pointer, because the scanner owns this object through reader_ and a shared one would
    // keep both alive.
    OriginalScaner* owner_;
};

// The one source of the window's place. The bands, the scan line and the crop all take it from
// here, so what the user sees is what gets read.
Rect OriginalScaner::Window() {
    return {(kScreenWidth - kWindowSide) / 2, kWindowTop, kWindowSide, kWindowSide};
}

void OriginalScaner::LoadView() {
    CodeReaderController::LoadView();
}

void OriginalScaner::ViewDidLoad() {
    CodeReaderController::ViewDidLoad();
    const double W = kScreenWidth, H = ScreenH();
    const Rect win = Window();
    const Color band = Color::RGB(206, 206, 206, 0.85);
    const Rect bands[] = {{0, 0, W, kWindowTop},
                          {0, kWindowTop, win.x, H - kWindowTop},
                          {win.x + kWindowSide, kWindowTop, win.x, H - kWindowTop},
                          {win.x, kWindowTop + kWindowSide, kWindowSide, H - kWindowTop + kWindowSide}};
    // After the loop this is the last band of the list, the one under the window. The hint is
    // placed in its coordinates, so y = 50 means 50 below the window.
    std::shared_ptr<View> bottom;
    for (const Rect& r : bands) {
        auto v = std::make_shared<View>(r);
        v->SetBackgroundColor(band);
        GetView()->AddSubview(v);
        bottom = v;
    }
    hint = std::make_shared<Label>(Rect{0, 50, kWindowSide, 50},
                                   GUI::GUI_TS("Please scan the two-dimensional code at the window"));
    hint->SetAlignment(TextAlignment::Center);
    hint->SetTextColor(Color::White());
    hint->SetFont(Font::System(15));
    // Other languages may need several lines: 0 lifts the line limit, and the label gets the
    // height its text takes at the window's width.
    if (!LoginShowControl::languageIsChinese()) {
        hint->SetNumberOfLines(0);
        hint->SetFrame({0, 50, kWindowSide, hint->SizeThatFits({kWindowSide, 1e6}).height});
    }
    bottom->AddSubview(hint);
    animatoinView = std::make_shared<ScanAnimationView>(win);
    GetView()->AddSubview(animatoinView);
    std::weak_ptr<View> anim = animatoinView;
    // If the screen is closed before the delay is over, the lock fails and no animation starts.
    RunLoop::Main().PostDelayed(kAnimationDelayMs, [anim] {
        if (auto a = std::static_pointer_cast<ScanAnimationView>(anim.lock())) a->startScanAnimation();
    });
    GetView()->SetBackgroundColor(Color::RGB(230, 230, 230));
    std::weak_ptr<ViewController> weak = weak_from_this();
    navBar = MakeBar(weak, [this, weak] {
        if (weak.lock()) btnLeftAction();
    });
    GetView()->AddSubview(navBar);
    startReadingMachineReadableCodeObjects();
}

void OriginalScaner::startReadingMachineReadableCodeObjects() {
    // Without a camera the screen stays open with its back button, but no reader is set and
    // nothing is delivered.
    if (!Camera::CanCapture()) {
        AppLog("error: the camera cannot be used");
        return;
    }
    // QR codes only, inside the scan window.
    Scanner().SetConfig(0, 0, 0);
    // Must follow the call that switches all kinds of code off; in the other order QR would be off
    // as well.
    Scanner().SetConfig(kQrSymbology, 0, 1);
    const Rect win = Window();
    // The crop is given in fractions of the screen, not in points. A window 200 wide at x = 100 on
    // a screen 400 wide gives 0.25 and 0.5.
    SetScanCrop({win.x / kScreenWidth, win.y / ScreenH(), win.width / kScreenWidth, win.height / ScreenH()});
    reader_ = std::make_shared<ScanReader>(this);
    SetDelegate(reader_);
    reading_ = true;
}

// Leaves reader_ in place, because this can run from inside one of the reader's own methods.
void OriginalScaner::stopReading() {
    reading_ = false;
    SetDelegate({});
}

void OriginalScaner::Delivered(const std::string& text) {
    if (!reading_) return;
    // Keeps the scanner alive to the end of this method, even if the callback or the dismissal
    // gives up the last other reference.
    auto keep = shared_from_this();
    // Comes before the callback, so that a further result during the closing finds reading_ false
    // and is dropped.
    stopReading();
    if (myScanerFinishedBlock) myScanerFinishedBlock(text);
    DismissViewController(true);
}

void OriginalScaner::btnLeftAction() {
    stopReading();
    DismissViewController(true);
}

// ---- verification screen ----

std::string VerificationVC::CodeOfText(const std::string& text) {
    // Character boundaries of the UTF-8 text.
    std::vector<size_t> starts;
    // A byte of the form 10xxxxxx continues a character, any other byte begins one. Counting
    // beginnings makes a Chinese character count as one, and the cut below never splits it.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    // Too short to hold a code. The text goes back whole, and IsCode then turns it down, as it
    // also does with the text returned when no digit fits.
    if (starts.size() < kCodeLength) return text;
    // Takes the first digit that has enough characters from it to the end and returns that many.
    // Were the length 4, "No12345" would give "1234", while "A1B234" would give "1B23", which
    // IsCode rejects.
    for (size_t c = 0; c + kCodeLength <= starts.size(); ++c) {
        const char ch = text[starts[c]];
        if (ch < '0' || ch > '9') continue;
        const size_t end = c + kCodeLength < starts.size() ? starts[c + kCodeLength] : text.size();
        return text.substr(starts[c], end - starts[c]);
    }
    return text;
}

// Looks at the first kCodeLength bytes only, so a longer text passes if it begins with enough
// digits. What CodeOfText cuts out has just that many characters.
bool VerificationVC::IsCode(const std::string& text) {
    if (text.size() < kCodeLength) return false;
    for (size_t i = 0; i < kCodeLength; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::string VerificationVC::StartPageUrl() {
    return DeploySettings().verificationSiteUrl + "/user/act/verific_authentic.html";
}

// The code goes into the address without escaping, so it must have passed IsCode first.
std::string VerificationVC::CodePageUrl(const std::string& code) {
    return DeploySettings().verificationSiteUrl + "/user/act/verific_authentic/code/" + code + ".html";
}

std::string VerificationVC::Unescaped(const std::string& url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        // Needs two hexadecimal digits after the sign; anything else, such as "%zz" or a "%2" at
        // the end, is copied as it stands. "%2FscanCode" becomes "/scanCode". The casts matter
        // because isxdigit must not be given a negative value.
        if (url[i] == '%' && i + 2 < url.size() && isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

void VerificationVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::RGB(230, 230, 230));
    std::weak_ptr<ViewController> weak = weak_from_this();
    navBar = MakeBar(weak, [this, weak] {
        if (weak.lock()) btnLeftAction();
    });
    GetView()->AddSubview(navBar);
    wview = std::make_shared<WebView>(Rect{0, 66, kScreenWidth, ScreenH() - 66});
    // Delegate and CA file are set before Load at the end, so they are in place for the first
    // request.
    wview->SetDelegate(std::dynamic_pointer_cast<VerificationVC>(shared_from_this()));
    wview->SetTrustedCaFile(DeploySettings().verificationCaFile);
    GetView()->AddSubview(wview);
    indicatorView = std::make_shared<ActivityIndicator>(ActivityStyle::Gray);
    indicatorView->SetFrame({0, 0, 37, 37});
    // The indicator lies inside the web view, so its centre is reckoned from the web view's
    // height, which is the screen less the 66 taken by the bar.
    indicatorView->SetCenter({kScreenWidth / 2, (ScreenH() - 66) / 2});
    indicatorView->SetHidesWhenStopped(true);
    indicatorView->StartAnimating();
    wview->AddSubview(indicatorView);
    Load(StartPageUrl());
}

void VerificationVC::Load(const std::string& url) {
    wview->LoadRequest(URLRequest{url, URLCachePolicy::UseProtocolCachePolicy, kTimeoutMs});
}

// The alert names this screen as its delegate, so answering it closes the whole screen through
// ClickedButtonAtIndex.
void VerificationVC::NoInternet() {
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("warm prompt"), GUI::GUI_TS("there is no internet"),
        std::weak_ptr<AlertViewDelegate>(std::dynamic_pointer_cast<VerificationVC>(shared_from_this())),
        GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->Show();
    indicatorView->StopAnimating();
}

void VerificationVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    if (!DealInternet::enableToConnectNetwork()) NoInternet();
}

bool VerificationVC::ShouldStartLoad(WebView&, const URLRequest& request, WebNavigationType type) {
    // Other kinds of navigation, such as going back, pass without a look at the address.
    if (type != WebNavigationType::LinkClicked && type != WebNavigationType::Other) return true;
    Urlstr = Unescaped(request.url);
    AppLog("======================" + Urlstr);
    // The address is compared in its unescaped form, so an escaped slash is recognised too. The
    // pages loaded by Load do not contain this part and pass here.
    if (Urlstr.find("/scanCode") == std::string::npos) return true;
    // Only a tap opens the scanner. A navigation of kind Other to the same address is just held
    // back.
    if (type == WebNavigationType::LinkClicked) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        // This screen holds the scanner and the scanner holds this function, so a strong pointer
        // in it would close a circle.
        scanner = std::make_shared<OriginalScaner>([this, weak](const std::string& text) {
            if (weak.lock()) dealWithScanedCode(text);
        });
        PresentViewController(scanner, true);
    }
    return false;
}

void VerificationVC::dealWithScanedCode(const std::string& text) {
    serialNumber = CodeOfText(text);
    if (IsCode(serialNumber)) {
        Load(CodePageUrl(serialNumber));
        return;
    }
    // Has no delegate, unlike the alert of NoInternet, so the page stays and the user can scan
    // again.
    auto alert = std::make_shared<AlertView>(GUI::GUI_TS("Verificationcode_invalid"), "",
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
    alert->Show();
}

void VerificationVC::DidFinishLoad(WebView&) {
    indicatorView->StopAnimating();
}

// Every load error is reported as a missing connection, whatever its cause.
void VerificationVC::DidFailLoad(WebView&, const WebError&) {
    NoInternet();
}

// Needs no tag test, because only the alert of NoInternet has this screen as its delegate.
void VerificationVC::ClickedButtonAtIndex(AlertView&, int) {
    DismissViewController(true);
}

// Steps back through the visited pages first and closes the screen when none is left.
void VerificationVC::btnLeftAction() {
    if (wview && wview->CanGoBack())
        wview->GoBack();
    else
        DismissViewController(true);
}
