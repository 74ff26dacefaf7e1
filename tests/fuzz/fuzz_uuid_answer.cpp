// Answers of the UUID server (where a device is registered, or that it is
// offline), as a look-up reads them one datagram after the other: each is
// parsed (ParseUuidRsp) and, when it names the UUID asked for, taken.
//
// Input: datagrams, each a 2-byte little-endian length and that many bytes
// (the last one takes what is left).
#include <algorithm>
#include <cstring>

#include "FuzzInput.h"
#include "sdk/net/nat/CConnectManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kAsked[] = {"0a1b2c3d4e5f6071", "FUZZDEV0001", ""};
    int registered = 0;
    size_t off = 0;
    while (off < size) {
        size_t len = size - off;
        if (len >= 2) {
            const size_t want = data[off] | (data[off + 1] << 8);
            off += 2;
            len = std::min(want, size - off);
        } else {
            off += len;
            len = 0;
        }
        SUuidRsp r;
        if (!ParseUuidRsp(data + off, static_cast<int>(len), &r)) {
            off += len;
            continue;
        }
        off += len;
        for (const char* asked : kAsked)
            if (strcmp(r.uuid, asked) == 0 && r.status == 1 && r.info.port >= 0) ++registered;
    }
    return registered < 0;
}
