#include "sdk/net/nat/CMutex.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/ezprint.h"

CMutex::CMutex(int recursive) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return;
    if (recursive == 1) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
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
    return pthread_mutex_lock(m_hMutex) == 0 ? 1 : 0;
}

int CMutex::Leave() {
    if (!m_hMutex) {
        ezErrorL("base", "m_hMutex\n");
        return 0;
    }
    return pthread_mutex_unlock(m_hMutex) == 0 ? 1 : 0;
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
