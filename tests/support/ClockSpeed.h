// Runs the SDK clock faster for a test's scope.
#pragma once

#include "sdk/runtime/XClock.h"

namespace support {

// Sets the speed factor now and back to 1 at the end of the scope. Set it
// before starting the timers it should speed up.
class ClockSpeed {
public:
    explicit ClockSpeed(double factor) { XClock::SetSpeed(factor); }
    ~ClockSpeed() { XClock::SetSpeed(1.0); }
    ClockSpeed(const ClockSpeed&) = delete;
    ClockSpeed& operator=(const ClockSpeed&) = delete;
};

}  // namespace support
