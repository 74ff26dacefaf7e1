// The relay link's stream: what the relay server sends on the link's TCP
// connection (a socket pair here), cut into reads, goes through CNet::OnRun
// (CNetTransport::Recv takes the HTTP messages apart, then the device
// packets in their bodies are split) as on a connected relay link.
//
// Input: byte 0 how the stream is cut into reads (fuzz::Reads), then the
// stream.
#include <sys/socket.h>

#include <cerrno>

#include "FuzzInput.h"
#include "sdk/net/NetRelay.h"

namespace {

class CFuzzTransport : public ZIreRUV::CNetTransport {
public:
    explicit CFuzzTransport(int fd) : CNetTransport("FUZZRELAY0001", 0) {
        m_nSocket = fd;
        m_nState = STATE_CONNECTED;
    }
    bool Up() const { return m_nState == STATE_CONNECTED; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    auto* link = new CFuzzTransport(fds[0]);  // the link closes its end
    fuzz::Reads reads(data[0], size - 1);
    const uint8_t* p = data + 1;
    size_t n;
    while (link->Up() && reads.Next(&n)) {
        size_t off = 0;
        while (link->Up() && off < n) {
            const ssize_t w = send(fds[1], p + off, n - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (w > 0)
                off += static_cast<size_t>(w);
            else if (w < 0 && errno != EAGAIN)
                break;
            link->OnRun();  // one read per piece, and more while the pair is full
        }
        p += n;
    }
    // What is still buffered in the pair is read as the link would.
    for (int i = 0; i < 64 && link->Up(); ++i) link->OnRun();
    DestroyObj(link->GetHandle());
    close(fds[1]);
    return 0;
}
