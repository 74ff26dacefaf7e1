// Replies of the account web services as the SDK reads them. The device
// list's body goes to ParseDevListReply and the reply texts to ReplyCode and
// GetJsonStrValue directly; the device-code calls ("c9311", "c933"/"c934"
// and the ".rs" query) go to a loopback server that answers them with the
// input as the body of an HTTP reply, so the whole read is the SDK's own.
//
// Input: byte 0 the reader (0 the device list, 1 reply code and values,
// 2 "c9311", 3 "c933", 4 "c934", 5 ".rs"), byte 1 how the reply is cut into
// writes (fuzz::Reads), then the body.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzPeer.h"
#include "sdk/account/DevListRequests.h"
#include "sdk/account/WebReqUtil.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/account/http/HttpBuilders.h"

using ZVAccountAPI::IZVAccount;
using ZVAccountAPI::SDevAuthCodeInfo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 2) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 6) {
        case 0: {
            std::vector<SAccountDevInfo> devices(9);
            std::vector<SDevAuthCodeInfo> codes(9);
            SZString userId;
            // The record past the count is a guard the reply may not touch.
            const int n = ParseDevListReply(body.c_str(), devices.data(), codes.data(), 8, userId);
            if (n > 8 || devices[8].mac[0] != '\0' || codes[8].dss[0] != '\0') abort();
            break;
        }
        case 1: {
            (void)webreq::ReplyCode(body.c_str());
            SZString value;
            GetJsonStrValue(body.c_str(), "data", value);
            GetJsonStrValue(body.c_str(), "url", value);
            break;
        }
        default: {
            const std::string reply =
                "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body;
            fuzz::TcpReplier::Get().SetReply(reply, data[1]);
            XLockObject<IZVAccount> account = IZVAccount::Instance();
            account->SetLoginInfo("user", "secret", "42", "127.0.0.1", fuzz::TcpReplier::Get().Port());
            account->ClearAuthCodes();
            SDevAuthCodeInfo codes{};
            switch (data[0] % 6) {
                case 2:
                    account->QueryAuthCodeBySerial("0123456789abcdef", &codes);
                    break;
                case 3:
                case 4:
                    account->OpenDevService("0123456789abcdef", "pms", data[0] % 6 == 3);
                    break;
                default:
                    account->DevAuthQuery("0123456789abcdef", &codes);
                    break;
            }
            for (const char* f : {codes.dss, codes.pms, codes.alc, codes.css, codes.tps, codes.p2p})
                if (strnlen(f, 64) == 64) abort();
            break;
        }
    }
    return 0;
}
