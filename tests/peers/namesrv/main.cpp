// namesrv: answers server-address queries from a table given on the command line.
//   namesrv [--bind ADDR] [--port N] NAME=ADDRESS ...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NameSrv.h"
#include "peers/PeerMain.h"

// Reads all options before anything is built, so their order does not matter, then creates one
// server, loads the entries into it and lets RunPeer drive it through the start, ready and stop
// callbacks. RunPeer's result becomes the exit code.
int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 7999;
    namesrv::NameSrv* srv = nullptr;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (a.find('=') != std::string::npos) {
            // Splits at the first '=', so a=b=c gives the name a and the address b=c.
            entries.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        } else {
            fprintf(stderr, "usage: namesrv [--bind ADDR] [--port N] NAME=ADDRESS ...\n");
            return 2;
        }
    }
    srv = new namesrv::NameSrv(bind, port);
    for (auto& [name, address] : entries) srv->SetEntry(name, address);
    peers::PeerLife life;
    // The callbacks hold references to srv, bind and port, so these must stay alive until RunPeer
    // returns.
    life.start = [&] {
        if (srv->Start()) return true;
        fprintf(stderr, "namesrv: cannot bind %s:%d\n", bind.c_str(), port);
        return false;
    };
    life.ready = [&] { return "namesrv port " + std::to_string(srv->Port()); };
    life.readyTo = stderr;
    life.stop = [&] { srv->Stop(); };
    const int rc = peers::RunPeer(life);
    delete srv;
    return rc;
}
