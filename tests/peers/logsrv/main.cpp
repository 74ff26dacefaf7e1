// logsrv: records the log client's packets; prints one line per packet.
//   logsrv [--bind ADDR] [--port N] [--log FILE]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LogSrv.h"
#include "peers/PeerMain.h"

// Turns the command line's option pairs into a LogSrv and hands its start, ready text and stop to
// peers::RunPeer as callbacks, whose result becomes the exit code. Packet lines go to standard
// output by default, so the ready text and errors use stderr. The ready text asks the server for
// its port because --port 0 picks a free one.
int main(int argc, char** argv) {
    std::string bind = "127.0.0.1", log = "/dev/stdout";
    int port = 9911;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--bind")
            bind = argv[i + 1];
        else if (a == "--port")
            port = atoi(argv[i + 1]);
        else if (a == "--log")
            log = argv[i + 1];
        else {
            fprintf(stderr, "usage: logsrv [--bind ADDR] [--port N] [--log FILE]\n");
            return 2;
        }
    }
    logsrv::LogSrv srv(bind, port, log);
    peers::PeerLife life;
    life.start = [&] {
        if (srv.Start()) return true;
        fprintf(stderr, "logsrv: cannot listen on %s:%d\n", bind.c_str(), port);
        return false;
    };
    life.ready = [&] { return "logsrv port " + std::to_string(srv.Port()); };
    life.readyTo = stderr;
    life.stop = [&] { srv.Stop(); };
    return peers::RunPeer(life);
}
