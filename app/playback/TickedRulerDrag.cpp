/*
 * Shifts the day with the finger and, once it lifts, posts a check that seeks only if enough timer
 * ticks were counted meanwhile. Began sets the count to zero, so the timer must run after the lift
 * for a seek to follow.
 */
#include "app/playback/TickedRulerDrag.h"

#include <cstdio>
#include <utility>

#include "app/shell/common/AppLog.h"

using namespace platform;

void TickedRulerDrag::SetHooks(std::weak_ptr<void> owner, Hooks hooks) {
    owner_ = std::move(owner);
    hooks_ = std::move(hooks);
}

void TickedRulerDrag::Reset() {
    sliding_ = false;
    lifted_ = true;
    ticks_ = 0;
}

bool TickedRulerDrag::Began(Point p) {
    start_ = p;
    if (!DayPlayback::IsRulerTouch(p)) return false;
    AppLog("Gesture Begin");
    ticks_ = 0;
    sliding_ = true;
    lifted_ = false;
    return true;
}

void TickedRulerDrag::Moved(Point p) {
    if (!sliding_) return;
    day_.DragBy(p.x - start_.x);
    char line[32];
    snprintf(line, sizeof line, "%f", day_.Cursor());
    AppLog(line);
    // DragBy gets the step since the last move, not the whole distance: from 100, moves to 110 and
    // 125 pass 10 and 15.
    start_ = p;
}

void TickedRulerDrag::Ended() {
    if (!sliding_) return;
    RunLoop::Main().PostDelayed(kSeekCheckMs, [this, owner = owner_] {
        if (owner.lock()) Check();
    });
    lifted_ = true;
}

void TickedRulerDrag::Cancelled() {
    sliding_ = false;
    lifted_ = true;
}

void TickedRulerDrag::StartTicking() {
    // A second timer would count each second twice.
    StopTicking();
    timer_ = Timer::Schedule(kTickMs, true, [this, owner = owner_](Timer&) {
        if (owner.lock()) ticks_ = lifted_ ? ticks_ + 1 : 0;
    });
}

void TickedRulerDrag::StopTicking() {
    if (timer_) timer_->Invalidate();
    timer_.reset();
}

void TickedRulerDrag::Check() {
    // After a lift at 0 ms, ticks at 400 and 1400 allow the seek at 2000. A new touch at 1500
    // resets the count, so that older check ends here and the next lift posts its own.
    if (ticks_ < 2 || (hooks_.stopped && hooks_.stopped())) return;
    if (hooks_.seek) hooks_.seek(day_.ShownSecond());
    sliding_ = false;
}
