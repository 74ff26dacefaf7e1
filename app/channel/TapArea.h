// TapArea: a plain view whose taps run an action. Asked for two taps, only
// the second of two taps within kDoubleTapMs runs it (a slower second tap
// counts as a first one again). Main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Views.h"

class TapArea : public platform::View {
public:
    static constexpr int64_t kDoubleTapMs = 350;

    TapArea(platform::Rect frame, int taps, std::function<void()> onTap);
    void Tap(platform::Point) override;

private:
    int taps_;
    std::function<void()> onTap_;
    int64_t last_ = -1;  // the time of an unanswered first tap, or -1
};
