#include "sdk/net/nat/CThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/ezprint.h"

// ---- node pool ----

namespace natbase {
namespace {

union PoolNode {
    PoolNode* next;
    alignas(std::max_align_t) unsigned char bytes[kPoolNodeSize];
};

constexpr int kNodesPerBlock = 1024;

struct NodePool {
    CMutex lock;
    PoolNode* free = nullptr;
    std::vector<PoolNode*> blocks;  // kept reachable until the process exits
};

NodePool& Pool() {
    static NodePool* p = new NodePool;
    return *p;
}

}  // namespace

void* PoolGetNode() {
    NodePool& p = Pool();
    CGuard g(p.lock);
    if (!p.free) {
        auto* block = static_cast<PoolNode*>(::operator new(sizeof(PoolNode) * kNodesPerBlock));
        p.blocks.push_back(block);
        for (int i = 0; i < kNodesPerBlock; ++i) {
            block[i].next = p.free;
            p.free = &block[i];
        }
    }
    PoolNode* n = p.free;
    p.free = n->next;
    return n;
}

void PoolPutNode(void* ptr) {
    if (!ptr) return;
    NodePool& p = Pool();
    CGuard g(p.lock);
    auto* n = static_cast<PoolNode*>(ptr);
    n->next = p.free;
    p.free = n;
}

}  // namespace natbase

// ---- message queue ----

CMsgQueImp::CMsgQueImp(int maxSize) : m_maxSize(maxSize) {}

CMsgQueImp::~CMsgQueImp() {
    CGuard g(m_lock);
    m_list.clear();
    m_count = 0;
}

int CMsgQueImp::SendMessage(int msg, int param1, int param2, int priority) {
    CGuard g(m_lock);
    if (m_count >= m_maxSize || priority >= 10 || !m_enabled) return 0;
    m_list.push_back(CMsgQue::tagMSG{msg, param1, param2, static_cast<int>(NatClock::NowMs32())});
    ++m_count;
    m_sem.Post();
    return 1;
}

int CMsgQueImp::RecvMessage(CMsgQue::tagMSG* out, int timeoutMs) {
    if (!m_sem.Pend(timeoutMs)) return 0;
    CGuard g(m_lock);
    if (m_list.empty()) return 0;
    if (out) *out = m_list.front();
    m_list.pop_front();
    --m_count;
    return 1;
}

void CMsgQueImp::ClearMessage() {
    CGuard g(m_lock);
    while (!m_list.empty()) {
        m_sem.Pend(0);
        m_list.pop_front();
        --m_count;
    }
}

void CMsgQueImp::SetEnable(int enabled) {
    CGuard g(m_lock);
    m_enabled = enabled;
}

int CMsgQueImp::GetCount() {
    CGuard g(m_lock);
    return m_count;
}

// ---- thread ----

struct CThread::ThreadRecord {
    int priority = 0;
    int stackSize = 0;
    std::atomic<int> tid{-1};
    char name[64] = {};
    std::unique_ptr<CMsgQueImp> queue;
    CSemaphore startSem{1};
    CSemaphore exitSem{0};
    std::atomic<bool> running{false};

    // A thread of this object is between its start and its end; waiters count
    // the callers blocked in DestroyThread(1).
    std::mutex doneLock;
    std::condition_variable doneCv;
    bool active = false;
    int waitForExit = 0;
    // The thread of the current run. A run that someone waits for in
    // DestroyThread(1) is joined by that waiter; one that ends with nobody
    // waiting lets itself go (detaches).
    struct Run {
        pthread_t handle{};
        std::atomic<bool> joinable{true};
    };
    std::shared_ptr<Run> run;
};

namespace {

struct StartArg {
    CThread* obj;
    std::shared_ptr<void> rec;  // keeps the record alive until the thread start returns
};

int CurrentTid() {
    return static_cast<int>(syscall(SYS_gettid));
}

}  // namespace

CThread::CThread(const char* name, int priority, int queueSize, int stackSize)
    : m_rec(std::make_shared<ThreadRecord>()) {
    const char* n = name ? name : "Nonamed";
    snprintf(m_rec->name, sizeof m_rec->name, "%s", n);
    m_rec->priority = priority;
    m_rec->stackSize = stackSize;
    if (queueSize != 0) m_rec->queue = std::make_unique<CMsgQueImp>(queueSize);
}

CThread::~CThread() {
    DestroyThread(1);
}

void* CThread::ThreadStart(void* arg) {
    std::unique_ptr<StartArg> a(static_cast<StartArg*>(arg));
    std::shared_ptr<ThreadRecord> rec = std::static_pointer_cast<ThreadRecord>(a->rec);
    CThread* obj = a->obj;

    rec->tid.store(CurrentTid());
    char shortName[16] = {};
    memcpy(shortName, rec->name, std::min(sizeof shortName - 1, strlen(rec->name)));
    pthread_setname_np(pthread_self(), shortName);

    CThreadManager::Instance().AddThread(obj);
    obj->ThreadProc();
    // From here on the object may be gone (a ThreadProc may delete its own
    // object); only the record is touched.
    if (rec->queue) rec->queue->ClearMessage();
    CThreadManager::Instance().RemoveThread(obj);
    rec->running.store(false);
    int waiters;
    bool letGo = false;
    {
        std::lock_guard<std::mutex> g(rec->doneLock);
        rec->active = false;
        waiters = rec->waitForExit;
        rec->waitForExit = 0;
        if (waiters == 0 && rec->run) letGo = rec->run->joinable.exchange(false);
    }
    if (letGo) pthread_detach(pthread_self());
    rec->doneCv.notify_all();
    for (int i = 0; i < waiters; ++i) rec->exitSem.Post();
    // Last: lets a new run of the same object begin.
    rec->startSem.Post();
    return nullptr;
}

int CThread::CreateThread() {
    ThreadRecord& r = *m_rec;
    r.startSem.Pend(-1);
    r.running.store(true);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (r.stackSize < 16384) r.stackSize = 16384;  // recorded only

    bool rr = false;
    sched_param sp{};
    if (r.priority != 0) {
        r.priority = 50;
    } else {
        rr = true;
        int maxP = sched_get_priority_max(SCHED_RR);
        int minP = sched_get_priority_min(SCHED_RR);
        int p = std::clamp(r.priority, minP, maxP);
        r.priority = maxP - p;
        sp.sched_priority = r.priority;
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        pthread_attr_setschedparam(&attr, &sp);
        ezInfoL("base", "sched set %d, %d\n", sp.sched_priority, SCHED_RR);
    }

    auto* arg = new StartArg{this, m_rec};
    // The record's lock is held until the run knows its thread: the thread
    // looks at it (under the lock) only when it ends.
    std::unique_lock<std::mutex> l(r.doneLock);
    r.active = true;
    r.run = std::make_shared<ThreadRecord::Run>();
    pthread_t th;
    int rc = pthread_create(&th, &attr, &CThread::ThreadStart, arg);
    if (rc != 0 && rr) {
        // No right to the real-time policy: run with the default one.
        ezErrorL("base", "set pthread_setschedparam fail, %s\n", strerror(rc));
        pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
        rc = pthread_create(&th, &attr, &CThread::ThreadStart, arg);
    }
    pthread_attr_destroy(&attr);
    if (rc == 0) r.run->handle = th;
    l.unlock();
    if (rc != 0) {
        delete arg;
        {
            std::lock_guard<std::mutex> g(r.doneLock);
            r.active = false;
            r.run.reset();
        }
        r.running.store(false);
        r.startSem.Post();
        ezErrorL("base", "pthread_create %s failed: %s\n", r.name, strerror(rc));
        return 0;
    }
    return 1;
}

int CThread::DestroyThread(int wait) {
    ThreadRecord& r = *m_rec;
    if (r.running.exchange(false) && r.queue) r.queue->SendMessage(205, 0, 0, 0);
    std::unique_lock<std::mutex> l(r.doneLock);
    if (!r.active) return 1;
    if (r.tid.load() == CurrentTid()) return 1;  // called from the thread itself
    if (!wait) return 1;
    ++r.waitForExit;
    std::shared_ptr<ThreadRecord::Run> run = r.run;
    l.unlock();
    r.exitSem.Pend(-1);
    // The first waiter to get here joins the thread (it has posted and is a
    // few instructions from its end).
    if (run && run->joinable.exchange(false)) pthread_join(run->handle, nullptr);
    return 1;
}

int CThread::GetThreadID() const {
    return m_rec->tid.load();
}
const char* CThread::GetName() const {
    return m_rec->name;
}
int CThread::GetPriority() const {
    return m_rec->priority;
}
int CThread::GetStackSize() const {
    return m_rec->stackSize;
}
bool CThread::IsRunning() const {
    return m_rec->running.load();
}

int CThread::SendMessage(int msg, int param1, int param2, int priority) {
    return m_rec->queue ? m_rec->queue->SendMessage(msg, param1, param2, priority) : 0;
}

int CThread::RecvMessage(CMsgQue::tagMSG* out, int timeoutMs) {
    return m_rec->queue ? m_rec->queue->RecvMessage(out, timeoutMs) : 0;
}

void CThread::ClearMessage() {
    if (m_rec->queue) m_rec->queue->ClearMessage();
}

// ---- thread registry ----

CThreadManager& CThreadManager::Instance() {
    static CThreadManager* m = new CThreadManager;
    return *m;
}

int CThreadManager::AddThread(CThread* t) {
    CGuard g(m_lock);
    if (!m_threads.emplace(t, t).second) {
        ezErrorL("base", "AddThread failed!\n");
        return 0;
    }
    return 1;
}

int CThreadManager::RemoveThread(CThread* t) {
    CGuard g(m_lock);
    m_threads.erase(t);
    return 1;
}

bool CThreadManager::HasThread(CThread* t) {
    CGuard g(m_lock);
    return m_threads.count(t) != 0;
}

int CThreadManager::GetThreadCount() {
    CGuard g(m_lock);
    return static_cast<int>(m_threads.size());
}
