#include "sdk/runtime/CXManager.h"

#include <atomic>
#include <cstdio>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace {

// Minimum distance between two looks at the delayed list: more than 10 ms.
constexpr uint64_t kCheckIntervalMs = 11;

void* DestroyThreadProc(void* pArg) {
    DestroyObj(static_cast<int>(reinterpret_cast<intptr_t>(pArg)), 0);
    return nullptr;
}

// To the manager: tells the waiter of CXManager::Sync that every message
// posted before it has been handled. Payload: the SManagerSync.
constexpr int EMSG_SYS_MANAGER_SYNC = 2008;

struct SManagerSync : IReferable {
    XSemaphore reached;
    std::atomic<int64_t> destroys{0};
};

// Destructions handed to a thread of their own (or done in place).
std::atomic<int64_t> g_nDestroys{0};

}  // namespace

int64_t CXManager::Sync(int nTimeoutMs) {
    auto* sync = new SManagerSync;
    sync->AddRef();  // ours
    int64_t result = -1;
    if (PostMsg(GetManagerHandle(), new XMSG(-1, EMSG_SYS_MANAGER_SYNC, 0, 0, 0, nullptr, nullptr, sync)) ==
            0 &&
        sync->reached.Pend(nTimeoutMs) == 1)
        result = sync->destroys.load();
    sync->Release();
    return result;
}

CXManager::CXManager(CRunDriver* pDriver) : CMSGObject(pDriver, 0, 0) {
    Start();
}

CXManager::~CXManager() {
    Stop();
    for (SDelayMsg& d : m_delayList) d.pMsg->Release();
    m_delayList.clear();
}

void CXManager::AddDelayMsg(int hTarget, int nId, XMSG* pMsg, int nDelayMs) {
    if (!pMsg) return;
    pMsg->AddRef();
    uint64_t now = XClock::NowMs();
    uint64_t due = nDelayMs > 0 ? now + static_cast<uint64_t>(nDelayMs) : now;
    auto it = m_delayList.begin();
    while (it != m_delayList.end() && it->nDue <= due) ++it;
    m_delayList.insert(it, SDelayMsg{nId, due, hTarget, pMsg});
}

void CXManager::RemoveDelayMsg(int nId) {
    for (auto it = m_delayList.begin(); it != m_delayList.end(); ++it) {
        if (it->nId == nId) {
            it->pMsg->Release();
            m_delayList.erase(it);
            return;
        }
    }
}

int CXManager::OnRun() {
    uint64_t now = XClock::NowMs();
    if (now - m_nLastCheckTime >= kCheckIntervalMs) {
        m_nLastCheckTime = now;
        while (!m_delayList.empty() && m_delayList.front().nDue <= m_nLastCheckTime) {
            SDelayMsg d = m_delayList.front();
            m_delayList.pop_front();
            PostMsg(d.hTarget, d.pMsg);
            d.pMsg->Release();
        }
    }

    // One own message per step, so that the delayed list is looked at
    // between two of them.
    bool empty = false;
    const bool more = RunQueuedMsgs(1, &empty) && !empty;

    // Nothing polls the manager for nothing: it is looked at again when its
    // queue gets a message (the queue pokes the pool) or when the head of the
    // delayed list may be delivered.
    if (more) {
        SetPollAt(0);
    } else if (m_delayList.empty()) {
        SetPollAt(UINT64_MAX);
    } else {
        uint64_t at = m_delayList.front().nDue;
        if (at < m_nLastCheckTime + kCheckIntervalMs) at = m_nLastCheckTime + kCheckIntervalMs;
        SetPollAt(at);
    }
    return XRUN_STAY;
}

int CXManager::OnMsg(XMSG* pMsg) {
    switch (pMsg->id) {
        case EMSG_SYS_DESTROY_SELF:
        case EMSG_SYS_DESTROY_OBJ: {
            // Let go when |th| goes: the SDK's shut-down joins the thread.
            XThread th;
            void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(pMsg->sender));
            // Without a thread to be had the object is destroyed here rather than never.
            if (!th.CreateThread(&DestroyThreadProc, arg, 0) && pMsg->sender != GetHandle())
                DestroyObj(pMsg->sender, 0);
            g_nDestroys.fetch_add(1);
            break;
        }
        case EMSG_SYS_MANAGER_SYNC:
            if (auto* sync = pMsg->Payload<SManagerSync>()) {
                sync->destroys = g_nDestroys.load();
                sync->reached.Post();
            }
            break;
        case EMSG_SYS_DELAY_MSG:
            AddDelayMsg(pMsg->sender, pMsg->param1, pMsg->Payload<XMSG>(), pMsg->param2);
            break;
        case EMSG_SYS_CANCEL_DELAY:
            RemoveDelayMsg(pMsg->param1);
            break;
        default:
            XTrace(">>>>>>>>>>>>Waning:NO DEAL MSG[%d]<<<<<<<<<<<<\n", pMsg->id);
            fflush(stdout);
            break;
    }
    return 0;
}
