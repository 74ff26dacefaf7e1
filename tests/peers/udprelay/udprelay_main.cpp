// udprelay: relays UDP datagrams between two loopback endpoints with seeded
// loss, delay, duplication and reordering.
//
//   udprelay --a 127.0.0.1:PORT --b 127.0.0.1:PORT [--port N] [--loss R] [--dup R]
//            [--reorder R] [--delay-us MIN:MAX] [--reorder-us N] [--seed N]
//
// Prints "port N" once it listens; runs until SIGINT or SIGTERM, then prints
// its counters.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/PeerMain.h"
#include "peers/udprelay/UdpRelay.h"

namespace {

// Takes ADDRESS:PORT with a numeric IPv4 address, as inet_pton resolves no host names. |out| is
// written only when the whole text is valid, so a caller's value survives a failure.
bool ParseAddr(const char* text, sockaddr_in* out) {
    std::string s(text);
    size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, s.substr(0, colon).c_str(), &a.sin_addr) != 1) return false;
    char* end = nullptr;
    long port = strtol(s.c_str() + colon + 1, &end, 10);
    // Trailing text stops strtol early and leaves *end set, so "80x" is refused; an empty port
    // reads as 0 and fails the range check.
    if (*end || port <= 0 || port > 65535) return false;
    a.sin_port = htons(static_cast<uint16_t>(port));
    *out = a;
    return true;
}

// Returns the exit status for bad arguments, so that main can end with "return Usage()".
int Usage() {
    fprintf(stderr,
            "usage: udprelay --a 127.0.0.1:PORT --b 127.0.0.1:PORT [--port N] [--loss R] [--dup R]\n"
            "                [--reorder R] [--delay-us MIN:MAX] [--reorder-us N] [--seed N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SRelayConfig cfg;
    sockaddr_in a{}, b{};
    bool haveA = false, haveB = false;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        // Each option takes exactly one value, so a last word without a follower is an error
        // whatever it says.
        if (i + 1 >= argc) return Usage();
        const char* v = argv[++i];
        if (k == "--a")
            haveA = ParseAddr(v, &a);
        else if (k == "--b")
            haveB = ParseAddr(v, &b);
        else if (k == "--port")
            port = atoi(v);
        else if (k == "--loss")
            cfg.lossRate = atof(v);
        else if (k == "--dup")
            cfg.dupRate = atof(v);
        else if (k == "--reorder")
            cfg.reorderRate = atof(v);
        else if (k == "--reorder-us")
            cfg.reorderDelayUs = atoi(v);
        else if (k == "--seed")
            cfg.seed = strtoull(v, nullptr, 10);
        else if (k == "--delay-us") {
            // Both numbers must be given, even for a fixed delay: "500:500" rather than "500".
            if (sscanf(v, "%d:%d", &cfg.delayMinUs, &cfg.delayMaxUs) != 2) return Usage();
        } else
            return Usage();
    }
    if (!haveA || !haveB) return Usage();
    if (!IsLoopback(a) || !IsLoopback(b)) {
        fprintf(stderr, "udprelay: both ends must be loopback addresses\n");
        return 2;
    }
    UdpRelay relay(cfg);
    // The three callbacks capture the locals of main by reference. That holds because RunPeer is
    // called in the same scope, while relay, a, b and port still exist.
    peers::PeerLife life;
    life.start = [&] {
        if (relay.Start(a, b, port)) return true;
        fprintf(stderr, "udprelay: cannot start\n");
        return false;
    };
    // With port 0 the real number is known only after a successful start, so it is asked from the
    // relay and not taken from the option.
    life.ready = [&] { return "port " + std::to_string(relay.Port()); };
    // The counters are read after Stop, so the printed line shows the totals at the end of the
    // run.
    life.stop = [&] {
        relay.Stop();
        SRelayStats s = relay.Stats();
        printf("received %llu forwarded %llu dropped %llu duplicated %llu reordered %llu foreign %llu\n",
               static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.forwarded),
               static_cast<unsigned long long>(s.dropped), static_cast<unsigned long long>(s.duplicated),
               static_cast<unsigned long long>(s.reordered), static_cast<unsigned long long>(s.foreign));
    };
    return peers::RunPeer(life);
}
