// What the account server object needs of the cloud layer above it: the push
// client (alarm servers of added and removed devices, unlinking a device) and
// the cloud DNS query of a device's media server. The cloud layer installs
// its implementation when the SDK starts; tests install doubles. Until one is
// installed the calls do nothing.
//
// The installed object is not owned: it must outlive every use (install once
// at start-up, or uninstall with null before destroying it).
#pragma once

#include "sdk/runtime/XMSG.h"

class IAccountCloudServices {
public:
    virtual ~IAccountCloudServices() = default;
    // CMpsClientV2::InsertAlcServers: links the alarm servers of the listed
    // devices (';'-separated serials, |count| entries). May block.
    virtual int InsertAlcServers(const char* serials, int count) = 0;
    // CMpsClientV2::UpdateAlcServers: refreshes the alarm servers after a
    // device went away. May block.
    virtual int UpdateAlcServers() = 0;
    // The push client's handle (CMpsClientV2::Instance, made on first use);
    // 0 when there is none. The account server posts it 6001 (unlink).
    virtual int PushClientHandle() = 0;
    // IZVCloud::QueryDevServerIPs for one device, under the cloud
    // singleton's lock: the media server of |serial| under |domain| into
    // |out|. 0, or the failure of the query. Blocks up to |timeoutMs|.
    virtual int QueryDevServerIP(const char* domain, const char* serial, SZString* out,
                                 const char* configHost, int port, const char* oemId, int timeoutMs) = 0;
};

// Installs (null uninstalls) the cloud layer's implementation.
void SetAccountCloudServices(IAccountCloudServices* services);
// The installed implementation, or null.
IAccountCloudServices* AccountCloudServices();
