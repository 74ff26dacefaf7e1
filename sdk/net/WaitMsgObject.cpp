/*
 * Holds requests in a map until their answer is taken or their time runs out. AddWait stores a
 * request and starts the timer, the timer's message leads OnMsg to Sweep, and Sweep posts a
 * time-out answer to the object itself for an overdue request. TakeWait and ClearWait stop the
 * timer once the map is empty.
 */
#include "sdk/net/WaitMsgObject.h"

#include "sdk/net/NetDefs.h"
#include "sdk/runtime/CXTimer.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"

namespace ZIreRUV {

namespace {
constexpr int kSweepMs = 500;
}

CWaitMsgObject::CWaitMsgObject() : CMSGObject(nullptr) {}

CWaitMsgObject::~CWaitMsgObject() {
    Stop();
    ClearWait();
}

int CWaitMsgObject::NewSeq() {
    m_nSeq += 8;
    if (m_nSeq >= 1000) m_nSeq = 8;
    return m_nSeq;
}

int CWaitMsgObject::AddWait(int key, XMSG* pMsg) {
    if (!pMsg) return -1;
    // The new reference is taken before the old entry goes, so adding the very message already
    // stored under this key does not free it halfway.
    CAutoRelease<XMSG> held(pMsg);
    auto it = m_mapWait.find(key);
    if (it != m_mapWait.end()) {
        delete it->second;
        m_mapWait.erase(it);
    }
    m_mapWait[key] = new SWaitForResult{held, int64_t(XClock::NowMs()), 0};
    if (m_nTimerID == 0) m_nTimerID = XSetTimer(m_hObject, kSweepMs, new XMSG(-1, E_NET_WAIT_SWEEP));
    return 0;
}

XMSG* CWaitMsgObject::TakeWait(int key) {
    auto it = m_mapWait.find(key);
    if (it == m_mapWait.end()) return nullptr;
    // Detach moves the table's reference to the caller, so deleting the entry does not release the
    // message.
    XMSG* msg = it->second->pMsg.Detach();
    delete it->second;
    m_mapWait.erase(it);
    if (m_mapWait.empty() && m_nTimerID != 0) {
        XKillTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    return msg;
}

void CWaitMsgObject::ClearWait() {
    for (auto& [key, w] : m_mapWait) delete w;
    m_mapWait.clear();
    if (m_nTimerID != 0) XKillTimer(m_nTimerID);
    m_nTimerID = 0;
}

int CWaitMsgObject::TimeoutAnswerId(int requestId) {
    switch (requestId) {
        case ECMD_LOGIN:
            return E_NET_LOGIN_ANSWER;
        case ECMD_LOGOUT:
            return E_NET_LOGOUT_TIMEOUT;
        case ECMD_MEDIA_CONTROL:
            return E_NET_MEDIA_ANSWER;
        case ECMD_ALARM_GUARD:
            return E_NET_GUARD_ANSWER;
        case ECMD_ALARM_UNGUARD:
            return E_NET_UNGUARD_ANSWER;
        case ECMD_UPGRADE_CONTROL:
            return E_NET_UPGRADE_ANSWER;
        case ECMD_PTZ_CONTROL:
            return E_NET_PTZ_TIMEOUT;
        default:
            return E_NET_ANSWER;
    }
}

void CWaitMsgObject::Sweep() {
    const int64_t now = int64_t(XClock::NowMs());
    for (auto& [key, w] : m_mapWait) {
        XMSG* req = w->pMsg.get();
        if (req->param2 < 1) continue;  // waits for ever
        // For param2 = 1000 and an entry added at 5000, a sweep at 6000 still waits and one at
        // 6001 answers. The answer can therefore come about one sweep period late.
        if (now - w->nSendTime <= req->param2) continue;
        // The entry stays in the map. Its key goes out as the answer's sequence, by which the
        // request can be fetched with TakeWait.
        PostMsg(m_hObject, new XMSG(-1, TimeoutAnswerId(req->id), NET_ERR_TIMEOUT, req->param1, req->param3,
                                    nullptr, nullptr, nullptr, key, 0));
    }
}

int CWaitMsgObject::OnMsg(XMSG* pMsg) {
    if (pMsg->id == E_NET_WAIT_SWEEP) Sweep();
    return CMSGObject::OnMsg(pMsg);
}

}  // namespace ZIreRUV
