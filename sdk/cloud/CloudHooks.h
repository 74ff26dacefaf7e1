// What the cloud services offer the device layer: IDevCloudServices (status
// checker, firmware-upgrade object, DNS) and the status records of every
// device's status set (SetDevStatusFactory).
#pragma once

#include "sdk/device/DeviceHooks.h"

class CCloudHooks : public IDevCloudServices {
public:
    // A new CDevUpgradeFileV2 for the folder; its handle.
    int CreateUpgradeObj(const char* folder) override;
    // CDevStatusChecker::QueryStatus (list, hAnswer, hReceiver, time-out a s, sequence b).
    int QueryStatus(const char* ids, int hAnswer, int hReceiver, int a, int b) override;
    void PrintStatus(const char* id) override;
    void ClearAllStatus() override;
    int GetDssChannelStatus(const char* serial, int channel) override;
    void QueryDevServerIPsAsync(const char* domain, const char* serials, const char* configHost, int port,
                                const char* oemId, int timeoutMs) override;
    int GetDevStatusMask(const char* serial) override;
    int GetDssStatus(const char* serial) override;
};

// Installs the one hooks object for the device layer and the status-record
// factory (or, with false, uninstalls both).
void InstallCloudServices(bool install = true);
