// Locks of the NAT-traversal library's base: a pthread mutex with a scoped
// guard, and a named counting semaphore.
#pragma once

#include <pthread.h>
#include <semaphore.h>

// A plain mutex: the thread that holds it must not enter it again. Builds
// with checks (debug, and the sanitizer builds) make it an error-checking
// mutex that aborts with a message on a second Enter by the holder or a
// Leave by another thread.
class CMutex {
public:
    CMutex() : CMutex(false) {}
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // 1 when the lock / unlock succeeded, else 0 (also for a mutex that could
    // not be set up, which prints "m_hMutex").
    int Enter();
    int Leave();

protected:
    explicit CMutex(bool recursive);

private:
    pthread_mutex_t* m_hMutex = nullptr;
};

// A mutex that the thread holding it may enter again (each Enter needs its
// Leave). Only for a lock that does re-enter; the member says where.
class CRecursiveMutex : public CMutex {
public:
    CRecursiveMutex() : CMutex(true) {}
};

class CGuard {
public:
    explicit CGuard(CMutex& m) : m_pMutex(&m) { m_pMutex->Enter(); }
    explicit CGuard(CMutex* m) : m_pMutex(m) {
        if (m_pMutex) m_pMutex->Enter();
    }
    ~CGuard() {
        if (m_pMutex) m_pMutex->Leave();
    }
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;

private:
    CMutex* m_pMutex;
};

// Counting semaphore created under a unique name "MySemName<address>_<counter>".
class CSemaphore {
public:
    explicit CSemaphore(int initialCount = 0);
    ~CSemaphore();
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Time-out in ms, or -1 to wait without limit. 1 when a count was taken,
    // 0 on time-out (a finite wait retries every 10 ms, timeout / 10 times).
    int Pend(int timeoutMs);
    // 1 on success.
    int Post();

    bool IsValid() const { return m_hSemphore != SEM_FAILED; }
    const char* GetName() const { return m_name; }

private:
    char m_name[64] = {};
    sem_t* m_hSemphore = SEM_FAILED;
};
