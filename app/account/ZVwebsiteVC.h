// The web site screen: a web page in the platform's web view with a loading
// indicator, back navigation inside the page history, a close button, a
// copy from the shared URL cache when it holds the page, and a warning when
// the phone has no way to the internet. The company web site is its page;
// the shop and forum pages are the same screen with their own addresses.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/WebView.h"

class ZVwebsiteVC : public BaseViewController,
                    public platform::WebViewDelegate,
                    public platform::AlertViewDelegate {
public:
    static constexpr size_t kCacheMemoryBytes = 1048576;
    static constexpr int64_t kTimeoutMs = 20000;

    // The company web site (setting companySiteUrl).
    ZVwebsiteVC();
    explicit ZVwebsiteVC(std::string address) : address_(std::move(address)) {}

    const std::string& Address() const { return address_; }

    void createNavigationBar();
    void creatWebView();
    void requestLocalConnect();
    // Back inside the page history, else closes (without animation).
    void leftAction();
    // Closes with animation.
    void RightAction();

    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;

    bool ShouldStartLoad(platform::WebView&, const platform::URLRequest&,
                         platform::WebNavigationType) override;
    void DidStartLoad(platform::WebView&) override {}
    void DidFinishLoad(platform::WebView&) override;
    void DidFailLoad(platform::WebView&, const platform::WebError& error) override;
    void ClickedButtonAtIndex(platform::AlertView&, int index) override;

protected:
    friend class WebsiteProbe;

    // Kept for the screens built on this one.
    std::shared_ptr<platform::WebView> webView;
    std::shared_ptr<platform::ActivityIndicator> activity;
    std::shared_ptr<MyNavigationBar> navBar;
    // The request the page was asked with.
    platform::URLRequest request;

private:
    std::string address_;
};
