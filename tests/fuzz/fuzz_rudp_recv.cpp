// The reliable-UDP receive path of a connected peer link: a sequence of
// P2P_DATA payloads (ZVIP data slices, acknowledgements, plain data) goes to
// CPeerConnect::RecvProcess as the event thread hands it over; complete
// messages reach the received callback. The same payloads also go to a
// receive side whose acknowledgements are then taken as the link sends
// them, and the acknowledgements to a send side that holds messages of its
// own (what RecvProcess does with them once the link has sent anything).
//
// Input: datagram payloads, each a 2-byte little-endian length and that many
// bytes (the last one takes what is left).
#include <algorithm>
#include <map>
#include <memory>

#include "FuzzInput.h"
#include "sdk/net/nat/CPeerConnect.h"
#include "sdk/net/nat/CUdpSafeSendHelper.h"
#include "sdk/net/nat/NatDatagram.h"
#include "sdk/net/nat/UdpSafeRecvHelper.h"
#include "sdk/net/nat/jx_nat.h"

namespace {

size_t g_received = 0;

void OnReceived(int, const char*, int len) {
    g_received += static_cast<size_t>(len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    jx_nat_callbacks cb{};
    cb.received = OnReceived;
    auto* link = new CPeerConnect(1, CPeerConnect::TYPE_REQUESTING, "127.0.0.1", 8000, cb, 1000);
    UdpSafeRecvHelper recv;
    CUdpSafeSendHelper send(1);
    send.SetMTUSize(1000);
    uint8_t message[3000];
    for (size_t i = 0; i < sizeof message; ++i) message[i] = static_cast<uint8_t>(i);
    send.PutData(message, sizeof message, 1, 1);
    send.PutData(message, 700, 1, 1);
    std::map<const uint8_t*, int> due;
    send.GetSlices(due, 1000);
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
        const uint8_t* d = data + off;
        off += len;
        link->RecvProcess(d, static_cast<int>(len));
        if (len >= ZVIP_HEADER_LEN && IsZvipSlice(d, static_cast<int>(len))) {
            if (len == ZVIP_HEADER_LEN && (d[9] & ZVIP_FLAG_ACK)) {
                send.OnAck(NatDgram::GetLE32(d + 4), d[8], 1100);
                due.clear();
                send.GetSlices(due, 1200);
            } else if (d[9] & ZVIP_FLAG_DATA) {
                recv.PutSlice(d, static_cast<int>(len));
                int n = 0;
                while (recv.GetData(&n)) {
                }
            }
        }
        int ackLen = 0;
        while (recv.GetAck(&ackLen)) {
        }
    }
    delete link;
    return 0;
}
