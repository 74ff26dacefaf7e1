#include "sdk/runtime/CRunDriver.h"

#include <algorithm>

#include "sdk/runtime/XClock.h"

namespace {
// The pool's pause after a cycle without work, for units that poll.
constexpr uint64_t kDefaultPollMs = 4;
constexpr std::chrono::nanoseconds kMinPollPause = std::chrono::microseconds(200);
// m_nPollAt values: 0 run at once, 1 poll after the pause, else a time.
constexpr uint64_t kPollNow = 0;
constexpr uint64_t kPollDefault = 1;

thread_local int t_nDeferWake = 0;
thread_local std::condition_variable* t_pDeferredCond = nullptr;
}  // namespace

void CRunDriver::BeginDeferWake() {
    ++t_nDeferWake;
}

void CRunDriver::EndDeferWake() {
    if (--t_nDeferWake > 0) return;
    if (std::condition_variable* c = t_pDeferredCond) {
        t_pDeferredCond = nullptr;
        c->notify_one();
    }
}

CRun::CRun(CRunDriver* pDriver) : m_pDriver(pDriver) {}

CRun::~CRun() {
    CRun::Stop();
}

int CRun::SetDriver(CRunDriver* pDriver) {
    m_pDriver = pDriver;
    return 1;
}

void CRun::SetDriverAndStart(CRunDriver* pDriver) {
    SetDriver(pDriver);
    Start();
}

int CRun::Start() {
    CAutoLock al(&m_lock);
    if (m_bScheduled || !m_pDriver) return 0;
    m_bScheduled = 1;
    m_pDriver->Push(this);
    return 1;
}

int CRun::Stop() {
    m_lock.Lock();
    if (!m_bScheduled) {
        m_lock.Unlock();
        // A worker may still be finishing the step in which the unit went idle.
        if (m_pDriver) m_pDriver->WaitNotRunning(this);
        return 0;
    }
    for (;;) {
        if (m_pDriver->Remove(this)) {
            m_bScheduled = 0;
            m_lock.Unlock();
            return 1;
        }
        // A worker is running the unit right now: wait until it is done.
        m_lock.Unlock();
        m_pDriver->WaitNotRunning(this);
        m_lock.Lock();
        if (!m_bScheduled) {
            m_lock.Unlock();
            m_pDriver->WaitNotRunning(this);
            return 1;
        }
    }
}

void CRun::AfterRun() {
    CAutoLock al(&m_lock);
    m_bScheduled = 0;
}

void CRun::Poke() {
    if (m_pDriver) m_pDriver->Poke(this);
}

CRunDriver::CRunDriver(int nThreads) : m_nThreads(nThreads > 0 ? nThreads : 0) {
    if (m_nThreads <= 0) return;
    m_bRunning.store(1, std::memory_order_release);
    m_threads.reset(new XThread[static_cast<size_t>(m_nThreads)]);
    for (int i = 0; i < m_nThreads; ++i) m_threads[i].CreateThread(&CRunDriver::WorkerProc, this, 0);
}

CRunDriver::~CRunDriver() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_bRunning.store(0, std::memory_order_release);
        m_workCond.notify_all();
    }
    for (int i = 0; m_threads && i < m_nThreads; ++i) m_threads[i].Join();
}

void CRunDriver::Wake() {
    ++m_nEvents;
    // Workers that are neither waiting nor inside a step will look at the
    // ready queue anyway; wake another one only for the units beyond them.
    int waiting = m_nWaiting.load();
    int searching = m_nThreads - waiting - m_nInRun;
    if (waiting <= 0 || static_cast<int>(m_ready.size()) <= searching) return;
    if (t_nDeferWake > 0 && (!t_pDeferredCond || t_pDeferredCond == &m_workCond)) {
        // The state change is made (m_nEvents); the notification may follow it.
        t_pDeferredCond = &m_workCond;
        return;
    }
    m_workCond.notify_one();
}

void CRunDriver::PushReady(CRun* pRun) {
    pRun->m_nWhere.store(CRun::kReady);
    m_ready.push_back(pRun);
}

void CRunDriver::Park(CRun* pRun) {
    pRun->m_nParkIndex = m_parked.size();
    m_parked.push_back(pRun);
    pRun->m_nWhere.store(CRun::kParked);
    m_nNextParkDue = std::min(m_nNextParkDue, pRun->m_nPollAt);
}

void CRunDriver::Unpark(CRun* pRun) {
    size_t i = pRun->m_nParkIndex;
    CRun* last = m_parked.back();
    m_parked[i] = last;
    last->m_nParkIndex = i;
    m_parked.pop_back();
    pRun->m_nWhere.store(CRun::kOut);
}

void CRunDriver::UnparkDue(uint64_t nNow) {
    uint64_t next = UINT64_MAX;
    for (size_t i = 0; i < m_parked.size();) {
        CRun* r = m_parked[i];
        if (r->m_nPollAt <= nNow || r->m_bPoked.load()) {
            Unpark(r);
            r->m_nPollAt = kPollNow;
            PushReady(r);
        } else {
            next = std::min(next, r->m_nPollAt);
            ++i;
        }
    }
    m_nNextParkDue = next;
}

int CRunDriver::Push(CRun* pRun) {
    std::lock_guard<std::mutex> g(m_mutex);
    pRun->m_nPollAt = kPollNow;
    PushReady(pRun);
    Wake();
    return 1;
}

int CRunDriver::Remove(CRun* pRun) {
    std::lock_guard<std::mutex> g(m_mutex);
    switch (pRun->m_nWhere.load()) {
        case CRun::kReady: {
            auto it = std::find(m_ready.begin(), m_ready.end(), pRun);
            if (it == m_ready.end()) return 0;
            m_ready.erase(it);
            pRun->m_nWhere.store(CRun::kOut);
            return 1;
        }
        case CRun::kParked:
            Unpark(pRun);
            return 1;
        default:
            return 0;
    }
}

void CRunDriver::Poke(CRun* pRun) {
    pRun->m_bPoked.store(true);
    // A running unit is looked at again by its own worker, which re-reads the
    // flag after it parked the unit; a ready unit is found by the next cycle,
    // unless every worker is waiting.
    int where = pRun->m_nWhere.load();
    if (where == CRun::kOut || (where == CRun::kReady && m_nWaiting.load() == 0)) return;
    std::lock_guard<std::mutex> g(m_mutex);
    where = pRun->m_nWhere.load();
    if (where == CRun::kParked) {
        Unpark(pRun);
        pRun->m_nPollAt = kPollNow;
        PushReady(pRun);
        Wake();
    } else if (where == CRun::kReady) {
        Wake();
    }
}

void CRunDriver::WaitNotRunning(CRun* pRun) {
    std::unique_lock<std::mutex> lk(m_mutex);
    m_doneCond.wait(lk, [pRun] { return pRun->m_nRunning == 0; });
}

void* CRunDriver::WorkerProc(void* pArg) {
    static_cast<CRunDriver*>(pArg)->WorkerLoop();
    return nullptr;
}

void CRunDriver::WaitForWork(std::unique_lock<std::mutex>& lk) {
    uint64_t seen = m_nEvents;
    uint64_t defaultDue = 0;
    m_nWaiting.fetch_add(1);
    for (;;) {
        if (!m_bRunning.load(std::memory_order_acquire) || m_nEvents != seen) break;
        // Ready units: run at once when new or poked, else after the pause.
        uint64_t earliest = m_nNextParkDue;
        bool pollDefault = false;
        for (CRun* r : m_ready) {
            if (r->m_bPoked.load() || r->m_nPollAt == kPollNow) {
                earliest = 0;
                break;
            }
            pollDefault = true;
        }
        if (earliest == 0) break;
        if (earliest == UINT64_MAX && !pollDefault) {
            m_workCond.wait(lk);
            continue;
        }
        uint64_t now = XClock::NowMs();
        if (pollDefault) {
            if (defaultDue == 0) defaultDue = now + kDefaultPollMs;
            earliest = std::min(earliest, defaultDue);
        }
        if (earliest <= now) break;
        std::chrono::nanoseconds wait = XClock::ToReal(static_cast<int64_t>(earliest - now));
        // With a fast test clock the polling pause still leaves the processor
        // some rest.
        if (pollDefault && earliest == defaultDue && wait < kMinPollPause) wait = kMinPollPause;
        m_workCond.wait_for(lk, wait);
    }
    m_nWaiting.fetch_sub(1);
}

void CRunDriver::WorkerLoop() {
    bool busy = true;
    std::unique_lock<std::mutex> lk(m_mutex);
    while (m_bRunning.load(std::memory_order_acquire)) {
        if (!busy) {
            WaitForWork(lk);
            if (!m_bRunning.load(std::memory_order_acquire)) break;
        }
        busy = false;
        if (m_nNextParkDue != UINT64_MAX) {
            uint64_t now = XClock::NowMs();
            if (now >= m_nNextParkDue) {
                UnparkDue(now);
                Wake();
            }
        }
        for (int step = 0; step < m_nThreads; ++step) {
            if (m_ready.empty()) break;
            CRun* r = m_ready.front();
            m_ready.pop_front();
            if (!r) break;
            r->m_nWhere.store(CRun::kOut);
            ++m_nInRun;
            ++r->m_nRunning;
            r->m_bPoked.store(false);
            r->m_nPollAt = kPollDefault;
            lk.unlock();
            int ret = r->OnRun();
            if (ret == XRUN_IDLE) {
                r->AfterRun();
                lk.lock();
                --m_nInRun;
            } else {
                lk.lock();
                --m_nInRun;
                if (ret == XRUN_WORKED) {
                    busy = true;
                    r->m_nPollAt = kPollNow;
                }
                if (r->m_nPollAt > kPollDefault) {
                    // Nothing to do before its time: parked until then or
                    // until poked. A poke that came before the unit was
                    // parked is seen here; one after it finds it parked.
                    Park(r);
                    if (r->m_bPoked.load()) {
                        Unpark(r);
                        r->m_nPollAt = kPollNow;
                        PushReady(r);
                    }
                } else {
                    PushReady(r);
                }
                // Work is flowing: let a waiting worker share it.
                if (busy && !m_ready.empty()) Wake();
            }
            if (--r->m_nRunning == 0) m_doneCond.notify_all();
        }
    }
}
