#include "sdk/cloud/CloudHooks.h"

#include "sdk/cloud/DevStatusChecker.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/cloud/ZVCloudAPI.h"
#include "sdk/runtime/XDevStatusSet.h"

int CCloudHooks::CreateUpgradeObj(const char* folder) {
    return (new CDevUpgradeFileV2(folder))->GetHandle();
}

int CCloudHooks::QueryStatus(const char* ids, int hAnswer, int hReceiver, int a, int b) {
    return CDevStatusChecker::QueryStatus(ids, hAnswer, hReceiver, a, b);
}

void CCloudHooks::PrintStatus(const char* id) {
    CDevStatusChecker::Instance()->PrintStatus(id);
}

void CCloudHooks::ClearAllStatus() {
    CDevStatusChecker::Instance()->ClearAll();
}

int CCloudHooks::GetDssChannelStatus(const char* serial, int channel) {
    return CDevStatusChecker::Instance()->GetDssChannelStatus(serial, channel);
}

void CCloudHooks::QueryDevServerIPsAsync(const char* domain, const char* serials, const char* configHost,
                                         int port, const char* oemId, int timeoutMs) {
    ZVCloudAPI::IZVCloud::QueryDevServerIPsAsync(domain, serials, configHost, port, oemId, timeoutMs);
}

int CCloudHooks::GetDevStatusMask(const char* serial) {
    return CDevStatusChecker::Instance()->GetDevStatusMask(serial);
}

int CCloudHooks::GetDssStatus(const char* serial) {
    return CDevStatusChecker::Instance()->GetDssStatus(serial);
}

void InstallCloudServices(bool install) {
    static CCloudHooks* hooks = new CCloudHooks();  // kept for the life of the process
    SetDevStatusFactory(install ? &ZVCloudAPI::NewDevStatusRecord : nullptr);
    SetDevCloudServices(install ? hooks : nullptr);
}
