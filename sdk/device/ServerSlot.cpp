// The login mode and the current server object.
#include "sdk/device/ServerSlot.h"

#include "sdk/runtime/XObjTable.h"

// Replaces, lends out and destroys the server object, all under one lock. Handle and mode are
// atomics, so readers can see the steps between.
bool CServerSlot::Switch(int mode, const std::function<void()>& clear,
                         const std::function<SNewServer()>& create) {
    XMutexLock lock(&m_mu);
    if (mode == m_nLoginType.load() && m_hServer.load() != 0) return false;
    // Cloud mode shows before the teardown, the other modes only after it.
    if (mode == LOGIN_MODE_CLOUD) m_nLoginType.store(mode);
    m_pLocal = nullptr;
    if (clear) clear();
    // The handle is zeroed before the destruction, so Handle() no longer gives it to new readers.
    const int hOld = m_hServer.exchange(0);
    if (hOld) DestroyObj(hOld);
    m_nLoginType.store(mode);
    const SNewServer server = create ? create() : SNewServer{};
    m_pLocal = server.pLocal;
    m_hServer.store(server.hServer);
    return true;
}

bool CServerSlot::UseLocal(int mode, const std::function<void(CLocServer*)>& use) {
    XMutexLock lock(&m_mu);
    if (m_nLoginType.load() != mode || !m_pLocal) return false;
    if (use) use(m_pLocal);
    return true;
}

void CServerSlot::Release() {
    XMutexLock lock(&m_mu);
    const int hServer = m_hServer.exchange(0);
    m_pLocal = nullptr;
    if (hServer) DestroyObj(hServer);
}
