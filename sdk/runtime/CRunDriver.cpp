#include "sdk/runtime/CRunDriver.h"

#include <algorithm>

#include "sdk/runtime/XClock.h"

namespace {
// Poll interval of units that answered XRUN_STAY without a time of their own.
constexpr uint64_t kDefaultPollMs = 4;
}  // namespace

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

int CRunDriver::Push(CRun* pRun) {
    std::lock_guard<std::mutex> g(m_mutex);
    pRun->m_nPollAt = 0;
    m_ready.push_back(pRun);
    ++m_nEvents;
    if (m_nWaiting.load() > 0) m_workCond.notify_one();
    return 1;
}

int CRunDriver::Remove(CRun* pRun) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = std::find(m_ready.begin(), m_ready.end(), pRun);
    if (it == m_ready.end()) return 0;
    m_ready.erase(it);
    return 1;
}

void CRunDriver::Poke(CRun* pRun) {
    pRun->m_bPoked.store(true);
    // A waiting worker re-reads the flag after it announced itself, so only
    // then is a wake-up needed.
    if (m_nWaiting.load() == 0) return;
    std::lock_guard<std::mutex> g(m_mutex);
    // A unit being run is looked at again by its own worker.
    if (pRun->m_nRunning > 0) return;
    ++m_nEvents;
    m_workCond.notify_one();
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
    m_nWaiting.fetch_add(1);
    for (;;) {
        if (!m_bRunning.load(std::memory_order_acquire) || m_nEvents != seen) break;
        uint64_t earliest = UINT64_MAX;
        for (CRun* r : m_ready) {
            uint64_t at = r->m_bPoked.load() ? 0 : r->m_nPollAt;
            earliest = std::min(earliest, at);
        }
        if (earliest == UINT64_MAX) {
            m_workCond.wait(lk);
            continue;
        }
        uint64_t now = XClock::NowMs();
        if (earliest <= now) break;
        m_workCond.wait_for(lk, XClock::ToReal(static_cast<int64_t>(earliest - now)));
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
        for (int step = 0; step < m_nThreads; ++step) {
            if (m_ready.empty()) break;
            CRun* r = m_ready.front();
            m_ready.pop_front();
            if (!r) break;
            ++r->m_nRunning;
            r->m_bPoked.store(false);
            r->m_nPollAt = XClock::NowMs() + kDefaultPollMs;
            lk.unlock();
            int ret = r->OnRun();
            if (ret == XRUN_IDLE) {
                r->AfterRun();
                lk.lock();
            } else {
                lk.lock();
                m_ready.push_back(r);
                if (ret == XRUN_WORKED) busy = true;
            }
            if (--r->m_nRunning == 0) m_doneCond.notify_all();
        }
    }
}
