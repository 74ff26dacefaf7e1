#include <gtest/gtest.h>

#include "sdk/runtime/XClock.h"

namespace {

struct SpeedGuard {
    explicit SpeedGuard(double f) { XClock::SetSpeed(f); }
    ~SpeedGuard() { XClock::SetSpeed(1.0); }
};

TEST(Clock, IsMonotonicAcrossSpeedChanges) {
    uint64_t a = XClock::NowMs();
    {
        SpeedGuard fast(100.0);
        uint64_t b = XClock::NowMs();
        EXPECT_GE(b, a);
        XClock::SleepMs(2000);  // 20 ms of real time
        uint64_t c = XClock::NowMs();
        EXPECT_GE(c - b, 2000u);
    }
    EXPECT_GE(XClock::NowMs(), a + 2000);
}

TEST(Clock, ScaledWaitMapsToShortRealWait) {
    SpeedGuard fast(1000.0);
    EXPECT_EQ(XClock::ToReal(30000), std::chrono::milliseconds(30));
    EXPECT_EQ(XClock::ToReal(-5), std::chrono::nanoseconds(0));
}

}  // namespace
