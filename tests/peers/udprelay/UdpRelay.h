// A seeded user-space UDP relay for loss, delay, duplication and reordering
// between two endpoints on loopback (the kernel here has no netem).
//
// The relay binds one socket on 127.0.0.1 (port 0 unless given). A datagram
// from end A is forwarded to end B and one from B to A, each after its own
// delay; datagrams from any other sender are counted and dropped. Decisions
// come from a seeded generator, in the order the datagrams arrive.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct SRelayConfig {
    uint64_t seed = 1;
    double lossRate = 0;     // share of datagrams dropped (0..1)
    double dupRate = 0;      // share of forwarded datagrams sent twice
    double reorderRate = 0;  // share of forwarded datagrams held back so later ones overtake them
    int delayMinUs = 0;      // every forwarded datagram waits a delay in [min, max] microseconds
    int delayMaxUs = 0;
    int reorderDelayUs = 1000;  // extra wait of a held-back datagram
};

struct SRelayStats {
    uint64_t received = 0;
    uint64_t forwarded = 0;  // datagrams sent on, duplicates included
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0;
    uint64_t foreign = 0;  // from neither end
};

class UdpRelay {
public:
    explicit UdpRelay(const SRelayConfig& cfg);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // Binds 127.0.0.1:|port| (0 = any free port) and starts relaying between
    // |a| and |b|, which must be loopback addresses. False on failure.
    bool Start(const sockaddr_in& a, const sockaddr_in& b, int port = 0);
    void Stop();

    // The relay's address: where both ends send.
    sockaddr_in Address() const;
    int Port() const { return m_port; }
    SRelayStats Stats();

    // Changes the rates while running (the generator keeps its state).
    void SetConfig(const SRelayConfig& cfg);

private:
    void Run();

    SRelayConfig m_cfg;
    std::mutex m_lock;  // config and stats
    SRelayStats m_stats;
    sockaddr_in m_a{};
    sockaddr_in m_b{};
    int m_sock = -1;
    int m_wake = -1;  // eventfd that ends the thread
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// True for an IPv4 loopback address (127.0.0.0/8).
bool IsLoopback(const sockaddr_in& a);
