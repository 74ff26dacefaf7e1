// The one life of a peer program started from the shell or by a test: start
// the peer, print the line that tells its port, run until SIGINT or SIGTERM
// (or until standard input ends), stop the peer.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace peers {

struct PeerLife {
    // Starts the peer; false when it cannot (the peer has said why on stderr).
    std::function<bool()> start;
    // The line that tells where the peer listens, printed once it runs.
    std::function<std::string()> ready;
    FILE* readyTo = stdout;
    // Called about every 200 ms while the peer runs (may print what came).
    std::function<void()> poll;
    // Ends the peer (and may print what it counted).
    std::function<void()> stop;
    // Run until standard input ends instead of until a signal.
    bool untilStdinEnds = false;
};

// Runs |life|; the program's exit code (1 when the peer could not start).
// SIGINT and SIGTERM are blocked before the peer starts, so every thread of
// the peer leaves them to this loop.
inline int RunPeer(const PeerLife& life) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (!life.untilStdinEnds) sigprocmask(SIG_BLOCK, &set, nullptr);
    if (life.start && !life.start()) return 1;
    if (life.ready) {
        fprintf(life.readyTo, "%s\n", life.ready().c_str());
        fflush(life.readyTo);
    }
    for (;;) {
        if (life.poll) life.poll();
        if (life.untilStdinEnds) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (::poll(&in, 1, 200) > 0) {
                char buf[256];
                if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
            }
        } else {
            const timespec wait{0, 200 * 1000 * 1000};
            if (sigtimedwait(&set, nullptr, &wait) > 0) break;
        }
    }
    if (life.stop) life.stop();
    return 0;
}

}  // namespace peers
