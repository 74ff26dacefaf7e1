/*
 * Computes library time as a base plus the real time since that base multiplied by the speed.
 * Changing the speed moves the base under the same lock that NowMs takes, so time does not jump.
 */
#include "sdk/net/nat/NatClock.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace NatClock {
namespace {

using Steady = std::chrono::steady_clock;

struct State {
    std::mutex lock;
    Steady::time_point realBase = Steady::now();
    double baseMs = 0;  // library time at realBase
    std::atomic<double> speed{1.0};
};

State& S() {
    static State* s = new State;  // outlives every thread that may still read the clock at exit
    return *s;
}

}  // namespace

uint64_t NowMs() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    double realMs = std::chrono::duration<double, std::milli>(Steady::now() - s.realBase).count();
    return static_cast<uint64_t>(s.baseMs + realMs * s.speed.load()) + 1000000;
}

void SetSpeed(double factor) {
    // Written as a negation so that NaN is refused as well.
    if (!(factor > 0)) return;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Steady::time_point now = Steady::now();
    double realMs = std::chrono::duration<double, std::milli>(now - s.realBase).count();
    // Elapsed time must be added at the old speed first: after 10000 ms at 1, speed 10 makes the
    // next 50 real ms count as 500.
    s.baseMs += realMs * s.speed.load();
    s.realBase = now;
    s.speed.store(factor);
}

double Speed() {
    return S().speed.load();
}

std::chrono::nanoseconds ToReal(int64_t ms) {
    if (ms <= 0) return std::chrono::nanoseconds(0);
    // 1000 ms at speed 10 gives 100 real ms.
    double ns = static_cast<double>(ms) * 1e6 / S().speed.load();
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

void SleepMs(int64_t ms) {
    std::this_thread::sleep_for(ToReal(ms));
}

}  // namespace NatClock
