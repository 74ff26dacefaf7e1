/*
 * Checks that the scaled clock never steps back, in one thread or across concurrent readers, while
 * its speed changes, and that real waits shrink by the speed factor.
 */
#include <gtest/gtest.h>

#include "sdk/runtime/XClock.h"
#include "support/ClockSpeed.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Clock, IsMonotonicAcrossSpeedChanges) {
    uint64_t a = XClock::NowMs();
    {
        support::ClockSpeed fast(100.0);
        uint64_t b = XClock::NowMs();
        EXPECT_GE(b, a);
        XClock::SleepMs(2000);  // 20 ms of real time
        uint64_t c = XClock::NowMs();
        EXPECT_GE(c - b, 2000u);
    }
    EXPECT_GE(XClock::NowMs(), a + 2000);
}

TEST(Clock, ScaledWaitMapsToShortRealWait) {
    support::ClockSpeed fast(1000.0);
    // At speed 1000, 30000 ms becomes 30 ms; a negative wait is clamped to zero.
    EXPECT_EQ(XClock::ToReal(30000), std::chrono::milliseconds(30));
    EXPECT_EQ(XClock::ToReal(-5), std::chrono::nanoseconds(0));
}

TEST(Clock, ReadersNeverSeeTimeGoBackWhileTheSpeedChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            uint64_t last = XClock::NowMs();
            while (!stop.load()) {
                uint64_t now = XClock::NowMs();
                // Each reader compares only its own successive readings, so no order between
                // threads is assumed.
                if (now < last) backwards.fetch_add(1);
                last = now;
            }
        });
    }
    // The last pass (i = 1999) leaves the speed at 50, hence the reset below.
    for (int i = 0; i < 2000; ++i) XClock::SetSpeed(i % 2 ? 50.0 : 1.0);
    stop = true;
    for (auto& t : readers) t.join();
    XClock::SetSpeed(1.0);
    EXPECT_EQ(backwards.load(), 0);
}

}  // namespace
