#include "sdk/runtime/XThread.h"

#include <execinfo.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

namespace {

// The counted threads' books (below): a thread let go by its XThread joins
// them, and leaves them when it ends.
void CountedThreadAdded(pthread_t thread);
void CountedThreadEnded(pthread_t self);
void JoinEndedThreads();
// Registers the exit of the process's sweep of those books (once).
void SweepAtExit();

}  // namespace

// What an XThread and its thread share: whether the thread has ended and
// whether its XThread has let it go. The last of the two frees it.
struct XThread::SState {
    std::mutex lock;
    bool ended = false;
    bool letGo = false;
    int refs = 2;
};

namespace {

// On a thread started by an XThread: what it shares with its XThread.
thread_local XThread::SState* t_pXThreadState = nullptr;

struct SXThreadStart {
    XThreadProc fn;
    void* arg;
    XThread::SState* state;
};

void* XThreadEntry(void* p) {
    const SXThreadStart start = *static_cast<SXThreadStart*>(p);
    delete static_cast<SXThreadStart*>(p);
    t_pXThreadState = start.state;
    start.fn(start.arg);
    t_pXThreadState = nullptr;
    bool letGo, last;
    {
        std::lock_guard<std::mutex> g(start.state->lock);
        start.state->ended = true;
        letGo = start.state->letGo;
        last = --start.state->refs == 0;
    }
    if (last) delete start.state;
    // Let go: whoever waits for the counted threads joins this one.
    if (letGo) CountedThreadEnded(pthread_self());
    return nullptr;
}

}  // namespace

XThread::~XThread() {
    LetGo();
}

void XThread::LetGo() {
    if (!m_bHasThread) return;
    m_bHasThread = false;
    SState* st = m_pState;
    m_pState = nullptr;
    bool ended, last;
    {
        std::lock_guard<std::mutex> g(st->lock);
        ended = st->ended;
        // Counted before the thread can see that it was let go (it looks
        // under the same lock), so its end never comes before its start.
        if (!ended) {
            st->letGo = true;
            CountedThreadAdded(m_thread);
        }
        last = --st->refs == 0;
    }
    if (last) delete st;
    if (ended) {
        pthread_join(m_thread, nullptr);  // past its function: a few instructions from its end
    } else {
        // Threads let go earlier that have ended are joined now, so that
        // they do not pile up (each keeps its stack until joined).
        JoinEndedThreads();
    }
}

int XThread::CreateThread(XThreadProc fn, void* pArg, int nPriorityClass) {
    // The sweep is registered before any thread can be let go: registered
    // first while the process already exits (a worker letting a thread go
    // as main returns), it would never run and the thread stay unjoined.
    SweepAtExit();
    // A thread started earlier and never joined is let go.
    LetGo();
    m_pState = new SState;
    auto* start = new SXThreadStart{fn, pArg, m_pState};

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

    // Marked before the thread starts: the new thread, or one it hands the
    // object to, may join it at once (and reads the mark).
    m_bHasThread = true;
    int rc = -1;
    if (attrOk && explicitSched) rc = pthread_create(&m_thread, &attr, &XThreadEntry, start);
    // Default attributes when the prepared ones failed or need privileges
    // (real-time scheduling is refused to unprivileged processes).
    if (rc != 0) rc = pthread_create(&m_thread, nullptr, &XThreadEntry, start);
    if (attrInit) pthread_attr_destroy(&attr);
    // A started thread's mark is not written again: the thread may be
    // joining itself away on another thread by now.
    if (rc == 0) return 1;
    m_bHasThread = false;
    delete start;
    delete m_pState;
    m_pState = nullptr;
    return 0;
}

int XThread::Join() {
    if (!m_bHasThread) return 0;
    // A thread cannot wait for itself: it is let go instead, and the
    // shut-down joins it once it has ended.
    if (pthread_equal(m_thread, pthread_self())) {
        LetGo();
        return EDEADLK;
    }
    m_bHasThread = false;
    const int rc = pthread_join(m_thread, nullptr);
    SState* st = m_pState;
    m_pState = nullptr;
    bool last;
    {
        std::lock_guard<std::mutex> g(st->lock);
        last = --st->refs == 0;
    }
    if (last) delete st;
    return rc;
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
    std::vector<pthread_t> running;
    std::vector<pthread_t> ended;  // returned from their function, not joined yet
    // The exit of the process has swept the books (ExitSweep): a thread
    // counted from then on is detached at once, as nobody is left to join it.
    bool closed = false;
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

// How long the exit of the process gives the counted threads still running
// to end once asked, in real time: the SDK clock may run fast in a test (or
// be slowed), and the exit must not hang behind a thread that cannot end (a
// host look-up in the system resolver cannot be interrupted).
constexpr auto kExitGrace = std::chrono::seconds(1);

void RequestStop(SCountedThreads& c) {
    c.stopping = true;
    if (c.stopFd >= 0) {
        const uint64_t one = 1;
        ssize_t w;
        do w = write(c.stopFd, &one, sizeof one);
        while (w < 0 && errno == EINTR);
    }
}

// The exit of the process: the counted threads are asked to end and given
// kExitGrace to do so; every one that has ended by then is joined, however
// late it ended (a thread left unjoined is a leak to the thread checkers,
// and one still ending while the leak checker stops the threads has made it
// fault). One that still runs after the grace is detached: the exit does not
// wait for it, and the process ends it. The request to end stays, so that
// what runs on during the exit gives up its waits.
void ExitSweep() {
    SCountedThreads& c = CountedThreads();
    RequestStop(c);
    const pthread_t self = pthread_self();
    std::vector<pthread_t> ended;
    {
        std::unique_lock<std::mutex> lk(c.lock);
        // exit() may be called on a counted thread, which does not end.
        auto othersRun = [&] {
            return std::any_of(c.running.begin(), c.running.end(),
                               [&](pthread_t t) { return !pthread_equal(t, self); });
        };
        const auto due = std::chrono::steady_clock::now() + kExitGrace;
        while (othersRun())
            if (c.changed.wait_until(lk, due) == std::cv_status::timeout) break;
        for (pthread_t t : c.running) pthread_detach(t);
        c.running.clear();
        c.closed = true;
        ended.swap(c.ended);
    }
    for (pthread_t t : ended) pthread_join(t, nullptr);
}

void SweepAtExit() {
    static const int sweep = std::atexit(&ExitSweep);
    (void)sweep;
}

// A thread joins the counted threads; c.lock held. After the exit's sweep it
// is detached instead.
void AddRunningLocked(SCountedThreads& c, pthread_t thread) {
    if (c.closed) {
        pthread_detach(thread);
        return;
    }
    c.running.push_back(thread);
}

// Only threads an XThread started are let go: their start registered the
// exit's sweep already.
void CountedThreadAdded(pthread_t thread) {
    SCountedThreads& c = CountedThreads();
    std::lock_guard<std::mutex> g(c.lock);
    AddRunningLocked(c, thread);
}

void CountedThreadEnded(pthread_t self) {
    SCountedThreads& c = CountedThreads();
    std::lock_guard<std::mutex> g(c.lock);
    auto it =
        std::find_if(c.running.begin(), c.running.end(), [&](pthread_t t) { return pthread_equal(t, self); });
    // Not there: the exit's sweep has detached it.
    if (it == c.running.end()) return;
    c.running.erase(it);
    c.ended.push_back(self);
    c.changed.notify_all();
}

void* CountedThreadProc(void* p) {
    t_bCounted = true;
    SCountedStart start = *static_cast<SCountedStart*>(p);
    delete static_cast<SCountedStart*>(p);
    start.fn(start.arg);
    CountedThreadEnded(pthread_self());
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
    SweepAtExit();
    JoinEndedThreads();
    SCountedThreads& c = CountedThreads();
    auto* start = new SCountedStart{fn, pArg};
    std::lock_guard<std::mutex> g(c.lock);
    pthread_t t;
    if (pthread_create(&t, nullptr, &CountedThreadProc, start) != 0) {
        delete start;
        return 0;
    }
    AddRunningLocked(c, t);
    return 1;
}

int RunningCountedThreads() {
    SCountedThreads& c = CountedThreads();
    std::lock_guard<std::mutex> g(c.lock);
    return static_cast<int>(c.running.size());
}

bool OnCountedThread() {
    if (t_bCounted) return true;
    // A thread its XThread has let go is one of the counted threads from
    // then on (the shut-down waits for it), so its waits end early as theirs do.
    XThread::SState* st = t_pXThreadState;
    if (!st) return false;
    std::lock_guard<std::mutex> g(st->lock);
    return st->letGo;
}

bool CountedThreadsStopping() {
    return CountedThreads().stopping.load();
}

int CountedThreadsStopFd() {
    return CountedThreads().stopFd;
}

bool PauseUnlessStopping(int nMs) {
    SCountedThreads& c = CountedThreads();
    const uint64_t due = XClock::NowMs() + static_cast<uint64_t>(nMs > 0 ? nMs : 0);
    for (uint64_t now = XClock::NowMs(); now < due; now = XClock::NowMs()) {
        if (c.stopping.load()) return false;
        const auto wait = XClock::ToReal(static_cast<int64_t>(due - now));
        const timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                          static_cast<long>(wait.count() % 1000000000)};
        pollfd p{c.stopFd, POLLIN, 0};
        if (c.stopFd < 0) {
            nanosleep(&ts, nullptr);
        } else {
            ppoll(&p, 1, &ts, nullptr);
        }
    }
    return !c.stopping.load();
}

bool StopCountedThreads(int nTimeoutMs) {
    SCountedThreads& c = CountedThreads();
    RequestStop(c);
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
        while (!c.running.empty()) {
            const uint64_t now = XClock::NowMs();
            if (now >= due) break;
            c.changed.wait_for(lk, XClock::ToReal(static_cast<int64_t>(due - now)));
        }
        none = c.running.empty();
    }
    JoinEndedThreads();
    return none;
}
