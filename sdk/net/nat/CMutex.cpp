#include "sdk/net/nat/CMutex.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/ezprint.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NAT_HAVE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NAT_HAVE_SANITIZER 1
#endif
#endif
#ifndef NAT_HAVE_SANITIZER
#define NAT_HAVE_SANITIZER 0
#endif
#if NAT_HAVE_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Debug and sanitizer builds check every lock: a plain mutex entered again by
// its holder would hang, and a mutex left by a thread that does not hold it
// no longer excludes anything. Both end the process with a message instead.
#if !defined(NDEBUG) || defined(BRINDLE_TSAN)
constexpr bool kCheckLocks = true;
#else
constexpr bool kCheckLocks = false;
#endif

[[noreturn]] void LockFault(const void* mutex, const char* what) {
    fprintf(stderr, "CMutex %p: %s (a CMutex does not re-enter; a lock that must is a CRecursiveMutex)\n",
            mutex, what);
#if NAT_HAVE_SANITIZER
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
#endif
    fflush(stderr);
    abort();
}

}  // namespace

CMutex::CMutex(bool recursive) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return;
    if (recursive)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    else if (kCheckLocks)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    auto* m = new pthread_mutex_t;
    if (pthread_mutex_init(m, &attr) == 0) {
        m_hMutex = m;
    } else {
        delete m;
    }
    pthread_mutexattr_destroy(&attr);
}

CMutex::~CMutex() {
    if (!m_hMutex) return;
    pthread_mutex_destroy(m_hMutex);
    delete m_hMutex;
    m_hMutex = nullptr;
}

int CMutex::Enter() {
    if (!m_hMutex) {
        ezErrorL("base", "m_hMutex\n");
        return 0;
    }
    const int rc = pthread_mutex_lock(m_hMutex);
    if (kCheckLocks && rc == EDEADLK) LockFault(this, "entered again by the thread that holds it");
    return rc == 0 ? 1 : 0;
}

int CMutex::Leave() {
    if (!m_hMutex) {
        ezErrorL("base", "m_hMutex\n");
        return 0;
    }
    const int rc = pthread_mutex_unlock(m_hMutex);
    if (kCheckLocks && rc == EPERM) LockFault(this, "left by a thread that does not hold it");
    return rc == 0 ? 1 : 0;
}

namespace {

// The name counter starts at a random value on first use and grows by one
// per name; its lock serialises naming, opening and closing.
struct NameCounter {
    std::mutex lock;
    int next;
    NameCounter() {
        std::random_device rd;
        next = static_cast<int>(rd() % 1000000);
    }
};

NameCounter& Counter() {
    static NameCounter* c = new NameCounter;
    return *c;
}

}  // namespace

CSemaphore::CSemaphore(int initialCount) {
    if (initialCount < 0) initialCount = 0;
    NameCounter& c = Counter();
    std::lock_guard<std::mutex> g(c.lock);
    for (;;) {
        snprintf(m_name, sizeof m_name, "MySemName%ld_%d", reinterpret_cast<long>(this), c.next++);
        // Owner-only: the semaphore is private to this process.
        sem_t* s = sem_open(m_name, O_CREAT | O_EXCL, 0600, static_cast<unsigned>(initialCount));
        if (s != SEM_FAILED) {
            m_hSemphore = s;
            // Nobody else opens it by name: unlink at once so that no stale
            // name stays behind when the process dies.
            sem_unlink(m_name);
            return;
        }
        if (errno != EEXIST) {
            ezErrorL("base", "sem_open %s failed, errno=%d\n", m_name, errno);
            return;
        }
    }
}

CSemaphore::~CSemaphore() {
    if (m_hSemphore == SEM_FAILED) return;
    // The C library keeps its named semaphores in one table; open and close
    // under the naming lock so that every thread sees them in order.
    std::lock_guard<std::mutex> g(Counter().lock);
    if (sem_close(m_hSemphore) != 0) {
        if (errno == EINVAL)
            ezErrorL("base", "inSemaphore is not a valid sem_t object.\n");
        else
            ezErrorL("base", "Unhandled error: %d.\n", errno);
    }
    sem_unlink(m_name);  // normally gone already
    m_hSemphore = SEM_FAILED;
}

int CSemaphore::Pend(int timeoutMs) {
    if (m_hSemphore == SEM_FAILED) return 0;
    if (timeoutMs < 0) {
        while (sem_wait(m_hSemphore) != 0) {
            if (errno != EINTR) return 0;
        }
        return 1;
    }
    if (sem_trywait(m_hSemphore) == 0) return 1;
    for (int i = 0; i < timeoutMs / 10; ++i) {
        NatClock::SleepMs(10);
        if (sem_trywait(m_hSemphore) == 0) return 1;
    }
    return 0;
}

int CSemaphore::Post() {
    if (m_hSemphore == SEM_FAILED) return 0;
    return sem_post(m_hSemphore) == 0 ? 1 : 0;
}
