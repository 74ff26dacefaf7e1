/*
 * Runs the web screens of the video square, forum and shop, and the cloud login that tells them
 * which site link to open. Each screen first loads a configured page; the login answer arrives
 * later in OnKivSDKResult and replaces that page with the link found in the screen's slot, or
 * reloads the configured page when no usable link came. The flag cookieLoad carries state between
 * the steps: while it is false, the next finished page triggers one reload, which sets it again.
 * Navigation passes through ShouldStartLoad, where the square turns routed links into native
 * screens.
 */
#include "app/albums/VideoSquareVC.h"

#include "app/albums/LiveSqauareVc.h"
#include "app/albums/SquareLinks.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/UrlFetch.h"
#include "sdk/api/AccountMsgIds.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

double ScreenH() {
    // Takes off only what the status bar has beyond 20 points: a height of 812 with a bar of 44
    // gives 788, while a bar of 20 leaves the height unchanged.
    return kScreenHeight + 20 - kStatusBarHeight;
}

// The login of a cloud account whose answer carries the site links (5012).
void LoginForLinks(AppContext& context, int hWnd) {
    // A missing name or password goes out as an empty text, so the call is made in any case. The
    // answer is handled in the OnKivSDKResult of the screen whose handle is passed.
    const LoginSession& l = context.Session();
    KIV_SysLoginToZV(hWnd, l.UserName().value_or("").c_str(), l.Password().value_or("").c_str(), 0);
}

// The link of |slot| in the 5012 answer, when the login succeeded and the link
// names one of the square's sites; "" otherwise.
std::string LoginLink(SWndMsg* msg, int slot) {
    // A negative param1 means the login failed. Failure, an answer without data, an empty slot and
    // a refused site all end as "", which callers answer by reloading their own page.
    if (msg->param1 < 0) return "";
    XData* d = msg->msg ? msg->msg->Data() : nullptr;
    const std::string link = d ? square::LinkSlot(d->m_pBuf, static_cast<size_t>(d->m_nLen), slot) : "";
    if (link.empty()) return "";
    if (!square::AllowedSiteUrl(link)) {
        AppLog("refused link of another site: " + link);
        return "";
    }
    return link;
}

bool IsHttp(const std::string& url) {
    return ParseHttpUrl(url).has_value();
}

}  // namespace

std::string SquareStartPage() {
    return DeploySettings().squareSiteUrl + "/nativeApp.xhtm";
}

void FetchStartPageIntoCache(const URLRequest& request) {
    // A cache-only request is made when the page is already stored, so there is nothing to fill.
    if (request.cachePolicy == URLCachePolicy::ReturnCacheDataDontLoad) return;
    // The request is captured by value because the closure runs in the background after the caller
    // has gone on and may have changed its own.
    Global().Async([request] {
        UrlFetchOptions o;
        o.timeoutMs = request.timeoutMs;
        UrlReply reply = FetchUrl(request.url, o);
        if (reply.ok)
            URLCache::Shared().StoreCachedResponse(request, {request.url, reply.status, reply.body});
        // Only the size and the flag travel to the main loop, so the posted closure does not carry
        // the page's bytes.
        const size_t n = reply.body.size();
        const bool ok = reply.ok;
        RunLoop::Main().Post([n, ok] {
            if (ok)
                AppLog("connection didReceiveData " + std::to_string(n));
            else
                AppLog("connection didFailWithError");
        });
    });
}

// ---- video square ----

VideoSquareVC::VideoSquareVC() {
    NotificationCenter::Default().AddObserver(this, AppNotification::kEMSG_SYS_LOGOUT,
                                              [this](const Notification&) { emsgSysLoginout(); });
}

void VideoSquareVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::Clear());
    const SDeploySettings& cfg = DeploySettings();
    // Cloud mode is set before the login below, which depends on it.
    KIV_SysInitAsCloud(cfg.accountServerHosts.c_str(), cfg.accountServerPort);
    createWebView({0, 20, GetView()->Frame().width, kScreenHeight + 20 - kStatusBarHeight - 64});
    requestLocalConnect();
    if (Context().Marks().getLoginType() == 0) LoginForLinks(Context(), MsgHandle());
    // Must follow requestLocalConnect, which sets the flag to true. Clearing it here is what makes
    // the first page with content trigger the one reload in DidFinishLoad.
    cookieLoad = false;
    // The timer holds the screen weakly, so a screen closed within the 5000 ms is neither kept
    // alive nor called.
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer_ = Timer::Schedule(kIndicatorMs, false, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<VideoSquareVC>(weak.lock())) self->timerFired();
    });
    _loadingView = std::make_shared<ActivityIndicator>(ActivityStyle::Gray);
    _loadingView->SetFrame({0, 0, 60, 60});
    _loadingView->SetHidesWhenStopped(true);
    _loadingView->SetCenter({kScreenWidth / 2, ScreenH() / 2 - 40});
    GetView()->AddSubview(_loadingView);
    _loadingView->StartAnimating();
}

void VideoSquareVC::createWebView(Rect frame) {
    web = std::make_shared<WebView>(frame);
    // shared_from_this needs a screen already owned by a shared_ptr, so this cannot be called from
    // the constructor.
    web->SetDelegate(std::dynamic_pointer_cast<VideoSquareVC>(shared_from_this()));
    GetView()->AddSubview(web);
}

void VideoSquareVC::requestLocalConnect() {
    const std::string url = SquareStartPage();
    if (url.empty()) {
        AppLog("Nil or empty URL is given");
        return;
    }
    URLCache& cache = URLCache::Shared();
    cache.SetMemoryCapacity(ZVwebsiteVC::kCacheMemoryBytes);
    request = URLRequest{url, URLCachePolicy::UseProtocolCachePolicy, kFirstTimeoutMs};
    // With a stored copy the request becomes cache-only: the web view shows that copy without the
    // network and the parallel fetch below returns at once. The policy must therefore be settled
    // before both calls.
    if (cache.CachedResponseForRequest(request)) {
        AppLog("如果有缓存输出，从缓存中获取数据");
        request.cachePolicy = URLCachePolicy::ReturnCacheDataDontLoad;
    }
    FetchStartPageIntoCache(request);
    web->LoadRequest(request);
    cookieLoad = true;
}

void VideoSquareVC::requestbbsWithoutCookie() {
    request = URLRequest{SquareStartPage(), URLCachePolicy::UseProtocolCachePolicy, kReloadTimeoutMs};
    web->LoadRequest(request);
    cookieLoad = true;
}

void VideoSquareVC::timerFired() {
    if (_loadingView) _loadingView->StopAnimating();
}

bool VideoSquareVC::ShouldStartLoad(WebView&, const URLRequest& r, WebNavigationType type) {
    // Only link clicks and loads of type Other are routed; the remaining types, such as form
    // submissions, need just an http address.
    if (type != WebNavigationType::LinkClicked && type != WebNavigationType::Other) return IsHttp(r.url);
    // Routing reads the decoded text, while the site check under Route::Load uses r.url, the
    // address the web view would really open.
    Urlstr = square::PercentDecoded(r.url);
    AppLog(Urlstr);
    const square::RouteResult route = square::RouteLink(Urlstr);
    switch (route.route) {
        case square::Route::Live: {
            // The native screens open over the square, and returning false cancels the navigation,
            // so the page underneath stays where it was.
            PresentViewController(std::make_shared<LiveSqauareVc>(route.id), true);
            return false;
        }
        case square::Route::Video: {
            PresentViewController(std::make_shared<OnlinePlayvc>(route.id, route.videoUrl), true);
            return false;
        }
        case square::Route::Forum:
            PresentViewController(std::make_shared<MyWebViewController>(), false);
            return false;
        case square::Route::Shop:
            PresentViewController(std::make_shared<ZVScWebViewController>(), false);
            return false;
        case square::Route::Load:
            // A loadable link to a site that is not configured falls through to the refusal and is
            // logged there.
            if (square::AllowedSiteUrl(r.url)) return true;
            [[fallthrough]];
        case square::Route::Refuse:
            AppLog("refused link: " + Urlstr);
            return false;
    }
    return false;
}

void VideoSquareVC::DidFinishLoad(WebView& w) {
    const std::string title = w.StringByEvaluatingJavaScript("document.title");
    const std::string click = w.StringByEvaluatingJavaScript("click");
    // No title and no value for the page's "click" script variable count as a page without
    // content. The start page is requested again and the indicator is left running.
    if (title.empty() && click.empty()) {
        requestbbsWithoutCookie();
        return;
    }
    if (!cookieLoad) requestbbsWithoutCookie();
    if (_loadingView) _loadingView->StopAnimating();
}

void VideoSquareVC::DidFailLoad(WebView&, const WebError&) {
    if (_loadingView) _loadingView->StopAnimating();
    AppLog("didFailLoadWithError");
}

void VideoSquareVC::OnKivSDKResult(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    // The progress display closes for whatever message arrives, but only the login answer may
    // change the page.
    if (msg->id != EMSG_SYS_GET_DEV_INFO_BY_USER_ZV) return;
    const std::string link = LoginLink(msg, square::kSquareSlot);
    if (link.empty()) {
        requestbbsWithoutCookie();
        return;
    }
    request = URLRequest{link};
    web->LoadRequest(request);
}

void VideoSquareVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    if (DealInternet::enableToConnectNetwork()) return;
    // The alert has a single button, and its tap ends in ClickedButtonAtIndex, which stops the
    // indicator since offline no page may come to stop it.
    auto alert = std::make_shared<AlertView>(
        GUI::GUI_TS("warm prompt"), GUI::GUI_TS("there is no internet"),
        std::weak_ptr<AlertViewDelegate>(std::dynamic_pointer_cast<VideoSquareVC>(shared_from_this())),
        GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->Show();
}

void VideoSquareVC::ClickedButtonAtIndex(AlertView&, int) {
    if (_loadingView) _loadingView->StopAnimating();
}

// ---- forum and shop ----

void SquareSiteScreen::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    createNavigationBar();
    creatWebView();
    // True means no reload is due. Only the cloud login below clears it, so other login types keep
    // the first page they load.
    cookieLoad = true;
    FetchStartPageIntoCache(request);
    if (Context().Marks().getLoginType() == 0) {
        LoginForLinks(Context(), MsgHandle());
        cookieLoad = false;
    }
}

void SquareSiteScreen::requestbbsWithoutCookie() {
    request = URLRequest{Address(), URLCachePolicy::UseProtocolCachePolicy, kReloadTimeoutMs};
    webView->LoadRequest(request);
    cookieLoad = true;
}

bool SquareSiteScreen::ShouldStartLoad(WebView& w, const URLRequest& r, WebNavigationType type) {
    if (!IsHttp(r.url)) {
        AppLog("refused link: " + r.url);
        return false;
    }
    // The base class is called for its own handling and its answer is dropped: here the http check
    // alone decides, without the square's site list.
    ZVwebsiteVC::ShouldStartLoad(w, r, type);
    AppLog("shouldStartLoadWithRequest");
    return true;
}

void SquareSiteScreen::DidStartLoad(WebView&) {
    AppLog("webViewDidStartLoad");
    if (hideOnStart_ && activity) activity->SetHidden(true);
}

void SquareSiteScreen::DidFinishLoad(WebView& w) {
    ZVwebsiteVC::DidFinishLoad(w);
    AppLog("webViewDidFinishLoad");
    // The reload sets cookieLoad, so the page it brings finishes here without starting another.
    if (!cookieLoad) requestbbsWithoutCookie();
}

void SquareSiteScreen::DidFailLoad(WebView& w, const WebError& e) {
    ZVwebsiteVC::DidFailLoad(w, e);
    AppLog("didFailLoadWithError");
}

void SquareSiteScreen::OnKivSDKResult(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->id != EMSG_SYS_GET_DEV_INFO_BY_USER_ZV) return;
    const std::string link = LoginLink(msg, slot_);
    if (link.empty()) {
        requestbbsWithoutCookie();
        return;
    }
    request = URLRequest{link};
    webView->LoadRequest(request);
}

ZVScWebViewController::ZVScWebViewController()
    : SquareSiteScreen(DeploySettings().shopUrl, square::kShopSlot, true) {}

MyWebViewController::MyWebViewController()
    : SquareSiteScreen(DeploySettings().forumSiteUrl, square::kForumSlot, false) {}
