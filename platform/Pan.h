// Pan gestures: a recogniser that follows one finger over the view that
// carries it and tells its action of each state (began at the first move,
// changed at each further move, ended when the finger lifts, cancelled when
// the touch is taken away). A touch that lifts without moving is no pan: the
// recogniser stays possible and the view's tap goes on as usual. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Views.h"

namespace platform {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled };

// "possible", "began", "changed", "ended", "cancelled".
const char* GestureStateName(GestureState s);

class PanGestureRecognizer {
public:
    using Action = std::function<void(PanGestureRecognizer&)>;
    explicit PanGestureRecognizer(Action action) : action_(std::move(action)) {}

    GestureState State() const { return state_; }
    // The view that carries the recogniser (null before it is added or after
    // the view went).
    View* GetView() const { return view_; }
    // Where the finger is now, in |v|'s coordinates.
    Point LocationInView(const View& v) const;
    // How far the finger moved since the touch began, in |v|'s coordinate
    // axes (untransformed views: window points).
    Point TranslationInView(const View& v) const;

    // The touch of one finger, in window points, from the carrying view.
    void TouchBegan(Point windowPoint);
    void TouchMoved(Point windowPoint);
    void TouchEnded(Point windowPoint);
    void TouchCancelled();

    // The states this recogniser passed through in the last touch, oldest
    // first (the endpoint reports them).
    const std::vector<GestureState>& History() const { return history_; }

private:
    template <class>
    friend class PanGestureView;
    friend class PanCarrier;
    void Fire(GestureState s);
    Action action_;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    bool tracking_ = false;
    Point start_, current_;
    std::vector<GestureState> history_;
};

// What a view carrying pan recognisers offers (the endpoint reads it).
class PanCarrier {
public:
    virtual ~PanCarrier() {
        for (auto& r : pans_) r->view_ = nullptr;
    }
    const std::vector<std::shared_ptr<PanGestureRecognizer>>& PanGestures() const { return pans_; }

protected:
    std::vector<std::shared_ptr<PanGestureRecognizer>> pans_;
};

// Any view kind carrying pan recognisers: its touches feed them. It takes
// every touch that begins on it while it has a recogniser; a touch that
// lifts where it began is a tap.
template <class Base>
class PanGestureView : public Base, public PanCarrier {
public:
    using Base::Base;
    void AddPanGesture(std::shared_ptr<PanGestureRecognizer> r) {
        r->view_ = this;
        pans_.push_back(std::move(r));
    }

    bool TouchesBegan(Point windowPoint) override {
        if (pans_.empty()) return Base::TouchesBegan(windowPoint);
        moved_ = false;
        start_ = windowPoint;
        for (auto r : std::vector<std::shared_ptr<PanGestureRecognizer>>(pans_)) r->TouchBegan(windowPoint);
        return true;
    }
    void TouchesMoved(Point windowPoint) override {
        if (pans_.empty()) return Base::TouchesMoved(windowPoint);
        if (windowPoint.x != start_.x || windowPoint.y != start_.y) moved_ = true;
        auto keep = Base::shared_from_this();
        for (auto r : std::vector<std::shared_ptr<PanGestureRecognizer>>(pans_)) r->TouchMoved(windowPoint);
    }
    void TouchesEnded(Point windowPoint) override {
        if (pans_.empty()) return Base::TouchesEnded(windowPoint);
        auto keep = Base::shared_from_this();
        for (auto r : std::vector<std::shared_ptr<PanGestureRecognizer>>(pans_)) r->TouchEnded(windowPoint);
        if (!moved_ && windowPoint.x == start_.x && windowPoint.y == start_.y)
            this->Tap(this->ConvertFromWindow(windowPoint));
    }

private:
    Point start_;
    bool moved_ = false;
};

}  // namespace platform
