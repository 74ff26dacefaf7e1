/*
 * Shows one address in a web view under a navigation bar. ViewDidLoad builds the bar and the web
 * view and then asks for the page, from the cache alone if it is there. From then on the web
 * view's delegate calls drive the loading indicator. The network check in ViewDidAppear is
 * separate and doesn't hold back the load.
 */
#include "app/account/ZVwebsiteVC.h"

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Application.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}
}  // namespace

// The setting is copied at construction, so a later change to it doesn't reach a screen that
// already exists.
ZVwebsiteVC::ZVwebsiteVC() : address_(DeploySettings().companySiteUrl) {}

void ZVwebsiteVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    createNavigationBar();
    creatWebView();
}

void ZVwebsiteVC::createNavigationBar() {
    // A system of version 7 or later: the bar sits 22 points down.
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, kScreenWidth, 44});
    navBar->SetBackgroundColor(Color::RGB(40, 40, 40));
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "My_Tabbar_BG.png"));
    auto left = std::make_shared<Button>(Rect{0, 0, 80, 40});
    left->SetBackgroundColor(Color::Clear());
    left->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    left->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    auto right = std::make_shared<Button>(Rect{kScreenWidth - 50, 4.5, 35, 35});
    right->SetBackgroundImage("MZ_Person.png");
    right->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { RightAction(); });
    navBar->SetLeftButton(left);
    navBar->SetRightButton(right);
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
    GetView()->SetBackgroundColor(Color::White());
}

void ZVwebsiteVC::creatWebView() {
    webView = std::make_shared<WebView>(Rect{0, 64, kScreenWidth, ScreenH() - 64});
    // The delegate and the indicator must be in place before requestLocalConnect, since
    // ShouldStartLoad uses them for the first page too.
    webView->SetDelegate(std::dynamic_pointer_cast<ZVwebsiteVC>(shared_from_this()));
    activity = std::make_shared<ActivityIndicator>(ActivityStyle::Gray);
    activity->SetFrame({0, 0, 60, 60});
    activity->SetHidesWhenStopped(true);
    activity->SetHidden(false);
    // In the web view's own coordinates: with ScreenH() at 568 the view is 504 high, and the
    // indicator sits at 244, 8 points above its middle.
    activity->SetCenter({kScreenWidth / 2, ScreenH() / 2 - 40});
    webView->AddSubview(activity);
    GetView()->AddSubview(webView);
    requestLocalConnect();
}

void ZVwebsiteVC::requestLocalConnect() {
    if (address_.empty()) {
        AppLog("Nil or empty URL is given");
        return;
    }
    URLCache& cache = URLCache::Shared();
    cache.SetMemoryCapacity(kCacheMemoryBytes);
    request = URLRequest{address_, URLCachePolicy::UseProtocolCachePolicy, kTimeoutMs};
    // The lookup needs the request built first. On a hit the policy changes to cache only, so the
    // stored page is shown without asking the server, even if it is out of date.
    if (cache.CachedResponseForRequest(request))
        request.cachePolicy = URLCachePolicy::ReturnCacheDataDontLoad;
    webView->LoadRequest(request);
}

// After following links from A to B to C, two presses return to A and the third closes the screen.
void ZVwebsiteVC::leftAction() {
    if (webView && webView->CanGoBack())
        webView->GoBack();
    else
        DismissViewController(false);
}

void ZVwebsiteVC::RightAction() {
    DismissViewController(true);
}

// Lets each navigation proceed; the call serves to start the indicator, as DidStartLoad is empty.
bool ZVwebsiteVC::ShouldStartLoad(WebView&, const URLRequest&, WebNavigationType) {
    if (activity) {
        activity->SetHidden(false);
        activity->StartAnimating();
    }
    return true;
}

void ZVwebsiteVC::DidFinishLoad(WebView&) {
    if (activity) activity->StopAnimating();
}

void ZVwebsiteVC::DidFailLoad(WebView&, const WebError& error) {
    if (activity) activity->StopAnimating();
    if (error.localizedDescription.empty()) return;
    // No delegate is given, so OK here doesn't reach ClickedButtonAtIndex and the screen stays
    // open.
    auto alert =
        std::make_shared<AlertView>(error.localizedDescription, "", std::weak_ptr<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->Show();
}

// Checked at each appearance, not just the first. This alert names the screen as its delegate, so
// OK closes the screen.
void ZVwebsiteVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    if (DealInternet::enableToConnectNetwork()) return;
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("warm prompt"), GUI::GUI_TS("there is no internet"),
        std::weak_ptr<AlertViewDelegate>(std::dynamic_pointer_cast<ZVwebsiteVC>(shared_from_this())),
        GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->Show();
}

// The index can be ignored: the no-internet alert, the one that reports here, has a single button.
void ZVwebsiteVC::ClickedButtonAtIndex(AlertView&, int) {
    DismissViewController(true);
}
