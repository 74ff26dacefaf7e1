// infosrv: the legacy info server on one address and port. Result words per
// request id come from the command line (others answer 1 without XML). Prints
// the port on standard error and, when stopped (SIGINT/SIGTERM), every request
// as a JSON line on standard output.
//   infosrv [--bind ADDR] [--port N] [ID=RESULT ...]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "InfoSrv.h"
#include "peers/PeerMain.h"

namespace {

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::vector<std::pair<int, int>> results;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (a.find('=') != std::string::npos) {
            results.emplace_back(atoi(a.c_str()), atoi(a.c_str() + a.find('=') + 1));
        } else {
            fprintf(stderr, "usage: infosrv [--bind ADDR] [--port N] [ID=RESULT ...]\n");
            return 2;
        }
    }
    infosrv::InfoSrv srv(bind, port);
    for (auto& [id, result] : results) {
        infosrv::SScript s;
        s.result = result;
        srv.SetScript(id, s);
    }
    peers::PeerLife life;
    life.start = [&] {
        if (srv.Start()) return true;
        fprintf(stderr, "infosrv: cannot listen on %s:%d\n", bind.c_str(), port);
        return false;
    };
    life.ready = [&] { return "infosrv port " + std::to_string(srv.Port()); };
    life.readyTo = stderr;
    life.stop = [&] {
        srv.Stop();
        for (const infosrv::SRequest& r : srv.Requests())
            printf("{\"id\":%d,\"good\":%s,\"why\":%s,\"xml\":%s}\n", r.id, r.good ? "true" : "false",
                   JsonText(r.why).c_str(), JsonText(r.xml).c_str());
    };
    return peers::RunPeer(life);
}
