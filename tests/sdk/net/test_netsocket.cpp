// Socket helpers over loopback: address classes, connect, time-outs, refused
// ports, send and receive, the asynchronous connect's message.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "net_test_util.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XClock.h"

using namespace net_test;

namespace {

// Exercises the socket helpers against real loopback sockets, with the test playing the listening
// side through plain accept, recv and send. The helpers take the descriptor by address, so the
// tests look both at the return value and at whether the caller's variable was set to -1. Elapsed
// real time is checked where an early or a late return would otherwise go unnoticed. InitXBase
// runs once before the first test, and the asynchronous case receives its results as messages to a
// recorder object.
class NetSocket : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
};

// Measures on the steady clock, not XClock, so the result stays in real milliseconds while a test
// speeds the SDK clock up.
int64_t RealMsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
        .count();
}

}  // namespace

TEST_F(NetSocket, AddressClasses) {
    struct {
        const char* addr;
        int cls;
    } cases[] = {
        {nullptr, 0},      {"1.2.3.4", 1},   {"255.255.255.255", 1}, {"198.51.100.7", 1}, {"10.0.0.1", 3},
        {"0.1.2.3", 3},    {"1.2.3.256", 3}, {"1.2.3", 3},           {"1.2.3.4.5", 3},    {"::1", 2},
        {"64:ff9b::1", 2}, {"", 3},          {"device.example", 3},  {"1.2.3.4a", 3},     {"127.0.0.1", 3},
    };
    for (auto& c : cases) EXPECT_EQ(SKT_GetAddrType(c.addr), c.cls) << (c.addr ? c.addr : "null");
}

TEST_F(NetSocket, Nat64Text) {
    char out[64];
    ASSERT_TRUE(SKT_MakeNAT64Addr("198.51.100.7", out, sizeof out));
    // The four bytes are written as two hex groups: 198.51 is c6 33 and 100.7 is 64 07. The
    // refused inputs below are both of class 3.
    EXPECT_STREQ(out, "64:ff9b::c633:6407");
    EXPECT_FALSE(SKT_MakeNAT64Addr("10.0.0.1", out, sizeof out));
    EXPECT_FALSE(SKT_MakeNAT64Addr("host", out, sizeof out));
}

TEST_F(NetSocket, ConnectSendRecv) {
    int port;
    int lfd = ListenLoopback(&port);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        int s = SKT_Connect(host, port, 2000);
        ASSERT_GE(s, 0) << host;
        int peer = accept(lfd, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        // Nothing there yet: 0 at once.
        char buf[16];
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(SKT_Recv(&s, buf, sizeof buf, 0), 0);
        EXPECT_LT(RealMsSince(t0), 200);
        // Success is 0, not the number of bytes sent; SKT_Recv below does return a count.
        EXPECT_EQ(SKT_Send(&s, "hello", 5, 1000), 0);
        EXPECT_EQ(SKT_Send(&s, "x", 0, 1000), 0);  // length 0: nothing sent
        char got[8] = {};
        ASSERT_EQ(recv(peer, got, 5, MSG_WAITALL), 5);
        EXPECT_STREQ(got, "hello");
        ASSERT_EQ(send(peer, "abc", 3, 0), 3);
        int n = SKT_Recv(&s, buf, sizeof buf, 2000);
        EXPECT_EQ(n, 3);
        // The peer closes: -1 and the caller's variable becomes -1.
        close(peer);
        // An orderly close gives -1, which keeps it apart from the 0 that means no data yet.
        EXPECT_EQ(SKT_Recv(&s, buf, sizeof buf, 2000), -1);
        EXPECT_EQ(s, -1);
    }
    close(lfd);
}

TEST_F(NetSocket, SendWithoutTimeFailsAndCloses) {
    int port;
    int lfd = ListenLoopback(&port);
    int s = SKT_Connect("127.0.0.1", port, 2000);
    ASSERT_GE(s, 0);
    // A time-out of 0 fails even on a fresh connection, whereas SKT_Recv accepts 0 as a single
    // look.
    EXPECT_EQ(SKT_Send(&s, "abc", 3, 0), -1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(SKT_Send(&s, "abc", 3, 100), -1);  // no socket
    EXPECT_EQ(SKT_Close(&s), -1);
    close(lfd);
}

TEST_F(NetSocket, RefusedPort) {
    int holder;
    int port = ClosedPort(&holder);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SKT_Connect("127.0.0.1", port, 5000), -1);
    // The refusal has to end the call well before its 5000 ms time-out.
    EXPECT_LT(RealMsSince(t0), 2000);
    close(holder);
}

// A peer whose accept queue is full drops new connection requests, so the
// connect can only end by its time-out. The time-out is on the SDK clock,
// here running ten times faster than real time.
TEST_F(NetSocket, ConnectKeepsToTheCallersTimeOut) {
    int port;
    int lfd = ListenLoopback(&port, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that a filler whose request is dropped does not hang the test. The
        // fillers stay open until the measured connect is over, to keep the queue full.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(f);
    }
    XClock::SetSpeed(10);
    auto t0 = std::chrono::steady_clock::now();
    int s = SKT_Connect("127.0.0.1", port, 3000);
    int64_t took = RealMsSince(t0);
    XClock::SetSpeed(1);
    EXPECT_EQ(s, -1);
    // 3000 ms at speed 10 is about 300 ms of real time. The lower bound rules out an immediate
    // failure, the upper one a wait that counted 3000 real milliseconds.
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 2500);
    for (int f : fillers) close(f);
    close(lfd);
}

TEST_F(NetSocket, AsyncConnectPostsMessageTwo) {
    int port;
    int lfd = ListenLoopback(&port);
    auto* sink = new CRecorder();
    int h = sink->GetHandle();
    EXPECT_EQ(SKT_ConnectAsyn(h, "127.0.0.1", port, 77, 808, 2000), 1);
    SGot got;
    ASSERT_TRUE(sink->WaitId(EMSG_SKT_CONNECT_RESULT, &got));
    // On success param1 is the connected descriptor, which now belongs to the receiver, hence the
    // close below. The time-out, 77 and 808 come back unchanged, so a caller can match the answer
    // to its request.
    EXPECT_GE(got.param1, 0);
    EXPECT_EQ(got.param2, 2000);
    EXPECT_EQ(got.param3, 77);
    EXPECT_EQ(got.seq, 808);
    EXPECT_EQ(got.sender, -1);
    close(got.param1);

    int holder;
    int closed = ClosedPort(&holder);
    // Drops the first result, which has the same id, so the next wait can only end on the refused
    // connect's answer.
    sink->Clear();
    SKT_ConnectAsyn(h, "127.0.0.1", closed, 1, 2, 2000);
    ASSERT_TRUE(sink->WaitId(EMSG_SKT_CONNECT_RESULT, &got));
    EXPECT_EQ(got.param1, -1);
    close(holder);

    // The receiver is gone: the connect thread closes the socket it made.
    DestroyObj(h);
    SKT_ConnectAsyn(h, "127.0.0.1", port, 0, 0, 2000);
    int peer = -1;
    for (int i = 0; i < 2 && peer < 0; ++i) peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // Drain the earlier connection's peer if that is the one we got.
    pollfd p{peer, POLLIN, 0};
    char c;
    bool eof = false;
    for (int tries = 0; tries < 2 && !eof; ++tries) {
        // The bounded poll makes a connection that stays open fail the test after 10 s instead of
        // blocking in recv.
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        if (recv(peer, &c, 1, 0) == 0) eof = true;
        if (!eof) {
            close(peer);
            peer = accept(lfd, nullptr, nullptr);
            p.fd = peer;
        }
    }
    EXPECT_TRUE(eof);
    close(peer);
    close(lfd);
}
