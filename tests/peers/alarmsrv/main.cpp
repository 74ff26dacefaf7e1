// alarmsrv: the emulated alarm centre, long-poll and picture servers for the
// shell.
//   alarmsrv [--bind ADDR] [--code SERIAL:PMSCODE] ... [--pictures FULL THUMB]
//            [--zero-answers-all]
// Prints the three ports. An alarm typed on standard input as
// "SERIAL ID EVENT" is stamped with the local time, kept for the alarm
// queries and pushed to every subscribed long poll. --pictures serves those
// two JPEG files as every alarm's picture and thumbnail; --zero-answers-all
// makes a query for 0 alarms answer all of them (what the application asks).
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "AlarmSrv.h"

namespace {

std::string LocalTime() {
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1", full, thumb;
    std::map<std::string, std::string> codes;
    bool zeroAll = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (a == "--code" && i + 1 < argc) {
            std::string f = argv[++i];
            size_t c = f.find(':');
            if (c == std::string::npos) return 2;
            codes[f.substr(0, c)] = f.substr(c + 1);
        } else if (a == "--pictures" && i + 2 < argc) {
            full = argv[i + 1], thumb = argv[i + 2];
            i += 2;
        } else if (a == "--zero-answers-all") {
            zeroAll = true;
        } else {
            fprintf(stderr,
                    "usage: alarmsrv [--bind ADDR] [--code SERIAL:PMSCODE] ... [--pictures FULL THUMB]\n"
                    "                [--zero-answers-all]\n");
            return 2;
        }
    }
    alarmsrv::AlarmSrv srv(bind);
    srv.SetCodeSource([codes](const std::string& s) {
        auto it = codes.find(s);
        return it == codes.end() ? std::string() : it->second;
    });
    if (!full.empty()) srv.SetPictures(full, thumb);
    srv.SetZeroNumberAnswersAll(zeroAll);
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
        a.time = LocalTime();
        srv.AddAlarm(serial, a);
        auto it = codes.find(serial);
        const int sent = srv.Push(alarmsrv::AlarmSrv::Reply(
            alarmsrv::AlarmSrv::AlarmBody(serial, it == codes.end() ? "" : it->second, a)));
        fprintf(stderr, "alarmsrv alarm %s %s %s pushed to %d\n", serial.c_str(), a.id.c_str(),
                a.event.c_str(), sent);
    }
    srv.Stop();
    return 0;
}
