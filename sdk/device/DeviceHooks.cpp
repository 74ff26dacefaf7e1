/*
 * Keeps one process-wide pointer for each service group, replaced by the setters and read by the
 * getters. The atomics make each swap visible across threads but do not keep an object alive for
 * its callers.
 */
#include "sdk/device/DeviceHooks.h"

#include <atomic>

namespace {
std::atomic<IDevAccountServices*> g_account{nullptr};
std::atomic<IDevCloudServices*> g_cloud{nullptr};
std::atomic<IDevMediaServices*> g_media{nullptr};
}  // namespace

void SetDevAccountServices(IDevAccountServices* services) {
    g_account.store(services);
}
void SetDevCloudServices(IDevCloudServices* services) {
    g_cloud.store(services);
}
void SetDevMediaServices(IDevMediaServices* services) {
    g_media.store(services);
}

IDevAccountServices* DevAccountServices() {
    return g_account.load();
}
IDevCloudServices* DevCloudServices() {
    return g_cloud.load();
}
IDevMediaServices* DevMediaServices() {
    return g_media.load();
}
