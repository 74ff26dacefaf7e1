#include "sdk/runtime/XDevStatusSet.h"

#include <atomic>

namespace {

std::atomic<DevStatusFactory> g_factory{nullptr};

// The record kind of each service, in set order.
constexpr EDevStatusKind kKinds[DEV_SERVICE_COUNT] = {
    DEV_STATUS_P2P,    // P2P
    DEV_STATUS_PLAIN,  // TPS_V0
    DEV_STATUS_P2P,    // TPS
    DEV_STATUS_DSS,    // DSS
    DEV_STATUS_INFO,   // CSS
    DEV_STATUS_PLAIN,  // P2P_V0
    DEV_STATUS_PLAIN,  // IP
};

}  // namespace

void SetDevStatusFactory(DevStatusFactory factory) {
    g_factory.store(factory);
}

SDevStatusSet::SDevStatusSet() {
    DevStatusFactory factory = g_factory.load();
    if (!factory) return;
    for (int i = 0; i < DEV_SERVICE_COUNT; ++i) m_pStatus[i].SetIReferable(factory(kKinds[i]));
}

int SDevStatusSet::GetOnlineMask() const {
    int mask = 0;
    for (int i = 0; i < DEV_SERVICE_COUNT; ++i)
        if (m_pStatus[i] && m_pStatus[i]->GetStatus() >= 1) mask |= 1 << i;
    return mask;
}
