// The phone's random source for screens (what arc4random gives them):
// uniformly distributed 32-bit values. It starts from an unpredictable
// seed; tests seed it to get the same values again. Any thread.
#pragma once

#include <cstdint>

namespace platform {

class Random {
public:
    // The next value of the process-wide source.
    static uint32_t Next();
    // From now on the source gives the values of |seed|.
    static void Seed(uint64_t seed);
};

}  // namespace platform
