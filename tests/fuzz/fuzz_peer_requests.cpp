// The emulated servers' request reader (tests/peers/minihttp): the bytes a
// client sends, cut into reads, read the way a server's connection reads
// them (ParseRequest on the bytes so far after every read; a whole request
// is taken off the front and the next one read from what is left, as on a
// kept connection).
//
// Input: byte 0 how the bytes are cut into reads (fuzz::Reads), byte 1 the
// limits (low nibble: the head limit in 64-byte steps, high nibble: the body
// limit in KiB), then the client's bytes.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "minihttp/MiniHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t style = data[0];
    minihttp::Limits limits;
    limits.maxHead = static_cast<size_t>((data[1] & 0x0f) + 1) * 64;
    limits.maxBody = static_cast<size_t>(data[1] >> 4) * 1024;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string buffer;
    fuzz::Reads reads(style, bytes.size());
    size_t n, at = 0;
    while (reads.Next(&n)) {
        buffer.append(bytes, at, n);
        at += n;
        for (;;) {
            minihttp::Request req;
            size_t used = 0;
            const minihttp::Parsed state = minihttp::ParseRequest(buffer, limits, &req, &used);
            if (state == minihttp::Parsed::Bad) return 0;
            if (state != minihttp::Parsed::Done) break;
            // A whole request: its bytes are in the buffer, its body within
            // the limit, and what follows it is what the buffer has left.
            if (used == 0 || used > buffer.size() || req.body.size() > limits.maxBody ||
                req.extra != buffer.substr(used) ||
                buffer.compare(used - req.body.size(), req.body.size(), req.body) != 0)
                abort();
            buffer.erase(0, used);
        }
    }
    return 0;
}
