// authsrv: the auth server's two UDP ports, answering peer look-ups from a
// table given on the command line. Prints the ports on standard error and,
// when stopped (SIGINT/SIGTERM), every request as a JSON line on standard
// output.
//   authsrv [--bind ADDR] [--server-port N] [--peer-port N] UUID=online:NAT,PUSH,STORAGE | UUID=offline ...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AuthSrv.h"
#include "peers/PeerMain.h"

// Options and peers may come in any order, since the whole command line is read before the server
// is built. The peer table is filled before RunPeer gets the callbacks, so Start already has all
// peers.
int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int serverPort = 9000;
    int peerPort = 8777;
    std::vector<std::pair<std::string, authsrv::SPeer>> peers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        // An option given last, without its value, fails this test; having no '=' either, it ends
        // in the usage message.
        if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (a == "--server-port" && i + 1 < argc) {
            serverPort = atoi(argv[++i]);
        } else if (a == "--peer-port" && i + 1 < argc) {
            peerPort = atoi(argv[++i]);
        } else if (eq != std::string::npos) {
            authsrv::SPeer p;
            const std::string state = a.substr(eq + 1);
            if (state.rfind("online:", 0) == 0) {
                // The added comma closes the last field. "online:a,b" becomes "a,b,": texts[0] is
                // "a", texts[2] is "b", and the third pass finds no comma in the empty rest, so
                // texts[4] is "". Missing fields thus end up empty and a fourth one is dropped.
                std::string rest = state.substr(7) + ",";
                for (int t = 0; t < 3; ++t) {
                    const size_t c = rest.find(',');
                    p.texts[2 * t] = rest.substr(0, c);
                    rest = c == std::string::npos ? "" : rest.substr(c + 1);
                }
            } else {
                // Any state but "offline" and "online:..." makes the peer silent, a bare "online"
                // without its colon included.
                p.state = state == "offline" ? authsrv::PeerState::Offline : authsrv::PeerState::Silent;
            }
            peers.emplace_back(a.substr(0, eq), p);
        } else {
            fprintf(stderr,
                    "usage: authsrv [--bind ADDR] [--server-port N] [--peer-port N] "
                    "UUID=online:NAT,PUSH,STORAGE|offline ...\n");
            return 2;
        }
    }
    authsrv::AuthSrv srv(bind, serverPort, peerPort);
    for (auto& [uuid, p] : peers) srv.SetPeer(uuid, p);
    peers::PeerLife life;
    life.start = [&] {
        if (srv.Start()) return true;
        fprintf(stderr, "authsrv: cannot bind %s\n", bind.c_str());
        return false;
    };
    life.ready = [&] {
        return "authsrv server port " + std::to_string(srv.ServerPort()) + " peer port " +
               std::to_string(srv.PeerPort());
    };
    life.readyTo = stderr;
    life.stop = [&] {
        srv.Stop();
        for (const authsrv::SRequest& r : srv.Requests()) {
            std::string uuids;
            // The first uuid gets just its opening quote, later ones a comma before it, so a and b
            // give "a","b" and an empty list gives [].
            for (const std::string& u : r.uuids) uuids += (uuids.empty() ? "\"" : ",\"") + u + "\"";
            printf(
                "{\"port\":\"%s\",\"word\":%u,\"length\":%d,\"good\":%s,\"type\":%d,\"uuid\":\"%s\","
                "\"uuids\":[%s]}\n",
                r.peerPort ? "peer" : "server", r.word, r.length, r.good ? "true" : "false", r.type,
                r.uuid.c_str(), uuids.c_str());
        }
    };
    return peers::RunPeer(life);
}
