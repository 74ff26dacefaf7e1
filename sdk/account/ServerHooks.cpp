/*
 * Keeps the installed cloud services pointer in one process-wide atomic, shared without a lock.
 */
#include "sdk/account/ServerHooks.h"

#include <atomic>

namespace {
std::atomic<IAccountCloudServices*> g_cloud{nullptr};
}  // namespace

void SetAccountCloudServices(IAccountCloudServices* services) {
    g_cloud.store(services);
}

IAccountCloudServices* AccountCloudServices() {
    return g_cloud.load();
}
