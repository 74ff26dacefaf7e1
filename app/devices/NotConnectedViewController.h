// The start screen of the first tab while no device is in use: a help video
// that plays once per video (the advertised one of the client notice, else
// the bundle's "sports_ad.mp4"), afterwards three pictures taken from it at
// 2, 4 and 6 s in an endless carousel; the help pager; the Wi-Fi button
// (hotspot guide) and the device button (direct login on the device
// hotspot the phone is on); the personal centre. No SDK result. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/account/PersonalCenterViewController.h"
#include "app/devices/HelpPager.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Image.h"
#include "platform/MoviePlayer.h"
#include "platform/PageControl.h"
#include "platform/RunLoop.h"

class NotConnectedViewController : public BaseViewController,
                                   public personalDelegate,
                                   public platform::ScrollViewDelegate {
public:
    static constexpr double kCarouselSeconds = 3.0;
    // The times of the carousel's pictures, in seconds.
    static constexpr double kPictureTimes[] = {2.0, 4.0, 6.0};
    // The user-defaults keys of this screen.
    static constexpr const char* kReadKey = "ifread";
    static constexpr const char* kVideoPathKey = "videoPath";

    // Button background and picture of a device kind.
    static std::pair<const char*, const char*> KindPictures(int kind);

    ~NotConnectedViewController() override;

    void ViewDidLoad() override;
    void ViewDidDisappear(bool animated) override;

    // Resolved on first use.
    const std::string& videoPath();
    // Pictures at kPictureTimes (only those within the video).
    static std::vector<platform::Image> imgArrayFromVideoPath(const std::string& path);
    void setImageArray(std::vector<platform::Image> images);
    void buildSubViewOfScrollViewWithTag(int tag, const platform::Image* image);
    void gotoStartPostionAfterSetData();
    void scrollToIndex(int index);
    void go2Next();
    void fireTimer();
    void stopTimer();

    void DidScroll(platform::ScrollView&) override;
    void DidEndDragging(platform::ScrollView&, bool willDecelerate) override;

    void helpVC();
    void presentWifiSetViewController();
    void deviceBtnClicked();
    void playOrPause();
    void clickOnScrollView(platform::Point p);
    void leftAction();
    void playbackStateFinished();

private:
    friend class StartScreenProbe;

    std::shared_ptr<MyNavigationBar> navBar;
    std::string navBarTitle;
    std::shared_ptr<platform::Button> helpBadgeBtn, helpBtn, wifiBtn, deviceBtn, leftBtn, rightBtn, playBtn;
    std::shared_ptr<platform::ImageView> helpBadgeBtnImg, helpBtnImg, wifiBtnImg, deviceBtnImg, leftBtnImg,
        rightBtnImg, playBtnImg;
    std::shared_ptr<platform::Label> wifiBtnLab, deviceBtnLab;
    std::shared_ptr<platform::MoviePlayerController> playerControl;
    std::vector<platform::Image> imageArray;
    std::shared_ptr<TapScrollView> scrollView;
    std::shared_ptr<platform::PageControl> pageControl;
    std::shared_ptr<platform::Timer> timer;
    double duration = 0;

    double PageWidth() const;
    // The file a stored path names now: the bundle file of its last path
    // component, else the path itself when it exists, else "".
    static std::string Resolve(const std::string& stored);
    void ShowCarousel(bool show);
    std::optional<std::string> videoPath_;
    bool layingOut_ = false;
};
