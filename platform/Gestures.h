// Touches in phases and gesture recognisers.
//
// A touch goes down (began), may move, and lifts (ended) or is taken away
// (cancelled); it carries one finger or two. DeliverTouch hands each phase
// to what takes the touch in the key window:
// - one finger on an enabled control that tracks touches: the control gets
//   touch down at once, its tracking calls while the finger moves, and on
//   lifting touch up inside or touch up outside (cancelled: touch cancel);
// - one finger elsewhere: while it stays within a few points of where it
//   went down nothing is sent; lifted there it is a tap (the hit view's
//   Tap). Once it moves further, the nearest view of the hit chain whose
//   TouchesBegan answers true, or whose touch responder (a screen) takes it,
//   gets the touch from its first point on; held there for kLongPressMs
//   (platform/LongPress.h) it is a long press of the nearest long-press
//   target of the hit chain, and the rest of the touch goes nowhere. Who
//   times the hold is the touch's HoldTimer: the platform's own timer, or
//   the sender, which sends a Held phase while the finger is still down
//   (a sender whose phases may arrive late, such as the control page:
//   a finger it saw lifted sooner is a tap, however late its lift comes);
// - two fingers: the enabled gesture recognisers of the views of the hit
//   chain (a pinch) get them; nothing else does.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Pan.h"  // GestureState
#include "platform/Views.h"

namespace platform {

// Held: the finger has rested, still down, for a long press's time (sent by
// a sender that times the hold itself, see HoldTimer).
enum class TouchPhase { Began, Moved, Held, Ended, Cancelled };

// "began", "moved", "held", "ended", "cancelled"; false for any other name.
bool ParseTouchPhase(const std::string& name, TouchPhase* out);

// Who decides that a finger at rest has become a long press: the platform's
// timer, kLongPressMs after the touch's began reached it, or only the
// sender's Held phase. A Held phase is a long press whichever times the
// touch.
enum class HoldTimer { Platform, Sender };

// The owner of a view (a screen) that answers the raw touches its view
// passes on, as the next responder after the view. Window points.
class TouchResponder {
public:
    virtual ~TouchResponder() = default;
    // True takes the touch: the other phases follow.
    virtual bool TouchesBegan(View& view, Point windowPoint) = 0;
    virtual void TouchesMoved(View& /*view*/, Point /*windowPoint*/) {}
    virtual void TouchesEnded(View& /*view*/, Point /*windowPoint*/) {}
    virtual void TouchesCancelled(View& /*view*/, Point /*windowPoint*/) {}
};

// |view| passes the touches nobody under it takes to |responder| (while it
// lives). One responder per view; an empty pointer removes it.
void SetTouchResponder(View& view, std::weak_ptr<TouchResponder> responder);

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action) : action_(std::move(action)) {}
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    GestureState State() const { return state_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e) { enabled_ = e; }
    // The view it is attached to, or null.
    View* GetView() const { return view_.lock().get(); }
    // Where the fingers are (their middle), in |v|'s coordinates (the window
    // for null).
    Point LocationInView(const View* v) const;
    size_t NumberOfTouches() const { return touches_.size(); }

    // Touch input from DeliverTouch, window points.
    virtual void TouchesBegan(const std::vector<Point>& points);
    virtual void TouchesMoved(const std::vector<Point>& points);
    virtual void TouchesEnded(const std::vector<Point>& points);
    virtual void TouchesCancelled();

    // This recogniser acts only once |other| can no longer recognise (its
    // gesture failed), and not at all when |other| recognises first.
    void RequireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    // Whether a gesture of this recogniser is under way and may still be
    // recognised.
    virtual bool Pending() const { return state_ == GestureState::Began || state_ == GestureState::Changed; }

protected:
    // The recognisers waiting on this one hear that it failed or recognised.
    void TellWaitersFailed();
    void TellWaitersRecognized();
    virtual void OtherFailed() {}
    virtual void OtherRecognized() {}
    bool WaitsOnPending() const;
    void SetTouches(std::vector<Point> points) { touches_ = std::move(points); }
    // Moves to |s| and runs the action for Began, Changed, Ended and
    // Cancelled.
    void SetState(GestureState s);
    const std::vector<Point>& Touches() const { return touches_; }

private:
    friend void AddGestureRecognizer(View& view, std::shared_ptr<GestureRecognizer> g);
    Action action_;
    std::weak_ptr<View> view_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    std::vector<Point> touches_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_, waiters_;
};

// Taps of one finger, a given number in a row (each within kMultiTapMs of
// the one before). The action runs once with state Ended when the taps are
// complete (and every recogniser it requires to fail has failed); a row
// that stops short fails kMultiTapMs after its last tap. The taps are those
// that end on the view carrying it (a tap on a plain view goes up the
// superviews to the first that carries tap recognisers).
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr int64_t kMultiTapMs = 350;
    using GestureRecognizer::GestureRecognizer;
    int NumberOfTapsRequired() const { return required_; }
    void SetNumberOfTapsRequired(int n) { required_ = n < 1 ? 1 : n; }
    bool Pending() const override { return count_ > 0; }
    // One tap at a window point, then the decision (see DeliverTapToRecognizers).
    void AddTap(Point windowPoint);
    // True when it recognised now.
    bool Evaluate();
    // Another recogniser of the view took this tap: a row complete with it
    // fails.
    void YieldTap() {
        if (complete_) Fail();
    }

private:
    void OtherFailed() override { Evaluate(); }
    void OtherRecognized() override;
    void Fail();
    void Fire();
    int required_ = 1, count_ = 0;
    bool complete_ = false;  // the taps are in; waiting for others to fail
    uint64_t generation_ = 0;
};

// A finger held on the view (platform/LongPress.h delivers the press): the
// action runs with Began, then with Ended.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    void Press(Point windowPoint);
};

// Two fingers moving apart or together. Scale is their distance over the
// distance when they went down (times the scale set since); it begins once
// the distance changes.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double Scale() const { return scale_; }
    void SetScale(double s);
    void TouchesBegan(const std::vector<Point>& points) override;
    void TouchesMoved(const std::vector<Point>& points) override;
    void TouchesEnded(const std::vector<Point>& points) override;

private:
    double startDistance_ = 0;
    double base_ = 1;
    double scale_ = 1;
};

void AddGestureRecognizer(View& view, std::shared_ptr<GestureRecognizer> g);
std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizers(const View& view);

// A tap that ended on |view| (window point): its enabled tap recognisers
// get it. False when it has none (the tap then goes on as usual).
bool DeliverTapToRecognizers(View& view, Point windowPoint);
// A long press on |view|: its enabled long-press recognisers get it. False
// when it has none.
bool DeliverPressToRecognizers(View& view, Point windowPoint);

// What took one phase of a touch.
struct TouchResult {
    std::shared_ptr<View> taker;  // the control, view, recogniser's view or tapped view
    // "control", "touches", "gesture", "tap", "press" (a long press, the
    // taker the view that answered it), or "none" (nothing took it; also
    // for a phase without a touch down).
    std::string how = "none";
};

// Delivers one phase of the touch. 1 or 2 window points (the same number
// for every phase of a touch); a began while a touch is down cancels that
// one first. A phase other than began without a touch down takes nothing.
// |timer| counts for a began: who times the hold of that touch.
TouchResult DeliverTouch(TouchPhase phase, const std::vector<Point>& windowPoints,
                         HoldTimer timer = HoldTimer::Platform);
// Whether a touch is down.
bool TouchIsDown();
// Cancels the touch that is down, if any (an alert came up, a screen went).
void CancelTouch();

}  // namespace platform
