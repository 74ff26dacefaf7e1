// A device's status records, one per service through which it can be
// reached, and its online mask.
//
// The records themselves belong to the cloud status service, which installs
// a factory for them when the SDK starts (SetDevStatusFactory). Until then a
// set holds no records and its mask is 0.
#pragma once

#include "sdk/runtime/XMSG.h"

// Status record of one service of a device.
class IDevStatusRecord : public IReferable {
public:
    // "Status": 1 or more when the device is reachable through the service.
    virtual int GetStatus() const = 0;
};

// Record kinds, as the cloud status service names them.
enum EDevStatusKind {
    DEV_STATUS_PLAIN,  // SDevStatus
    DEV_STATUS_INFO,   // SDevStatusInfo: server address and port
    DEV_STATUS_P2P,    // SDevP2PStatus: also the NAT type
    DEV_STATUS_DSS,    // SDevDSSStatus: also the channels' stream status
};

// Services, in the order of the set and of the mask bits.
enum EDevService {
    DEV_SERVICE_P2P,
    DEV_SERVICE_TPS_V0,
    DEV_SERVICE_TPS,
    DEV_SERVICE_DSS,
    DEV_SERVICE_CSS,
    DEV_SERVICE_P2P_V0,
    DEV_SERVICE_IP,
    DEV_SERVICE_COUNT,
};

// Makes a new record of a kind (count 0), or null.
using DevStatusFactory = IDevStatusRecord* (*)(EDevStatusKind kind);
// Installs (or, with null, removes) the factory.
void SetDevStatusFactory(DevStatusFactory factory);

class SDevStatusSet {
public:
    // One record per service, each with one reference held by the set.
    SDevStatusSet();
    SDevStatusSet(const SDevStatusSet&) = delete;
    SDevStatusSet& operator=(const SDevStatusSet&) = delete;

    // Bit i set when record i's status is 1 or more.
    int GetOnlineMask() const;

    CAutoRelease<IDevStatusRecord> m_pStatus[DEV_SERVICE_COUNT];
};
