/*
 * Passes UDP datagrams between two loopback endpoints through one socket, adding loss, delay,
 * reordering and duplicates on the way. Start opens the socket and a thread; that thread runs Run,
 * which alone owns the queue and the random generator. Configuration and counters are shared with
 * the callers under m_lock. Stop raises a flag, wakes the thread through an eventfd, joins it and
 * only then closes the descriptors.
 */
#include "peers/udprelay/UdpRelay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <queue>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    Clock::time_point due;
    uint64_t order;  // keeps equal due times in arrival order
    sockaddr_in to;
    std::vector<uint8_t> data;
    // With std::greater this puts the earliest due datagram on top of the queue. For equal times
    // the lower order wins, so number 4 leaves before number 5.
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};

bool SameAddr(const sockaddr_in& x, const sockaddr_in& y) {
    return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
}

}  // namespace

bool IsLoopback(const sockaddr_in& a) {
    return a.sin_family == AF_INET && (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

UdpRelay::UdpRelay(const SRelayConfig& cfg) : m_cfg(cfg) {}

UdpRelay::~UdpRelay() {
    Stop();
}

// Refuses to start twice or to relay to an address outside loopback. Port 0 lets the system
// choose. Failures after the socket is open close it and reset m_sock, so Start can be tried
// again.
bool UdpRelay::Start(const sockaddr_in& a, const sockaddr_in& b, int port) {
    if (m_thread.joinable() || !IsLoopback(a) || !IsLoopback(b)) return false;
    m_a = a;
    m_b = b;
    m_sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_sock < 0) return false;
    // Asks for 4 MiB so that bursts can wait in the kernel while the thread is busy. The kernel
    // may grant less, so the results aren't checked.
    int size = 4 << 20;
    setsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t l = sizeof self;
    if (bind(m_sock, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(m_sock, reinterpret_cast<sockaddr*>(&self), &l) != 0) {
        close(m_sock);
        m_sock = -1;
        return false;
    }
    m_port = ntohs(self.sin_port);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        close(m_sock);
        m_sock = -1;
        return false;
    }
    // Stop leaves the flag set; without this reset a restarted thread would end at once.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void UdpRelay::Stop() {
    if (m_thread.joinable()) {
        // The flag is set before the write, so the woken thread sees it. The join comes before the
        // closes below, because Run still uses both descriptors.
        m_stop = true;
        uint64_t one = 1;
        ssize_t w = write(m_wake, &one, sizeof one);
        (void)w;
        m_thread.join();
    }
    if (m_sock >= 0) close(m_sock);
    if (m_wake >= 0) close(m_wake);
    m_sock = m_wake = -1;
}

sockaddr_in UdpRelay::Address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    return a;
}

SRelayStats UdpRelay::Stats() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stats;
}

void UdpRelay::SetConfig(const SRelayConfig& cfg) {
    std::lock_guard<std::mutex> g(m_lock);
    SRelayConfig c = cfg;
    // The generator is seeded only when Run begins, so the first seed is kept. The other values
    // apply from the next datagram received; queued ones keep their due times.
    c.seed = m_cfg.seed;
    m_cfg = c;
}

// Random draws follow a fixed order per datagram: loss, delay, reorder, duplicate, then the copy's
// delay if there is one. The same seed, settings and arrival order therefore repeat the same
// decisions; an added draw would shift all later ones.
void UdpRelay::Run() {
    std::mt19937_64 rng;
    {
        std::lock_guard<std::mutex> g(m_lock);
        rng.seed(m_cfg.seed);
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue;
    uint64_t order = 0;
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut.
    std::vector<uint8_t> buf(65536);

    // Datagrams still queued when the stop comes are not sent.
    while (!m_stop) {
        // Wait for a datagram, the next due one, or the stop signal.
        timespec ts{0, 20 * 1000 * 1000};
        if (!queue.empty()) {
            auto left = queue.top().due - Clock::now();
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // An overdue datagram makes the wait 0, one due in 5 ms makes it 5 ms, and one due in
            // 50 ms leaves the 20 ms limit.
            if (ns < 0) ns = 0;
            if (ns < 20 * 1000 * 1000) ts = timespec{0, static_cast<long>(ns)};
        }
        pollfd fds[2] = {{m_sock, POLLIN, 0}, {m_wake, POLLIN, 0}};
        int n = ppoll(fds, 2, &ts, nullptr);
        if (n < 0 && errno != EINTR) break;
        if (m_stop) break;

        if (n > 0 && (fds[0].revents & POLLIN)) {
            // Reads until the non-blocking socket has nothing more. A result of 0 is an empty
            // datagram and is relayed like others.
            for (;;) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                ssize_t got =
                    recvfrom(m_sock, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (got < 0) break;
                std::lock_guard<std::mutex> g(m_lock);
                ++m_stats.received;
                const sockaddr_in* to = nullptr;
                if (SameAddr(from, m_a))
                    to = &m_b;
                else if (SameAddr(from, m_b))
                    to = &m_a;
                if (!to) {
                    ++m_stats.foreign;
                    continue;
                }
                if (unit(rng) < m_cfg.lossRate) {
                    ++m_stats.dropped;
                    continue;
                }
                auto delay = [&] {
                    // A maximum below the minimum gives a constant delay of the minimum. With 1000
                    // and 3000, a draw of 0.25 gives 1000 + 500 = 1500 us.
                    int lo = m_cfg.delayMinUs, hi = m_cfg.delayMaxUs > lo ? m_cfg.delayMaxUs : lo;
                    int us = lo + static_cast<int>(unit(rng) * (hi - lo));
                    return std::chrono::microseconds(us);
                };
                auto now = Clock::now();
                std::vector<uint8_t> data(buf.begin(), buf.begin() + got);
                auto due = now + delay();
                if (unit(rng) < m_cfg.reorderRate) {
                    // The extra delay lets later datagrams overtake this one; it counts as
                    // reordered even if none does.
                    due += std::chrono::microseconds(m_cfg.reorderDelayUs);
                    ++m_stats.reordered;
                }
                if (unit(rng) < m_cfg.dupRate) {
                    ++m_stats.duplicated;
                    // The copy draws its own delay without the reorder extra, so it can leave
                    // before the original. It copies the data, which the push below moves away.
                    queue.push(Pending{now + delay(), order++, *to, data});
                }
                queue.push(Pending{due, order++, *to, std::move(data)});
            }
        }

        auto now = Clock::now();
        while (!queue.empty() && queue.top().due <= now) {
            // p refers to the queue's top element, so the pop has to come after the send.
            const Pending& p = queue.top();
            sendto(m_sock, p.data.data(), p.data.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
                   sizeof p.to);
            {
                std::lock_guard<std::mutex> g(m_lock);
                ++m_stats.forwarded;
            }
            queue.pop();
        }
    }
}
