// What the cloud services offer the layers below: the device layer's
// IDevCloudServices (status checker, firmware-upgrade object, DNS), the
// status records of every device's status set (SetDevStatusFactory), and the
// account server object's IAccountCloudServices (the DNS of a device's media
// server; the push client's alarm servers and handle).
#pragma once

#include "sdk/account/ServerHooks.h"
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

class CAccountCloudHooks : public IAccountCloudServices {
public:
    // CMpsClientV2's (the push client is made on first use).
    int InsertAlcServers(const char* serials, int count) override;
    int UpdateAlcServers() override;
    int PushClientHandle() override;
    // IZVCloud::QueryDevServerIPs for the one device |serial|.
    int QueryDevServerIP(const char* domain, const char* serial, SZString* out, const char* configHost,
                         int port, const char* oemId, int timeoutMs) override;
};

// Installs the hooks objects for the device and account layers and the
// status-record factory (or, with false, uninstalls them).
void InstallCloudServices(bool install = true);
