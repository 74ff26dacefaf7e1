// The recording counter of the camera page: it ticks on the main loop's
// manual clock, starts at 1 at once and stops keeping its last text.
#include <gtest/gtest.h>

#include "api_test_util.h"
#include "app/smart/SmartRecordCounter.h"

namespace {

TEST(RecordCounterTest, TicksOnTheMainLoopAndStopsKeepingItsText) {
    api_test::PlatformScope main;
    SmartRecordCounter counter;
    EXPECT_FALSE(counter.Running());
    counter.Begin();
    EXPECT_TRUE(counter.Running());
    EXPECT_EQ(counter.Label()->Text(), "00:01");  // fired at once
    main.Clock().Advance(58000);
    EXPECT_EQ(counter.Label()->Text(), "00:59");
    main.Clock().Advance(1000);
    EXPECT_EQ(counter.Label()->Text(), "01:00");
    EXPECT_EQ(counter.Seconds(), 60);
    counter.End();
    EXPECT_FALSE(counter.Running());
    main.Clock().Advance(5000);
    EXPECT_EQ(counter.Label()->Text(), "01:00");
    EXPECT_EQ(counter.Seconds(), 0);
    // Begun again, it counts from the start.
    counter.Begin();
    main.Clock().Advance(1000);
    EXPECT_EQ(counter.Label()->Text(), "00:02");
}

// A counter that goes while running leaves no tick behind.
TEST(RecordCounterTest, ACounterGoneWhileRunningLeavesNoTick) {
    api_test::PlatformScope main;
    auto counter = std::make_unique<SmartRecordCounter>();
    counter->Begin();
    counter.reset();
    main.Clock().Advance(3000);
    main.RunUntilIdle();
}

}  // namespace
