/*
 * The tests drive a UdpRelay with real sockets on loopback and check its counters against what
 * arrives. RunThrough sends numbered datagrams from one Sock through the relay to another, paced
 * by the relay's own received count, and hands back the numbers in order of arrival. The loss and
 * duplication tests judge that list together with the stats; the other two talk to the relay
 * directly. Totals are read after Stop, because the relay works on its own thread.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "peers/udprelay/UdpRelay.h"
#include "support/Wait.h"

namespace {

// One UDP end that owns its descriptor from constructor to destructor, so it must not be copied.
struct Sock {
    Sock() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left 0 and the system picks one; getsockname then fills addr, which the
        // relay needs as the address of this end.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &l);
    }
    ~Sock() { close(fd); }
    void Send(const sockaddr_in& to, uint32_t v) {
        sendto(fd, &v, sizeof v, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Every datagram that arrives until |quietMs| pass without one.
    std::vector<uint32_t> Drain(int quietMs) {
        std::vector<uint32_t> got;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, quietMs) == 1) {
            uint32_t v;
            if (recv(fd, &v, sizeof v, 0) == sizeof v) got.push_back(v);
        }
        return got;
    }
    int fd;
    sockaddr_in addr{};
};

// Sends 0..n-1 from a to b through a relay and returns what b received.
std::vector<uint32_t> RunThrough(const SRelayConfig& cfg, int n, SRelayStats* stats) {
    Sock a, b;
    UdpRelay relay(cfg);
    EXPECT_TRUE(relay.Start(a.addr, b.addr));
    // Sends in small windows, each taken by the relay before the next, and
    // reads b all along: no socket buffer overflows, however slow the relay
    // thread runs and however small the system's buffer limit.
    std::vector<uint32_t> got;
    pollfd p{b.fd, POLLIN, 0};
    // Only the first poll may wait |ms|. Once a datagram is there the wait drops to 0, so the rest
    // of the queue is emptied without blocking.
    auto readReady = [&](int ms) {
        while (poll(&p, 1, ms) == 1) {
            uint32_t v;
            if (recv(b.fd, &v, sizeof v, 0) == sizeof v) got.push_back(v);
            ms = 0;
        }
    };
    constexpr int kWindow = 32;
    for (int i = 0; i < n;) {
        for (int end = std::min(n, i + kWindow); i < end; ++i)
            a.Send(relay.Address(), static_cast<uint32_t>(i));
        EXPECT_TRUE(support::WaitUntil([&] {
            readReady(0);
            return relay.Stats().received == static_cast<uint64_t>(i);
        }));
    }
    // Then everything the relay sends on, a held-back datagram last.
    EXPECT_TRUE(support::WaitUntil([&] {
        readReady(0);
        const SRelayStats s = relay.Stats();
        // With 1000 received, 100 dropped and 90 duplicated the relay owes 990 datagrams; both its
        // counter and the list read here must reach that.
        return s.forwarded == s.received - s.dropped + s.duplicated && got.size() == s.forwarded;
    }));
    // Anything beyond the expected count would still turn up here and make the size checks of the
    // tests fail.
    for (uint32_t v : b.Drain(50)) got.push_back(v);
    relay.Stop();
    *stats = relay.Stats();
    return got;
}

TEST(UdpRelay, SeededLossIsRepeatableAndNearItsRate) {
    SRelayConfig cfg;
    cfg.seed = 99;
    cfg.lossRate = 0.2;
    SRelayStats s1, s2;
    auto r1 = RunThrough(cfg, 2000, &s1);
    auto r2 = RunThrough(cfg, 2000, &s2);
    // Sets are compared because only the choice of lost numbers is seeded, not the timing of
    // arrival.
    EXPECT_EQ(std::set<uint32_t>(r1.begin(), r1.end()), std::set<uint32_t>(r2.begin(), r2.end()));
    EXPECT_EQ(s1.dropped, s2.dropped);
    EXPECT_EQ(s1.received, 2000u);
    // 2000 datagrams at a rate of 0.2 give 400 on average with a standard deviation near 18, so 80
    // is a wide margin.
    EXPECT_NEAR(static_cast<double>(s1.dropped), 400.0, 80.0);
    EXPECT_EQ(r1.size() + s1.dropped, 2000u);
}

TEST(UdpRelay, DuplicatesAndReordersOnRequest) {
    SRelayConfig cfg;
    cfg.seed = 5;
    cfg.dupRate = 0.1;
    cfg.reorderRate = 0.1;
    cfg.reorderDelayUs = 20000;  // long enough for later datagrams to overtake
    SRelayStats st;
    auto got = RunThrough(cfg, 1000, &st);
    EXPECT_EQ(got.size(), 1000u + st.duplicated);
    EXPECT_GT(st.duplicated, 50u);
    int overtaken = 0;  // datagrams that arrive after a later one
    uint32_t highest = 0;
    for (uint32_t v : got) {
        // Arrivals 0, 2, 1, 3 count one overtaken datagram, the 1. A duplicate that comes late
        // counts too.
        if (v < highest) ++overtaken;
        highest = std::max(highest, v);
    }
    EXPECT_GT(overtaken, 20);
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), 1000u);
}

TEST(UdpRelay, ForwardsBothWaysAndIgnoresStrangers) {
    Sock a, b, stranger;
    UdpRelay relay(SRelayConfig{});
    ASSERT_TRUE(relay.Start(a.addr, b.addr));
    a.Send(relay.Address(), 1);
    b.Send(relay.Address(), 2);
    stranger.Send(relay.Address(), 3);
    EXPECT_EQ(b.Drain(200), std::vector<uint32_t>{1});
    EXPECT_EQ(a.Drain(200), std::vector<uint32_t>{2});
    EXPECT_TRUE(stranger.Drain(50).empty());
    relay.Stop();
    EXPECT_EQ(relay.Stats().foreign, 1u);
}

TEST(UdpRelay, RefusesEndsOutsideLoopback) {
    sockaddr_in lo{}, out{};
    lo.sin_family = out.sin_family = AF_INET;
    lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    inet_pton(AF_INET, "192.0.2.1", &out.sin_addr);
    UdpRelay relay(SRelayConfig{});
    EXPECT_FALSE(relay.Start(lo, out));
}

}  // namespace
