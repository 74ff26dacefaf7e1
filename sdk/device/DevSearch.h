// LAN device search: a UDP broadcast that devices on the phone's network
// answer with their network settings (SSearchDevInfo records).
#pragma once

#include "sdk/device/DeviceRecords.h"

class CDevice {
public:
    // Searches the LAN for |timeoutMs| (below 1: 4000 ms) and writes up to
    // bufferSize / 244 records into |buffer|, their total size into |*bytes|
    // (0 first). 1 when the search ran (with any number of results), 0 when it
    // did not run.
    //
    // The broadcast search itself is not part of this build yet: the function
    // reports that no search ran, so callers take their "nothing found" paths.
    static int SearchDevices(char* buffer, int bufferSize, int* bytes, int timeoutMs);
};
