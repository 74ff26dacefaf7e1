// natsrv: an emulation of the NAT-traversal servers, for tests.
//
// One object plays every server the NAT-traversal library talks to:
//   - the server list on port 8000 of the primary address: the list of the
//     primary and the second address (or a list given in the config);
//   - on port 8765 of both addresses: the public address a client's socket
//     was seen with (WANIP), the registration of devices (REGISTER) and the
//     connect requests (CONNECT), forwarded to the registered destination with
//     the relay address and the relay limit status filled in, and the
//     destination's answer forwarded back to the requester;
//   - the UUID server on port 8777 of the primary address (single look-ups
//     and batches of UUIDs);
//   - the NAT-type test on ports 10001 / 10002 of the primary address (the
//     second server answers the full-cone test);
//   - the relay: registration of a pair of connections (PROXY_REGISTER) and
//     forwarding of every other datagram between the two.
//
// All of it runs on loopback addresses (127.0.0.2 and 127.0.0.3 by default)
// and therefore inside a private network namespace in tests, where the fixed
// ports collide with nothing.
//
// Emulated NATs: everything here stands on one host, so no NAT lies between
// the clients and the servers. With `emulatedNat` the server answers as if
// every client stood behind a NAT of that type: symmetric (each client socket
// looks like a host of its own, 127.100.x.y, and the two servers see
// different public ports), or a cone that lets the full-cone answer and/or
// the restricted answer through. With `lossyLink` the public address that
// each end of a connect learns of the other is a seeded lossy UDP relay
// (tests/peers/udprelay) between the two, so the direct path loses datagrams.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/udprelay/UdpRelay.h"

namespace natsrv {

struct SNatSrvConfig {
    std::string primaryIp = "127.0.0.2";
    std::string secondIp = "127.0.0.3";   // empty: no second server
    std::vector<std::string> serverList;  // answer to the list query; empty: primary and second
    int serverListCount = -1;             // count written into the list answer; -1: the real one
    int listPort = 8000;
    int regPort = 8765;
    int uuidPort = 8777;
    int testPort = 10001;
    int testAnswerPort = 10002;
    std::string relayIp = "127.0.0.2";
    int relayPort = 8900;      // 0: forwarded requests carry no relay
    int relayCapacity = 8;     // pairs; a new pair beyond it is refused as full
    bool relayMute = false;    // relay registrations go unanswered
    uint32_t limitStatus = 0;  // relay limit status put into forwarded requests
    int emulatedNat = -1;      // -1 none, 0 symmetric, 1 full cone, 2 address-, 3 port-restricted cone
    bool answerServerList = true;
    bool answerWanIp = true;
    bool answerUuid = true;
    bool answerRegister = true;
    std::map<std::string, int> uuidStatus;  // status answered for a UUID instead of the real one
    bool lossyLink = false;
    SRelayConfig linkConfig;  // loss, delay, ... of the lossy link
    int linkPortBase = 9100;  // one port per connect pair: base, base + 1, ...
};

struct SNatSrvStats {
    int serverListReqs = 0;
    int wanIpReqs = 0;
    int registerReqs = 0;
    int connectReqs = 0;
    int connectForwards = 0;
    int uuidQueries = 0;
    int relayRegisterReqs = 0;
    int relayRefused = 0;
    uint64_t relayForwarded = 0;
    int restrictReqs = 0;
    int fullConeReqs = 0;
};

class NatSrv {
public:
    explicit NatSrv(SNatSrvConfig cfg = SNatSrvConfig());
    ~NatSrv();
    NatSrv(const NatSrv&) = delete;
    NatSrv& operator=(const NatSrv&) = delete;

    // Binds every socket and starts the thread. False (with Error()) when a
    // socket cannot be bound.
    bool Start();
    void Stop();
    std::string Error() const { return m_error; }

    // Changes the behaviour while running (addresses and ports stay).
    void Configure(const std::function<void(SNatSrvConfig&)>& change);
    SNatSrvStats Stats();

    // Waits until |uuid| has registered (at least |count| times).
    bool WaitRegistered(const std::string& uuid, int count, int timeoutMs);
    bool IsRegistered(const std::string& uuid);
    int RegisteredNatType(const std::string& uuid);
    // Forgets a registration (the device then counts as offline).
    void Unregister(const std::string& uuid);
    // Statistics of the lossy links started so far.
    std::vector<SRelayStats> LinkStats();

private:
    struct Reg {
        sockaddr_in addr;  // the device manager's socket
        int natType;
        std::string server;  // address the registration came to
        int count;
    };
    struct Pending {
        sockaddr_in addr;  // the requesting connection's socket
        std::string uuid;
        std::string destUuid;
        int linkPort;  // 0 without lossy link
    };
    struct RelaySide {
        std::string uuid;
        int serial;
        sockaddr_in addr;
        bool known;
    };
    struct RelayPair {
        RelaySide side[2];
    };

    void Run();
    void Handle(int sock, const uint8_t* p, int n, const sockaddr_in& from);
    void OnWanIp(int sock, bool second, const sockaddr_in& from);
    void OnRegister(int sock, const std::string& server, const uint8_t* p, int n, const sockaddr_in& from);
    void OnConnect(int sock, const uint8_t* p, int n, const sockaddr_in& from);
    void OnUuidQuery(int sock, const uint8_t* p, int n, const sockaddr_in& from);
    void OnTest(const uint8_t* p, int n, const sockaddr_in& from);
    void OnRelay(const uint8_t* p, int n, const sockaddr_in& from);
    void SendTo(int sock, const void* p, size_t n, const sockaddr_in& to);
    std::string PublicIp(const sockaddr_in& from);
    int OpenSock(const std::string& ip, int port);

    SNatSrvConfig m_cfg;
    std::mutex m_lock;  // config, state and stats
    std::condition_variable m_cv;
    SNatSrvStats m_stats;
    std::map<std::string, Reg> m_regs;
    std::map<int, Pending> m_pending;  // by the requester's serial
    std::map<std::string, RelayPair> m_pairs;
    std::vector<std::unique_ptr<UdpRelay>> m_links;
    std::map<std::pair<int, int>, int> m_linkOfPair;  // (requester serial, answer serial) -> link index
    int m_nextLinkPort = 0;

    // Sockets.
    int m_list = -1, m_reg1 = -1, m_reg2 = -1, m_uuid = -1, m_test = -1, m_testAnswer = -1, m_relay = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::string m_error;
};

}  // namespace natsrv
