// Capability annotations for clang's thread-safety analysis (-Wthread-safety;
// the clang build of `make fuzz` turns its findings into errors). A lock type is a
// capability, a scoped locker a scoped capability, and a member that a lock
// guards says so with XGUARDED_BY. Other compilers see nothing.
//
// XMutex is the SDK's plain (non-recursive) lock for new code, with its
// scoped locker XMutexLock; CLock (XThread.h) is plain as well, and
// CRecursiveLock there is the kind that may be locked again by its holder.
#pragma once

#include <mutex>

#if defined(__clang__)
#define XTSA(x) __attribute__((x))
#else
#define XTSA(x)
#endif

#define XCAPABILITY(x) XTSA(capability(x))
#define XSCOPED_CAPABILITY XTSA(scoped_lockable)
#define XGUARDED_BY(x) XTSA(guarded_by(x))
#define XPT_GUARDED_BY(x) XTSA(pt_guarded_by(x))
#define XACQUIRED_BEFORE(...) XTSA(acquired_before(__VA_ARGS__))
#define XACQUIRED_AFTER(...) XTSA(acquired_after(__VA_ARGS__))
#define XREQUIRES(...) XTSA(requires_capability(__VA_ARGS__))
#define XACQUIRE(...) XTSA(acquire_capability(__VA_ARGS__))
#define XRELEASE(...) XTSA(release_capability(__VA_ARGS__))
#define XTRY_ACQUIRE(...) XTSA(try_acquire_capability(__VA_ARGS__))
#define XEXCLUDES(...) XTSA(locks_excluded(__VA_ARGS__))
#define XRETURN_CAPABILITY(x) XTSA(lock_returned(x))
#define XNO_THREAD_SAFETY_ANALYSIS XTSA(no_thread_safety_analysis)

// A plain mutex the analysis knows.
class XCAPABILITY("mutex") XMutex {
public:
    XMutex() = default;
    XMutex(const XMutex&) = delete;
    XMutex& operator=(const XMutex&) = delete;

    void Lock() XACQUIRE() XNO_THREAD_SAFETY_ANALYSIS { m_mutex.lock(); }
    void Unlock() XRELEASE() XNO_THREAD_SAFETY_ANALYSIS { m_mutex.unlock(); }
    // For condition variables: the mutex underneath (wait on it only while held).
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds an XMutex for its own lifetime.
class XSCOPED_CAPABILITY XMutexLock {
public:
    explicit XMutexLock(XMutex* mu) XACQUIRE(mu) : m_mu(mu) { m_mu->Lock(); }
    ~XMutexLock() XRELEASE() { m_mu->Unlock(); }
    XMutexLock(const XMutexLock&) = delete;
    XMutexLock& operator=(const XMutexLock&) = delete;

private:
    XMutex* m_mu;
};
