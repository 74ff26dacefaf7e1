// Threads of the NAT-traversal library's base: named threads with a message
// queue, a process-wide registry of running threads, and the bounded message
// queue with its pooled list nodes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "sdk/net/nat/CMutex.h"

namespace natbase {

// One process-wide free list of 32-byte nodes, refilled in blocks of 1024
// nodes carved from one allocation; blocks go back to the heap only when the
// process exits.
void* PoolGetNode();
void PoolPutNode(void* p);
constexpr size_t kPoolNodeSize = 32;

}  // namespace natbase

// Allocator of the message queue's list: single nodes come from the pool.
template <class T>
class pool_allocator {
public:
    using value_type = T;
    pool_allocator() noexcept = default;
    template <class U>
    pool_allocator(const pool_allocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n == 1 && sizeof(T) <= natbase::kPoolNodeSize && alignof(T) <= alignof(std::max_align_t))
            return static_cast<T*>(natbase::PoolGetNode());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n == 1 && sizeof(T) <= natbase::kPoolNodeSize && alignof(T) <= alignof(std::max_align_t))
            natbase::PoolPutNode(p);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const pool_allocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const pool_allocator<U>&) const noexcept {
        return false;
    }
};

struct CMsgQue {
    struct tagMSG {
        int msg;  // message id
        int param1;
        int param2;
        int time;  // time stamp in ms when queued
    };
};

// Bounded message queue: oldest first, a counting semaphore per message.
class CMsgQueImp {
public:
    explicit CMsgQueImp(int maxSize);
    virtual ~CMsgQueImp();
    CMsgQueImp(const CMsgQueImp&) = delete;
    CMsgQueImp& operator=(const CMsgQueImp&) = delete;

    // 1 queued; 0 when full, disabled or priority 10 or more.
    int SendMessage(int msg, int param1, int param2, int priority);
    // Takes the oldest message: 1 with *out filled, 0 when none came within
    // the time-out (ms, -1 without limit).
    int RecvMessage(CMsgQue::tagMSG* out, int timeoutMs);
    // Drops every queued message (taking one semaphore count each).
    void ClearMessage();
    void SetEnable(int enabled);
    int GetCount();

private:
    std::list<CMsgQue::tagMSG, pool_allocator<CMsgQue::tagMSG>> m_list;
    CMutex m_lock;
    int m_enabled = 1;
    CSemaphore m_sem{0};
    int m_count = 0;
    int m_maxSize;
};

// A named thread. Derived classes implement ThreadProc and loop while
// IsRunning(). A derived class whose ThreadProc uses its own members must stop
// the thread in its own destructor (DestroyThread(1)), before those members go.
class CThread {
public:
    // Name (null: "Nonamed", cut to 63 characters), priority (0 = SCHED_RR,
    // anything else the default policy), message queue size (0 = no queue),
    // stack size (recorded only).
    CThread(const char* name, int priority, int queueSize, int stackSize);
    // Stops the thread and, unless called from the thread itself, waits until
    // it has ended.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual void ThreadProc() = 0;

    // Starts the thread (waiting until a previous run has finished). 1 / 0.
    int CreateThread();
    // Clears the running flag and sends message 205 to the queue. With wait 1
    // and called from another thread, waits until the thread has ended. 1.
    int DestroyThread(int wait);

    int GetThreadID() const;
    const char* GetName() const;
    int GetPriority() const;
    int GetStackSize() const;
    bool IsRunning() const;

    int SendMessage(int msg, int param1, int param2, int priority);
    int RecvMessage(CMsgQue::tagMSG* out, int timeoutMs);
    void ClearMessage();

private:
    struct ThreadRecord;
    static void* ThreadStart(void* arg);

    std::shared_ptr<ThreadRecord> m_rec;
};

// Registry of running threads (a singleton living to the end of the process).
class CThreadManager {
public:
    static CThreadManager& Instance();
    virtual ~CThreadManager() = default;

    // 1; a duplicate add prints "AddThread failed!" and gives 0.
    int AddThread(CThread* t);
    int RemoveThread(CThread* t);
    bool HasThread(CThread* t);
    int GetThreadCount();

private:
    CThreadManager() = default;
    std::map<CThread*, CThread*> m_threads;
    CMutex m_lock;
};
