// alarmsrv: the emulated alarm centre, long-poll and picture servers for the
// shell.
//   alarmsrv [--bind ADDR] [--code SERIAL:PMSCODE] ...
// Prints the three ports; an alarm typed on standard input as
// "SERIAL ID EVENT" is pushed to every subscribed long poll.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "AlarmSrv.h"

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    std::map<std::string, std::string> codes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (a == "--code" && i + 1 < argc) {
            std::string f = argv[++i];
            size_t c = f.find(':');
            if (c == std::string::npos) return 2;
            codes[f.substr(0, c)] = f.substr(c + 1);
        } else {
            fprintf(stderr, "usage: alarmsrv [--bind ADDR] [--code SERIAL:PMSCODE] ...\n");
            return 2;
        }
    }
    alarmsrv::AlarmSrv srv(bind);
    srv.SetCodeSource([codes](const std::string& s) {
        auto it = codes.find(s);
        return it == codes.end() ? std::string() : it->second;
    });
    if (!srv.Start()) {
        fprintf(stderr, "alarmsrv: cannot bind %s\n", bind.c_str());
        return 1;
    }
    fprintf(stderr, "alarmsrv centre %d poll %d picture %d\n", srv.CenterPort(), srv.PollPort(),
            srv.PicturePort());
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string serial;
        alarmsrv::Alarm a;
        if (!(in >> serial >> a.id >> a.event)) continue;
        auto it = codes.find(serial);
        srv.Push(alarmsrv::AlarmSrv::Reply(
            alarmsrv::AlarmSrv::AlarmBody(serial, it == codes.end() ? "" : it->second, a)));
    }
    srv.Stop();
    return 0;
}
