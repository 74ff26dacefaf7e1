// cfgsrv from the shell: answers queries for one network with one device.
//
//   cfgsrv [--bind ADDR] [--port N] [--ssid NAME --json-file FILE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "CfgSrv.h"
#include "peers/PeerMain.h"

int main(int argc, char** argv) {
    std::string bindAddr = "127.0.0.1";
    int port = 9009;
    std::string ssid;
    std::string jsonFile;
    // Arguments are read in pairs. An unknown option is skipped with its value, and a last option
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--bind")
            bindAddr = argv[i + 1];
        else if (a == "--port")
            port = atoi(argv[i + 1]);
        else if (a == "--ssid")
            ssid = argv[i + 1];
        else if (a == "--json-file")
            jsonFile = argv[i + 1];
    }
    cfgsrv::CfgSrv srv(bindAddr, port);
    // Without both options the table stays empty; as no miss result is set, queries are then
    // printed but not answered.
    if (!ssid.empty() && !jsonFile.empty()) {
        std::ifstream in(jsonFile);
        std::stringstream ss;
        ss << in.rdbuf();
        srv.AddDevice(ssid, ss.str());
    }
    size_t seen = 0;
    peers::PeerLife life;
    life.start = [&] {
        if (srv.Start()) return true;
        fprintf(stderr, "cfgsrv: cannot bind %s:%d\n", bindAddr.c_str(), port);
        return false;
    };
    life.ready = [&] { return "cfgsrv listening on " + bindAddr + ":" + std::to_string(srv.Port()); };
    // Prints the queries that came since the last call. |seen| lives outside the callback to keep
    // the count between calls, and the flush shows the lines at once when the output is a pipe.
    life.poll = [&] {
        auto q = srv.Queries();
        if (seen >= q.size()) return;
        for (; seen < q.size(); ++seen)
            printf("query ssid=[%s] from port %d\n", q[seen].ssid.c_str(), q[seen].fromPort);
        fflush(stdout);
    };
    return peers::RunPeer(life);
}
