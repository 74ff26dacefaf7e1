/*
 * Draws 32-bit values from one mutex-guarded Mersenne Twister, made on first use and seeded from
 * the system's random device.
 */
#include "platform/Random.h"

#include <mutex>
#include <random>

namespace platform {

namespace {

struct Source {
    std::mutex m;
    std::mt19937 engine{std::random_device{}()};
};

Source& Shared() {
    static Source s;
    return s;
}

}  // namespace

uint32_t Random::Next() {
    Source& s = Shared();
    std::lock_guard<std::mutex> g(s.m);
    return static_cast<uint32_t>(s.engine());
}

void Random::Seed(uint64_t seed) {
    Source& s = Shared();
    std::lock_guard<std::mutex> g(s.m);
    // Both halves of the seed count: 1 gives the words {1, 0}, 0x100000001 gives {1, 1}.
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
    s.engine.seed(seq);
}

}  // namespace platform
