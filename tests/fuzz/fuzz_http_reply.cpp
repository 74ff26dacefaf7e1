// HTTP replies as the HTTP transport takes them: the received bytes, cut into
// reads, are appended to the receive buffer and parsed after every read
// (CHttpProtocol::Parse); a download's consumed bytes empty the buffer; when
// the server closes the connection before the reply is complete,
// ParseAtClose decides (close-delimited bodies). The request's method and
// receive mode come from the input.
//
// Once a parse asks for more bytes of a body whose length the head gives
// (modes 1 and 2), the transport receives the rest straight into the reply
// block (BeginDirectBody, then EndDirectBody when it is full), as here.
//
// Input: byte 0 the request (bits 0-1 receive mode 0, 1, 2 or a download to
// /dev/null; bit 2 method HEAD; bit 3 the connection is closed at the end;
// bit 4 a block of 4096 bytes is offered for the body), byte 1 how the reply
// is cut into reads (fuzz::Reads), then the reply.
#include <algorithm>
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
    if (data[0] & 16) {
        CHttpReplyBlock* spare = CHttpReplyBlock::New(4096);
        request.OfferReplyBlock(spare);
    }
    std::vector<char> buf(65536);
    size_t used = 0;
    fuzz::Reads reads(data[1], size - 2);
    const uint8_t* p = data + 2;
    const uint8_t* const end = data + size;
    size_t n;
    int r = 0;
    bool done = false;
    char* direct = nullptr;
    int have = 0;
    int want = 0;
    while (!done && reads.Next(&n)) {
        if (direct != nullptr) {
            // Never past the body's end.
            n = std::min({n, static_cast<size_t>(want - have), static_cast<size_t>(end - p)});
            if (n == 0) break;
            memcpy(direct + have, p, n);
            p += n;
            have += static_cast<int>(n);
            if (have == want) r = request.EndDirectBody();
            done = r == 1;
            continue;
        }
        const size_t room = buf.size() - 1 - used;
        if (n > room) n = room;  // the transport reads no more than its room
        if (n == 0) break;       // a reply larger than the buffer fails there
        memcpy(buf.data() + used, p, n);
        p += n;
        used += n;
        buf[used] = '\0';
        r = request.Parse(buf.data(), static_cast<int>(used));
        if (r == 2) used = 0;  // download bytes consumed: the buffer is reused
        if (r == 3) {
            const int maxBody = static_cast<int>(buf.size()) - 1 - request.GetHeaderLength();
            direct = request.BeginDirectBody(buf.data(), static_cast<int>(used), maxBody, &have, &want);
        }
        done = r == 1 || r < 0;
    }
    // A body received into its block and cut short fails as the transport's does.
    if (!done && direct == nullptr && (data[0] & 8))
        r = request.ParseAtClose(buf.data(), static_cast<int>(used));
    if (r == 1) {
        (void)request.GetStatusCode();
        (void)request.GetContent();
        if (XData* reply = request.TakeReplyData()) reply->Release();
    }
    return 0;
}
