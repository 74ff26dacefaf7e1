// The SDK's one time source.
//
// Every wait, timer and time-out of the SDK reads this clock. It is monotonic
// and counts milliseconds. Tests may run it faster than real time (a speed
// factor) so that protocol timers of 10-30 s elapse in a fraction of a second;
// in the application the factor is always 1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace XClock {

// Milliseconds of the SDK clock (monotonic, scaled by the speed factor).
uint64_t NowMs();

// Wall-clock milliseconds since the epoch (seconds * 1000 + microseconds / 1000),
// for time stamps and calendar times only; never for waits.
uint64_t WallMs();

// Moves the wall clock |ms| forward (negative: back) from now on, for the
// whole process; tests age files and records with it. Never for waits.
void ShiftWallMs(int64_t ms);

// Sets the speed factor (> 0). The clock stays continuous across changes,
// and the timer thread measures its sleep again at the new speed, so a
// timer already running follows a change.
void SetSpeed(double factor);
// Called after every change of the speed (on the thread that changed it):
// the timer thread's wake-up, installed by the timer. Null: none.
void SetSpeedChangeHook(void (*hook)());
double Speed();

// Real duration that corresponds to |ms| milliseconds of the SDK clock.
std::chrono::nanoseconds ToReal(int64_t ms);

// Sleeps for |ms| milliseconds of the SDK clock.
void SleepMs(int64_t ms);

// Waits on |cv| for at most |ms| milliseconds of the SDK clock or until |pred|
// holds; returns pred().
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms, Pred pred) {
    return cv.wait_for(lock, ToReal(ms), pred);
}

}  // namespace XClock
