// The video square and the forum and shop screens.
//
// VideoSquareVC is a full-size web view over the square's web site: it
// switches the SDK to cloud-account mode, loads the cached start page, logs a
// cloud account in to the account service and then loads the square link of
// the answer, reloads the start page once after the first page with content,
// and opens the native screens for the links it routes (live streams, videos,
// the forum, the shop). Only http(s) links to the square's configured sites
// are opened; other links are refused.
//
// MyWebViewController and ZVScWebViewController show the forum and the shop
// site: the web site screen with a login first (cloud accounts) whose answer
// carries the site's link, and one reload after the first page. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/account/ZVwebsiteVC.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/RunLoop.h"
#include "platform/WebView.h"

// The square site's start page ("/nativeApp.xhtm" under squareSiteUrl).
std::string SquareStartPage();
// The parallel fetch of a start page that fills the shared URL cache; it
// only writes console lines. Nothing is fetched for a cache-only request.
void FetchStartPageIntoCache(const platform::URLRequest& request);

class VideoSquareVC : public BaseViewController,
                      public KivResultHandler,
                      public platform::WebViewDelegate,
                      public platform::AlertViewDelegate {
public:
    static constexpr int64_t kFirstTimeoutMs = 20000;
    static constexpr int64_t kReloadTimeoutMs = 10000;
    static constexpr int64_t kIndicatorMs = 5000;

    VideoSquareVC();
    // "EMSG_SYS_LOGOUT": the square is refreshed when shown next.
    void emsgSysLoginout() { setRefresh(true); }
    void setRefresh(bool r) { refresh = r; }

    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;

    void createWebView(platform::Rect frame);
    void requestLocalConnect();
    void requestbbsWithoutCookie();
    void timerFired();

    bool ShouldStartLoad(platform::WebView&, const platform::URLRequest&,
                         platform::WebNavigationType) override;
    void DidFinishLoad(platform::WebView&) override;
    void DidFailLoad(platform::WebView&, const platform::WebError&) override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView&, int index) override;

private:
    friend class VideoSquareProbe;

    bool refresh = false;
    std::shared_ptr<platform::WebView> web;
    std::string Urlstr;
    std::shared_ptr<platform::ActivityIndicator> _loadingView;
    bool cookieLoad = false;
    // The last request loaded by the screen itself.
    platform::URLRequest request;
    std::shared_ptr<platform::Timer> timer_;
};

// The forum and shop screens: the web site screen with the square's login.
class SquareSiteScreen : public ZVwebsiteVC, public KivResultHandler {
public:
    static constexpr int64_t kReloadTimeoutMs = 10000;
    SquareSiteScreen(std::string address, int linkSlot, bool hideIndicatorOnStart)
        : ZVwebsiteVC(std::move(address)), slot_(linkSlot), hideOnStart_(hideIndicatorOnStart) {}

    void ViewDidLoad() override;
    void requestbbsWithoutCookie();

    bool ShouldStartLoad(platform::WebView&, const platform::URLRequest&,
                         platform::WebNavigationType) override;
    void DidStartLoad(platform::WebView&) override;
    void DidFinishLoad(platform::WebView&) override;
    void DidFailLoad(platform::WebView&, const platform::WebError&) override;
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    friend class SquareSiteProbe;

    bool cookieLoad = false;
    int slot_;
    bool hideOnStart_;
};

class ZVScWebViewController : public SquareSiteScreen {
public:
    ZVScWebViewController();
};

class MyWebViewController : public SquareSiteScreen {
public:
    MyWebViewController();
};
