// The link factory: which link object serves a connect type, and making one.
#pragma once

#include "sdk/net/Net.h"
#include "sdk/net/NetDefs.h"

namespace ZIreRUV {

// Link kind (NET_KIND_*) and protocol variant of a connect type
// (NET_CONNECT_*); -1 for an unknown type.
int NetLinkKindOf(int connectType, int* variant);

// NET_KIND_TCP gives a CNetTCP, NET_KIND_P2P a CNetZVP2P, NET_KIND_RELAY a
// CNetTransport; other kinds give null.
CNet* CreateNet(int kind, const char* addr, int port);

}  // namespace ZIreRUV
