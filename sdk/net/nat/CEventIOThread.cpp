#include "sdk/net/nat/CEventIOThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/ezprint.h"

namespace {
constexpr const char* kMod = "vaded";
constexpr int kMaxIdsPerRead = 256;  // 1024 bytes of ids
constexpr size_t kMaxReadyIds = 1024;
}  // namespace

CEventContext::CEventContext() {
    CEventIOThread::StartOnce();
}

CEventIOThread& CEventIOThread::Instance() {
    static CEventIOThread* t = new CEventIOThread;
    return *t;
}

void CEventIOThread::StartOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        CEventIOThread& t = Instance();
        t.m_started = 1;
        t.CreateThread();
    });
}

CEventIOThread::CEventIOThread() : CThread("EventIOThread", 10, 0, 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        // Without the pipe, send requests wait for the next timer pass.
        ezErrorL(kMod, "EventIOThread: pipe failed, errno=%d\n", errno);
        EZ_WHERE(kMod);
        return;
    }
    m_pipeRead = fds[0];
    m_pipeWrite = fds[1];
}

CEventIOThread::~CEventIOThread() {
    DestroyThread(1);
    if (m_pipeRead >= 0) close(m_pipeRead);
    if (m_pipeWrite >= 0) close(m_pipeWrite);
}

void CEventIOThread::SetContextSource(IEventContextSource* source) {
    m_source.store(source);
}

int CEventIOThread::AddEvent(int id, int fd) {
    if (fd < 0) return -1;
    CGuard g(m_lock);
    m_events.emplace(id, fd);
    return 0;
}

int CEventIOThread::DelEvent(int id) {
    CGuard g(m_lock);
    m_events.erase(id);
    return 0;
}

int CEventIOThread::EnQueueTime(int id, int timeoutMs) {
    if (timeoutMs <= 0 || timeoutMs % MIN_TIME_INTERVAL != 0) {
        int fixed = timeoutMs <= 0
                        ? MIN_TIME_INTERVAL
                        : (timeoutMs + MIN_TIME_INTERVAL - 1) / MIN_TIME_INTERVAL * MIN_TIME_INTERVAL;
        ezErrorL(kMod, "EnQueueTime id=%d timeout=%d is not a multiple of %d, using %d\n", id, timeoutMs,
                 MIN_TIME_INTERVAL, fixed);
        timeoutMs = fixed;
    }
    CGuard g(m_lock);
    m_timers.emplace(id, timetask{timeoutMs, NatClock::NowMs32()});
    return 0;
}

int CEventIOThread::DelTimer(int id) {
    CGuard g(m_lock);
    m_timers.erase(id);
    return 0;
}

int CEventIOThread::TouchOnce(int id) {
    if (m_pipeWrite < 0) return -1;
    // A 4-byte write into a pipe is atomic: all of it or nothing.
    ssize_t n = write(m_pipeWrite, &id, sizeof id);
    if (n != static_cast<ssize_t>(sizeof id)) {
        // Pipe full: the thread is far behind and serves the connection in a later pass.
        ezErrorL(kMod, "TouchOnce id=%d failed, errno=%d\n", id, errno);
        return -1;
    }
    return 0;
}

int CEventIOThread::GetEventCount() {
    CGuard g(m_lock);
    return static_cast<int>(m_events.size());
}

int CEventIOThread::GetTimerCount() {
    CGuard g(m_lock);
    return static_cast<int>(m_timers.size());
}

CEventContext* CEventIOThread::Acquire(int id) {
    IEventContextSource* s = m_source.load();
    return s ? s->AcquireContext(id) : nullptr;
}

void CEventIOThread::Release(int id, CEventContext* ctx) {
    IEventContextSource* s = m_source.load();
    if (s && ctx) s->ReleaseContext(id, ctx);
}

void CEventIOThread::ThreadProc() {
    ezInfoL(kMod, "开启事件驱动主线程,TID=[%d]\n", GetThreadID());
    std::vector<pollfd> fds;
    std::vector<int> ids;  // ids[i] belongs to fds[i + 1]
    std::vector<int> ready;
    while (IsRunning()) {
        fds.clear();
        ids.clear();
        bool empty;
        // Wait for the sockets until the earliest timer is due, at most one
        // interval (decided with the same look at the maps as the sockets).
        int64_t waitMs = MIN_TIME_INTERVAL;
        {
            CGuard g(m_lock);
            empty = m_events.empty() && m_timers.empty();
            const uint32_t now = NatClock::NowMs32();
            for (const auto& [id, t] : m_timers) {
                const int32_t left = static_cast<int32_t>(t.last + static_cast<uint32_t>(t.timeout) - now);
                waitMs = std::clamp<int64_t>(left, 0, waitMs);
            }
            if (!empty) {
                fds.push_back(pollfd{m_pipeRead, POLLIN, 0});
                for (const auto& [id, fd] : m_events) {
                    fds.push_back(pollfd{fd, POLLIN, 0});
                    ids.push_back(id);
                }
            }
        }
        if (empty) {
            NatClock::SleepMs(200);
            continue;
        }

        auto wait = NatClock::ToReal(waitMs);
        timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                    static_cast<long>(wait.count() % 1000000000)};
        int n = ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            NatClock::SleepMs(10000);
            ezErrorL(kMod, "EventIOThread,select < 0,errno=%d error \n", err);
            continue;
        }

        if (n > 0 && m_pipeRead >= 0 && (fds[0].revents & POLLIN)) {
            // Send requests; other readable sockets are served in a later pass.
            int buf[kMaxIdsPerRead];
            ssize_t got = read(m_pipeRead, buf, sizeof buf);
            int count = got > 0 ? static_cast<int>(got / static_cast<ssize_t>(sizeof(int))) : 0;
            for (int i = 0; i < count; ++i) {
                CEventContext* ctx = Acquire(buf[i]);
                if (!ctx) break;  // a connection that is gone ends this batch
                ctx->OnEvent(EVENT_SEND);
                Release(buf[i], ctx);
            }
            continue;
        }

        if (n > 0) {
            ready.clear();
            {
                CGuard g(m_lock);
                for (size_t i = 1; i < fds.size() && ready.size() < kMaxReadyIds; ++i) {
                    if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
                    int id = ids[i - 1];
                    auto it = m_events.find(id);
                    // Only while the id still names the same socket.
                    if (it != m_events.end() && it->second == fds[i].fd && fds[i].fd >= 0)
                        ready.push_back(id);
                }
            }
            for (int id : ready) {
                CEventContext* ctx = Acquire(id);
                if (!ctx) continue;
                ctx->OnEvent(EVENT_READABLE);
                Release(id, ctx);
            }
            // Only a pass that timed out fires timers: a descriptor that
            // answered (even one whose id has just gone) ends the pass too.
            continue;
        }

        // A pass that timed out with nothing readable: due timers fire.
        ready.clear();
        {
            CGuard g(m_lock);
            // Read under the lock: a timer entered meanwhile must not look as
            // if the clock went back.
            const uint32_t now = NatClock::NowMs32();
            for (auto& [id, t] : m_timers) {
                int32_t since = static_cast<int32_t>(now - t.last);
                if (since >= t.timeout || since < 0) {  // due, or the clock went back
                    t.last = now;
                    ready.push_back(id);
                }
            }
        }
        for (int id : ready) {
            CEventContext* ctx = Acquire(id);
            if (!ctx) continue;
            ctx->OnEvent(EVENT_TIMER);
            Release(id, ctx);
        }
    }
}
