// namesrv: answers server-address queries from a table given on the command line.
//   namesrv [--bind ADDR] [--port N] NAME=ADDRESS ...
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NameSrv.h"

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
            entries.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        } else {
            fprintf(stderr, "usage: namesrv [--bind ADDR] [--port N] NAME=ADDRESS ...\n");
            return 2;
        }
    }
    srv = new namesrv::NameSrv(bind, port);
    for (auto& [name, address] : entries) srv->SetEntry(name, address);
    if (!srv->Start()) {
        fprintf(stderr, "namesrv: cannot bind %s:%d\n", bind.c_str(), port);
        return 1;
    }
    fprintf(stderr, "namesrv port %d\n", srv->Port());
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig;
    sigwait(&set, &sig);
    srv->Stop();
    delete srv;
    return 0;
}
