// The square's players.
//
// LiveSqauareVc plays the live stream a user shared to the video square
// (its identifier is the device's serial number) through the SDK's URL
// player, asks the square service for the stream's record (title,
// description, counters, owner), shows the title over the picture and loads
// the square's comment page under it; the picture turns to full screen and
// back. The player is stopped when the screen leaves, and at the latest when
// the screen goes away.
//
// OnlinePlayvc shows an uploaded video's player page of the square site
// under a header with the video's title. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/channel/OpenGLView.h"
#include "app/channel/ProgressView.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/WebView.h"

class LiveSqauareVc : public BaseViewController, public KivResultHandler, public platform::WebViewDelegate {
public:
    // |string|: the shared stream's identifier (the device's serial).
    explicit LiveSqauareVc(std::string string = {}) : string(std::move(string)) {}
    ~LiveSqauareVc() override;

    void LoadView() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    // The back button: stops the player and closes.
    void action();
    // A tap on the picture shows or hides the overlay bar.
    void singleTap();
    // Builds the overlay bar (tag 100) in |view| when it has none, then
    // frames it at the top.
    void refreshScreenStatusBar(platform::View& view);
    void fullScreenBtnSelected();
    void fullScreenBtnChangeToSmall();

    // The comment page opens only the square's own sites.
    bool ShouldStartLoad(platform::WebView&, const platform::URLRequest&,
                         platform::WebNavigationType) override;
    // The picture's view (null before the view loaded).
    const platform::View* PictureView() const { return gView.get(); }

private:
    friend class LiveSquareProbe;

    std::string string;
    int _hPlay = 0;
    double playViewHeight = 0;
    std::shared_ptr<OpenGLView> gView;
    std::shared_ptr<platform::WebView> CommentsView;
    std::shared_ptr<platform::Label> lab;
    std::string _deviceName;
    std::shared_ptr<platform::View> screenViewTop;
    std::shared_ptr<ProgressView> _progress;
    std::shared_ptr<platform::Button> backButton;
};

class OnlinePlayvc : public BaseViewController, public KivResultHandler, public platform::WebViewDelegate {
public:
    // |string|: the video's identifier; |Urlstring|: its player page.
    OnlinePlayvc(std::string string, std::string Urlstring)
        : string(std::move(string)), Urlstring(std::move(Urlstring)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void Addtitle(const std::string& text);
    // The back button: closes, animated.
    void action();
    bool ShouldStartLoad(platform::WebView&, const platform::URLRequest&,
                         platform::WebNavigationType) override;

private:
    friend class OnlinePlayProbe;

    std::string string;
    std::string Urlstring;
    std::shared_ptr<platform::WebView> web;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Button> backButton;
};
