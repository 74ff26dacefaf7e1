/*
 * Keeps the value between the bounds whichever of the three is changed, and plays a drag or tap as
 * the control actions a finger would cause.
 */
#include "platform/Slider.h"

#include <algorithm>
#include <cmath>

namespace platform {

double Slider::Clamp(double v) const {
    // std::clamp would let NaN through, as every comparison with it is false.
    if (std::isnan(v)) return min_;
    return std::clamp(v, min_, std::max(min_, max_));
}

void Slider::SetValue(double v, bool) {
    value_ = Clamp(v);
}

void Slider::SetMinimumValue(double v) {
    min_ = v;
    // The other bound is pushed along: minimum 5 on a range of 0 to 1 gives 5 to 5, and the value
    // becomes 5.
    if (max_ < min_) max_ = min_;
    value_ = Clamp(value_);
}

void Slider::SetMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    value_ = Clamp(value_);
}

void Slider::Slide(double v, bool release) {
    if (!Enabled()) return;
    auto self = weak_from_this().lock();
    SendActions(kTouchDown);
    value_ = Clamp(v);
    SendActions(kValueChanged);
    if (release) SendActions(kTouchUpInside);
}

void Slider::Tap(Point p) {
    const double w = Frame().width;
    const double f = w > 0 ? std::clamp(p.x / w, 0.0, 1.0) : 0;
    Slide(min_ + f * (max_ - min_), true);
}

void Slider::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["value"] = value_;
    d["minimumValue"] = min_;
    d["maximumValue"] = max_;
}

}  // namespace platform
