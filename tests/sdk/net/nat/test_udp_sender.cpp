/*
 * Runs a UDP socket wrapper and its IPv4 address helper against real sockets. Port 0 lets the
 * system pick a free port, which the tests read back with GetLocalPort and then use as a
 * destination or bind a second time. A failed setup shows as IsInit 0 and socket -1, and sending
 * or receiving then returns -1.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>

#include "sdk/net/nat/CUdpSender.h"

namespace {

TEST(NatUdpSender, AnyPortIsReportedAndEmptyReceiveReturnsAtOnce) {
    CUdpSender s(0);
    ASSERT_EQ(s.IsInit(), 1);
    EXPECT_GE(s.GetSocket(), 0);
    EXPECT_GT(s.GetLocalPort(), 0);
    char buf[16];
    sockaddr_in from{};
    EXPECT_EQ(s.RecvFrom(buf, sizeof buf, &from), -1);  // non-blocking
}

TEST(NatUdpSender, DatagramsTravelOverLoopbackWithSenderAddress) {
    CUdpSender a(0), b(0);
    ASSERT_TRUE(a.IsInit() && b.IsInit());
    sockaddr_in to{};
    ASSERT_EQ(MakeSockAddr("127.0.0.1", b.GetLocalPort(), &to), 0);
    EXPECT_EQ(a.SendTo("hello", 5, to), 5);
    pollfd p{b.GetSocket(), POLLIN, 0};
    // RecvFrom does not block, so the test waits up to ten seconds for the datagram; an immediate
    // read could run ahead of delivery.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char buf[16] = {};
    sockaddr_in from{};
    ASSERT_EQ(b.RecvFrom(buf, sizeof buf, &from), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(ntohs(from.sin_port), a.GetLocalPort());
}

TEST(NatUdpSender, BusyPortIsReusedAndBadPortFails) {
    CUdpSender a(0);
    CUdpSender b(a.GetLocalPort());  // address re-use lets a second socket bind
    EXPECT_EQ(b.IsInit(), 1);
    CUdpSender bad(70000);
    EXPECT_EQ(bad.IsInit(), 0);
    EXPECT_EQ(bad.GetSocket(), -1);
    sockaddr_in to{};
    EXPECT_EQ(bad.SendTo("x", 1, to), -1);
    char c;
    EXPECT_EQ(bad.RecvFrom(&c, 1, nullptr), -1);
}

TEST(NatUdpSender, MakeSockAddrChecksItsInput) {
    sockaddr_in a{};
    EXPECT_EQ(MakeSockAddr("10.1.2.3", 8765, &a), 0);
    EXPECT_EQ(ntohs(a.sin_port), 8765);
    EXPECT_EQ(MakeSockAddr("10.1.2", 1, &a), -1);
    EXPECT_EQ(MakeSockAddr("host.example", 1, &a), -1);
    EXPECT_EQ(MakeSockAddr(nullptr, 1, &a), -1);
    EXPECT_EQ(MakeSockAddr("1.2.3.4", 65536, &a), -1);
}

}  // namespace
