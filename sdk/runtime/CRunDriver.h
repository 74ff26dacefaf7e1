// The worker pool: CRun is anything a pool can run step by step, CRunDriver
// is the pool. A ready unit sits in the driver's ready queue; a worker takes
// it, lets it do one step (OnRun) and puts it back or lets it go idle.
//
// Waiting: a unit that answers XRUN_STAY stays ready and is polled again
// after a short pause (4 ms of the SDK clock when nothing else works), as a
// polling unit expects. A unit that knows it has nothing to do before a given
// time says so with SetPollAt: it is then parked outside the ready queue until
// that time or until new work pokes it (a message object's PushMsg does), so
// idle objects cost nothing. A unit that did work and asks for a later time
// is parked at once too. A worker that finds no work waits, never spinning:
// one of the waiting workers waits on the sockets that units watch (WatchFd)
// as well, the others on a condition variable.
//
// Poking a parked unit takes no pool lock: the unit goes onto a lock-free
// inbox that workers drain under the ready-queue lock, and the wake-up a
// waiting worker needs is given after the poster has let go of its own locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sdk/runtime/XThread.h"

class CRunDriver;

// OnRun results.
enum : int {
    XRUN_WORKED = 0,                            // one unit of work done; stays ready
    XRUN_STAY = 1,                              // nothing to do now; stays ready
    XRUN_IDLE = static_cast<int>(0xB0F86CE2u),  // idle: AfterRun decides
};

class CRun {
public:
    explicit CRun(CRunDriver* pDriver = nullptr);
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;
    // Stops the unit (it must not be running on a worker any more afterwards).
    virtual ~CRun();

    virtual int SetDriver(CRunDriver* pDriver);
    virtual void SetDriverAndStart(CRunDriver* pDriver);
    // 1 when the unit was not scheduled and is now in the ready queue; 0 when it already was.
    virtual int Start();
    // 1 when the unit was scheduled and is now out of the pool (waiting while a
    // worker runs it), 0 when it was not scheduled. Never call it from the
    // unit's own OnRun or handlers, nor while holding the unit's lock.
    virtual int Stop();
    virtual int OnRun() = 0;
    // Base: leaves the pool (clears the scheduled flag).
    virtual void AfterRun();

    CRunDriver* GetDriver() const { return m_pDriver; }

    // The sequence check behind XSEQ_CHECK: aborts, naming |where|, unless
    // the calling thread is the worker inside the unit's current step, or no
    // worker has run the unit yet (set-up before its first step) or any more
    // (after Stop: destruction).
    void AssertOnOwnSequence(const char* where) const;

protected:
    // Called from OnRun before it answers XRUN_STAY: the unit needs no step
    // before this SDK time (ms) unless it is poked (UINT64_MAX: only when
    // poked; 0: at once). Without it the unit is polled again after the
    // pool's pause.
    void SetPollAt(uint64_t nMs) { m_nPollAt = (nMs == 0 || nMs > 1) ? nMs : 2; }

    // Makes an already scheduled unit run soon (new work arrived); call under m_lock.
    void Poke();
    // The unit is made ready whenever |fd| turns readable (edge-triggered: a
    // step that is woken so reads until nothing is left). One descriptor per
    // unit; a new one replaces the old. 0, or -1 when the pool cannot watch.
    int WatchFd(int fd);
    // Forgets the watched descriptor; closing it also ends the watch.
    void UnwatchFd();

    CRunDriver* m_pDriver;
    // Re-enters: message objects' PushMsg overrides hold it around the base's
    // queueing, and CMSGObject::CopyStrAttr around GetStrAttr.
    CRecursiveLock m_lock;
    uint32_t m_bScheduled XGUARDED_BY(m_lock) = 0;  // 1 while in the ready queue or being run

private:
    friend class CRunDriver;
    enum { kOut = 0, kReady = 1, kParked = 2 };
    // Stop's work; Stop then marks the unit as run by no worker.
    int StopUnit();
    uint64_t m_nPollAt = 0;                // written by the running worker, read under the driver lock
    std::atomic<bool> m_bPoked{false};     // new work since the last step
    std::atomic<int> m_nWhere{kOut};       // the driver queue that holds it; changed under the driver lock
    size_t m_nParkIndex = 0;               // position in the parked list; under the driver lock
    int m_nRunning = 0;                    // workers inside a step of this unit; under the driver lock
    std::atomic<bool> m_bSlowPoll{false};  // ready, but polled only after the pause
    std::atomic<bool> m_bInInbox{false};   // on the driver's inbox of poked units
    CRun* m_pInboxNext = nullptr;          // the next unit on the inbox; written by the pusher
    uint64_t m_nWatchToken = 0;            // its watched descriptor's key; under the driver lock
    std::atomic<std::thread::id> m_seqThread{};  // the worker inside a step; written by that worker
    std::atomic<bool> m_bSeqBound{false};        // run by a worker since it was made or last stopped
};

// Debug builds: asserts in a member function of a unit (a message object's
// handler, a link's poll step) that the unit's state is touched only by the
// worker that runs it, as the one-message-at-a-time rule says; nothing in
// release builds.
#ifndef NDEBUG
#define XSEQ_CHECK() AssertOnOwnSequence(__func__)
#else
#define XSEQ_CHECK() ((void)0)
#endif

class CRunDriver {
public:
    // Starts |nThreads| workers; with 0 or less nothing ever runs.
    explicit CRunDriver(int nThreads);
    CRunDriver(const CRunDriver&) = delete;
    CRunDriver& operator=(const CRunDriver&) = delete;
    // Ends and joins the workers.
    virtual ~CRunDriver();

    // Appends to the ready queue; callers set the unit's scheduled flag themselves.
    int Push(CRun* pRun);
    // 1 when the unit was found in the ready queue and taken out, else 0.
    int Remove(CRun* pRun);

    int GetThreadCount() const { return m_nThreads; }

    // Whether a unit made ready by a running step of this pool waits for that
    // worker to finish the step instead of waking another (default on). Pools
    // whose steps block for long switch it off.
    void SetLocalHandOff(bool bOn) { m_bLocalHandOff.store(bOn); }

    // Between these two calls, a wake-up that the calling thread's pushes
    // need is held back and given at EndDeferWake, so that it is not made
    // under a lock the caller holds (a post from code that holds its object lock).
    static void BeginDeferWake();
    static void EndDeferWake();

private:
    friend class CRun;
    static void* WorkerProc(void* pArg);
    void WorkerLoop();
    void WaitForWork(std::unique_lock<std::mutex>& lk);
    void Poke(CRun* pRun);
    void WaitNotRunning(CRun* pRun);
    // A waiting worker must look at the inbox; called without any pool lock.
    void RequestWake();
    void WakeWaiting();
    int WatchFd(CRun* pRun, int fd);
    void UnwatchFd(CRun* pRun);
    bool HandsOffLocally() const;
    // Calls under m_mutex.
    void PushReady(CRun* pRun);
    void Park(CRun* pRun);
    void Unpark(CRun* pRun);
    void UnparkDue(uint64_t nNow);
    void MakeReady(CRun* pRun);
    void DrainInbox();
    void Wake();
    void Notify();
    // Waits on the watched sockets (and the wake-up descriptor) for at most
    // |timeout| (null: no limit), without m_mutex; readable units become ready.
    void PollFds(std::unique_lock<std::mutex>& lk, const struct timespec* timeout);

    std::mutex m_mutex;                   // the ready-queue lock
    std::atomic<CRun*> m_inbox{nullptr};  // poked parked units, pushed without a lock
    std::atomic<bool> m_bLocalHandOff{true};
    // A waiting worker was woken and has not yet looked at the inbox: a
    // poster need not wake another for its unit. Set under m_mutex.
    std::atomic<bool> m_bWakeGiven{false};
    int m_nCondWaiting = 0;  // workers waiting on m_workCond; under m_mutex
    // The waiting worker that keeps the clock (0: none) and its due time;
    // under m_mutex.
    uint64_t m_nClockToken = 0;
    uint64_t m_nNextClockToken = 0;
    uint64_t m_nClockUntil = 0;
    // Socket readiness: one epoll set per pool with an eventfd for wake-ups.
    int m_epfd = -1;
    int m_wakeFd = -1;
    bool m_bPolling = false;        // a worker waits in the epoll set; under m_mutex
    bool m_bWakeSignalled = false;  // the eventfd holds a wake-up; under m_mutex
    uint64_t m_nNextToken = 1;
    std::unordered_map<uint64_t, CRun*> m_watched;  // under m_mutex
    std::condition_variable m_workCond;
    std::condition_variable m_doneCond;
    std::deque<CRun*> m_ready;
    std::vector<CRun*> m_parked;
    uint64_t m_nNextParkDue = UINT64_MAX;  // no parked unit is due before this
    std::atomic<uint32_t> m_bRunning{0};
    std::atomic<int> m_nWaiting{0};
    uint64_t m_nEvents = 0;  // pushes and pokes; under m_mutex
    int m_nInRun = 0;        // workers inside a step; under m_mutex
    std::unique_ptr<XThread[]> m_threads;
    int m_nThreads;
};
