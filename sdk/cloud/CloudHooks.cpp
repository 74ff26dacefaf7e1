/*
 * Forwards calls made through two hook objects to the cloud side: device status questions go to
 * the status checker, address lookups to the cloud API, and push server calls to the push client.
 * The hooks hold no state of their own; apart from the single-address lookup, each method is a
 * plain pass-through. InstallCloudServices registers both objects and the status record factory,
 * and the hooks are reached through those registrations.
 */
#include "sdk/cloud/CloudHooks.h"

#include <vector>

#include "sdk/cloud/DevStatusChecker.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/cloud/MpsClientV2.h"
#include "sdk/cloud/ZVCloudAPI.h"
#include "sdk/runtime/XDevStatusSet.h"
#include "sdk/runtime/XStrings.h"

int CCloudHooks::CreateUpgradeObj(const char* folder) {
    // The pointer is not kept here, so the returned handle is the caller's only link to the new
    // object.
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

int CAccountCloudHooks::InsertAlcServers(const char* serials, int count) {
    return CMpsClientV2::Instance()->InsertAlcServers(serials, count);
}

int CAccountCloudHooks::UpdateAlcServers() {
    return CMpsClientV2::Instance()->UpdateAlcServers();
}

int CAccountCloudHooks::PushClientHandle() {
    return CMpsClientV2::Instance()->GetHandle();
}

int CAccountCloudHooks::QueryDevServerIP(const char* domain, const char* serial, SZString* out,
                                         const char* configHost, int port, const char* oemId, int timeoutMs) {
    // A null argument returns 0 with the output untouched, so 0 alone does not prove that an
    // answer was written.
    if (serial == nullptr || out == nullptr) return 0;
    // The resolution writes one answer per ';'-separated entry: room for as
    // many entries as a list can have, whatever the text carries.
    std::vector<SZString> answers(StrArray::kMaxParts);
    const int r = ZVCloudAPI::IZVCloud::Instance()->QueryDevServerIPs(domain, serial, answers.data(),
                                                                      configHost, port, oemId, timeoutMs);
    *out = answers[0];
    // The first answer is copied out whatever the result is, so a failed lookup also overwrites
    // the caller's old text. For "A;B" the answer in slot 1 is dropped.
    return r;
}

// Passing false clears all three registrations but deletes neither object, and a later true
// registers the same two again.
void InstallCloudServices(bool install) {
    // Kept for the life of the process.
    static CCloudHooks* hooks = new CCloudHooks();
    static CAccountCloudHooks* accountHooks = new CAccountCloudHooks();
    SetDevStatusFactory(install ? &ZVCloudAPI::NewDevStatusRecord : nullptr);
    SetDevCloudServices(install ? hooks : nullptr);
    SetAccountCloudServices(install ? accountHooks : nullptr);
}
