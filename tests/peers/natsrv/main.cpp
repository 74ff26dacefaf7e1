// natsrv: the NAT-traversal servers on loopback addresses.
//
//   natsrv [--primary IP] [--second IP|-] [--relay IP:PORT|-] [--nat N]
//          [--relay-capacity N] [--relay-mute] [--limit-status N]
//          [--lossy-link LOSS] [--seed N]
//
// Defaults: primary 127.0.0.2, second 127.0.0.3, relay 127.0.0.2:8900, no
// emulated NAT. The fixed ports (8000, 8765, 8777, 10001, 10002) make it a
// program for a private network namespace (`unshare -rn`). Prints "ready"
// once it listens; runs until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NatSrv.h"
#include "peers/PeerMain.h"

namespace {

int Usage() {
    fprintf(stderr,
            "usage: natsrv [--primary IP] [--second IP|-] [--relay IP:PORT|-] [--nat N]\n"
            "              [--relay-capacity N] [--relay-mute] [--limit-status N]\n"
            "              [--lossy-link LOSS] [--seed N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    natsrv::SNatSrvConfig cfg;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--relay-mute") {
            cfg.relayMute = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        std::string v = argv[++i];
        if (k == "--primary") {
            cfg.primaryIp = v;
        } else if (k == "--second") {
            cfg.secondIp = v == "-" ? "" : v;
        } else if (k == "--relay") {
            if (v == "-") {
                cfg.relayPort = 0;
            } else {
                size_t colon = v.rfind(':');
                if (colon == std::string::npos) return Usage();
                cfg.relayIp = v.substr(0, colon);
                cfg.relayPort = atoi(v.c_str() + colon + 1);
            }
        } else if (k == "--nat") {
            cfg.emulatedNat = atoi(v.c_str());
        } else if (k == "--relay-capacity") {
            cfg.relayCapacity = atoi(v.c_str());
        } else if (k == "--limit-status") {
            cfg.limitStatus = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 0));
        } else if (k == "--lossy-link") {
            cfg.lossyLink = true;
            cfg.linkConfig.lossRate = atof(v.c_str());
        } else if (k == "--seed") {
            cfg.linkConfig.seed = strtoull(v.c_str(), nullptr, 10);
        } else {
            return Usage();
        }
    }
    natsrv::NatSrv srv(cfg);
    peers::PeerLife life;
    life.start = [&] {
        if (srv.Start()) return true;
        fprintf(stderr, "natsrv: %s\n", srv.Error().c_str());
        return false;
    };
    life.ready = [] { return std::string("ready"); };
    life.stop = [&] {
        srv.Stop();
        natsrv::SNatSrvStats s = srv.Stats();
        printf(
            "server-list %d wanip %d register %d connect %d forwards %d uuid %d relay-register %d relayed "
            "%llu\n",
            s.serverListReqs, s.wanIpReqs, s.registerReqs, s.connectReqs, s.connectForwards, s.uuidQueries,
            s.relayRegisterReqs, static_cast<unsigned long long>(s.relayForwarded));
    };
    return peers::RunPeer(life);
}
