// What the device layer needs of the layers above it (account and web
// services, cloud status and upgrade, media), as narrow interfaces. The
// higher layers install their implementations when the SDK starts; tests
// install doubles. Until one is installed, the calls do nothing (creators
// give 0, queries give 0).
//
// Installed objects are not owned: they must outlive every use (install once
// at start-up, or uninstall with null before destroying them).
#pragma once

#include "sdk/runtime/XMSG.h"

// Account and web services.
class IDevAccountServices {
public:
    virtual ~IDevAccountServices() = default;
    // Creates the account server object of cloud login mode (CServer) for the
    // server list and port; its handle, 0 when none was made. The registry
    // destroys it by handle when another login mode is selected.
    virtual int CreateServer(const char* serverList, int port) = 0;
    // CServer::QueryHlsUrl: starts the DSS address query of a device and
    // returns at once.
    virtual void QueryHlsUrl(const char* serial, int a, int b) = 0;
    // IZVAccount::RemoveAuthCode: drops the device's cached auth codes.
    virtual void RemoveAuthCode(const char* id) = 0;
    // IZVAccount::ClearAuthCodes: empties the auth-code cache.
    virtual void ClearAuthCodes() = 0;
    // CACDataCenter::Instance(0)->RemoveValues: drops the id from the auth
    // client's value lists.
    virtual void RemoveAuthClientValues(const char* id) = 0;
    // CClientMessage::SetConfigPath: the notice receiver handle and the
    // SDK's config folder.
    virtual void SetClientMessagePath(int hNotice, const char* folder) = 0;
    // CClientMessage::RequestLogInfo: starts the client-message notice fetch.
    virtual void RequestClientMessages() = 0;
    // CServer::StartTestAppUpdate: runs the app-update test of a 5007 on a
    // thread of its own, which answers the message's reply target. 0.
    virtual int StartTestAppUpdate(XMSG* pMsg) {
        (void)pMsg;
        return 0;
    }
    // IZVAccount::GetDevAuthCode: the device's authorisation code for a
    // server type (1 DSS, 2 PMS, 3 ALC, 4 CSS, other TPS) into |out|; false
    // when none can be had. May block while the account service is asked.
    virtual bool GetDevAuthCode(const char* serial, int serverType, SZString* out) {
        (void)serial, (void)serverType, (void)out;
        return false;
    }
};

// Cloud status, firmware upgrade and DNS services.
class IDevCloudServices {
public:
    virtual ~IDevCloudServices() = default;
    // Creates the firmware-upgrade object (CDevUpgradeFileV2) for the folder;
    // its handle, 0 when none was made.
    virtual int CreateUpgradeObj(const char* folder) = 0;
    // CDevStatusChecker::QueryStatus: later posts 4044 to hAnswer for each id.
    virtual int QueryStatus(const char* ids, int hAnswer, int hReceiver, int a, int b) = 0;
    // CDevStatusChecker::PrintStatus.
    virtual void PrintStatus(const char* id) = 0;
    // CDevStatusChecker::ClearAll.
    virtual void ClearAllStatus() = 0;
    // CDevStatusChecker::GetDssChannelStatus: non-zero when that channel
    // streams on the DSS media service; 0 for unknown devices and channels.
    virtual int GetDssChannelStatus(const char* serial, int channel) {
        (void)serial, (void)channel;
        return 0;
    }
    // IZVCloud::QueryDevServerIPsAsync: returns at once.
    virtual void QueryDevServerIPsAsync(const char* domain, const char* serials, const char* configHost,
                                        int port, const char* oemId, int timeoutMs) = 0;
    // CDevStatusChecker::GetDevStatusMask: the device's on-line bits as last
    // reported (0 P2P, 1 TPS_V0, 2 TPS, 3 DSS, 4 CSS, 5 P2P_V0, 6 IP); 0 for
    // a device the checker does not know.
    virtual int GetDevStatusMask(const char* /*serial*/) { return 0; }
    // CDevStatusChecker::GetDssStatus: above 0 when the device can stream
    // through the DSS media service; 0 for unknown devices.
    virtual int GetDssStatus(const char* /*serial*/) { return 0; }
};

// Media pipeline.
class IDevMediaServices {
public:
    virtual ~IDevMediaServices() = default;
    // ReleaseDecDriver: frees the decoders' pool when no decoder is left.
    virtual void ReleaseDecDriver() = 0;
};

// Installs (null uninstalls) the implementation of each layer.
void SetDevAccountServices(IDevAccountServices* services);
void SetDevCloudServices(IDevCloudServices* services);
void SetDevMediaServices(IDevMediaServices* services);

// The installed implementations, or null.
IDevAccountServices* DevAccountServices();
IDevCloudServices* DevCloudServices();
IDevMediaServices* DevMediaServices();
