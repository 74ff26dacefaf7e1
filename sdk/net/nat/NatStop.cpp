/*
 * Keeps a process-wide stop signal, a descriptor and a test function, in atomics and lets waits
 * end on it. NatWaitReadable polls the descriptor to wake early but takes its answer from the test
 * function, asked before and after the poll; NatPause is built on it.
 */
#include "sdk/net/nat/NatStop.h"

#include <poll.h>

#include <atomic>
#include <ctime>

#include "sdk/net/nat/NatClock.h"

namespace {

std::atomic<int> g_stopFd{-1};
std::atomic<bool (*)()> g_stopRequested{nullptr};

}  // namespace

void NatSetStopSignal(int fd, bool (*requested)()) {
    g_stopFd.store(fd);
    g_stopRequested.store(requested);
}

bool NatStopRequested() {
    bool (*requested)() = g_stopRequested.load();
    return requested && requested();
}

int NatWaitReadable(int fd, int64_t ms) {
    if (NatStopRequested()) return -1;
    pollfd p[2] = {{fd, POLLIN, 0}, {g_stopFd.load(), POLLIN, 0}};
    const auto wait = NatClock::ToReal(ms);
    const timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                      static_cast<long>(wait.count() % 1000000000)};
    const int n = ppoll(p, p[1].fd >= 0 ? 2 : 1, &ts, nullptr);
    if (NatStopRequested()) return -1;
    return n > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP)) ? 1 : 0;
}

bool NatPause(int64_t ms) {
    const uint64_t end = NatClock::NowMs() + static_cast<uint64_t>(ms > 0 ? ms : 0);
    // A wait may return 0 early when interrupted, so the remainder is worked out anew until the
    // end time; ppoll ignores the descriptor -1.
    for (uint64_t now = NatClock::NowMs(); now < end; now = NatClock::NowMs())
        if (NatWaitReadable(-1, static_cast<int64_t>(end - now)) < 0) return false;
    return !NatStopRequested();
}
