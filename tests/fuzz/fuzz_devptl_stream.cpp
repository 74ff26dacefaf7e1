// The device-protocol stream of a link: what a device sends, cut into reads,
// goes through CNet::OnRun (a read, then SplitPackets) as on a connected
// link; every packet is parsed and posted (here to nobody).
//
// Input: byte 0 bit 0 the protocol variant, byte 1 how the stream is cut into
// reads (fuzz::Reads), then the stream.
#include <cstring>

#include "FuzzInput.h"
#include "sdk/net/Net.h"
#include "sdk/net/NetDefs.h"

namespace {

class CFuzzNet : public ZIreRUV::CNet {
public:
    CFuzzNet() : CNet("fuzz", 0) {
        m_nSocket = 1;
        m_nState = STATE_CONNECTED;
    }
    void Feed(const uint8_t* p, size_t n) {
        m_p = p;
        m_n = n;
    }
    size_t Left() const { return m_n; }
    bool Up() const { return m_nState == STATE_CONNECTED; }

    int Connect(int, int, int) override { return 0; }
    int Close() override {
        CNet::Close();
        m_nSocket = -1;
        return 0;
    }
    int Send(const void*, int len, int) override { return len; }
    int Recv(void* buf, int size, int) override {
        const size_t n = m_n < static_cast<size_t>(size) ? m_n : static_cast<size_t>(size);
        if (n) memcpy(buf, m_p, n);
        m_p += n;
        m_n -= n;
        return static_cast<int>(n);
    }

private:
    const uint8_t* m_p = nullptr;
    size_t m_n = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 2) return 0;
    auto* net = new CFuzzNet();
    net->OnSetIntAttr(ENET_ATTR_PROTOCOL, data[0] & 1);
    fuzz::Reads reads(data[1], size - 2);
    const uint8_t* p = data + 2;
    size_t n;
    while (net->Up() && reads.Next(&n)) {
        net->Feed(p, n);
        while (net->Up() && net->Left() > 0) net->OnRun();
        p += n;
    }
    DestroyObj(net->GetHandle());
    return 0;
}
