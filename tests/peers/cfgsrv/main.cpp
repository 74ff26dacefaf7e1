// cfgsrv from the shell: answers queries for one network with one device.
//
//   cfgsrv [--bind ADDR] [--port N] [--ssid NAME --json-file FILE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "CfgSrv.h"

int main(int argc, char** argv) {
    std::string bindAddr = "127.0.0.1";
    int port = 9009;
    std::string ssid;
    std::string jsonFile;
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
    if (!ssid.empty() && !jsonFile.empty()) {
        std::ifstream in(jsonFile);
        std::stringstream ss;
        ss << in.rdbuf();
        srv.AddDevice(ssid, ss.str());
    }
    if (!srv.Start()) {
        fprintf(stderr, "cfgsrv: cannot bind %s:%d\n", bindAddr.c_str(), port);
        return 1;
    }
    printf("cfgsrv listening on %s:%d\n", bindAddr.c_str(), srv.Port());
    fflush(stdout);
    for (size_t seen = 0;;) {
        srv.WaitQueries(seen + 1, 3600 * 1000);
        auto q = srv.Queries();
        for (; seen < q.size(); ++seen)
            printf("query ssid=[%s] from port %d\n", q[seen].ssid.c_str(), q[seen].fromPort);
        fflush(stdout);
    }
}
