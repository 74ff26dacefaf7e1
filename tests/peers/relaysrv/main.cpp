// relaysrv: bridges relayed blocks to devices given on the command line.
//   relaysrv [--bind ADDR] [--port N] UUID=HOST:PORT[,AUTHCODE] ...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RelaySrv.h"
#include "peers/PeerMain.h"

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 6604;
    struct Dev {
        std::string uuid, host, code;
        int port;
    };
    std::vector<Dev> devs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('='), colon = a.rfind(':');
        if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (eq != std::string::npos && colon != std::string::npos && colon > eq) {
            Dev d;
            d.uuid = a.substr(0, eq);
            d.host = a.substr(eq + 1, colon - eq - 1);
            std::string rest = a.substr(colon + 1);
            size_t comma = rest.find(',');
            // Without a comma, find gives npos and substr takes the whole rest as the port.
            d.port = atoi(rest.substr(0, comma).c_str());
            if (comma != std::string::npos) d.code = rest.substr(comma + 1);
            devs.push_back(d);
        } else {
            fprintf(stderr, "usage: relaysrv [--bind ADDR] [--port N] UUID=HOST:PORT[,AUTHCODE] ...\n");
            return 2;
        }
    }
    relaysrv::RelaySrv srv(bind, port);
    for (const Dev& d : devs) {
        srv.SetDevice(d.uuid, d.host, d.port);
        // A device given without a code gets none registered, and the server then refuses every
        // request for it.
        if (!d.code.empty()) srv.SetAuthCode(d.uuid, d.code);
    }
    peers::PeerLife life;
    life.start = [&] {
        if (srv.Start()) return true;
        fprintf(stderr, "relaysrv: cannot bind %s:%d\n", bind.c_str(), port);
        return false;
    };
    // Asks the server for the port instead of printing the option, because with --port 0 the real
    // number is known only after Start.
    life.ready = [&] { return "relaysrv port " + std::to_string(srv.Port()); };
    life.readyTo = stderr;
    life.stop = [&] { srv.Stop(); };
    return peers::RunPeer(life);
}
