// LAN device search: a UDP broadcast that devices on the phone's network
// answer with their network settings (SSearchDevInfo records).
//
// The request is the 20-byte device-protocol header with message id
// DEVPTL_IP_SEARCH_REQ, sent from the local search port to the broadcast
// address and the devices' search port (settings lanSearchLocalPort,
// lanSearchBroadcastAddr, lanSearchPort); each device answers with
// DEVPTL_IP_SEARCH_RSP and a
// "NetWork.NetCommon" JSON text, broadcast to the same port.
#pragma once

#include "sdk/device/DeviceRecords.h"

class CDevice {
public:
    // Searches the LAN and writes up to bufferSize / 244 records into
    // |buffer|, their total size in bytes into |*bytes| (0 first). The request
    // is repeated every 500 ms; the search ends |timeoutMs| (below 1: 4000 ms)
    // after it began or after the last new device answered, or when the
    // buffer is full. Devices are told apart by their MAC text; answers
    // without a serial number are ignored.
    //
    // One search runs at a time in the process; others wait for it. Returns
    // 1 when the search ran (with any number of results), 0 when it did not
    // run (socket errors, a broadcast setting that is no address, room for
    // no record).
    static int SearchDevices(char* buffer, int bufferSize, int* bytes, int timeoutMs);
};

// One received datagram of |length| bytes (its buffer holds one byte more,
// for a terminator): true and the record in |out| when it is a search
// answer (id 1531, a header and a "NetWork.NetCommon" text) naming a device
// by serial number.
bool ReadSearchAnswer(char* datagram, int length, SSearchDevInfo* out);

// Background search rounds of the registry (a detached thread runs it):
// five searches of 2000 ms, each posting EMSG_ON_SEARCH_DEVS (4030) to
// |hDataCenter| with the records found (param1 = bytes, object = the buffer
// that owns them, pData = the records) or with param1 0 and no object.
void SearchThreadProc(int hDataCenter);

// Starts SearchThreadProc on a detached thread.
void StartSearchThread(int hDataCenter);
