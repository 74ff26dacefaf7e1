// The temporary socket of one query (server list, NAT-type test, UUID look-up).
#pragma once

#include <memory>

#include "sdk/net/nat/CUdpSender.h"
#include "sdk/net/nat/ezprint.h"

// A socket on any port, or null (with the library's error line) when none
// can be had.
inline std::unique_ptr<CUdpSender> NatOpenQuerySocket() {
    std::unique_ptr<CUdpSender> s(new CUdpSender(0));
    if (s->IsInit()) return s;
    ezErrorL("vaded", "create udpSender failed,exit ...\n");
    EZ_WHERE("vaded");
    return nullptr;
}
