/*
 * Turns a touch on the ruler into a pause, shifts of the day and one late seek. Ended stamps the
 * wall time and starts a chain of checks if none is waiting; the chain posts itself again until
 * the stamp is old enough, then seeks and clears it, so that the next touch can start a new chain.
 */
#include "app/playback/RulerDrag.h"

#include <utility>

#include "platform/RunLoop.h"

using namespace platform;

void RulerDrag::SetHooks(std::weak_ptr<void> owner, Hooks hooks) {
    owner_ = std::move(owner);
    hooks_ = std::move(hooks);
}

void RulerDrag::Reset() {
    sliding_ = false;
    lastEnd_ = 0;
    enabled_ = true;
}

bool RulerDrag::Began(Point p) {
    if (!enabled_) return false;
    start_ = p;
    if (DayPlayback::IsRulerTouch(p)) {
        sliding_ = true;
        if (hooks_.pause) hooks_.pause();
    }
    return true;
}

void RulerDrag::Moved(Point p) {
    if (!enabled_ || !sliding_) return;
    day_.DragBy(p.x - start_.x);
    start_ = p;
}

void RulerDrag::Ended() {
    if (!enabled_) return;
    if (lastEnd_ == 0) CheckLater();
    lastEnd_ = static_cast<uint64_t>(WallMs());
}

void RulerDrag::Cancelled() {
    if (enabled_) sliding_ = false;
}

void RulerDrag::CheckLater() {
    RunLoop::Main().PostDelayed(kCheckMs, [this, owner = owner_] {
        if (owner.lock()) Check();
    });
}

void RulerDrag::Check() {
    if ((hooks_.stopped && hooks_.stopped()) || lastEnd_ == 0) return;
    // Touches ending at 0 and 700 ms share one chain: the checks at 500, 1000 and 1500 find less
    // than 1000 ms of quiet, the one at 2000 finds 1300 and seeks.
    if (static_cast<uint64_t>(WallMs()) - lastEnd_ < static_cast<uint64_t>(kQuietMs)) {
        CheckLater();
        return;
    }
    if (hooks_.seek) hooks_.seek(day_.ShownSecond());
    sliding_ = false;
    lastEnd_ = 0;
}
