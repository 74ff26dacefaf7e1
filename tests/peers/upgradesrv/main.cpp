// upgradesrv: the emulated firmware upgrade server for the shell.
//   upgradesrv [--bind ADDR] [--port N] [--firmware KEY:NAME:DATE:FILE] ...
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UpgradeSrv.h"

// Options are read in full before the server exists, so a bad one ends the program with status 2
// before any port is bound. A port that cannot be bound gives status 1.
int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::vector<upgradesrv::Firmware> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--bind" && more) {
            bind = argv[++i];
        } else if (a == "--port" && more) {
            port = atoi(argv[++i]);
        } else if (a == "--firmware" && more) {
            std::string f = argv[++i];
            std::vector<std::string> parts;
            // Cuts the argument at every colon and needs exactly four pieces, so none of them, the
            // file path included, may contain a colon.
            for (size_t pos = 0;;) {
                size_t at = f.find(':', pos);
                parts.push_back(f.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
                if (at == std::string::npos) break;
                pos = at + 1;
            }
            if (parts.size() != 4) return 2;
            // Binary mode keeps the bytes as they are on disk; they become the body of the
            // download.
            std::ifstream in(parts[3], std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            upgradesrv::Firmware fw;
            fw.devId = parts[0], fw.fileName = parts[1], fw.date = parts[2], fw.bytes = ss.str();
            files.push_back(fw);
        } else {
            fprintf(stderr,
                    "usage: upgradesrv [--bind ADDR] [--port N] [--firmware KEY:NAME:DATE:FILE] ...\n");
            return 2;
        }
    }
    upgradesrv::UpgradeSrv srv(bind);
    // The firmware is added before Start, so that the first request already finds it.
    for (const auto& f : files) srv.AddFirmware(f);
    if (!srv.Start(port)) {
        fprintf(stderr, "upgradesrv: cannot bind %s:%d\n", bind.c_str(), port);
        return 1;
    }
    // Printed after Start, because with port 0 the number is known only then.
    fprintf(stderr, "upgradesrv port %d\n", srv.Port());
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig;
    sigwait(&set, &sig);
    srv.Stop();
    return 0;
}
