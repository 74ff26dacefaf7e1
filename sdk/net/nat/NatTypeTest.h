// Classification of the NAT in front of this host, run at initialisation.
#pragma once

#include "sdk/net/nat/NatDatagram.h"

// Results of NatTypeTest.
enum {
    NAT_TYPE_SYMMETRIC = 0,
    NAT_TYPE_FULL_CONE = 1,
    NAT_TYPE_ADDRESS_RESTRICTED = 2,
    NAT_TYPE_PORT_RESTRICTED = 3,
    NAT_TYPE_NO_RESULT = 255,  // fewer than two servers, no answers, no socket
};

// Asks two listed servers (port |regPort|) for this host's public address and
// the test server (port |testPort|) for the full-cone and restricted tests.
// |servers| holds |count| address texts (at most 31 take part). Blocks up to
// about 1.5 s (symmetric, no answers), 3 s (full cone) or 4.5 s.
int NatTypeTest(const char* testServer, const char* const* servers, int count,
                int regPort = NAT_PORT_REGISTER, int testPort = NAT_PORT_TEST,
                int testAnswerPort = NAT_PORT_TEST_ANSWER);
