/*
 * Works out the NAT type by elimination over up to three timed windows. Socket A asks the listed
 * servers for its public address, and two differing answers mean symmetric. A fresh socket B then
 * sends to the test server, and an answer from a different address means full cone. Finally A
 * sends to the test server, and an answer from its other port separates address-restricted from
 * port-restricted. ReadWindow returns false only for a user stop, which ends the test without a
 * result; an expired window returns true, so the code after it looks at what the handler gathered.
 */
#include "sdk/net/nat/NatTypeTest.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatQuerySocket.h"
#include "sdk/net/nat/NatStop.h"
#include "sdk/net/nat/ezprint.h"

namespace {

constexpr const char* kMod = "vaded";
constexpr int kWindowMs = 1500;
constexpr int kPauseMs = 100;
constexpr int kMaxServers = 31;

std::string AddrText(const sockaddr_in& a) {
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, t, sizeof t);
    return t;
}

// Reads |sock| for up to kWindowMs; |handle| returns true to stop. While
// nothing is waiting it pauses up to kPauseMs, woken by a datagram; false
// when the user's stop request ended the window.
template <class F>
bool ReadWindow(CUdpSender& sock, F handle) {
    // The deadline is fixed up front, so unwanted datagrams cannot stretch the window.
    uint64_t end = NatClock::NowMs() + kWindowMs;
    uint8_t buf[2048];
    for (uint64_t now = NatClock::NowMs(); now < end; now = NatClock::NowMs()) {
        sockaddr_in from{};
        int n = sock.RecvFrom(buf, sizeof buf, &from);
        if (n <= 0) {
            const int64_t left = static_cast<int64_t>(end - now);
            // With 40 ms left it waits 40 ms rather than 100, which keeps the window from
            // overrunning. A wake-up only leads back to RecvFrom, so a spurious one just repeats
            // the loop.
            if (NatWaitReadable(sock.GetSocket(), left < kPauseMs ? left : kPauseMs) < 0) return false;
            continue;
        }
        if (handle(buf, n, from)) return true;
    }
    return true;
}

void LogOther(const uint8_t* p, int n, const sockaddr_in& from) {
    ezErrorL(kMod, "NatTypeTest: unexpected datagram from %s:%d word[%#x]\n", AddrText(from).c_str(),
             ntohs(from.sin_port), NatDgram::WordOf(p, static_cast<size_t>(n)));
    EZ_WHERE(kMod);
}

void SendTimes(CUdpSender& sock, const uint8_t* p, int len, const sockaddr_in& to, int times) {
    for (int i = 0; i < times; ++i) {
        sock.SendTo(p, len, to);
        if (i + 1 < times) NatClock::SleepMs(10);
    }
}

}  // namespace

int NatTypeTest(const char* testServer, const char* const* servers, int count, int regPort, int testPort,
                int testAnswerPort) {
    if (!testServer || !*testServer || !servers || count <= 0) return NAT_TYPE_NO_RESULT;
    std::unique_ptr<CUdpSender> a = NatOpenQuerySocket();
    if (!a) return NAT_TYPE_NO_RESULT;
    if (count < 2) return NAT_TYPE_NO_RESULT;
    if (count > kMaxServers) count = kMaxServers;

    sockaddr_in test{};
    if (MakeSockAddr(testServer, testPort, &test) != 0) return NAT_TYPE_NO_RESULT;
    std::vector<sockaddr_in> listed;
    for (int i = 0; i < count; ++i) {
        sockaddr_in s{};
        if (servers[i] && MakeSockAddr(servers[i], regPort, &s) == 0) listed.push_back(s);
    }

    // Steps 2-5: two servers report the public address they saw.
    uint64_t t0 = NatClock::NowMs();
    uint8_t req[NAT_WANIP_REQ_LEN];
    NatDgram::BuildWordOnly(req, sizeof req, WANIP_REQ);
    // UDP may lose a request, so each server is asked twice; the duplicate answers this can bring
    // are filtered out below.
    for (int round = 0; round < 2; ++round) {
        for (const sockaddr_in& s : listed) a->SendTo(req, sizeof req, s);
        NatClock::SleepMs(10);
    }
    struct Seen {
        in_addr server;
        NatDgram::SWanIpRsp rsp;
    };
    std::vector<Seen> seen;
    if (!ReadWindow(*a, [&](const uint8_t* p, int n, const sockaddr_in& from) {
            NatDgram::SWanIpRsp rsp{};
            if (!NatDgram::ParseWanIpRsp(p, static_cast<size_t>(n), &rsp)) {
                LogOther(p, n, from);
                return false;
            }
            bool isListed = false;
            for (const sockaddr_in& s : listed)
                if (s.sin_addr.s_addr == from.sin_addr.s_addr && s.sin_port == from.sin_port) isListed = true;
            if (!isListed) return false;  // only the servers asked may answer
            // A server counts once, by its IP address. Without this, one server's answers to the
            // two rounds would pass for two agreeing observers and hide a symmetric NAT.
            for (const Seen& s : seen)
                if (s.server.s_addr == from.sin_addr.s_addr) return false;
            seen.push_back(Seen{from.sin_addr, rsp});
            return seen.size() >= 2;
        }))
        return NAT_TYPE_NO_RESULT;  // the user stops
    ezInfoL(kMod, "NatTypeTest: public address test took %llu ms\n",
            static_cast<unsigned long long>(NatClock::NowMs() - t0));
    if (seen.size() < 2) {
        ezErrorL(kMod, "NatTypeTest: the public address query timed out\n");
        return NAT_TYPE_NO_RESULT;
    }
    // A symmetric NAT maps each destination separately: public ports 40000 and 40001 seen for the
    // same socket give symmetric, while two equal pairs mean some kind of cone and the tests go
    // on.
    if (seen[0].rsp.port != seen[1].rsp.port || strcmp(seen[0].rsp.ip, seen[1].rsp.ip) != 0) {
        ezInfoL(kMod, "NAT type:Symmetric\n");
        return NAT_TYPE_SYMMETRIC;
    }

    // Step 6: does a host B never sent to reach B's mapping?
    std::unique_ptr<CUdpSender> b = NatOpenQuerySocket();
    if (!b) return NAT_TYPE_NO_RESULT;
    t0 = NatClock::NowMs();
    std::vector<const char*> texts;
    for (int i = 0; i < count; ++i) texts.push_back(servers[i] ? servers[i] : "");
    // Room for 32 texts, 8 + 32 * 20 = 648 bytes; the cap of 31 servers needs at most 628.
    uint8_t full[8 + NAT_MAX_SERVERS * NAT_SERVER_TEXT_LEN];
    size_t fullLen = NatDgram::BuildServerList(full, sizeof full, NATTEST_FULLCONE_REQ, texts.data(), count);
    SendTimes(*b, full, static_cast<int>(fullLen), test, 3);
    bool fullCone = false;
    if (!ReadWindow(*b, [&](const uint8_t* p, int n, const sockaddr_in& from) {
            uint32_t w = NatDgram::WordOf(p, static_cast<size_t>(n));
            if (w == NATTEST_FULLCONE_RSP) {
                // B has sent to the test server's address, so an answer from there could pass a
                // restricted NAT as well; only another address proves full cone.
                if (from.sin_addr.s_addr != test.sin_addr.s_addr) {
                    fullCone = true;
                    return true;
                }
                ezErrorL(kMod, "=========BUG1=========[%s][%s]\n", AddrText(from).c_str(), testServer);
                EZ_WHERE(kMod);
                return false;
            }
            if (w != WANIP_RSP) LogOther(p, n, from);
            return false;
        }))
        return NAT_TYPE_NO_RESULT;  // the user stops
    ezInfoL(kMod, "NatTypeTest: full cone test took %llu ms\n",
            static_cast<unsigned long long>(NatClock::NowMs() - t0));
    if (fullCone) {
        ezInfoL(kMod, "NAT type:Full cone\n");
        return NAT_TYPE_FULL_CONE;
    }

    // Step 7: an answer from a port A never sent to.
    t0 = NatClock::NowMs();
    ezInfoL(kMod, "start testing if the cone type is Address-Restricted or Port-Restricted!\n");
    uint8_t restrict[4];
    NatDgram::BuildWordOnly(restrict, sizeof restrict, NATTEST_RESTRICT_REQ);
    // These requests open A's NAT towards the test server's address and test port, so an answer
    // from the other port gets through only when the NAT filters by address alone.
    SendTimes(*a, restrict, sizeof restrict, test, 3);
    bool addressOnly = false;
    if (!ReadWindow(*a, [&](const uint8_t* p, int n, const sockaddr_in& from) {
            uint32_t w = NatDgram::WordOf(p, static_cast<size_t>(n));
            if (w == NATTEST_RESTRICT_RSP) {
                if (from.sin_addr.s_addr == test.sin_addr.s_addr && ntohs(from.sin_port) == testAnswerPort) {
                    addressOnly = true;
                    return true;
                }
                ezErrorL(kMod, "=========BUG2=========\n");
                EZ_WHERE(kMod);
                return false;
            }
            // Late answers to the first test can still arrive on A, so they are passed over
            // without an error line.
            if (w != WANIP_RSP) LogOther(p, n, from);
            return false;
        }))
        return NAT_TYPE_NO_RESULT;  // the user stops
    ezInfoL(kMod, "NatTypeTest: restricted test took %llu ms\n",
            static_cast<unsigned long long>(NatClock::NowMs() - t0));
    if (addressOnly) {
        ezInfoL(kMod, "NAT type:Address-Restricted cone\n");
        return NAT_TYPE_ADDRESS_RESTRICTED;
    }
    ezInfoL(kMod, "NAT type:Port-Restricted cone\n");
    return NAT_TYPE_PORT_RESTRICTED;
}
