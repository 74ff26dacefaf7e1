// statussrv: the emulated status servers and DNS service for the shell.
//   statussrv [--bind ADDR] [--log FILE] [--status ROLE:SERIAL:WORD[:IP:PORT]] ...
//             [--dns DOMAIN:SERIAL:ADDRESS] ...
// ROLE is p2p, tps or dss. Prints the four ports; without a code source the
// TPS and DSS servers take any auth code.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StatusSrv.h"

namespace {

// Splits at each colon and keeps empty parts: "a::b" gives "a", "" and "b", and text without a
// colon gives one field. The result thus has one field more than there are colons, which the
// argument checks count on.
std::vector<std::string> Fields(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t at = s.find(':', pos);
        out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return out;
        pos = at + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1", log;
    std::vector<std::vector<std::string>> statuses, dns;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        // The next argument is split before the option is known; only --status and --dns use the
        // parts.
        std::vector<std::string> f = more ? Fields(argv[i + 1]) : std::vector<std::string>{};
        if (a == "--bind" && more) {
            bind = argv[++i];
        } else if (a == "--log" && more) {
            // The extra ++i steps over the value, so the loop doesn't read it as an option.
            log = argv[++i];
        } else if (a == "--status" && more && (f.size() == 3 || f.size() == 5)) {
            // Three fields give a status only, five add IP and port. Four would be an IP without
            // its port and end in the usage text.
            statuses.push_back(f), ++i;
        } else if (a == "--dns" && more && f.size() == 3) {
            dns.push_back(f), ++i;
        } else {
            fprintf(stderr,
                    "usage: statussrv [--bind ADDR] [--log FILE] [--status ROLE:SERIAL:WORD[:IP:PORT]] ...\n"
                    "                 [--dns DOMAIN:SERIAL:ADDRESS] ...\n");
            return 2;
        }
    }
    statussrv::StatusSrv srv(bind);
    for (const auto& s : statuses) {
        // A role word other than tps or dss selects the P2P server.
        statussrv::Role role = s[0] == "tps"   ? statussrv::kTps
                               : s[0] == "dss" ? statussrv::kDss
                                               : statussrv::kP2P;
        statussrv::DevState st;
        st.status = s[2];
        if (s.size() == 5) st.serverIp = s[3], st.serverPort = atoi(s[4].c_str());
        // States, DNS entries and the log file are set before Start, so the first request already
        // sees them.
        srv.SetStatus(role, s[1], st);
    }
    for (const auto& d : dns) srv.SetDns(d[0], d[1], d[2]);
    if (!log.empty()) srv.SetLogFile(log);
    if (!srv.Start()) {
        fprintf(stderr, "statussrv: cannot bind %s\n", bind.c_str());
        return 1;
    }
    // The system picks the ports, so they are known only after Start succeeded.
    fprintf(stderr, "statussrv p2p %d tps %d dss %d dns %d\n", srv.Port(statussrv::kP2P),
            srv.Port(statussrv::kTps), srv.Port(statussrv::kDss), srv.Port(statussrv::kDns));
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
