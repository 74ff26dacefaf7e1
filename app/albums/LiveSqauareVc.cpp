/*
 * Builds two screens that share a header, a title label, a no-record alert and a site filter for
 * their web views. Both ask the SDK for the stream's record while loading, and the answer comes
 * back later through OnKivSDKResult, so the title appears after the rest of the screen. The live
 * screen also starts playback straight away and keeps the handle in _hPlay until action() or the
 * destructor stops it. Its overlay bar lives inside gView, is found by tag, and is thrown away and
 * rebuilt when the picture leaves full screen.
 */
#include "app/albums/LiveSqauareVc.h"

#include <cmath>

#include "app/albums/SquareLinks.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Orientation.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

// Tags stand in for pointers here: the bar is looked up among gView's subviews, and its label
// inside the bar.
constexpr int kBarTag = 100;
constexpr int kBarLabelTag = 101;
constexpr int kBarButtonTag = 102;

// The height left for content: a status bar of 20 gives the full kScreenHeight, one of 40 gives 20
// less.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// The screen's view: a tap that the picture passes on toggles the bar.
class LiveRootView : public View {
public:
    LiveRootView(Rect frame, LiveSqauareVc* owner) : View(frame), owner_(owner) {}
    void Tap(Point p) override {
        // PictureView() is null until ViewDidLoad has made the picture. The superview test matters
        // because Frame() is in the parent's coordinates, so comparing it with p makes sense only
        // while the picture sits directly in this view.
        const View* g = owner_->PictureView();
        if (g && g->Superview() == this && g->Frame().Contains(p)) owner_->singleTap();
    }

private:
    // A raw pointer, because a shared one would form a cycle with the screen that holds this view.
    LiveSqauareVc* owner_;  // owns this view
};

// The header both players show: the bar picture and the back button.
std::shared_ptr<Button> AddHeader(View& root, std::function<void()> back,
                                  std::weak_ptr<ViewController> owner) {
    // The picture starts at y 20 and is 44 high, so the header ends at 64, where both screens
    // place their content.
    root.AddSubview(std::make_shared<ImageView>(Rect{0, 20, root.Frame().width, 44}, "My_Tabbar_BG.png"));
    auto button = std::make_shared<Button>(Rect{0, 20, 80, 40});
    button->SetBackgroundColor(Color::Clear());
    button->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    // The callers pass a callback that holds the screen weakly; a strong capture would keep the
    // screen alive through its own button.
    button->AddTarget(std::move(owner), kTouchUpInside, [back](Control&) { back(); });
    root.AddSubview(button);
    return button;
}

// The margin of 50 on both sides keeps the text centred on the screen and clear of the back arrow,
// which ends at x 35.
std::shared_ptr<Label> TitleLabel(const std::string& text) {
    auto l = std::make_shared<Label>(Rect{50, 25, kScreenWidth - 100, 30}, text);
    l->SetTextColor(Color::White());
    l->SetAlignment(TextAlignment::Center);
    return l;
}

void ShowNoRecord(std::weak_ptr<AlertViewDelegate> delegate) {
    auto alert = std::make_shared<AlertView>(GUI::GUI_TS("Tips"), GUI::GUI_TS("EE_NET"), std::move(delegate),
                                             GUI::GUI_TS("Confirm"), std::vector<std::string>{});
    alert->Show();
}

// Despite the name, true means the request may load and false means it is refused; ShouldStartLoad
// passes the answer on unchanged.
bool RefuseOtherSites(const URLRequest& r) {
    if (square::AllowedSiteUrl(r.url)) return true;
    AppLog("refused link: " + r.url);
    return false;
}

}  // namespace

// ---- live square player ----

LiveSqauareVc::~LiveSqauareVc() {
    // A screen closed some other way than its back button still ends its
    // player.
    if (_hPlay != 0) KIV_MediaStop(_hPlay, 0);
}

// Replaces the default view so that taps reach LiveRootView::Tap, and from there singleTap().
void LiveSqauareVc::LoadView() {
    SetView(std::make_shared<LiveRootView>(Rect{0, 0, kScreenWidth, kScreenHeight}, this));
}

void LiveSqauareVc::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    _hPlay = 0;
    View& root = *GetView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    backButton = AddHeader(
        root,
        [weak] {
            if (auto self = std::static_pointer_cast<LiveSqauareVc>(weak.lock())) self->action();
        },
        weak);
    lab = TitleLabel("");
    root.AddSubview(lab);
    // Keeps the picture at 352 to 250: a screen 352 wide gives a height of 250, one 704 wide gives
    // 500. The value is stored because leaving full screen needs it again.
    playViewHeight = kScreenWidth * 250 / 352;
    gView = OpenGLView::Create(Rect{0, 64, kScreenWidth, playViewHeight}, 0);
    gView->SetBackgroundColor(Color::Black());
    gView->SetUserInteractionEnabled(true);
    // Asks for the record; the reply arrives as EMSG_SYS_GET_DEV_INFO_FOR_PLAY. Playback on the
    // next line does not wait for it, and it needs gView to exist already.
    KIV_SysGetDevInfoForPlay(MsgHandle(), string.c_str(), 0);
    _hPlay = KIV_MediaPlayByURL(MsgHandle(), string.c_str(), gView.get(), 0);
    // Fills the space from the picture's lower edge (64 for the header plus the picture's height)
    // down to ScreenH(). It stays without a page until the record arrives, since the page address
    // is built from it.
    CommentsView = std::make_shared<WebView>(
        Rect{0, playViewHeight + 64, kScreenWidth, ScreenH() - playViewHeight - 64});
    CommentsView->SetBackgroundColor(Color::Black());
    CommentsView->SetDelegate(std::dynamic_pointer_cast<LiveSqauareVc>(shared_from_this()));
    root.AddSubview(CommentsView);
    // Added after the header and the comment page so that it covers them when it grows to full
    // screen.
    root.AddSubview(gView);
    _progress = ProgressView::Create({0, 0, 100, 20});
    const Rect f = root.Frame();
    // Centred 110 above the middle of the screen, and added last so that it lies over the picture.
    _progress->SetCenter({f.width / 2, f.height / 2 - 110});
    root.AddSubview(_progress);
}

// Replies to the calls made in ViewDidLoad come in here, told apart by message id; other ids are
// ignored.
void LiveSqauareVc::OnKivSDKResult(SWndMsg* msg) {
    switch (msg->id) {
        case EMSG_SYS_GET_DEV_INFO_FOR_PLAY: {
            // Without a readable record the user gets an alert, and the title, overlay bar and
            // comment page are not set up. The player is left as it is.
            const auto record = square::StreamRecord(msg->szStr);
            if (!record) {
                ShowNoRecord(std::weak_ptr<AlertViewDelegate>());
                return;
            }
            const std::string title = square::RecordText(*record, "title");
            // Must be set before refreshScreenStatusBar(), which copies the name into the bar's
            // label when it builds the bar.
            _deviceName = title;
            refreshScreenStatusBar(*gView);
            lab->SetText(title);
            CommentsView->LoadRequest(URLRequest{square::CommentPageUrl(string, *record)});
            return;
        }
        case EMSG_START_PLAY:
            // Nonzero param1 is an error code. On success the progress view is left running, as
            // the picture appears only once buffering ends.
            if (msg->param1 != 0) {
                if (_progress) _progress->cannel();
                ProgressHud::Shared().Dismiss();
                Context().Errors().ShowNError(msg->param1, msg->szStr, std::nullopt);
            } else {
                ProgressHud::Shared().Dismiss();
            }
            return;
        case EMSG_ON_BUFFER_BEGIN:
            AppLog("Buffer begin.....");
            return;
        case EMSG_ON_BUFFER_END:
            AppLog("Buffer end.....");
            // Dropping the pointer makes later buffer-end messages skip this step, and it is why
            // the start-play branch tests _progress too.
            if (_progress) {
                _progress->cannel();
                _progress.reset();
            }
            return;
        default:
            return;
    }
}

void LiveSqauareVc::action() {
    KIV_MediaStop(_hPlay, 0);
    // Zero marks the player as stopped, so the destructor does not stop the same handle a second
    // time.
    _hPlay = 0;
    DismissViewController(true);
}

// Until the record has arrived there is no bar in gView, and a tap then does nothing.
void LiveSqauareVc::singleTap() {
    if (!gView) return;
    View* bar = nullptr;
    for (const auto& v : gView->Subviews())
        if (v->Tag() == kBarTag) bar = v.get();
    if (bar) bar->SetHidden(!bar->Hidden());
}

void LiveSqauareVc::refreshScreenStatusBar(View& view) {
    std::shared_ptr<View> bar;
    for (const auto& v : view.Subviews())
        if (v->Tag() == kBarTag) bar = v;
    if (!bar) {
        bar = std::make_shared<View>(Rect{0, 0, kScreenWidth, 44});
        bar->SetTag(kBarTag);
        bar->SetBackgroundColor(Color::Black());
        bar->SetAlpha(0.5);
        // Starts hidden; singleTap() or entering full screen reveals it.
        bar->SetHidden(true);
        auto label = std::make_shared<Label>(Rect{0, 0, kScreenWidth, 44}, _deviceName);
        label->SetTag(kBarLabelTag);
        label->SetBackgroundColor(Color::Clear());
        label->SetTextColor(Color::White());
        label->SetAlignment(TextAlignment::Center);
        bar->AddSubview(label);
        auto full = std::make_shared<Button>(Rect{kScreenWidth - 50, 0, 44, 44});
        full->SetTag(kBarButtonTag);
        full->SetBackgroundImage("allScreen.png");
        std::weak_ptr<ViewController> weak = weak_from_this();
        full->AddTarget(weak, kTouchUpInside, [weak](Control&) {
            if (auto self = std::static_pointer_cast<LiveSqauareVc>(weak.lock()))
                self->fullScreenBtnSelected();
        });
        // The button has to be the bar's last subview, because fullScreenBtnSelected() removes the
        // last one to swap in the shrink button.
        bar->AddSubview(full);
    }
    bar->SetFrame({0, 0, kScreenWidth, 44});
    view.AddSubview(bar);
    // The full-screen methods reach the bar through this pointer, while singleTap() finds it by
    // tag; both must mean the same view.
    screenViewTop = bar;
}

// Turns the picture a quarter and stretches it over the screen, then fits the bar to the new long
// side. The status bar is hidden first because the width below depends on whether it shows.
void LiveSqauareVc::fullScreenBtnSelected() {
    StatusBar::SetHidden(true);
    gView->SetTransform(Transform::Rotation(M_PI / 2));
    gView->SetFrame({0, 0, kScreenWidth, kScreenHeight});
    if (!screenViewTop) return;
    View& bar = *screenViewTop;
    bar.SetHidden(false);
    // The bar now runs along the screen's height. With the status bar hidden w is kScreenHeight +
    // 20, so the button at w - 70 starts at kScreenHeight - 50, the same inset as the small bar's
    // kScreenWidth - 50.
    const double w = kScreenHeight + 20 - (StatusBar::Hidden() ? 0 : kStatusBarHeight);
    bar.SetFrame({0, 0, w, 44});
    if (View* label = bar.ViewWithTag(kBarLabelTag)) label->SetCenter({w / 2, 22});
    // Takes out the full-screen button, which was added last; the label before it stays.
    if (!bar.Subviews().empty()) bar.Subviews().back()->RemoveFromSuperview();
    auto small = std::make_shared<Button>(Rect{w - 70, 0, 44, 44});
    small->SetBackgroundImage("allScrrenRotate.png");
    std::weak_ptr<ViewController> weak = weak_from_this();
    small->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<LiveSqauareVc>(weak.lock()))
            self->fullScreenBtnChangeToSmall();
    });
    bar.AddSubview(small);
}

void LiveSqauareVc::fullScreenBtnChangeToSmall() {
    // A whole turn, which amounts to no rotation.
    gView->SetTransform(Transform::Rotation(2 * M_PI));
    // The wide bar with its shrink button has to leave gView before the refresh, which would
    // otherwise find it by tag and keep it instead of building a fresh one with the full-screen
    // button.
    if (screenViewTop) screenViewTop->RemoveFromSuperview();
    screenViewTop.reset();
    refreshScreenStatusBar(*gView);
    // The same frame as in ViewDidLoad.
    gView->SetFrame({0, 64, kScreenWidth, playViewHeight});
    if (screenViewTop) screenViewTop->SetHidden(true);
    StatusBar::SetHidden(false);
}

// The navigation type is not looked at, so a tapped link and a load started by the page meet the
// same test.
bool LiveSqauareVc::ShouldStartLoad(WebView&, const URLRequest& r, WebNavigationType) {
    return RefuseOtherSites(r);
}

// ---- square video page ----

void OnlinePlayvc::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    root.SetBackgroundColor(Color::Gray(2.0 / 3));
    std::weak_ptr<ViewController> weak = weak_from_this();
    backButton = AddHeader(
        root,
        [weak] {
            if (auto self = std::static_pointer_cast<OnlinePlayvc>(weak.lock())) self->action();
        },
        weak);
    web = std::make_shared<WebView>(Rect{0, 64, root.Frame().width, ScreenH() - 62});
    // Set before the load so that the filter is in place for the first request as well.
    web->SetDelegate(std::dynamic_pointer_cast<OnlinePlayvc>(shared_from_this()));
    web->LoadRequest(URLRequest{Urlstring});
    root.AddSubview(web);
    // The record serves the title alone; the page itself loads from Urlstring without waiting for
    // it.
    KIV_SysGetDevInfoForPlay(MsgHandle(), string.c_str(), 0);
}

void OnlinePlayvc::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_GET_DEV_INFO_FOR_PLAY) return;
    if (msg->param1 < 0) {
        ProgressHud::Shared().Dismiss();
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::nullopt);
    }
    const auto record = square::StreamRecord(msg->szStr);
    if (!record) {
        ShowNoRecord(std::weak_ptr<AlertViewDelegate>());
        return;
    }
    Addtitle(square::RecordText(*record, "title"));
}

// The label is made here and not in ViewDidLoad because its text is known only once the record has
// come.
void OnlinePlayvc::Addtitle(const std::string& text) {
    titleLabel = TitleLabel(text);
    GetView()->AddSubview(titleLabel);
}

void OnlinePlayvc::action() {
    // Nothing to stop first: this screen holds no player handle, as the video runs inside the web
    // page.
    DismissViewController(true);
}

bool OnlinePlayvc::ShouldStartLoad(WebView&, const URLRequest& r, WebNavigationType) {
    return RefuseOtherSites(r);
}
