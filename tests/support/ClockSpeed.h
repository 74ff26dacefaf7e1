// Runs a clock faster for a test's scope: the SDK clock (ClockSpeed) or any
// clock with a SetSpeed(double) function, such as the NAT library's
// (ClockSpeedOf<&NatClock::SetSpeed>).
#pragma once

#include "sdk/runtime/XClock.h"

namespace support {

// Sets the speed factor now and back to 1 at the end of the scope. The
// runtime's timers follow a change of the SDK clock at once; any other wait
// already measured at the old speed keeps its real length.
template <void (*SetSpeed)(double)>
class ClockSpeedOf {
public:
    explicit ClockSpeedOf(double factor) { SetSpeed(factor); }
    ~ClockSpeedOf() { SetSpeed(1.0); }
    ClockSpeedOf(const ClockSpeedOf&) = delete;
    ClockSpeedOf& operator=(const ClockSpeedOf&) = delete;
};

using ClockSpeed = ClockSpeedOf<&XClock::SetSpeed>;

// Runs the SDK clock at least |factor| times as fast as real time for a
// scope, then at the speed it had before (a faster speed a test set stays).
class ClockAtLeast {
public:
    explicit ClockAtLeast(double factor) : m_before(XClock::Speed()) {
        if (factor > m_before) XClock::SetSpeed(factor);
    }
    ~ClockAtLeast() {
        if (XClock::Speed() != m_before) XClock::SetSpeed(m_before);
    }
    ClockAtLeast(const ClockAtLeast&) = delete;
    ClockAtLeast& operator=(const ClockAtLeast&) = delete;

private:
    double m_before;
};

}  // namespace support
