/*
 * Moves the live video and its two tool bars between a portrait frame and a turned layout over the
 * whole screen. The button and the device orientation both lead to the same two turn methods,
 * which check the turn state, rotate the video and then hang the bars inside it. Going back undoes
 * this in reverse: the video is unrotated and returned to its frame, then the bars are put over it
 * again. The turn state decides which moves are accepted, so each path has to keep it in step with
 * the views.
 */
#include "app/sports/SportsFullScreen.h"

#include <cmath>

#include "platform/Orientation.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
constexpr double H = kScreenHeight;
}  // namespace

std::shared_ptr<ImageView> SportsToolIcon(double cx, const std::string& image) {
    // The icon centres on y 20 and reaches 15 points each way: cx 100 gives x 85 to 115.
    return std::make_shared<ImageView>(Rect{cx - 15, 20 - 15, 30, 30}, image);
}

std::shared_ptr<Button> SportsToolButton(double cx, int tag) {
    auto b = std::make_shared<Button>(Rect{cx - 25, 0, 50, 50});
    b->SetBackgroundColor(Color::Clear());
    if (tag) b->SetTag(tag);
    return b;
}

// ---- tool bars ----

void SportsFullScreen::createToolView() {
    View& frame = hooks_.frame();
    // Later calls only put the existing bars back into the frame, since a turn adds them to the
    // video.
    if (toolsBuilt_) {
        frame.AddSubview(tool_);
        frame.AddSubview(tool2_);
        return;
    }
    toolsBuilt_ = true;
    tool_ = std::make_shared<View>(Rect{0, 0, W, 50});
    tool2_ = std::make_shared<View>(Rect{0, 0, W, 40});
    for (auto& bar : {tool_, tool2_}) bar->SetBackgroundColor(Color::RGB(40, 40, 40, 0.5));
    PlaceToolBarsPortrait();
    if (hooks_.toolBarMade) hooks_.toolBarMade(tool_);
    fullscreenImage_ = SportsToolIcon(W - 35, "zoom.png");
    fullscreenBtn_ = SportsToolButton(W - 35, kFullScreenButtonTag);
    // Moved up 5 points so that its 50-point height centres on y 20, the middle of the 40-point
    // bar and of its icon.
    fullscreenBtn_->SetFrame({W - 35 - 25, -5, 50, 50});
    // weak_from_this yields a usable pointer only while a shared_ptr owns this object.
    fullscreenBtn_->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { fullscreenbtnclicked(); });
    tool2_->AddSubview(fullscreenImage_);
    tool2_->AddSubview(fullscreenBtn_);
    frame.AddSubview(tool_);
    frame.AddSubview(tool2_);
}

void SportsFullScreen::HideToolBars() {
    if (tool_) tool_->SetHidden(true);
    if (tool2_) tool2_->SetHidden(true);
}

void SportsFullScreen::ToggleToolBars() {
    if ((hooks_.filming && hooks_.filming()) || !tool_ || !tool2_) return;
    // Both bars take their new state from the first one, so they cannot drift apart.
    const bool h = tool_->Hidden();
    tool_->SetHidden(!h);
    tool2_->SetHidden(!h);
}

void SportsFullScreen::PlaceToolBarsPortrait() {
    // The bar is 50 high, so for a video height of 200 it spans y 160 to 210.
    tool_->SetCenter({W / 2, videoHeight_ - 15});
    tool2_->SetCenter({W / 2, 20});
}

void SportsFullScreen::PlaceToolBarsTurned() {
    if (!tool_) return;
    // These centres are in the video's own unturned coordinates, where the long side runs across;
    // as subviews the bars then rotate with it. W - 25 sets the 50-point bar against the bottom
    // edge.
    tool_->SetCenter({kFullHeight / 2, W - 25});
    tool2_->SetCenter({kFullHeight / 2, 20});
    if (auto video = hooks_.video()) {
        video->AddSubview(tool_);
        video->AddSubview(tool2_);
    }
    fullscreenImage_->SetImage("zoom_on.png");
    turn_.isfullscreem = true;
}

// ---- full screen ----

void SportsFullScreen::fullscreenbtnclicked() {
    if (turn_.TransformStatus != 0) {
        backToRealPlayView();
        return;
    }
    if (auto video = hooks_.video()) video->SetTransform(Transform::Identity());
    shouMainViewPlayRight();
}

void SportsFullScreen::orientationChanged(int orientation) {
    switch (orientation) {
        case kOrientationLandscapeRight:
        case kOrientationLandscapeLeft:
            // Going straight from one landscape side to the other passes through portrait: a turn
            // leaves _viewZoomFlag at 2, which CanTurn refuses, and going back resets it to 0.
            if (turn_.TransformStatus != 0) backToRealPlayView();
            if (auto video = hooks_.video()) video->SetTransform(Transform::Identity());
            if (orientation == kOrientationLandscapeRight)
                shouMainViewPlayRight();
            else
                showMainViewPlayLeft();
            return;
        case kOrientationPortrait:
            backToRealPlayView();
            return;
        default:
            return;  // face up or down, upside down, unknown
    }
}

bool SportsFullScreen::CanTurn(int status) const {
    return !(hooks_.filming && hooks_.filming()) && turn_.TransformStatus != status &&
           turn_._viewZoomFlag != 2;
}

// The video over a dark background across the screen, laid out in |laid|,
// centred on |center| and turned by |angle|.
void SportsFullScreen::TurnVideo(OpenGLView& video, const Rect& laid, const Point& center, double angle) {
    View& v = hooks_.screen();
    if (!backGroundV_) {
        backGroundV_ = std::make_shared<View>(Rect{0, 0, W, kFullHeight});
        backGroundV_->SetBackgroundColor(Color::Gray(0.25));
    }
    v.AddSubview(backGroundV_);
    // The rotation is cleared first so that the frame describes the unturned view, and applied
    // last, about the centre. With W 320 and H 568, a 568 by 320 layout centred on (160, 284)
    // covers x 0 to 320 and y 0 to 568 after the quarter turn.
    video.SetTransform(Transform::Identity());
    video.SetFrame(laid);
    video.SetCenter(center);
    video.SetTransform(Transform::Rotation(angle));
    v.AddSubview(video.shared_from_this());
}

void SportsFullScreen::shouMainViewPlayRight() {
    if (!CanTurn(2)) return;
    if (!hooks_.video()) hooks_.startVideo();
    hooks_.screen().SetFrame({0, 0, W, kFullHeight});
    hooks_.zoomTurned();
    if (hooks_.hasChannel()) {
        StatusBar::SetHidden(true);
        turn_.showStatus = true;
        // The picture is laid out landscape (H wide, W high), then turned.
        TurnVideo(*hooks_.video(), {0, 0, H, W}, {W / 2, H / 2}, -M_PI / 2);
        hooks_.turnProgress(-M_PI / 2);
        turn_.TransformStatus = 2;
    }
    turn_._viewZoomFlag = 2;
    PlaceToolBarsTurned();
}

void SportsFullScreen::showMainViewPlayLeft() {
    if (!CanTurn(3)) return;
    if (!hooks_.video()) hooks_.startVideo();
    hooks_.zoomTurned();
    turn_.showStatus = true;
    TurnVideo(*hooks_.video(), {0, 0, kFullHeight, W}, {W / 2, kFullHeight / 2}, M_PI / 2);
    turn_.TransformStatus = 3;
    turn_._viewZoomFlag = 2;
    PlaceToolBarsTurned();
}

void SportsFullScreen::backToRealPlayView() {
    auto video = hooks_.video();
    // In portrait this does nothing, so repeated portrait reports are harmless.
    if (turn_.TransformStatus == 0 || !hooks_.hasChannel() || !video) return;
    hooks_.screen().SetFrame({0, 0, W, kPortraitHeight});
    turn_._viewZoomFlag = 0;
    if (backGroundV_) backGroundV_->RemoveFromSuperview();
    StatusBar::SetHidden(false);
    turn_.showStatus = false;
    video->RemoveFromSuperview();
    video->SetTransform(Transform::Identity());
    hooks_.turnProgress(0);
    if (hooks_.dismissTip) hooks_.dismissTip();
    video->SetFrame({0, 0, W, videoHeight_});
    hooks_.videoBack();
    turn_.TransformStatus = 0;
    PlaceToolBarsPortrait();
    fullscreenImage_->SetImage("zoom.png");
    turn_.isfullscreem = false;
    // Runs after videoBack has returned the video to its frame, so the bars are added later and
    // lie above the picture.
    createToolView();
}

double SportsFullScreen::setTransform() const {
    // Matches the angles given to TurnVideo: status 2 gives -90 / 180 * pi, about -1.571, and
    // status 3 the same with a plus sign.
    const double degrees = turn_.TransformStatus == 3 ? 90 : turn_.TransformStatus == 2 ? -90 : 0;
    return degrees / 180 * M_PI;
}
