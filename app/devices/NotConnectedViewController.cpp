/*
 * Shows a promotional video and, in its place, an endless carousel of pictures taken from that
 * video, with buttons for help, Wi-Fi setup and the current device hotspot. ViewDidLoad builds the
 * views, picks the video, starts taking the pictures in the background and then shows either the
 * carousel, for a video seen before, or the player; the end of playback also switches to the
 * carousel. The carousel pads its pictures with a copy at each end, and DidScroll jumps from a
 * copy to the real page. DidScroll also moves the dots and restarts the timer that turns the
 * pages. Views are touched on the main thread; background work holds the controller weakly.
 */
#include "app/devices/NotConnectedViewController.h"

#include <sys/stat.h>

#include <cmath>

#include "app/devices/WifiGuideScreens.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Application.h"
#include "platform/AssetImage.h"
#include "platform/AvPlayer.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

// Top edge shared by the player and the carousel, which lie on the same rectangle; the button row
// is placed from it too.
constexpr double kMediaTop = 100;

double MediaHeight() {
    // A 16:9 picture across the whole width: 320 wide gives 180 high.
    return kScreenWidth * 9 / 16;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // A directory does not count as a file, nor does a path that stat cannot read.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path without a slash is returned whole; one that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BundleVideo() {
    return Bundle::Main().PathForResource("sports_ad", "mp4");
}

}  // namespace

std::pair<const char*, const char*> NotConnectedViewController::KindPictures(int kind) {
    // Returns the button's background first and the picture laid over it second. Kind 3 has no
    // case of its own and gets the unknown pair, like a number outside the list.
    switch (kind) {
        case 0:
            return {"defaultBackground.png", "cameraforeground.png"};
        case 1:
            return {"defaultBackground.png", "socketforeground.png"};
        case 2:
            return {"bulbBackground.png", "bulbforeground.png"};
        case 4:
            return {"carBackground.png", "carForeground.png"};
        case 5:
            return {"BigEyeBackground.png", "BigEyeforeground.png"};
        case 6:
            return {"SmallDewBackground.png", "SmallDewforeground.png"};
        case 7:
            return {"robotBackground.png", "robotforeground.png"};
        case 8:
            return {"sportCameraBackground.png", "sportCameraforeground.png"};
        case 9:
            return {"panoramaSmallDewBackground.png", "panoramaSmallDewforeground.png"};
        case 10:
            return {"unknownBackground.png", "bulbforeground.png"};
        case 11:
            return {"kevBackground.png", "kevForeground.png"};
        default:
            return {"unknownBackground.png", "unknownForeground.png"};
    }
}

NotConnectedViewController::~NotConnectedViewController() {
    // The observer was registered under this raw pointer, so it must go before the object does.
    // The repeating timer is stopped here because its callback holds only a weak pointer and would
    // otherwise go on firing for nothing.
    NotificationCenter::Default().RemoveObserver(this);
    if (timer) timer->Invalidate();
}

double NotConnectedViewController::PageWidth() const {
    // Falls back to the screen width before ViewDidLoad has made the scroll view.
    return scrollView ? scrollView->Bounds().width : kScreenWidth;
}

std::string NotConnectedViewController::Resolve(const std::string& stored) {
    // Only the file name is looked up in the bundle, because the bundle's directory can differ
    // from the one in a path saved earlier. A stored "/old/clip.mp4" is found again as "clip.mp4".
    // A path outside the bundle is kept only while its file exists; otherwise the result is empty.
    const std::string inBundle = Bundle::Main().PathForResource(LastComponent(stored), "");
    if (!inBundle.empty()) return inBundle;
    return IsFile(stored) ? stored : std::string();
}

const std::string& NotConnectedViewController::videoPath() {
    // The choice is made once and kept, even when it is empty, so the player, the pictures and the
    // seen-before check in ViewDidLoad work on the same path. The SDK's path comes first, then the
    // stored one, then the bundled video.
    if (videoPath_) return *videoPath_;
    std::string path = KIV_GetClientMsgVideoPath();
    if (path.empty()) {
        auto stored = UserDefaults::Standard().StringForKey(kVideoPathKey);
        path = stored ? Resolve(*stored) : std::string();
        if (path.empty()) path = BundleVideo();
    }
    videoPath_ = path;
    return *videoPath_;
}

std::vector<Image> NotConnectedViewController::imgArrayFromVideoPath(const std::string& path) {
    // Uses no state of the controller, which is what lets ViewDidLoad run it off the main thread.
    std::vector<Image> out;
    if (path.empty()) return out;
    // Only times within the video: a shorter or unreadable video gives
    // fewer pictures.
    const MediaTime length = AvPlayerItem(path).Duration();
    if (!length.IsValid()) return out;
    for (double t : kPictureTimes) {
        // Stopping at the first time past the end relies on kPictureTimes being in ascending
        // order. A time whose picture cannot be read is skipped and the later ones are still
        // tried.
        if (t > length.Seconds()) break;
        if (auto picture = CopyImageAtTime(path, t)) out.push_back(std::move(*picture));
    }
    return out;
}

void NotConnectedViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double w = kScreenWidth, m = MediaHeight();
    auto root = GetView();
    root->SetBackgroundColor(Color::White());
    std::weak_ptr<void> self = weak_from_this();

    // 1. The navigation bar.
    navBar = std::make_shared<MyNavigationBar>(Rect{0, kStatusBarHeight, w, 44});
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, w, 44}, "未标题-1(3).png"));
    navBar->SetTitleLabel(std::make_shared<Label>(Rect{0, 0, w, 44}, navBarTitle));
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->TitleLabel()->SetTextColor(Color::White());
    navBar->SetLeftButton(std::make_shared<Button>(Rect{10, 4.5, 35, 35}));
    navBar->LeftButton()->SetBackgroundImage("未标题-2(4).png");
    navBar->LeftButton()->AddTarget(self, kTouchUpInside, [this](Control&) { leftAction(); });
    navBar->showMyNavBar();
    root->AddSubview(navBar);

    // 2. The help buttons.
    const Rect helpFrame{w - 34, 68, 30, 30};
    helpBadgeBtn = std::make_shared<Button>(helpFrame);
    helpBadgeBtnImg = std::make_shared<ImageView>(helpFrame, "detail.png");
    helpBtn = std::make_shared<Button>(helpFrame);
    helpBtnImg = std::make_shared<ImageView>(helpFrame, "detail2.png");
    for (auto& b : {helpBadgeBtn, helpBtn})
        b->AddTarget(self, kTouchUpInside, [this](Control&) { helpVC(); });
    // A missing value counts as unread; helpVC writes the "yes".
    const bool read = UserDefaults::Standard().StringForKey(kReadKey).value_or("") == "yes";
    helpBtn->SetHidden(!read);
    helpBtnImg->SetHidden(!read);
    helpBadgeBtn->SetHidden(read);
    helpBadgeBtnImg->SetHidden(read);
    for (const std::shared_ptr<View>& v :
         std::vector<std::shared_ptr<View>>{helpBadgeBtnImg, helpBtnImg, helpBadgeBtn, helpBtn})
        root->AddSubview(v);

    // 3. The button row, the player, the play button, the carousel and its dots.
    const double row = kMediaTop + m + 10;
    wifiBtn = std::make_shared<Button>(Rect{30, row, 30, 30});
    wifiBtn->SetBackgroundImage("WIFIBackground.png");
    wifiBtn->AddTarget(self, kTouchUpInside, [this](Control&) { presentWifiSetViewController(); });
    wifiBtnImg = std::make_shared<ImageView>(Rect{30, row, 30, 30}, "WIFIforeground.png");
    wifiBtnLab = std::make_shared<Label>(Rect{30, row + 30, 30, 12}, "WIFI");
    wifiBtnLab->SetFont(Font::System(10));
    wifiBtnLab->SetAlignment(TextAlignment::Center);

    deviceBtn = std::make_shared<Button>(Rect{65, row, 30, 30});
    deviceBtn->AddTarget(self, kTouchUpInside, [this](Control&) { deviceBtnClicked(); });
    deviceBtnImg = std::make_shared<ImageView>(Rect{65, row, 30, 30});
    deviceBtnLab = std::make_shared<Label>(Rect{65, row + 30, 30, 12});
    deviceBtnLab->SetFont(Font::System(10));
    deviceBtnLab->SetAlignment(TextAlignment::Center);
    // The device hotspot the phone is on now (not refreshed later).
    const std::string ssid = DealInternet::getCurrent_SSID();
    // Off a device hotspot the button keeps no pictures and no label, but it can still be tapped;
    // deviceBtnClicked then leads to the Wi-Fi guide.
    if (DealInternet::checkSSID(ssid)) {
        auto pictures = KindPictures(DealInternet::getDeviceTypeWithSSID(ssid));
        deviceBtn->SetBackgroundImage(pictures.first);
        deviceBtnImg->SetImage(pictures.second);
        // Split by code points, not bytes, so that a name with multibyte characters is not cut
        // inside one. "CAM-1234" shows "1234", and a name of four characters or fewer shows whole.
        const std::vector<std::string> chars = CodePoints(ssid);
        std::string tail;
        for (size_t i = chars.size() > 4 ? chars.size() - 4 : 0; i < chars.size(); i++) tail += chars[i];
        deviceBtnLab->SetText(tail);
    }

    leftBtn = std::make_shared<Button>(Rect{0, row, 30, 30});
    leftBtnImg = std::make_shared<ImageView>(Rect{0, row, 20, 30}, "button_left.png");
    rightBtn = std::make_shared<Button>(Rect{w - 30, row, 30, 30});
    rightBtnImg = std::make_shared<ImageView>(Rect{w - 20, row, 20, 30}, "button_right.png");

    const Rect media{0, kMediaTop, w, m};
    // Without a video playerControl stays null, so each later use of it is guarded by a check.
    if (!videoPath().empty()) {
        playerControl = MoviePlayerController::WithContentPath(videoPath());
        playerControl->SetControlStyle(MovieControlStyle::None);
        playerControl->GetView()->SetFrame(media);
        playerControl->GetView()->SetUserInteractionEnabled(true);
    }
    playBtn = std::make_shared<Button>(Rect{w / 2 - 15, kMediaTop + m / 2, 30, 30});
    playBtn->AddTarget(self, kTouchUpInside, [this](Control&) { playOrPause(); });
    // Given a frame, never added: no play symbol shows.
    playBtnImg = std::make_shared<ImageView>(Rect{w / 2 - 15, kMediaTop + m / 2, 30, 30}, "new_play.png");

    scrollView = std::make_shared<TapScrollView>(media);
    scrollView->SetPagingEnabled(true);
    scrollView->SetShowsHorizontalScrollIndicator(false);
    scrollView->SetBounces(false);
    scrollView->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(
        std::static_pointer_cast<NotConnectedViewController>(shared_from_this())));
    // The scroll view belongs to the controller, so a strong pointer in its tap handler would form
    // a cycle and neither would be freed.
    std::weak_ptr<ViewController> weak = weak_from_this();
    scrollView->SetOnTap([weak](Point p) {
        if (auto s = weak.lock()) static_cast<NotConnectedViewController&>(*s).clickOnScrollView(p);
    });
    pageControl = std::make_shared<PageControl>(Rect{w / 2 - 40, kMediaTop + m - 20, 80, 20});
    pageControl->SetHidesForSinglePage(true);
    pageControl->SetPageIndicatorTintColor(Color::White());
    pageControl->SetCurrentPageIndicatorTintColor(Color::RGB(255, 165, 0));
    pageControl->SetCurrentPage(0);

    // The order of adding is the stacking order: the play button must follow the player, and the
    // dots must follow the carousel, or they would be covered.
    for (const std::shared_ptr<View>& v :
         std::vector<std::shared_ptr<View>>{wifiBtn, wifiBtnImg, wifiBtnLab, deviceBtn, deviceBtnImg,
                                            deviceBtnLab, leftBtn, leftBtnImg, rightBtn, rightBtnImg})
        root->AddSubview(v);
    if (playerControl) root->AddSubview(playerControl->GetView());
    root->AddSubview(playBtn);
    root->AddSubview(scrollView);
    root->AddSubview(pageControl);

    // 4. The carousel's pictures: taken from the video off the main thread
    // (three seeks and decodes), so the screen shows without waiting for
    // them; they join the carousel as soon as they are ready.
    if (const std::string& path = videoPath(); !path.empty()) {
        // The capture copies the string although path is a reference, so the worker does not read
        // videoPath_ from another thread.
        Global().Async([weak, path] {
            std::vector<Image> pictures = imgArrayFromVideoPath(path);
            if (pictures.empty()) return;
            PerformOnMain(
                [weak, pictures = std::move(pictures)]() mutable {
                    // The screen may have been closed while the pictures were decoded; the weak
                    // pointer is locked only here, on the main thread where the views may be
                    // touched.
                    if (auto s = weak.lock())
                        static_cast<NotConnectedViewController&>(*s).setImageArray(std::move(pictures));
                },
                false);
        });
    }

    // 5. The end of the video.
    NotificationCenter::Default().AddObserver(
        this, kMPMoviePlayerPlaybackDidFinishNotification, [weak](const Notification&) {
            // The observer holds the controller weakly, so the registration does not keep the
            // screen alive; the destructor removes it.
            if (auto s = weak.lock()) static_cast<NotConnectedViewController&>(*s).playbackStateFinished();
        });

    // 6. A video seen before shows the carousel; a new one plays.
    auto& defaults = UserDefaults::Standard();
    auto stored = defaults.StringForKey(kVideoPathKey);
    // The stored path is resolved before it is compared, since videoPath() is resolved as well
    // when it comes from the store; comparing the raw text would take a moved bundle for a new
    // video.
    if (stored && !Resolve(*stored).empty() && Resolve(*stored) == videoPath()) {
        ShowCarousel(true);
        return;
    }
    // Saved before playback starts, so the next load of this screen goes to the carousel even if
    // the video was not watched to its end.
    defaults.SetString(kVideoPathKey, videoPath());
    defaults.Synchronize();
    ShowCarousel(false);
    if (playerControl) playerControl->Play();
}

void NotConnectedViewController::ShowCarousel(bool show) {
    // The player with its play button and the carousel with its dots share one area, so each call
    // hides one group and shows the other.
    if (playerControl) playerControl->GetView()->SetHidden(show);
    playBtn->SetHidden(show);
    playBtnImg->SetHidden(show);
    scrollView->SetHidden(!show);
    pageControl->SetHidden(!show);
}

void NotConnectedViewController::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    if (playerControl) playerControl->Pause();
}

// ---- carousel ----

void NotConnectedViewController::setImageArray(std::vector<Image> images) {
    // An empty set leaves the present carousel as it is.
    if (images.empty()) return;
    imageArray = std::move(images);
    const int n = static_cast<int>(imageArray.size());
    const double w = PageWidth(), m = scrollView->Bounds().height;
    // Two extra pages let the carousel run round. Three pictures at width 320 make five pages,
    // 1600 points: tag 99 at x = 0 copies the last picture, tags 100 to 102 hold the pictures, and
    // tag 103 at 1280 copies the first.
    scrollView->SetContentSize({w * (n + 2), m});
    for (int i = 0; i < n; i++) buildSubViewOfScrollViewWithTag(100 + i, &imageArray[static_cast<size_t>(i)]);
    buildSubViewOfScrollViewWithTag(99, &imageArray.back());
    buildSubViewOfScrollViewWithTag(100 + n, &imageArray.front());
    gotoStartPostionAfterSetData();
}

void NotConnectedViewController::buildSubViewOfScrollViewWithTag(int tag, const Image* image) {
    const double w = PageWidth(), m = scrollView->Bounds().height;
    // A page left from an earlier set with this tag is replaced rather than covered. The loop ends
    // right after the removal, because the list it walks has just changed.
    for (const auto& v : scrollView->Subviews()) {
        if (v->Tag() == tag) {
            v->RemoveFromSuperview();
            break;
        }
    }
    // Tag 99 is page 0, so the tag alone fixes the position: at width 320, tag 101 sits at x =
    // 640.
    auto page = std::make_shared<ZVInfiniteBannerSingleItem>(Rect{(tag - 99) * w, 0, w, m}, std::nullopt);
    page->SetTag(tag);
    scrollView->AddSubview(page);
    if (!image) return;
    // The picture comes in a step of its own.
    std::weak_ptr<ZVInfiniteBannerSingleItem> weakPage = page;
    // The task takes its own copy of the image, since the pointer leads into imageArray, which a
    // later set may replace before the task runs. The weak pointer lets it skip a page that is
    // already gone.
    RunLoop::Main().Post([weakPage, copy = *image] {
        if (auto p = weakPage.lock()) p->setImage(copy);
    });
}

void NotConnectedViewController::gotoStartPostionAfterSetData() {
    pageControl->SetNumberOfPages(static_cast<int>(imageArray.size()));
    pageControl->SetCurrentPage(0);
    // The jump is measured from where the carousel was before the animated
    // scroll, which has not moved it yet on the phone: a new carousel
    // starts on the first picture.
    const double before = scrollView->ContentOffset().x;
    scrollToIndex(0);
    const double w = PageWidth();
    // For a new carousel, before is 0: (0 + 320) / 320 gives page 1, which is the first picture,
    // as page 0 holds the copy of the last.
    scrollView->SetContentOffset({std::trunc((before + scrollView->Bounds().width) / w) * w, 0}, false);
}

void NotConnectedViewController::scrollToIndex(int index) {
    const int n = static_cast<int>(imageArray.size());
    // With fewer than two pictures there is nothing to turn to.
    if (n < 2) {
        scrollView->SetContentOffset({0, 0}, true);
        return;
    }
    // An index past the end means the last picture. The added 1 skips the leading copy, so index 2
    // at width 320 scrolls to 960.
    if (index >= n) index = n - 1;
    scrollView->SetContentOffset({(index + 1) * PageWidth(), 0}, true);
}

void NotConnectedViewController::go2Next() {
    const double w = PageWidth();
    // Adds a page and cuts down to a page boundary, so a carousel caught between pages is
    // straightened too: 320 goes to 640, and so does 500. From the last picture it reaches the
    // trailing copy, and DidScroll moves on to the first.
    scrollView->SetContentOffset(
        {std::trunc((scrollView->ContentOffset().x + scrollView->Bounds().width) / w) * w, 0}, true);
}

void NotConnectedViewController::fireTimer() {
    // Stopping the old timer first keeps a single one running, as DidScroll calls this on each
    // scroll step.
    stopTimer();
    // A duration of 0 means none was set. The timer takes milliseconds, hence the factor of 1000
    // below.
    if (duration == 0) duration = kCarouselSeconds;
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer = Timer::Schedule(static_cast<int64_t>(duration * 1000), true, [weak](Timer&) {
        if (auto s = weak.lock()) static_cast<NotConnectedViewController&>(*s).go2Next();
    });
}

void NotConnectedViewController::stopTimer() {
    if (timer) timer->Invalidate();
    timer.reset();
}

void NotConnectedViewController::DidScroll(ScrollView& sv) {
    // Each movement, by finger or by timer, restarts the wait, so a page is not turned
    // automatically in the middle of a scroll.
    stopTimer();
    const int n = static_cast<int>(imageArray.size());
    const double w = PageWidth();
    // Setting the offset below calls this method again; the flag stops that inner call from
    // jumping once more.
    if (n > 0 && !layingOut_) {
        const double x = sv.ContentOffset().x;
        layingOut_ = true;  // the jumps below scroll again
        // Both copies look the same as the page jumped to, so the unanimated move is not seen.
        // With three pictures at width 320, 1280 becomes 320 and 0 becomes 960.
        if (x >= w * (n + 1))
            sv.SetContentOffset({w, 0}, false);
        else if (x <= 0)
            sv.SetContentOffset({w * n, 0}, false);
        layingOut_ = false;
    }
    // Adding half a page picks the page that fills most of the view, so the dot changes halfway
    // through a turn.
    const int p = static_cast<int>(std::trunc((sv.ContentOffset().x + w / 2) / w));
    if (n < 2) {
        pageControl->SetCurrentPage(p);
    } else {
        const int c = pageControl->NumberOfPages();
        // Turns a page number into a dot, with the copies counted as the pictures they show. With
        // three pictures, page 1 is dot 0, page 4 is dot 0 again and page 0 is dot 2.
        pageControl->SetCurrentPage(p > c ? 0 : p <= 0 ? c - 1 : p - 1);
    }
    fireTimer();
}

void NotConnectedViewController::DidEndDragging(ScrollView& sv, bool willDecelerate) {
    // A drag that still has speed is left to the scroll view's own paging.
    if (willDecelerate) return;
    const double w = PageWidth();
    // Rounds as go2Next does: at width 320, a release at 310 goes to 320 and one at 330 goes to
    // 640.
    sv.SetContentOffset({std::trunc((sv.ContentOffset().x + sv.Bounds().width) / w) * w, 0}, true);
}

void NotConnectedViewController::clickOnScrollView(Point p) {
    // The point is taken in content coordinates, so x = 700 at width 320 is page 2, tag 101. Both
    // sides are cut to whole numbers, so the page must be at least one point wide.
    const long f = static_cast<long>(std::trunc(p.x)) / static_cast<long>(std::trunc(PageWidth()));
    const long tag = 99 + f;
    for (const auto& v : scrollView->Subviews()) {
        // The type check passes over other subviews of the scroll view that happen to carry the
        // same tag.
        if (v->Tag() == tag && dynamic_cast<ZVInfiniteBannerSingleItem*>(v.get())) {
            AppLog("press " + std::to_string(tag) + " image");
            return;
        }
    }
}

// ---- actions ----

void NotConnectedViewController::helpVC() {
    UserDefaults::Standard().SetString(kReadKey, "yes");
    UserDefaults::Standard().Synchronize();
    // The button pairs are swapped here as well, because ViewDidLoad, which reads the stored mark,
    // does not run again when the help screen closes.
    helpBtn->SetHidden(false);
    helpBtnImg->SetHidden(false);
    helpBadgeBtn->SetHidden(true);
    helpBadgeBtnImg->SetHidden(true);
    PresentViewController(std::make_shared<MainScrollerVC>(), true);
}

void NotConnectedViewController::presentWifiSetViewController() {
    Context().Marks().setLoginType(-1);
    PresentViewController(std::make_shared<MZGuideVC>(), true);
}

void NotConnectedViewController::deviceBtnClicked() {
    // The network is read afresh at the tap, since the phone may have left the hotspot shown on
    // the button when the screen loaded.
    if (DealInternet::checkSSID(DealInternet::getCurrent_SSID())) {
        // Set before the notification is posted, so that its observers find the new login type.
        Context().Marks().setLoginType(1);
        NotificationCenter::Default().Post(AppNotification::kBEGOMEACTIVE);
        return;
    }
    presentWifiSetViewController();
}

void NotConnectedViewController::playOrPause() {
    if (!playerControl) return;
    // The picture's hidden flag serves as the toggle: each tap flips it and then acts on the new
    // value, hidden for Play and visible for Pause. ShowCarousel sets the same flag.
    playBtnImg->SetHidden(!playBtnImg->Hidden());
    if (playBtnImg->Hidden())
        playerControl->Play();
    else
        playerControl->Pause();
}

void NotConnectedViewController::playbackStateFinished() {
    ShowCarousel(true);
}

void NotConnectedViewController::leftAction() {
    // The controller hands itself over as the delegate; the cast to its own class is needed before
    // the pointer can convert to personalDelegate.
    auto centre = std::make_shared<PersonalCenterViewController>(std::static_pointer_cast<personalDelegate>(
        std::static_pointer_cast<NotConnectedViewController>(shared_from_this())));
    PresentViewController(centre, true);
}
