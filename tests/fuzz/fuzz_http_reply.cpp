// HTTP replies as the HTTP transport takes them: the received bytes, cut into
// reads, are appended to the receive buffer and parsed after every read
// (CHttpProtocol::Parse); a download's consumed bytes empty the buffer; when
// the server closes the connection before the reply is complete,
// ParseAtClose decides (close-delimited bodies). The request's method and
// receive mode come from the input.
//
// Input: byte 0 the request (bits 0-1 receive mode 0, 1, 2 or a download to
// /dev/null; bit 2 method HEAD; bit 3 the connection is closed at the end),
// byte 1 how the reply is cut into reads (fuzz::Reads), then the reply.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "sdk/account/http/HttpProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int mode = data[0] & 3;
    CHttpProtocol request;
    if (data[0] & 4) request.SetMethod("HEAD");
    if (mode == 3)
        request.SetDownloadFile("/dev/null");
    else
        request.SetRecvMode(mode);
    // The receive buffer of a transport, with room for the terminating NUL.
    std::vector<char> buf(65536);
    size_t used = 0;
    fuzz::Reads reads(data[1], size - 2);
    const uint8_t* p = data + 2;
    size_t n;
    int r = 0;
    bool done = false;
    while (!done && reads.Next(&n)) {
        const size_t room = buf.size() - 1 - used;
        if (n > room) n = room;  // the transport reads no more than its room
        if (n == 0) break;       // a reply larger than the buffer fails there
        memcpy(buf.data() + used, p, n);
        p += n;
        used += n;
        buf[used] = '\0';
        r = request.Parse(buf.data(), static_cast<int>(used));
        if (r == 2) used = 0;  // download bytes consumed: the buffer is reused
        done = r == 1 || r < 0;
    }
    if (!done && (data[0] & 8)) r = request.ParseAtClose(buf.data(), static_cast<int>(used));
    if (r == 1) {
        (void)request.GetStatusCode();
        (void)request.GetContent();
        if (XData* reply = request.TakeReplyData()) reply->Release();
    }
    return 0;
}
