// Monotonic millisecond clock of the NAT-traversal library.
//
// The library does not use the SDK runtime, so it keeps its own time source.
// Every wait, timer and time-out of the library reads it. Tests may run it
// faster than real time (a speed factor) so that the library's protocol timers
// pass in a fraction of the real time; in the application the factor is 1.
#pragma once

#include <chrono>
#include <cstdint>

namespace NatClock {

// Milliseconds of the library clock (monotonic, scaled by the speed factor).
// Starts well above 0 so that "time since 0" never looks recent.
uint64_t NowMs();

// The low 32 bits of NowMs(), the form the library's time stamps take.
inline uint32_t NowMs32() {
    return static_cast<uint32_t>(NowMs());
}

// Sets the speed factor (> 0). The clock stays continuous across changes.
void SetSpeed(double factor);
double Speed();

// Real duration that corresponds to |ms| milliseconds of the library clock.
std::chrono::nanoseconds ToReal(int64_t ms);

// Sleeps for |ms| milliseconds of the library clock.
void SleepMs(int64_t ms);

}  // namespace NatClock
