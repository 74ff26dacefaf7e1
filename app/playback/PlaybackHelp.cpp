/*
 * Lays two buttons over the same corner and shows one of them, chosen by a stored flag; a tap on
 * either sets the flag, swaps the two and hands a new guide screen to the callback kept from
 * Build.
 */
#include "app/playback/PlaybackHelp.h"

#include <optional>
#include <string>
#include <utility>

#include "app/playback/RemoteScrollerVC.h"
#include "platform/Storage.h"

using namespace platform;

void PlaybackHelp::Build(std::weak_ptr<void> owner, View& parent, double x, double y,
                         std::function<void(std::shared_ptr<ViewController>)> present) {
    present_ = std::move(present);
    unread_ = std::make_shared<Button>(Rect{x, y, 29, 24});
    unread_->SetImage("detail.png");
    read_ = std::make_shared<Button>(Rect{x, y, 24, 24});
    read_->SetImage("detail2.png");
    for (auto& b : {unread_, read_}) {
        b->AddTarget(owner, kTouchUpInside, [this](Control&) { Open(); });
        parent.AddSubview(b);
    }
    // A key that was never stored gives an empty optional, which differs from "no", so the unread
    // picture shows.
    const bool read = UserDefaults::Standard().StringForKey("ifread") == std::optional<std::string>("no");
    read_->SetHidden(!read);
    unread_->SetHidden(read);
}

void PlaybackHelp::Open() {
    UserDefaults::Standard().SetObject("ifread", PValue("no"));
    read_->SetHidden(false);
    unread_->SetHidden(true);
    if (present_) present_(std::make_shared<RemoteScrollerVC>());
}
