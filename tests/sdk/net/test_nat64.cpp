// NAT64 synthesis, in a private network namespace: the namespace's loopback
// carries the NAT64 form of a documentation address, so the first connect to
// the IPv4 literal must arrive there over IPv6; once an IPv4 connect has
// worked, IPv4 literals are connected directly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "sdk/net/NetSocket.h"

namespace {

int Listen(int family, const char* addr, int port) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(uint16_t(port));
        inet_pton(AF_INET6, addr, &sa.sin6_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, addr, &sa.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
    }
    listen(fd, 4);
    return fd;
}

int PeerFamily(int s) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len);
    return ss.ss_family;
}

}  // namespace

TEST(Nat64, TriedFirstUntilAnIPv4ConnectWorked) {
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace here";
    ASSERT_EQ(system("ip link set lo up && ip addr add 64:ff9b::c633:6407/128 dev lo nodad && "
                     "ip addr add 198.51.100.7/32 dev lo && ip addr add 198.51.100.8/32 dev lo"),
              0);
    ASSERT_FALSE(SKT_IPv4Connected());
    const int port = 34567;
    int v6 = Listen(AF_INET6, "64:ff9b::c633:6407", port);
    ASSERT_GE(v6, 0);

    // 1. NAT64 form first.
    int s = SKT_Connect("198.51.100.7", port, 3000);
    ASSERT_GE(s, 0);
    EXPECT_EQ(PeerFamily(s), AF_INET6);
    EXPECT_FALSE(SKT_IPv4Connected());
    close(s);

    // 2. No NAT64 listener for .8: the direct IPv4 connect follows and works.
    int v4 = Listen(AF_INET, "198.51.100.8", port);
    ASSERT_GE(v4, 0);
    s = SKT_Connect("198.51.100.8", port, 3000);
    ASSERT_GE(s, 0);
    EXPECT_EQ(PeerFamily(s), AF_INET);
    EXPECT_TRUE(SKT_IPv4Connected());
    close(s);

    // 3. From now on IPv4 literals go direct, although the NAT64 form is there.
    int v4b = Listen(AF_INET, "198.51.100.7", port);
    ASSERT_GE(v4b, 0);
    s = SKT_Connect("198.51.100.7", port, 3000);
    ASSERT_GE(s, 0);
    EXPECT_EQ(PeerFamily(s), AF_INET);
    close(s);
    close(v6);
    close(v4);
    close(v4b);
}
