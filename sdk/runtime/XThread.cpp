#include "sdk/runtime/XThread.h"

#include <execinfo.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sdk/runtime/XClock.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XTHREAD_HAVE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XTHREAD_HAVE_SANITIZER 1
#endif
#endif
#ifndef XTHREAD_HAVE_SANITIZER
#define XTHREAD_HAVE_SANITIZER 0
#endif
#if XTHREAD_HAVE_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

XThread::~XThread() {
    if (m_bHasThread) pthread_detach(m_thread);
}

int XThread::CreateThread(XThreadProc fn, void* pArg, int nPriorityClass) {
    // A thread started earlier and never joined is let go.
    if (m_bHasThread) pthread_detach(m_thread);
    m_bHasThread = false;

    pthread_attr_t attr;
    bool attrInit = pthread_attr_init(&attr) == 0;
    bool attrOk = attrInit;
    bool explicitSched = false;
    if (attrOk && nPriorityClass != 0) {
        // Only a priority class asks for a scheduling of its own; class 0
        // keeps what the creating thread has.
        int hi = sched_get_priority_max(SCHED_RR);
        int lo = sched_get_priority_min(SCHED_RR);
        sched_param param{};
        if (hi < 0 || lo < 0 || pthread_attr_setschedpolicy(&attr, SCHED_RR) != 0 ||
            pthread_attr_getschedparam(&attr, &param) != 0) {
            attrOk = false;
        } else {
            int step = (hi - lo) / 5;
            switch (nPriorityClass) {
                case 1:
                    param.sched_priority = hi - step;
                    break;
                case 2:
                    param.sched_priority = hi;
                    break;
                case -1:
                    param.sched_priority = lo + step;
                    break;
                case -2:
                    param.sched_priority = lo;
                    break;
                default:
                    break;
            }
            if (pthread_attr_setschedparam(&attr, &param) != 0 ||
                pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) != 0) {
                attrOk = false;
            } else {
                explicitSched = true;
            }
        }
    }

    int rc = -1;
    if (attrOk && explicitSched) rc = pthread_create(&m_thread, &attr, fn, pArg);
    // Default attributes when the prepared ones failed or need privileges
    // (real-time scheduling is refused to unprivileged processes).
    if (rc != 0) rc = pthread_create(&m_thread, nullptr, fn, pArg);
    if (attrInit) pthread_attr_destroy(&attr);
    m_bHasThread = (rc == 0);
    return m_bHasThread ? 1 : 0;
}

int XThread::Join() {
    if (!m_bHasThread) return 0;
    m_bHasThread = false;
    return pthread_join(m_thread, nullptr);
}

namespace {

// Debug and sanitizer builds check every lock (see CLock).
#if !defined(NDEBUG) || defined(BRINDLE_TSAN)
constexpr bool kCheckLocks = true;
#else
constexpr bool kCheckLocks = false;
#endif

[[noreturn]] void LockFault(const void* pLock, const char* what) {
    fprintf(stderr, "CLock %p: %s (a CLock does not re-enter; a lock that must is a CRecursiveLock)\n", pLock,
            what);
#if XTHREAD_HAVE_SANITIZER
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
#endif
    fflush(stderr);
    abort();
}

}  // namespace

CLock::CLock() : CLock(EKind::kPlain) {}

CLock::CLock(EKind eKind) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (eKind == EKind::kRecursive)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    else if (kCheckLocks)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CLock::~CLock() {
    pthread_mutex_destroy(&m_mutex);
}

void CLock::Lock() XNO_THREAD_SAFETY_ANALYSIS {
    const int rc = pthread_mutex_lock(&m_mutex);
    if (kCheckLocks && rc == EDEADLK) LockFault(this, "locked again by the thread that holds it");
}

void CLock::Unlock() XNO_THREAD_SAFETY_ANALYSIS {
    const int rc = pthread_mutex_unlock(&m_mutex);
    if (kCheckLocks && rc == EPERM) LockFault(this, "unlocked by a thread that does not hold it");
}

void XSemaphore::Post() {
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_nCount;
    m_cond.notify_one();
}

int XSemaphore::Pend(int nTimeoutMs) {
    std::unique_lock<std::mutex> lk(m_mutex);
    if (nTimeoutMs < 0) {
        m_cond.wait(lk, [this] { return m_nCount > 0; });
    } else {
        uint64_t due = XClock::NowMs() + static_cast<uint64_t>(nTimeoutMs);
        while (m_nCount <= 0) {
            uint64_t now = XClock::NowMs();
            if (now >= due) return 0;
            m_cond.wait_for(lk, XClock::ToReal(static_cast<int64_t>(due - now)));
        }
    }
    --m_nCount;
    return 1;
}

namespace {
std::mutex& BusyLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
int g_nBusy = 0;
}  // namespace

int TryEnterBusy() {
    std::lock_guard<std::mutex> g(BusyLock());
    if (g_nBusy > 1) return 0;
    ++g_nBusy;
    return 1;
}

void LeaveBusy() {
    std::lock_guard<std::mutex> g(BusyLock());
    --g_nBusy;
}

namespace {

struct SCountedThreads {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    std::vector<pthread_t> ended;  // returned from their function, not joined yet
    // Shut-down's request to end: the flag, and an eventfd that holds a
    // count (readable) for as long as the request stands.
    std::atomic<bool> stopping{false};
    int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

SCountedThreads& CountedThreads() {
    static SCountedThreads* s = new SCountedThreads;  // used by threads during exit
    return *s;
}

struct SCountedStart {
    XThreadProc fn;
    void* arg;
};

thread_local bool t_bCounted = false;

void* CountedThreadProc(void* p) {
    t_bCounted = true;
    SCountedStart start = *static_cast<SCountedStart*>(p);
    delete static_cast<SCountedStart*>(p);
    start.fn(start.arg);
    SCountedThreads& c = CountedThreads();
    std::lock_guard<std::mutex> g(c.lock);
    c.ended.push_back(pthread_self());
    --c.running;
    c.changed.notify_all();
    return nullptr;
}

// Joins the threads that have ended (each is at most a few instructions
// from its end).
void JoinEndedThreads() {
    std::vector<pthread_t> ended;
    {
        SCountedThreads& c = CountedThreads();
        std::lock_guard<std::mutex> g(c.lock);
        ended.swap(c.ended);
    }
    for (pthread_t t : ended) pthread_join(t, nullptr);
}

}  // namespace

int StartCountedThread(XThreadProc fn, void* pArg) {
    // At exit the threads still running are asked to end, and those that
    // have ended are joined (a thread left unjoined is a leak to the thread
    // checkers); one that does not end within a second is left running.
    static const int stopAtExit = std::atexit([] { StopCountedThreads(1000); });
    (void)stopAtExit;
    JoinEndedThreads();
    SCountedThreads& c = CountedThreads();
    auto* start = new SCountedStart{fn, pArg};
    std::lock_guard<std::mutex> g(c.lock);
    pthread_t t;
    if (pthread_create(&t, nullptr, &CountedThreadProc, start) != 0) {
        delete start;
        return 0;
    }
    ++c.running;
    return 1;
}

int RunningCountedThreads() {
    SCountedThreads& c = CountedThreads();
    std::lock_guard<std::mutex> g(c.lock);
    return c.running;
}

bool OnCountedThread() {
    return t_bCounted;
}

bool CountedThreadsStopping() {
    return CountedThreads().stopping.load();
}

int CountedThreadsStopFd() {
    return CountedThreads().stopFd;
}

bool StopCountedThreads(int nTimeoutMs) {
    SCountedThreads& c = CountedThreads();
    c.stopping = true;
    if (c.stopFd >= 0) {
        const uint64_t one = 1;
        ssize_t w;
        do w = write(c.stopFd, &one, sizeof one);
        while (w < 0 && errno == EINTR);
    }
    const bool none = WaitCountedThreads(nTimeoutMs);
    if (c.stopFd >= 0) {
        uint64_t count;
        ssize_t r;
        do r = read(c.stopFd, &count, sizeof count);
        while (r < 0 && errno == EINTR);
    }
    c.stopping = false;
    return none;
}

bool WaitCountedThreads(int nTimeoutMs) {
    SCountedThreads& c = CountedThreads();
    bool none;
    {
        std::unique_lock<std::mutex> lk(c.lock);
        const uint64_t due = XClock::NowMs() + static_cast<uint64_t>(nTimeoutMs > 0 ? nTimeoutMs : 0);
        while (c.running > 0) {
            const uint64_t now = XClock::NowMs();
            if (now >= due) break;
            c.changed.wait_for(lk, XClock::ToReal(static_cast<int64_t>(due - now)));
        }
        none = c.running == 0;
    }
    JoinEndedThreads();
    return none;
}
