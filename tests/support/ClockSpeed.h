// Runs a clock faster for a test's scope: the SDK clock (ClockSpeed) or any
// clock with a SetSpeed(double) function, such as the NAT library's
// (ClockSpeedOf<&NatClock::SetSpeed>).
#pragma once

#include <cstdint>

#include "sdk/runtime/XClock.h"
#include "support/Wait.h"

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

// Brings the SDK clock to |at| and holds it slowed there for a scope, for a
// step that must happen at an exact SDK time on a busy machine (the release
// of an answer a peer holds, just inside or just outside a time-out). The
// clock runs at its speed until |approachMs| before |at|, then ten times
// slower; from |at| to the end of the scope a delay of the machine of 300 ms
// costs the SDK 30 ms. Reached() is false when the clock did not get to |at|
// within the bound.
class SlowedAt {
public:
    explicit SlowedAt(uint64_t at, uint64_t approachMs = 300) : m_before(XClock::Speed()) {
        m_reached = WaitUntil([&] { return XClock::NowMs() + approachMs >= at; }, 60000);
        XClock::SetSpeed(m_before / 10);
        m_reached = m_reached && WaitUntil([&] { return XClock::NowMs() >= at; }, 60000);
    }
    ~SlowedAt() { XClock::SetSpeed(m_before); }
    SlowedAt(const SlowedAt&) = delete;
    SlowedAt& operator=(const SlowedAt&) = delete;
    bool Reached() const { return m_reached; }

private:
    double m_before;
    bool m_reached = false;
};

}  // namespace support
