// Long presses: a view that answers them, and the delivery of one press.
// Only the beginning of a press is delivered; a press is one event.
// Main thread.
#pragma once

#include <cstdint>

#include "platform/Views.h"

namespace platform {

// How long a finger rests (without moving past a tap's distance) before
// the touch becomes a long press (platform/Gestures.h delivers it).
constexpr int64_t kLongPressMs = 1000;

class LongPressTarget {
public:
    virtual ~LongPressTarget() = default;
    // A long press began at |p| (this view's coordinates).
    virtual void LongPressBegan(Point p) = 0;
};

// The view hit at |windowPoint| in the key window, or the nearest of its
// superviews, that is a LongPressTarget gets the press. Returns it (held:
// the press may have closed its screen), or null when nothing there answers
// long presses.
std::shared_ptr<View> DeliverLongPress(Point windowPoint);

}  // namespace platform
