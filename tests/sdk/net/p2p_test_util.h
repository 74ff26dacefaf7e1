// Helpers of the peer-to-peer tests: the natbridge process (a device behind
// the NAT-traversal library, bridged to the device emulator's TCP port).
#pragma once

#include <chrono>
#include <string>

#include "peers/EventLineProcess.h"
#include "tests/support/TreePaths.h"

namespace p2p_test {

// The natbridge process (NATBRIDGE_BIN comes from the build).
class CBridgeProcess : public peers::EventLineProcess {
public:
    CBridgeProcess(const std::string& server, const std::string& uuid, const std::string& device,
                   double speed)
        : EventLineProcess({support::BuildPath(NATBRIDGE_BIN), "--server", server, "--uuid", uuid, "--device",
                            device, "--speed", std::to_string(speed), "--events-fd", "3", "--local-ips",
                            "-"}) {}
    // Waits for an event line starting with |prefix|; returns it or "".
    std::string WaitLine(const std::string& prefix, int ms = 30000) {
        return EventLineProcess::WaitLine(prefix, std::chrono::milliseconds(ms), false);
    }
};

}  // namespace p2p_test
