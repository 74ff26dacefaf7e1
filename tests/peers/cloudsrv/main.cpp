// cloudsrv: the emulated cloud-storage services for the shell.
//   cloudsrv [--bind ADDR] [--port N] [--log FILE] [--device UUID:CSSCODE] ...
//            [--credential TEXT] [--bucket NAME] [--access-key KEY] [--kss-host HOST]
//            [--sign1 PREFIX:MOD]
// The credential and the square's signing secret default to the SDK's
// default settings.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CloudSrv.h"

// Reads every option before it builds the server, then serves until SIGINT or SIGTERM arrives. The
// exit status is 2 for a bad command line, 1 when Start fails and 0 after a signal.
int main(int argc, char** argv) {
    cloudsrv::Secrets secrets;
    std::string bind = "127.0.0.1", log;
    int port = 0;
    std::vector<std::pair<std::string, std::string>> devices;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A flag given last has no value, so it fails its branch's test and ends in the usage
        // text.
        bool more = i + 1 < argc;
        std::string v = more ? argv[i + 1] : "";
        // Only the first colon splits: "--device ab:c:d" gives the uuid "ab" and the code "c:d".
        // Without a colon, --device and --sign1 are refused.
        size_t colon = v.find(':');
        if (a == "--bind" && more) {
            // The extra step skips the value, so that the loop's own step lands on the next flag.
            bind = v, ++i;
        } else if (a == "--port" && more) {
            port = atoi(v.c_str()), ++i;
        } else if (a == "--log" && more) {
            log = v, ++i;
        } else if (a == "--device" && more && colon != std::string::npos) {
            devices.emplace_back(v.substr(0, colon), v.substr(colon + 1)), ++i;
        } else if (a == "--credential" && more) {
            secrets.cfsCredential = v, ++i;
        } else if (a == "--bucket" && more) {
            secrets.bucket = v, ++i;
        } else if (a == "--access-key" && more) {
            secrets.accessKey = v, ++i;
        } else if (a == "--kss-host" && more) {
            secrets.kssHost = v, ++i;
        } else if (a == "--sign1" && more && colon != std::string::npos) {
            secrets.signPrefix1 = v.substr(0, colon), secrets.signModulus1 = atoi(v.c_str() + colon + 1), ++i;
        } else {
            fprintf(
                stderr,
                "usage: cloudsrv [--bind ADDR] [--port N] [--log FILE] [--device UUID:CSSCODE] ...\n"
                "                [--credential TEXT] [--bucket NAME] [--access-key KEY] [--kss-host HOST]\n"
                "                [--sign1 PREFIX:MOD]\n");
            return 2;
        }
    }
    cloudsrv::CloudSrv srv(secrets, bind, port);
    // Added only now because the server is built from the finished secrets. No bucket is passed,
    // so --bucket applies even when it follows --device.
    for (const auto& d : devices) srv.AddDevice(d.first, d.second);
    if (!log.empty()) srv.SetLogFile(log);
    if (!srv.Start()) {
        fprintf(stderr, "cloudsrv: cannot bind %s:%d\n", bind.c_str(), port);
        return 1;
    }
    fprintf(stderr, "cloudsrv port %d\n", srv.Port());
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
