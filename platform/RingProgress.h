// Two ring-shaped progress views: CircularProgressView moves to a fraction
// (0-1), with or without an animation; RingProgressView adds the colours of
// the filled arc and of the track under it. Both draw nothing of their own
// here: the view-tree dump carries the fraction and the colours, which the
// control page draws. Main thread.
#pragma once

#include "platform/Views.h"

namespace platform {

class CircularProgressView : public View {
public:
    explicit CircularProgressView(Rect frame = {}) : View(frame) { SetUserInteractionEnabled(false); }
    const char* Kind() const override { return "RingProgress"; }
    double Progress() const { return progress_; }
    // Clamped to 0-1. |animated| only tells the page to sweep to it.
    void SetProgress(double fraction, bool animated = false);
    bool Animated() const { return animated_; }
    void Describe(PValue::Dict& d) const override;

private:
    double progress_ = 0;
    bool animated_ = false;
};

class RingProgressView : public CircularProgressView {
public:
    explicit RingProgressView(Rect frame = {}) : CircularProgressView(frame) {}
    Color ProgressColor() const { return fill_; }
    void SetProgressColor(Color c) { fill_ = c; }
    Color TrackColor() const { return track_; }
    void SetTrackColor(Color c) { track_ = c; }
    void Describe(PValue::Dict& d) const override;

private:
    Color fill_ = Color::RGB(0, 122, 255);
    Color track_ = Color::Gray(0.9);
};

}  // namespace platform
