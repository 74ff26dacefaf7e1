#include "sdk/runtime/XClock.h"

#include <sys/time.h>

#include <atomic>
#include <thread>

namespace XClock {
namespace {

using Steady = std::chrono::steady_clock;

struct State {
    std::mutex lock;
    Steady::time_point realBase = Steady::now();
    double sdkBaseMs = 0;  // SDK time at realBase
    std::atomic<double> speed{1.0};
};

State& S() {
    static State s;
    return s;
}

}  // namespace

uint64_t NowMs() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    double realMs = std::chrono::duration<double, std::milli>(Steady::now() - s.realBase).count();
    // Start the clock well above 0 so that "time since 0" never looks recent.
    return static_cast<uint64_t>(s.sdkBaseMs + realMs * s.speed.load()) + 1000000;
}

uint64_t WallMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

void SetSpeed(double factor) {
    if (!(factor > 0)) return;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Steady::time_point now = Steady::now();
    double realMs = std::chrono::duration<double, std::milli>(now - s.realBase).count();
    s.sdkBaseMs += realMs * s.speed.load();
    s.realBase = now;
    s.speed.store(factor);
}

double Speed() { return S().speed.load(); }

std::chrono::nanoseconds ToReal(int64_t ms) {
    if (ms <= 0) return std::chrono::nanoseconds(0);
    double ns = static_cast<double>(ms) * 1e6 / S().speed.load();
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

void SleepMs(int64_t ms) { std::this_thread::sleep_for(ToReal(ms)); }

}  // namespace XClock
