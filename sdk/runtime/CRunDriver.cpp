#include "sdk/runtime/CRunDriver.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"

namespace {
// The pool's pause after a cycle without work, for units that poll.
constexpr uint64_t kDefaultPollMs = 4;
constexpr std::chrono::nanoseconds kMinPollPause = std::chrono::microseconds(200);
// m_nPollAt values: 0 run at once, 1 poll after the pause, else a time.
constexpr uint64_t kPollNow = 0;
constexpr uint64_t kPollDefault = 1;

constexpr int kMaxEvents = 64;

thread_local int t_nDeferWake = 0;
thread_local CRunDriver* t_pDeferredDriver = nullptr;
// The pool whose step this thread is running, if any.
thread_local const CRunDriver* t_pStepDriver = nullptr;
}  // namespace

void CRunDriver::BeginDeferWake() {
    ++t_nDeferWake;
}

void CRunDriver::EndDeferWake() {
    if (--t_nDeferWake > 0) return;
    if (CRunDriver* d = t_pDeferredDriver) {
        t_pDeferredDriver = nullptr;
        d->WakeWaiting();
    }
}

CRun::CRun(CRunDriver* pDriver) : m_pDriver(pDriver) {}

CRun::~CRun() {
    CRun::Stop();
    UnwatchFd();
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
    const int ret = StopUnit();
    // No worker runs the unit now: whoever stopped it owns its state.
    m_bSeqBound.store(false);
    return ret;
}

int CRun::StopUnit() {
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

void CRun::AssertOnOwnSequence(const char* where) const {
    if (!m_bSeqBound.load()) return;
    if (m_seqThread.load() == std::this_thread::get_id()) return;
    fprintf(stderr, "%s: unit %p touched outside its own worker's step\n", where ? where : "?",
            static_cast<const void*>(this));
    abort();
}

void CRun::AfterRun() {
    CAutoLock al(&m_lock);
    m_bScheduled = 0;
}

void CRun::Poke() {
    if (m_pDriver) m_pDriver->Poke(this);
}

int CRun::WatchFd(int fd) {
    return m_pDriver ? m_pDriver->WatchFd(this, fd) : -1;
}

void CRun::UnwatchFd() {
    // Only the unit itself (its steps, its destructor) changes its watch.
    if (m_pDriver && m_nWatchToken) m_pDriver->UnwatchFd(this);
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
        // A worker waiting on the sockets is woken through the eventfd.
        if (m_bPolling) {
            m_bWakeSignalled = true;
            uint64_t one = 1;
            ssize_t r = write(m_wakeFd, &one, sizeof one);
            (void)r;
        }
    }
    for (int i = 0; m_threads && i < m_nThreads; ++i) m_threads[i].Join();
    if (m_epfd >= 0) close(m_epfd);
    if (m_wakeFd >= 0) close(m_wakeFd);
}

bool CRunDriver::HandsOffLocally() const {
    return t_pStepDriver == this && m_bLocalHandOff.load(std::memory_order_relaxed);
}

void CRunDriver::Wake() {
    ++m_nEvents;
    // A unit made ready by a step of this pool is taken by that worker once
    // the step ends (it drains the inbox and looks at the queue then).
    if (HandsOffLocally()) return;
    // Workers that are neither waiting nor inside a step will look at the
    // ready queue anyway; wake another one only for the units beyond them.
    int waiting = m_nWaiting.load();
    int searching = m_nThreads - waiting - m_nInRun;
    if (waiting <= 0 || static_cast<int>(m_ready.size()) <= searching) return;
    if (t_nDeferWake > 0 && (!t_pDeferredDriver || t_pDeferredDriver == this)) {
        // The state change is made (m_nEvents); the notification follows it.
        t_pDeferredDriver = this;
        return;
    }
    Notify();
}

void CRunDriver::Notify() {
    if (m_nCondWaiting > 0) {
        m_bWakeGiven.store(true);
        m_workCond.notify_one();
    } else if (m_bPolling) {
        m_bWakeGiven.store(true);
        if (!m_bWakeSignalled) {
            m_bWakeSignalled = true;
            uint64_t one = 1;
            ssize_t r = write(m_wakeFd, &one, sizeof one);
            (void)r;
        }
    }
}

void CRunDriver::WakeWaiting() {
    if (m_nWaiting.load() == 0) return;
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_nEvents;
    Notify();
}

void CRunDriver::RequestWake() {
    // Pairing with WaitForWork: the poster has published its work (inbox
    // push or poke flag, sequentially consistent) before it reads
    // m_nWaiting here; a worker raises m_nWaiting before it looks at the
    // inbox, holding m_mutex from that look until it sleeps. So either the
    // worker sees the work, or this read sees the worker, and WakeWaiting
    // then takes m_mutex, which it can only get once the worker sleeps (or
    // has left), and notifies it. No wake-up is lost.
    if (m_nWaiting.load() == 0) return;
    if (HandsOffLocally()) return;
    // A worker already woken has not yet looked at the inbox: it will find
    // this unit there too (it clears the flag before it looks).
    if (m_bWakeGiven.load()) return;
    if (t_nDeferWake > 0 && (!t_pDeferredDriver || t_pDeferredDriver == this)) {
        t_pDeferredDriver = this;
        return;
    }
    WakeWaiting();
}

void CRunDriver::PushReady(CRun* pRun) {
    pRun->m_bSlowPoll.store(pRun->m_nPollAt == kPollDefault, std::memory_order_relaxed);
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

void CRunDriver::MakeReady(CRun* pRun) {
    Unpark(pRun);
    pRun->m_nPollAt = kPollNow;
    PushReady(pRun);
}

void CRunDriver::DrainInbox() {
    CRun* list = m_inbox.exchange(nullptr);
    if (!list) return;
    // The inbox is a stack: turn it round so that pokes keep their order.
    CRun* fifo = nullptr;
    while (list) {
        CRun* next = list->m_pInboxNext;
        list->m_pInboxNext = fifo;
        fifo = list;
        list = next;
    }
    while (fifo) {
        CRun* r = fifo;
        fifo = r->m_pInboxNext;
        // Read the link before the flag falls: a new poke may push it again.
        r->m_bInInbox.store(false);
        if (r->m_nWhere.load() == CRun::kParked) MakeReady(r);
    }
    Wake();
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
    // Only a poke under the unit's lock puts it on the inbox, and the caller
    // holds that lock: after this drain the unit is on no list of the pool.
    DrainInbox();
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
    // Already poked since its last step: the flag stays as it is (the one
    // who raised it has done what follows for it, and a step that starts
    // clears it before it takes the unit's queue, which the caller has
    // filled under the unit's lock). A post to a busy unit then writes none
    // of the lines its worker reads.
    if (!pRun->m_bPoked.load()) pRun->m_bPoked.store(true);
    // A running unit is looked at again by its own worker, which re-reads the
    // flag after it parked the unit; a parked one goes onto the inbox without
    // any pool lock; a ready one is found by the next cycle, or by a waiting
    // worker once woken.
    int where = pRun->m_nWhere.load();
    if (where == CRun::kParked) {
        if (!pRun->m_bInInbox.exchange(true)) {
            CRun* head = m_inbox.load();
            do {
                pRun->m_pInboxNext = head;
            } while (!m_inbox.compare_exchange_weak(head, pRun));
        }
    } else if (where != CRun::kReady || !pRun->m_bSlowPoll.load()) {
        // Out, or ready to run at once: some worker takes it anyway.
        return;
    }
    RequestWake();
}

int CRunDriver::WatchFd(CRun* pRun, int fd) {
    if (fd < 0 || m_nThreads <= 0) return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_epfd < 0) {
        m_epfd = epoll_create1(EPOLL_CLOEXEC);
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        if (m_epfd < 0 || m_wakeFd < 0 || epoll_ctl(m_epfd, EPOLL_CTL_ADD, m_wakeFd, &ev) != 0) {
            if (m_epfd >= 0) close(m_epfd);
            if (m_wakeFd >= 0) close(m_wakeFd);
            m_epfd = m_wakeFd = -1;
            return -1;
        }
    }
    if (pRun->m_nWatchToken) m_watched.erase(pRun->m_nWatchToken);
    pRun->m_nWatchToken = 0;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = m_nNextToken;
    if (epoll_ctl(m_epfd, EPOLL_CTL_ADD, fd, &ev) != 0 &&
        (errno != EEXIST || epoll_ctl(m_epfd, EPOLL_CTL_MOD, fd, &ev) != 0))
        return -1;
    pRun->m_nWatchToken = m_nNextToken++;
    m_watched[pRun->m_nWatchToken] = pRun;
    // A pool whose workers all sleep on the condition variable gets one of
    // them to wait on the sockets.
    ++m_nEvents;
    if (!m_bPolling && m_nCondWaiting > 0) m_workCond.notify_one();
    return 0;
}

void CRunDriver::UnwatchFd(CRun* pRun) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!pRun->m_nWatchToken) return;
    // The descriptor stays in the epoll set until it is closed (its number
    // may already name another socket, so it is never removed by number);
    // its events find no unit any more.
    m_watched.erase(pRun->m_nWatchToken);
    pRun->m_nWatchToken = 0;
}

void CRunDriver::PollFds(std::unique_lock<std::mutex>& lk, const timespec* timeout) {
    m_bPolling = true;
    lk.unlock();
    epoll_event evs[kMaxEvents];
    int n = epoll_pwait2(m_epfd, evs, kMaxEvents, timeout, nullptr);
    lk.lock();
    m_bPolling = false;
    for (int i = 0; i < n; ++i) {
        uint64_t token = evs[i].data.u64;
        if (token == 0) {
            uint64_t v;
            while (read(m_wakeFd, &v, sizeof v) > 0) {
            }
            m_bWakeSignalled = false;
            continue;
        }
        auto it = m_watched.find(token);
        if (it == m_watched.end()) continue;
        CRun* r = it->second;
        r->m_bPoked.store(true);
        if (r->m_nWhere.load() == CRun::kParked) MakeReady(r);
        ++m_nEvents;
    }
}

void CRunDriver::WaitNotRunning(CRun* pRun) {
    std::unique_lock<std::mutex> lk(m_mutex);
    // A unit that went idle may still be on the inbox (poked while parked,
    // then run when due): it leaves it here, before it can be freed.
    DrainInbox();
    m_doneCond.wait(lk, [pRun] { return pRun->m_nRunning == 0; });
}

void* CRunDriver::WorkerProc(void* pArg) {
    static_cast<CRunDriver*>(pArg)->WorkerLoop();
    return nullptr;
}

void CRunDriver::WaitForWork(std::unique_lock<std::mutex>& lk) {
    // The message blocks this worker freed go back to their pools before it
    // sleeps.
    FlushMsgReturns();
    uint64_t seen = m_nEvents;
    uint64_t defaultDue = 0;
    // Raised before the inbox is looked at: see RequestWake.
    m_nWaiting.fetch_add(1);
    for (;;) {
        // This worker looks at the inbox now: a wake-up given earlier has
        // done its work, and posts from here on ask for a new one.
        m_bWakeGiven.store(false);
        if (!m_bRunning.load(std::memory_order_acquire) || m_nEvents != seen) break;
        if (m_inbox.load() != nullptr) break;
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
        bool forever = earliest == UINT64_MAX && !pollDefault;
        std::chrono::nanoseconds wait{0};
        if (!forever) {
            uint64_t now = XClock::NowMs();
            if (pollDefault) {
                if (defaultDue == 0) defaultDue = now + kDefaultPollMs;
                earliest = std::min(earliest, defaultDue);
            }
            if (earliest <= now) break;
            wait = XClock::ToReal(static_cast<int64_t>(earliest - now));
            // With a fast test clock the polling pause still leaves the
            // processor some rest.
            if (pollDefault && earliest == defaultDue && wait < kMinPollPause) wait = kMinPollPause;
        }
        // One waiting worker keeps the clock (waits until the next due
        // time); the others sleep until they are woken, so that a due time
        // wakes one worker, not every idle one. A worker with an earlier
        // time than the keeper's takes the clock over.
        uint64_t clockToken = 0;
        if (!forever) {
            if (m_nClockToken == 0 || earliest < m_nClockUntil) {
                m_nClockToken = clockToken = ++m_nNextClockToken;
                m_nClockUntil = earliest;
            } else {
                forever = true;
            }
        }
        if (!m_watched.empty() && !m_bPolling) {
            // This worker waits on the sockets too.
            timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                        static_cast<long>(wait.count() % 1000000000)};
            PollFds(lk, forever ? nullptr : &ts);
        } else {
            ++m_nCondWaiting;
            if (forever)
                m_workCond.wait(lk);
            else
                m_workCond.wait_for(lk, wait);
            --m_nCondWaiting;
        }
        if (clockToken && m_nClockToken == clockToken) m_nClockToken = 0;
    }
    m_nWaiting.fetch_sub(1);
    // Leaving to work with the clock given up. In a pool whose steps are
    // short this worker looks at the due times between its steps and takes
    // the clock again when it goes back to waiting, so no other worker is
    // woken for it (that cost a wake-up of a second worker for every due
    // time). In a pool whose steps may block, a worker that sleeps without
    // a time takes the clock over while parked or polling units wait.
    if (!m_bLocalHandOff.load(std::memory_order_relaxed) && m_nClockToken == 0 && m_nCondWaiting > 0 &&
        (m_nNextParkDue != UINT64_MAX || !m_ready.empty()))
        m_workCond.notify_one();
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
        // While no worker waits on the sockets, a busy one looks at them
        // between its cycles.
        if (!m_watched.empty() && !m_bPolling) {
            timespec zero{0, 0};
            PollFds(lk, &zero);
        }
        DrainInbox();
        for (int step = 0; step < m_nThreads; ++step) {
            if (step > 0) DrainInbox();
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
            t_pStepDriver = this;
            r->m_bSeqBound.store(true);
            r->m_seqThread.store(std::this_thread::get_id());
            int ret = r->OnRun();
            r->m_seqThread.store(std::thread::id());
            if (ret == XRUN_IDLE) {
                r->AfterRun();
                t_pStepDriver = nullptr;
                lk.lock();
                --m_nInRun;
            } else {
                t_pStepDriver = nullptr;
                lk.lock();
                --m_nInRun;
                if (ret == XRUN_WORKED) {
                    busy = true;
                    // A unit that did its work and names a later time (its
                    // queue is empty) parks now rather than after an empty step.
                    if (r->m_nPollAt <= kPollDefault) r->m_nPollAt = kPollNow;
                }
                if (r->m_nPollAt > kPollDefault) {
                    // Nothing to do before its time: parked until then or
                    // until poked. A poke that came before the unit was
                    // parked is seen here; one after it finds it parked.
                    Park(r);
                    if (r->m_bPoked.load()) MakeReady(r);
                } else {
                    PushReady(r);
                }
            }
            if (--r->m_nRunning == 0) m_doneCond.notify_all();
            // What the step made ready is this worker's next work: it goes on
            // with it, and wakes another worker only when more than two units
            // wait for the searching workers (a chain of posts, say a link
            // handing a packet on, stays on one worker).
            if (m_inbox.load() != nullptr) {
                t_pStepDriver = this;
                DrainInbox();
                t_pStepDriver = nullptr;
            }
            if (static_cast<int>(m_ready.size()) > 1 + m_nThreads - m_nWaiting.load() - m_nInRun) Wake();
        }
    }
}
