#include "sdk/runtime/XClock.h"

#include <sys/time.h>

#include <atomic>
#include <thread>

namespace XClock {
namespace {

using Steady = std::chrono::steady_clock;

// The clock's base point and speed. Readers take no lock: a version counter
// that is odd while a speed change is written makes them read again.
struct State {
    std::mutex writer;
    std::atomic<uint64_t> version{0};
    std::atomic<int64_t> realBaseNs{Steady::now().time_since_epoch().count()};
    std::atomic<double> sdkBaseMs{0};  // SDK time at realBaseNs
    std::atomic<double> speed{1.0};
};

State& S() {
    static State* s = new State;  // never destroyed: read by threads during exit
    return *s;
}

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

}  // namespace

uint64_t NowMs() {
    State& s = S();
    for (;;) {
        uint64_t v1 = s.version.load(std::memory_order_acquire);
        if (v1 & 1) continue;
        int64_t base = s.realBaseNs.load(std::memory_order_acquire);
        double sdkBase = s.sdkBaseMs.load(std::memory_order_acquire);
        double speed = s.speed.load(std::memory_order_acquire);
        // Read the real time inside the window: a writer takes its own base
        // after marking the change, so no reader gets ahead of the new base.
        int64_t nowNs = SteadyNs();
        if (s.version.load(std::memory_order_acquire) != v1) continue;
        double realMs = static_cast<double>(nowNs - base) / 1e6;
        // Start the clock well above 0 so that "time since 0" never looks recent.
        return static_cast<uint64_t>(sdkBase + realMs * speed) + 1000000;
    }
}

namespace {
std::atomic<int64_t> g_wallShiftMs{0};
std::atomic<void (*)()> g_speedHook{nullptr};
}  // namespace

uint64_t WallMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000 +
           static_cast<uint64_t>(g_wallShiftMs.load(std::memory_order_relaxed));
}

void ShiftWallMs(int64_t ms) {
    g_wallShiftMs.fetch_add(ms, std::memory_order_relaxed);
}

void SetSpeed(double factor) {
    if (!(factor > 0)) return;
    {
        State& s = S();
        std::lock_guard<std::mutex> g(s.writer);
        s.version.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
        int64_t now = SteadyNs();
        double realMs = static_cast<double>(now - s.realBaseNs.load()) / 1e6;
        double sdkNow = s.sdkBaseMs.load() + realMs * s.speed.load();
        s.realBaseNs.store(now, std::memory_order_release);
        s.sdkBaseMs.store(sdkNow, std::memory_order_release);
        s.speed.store(factor, std::memory_order_release);
        s.version.fetch_add(1, std::memory_order_acq_rel);  // even again
    }
    if (void (*hook)() = g_speedHook.load(std::memory_order_acquire)) hook();
}

void SetSpeedChangeHook(void (*hook)()) {
    g_speedHook.store(hook, std::memory_order_release);
}

double Speed() {
    return S().speed.load();
}

std::chrono::nanoseconds ToReal(int64_t ms) {
    if (ms <= 0) return std::chrono::nanoseconds(0);
    double ns = static_cast<double>(ms) * 1e6 / S().speed.load();
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

void SleepMs(int64_t ms) {
    std::this_thread::sleep_for(ToReal(ms));
}

}  // namespace XClock
