/*
 * Keeps a list of periodic timers and posts each one's message to its target from a dedicated
 * thread. An id table hands out numbers made of a slot index and a serial, and counts the uses of
 * each entry. Setting, changing or killing a timer edits the list under the timer's lock, which
 * the thread also holds for a whole pass over the list. Between passes the thread sleeps under a
 * separate mutex until the next due time or until Wake reports a change. Init must have run before
 * the free functions at the end have any effect.
 */
#include "sdk/runtime/CXTimer.h"

#include <atomic>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"

namespace {

constexpr int kGrowBy = 128;
constexpr int kMaxEntries = 0x10000;  // the index has 16 bits
constexpr std::chrono::nanoseconds kMinPause = std::chrono::microseconds(100);

std::atomic<uint32_t> g_nSerial{1};
std::atomic<CXTimer*> g_pTimer{nullptr};

// Skips 0 when the low 16 bits wrap, so a valid id is never 0 and 0 can mean failure.
uint32_t NextSerial() {
    for (;;) {
        uint32_t s = g_nSerial.fetch_add(1) & 0xFFFF;
        if (s != 0) return s;
    }
}

}  // namespace

CObjCenter::CObjCenter() {
    g_nSerial.store(1);
}

CObjCenter::~CObjCenter() {
    for (int i = 0; i < m_nCount; ++i) delete m_ppEntries[i];
    delete[] m_ppEntries;
}

// Splits an id into slot (low 16 bits) and serial (high 16 bits): 0x00030005 is slot 5, serial 3.
// An id from an earlier occupant of the slot fails the serial test.
CObjCenter::SEntry* CObjCenter::Match(int nId) {
    uint32_t u = static_cast<uint32_t>(nId);
    int idx = static_cast<int>(u & 0xFFFF);
    if (idx >= m_nCount) return nullptr;
    SEntry* e = m_ppEntries[idx];
    if (e->nSerial != (u >> 16)) return nullptr;
    return e;
}

// A slot counts as free when its pObj is null, so pObj must not be null. Ids with a serial of
// 0x8000 or more come out negative; test for 0, not for the sign.
int CObjCenter::AddObj(void* pObj, int bTwoUses) {
    CAutoLock al(&m_lock);
    int idx = 0;
    while (idx < m_nCount && m_ppEntries[idx]->pObj) ++idx;
    if (idx == m_nCount) {
        if (m_nCount + kGrowBy > kMaxEntries) return 0;
        SEntry** grown = new SEntry*[m_nCount + kGrowBy];
        for (int i = 0; i < m_nCount; ++i) grown[i] = m_ppEntries[i];
        for (int i = m_nCount; i < m_nCount + kGrowBy; ++i) grown[i] = new SEntry;
        delete[] m_ppEntries;
        m_ppEntries = grown;
        m_nCount += kGrowBy;
    }
    SEntry* e = m_ppEntries[idx];
    e->pObj = pObj;
    e->nSerial = NextSerial();
    e->nUses = bTwoUses ? 2 : 1;
    e->bActive = 1;
    return static_cast<int>((e->nSerial << 16) | static_cast<uint32_t>(idx));
}

void* CObjCenter::GetObj(int nId) {
    CAutoLock al(&m_lock);
    SEntry* e = Match(nId);
    if (!e || !e->bActive) return nullptr;
    ++e->nUses;
    return e->pObj;
}

void* CObjCenter::ReleaseObj(int nId, int* pRemain) {
    CAutoLock al(&m_lock);
    SEntry* e = Match(nId);
    if (!e) return nullptr;
    void* obj = e->pObj;
    int left = --e->nUses;
    if (pRemain) *pRemain = left;
    if (left <= 0) {
        e->pObj = nullptr;
        // No id can match this value, since the serial part of an id is at most 0xFFFF.
        e->nSerial = 0xFFFFFFFFu;
        e->bActive = 0;
        e->nUses = 0;
    }
    return obj;
}

// GetObj refuses the id from here on, but holders of earlier uses can still give them back through
// ReleaseObj. That call takes m_lock again, so the lock has to re-enter. When nothing is found,
// pRemain is left untouched.
void* CObjCenter::RemoveObj(int nId, int* pRemain) {
    CAutoLock al(&m_lock);
    SEntry* e = Match(nId);
    if (!e || !e->bActive) return nullptr;
    e->bActive = 0;
    return ReleaseObj(nId, pRemain);
}

int CXTimer::Init() {
    static std::mutex* m = new std::mutex;
    std::lock_guard<std::mutex> g(*m);
    if (!g_pTimer.load()) {
        g_pTimer.store(new CXTimer);
        // A sleep measured at the old speed would keep its real length.
        XClock::SetSpeedChangeHook([] {
            if (CXTimer* t = g_pTimer.load()) t->Wake();
        });
    }
    return 1;
}

CXTimer* CXTimer::Instance() {
    return g_pTimer.load();
}

CXTimer::CXTimer() {
    m_thread.CreateThread(&CXTimer::ThreadProc, this, 0);
}

CXTimer::~CXTimer() {
    // Cleared before Wake, so the woken thread sees it and leaves; only after the join may the
    // list be walked without m_lock.
    m_bRunning.store(0);
    Wake();
    m_thread.Join();
    for (STimerInfo* t : m_timers) {
        if (t->pMsg) t->pMsg->Release();
        delete t;
    }
    m_timers.clear();
}

void CXTimer::Wake() {
    std::lock_guard<std::mutex> g(m_wakeMutex);
    // The flag keeps a change that comes while the thread is busy with a pass: its next wait then
    // ends at once.
    m_bChanged = true;
    m_wakeCond.notify_one();
}

int CXTimer::SetTimer(int hTarget, int nPeriodMs, XMSG* pMsg) {
    int id;
    {
        CAutoLock al(&m_lock);
        STimerInfo* t = new STimerInfo;
        // Starts with two uses, one for this call and one for the list; the ReleaseObj below gives
        // back the first.
        id = m_ids.AddObj(t, 1);
        if (!id) {
            delete t;
            // Nobody took the message: a fresh one goes away.
            CAutoRelease<XMSG> drop(pMsg);
            return 0;
        }
        if (pMsg) pMsg->AddRef();
        t->hTarget = hTarget;
        t->nPeriod = nPeriodMs;
        t->pMsg = pMsg;
        t->nId = id;
        // Due at once: the first post comes about 1 ms later, not after a full period.
        t->nDue = XClock::NowMs();
        m_timers.push_back(t);
        m_ids.ReleaseObj(id, nullptr);
    }
    Wake();
    return id;
}

void CXTimer::ChangeTimer(int nId, int nPeriodMs) {
    {
        CAutoLock al(&m_lock);
        if (!m_ids.GetObj(nId)) return;
        // nDue stays as it is, so the new period counts only from the next post onwards.
        for (STimerInfo* t : m_timers)
            if (t->nId == nId) t->nPeriod = nPeriodMs;
        m_ids.ReleaseObj(nId, nullptr);
    }
    Wake();
}

// Unlinks a timer, releases its message and its id; call under m_lock.
void CXTimer::DropTimer(std::list<STimerInfo*>::iterator it) {
    STimerInfo* t = *it;
    m_timers.erase(it);
    if (t->pMsg) t->pMsg->Release();
    t->pMsg = nullptr;
    int remain = 0;
    // Normally the list's use is the last one: remain becomes 0 and the timer is deleted.
    if (m_ids.RemoveObj(t->nId, &remain) && remain > 0) m_ids.ReleaseObj(t->nId, &remain);
    if (remain <= 0) delete t;
}

void CXTimer::KillTimer(int nId) {
    CAutoLock al(&m_lock);
    if (!m_ids.GetObj(nId)) return;
    // Drop the use just taken; the list's use goes with the timer.
    m_ids.ReleaseObj(nId, nullptr);
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if ((*it)->nId == nId) {
            DropTimer(it);
            break;
        }
    }
}

void* CXTimer::ThreadProc(void* pArg) {
    static_cast<CXTimer*>(pArg)->Run();
    return nullptr;
}

void CXTimer::Run() {
    while (m_bRunning.load()) {
        uint64_t now;
        uint64_t next = UINT64_MAX;
        {
            CAutoLock al(&m_lock);
            now = XClock::NowMs();
            for (auto it = m_timers.begin(); it != m_timers.end();) {
                STimerInfo* t = *it;
                // Posting happens under m_lock, so once KillTimer has returned the timer posts
                // nothing more.
                if (t->nDue < now) {
                    if (t->pMsg && PostMsg(t->hTarget, t->pMsg) == 0) {
                        // Counts from the old due time, not from now, so delays do not add up.
                        // With period 40 and due 1000, a post at 1007 sets 1040. A timer that is
                        // several periods late catches up with one post per pass.
                        t->nDue += static_cast<uint64_t>(t->nPeriod > 0 ? t->nPeriod : 0);
                    } else {
                        // A timer without a message, or whose post fails, ends here. The iterator
                        // moves on first because DropTimer erases the element.
                        auto dead = it++;
                        DropTimer(dead);
                        continue;
                    }
                }
                // Posted strictly after the due time.
                if (t->nDue + 1 < next) next = t->nDue + 1;
                ++it;
            }
        }
        // One pass per ms at most; otherwise sleep until the next due time
        // or a change of the timer list.
        uint64_t wakeAt = next < now + 1 ? now + 1 : next;
        std::unique_lock<std::mutex> lk(m_wakeMutex);
        while (!m_bChanged && m_bRunning.load()) {
            if (wakeAt == UINT64_MAX) {
                m_wakeCond.wait(lk);
                continue;
            }
            // The SDK clock is read again after every wake-up, so an early return from wait_for
            // only leads to another, shorter wait.
            uint64_t t = XClock::NowMs();
            if (t >= wakeAt) break;
            // At least a little real time between passes, also with a fast test clock.
            std::chrono::nanoseconds wait = XClock::ToReal(static_cast<int64_t>(wakeAt - t));
            if (wait < kMinPause) wait = kMinPause;
            m_wakeCond.wait_for(lk, wait);
        }
        m_bChanged = false;
    }
}

int XSetTimer(int hTarget, int nPeriodMs, XMSG* pMsg) {
    CXTimer* t = CXTimer::Instance();
    if (!t) {
        // Without a timer nobody takes the message: release a fresh one.
        CAutoRelease<XMSG> drop(pMsg);
        return 0;
    }
    return t->SetTimer(hTarget, nPeriodMs, pMsg);
}

void XChangeTimer(int nId, int nPeriodMs) {
    if (CXTimer* t = CXTimer::Instance()) t->ChangeTimer(nId, nPeriodMs);
}

void XKillTimer(int nId) {
    if (CXTimer* t = CXTimer::Instance()) t->KillTimer(nId);
}
