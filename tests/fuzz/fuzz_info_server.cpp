// Replies of the legacy info server as its client reads them: a loopback
// server answers the client's request with the input, cut into writes, then
// ends the connection; the client reads the 16-byte header and the XML it
// announces (connServerWork), checks the nesting (NestingWithin) and parses
// the login's device list, the update query's records or a simple result.
//
// Input: byte 0 the request (0 login, 1 update query, 2 a simple message;
// bits 2-5 the update query's picture count), byte 1 how the reply is cut
// into writes (fuzz::Reads), then the reply.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "sdk/account/GetInfoManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 2) return 0;
    static const bool ready = [] {
        const int port = fuzz::TcpReplier::Get().Port();
        return CGetInfoManager::Init("127.0.0.1", port, 0) == 1;
    }();
    if (!ready) abort();
    fuzz::TcpReplier::Get().SetReply(std::string(reinterpret_cast<const char*>(data + 2), size - 2), data[1]);
    switch (data[0] & 3) {
        case 0: {
            std::vector<SInfoDevice> devices(CGetInfoManager::kMaxDevices);
            const int n = CGetInfoManager::Login(devices.data(), "user", "secret", 5000);
            if (n > CGetInfoManager::kMaxDevices) abort();
            break;
        }
        case 1: {
            SInfoAppUpdate app{};
            snprintf(app.AppVision, sizeof app.AppVision, "V1.0.0");
            const int pics = (data[0] >> 2) & 15;
            std::vector<SInfoPicUpdate> records(static_cast<size_t>(pics) + 1);
            for (int i = 0; i < pics; ++i)
                snprintf(records[i].PicName, sizeof records[i].PicName, "p%d.jpg", i);
            // The record past the count is a guard the reply may not touch.
            memset(&records[pics], 0x5A, sizeof records[pics]);
            CGetInfoManager::TestUpdate(&app, records.data(), pics, 5000);
            if (records[pics].flag != 0x5A5A5A5A) abort();
            if (app.AppUpdateTip[sizeof app.AppUpdateTip - 1] != '\0') abort();
            break;
        }
        default:
            CGetInfoManager::CheckUser("user", 5000);
            break;
    }
    return 0;
}
