// The local IPv4 addresses a peer connection announces to its peer.
//
// By default they come from the interface list (SIOCGIFCONF). Tests install
// their own source so that only the addresses they choose (loopback ones) are
// ever announced and probed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Fills |out| with the IPv4 address texts of the local interfaces. 0, or -1
// when the list cannot be had.
using NatLocalAddrSource = std::function<int(std::vector<std::string>& out)>;

// Installs the source of local addresses; an empty function restores the
// interface list.
void NatSetLocalAddrSource(NatLocalAddrSource source);

// The addresses of the source except "127.0.0.1", joined with "," and cut at
// 100 characters, into |out| (|size| bytes, NUL-terminated). 0, or -1 when the
// list cannot be had.
int NatGetLocalIpList(char* out, size_t size);

// Reads the interface list with SIOCGIFCONF (a 512-byte buffer). 0 or -1.
int NatReadInterfaceAddrs(std::vector<std::string>& out);
