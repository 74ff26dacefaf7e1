/*
 * Runs the action at once, or for a two-tap area only after a remembered first tap is followed
 * quickly enough.
 */
#include "app/channel/TapArea.h"

#include <utility>

#include "platform/RunLoop.h"

using namespace platform;

TapArea::TapArea(Rect frame, int taps, std::function<void()> onTap)
    : View(frame), taps_(taps), onTap_(std::move(onTap)) {}

void TapArea::Tap(Point) {
    if (taps_ == 2) {
        const int64_t now = NowMs();
        if (last_ < 0 || now - last_ > kDoubleTapMs) {
            last_ = now;
            return;
        }
        // Forgetting the pair makes a third quick tap a new first one.
        last_ = -1;
    }
    if (onTap_) onTap_();
}
