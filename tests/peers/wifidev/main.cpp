// wifidev from the shell: waits for the phone's quick-config traffic, prints
// what it decoded and announces itself.
//
//   wifidev [--sniff IF] [--serial SN] [--mac MAC] [--subnet PREFIX]
//           [--scramble K] [--no-udp] [--no-tcp] [--timeout SECONDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "WifiDev.h"

int main(int argc, char** argv) {
    wifidev::Options opt;
    int timeoutSec = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--sniff" && v) {
            opt.sniffInterface = v;
            ++i;
        } else if (a == "--serial" && v) {
            opt.identity.serial = v;
            ++i;
        } else if (a == "--mac" && v) {
            opt.identity.mac = v;
            ++i;
        } else if (a == "--subnet" && v) {
            opt.subnetPrefix = v;
            ++i;
        } else if (a == "--scramble" && v) {
            opt.scrambleBase = static_cast<int>(strtol(v, nullptr, 0));
            ++i;
        } else if (a == "--timeout" && v) {
            timeoutSec = atoi(v);
            ++i;
        } else if (a == "--no-udp") {
            opt.announceUdp = false;
        } else if (a == "--no-tcp") {
            opt.announceTcp = false;
        } else {
            fprintf(stderr,
                    "usage: wifidev [--sniff IF] [--serial SN] [--mac MAC] [--subnet PREFIX] "
                    "[--scramble K] [--no-udp] [--no-tcp] [--timeout SECONDS]\n");
            return 2;
        }
    }
    wifidev::WifiDev dev(opt);
    if (!dev.Start()) {
        fprintf(stderr, "wifidev: cannot open the listeners\n");
        return 1;
    }
    wifidev::Credentials c;
    if (!dev.WaitDecoded(&c, timeoutSec * 1000)) {
        fprintf(stderr, "wifidev: nothing decoded\n");
        return 1;
    }
    // The password is the network's secret: shown masked.
    printf(
        "{\"form\":\"%s\",\"ssid\":\"%s\",\"password\":\"***\",\"passwordLength\":%zu,\"phoneOctet\":%d}\n",
        c.form.c_str(), c.ssid.c_str(), c.password.size(), c.phoneOctet);
    dev.Stop();
    return 0;
}
