// Answers of a device during the Wi-Fi setup, as the setup's threads take
// them: a datagram on the LAN (UDP 34571), an answer of the configuration
// server (8-byte head: word, result, then the text), and a TCP connection on
// the LAN (34565) whose bytes are appended and offered after every read
// until one names a device. Every answer goes to CConfigAPDev::OnDevConfig;
// an answer without serial number makes it ask the LAN search (a double
// that finds nothing here), and a device it names is reported to nobody.
//
// Input: byte 0 which way the answer comes (0 datagram, 1 configuration
// server, 2 TCP), byte 1 how the TCP bytes are cut into reads
// (fuzz::Reads), then the answer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "sdk/device/ConfigAPDev.h"

namespace {

void InstallDoubles() {
    static const bool done = [] {
        fuzz::StartRuntime();
        SAPConfigHooks hooks;
        hooks.registryHandle = [] { return 0; };
        hooks.searchDevices = [](char*, int, int* bytes, int) {
            *bytes = 0;
            return 1;
        };
        SetAPConfigHooks(hooks);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstallDoubles();
    if (size < 2) return 0;
    CConfigAPDev setup;  // a setup that was never started: its threads do not run
    const uint8_t* p = data + 2;
    const size_t n = size - 2;
    switch (data[0] % 3) {
        case 0: {  // a datagram: at most 1600 bytes, terminated
            std::string d(reinterpret_cast<const char*>(p), n < 1600 ? n : 1600);
            setup.OnDevConfig(d.c_str());
            break;
        }
        case 1: {  // the configuration server: at most 2048 bytes
            const size_t len = n < 2048 ? n : 2048;
            if (len < 8) break;
            std::vector<char> buf(len + 1);
            memcpy(buf.data(), p, len);
            buf[len] = 0;
            int32_t result = 0;
            memcpy(&result, buf.data() + 4, 4);
            if (result == 0) setup.OnDevConfig(buf.data() + 8);
            break;
        }
        default: {  // a TCP connection: up to 2047 bytes, offered after every read
            std::vector<char> buf(2048);
            size_t have = 0, piece;
            fuzz::Reads reads(data[1], n);
            while (have < buf.size() - 1 && reads.Next(&piece)) {
                const size_t take = std::min(piece, buf.size() - 1 - have);
                memcpy(buf.data() + have, p, take);
                p += piece;
                have += take;
                buf[have] = 0;
                if (setup.OnDevConfig(buf.data()) == 0) break;
            }
            break;
        }
    }
    return 0;
}
