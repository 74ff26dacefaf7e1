// Reliable UDP end to end: two ends on loopback, driven by the event I/O
// thread, talking through the seeded lossy relay.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "peers/udprelay/UdpRelay.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/RudpLink.h"  // the harness under tests/

namespace {

using rudptest::Endpoint;

// The library clock runs this much faster than real time, so that
// retransmission time-outs of 500..3000 ms pass in a few milliseconds.
constexpr double kSpeed = 40.0;

// The bytes depend only on the index and size, so the receiver can rebuild the expected message
// without sharing a buffer with the sender. The multiplier is odd, so different indexes give
// different seeds; index 0 gives seed 1.
std::vector<uint8_t> Content(uint32_t index, size_t size) {
    std::vector<uint8_t> v(size);
    std::mt19937 g(index * 2654435761u + 1);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
}

// Sizes 1..40992, spread evenly over their logarithm so that both tiny and
// maximal messages are common; the extremes are always included.
std::vector<size_t> Sizes(int n, uint32_t seed) {
    // Half of the draws fall below about 202, the square root of 40992. The same seed gives the
    // same sizes on each run.
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0.0, std::log(40992.0));
    std::vector<size_t> s;
    for (int i = 0; i < n; ++i)
        s.push_back(std::clamp<size_t>(static_cast<size_t>(std::exp(u(g))), 1, 40992));
    // The fixed places need n of at least 4 to stay distinct; with 1000 they are 0, 1, 500 and
    // 999. For n of 3, n / 2 would overwrite the second one.
    s[0] = 40992;
    s[1] = 1;
    s[n / 2] = 40992;
    s[n - 1] = 1;
    return s;
}

// Checks that messages arrive once each, in order, intact.
struct Checker {
    explicit Checker(std::vector<size_t> sizes) : sizes(std::move(sizes)) {}
    void OnMessage(const uint8_t* p, int len) {
        std::lock_guard<std::mutex> g(m);
        // This test must come first, because the branches after it read sizes[next].
        if (next >= sizes.size()) {
            error = "more messages than sent";
        } else if (static_cast<size_t>(len) != sizes[next]) {
            error = "message " + std::to_string(next) + " has " + std::to_string(len) + " bytes, not " +
                    std::to_string(sizes[next]);
        } else if (Content(static_cast<uint32_t>(next), sizes[next]) != std::vector<uint8_t>(p, p + len)) {
            error = "message " + std::to_string(next) + " corrupted";
        }
        // Advances after a bad message too, so the following ones are still compared with their
        // own index; a later fault then replaces the error text.
        ++next;
        cv.notify_all();
    }
    // Returns true on an error as well, so that a failed run does not sit out the whole bound. The
    // caller must therefore check error and next afterwards.
    bool WaitAll(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, bound, [&] { return next >= sizes.size() || !error.empty(); });
    }
    std::vector<size_t> sizes;
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0;
    std::string error;
};

SRelayConfig Lossy(uint64_t seed, double loss, double dup, double reorder, int delayMaxUs) {
    SRelayConfig cfg;
    cfg.seed = seed;
    cfg.lossRate = loss;
    cfg.dupRate = dup;
    cfg.reorderRate = reorder;
    cfg.delayMaxUs = delayMaxUs;
    // Longer than the 200 and 100 us the tests pass as the largest ordinary delay, so that a slice
    // held back is overtaken by later ones.
    cfg.reorderDelayUs = 600;
    return cfg;
}

// Starts the relay between the two ends and points each end at it.
bool Join(UdpRelay& relay, Endpoint& a, Endpoint& b) {
    // Both ends must be open first, because the relay needs their local addresses. Afterwards each
    // end knows just the relay's address, so neither can bypass it.
    if (!a.IsOpen() || !b.IsOpen() || !relay.Start(a.LocalAddr(), b.LocalAddr())) return false;
    a.Connect(relay.Address());
    b.Connect(relay.Address());
    return true;
}

// Sends the messages the checker expects, in order.
bool SendAll(Endpoint& from, const Checker& expect) {
    for (size_t i = 0; i < expect.sizes.size(); ++i) {
        auto msg = Content(static_cast<uint32_t>(i), expect.sizes[i]);
        if (!from.Send(msg.data(), static_cast<int>(msg.size()))) return false;
    }
    return true;
}

// The clock speed is shared by the whole process, so it goes back to 1.0 for the tests that
// follow.
class RudpLink : public testing::Test {
protected:
    void SetUp() override { NatClock::SetSpeed(kSpeed); }
    void TearDown() override { NatClock::SetSpeed(1.0); }
};

TEST_F(RudpLink, ThousandMessagesThroughLossReorderAndDuplicatesArriveOnceInOrderIntact) {
    const int kCount = 1000;
    // Declared before the endpoints and so destroyed after them; b's callback keeps a reference to
    // it.
    Checker check(Sizes(kCount, 11));
    Endpoint a(1000, [](const uint8_t*, int) {});
    Endpoint b(1000, [&](const uint8_t* p, int n) { check.OnMessage(p, n); });
    UdpRelay relay(Lossy(20240611, 0.10, 0.05, 0.10, 200));
    ASSERT_TRUE(Join(relay, a, b));
    ASSERT_TRUE(SendAll(a, check));
    ASSERT_TRUE(check.WaitAll(std::chrono::seconds(120))) << "delivered " << check.next;
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.next, static_cast<size_t>(kCount));
    EXPECT_EQ(a.ShortPuts(), 0);
    // Delivery may be complete while the last acknowledgements are still lost or delayed, so the
    // sender is waited for separately.
    EXPECT_TRUE(a.WaitAllAcked());

    a.Close();
    b.Close();
    relay.Stop();
    SRelayStats st = relay.Stats();
    // Without these three checks the test could pass over a relay that disturbed nothing.
    EXPECT_GT(st.dropped, 0u);
    EXPECT_GT(st.duplicated, 0u);
    EXPECT_GT(st.reordered, 0u);
    int timeout = a.SendSide().GetAckTimeout();
    EXPECT_GE(timeout, 500);
    EXPECT_LE(timeout, 3000);
    std::printf(
        "relay: received %llu dropped %llu duplicated %llu reordered %llu; slices sent %llu; timeout %d\n",
        static_cast<unsigned long long>(st.received), static_cast<unsigned long long>(st.dropped),
        static_cast<unsigned long long>(st.duplicated), static_cast<unsigned long long>(st.reordered),
        static_cast<unsigned long long>(a.SlicesSent()), timeout);
}

TEST_F(RudpLink, BothDirectionsAtOnce) {
    const int kCount = 150;
    Checker toB(Sizes(kCount, 5)), toA(Sizes(kCount, 6));
    Endpoint a(1000, [&](const uint8_t* p, int n) { toA.OnMessage(p, n); });
    Endpoint b(1000, [&](const uint8_t* p, int n) { toB.OnMessage(p, n); });
    UdpRelay relay(Lossy(7, 0.05, 0.02, 0.05, 100));
    ASSERT_TRUE(Join(relay, a, b));
    bool backOk = false;
    // The flag is written by the thread and read after join, so it needs no lock.
    std::thread tb([&] { backOk = SendAll(b, toA); });
    // EXPECT instead of ASSERT: leaving the test here with the thread still joinable would end the
    // process in std::terminate.
    EXPECT_TRUE(SendAll(a, toB));
    tb.join();
    EXPECT_TRUE(backOk);
    ASSERT_TRUE(toB.WaitAll(std::chrono::seconds(120)));
    ASSERT_TRUE(toA.WaitAll(std::chrono::seconds(120)));
    EXPECT_EQ(toB.error, "");
    EXPECT_EQ(toA.error, "");
    EXPECT_EQ(toB.next, static_cast<size_t>(kCount));
    EXPECT_EQ(toA.next, static_cast<size_t>(kCount));
    a.Close();
    b.Close();
}

TEST_F(RudpLink, OverlongMessageIsRefused) {
    Endpoint a(1000, [](const uint8_t*, int) {});
    // One byte above the largest message. The endpoint has no peer, as the length alone must lead
    // to -1.
    std::vector<uint8_t> big(40993);
    EXPECT_EQ(a.TrySend(big.data(), 40993), -1);
}

}  // namespace
