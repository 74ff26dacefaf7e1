// Replies of the cloud-storage services as the SDK reads them. The CFS
// replies and the square's decoded reply go to their readers directly, and
// the log mask takes the text as a logged reply; the CSS command, the CFS
// upload authorisation (both of its commands), the object GET and the
// square's publication go to a loopback server that answers them with the
// input as the body of an HTTP reply, so the whole read is the SDK's own.
//
// Input: byte 0 the reader (0 the CFS info, 1 the CFS signature, 2 the
// square's decoded reply, 3 the log mask, 4 a CSS command, 5 the upload
// authorisation, 6 an object GET, 7 the square's publication), byte 1 how
// the reply is cut into writes (fuzz::Reads), then the body.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzPeer.h"
#include "sdk/account/http/HttpLogMask.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/XSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 2) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    const uint8_t reader = data[0] % 8;
    SKssUploadInfo info;
    SZString out;
    switch (reader) {
        case 0:
            (void)ReadCfsInfoReply(body.c_str(), &info);
            break;
        case 1:
            (void)ReadCfsSigReply(body.c_str(), out);
            break;
        case 2:
            (void)ReadSquareUploadReply(body, out);
            break;
        case 3: {
            // The credential never survives the mask.
            const std::string masked = HttpMaskSecrets(body + DeploySettings().cfsCredential);
            if (masked.find(DeploySettings().cfsCredential) != std::string::npos) abort();
            break;
        }
        default: {
            const std::string reply =
                "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body;
            fuzz::TcpReplier::Get().SetReply(reply, data[1]);
            const int port = fuzz::TcpReplier::Get().Port();
            switch (reader) {
                case 4:
                    (void)AS_CssAPICommand("0123456789abcdef", "code", "css_sig_common",
                                           "{\"verb\":\"GET\",\"bucket\":\"b\"}", out, "127.0.0.1", port);
                    break;
                case 5:
                    (void)AS_getCfsInfoSig("127.0.0.1", port, &info);
                    break;
                case 6:
                    (void)AS_KssAPICommand("127.0.0.1", port, "obj", "b", "auth", "date", "", out);
                    break;
                default:
                    (void)AS_UpLoadLocalVideoKSS("127.0.0.1", port, "user", "t", "l", "d", "1", "http://v",
                                                 "http://p", "0", out, 0, 0);
                    break;
            }
            break;
        }
    }
    return 0;
}
