/*
 * Turns a connect type into a link kind and protocol variant, and a link kind into a newly
 * allocated link object.
 */
#include "sdk/net/NetFactory.h"

#include "sdk/net/NetP2P.h"
#include "sdk/net/NetRelay.h"
#include "sdk/net/NetTCP.h"

namespace ZIreRUV {

int NetLinkKindOf(int connectType, int* variant) {
    int kind = -1, v = 0;
    switch (connectType) {
        case NET_CONNECT_TCP:
            kind = NET_KIND_TCP;
            break;
        case NET_CONNECT_P2P:
            kind = NET_KIND_P2P;
            break;
        // Same link kind as NET_CONNECT_TCP; only the variant, 1 instead of 0, tells the two
        // apart.
        case NET_CONNECT_TCP_V1:
            kind = NET_KIND_TCP;
            v = 1;
            break;
        case NET_CONNECT_RELAY:
            kind = NET_KIND_RELAY;
            break;
        default:
            break;
    }
    // Written for an unknown type too, as 0, so only the returned -1 shows the failure.
    if (variant) *variant = v;
    return kind;
}

CNet* CreateNet(int kind, const char* addr, int port) {
    switch (kind) {
        case NET_KIND_TCP:
            return new CNetTCP(addr, port);
        case NET_KIND_P2P:
            return new CNetZVP2P(addr, port);
        case NET_KIND_RELAY:
            return new CNetTransport(addr, port);
        default:
            return nullptr;
    }
}

}  // namespace ZIreRUV
