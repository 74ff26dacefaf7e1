// The file-name stamp: local time, a blank and a counter of the whole run
// that is advanced before each use (1 ... 97, then 0).
#include "ShellFixture.h"
#include "app/shell/common/FilePaths.h"

namespace {

class Stamp : public shell_test::ShellTest {};

TEST_F(Stamp, CounterRunsOneToNinetySevenThenZero) {
    const std::string head = "2016-05-04 10_20_30 ";
    // Every call of this run lands in the same second: the counter alone
    // tells the names apart.
    for (int call = 1; call <= 100; ++call)
        ASSERT_EQ(DealInternet::getSystemTimeString(), head + std::to_string(call % 98)) << "call " << call;
    clock_->Advance(61000);
    EXPECT_EQ(DealInternet::getSystemTimeString(), "2016-05-04 10_21_31 3");
}

}  // namespace
