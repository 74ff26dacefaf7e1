// Datagrams of the auth server as its client reads them: a loopback server
// answers every request with the input's datagrams; the client takes the
// one from the server's address and port with the expected message word and
// reads server records, a service key, or peer information (single, and the
// block look-up V2 with its callback). The SDK clock runs fast, so an input
// without a usable answer ends after the client's passes at once.
//
// Input: byte 0 the request (0 server information, 1-3 the three keys,
// 4 peer information, 5 the block look-up), then the datagrams
// (fuzz::Pieces).
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

#include "FuzzPeer.h"
#include "sdk/account/AuthClient.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XSettings.h"

namespace {

void OnPeer(const char* uuid, int state, const SAuthPeerInfo* info) {
    if (!uuid || (state == 1 && !info)) abort();
    if (info) {
        volatile char c = info->szStorageIP[19];
        (void)c;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    static const bool ready = [] {
        // The client's 10 ms pauses last a microsecond, and this thread's
        // sleeps end on time.
        XClock::SetSpeed(10000);
        prctl(PR_SET_TIMERSLACK, 1UL);
        DeploySettings().authServerPort = fuzz::UdpReplier::Get().Port();
        DeploySettings().authPeerPort = fuzz::UdpReplier::Get().Port();
        CAuthObj lock;
        return AuthClient_Init("127.0.0.1") == 0;
    }();
    if (!ready) abort();
    fuzz::UdpReplier::Get().SetReplies(fuzz::Pieces(data + 1, size - 1, 8));
    CAuthObj lock;
    switch (data[0] % 6) {
        case 0: {
            SAuthServerRecord records[5];
            AuthClient_GetServerInfo(data[0] / 6 % AUTH_SERVER_TYPES, records, 4);
            break;
        }
        case 1:
        case 2:
        case 3: {
            SZString key;
            auto request = data[0] % 6 == 1   ? AuthClient_RequestCSSKey
                           : data[0] % 6 == 2 ? AuthClient_RequestPMSKey
                                              : AuthClient_RequestZVSKey;
            // Passwords vary: the key cache rarely answers, and stays small.
            static unsigned serial = 0;
            const std::string password = std::to_string(++serial % 1024);
            request("user", password.c_str(), "0123456789abcdef", &key);
            break;
        }
        case 4: {
            SAuthPeerInfo info;
            AuthClient_GetPeerInfo("0123456789abcdef", &info);
            AuthClient_RemovePeerInfo("0123456789abcdef");
            break;
        }
        default: {
            char uuids[3 * 32] = {};
            strcpy(uuids, "0123456789abcdef");
            strcpy(uuids + 32, "fedcba9876543210");
            AuthClient_GetPeerInfoV2(uuids, OnPeer, 1);
            break;
        }
    }
    return 0;
}
