// Requests to the control endpoint as it reads them: the head (request line
// and headers, up to the blank line) goes to ParseRequestHead, the query is
// looked up, an icon's name is decoded and resolved to its picture, and the
// body goes to FromJson; a body that parses prints as JSON
// that parses again.
//
// Input: the request bytes (head, "\r\n\r\n", body).
#include <cstdlib>
#include <string>

#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/Icons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t end = bytes.find("\r\n\r\n");
    platform::HttpRequest req;
    if (platform::ParseRequestHead(bytes.substr(0, end), &req) == 0) {
        (void)req.Query("token");
        (void)req.Query("");
        if (req.path.rfind("/icon/", 0) == 0) {
            const std::string name = platform::PercentDecode(req.path.substr(6));
            auto svg = platform::IconSvg(name);
            if (svg && svg->rfind("<svg ", 0) != 0) abort();
        }
    }
    const std::string body = end == std::string::npos ? bytes : bytes.substr(end + 4);
    std::string error;
    if (auto v = platform::FromJson(body, &error)) {
        if (!platform::FromJson(platform::ToJson(*v), &error)) abort();
    }
    return 0;
}
