/*
 * Turns the raw touch points of one finger into a sequence of gesture states. A touch begins
 * silently as possible, and the first real change of position fires began. Each fired state is
 * stored and added to the history before the action runs, so the action can read both. Moves,
 * lifts and cancels outside a tracked touch are ignored.
 */
#include "platform/Pan.h"

namespace platform {

const char* GestureStateName(GestureState s) {
    switch (s) {
        case GestureState::Possible:
            return "possible";
        case GestureState::Began:
            return "began";
        case GestureState::Changed:
            return "changed";
        case GestureState::Ended:
            return "ended";
        case GestureState::Cancelled:
            return "cancelled";
    }
    return "possible";
}

Point PanGestureRecognizer::LocationInView(const View& v) const {
    return v.ConvertFromWindow(current_);
}

Point PanGestureRecognizer::TranslationInView(const View& v) const {
    // Both points are converted before subtracting, so the view's own origin cancels out.
    const Point a = v.ConvertFromWindow(start_), b = v.ConvertFromWindow(current_);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::Fire(GestureState s) {
    state_ = s;
    history_.push_back(s);
    if (action_) action_(*this);
}

void PanGestureRecognizer::TouchBegan(Point windowPoint) {
    tracking_ = true;
    state_ = GestureState::Possible;
    history_.clear();
    start_ = current_ = windowPoint;
}

void PanGestureRecognizer::TouchMoved(Point windowPoint) {
    if (!tracking_) return;
    if (windowPoint.x == current_.x && windowPoint.y == current_.y) return;  // no move
    current_ = windowPoint;
    Fire(state_ == GestureState::Possible ? GestureState::Began : GestureState::Changed);
}

void PanGestureRecognizer::TouchEnded(Point windowPoint) {
    if (!tracking_) return;
    tracking_ = false;
    if (state_ == GestureState::Possible) return;  // never moved: no pan
    // A lift at a new point counts as a last move: down at 0, move to 5, lift at 8 gives began,
    // changed, ended.
    if (windowPoint.x != current_.x || windowPoint.y != current_.y) {
        current_ = windowPoint;
        Fire(GestureState::Changed);
    }
    Fire(GestureState::Ended);
}

void PanGestureRecognizer::TouchCancelled() {
    if (!tracking_) return;
    tracking_ = false;
    if (state_ != GestureState::Possible) Fire(GestureState::Cancelled);
}

}  // namespace platform
