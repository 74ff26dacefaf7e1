// Threads and locks of the SDK: a thread wrapper, the lock (plain or
// recursive) with its scope holder, a counting semaphore and the process-wide busy counter.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/runtime/XThreadSafety.h"

// Thread function: takes the argument given to CreateThread; its result is ignored.
typedef void* (*XThreadProc)(void* pArg);

class XThread {
public:
    XThread() = default;
    XThread(const XThread&) = delete;
    XThread& operator=(const XThread&) = delete;
    // A thread that was never joined is handed to the SDK's shut-down, so a
    // temporary XThread may just start a thread and go away: the thread
    // counts as one of the counted threads below (KIV_UnInit and the exit of
    // the process wait for it and join it). One that has already ended is
    // joined here.
    virtual ~XThread();

    // Starts a thread on |fn|. Priority class 0 keeps the inherited
    // scheduling; 1 and 2 raise it, -1 and -2 lower it (round-robin policy).
    // Where a class needs privileges the process lacks, the thread keeps the
    // inherited scheduling. Returns 1 when a thread was created, else 0.
    int CreateThread(XThreadProc fn, void* pArg, int nPriorityClass = 0);

    // Waits for the thread; 0 when there is none, else pthread_join's result.
    // The thread is forgotten either way.
    int Join();

    bool HasThread() const { return m_bHasThread; }

    struct SState;

private:
    // Hands the thread over to the shut-down (see the destructor).
    void LetGo();

    pthread_t m_thread{};
    bool m_bHasThread = false;
    SState* m_pState = nullptr;  // shared with the thread; the last of the two frees it
};

// Threads that run on their own and end by themselves (connect threads and
// the like, and every XThread let go without a join), which the SDK's
// shut-down waits for: nothing of the SDK may still run once KIV_UnInit has
// returned, nor while the process exits. Those that have ended are joined by
// the next thread let go or started, by the waits below, and at the latest
// by the exit of the process, which asks those still running to end, gives
// them a second (real time), joins every one that has ended and detaches
// the rest (the exit does not hang behind one that cannot end).
// Starts |fn| on such a thread; 1 when it was started, else 0.
int StartCountedThread(XThreadProc fn, void* pArg);
// How many of them run now.
int RunningCountedThreads();
// Waits until none runs (at most |nTimeoutMs| of the SDK clock) and joins
// those that have ended. True when none runs.
bool WaitCountedThreads(int nTimeoutMs);
// Shut-down: asks the counted threads to give up what they wait for (a
// connect ends as failed), waits for them as WaitCountedThreads does, then
// withdraws the request so that threads started later run normally.
bool StopCountedThreads(int nTimeoutMs);
// True while StopCountedThreads asks the threads to end.
bool CountedThreadsStopping();
// True on a thread started by StartCountedThread: waits on such a thread end
// early when the shut-down asks.
bool OnCountedThread();
// A descriptor that polls readable (POLLIN) while StopCountedThreads asks
// the threads to end, for a counted thread to wait on with its socket; -1
// when none could be made (then CountedThreadsStopping is the only sign).
int CountedThreadsStopFd();
// Pauses |nMs| of the SDK clock unless the shut-down asks the SDK's threads
// to end: false, at once, when it asks (before or during the pause). For the
// pauses of work that waits on servers outside the counted threads (the
// server set-ups of the blocking-request pool).
bool PauseUnlessStopping(int nMs);

// Mutex of the SDK: plain, so the thread that holds it must not lock it
// again. Each Lock needs its Unlock, on the thread that locked it. Builds
// with checks (debug, and the sanitizer builds) end the process with a
// message where a plain lock is locked again by its holder (a release build
// would hang there) or any lock is unlocked by a thread that does not hold
// it; release builds use the plain mutex as it is.
class XCAPABILITY("mutex") CLock {
public:
    enum class EKind {
        kPlain,      // the thread that holds it must not lock it again
        kRecursive,  // the thread that holds it may lock it again (CRecursiveLock)
    };

    CLock();
    explicit CLock(EKind eKind);
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    virtual ~CLock();

    void Lock() XACQUIRE();
    void Unlock() XRELEASE();

private:
    pthread_mutex_t m_mutex;
};

// A lock that the thread holding it may take again. Only for the few locks
// that do re-enter; each member of this kind says where it re-enters.
class XCAPABILITY("mutex") CRecursiveLock : public CLock {
public:
    CRecursiveLock() : CLock(EKind::kRecursive) {}
};

// Locks a CLock for its own lifetime.
class XSCOPED_CAPABILITY CAutoLock {
public:
    // A null lock locks nothing (the analysis takes it as locked).
    explicit CAutoLock(CLock* pLock) XACQUIRE(pLock) XNO_THREAD_SAFETY_ANALYSIS : m_pLock(pLock) {
        if (m_pLock) m_pLock->Lock();
    }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
    virtual ~CAutoLock() XRELEASE() XNO_THREAD_SAFETY_ANALYSIS {
        if (m_pLock) m_pLock->Unlock();
    }

private:
    CLock* m_pLock;
};

// Counting semaphore. Waits are measured on the SDK clock (XClock).
class XSemaphore {
public:
    explicit XSemaphore(int nInitial = 0) : m_nCount(nInitial) {}
    XSemaphore(const XSemaphore&) = delete;
    XSemaphore& operator=(const XSemaphore&) = delete;

    // Adds one count and wakes one waiter.
    void Post();
    // Takes one count; waits at most |nTimeoutMs| ms (-1: without limit).
    // Returns 1 when a count was taken, 0 on time-out.
    int Pend(int nTimeoutMs = -1);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_nCount;
};

// Process-wide busy counter: at most two holders at a time.
// 1 (and the count raised) when the count was at most 1, else 0.
int TryEnterBusy();
void LeaveBusy();
