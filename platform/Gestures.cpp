/*
 * Turns finger positions in window coordinates into taps, long presses, control tracking, raw
 * touches and recogniser callbacks. DeliverTouch feeds the one TouchDelivery record, which settles
 * who gets the touch: two fingers go to the recognisers along the hit chain, while one finger goes
 * to a tracking control or stays pending until it lifts, rests or moves away. Tap and long-press
 * recognisers are fed apart from that, by DeliverTapToRecognizers and DeliverPressToRecognizers,
 * and can wait on each other's failure. The attachments and the current touch live in static
 * objects without a lock, and the timers run on the main loop, so calls belong on that thread.
 */
#include "platform/Gestures.h"

#include <cmath>
#include <map>

#include "platform/Application.h"
#include "platform/LongPress.h"
#include "platform/RunLoop.h"

namespace platform {

namespace {

// A finger that stays this close to where it went down is a tap.
constexpr double kTapSlop = 4;

// The view and its responder are held weakly, so attaching keeps neither alive. The recognisers
// are owned here and live at least as long as the entry.
struct Attached {
    std::weak_ptr<View> view;
    std::weak_ptr<TouchResponder> responder;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
};

// What is attached to views, by address; an entry whose view is gone (or was
// replaced by another at the same address) counts as absent.
std::map<const View*, Attached>& AttachedMap() {
    static std::map<const View*, Attached> m;
    return m;
}

// An address alone doesn't identify a view, since a new one can be allocated where an old one was
// freed. The weak pointer must still lead to the same object; otherwise the stale entry is erased
// and null returned.
Attached* Find(const View& v) {
    auto& m = AttachedMap();
    auto it = m.find(&v);
    if (it == m.end()) return nullptr;
    if (it->second.view.lock().get() != &v) {
        m.erase(it);
        return nullptr;
    }
    return &it->second;
}

// Finds or creates the entry of a view. The view must already be owned by a shared_ptr: otherwise
// weak_from_this is empty, and the next Find drops the entry as stale.
Attached& Entry(View& v) {
    if (Attached* a = Find(v)) return *a;
    // Forget entries of views that are gone.
    auto& m = AttachedMap();
    // Sweeping whenever a new entry is needed keeps dead views from piling up in the map. erase
    // returns the next iterator, so the loop survives removals.
    for (auto it = m.begin(); it != m.end();) it = it->second.view.expired() ? m.erase(it) : std::next(it);
    Attached& a = m[&v];
    a.view = v.weak_from_this();
    return a;
}

// A null view leaves the taker empty but still sets the kind of delivery.
TouchResult Took(View* v, const char* how) {
    TouchResult r;
    if (v) r.taker = v->shared_from_this();
    r.how = how;
    return r;
}

double Distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

// Matches the exact lower-case name; on false, the output is left untouched.
bool ParseTouchPhase(const std::string& name, TouchPhase* out) {
    static const std::pair<const char*, TouchPhase> kNames[] = {{"began", TouchPhase::Began},
                                                                {"moved", TouchPhase::Moved},
                                                                {"held", TouchPhase::Held},
                                                                {"ended", TouchPhase::Ended},
                                                                {"cancelled", TouchPhase::Cancelled}};
    for (auto& [n, p] : kNames)
        if (name == n) {
            *out = p;
            return true;
        }
    return false;
}

void SetTouchResponder(View& view, std::weak_ptr<TouchResponder> responder) {
    // Replaces an earlier responder. Only a weak reference is stored, so the caller has to keep
    // the responder alive.
    Entry(view).responder = std::move(responder);
}

// ---- recognisers ----

Point GestureRecognizer::LocationInView(const View* v) const {
    // Averages the touches: (10,20) and (30,40) give (20,30). Without a view the result stays in
    // window coordinates.
    Point mid;
    for (Point p : touches_) {
        mid.x += p.x / static_cast<double>(touches_.size());
        mid.y += p.y / static_cast<double>(touches_.size());
    }
    return v ? v->ConvertFromWindow(mid) : mid;
}

// The state is stored before the action runs, so the action can read it from the recogniser. Going
// to Possible is silent.
void GestureRecognizer::SetState(GestureState s) {
    state_ = s;
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
        s == GestureState::Cancelled)
        if (action_) action_(*this);
}

void GestureRecognizer::TouchesBegan(const std::vector<Point>& points) {
    touches_ = points;
    // Written directly because a new touch starts afresh without calling the action.
    state_ = GestureState::Possible;
}

void GestureRecognizer::TouchesMoved(const std::vector<Point>& points) {
    touches_ = points;
}

// The points are stored first so that the action sees where the fingers lifted. A recogniser that
// never began goes back to Possible without a call.
void GestureRecognizer::TouchesEnded(const std::vector<Point>& points) {
    touches_ = points;
    if (state_ == GestureState::Began || state_ == GestureState::Changed)
        SetState(GestureState::Ended);
    else
        state_ = GestureState::Possible;
}

// Only a recogniser that has reported Began owes its action a Cancelled.
void GestureRecognizer::TouchesCancelled() {
    if (state_ == GestureState::Began || state_ == GestureState::Changed)
        SetState(GestureState::Cancelled);
    else
        state_ = GestureState::Possible;
}

void PinchGestureRecognizer::SetScale(double s) {
    // Later changes scale from the set value.
    base_ = s;
    scale_ = s;
    // The present finger distance becomes the new reference. With a start of 100 and fingers now
    // at 150 the scale is 1.5; after SetScale(1), moving to 180 gives 180/150 = 1.2, where the old
    // reference would give 1.8.
    if (Touches().size() == 2) startDistance_ = Distance(Touches()[0], Touches()[1]);
}

void PinchGestureRecognizer::TouchesBegan(const std::vector<Point>& points) {
    GestureRecognizer::TouchesBegan(points);
    base_ = scale_ = 1;
    // Zero means there is no usable distance, either because there aren't two fingers or because
    // both are on one point. TouchesMoved then returns before dividing by it.
    startDistance_ = points.size() == 2 ? Distance(points[0], points[1]) : 0;
}

void PinchGestureRecognizer::TouchesMoved(const std::vector<Point>& points) {
    GestureRecognizer::TouchesMoved(points);
    if (points.size() != 2 || startDistance_ <= 0) return;
    const double d = Distance(points[0], points[1]);
    if (State() == GestureState::Possible) {
        // Two fingers that move in parallel keep their distance, so the pinch doesn't begin.
        if (d == startDistance_) return;
        scale_ = base_ * d / startDistance_;
        SetState(GestureState::Began);
        return;
    }
    // After Ended or Cancelled, moves are ignored until TouchesBegan sets Possible again.
    if (State() != GestureState::Began && State() != GestureState::Changed) return;
    scale_ = base_ * d / startDistance_;
    SetState(GestureState::Changed);
}

void PinchGestureRecognizer::TouchesEnded(const std::vector<Point>& points) {
    if (points.size() == 2 && startDistance_ > 0 &&
        (State() == GestureState::Began || State() == GestureState::Changed)) {
        const double d = Distance(points[0], points[1]);
        // The base class only stores the final points, so a change of distance at the lift would
        // be lost. With a start of 100, a last move at 150 and a lift at 160, the action gets
        // Changed at 1.6 and then Ended.
        if (base_ * d / startDistance_ != scale_) {
            // The lift carries a last change.
            TouchesMoved(points);
        }
    }
    GestureRecognizer::TouchesEnded(points);
}

// ---- require to fail ----

void GestureRecognizer::RequireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // A recogniser waiting on itself could never be released. The links both ways are weak, so a
    // pair doesn't keep itself alive; this recogniser must be owned by a shared_ptr for the link
    // back to work.
    if (!other || other.get() == this) return;
    mustFail_.push_back(other);
    other->waiters_.push_back(weak_from_this());
}

// A recogniser that is gone or disabled no longer holds back those waiting on it.
bool GestureRecognizer::WaitsOnPending() const {
    for (auto& weak : mustFail_)
        if (auto o = weak.lock(); o && o->Enabled() && o->Pending()) return true;
    return false;
}

void GestureRecognizer::TellWaitersFailed() {
    // Iterates over a copy, because a waiter's reaction may run code that changes waiters_ and
    // would invalidate the iterators.
    for (auto& weak : std::vector<std::weak_ptr<GestureRecognizer>>(waiters_))
        if (auto w = weak.lock()) w->OtherFailed();
}

void GestureRecognizer::TellWaitersRecognized() {
    // Copied for the same reason as in TellWaitersFailed.
    for (auto& weak : std::vector<std::weak_ptr<GestureRecognizer>>(waiters_))
        if (auto w = weak.lock()) w->OtherRecognized();
}

// ---- taps and long presses ----

void TapGestureRecognizer::AddTap(Point windowPoint) {
    if (complete_) return;  // recognised already, waiting on others
    SetTouches({windowPoint});
    count_++;
    // Each counted tap outdates the timer of the one before. If the first of two taps arms a timer
    // with generation 5, the second raises it to 6, and the timer finds a mismatch and does
    // nothing.
    const uint64_t gen = ++generation_;
    if (count_ >= required_) {
        // Reaching the count only marks the tap as complete; firing is left to Evaluate, once
        // every recogniser of the view has counted. No timer is armed, so a complete tap doesn't
        // expire by itself.
        complete_ = true;
        return;
    }
    // The weak pointer lets the recogniser go away while the timer is outstanding.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kMultiTapMs, [weak, gen] {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (self && self->generation_ == gen) self->Fail();
    });
}

// False means either too few taps so far or a recogniser this one waits on is still undecided; in
// both cases the count is kept.
bool TapGestureRecognizer::Evaluate() {
    if (!complete_ || WaitsOnPending()) return false;
    Fire();
    return true;
}

// The count is cleared before the action runs, so a tap delivered from inside the action starts a
// new count. The extra reference covers an action that detaches this recogniser.
void TapGestureRecognizer::Fire() {
    auto keep = shared_from_this();
    complete_ = false;
    count_ = 0;
    generation_++;
    // Ended calls the action; the step back to Possible is silent. Waiters hear of it only after
    // the action has run.
    SetState(GestureState::Ended);
    SetState(GestureState::Possible);
    TellWaitersRecognized();
}

// Waiters are told only if taps were being counted, so failing an idle recogniser is silent. The
// new generation disarms a timer still on its way.
void TapGestureRecognizer::Fail() {
    auto keep = shared_from_this();
    const bool was = count_ > 0;
    complete_ = false;
    count_ = 0;
    generation_++;
    if (was) TellWaitersFailed();
}

// A waiter still short of its count carries on counting.
void TapGestureRecognizer::OtherRecognized() {
    // What this one waited on took the taps.
    if (complete_) Fail();
}

// The hold was already timed elsewhere, so the whole gesture runs at once: the action is called
// for Began and again for Ended, at the same point.
void LongPressGestureRecognizer::Press(Point windowPoint) {
    auto keep = shared_from_this();
    SetTouches({windowPoint});
    SetState(GestureState::Began);
    SetState(GestureState::Ended);
    SetState(GestureState::Possible);
}

// Returns true as soon as the view has an enabled tap recogniser, even if none fires yet: the tap
// counts as consumed while they wait. False leaves it to the caller.
bool DeliverTapToRecognizers(View& view, Point windowPoint) {
    std::vector<std::shared_ptr<TapGestureRecognizer>> taps;
    for (auto& g : GestureRecognizers(view))
        if (auto t = std::dynamic_pointer_cast<TapGestureRecognizer>(g); t && t->Enabled()) taps.push_back(t);
    if (taps.empty()) return false;
    auto keep = view.shared_from_this();
    // Every recogniser counts the tap before any decides, so that one that
    // waits on another sees it under way.
    for (auto& t : taps) t->AddTap(windowPoint);
    // At most one of them recognises the tap.
    bool taken = false;
    // The first to fire, in order of attachment, wins. Where a single tap waits on a double tap,
    // the first tap fires neither: one is held back, the other has one tap of two.
    for (auto& t : taps) {
        if (taken)
            t->YieldTap();
        else
            taken = t->Evaluate();
    }
    return true;
}

// Unlike with taps, every enabled long-press recogniser of the view gets the press.
bool DeliverPressToRecognizers(View& view, Point windowPoint) {
    bool any = false;
    auto keep = view.shared_from_this();
    for (auto& g : GestureRecognizers(view))
        if (auto l = std::dynamic_pointer_cast<LongPressGestureRecognizer>(g); l && l->Enabled()) {
            l->Press(windowPoint);
            any = true;
        }
    return any;
}

// Adding the same recogniser twice lists it twice. Added to a second view, it stays in the first
// one's list, but GetView follows the latest.
void AddGestureRecognizer(View& view, std::shared_ptr<GestureRecognizer> g) {
    if (!g) return;
    g->view_ = view.weak_from_this();
    Entry(view).recognizers.push_back(std::move(g));
}

// Returns a copy, so callers can run actions that attach recognisers while they loop over it.
std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizers(const View& view) {
    Attached* a = Find(view);
    return a ? a->recognizers : std::vector<std::shared_ptr<GestureRecognizer>>{};
}

// ---- delivery ----

struct TouchDelivery {
    // Pending is a single finger nobody has claimed yet. None also covers a touch that is still
    // down but whose remaining events go nowhere.
    enum class Kind { None, Pending, Control, View, Responder, Gesture };
    Kind kind = Kind::None;
    bool down = false;
    size_t fingers = 0;
    std::weak_ptr<View> taker;  // the control, view or responder's view; the hit view while pending
    std::weak_ptr<TouchResponder> responder;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
    Point start, last;
    // Numbers start at 1 and Reset puts this back to 0, so a timer left from an earlier touch
    // never matches an idle record.
    uint64_t touchNumber = 0;  // of the touch that is down

    static TouchDelivery& Get() {
        static TouchDelivery d;
        return d;
    }

    void Reset() { *this = TouchDelivery(); }

    static void SetTracking(Control& c, bool on) { c.tracking_ = c.highlighted_ = on; }

    TouchResult Began(const std::vector<Point>& points, HoldTimer timer) {
        // A new touch while one is down cancels the old one first, so its taker isn't left
        // tracking.
        if (down) Cancel();
        auto w = Application::Shared().KeyWindow();
        View* hit = w ? w->HitTest(points.front()) : nullptr;
        if (!hit) return {};
        auto keepHit = hit->shared_from_this();
        down = true;
        touchNumber = ++NextTouchNumber();
        fingers = points.size();
        start = last = points.front();
        // The first finger alone decides the hit chain. Every enabled recogniser from the hit view
        // upwards joins in, and the nearest view that has one is reported as the taker. Controls
        // and raw touch handlers see nothing of two fingers.
        if (fingers == 2) {
            View* first = nullptr;
            for (View* v = hit; v; v = v->Superview())
                for (auto& g : GestureRecognizers(*v))
                    if (g->Enabled()) {
                        recognizers.push_back(g);
                        if (!first) first = v;
                    }
            kind = Kind::Gesture;
            for (auto& weak : recognizers)
                if (auto g = weak.lock()) g->TouchesBegan(points);
            if (!first) return {};
            return Took(first, "gesture");
        }
        // The nearest enabled control that tracks touches is asked first; if it refuses, the
        // search goes on through its superviews.
        for (View* v = hit; v; v = v->Superview()) {
            auto* c = dynamic_cast<Control*>(v);
            if (!c || !c->Enabled() || !c->TracksTouches()) continue;
            auto keep = c->shared_from_this();
            if (!c->BeginTracking(c->ConvertFromWindow(start))) continue;
            kind = Kind::Control;
            taker = keep;
            // The control is recorded and highlighted before its touch-down action runs, so an
            // action that cancels the touch finds the control to cancel.
            SetTracking(*c, true);
            c->SendActions(kTouchDown);
            return Took(c, "control");
        }
        kind = Kind::Pending;
        taker = keepHit;
        // With any other timer setting a hold is noticed only when the caller delivers the Held
        // phase.
        if (timer == HoldTimer::Platform) ArmLongPress();
        return {};
    }

    // A finger held still for kLongPressMs is a long press.
    void ArmLongPress() {
        // The posted timer isn't withdrawn when the touch ends, so it compares touch numbers and
        // does nothing for a later touch.
        const uint64_t gen = touchNumber;
        RunLoop::Main().PostDelayed(kLongPressMs, [gen] {
            if (Get().touchNumber == gen) Get().Held();
        });
    }

    // The finger has rested long enough: while it is still within a tap's
    // distance of where it went down, the nearest long-press target of the
    // hit chain gets the press, and the rest of that touch goes nowhere (no
    // tap when it lifts). Where nothing answers long presses the touch goes
    // on (lifted there, it taps).
    TouchResult Held() {
        if (!down || kind != Kind::Pending || Distance(start, last) > kTapSlop) return {};
        const uint64_t gen = touchNumber;
        std::shared_ptr<View> got = DeliverLongPress(start);
        if (!got) return {};
        // The press may have ended this touch and begun another.
        if (down && touchNumber == gen) kind = Kind::None;
        return Took(got.get(), "press");
    }
    // Kept outside the record because Reset replaces all of its fields; numbers would otherwise
    // repeat and old timers could match.
    static uint64_t& NextTouchNumber() {
        static uint64_t n = 0;
        return n;
    }

    // The pending touch moved past the tap distance: the first of the hit
    // chain that takes raw touches gets it from its start on.
    void Claim() {
        auto hit = taker.lock();
        // Cleared up front, so if nobody claims the touch, the rest of it is ignored. At each
        // level the view itself is asked before its responder, then the search moves to the
        // superview.
        kind = Kind::None;
        taker.reset();
        for (View* v = hit.get(); v; v = v->Superview()) {
            auto keep = v->shared_from_this();
            if (v->TouchesBegan(start)) {
                kind = Kind::View;
                taker = keep;
                return;
            }
            if (Attached* a = Find(*v))
                if (auto r = a->responder.lock(); r && r->TouchesBegan(*v, start)) {
                    kind = Kind::Responder;
                    taker = keep;
                    responder = r;
                    return;
                }
        }
    }

    TouchResult Moved(const std::vector<Point>& points) {
        last = points.front();
        switch (kind) {
            case Kind::Gesture:
                for (auto& weak : recognizers)
                    if (auto g = weak.lock()) g->TouchesMoved(points);
                return {};
            case Kind::Pending:
                // From (10,10), a move to (12,13) is about 3.6 away and stays pending; (13,14) is
                // 5 away and gets claimed. A distance of exactly 4 still counts as a tap.
                if (Distance(start, last) <= kTapSlop) return {};
                Claim();
                // Claim never leaves the kind at Pending, so this recurses only once. The new
                // taker has had the start point and now gets the current one.
                return Moved(points);
            case Kind::Control: {
                auto keep = taker.lock();
                auto* c = dynamic_cast<Control*>(keep.get());
                if (!c) return {};
                // A control that stops tracking loses the rest of the touch: the later lift sends
                // it no touch-up action. The touch itself still counts as down.
                if (!c->ContinueTracking(c->ConvertFromWindow(last))) {
                    SetTracking(*c, false);
                    c->CancelTracking();
                    kind = Kind::None;
                }
                return Took(c, "control");
            }
            case Kind::View:
                if (auto v = taker.lock()) {
                    v->TouchesMoved(last);
                    return Took(v.get(), "touches");
                }
                return {};
            case Kind::Responder: {
                auto v = taker.lock();
                auto r = responder.lock();
                if (!v || !r) return {};
                r->TouchesMoved(*v, last);
                return Took(v.get(), "touches");
            }
            case Kind::None:
                return {};
        }
        return {};
    }

    TouchResult Ended(const std::vector<Point>& points) {
        last = points.front();
        // The rest works on this copy, so handlers already find no touch down.
        TouchDelivery d = *this;
        Reset();  // what runs now may start the next touch
        switch (d.kind) {
            case Kind::Gesture: {
                TouchResult out;
                for (auto& weak : d.recognizers)
                    if (auto g = weak.lock()) {
                        g->TouchesEnded(points);
                        // Every recogniser gets the lift, but the result names the view of the
                        // first that still has one.
                        if (!out.taker) out = Took(g->GetView(), "gesture");
                    }
                return out;
            }
            case Kind::Pending: {
                // The finger may lift far away without a move in between. The touch is put back as
                // the current one because Claim works on the members; a taker found this way gets
                // the start and then the lift.
                if (Distance(d.start, d.last) > kTapSlop) {
                    *this = d;
                    Claim();
                    if (kind == Kind::None) {
                        Reset();
                        return {};
                    }
                    d = *this;
                    Reset();
                    return Finish(d);
                }
                // The tap goes to whatever lies under the lift point now, which may differ from
                // the view first hit.
                auto w = Application::Shared().KeyWindow();
                View* v = w ? w->HitTest(d.last) : nullptr;
                if (!v) return {};
                auto keep = v->shared_from_this();
                v->Tap(v->ConvertFromWindow(d.last));
                return Took(v, "tap");
            }
            default:
                return Finish(d);
        }
    }

    // Works on a detached copy after the shared record was reset, so a handler can start a new
    // touch without disturbing this one.
    static TouchResult Finish(TouchDelivery& d) {
        switch (d.kind) {
            case Kind::Control: {
                auto keep = d.taker.lock();
                auto* c = dynamic_cast<Control*>(keep.get());
                if (!c) return {};
                const Point p = c->ConvertFromWindow(d.last);
                // The flags are cleared before the control's callbacks, which therefore see it as
                // released. The lift point then decides between touch-up inside and outside.
                SetTracking(*c, false);
                c->EndTracking(p);
                c->SendActions(c->PointInside(p) ? kTouchUpInside : kTouchUpOutside);
                return Took(c, "control");
            }
            case Kind::View:
                if (auto v = d.taker.lock()) {
                    v->TouchesEnded(d.last);
                    return Took(v.get(), "touches");
                }
                return {};
            case Kind::Responder: {
                auto v = d.taker.lock();
                auto r = d.responder.lock();
                if (!v || !r) return {};
                r->TouchesEnded(*v, d.last);
                return Took(v.get(), "touches");
            }
            default:
                return {};
        }
    }

    // A pending touch is dropped without a tap. As in Ended, the record is reset before the
    // callbacks run.
    TouchResult Cancel() {
        TouchDelivery d = *this;
        Reset();
        switch (d.kind) {
            case Kind::Gesture:
                for (auto& weak : d.recognizers)
                    if (auto g = weak.lock()) g->TouchesCancelled();
                return {};
            case Kind::Control: {
                auto keep = d.taker.lock();
                auto* c = dynamic_cast<Control*>(keep.get());
                if (!c) return {};
                SetTracking(*c, false);
                c->CancelTracking();
                c->SendActions(kTouchCancel);
                return Took(c, "control");
            }
            case Kind::View:
                if (auto v = d.taker.lock()) {
                    v->TouchesCancelled(d.last);
                    return Took(v.get(), "touches");
                }
                return {};
            case Kind::Responder: {
                auto v = d.taker.lock();
                auto r = d.responder.lock();
                if (!v || !r) return {};
                r->TouchesCancelled(*v, d.last);
                return Took(v.get(), "touches");
            }
            default:
                return {};
        }
    }
};

TouchResult DeliverTouch(TouchPhase phase, const std::vector<Point>& points, HoldTimer timer) {
    TouchDelivery& d = TouchDelivery::Get();
    if (points.empty() || points.size() > 2) return {};
    if (phase == TouchPhase::Began) return d.Began(points, timer);
    // Later phases must carry as many points as the touch began with. When one of two fingers
    // lifts, both points have to be passed, or the call is ignored and the touch stays down.
    if (!d.down || points.size() != d.fingers) return {};
    switch (phase) {
        case TouchPhase::Moved:
            return d.Moved(points);
        case TouchPhase::Held:
            return d.Held();
        case TouchPhase::Ended:
            return d.Ended(points);
        // Began was handled above, so this is Cancelled.
        default:
            return d.Cancel();
    }
}

// True from a touch that hit a view until its end or cancellation, even if nobody took it.
bool TouchIsDown() {
    return TouchDelivery::Get().down;
}

void CancelTouch() {
    if (TouchDelivery::Get().down) TouchDelivery::Get().Cancel();
}

}  // namespace platform
