/*
 * Moves a playing video between its upright parent view and a full-screen backdrop when the
 * orientation changes. Attach has to run first, because the turns use the views it stores without
 * checking them. FollowDevice only passes orientations to a callback, and the turn itself happens
 * when Turn is called. The backdrop is built on the first landscape turn and kept, so its
 * existence also tells TurnBack whether there is anything to undo.
 */
#include "app/channel/PlayerTurn.h"

#include <cmath>
#include <utility>

#include "app/channel/TapArea.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"

using namespace platform;

void PlayerTurn::Attach(std::weak_ptr<void> owner, std::shared_ptr<View> screen, std::shared_ptr<View> video,
                        View& tools, Look look) {
    owner_ = std::move(owner);
    screen_ = std::move(screen);
    video_ = std::move(video);
    tools_ = &tools;
    look_ = std::move(look);
}

PlayerTurn::~PlayerTurn() {
    NotificationCenter::Default().RemoveObserver(this);
}

// The owner is copied when this is called, so Attach must come before it; with an empty owner
// every notice would be dropped. Removing the old observer first means a repeated call replaces
// the callback instead of adding a second one.
void PlayerTurn::FollowDevice(std::function<void(int)> changed) {
    DeviceOrientationSource::BeginGeneratingNotifications();
    auto& nc = NotificationCenter::Default();
    nc.RemoveObserver(this, kOrientationDidChange);
    nc.AddObserver(this, kOrientationDidChange,
                   [owner = owner_, changed = std::move(changed)](const Notification& n) {
                       if (!owner.lock() || !changed) return;
                       const int* o = std::any_cast<int>(&n.object);
                       // A notice that carries no int falls back to the source's current
                       // orientation.
                       changed(o ? *o : DeviceOrientationSource::Current());
                   });
}

void PlayerTurn::StopFollowing() {
    DeviceOrientationSource::EndGeneratingNotifications();
    NotificationCenter::Default().RemoveObserver(this);
}

void PlayerTurn::Turn(int orientation) {
    if (orientation == kOrientationPortrait) {
        TurnBack();
        fullScreen_ = false;
    } else if (orientation == kOrientationLandscapeLeft || orientation == kOrientationLandscapeRight) {
        // side_ keeps its value after an upright turn, so from the second landscape turn on the
        // portrait layout is restored first, also when flipping straight from one side to the
        // other.
        if (side_ != 0) TurnBack();
        TurnTo(orientation);
        side_ = orientation == kOrientationLandscapeLeft ? 1 : 2;
        fullScreen_ = true;
    }
}

void PlayerTurn::TurnTo(int orientation) {
    const double w = kScreenWidth, longSide = look_.longSide;
    if (!backdrop_) {
        const Rect all{0, 0, w, kScreenHeight};
        if (look_.tapShowsTools) {
            // The callback holds a raw pointer to this object and checks only the owner, so the
            // owner must not outlive it.
            backdrop_ = std::make_shared<TapArea>(all, 1, [this, owner = owner_] {
                if (owner.lock()) ToggleTools();
            });
        } else {
            backdrop_ = std::make_shared<View>(all);
        }
        backdrop_->SetBackgroundColor(Color::Gray(0.5));
    }
    screen_->AddSubview(backdrop_);
    backdrop_->SetHidden(false);
    const Transform turn =
        Transform::Rotation(orientation == kOrientationLandscapeLeft ? M_PI / 2 : -M_PI / 2);
    if (look_.hudTurns) ProgressHud::Shared().SetViewTransform(turn);
    View::Animate(look_.seconds, [this, turn, w, longSide] {
        // Laid out untransformed (a zoom left on the video would scale the
        // size the frame gives), then turned about its centre.
        video_->SetTransform(Transform::Identity());
        // The frame shares the screen's centre, so the quarter turn makes it cover the screen.
        // With a 320 x 568 screen and a long side of 568 it is (-124, 124, 568, 320), centred on
        // (160, 284).
        video_->SetFrame({(w - longSide) / 2, (kScreenHeight - w) / 2, longSide, w});
        video_->SetTransform(turn);
    });
    backdrop_->AddSubview(video_);
    if (look_.laidOut) look_.laidOut(longSide, w);
    tools_->SetAlpha(0.8);
    // The bar has just been shown, so the next backdrop tap must hide it.
    toolsHidden_ = false;
}

void PlayerTurn::TurnBack() {
    if (!backdrop_) return;
    backdrop_->SetHidden(true);
    if (look_.hudTurns) ProgressHud::Shared().SetViewTransform(Transform::Identity());
    View::Animate(look_.seconds, [this] {
        video_->SetTransform(Transform::Identity());
        video_->SetFrame(look_.portrait);
    });
    (look_.home ? look_.home : screen_)->AddSubview(video_);
    if (look_.laidOut) look_.laidOut(look_.portrait.width, look_.portrait.height);
    tools_->SetAlpha(0);
}

void PlayerTurn::ToggleTools() {
    tools_->SetAlpha(toolsHidden_ ? 0.8 : 0);
    toolsHidden_ = !toolsHidden_;
}
