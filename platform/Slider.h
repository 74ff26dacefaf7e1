// A horizontal slider: a value between a minimum and a maximum that a
// person drags with the thumb. Dragging sends value-changed actions as the
// value moves; lifting the finger over the slider sends touch-up-inside
// (a screen that seeks acts on the release). The control endpoint moves it
// with POST /slide {"id", "value", "release"}. Main thread.
#pragma once

#include "platform/Views.h"

namespace platform {

class Slider : public Control {
public:
    explicit Slider(Rect frame = {}) : Control(frame) {}
    const char* Kind() const override { return "Slider"; }
    double Value() const { return value_; }
    // Kept within the bounds; no actions are sent.
    void SetValue(double v, bool animated = false);
    double MinimumValue() const { return min_; }
    double MaximumValue() const { return max_; }
    void SetMinimumValue(double v);
    void SetMaximumValue(double v);
    // A person drags the thumb to |v| (kept within the bounds): value
    // changed; with |release| the finger then lifts over the slider.
    void Slide(double v, bool release);
    // A tap moves the thumb to the tapped place and releases it there.
    void Tap(Point p) override;
    bool TracksTouches() const override { return false; }
    void Describe(PValue::Dict& d) const override;

private:
    double Clamp(double v) const;
    double value_ = 0, min_ = 0, max_ = 1;
};

}  // namespace platform
