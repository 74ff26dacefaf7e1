/*
 * Runs blocks and timers on per-thread loops and on a bounded pool of workers, by real time or by
 * a clock moved by hand. Ready blocks wait in a loop's fifo_; delayed ones and timers wait in its
 * heap_ until MoveDueLocked moves them over. One mutex in LoopShared guards the loops, timers and
 * pool, and is released while a block runs. Methods ending in Locked expect it to be held. The
 * busy count covers pool tasks queued or running, but not one parked in a loop; ManualClock waits
 * for it to reach zero before time moves on.
 */
#include "platform/RunLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/Autorelease.h"
#include "platform/LoopShared.h"

namespace platform {

namespace {

std::atomic<LoopShared*> g_loops{nullptr};
RealClock g_realClock;

thread_local std::shared_ptr<RunLoop> t_loop;
// The LoopShared that t_loop was made for. Current compares it with the installed one, so a loop
// left from an earlier Platform is replaced.
thread_local LoopShared* t_owner = nullptr;
// Set while a global-queue worker runs a block: a loop that parks on this
// thread then counts as idle.
thread_local bool t_counted = false;
// The stop descriptor of the global queue whose worker this thread is.
thread_local int t_stopFd = -1;

// One turn: the item runs in an autorelease pool of its own, which drains
// after the item (and what it captured) is gone.
void RunItem(std::function<void()>& fn) {
    AutoreleasePool pool;
    fn();
    fn = nullptr;
}

// Bounds on waiting use real time, even under a ManualClock whose own time stands still.
std::chrono::steady_clock::time_point RealDeadline(std::chrono::milliseconds d) {
    return std::chrono::steady_clock::now() + d;
}

LoopShared& Need() {
    LoopShared* s = g_loops.load();
    if (!s) {
        std::fprintf(stderr, "platform: no Platform exists\n");
        std::abort();
    }
    return *s;
}

}  // namespace

LoopShared* CurrentLoops() {
    return g_loops.load();
}
void InstallLoops(LoopShared* s) {
    g_loops.store(s);
}

namespace {
// Held while a post from outside goes in and while the Platform closes the
// main loop to such posts; never taken with a loop's own lock held.
std::mutex& MainPostsLock() {
    static std::mutex* m = new std::mutex;  // other threads may post until the program ends
    return *m;
}
bool g_mainPostsOpen = false;  // under MainPostsLock
}  // namespace

void SetMainPostsOpen(bool open) {
    // The lock makes closing a barrier: when this returns, a post that got in is complete and
    // later ones are refused.
    std::lock_guard<std::mutex> g(MainPostsLock());
    g_mainPostsOpen = open;
}

bool RunLoop::PostToMainIfUp(std::function<void()> fn) {
    {
        // Held across the check and the post, so the Platform cannot close the main loop between
        // them. Post takes the loops' own mutex inside this one, and that order must stay.
        std::lock_guard<std::mutex> g(MainPostsLock());
        LoopShared* s = g_loops.load();
        if (g_mainPostsOpen && s && s->main) {
            s->main->Post(std::move(fn));
            return true;
        }
    }
    // Dropped here, outside the lock: what it holds may post in its turn.
    fn = nullptr;
    return false;
}

Clock& CurrentClock() {
    LoopShared* s = g_loops.load();
    // Falls back to the real clock, so time can be read with no Platform.
    return s && s->clock ? *s->clock : static_cast<Clock&>(g_realClock);
}

// ---- clocks ----

int64_t RealClock::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t RealClock::WallMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RealClock::BlockMain(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
constexpr int64_t kManualStart = 1000000;  // keeps "now - earlier" positive
}  // namespace

ManualClock::ManualClock(int64_t startWallMs) {
    now_ = kManualStart;
    // Wall time at the moment now_ equals kManualStart. With a start of 5000 and now_ at 1002500,
    // WallMs gives 5000 + 2500 = 7500. A negative start takes the real wall time.
    wallBase_ = startWallMs >= 0 ? startWallMs : g_realClock.WallMs();
}

int64_t ManualClock::NowMs() const {
    std::lock_guard<std::mutex> g(m_);
    return now_;
}

int64_t ManualClock::WallMs() const {
    std::lock_guard<std::mutex> g(m_);
    return wallBase_ + (now_ - kManualStart);
}

void ManualClock::SetNow(int64_t ms) {
    std::lock_guard<std::mutex> g(m_);
    // Time never runs backwards; an earlier value is ignored.
    if (ms > now_) now_ = ms;
}

// Waits until the pool has no work and the other loops have empty fifos, or until the real-time
// bound passes, which gives false. With drainMain it runs the main loop's items on the calling
// thread, so it must then be called on the main thread. Items in a heap that are not yet due do
// not count as work.
bool ManualClock::WaitIdle(bool drainMain, std::chrono::milliseconds bound) {
    LoopShared& s = Need();
    auto deadline = RealDeadline(bound);
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        if (drainMain) s.main->DrainLocked(lock, true);
        bool idle = s.busy == 0 && (!drainMain || s.main->fifo_.empty());
        if (idle) {
            for (auto& w : s.loops) {
                auto l = w.lock();
                if (l && !l->isMain_ && !l->fifo_.empty()) idle = false;
            }
        }
        if (idle) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Looks again after 5 ms at the latest, because a loop that empties its fifo and leaves
        // Run gives no signal on activity.
        s.activity.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
    }
}

namespace {
// Earliest key over the loops (main included when |withMain|); lock held.
bool EarliestLocked(LoopShared& s, bool withMain, int64_t* due) {
    bool found = false;
    for (auto& w : s.loops) {
        auto l = w.lock();
        if (!l || (l->IsMain() && !withMain)) continue;
        int64_t d;
        if (!l->NextDueLocked(&d)) continue;
        if (!found || d < *due) *due = d;
        found = true;
    }
    return found;
}
}  // namespace

// Steps from one due time to the next instead of jumping to the target, so each item sees the time
// it was due at. From 1000000, Advance(100) with a 40 ms repeating timer stops at 1000040 and
// 1000080; the next due time, 1000120, lies past the target, so time ends at 1000100.
void ManualClock::Advance(int64_t ms) {
    LoopShared& s = Need();
    const int64_t target = NowMs() + std::max<int64_t>(ms, 0);
    // Work already queued runs first, as it may schedule items that fall inside the span.
    WaitIdle(true, std::chrono::seconds(60));
    for (;;) {
        std::unique_lock<std::mutex> lock(s.m);
        int64_t due = 0;
        // Searched afresh each round, since the blocks just run may have scheduled something
        // earlier. Leaving the loop also releases the lock, which WaitIdle takes again below.
        if (!EarliestLocked(s, true, &due) || due > target) break;
        SetNow(due);
        // Read back because SetNow ignores a due time that has already passed.
        const int64_t now = NowMs();
        for (auto& w : s.loops)
            if (auto l = w.lock()) l->MoveDueLocked(now);
        lock.unlock();
        if (!WaitIdle(true, std::chrono::seconds(60)))
            std::fprintf(stderr, "platform: loops still busy after 60 s of Advance\n");
    }
    SetNow(target);
    WaitIdle(true, std::chrono::seconds(60));
}

// Lets time pass for the other loops while the main one stands still. With BlockMain(500), a
// worker's timer due after 200 ms fires during the call, while a main-loop timer due after 100 ms
// stays in its heap until the main loop is next drained.
void ManualClock::BlockMain(int64_t ms) {
    LoopShared& s = Need();
    const int64_t target = NowMs() + std::max<int64_t>(ms, 0);
    for (;;) {
        std::unique_lock<std::mutex> lock(s.m);
        int64_t due = 0;
        if (!EarliestLocked(s, false, &due) || due > target) break;
        SetNow(due);
        const int64_t now = NowMs();
        for (auto& w : s.loops) {
            auto l = w.lock();
            if (l && !l->IsMain()) l->MoveDueLocked(now);
        }
        lock.unlock();
        // Work that waits for the main thread cannot finish while it is
        // blocked; time goes on after a short bound, as it would.
        WaitIdle(false, std::chrono::seconds(2));
    }
    SetNow(target);
}

void ManualClock::RunUntilIdle() {
    if (!WaitIdle(true, std::chrono::seconds(60)))
        std::fprintf(stderr, "platform: loops still busy after 60 s\n");
}

// Does not move the clock; it runs main-loop items until the condition holds or the real-time
// limit passes.
bool ManualClock::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds realTimeout) {
    LoopShared& s = Need();
    auto deadline = RealDeadline(realTimeout);
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        s.main->DrainLocked(lock, true);
        // The condition is called without the lock, so it may use loops and timers itself. A
        // signal sent meanwhile can be missed, which the 5 ms limit on the wait below makes up
        // for.
        lock.unlock();
        bool ok = pred();
        lock.lock();
        if (ok) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock.unlock();
            return pred();
        }
        s.activity.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
    }
}

// ---- shared state ----

LoopShared::LoopShared(std::shared_ptr<Clock> c, int globalThreads)
    : clock(std::move(c)), globalStopFd(eventfd(0, EFD_CLOEXEC)) {
    // The thread that constructs this becomes the main thread, and Current and IsMainThread
    // compare against it.
    mainThread = std::this_thread::get_id();
    main = NewLoop(true);
    global.reset(new GlobalQueue(*this, globalThreads));
}

LoopShared::~LoopShared() {
    // The workers are joined before the descriptor is closed and the main loop emptied, so none of
    // them uses either afterwards.
    global->Shutdown();
    global.reset();
    if (globalStopFd >= 0) close(globalStopFd);
    std::deque<std::function<void()>> left;
    std::map<RunLoop::Key, RunLoop::Entry> heap;
    {
        std::lock_guard<std::mutex> g(m);
        // Swapped out under the lock but destroyed after it, while main still exists: a capture's
        // destructor may post, which takes the same mutex.
        left.swap(main->fifo_);
        heap.swap(main->heap_);
    }
    // Items never run are dropped here, outside the lock.
    left.clear();
    heap.clear();
    main.reset();
}

std::shared_ptr<RunLoop> LoopShared::NewLoop(bool isMain) {
    // Only a weak reference is kept in loops: a thread owns its loop through t_loop, and the main
    // one is owned by main. Entries of loops that are gone are cleared out here.
    std::shared_ptr<RunLoop> l(new RunLoop(*this, isMain));
    loops.erase(std::remove_if(loops.begin(), loops.end(), [](auto& w) { return w.expired(); }), loops.end());
    loops.push_back(l);
    return l;
}

// Gives a parked worker its busy and running counts back at once, not when its thread wakes.
// Otherwise WaitIdle could see zero while the new item waits. This may lift running_ above max_
// for a while, for example to 2 of 1 if another task took the slot meanwhile.
void LoopShared::WakeLocked(RunLoop& loop) {
    if (loop.parked_) {
        loop.parked_ = false;
        if (loop.parkedCounted_) {
            loop.parkedCounted_ = false;
            busy++;
            global->running_++;
        }
    }
    loop.cv_.notify_all();
    activity.notify_all();
}

// ---- run loop ----

RunLoop::RunLoop(LoopShared& shared, bool isMain) : s_(shared), isMain_(isMain) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::Main() {
    return *Need().main;
}

RunLoop& RunLoop::Current() {
    LoopShared& s = Need();
    // The main thread's loop is made with LoopShared; another thread gets its loop on its first
    // call here.
    if (std::this_thread::get_id() == s.mainThread) return *s.main;
    if (t_owner != &s || !t_loop) {
        std::lock_guard<std::mutex> g(s.m);
        t_loop = s.NewLoop(false);
        t_owner = &s;
    }
    return *t_loop;
}

bool RunLoop::IsMainThread() {
    LoopShared* s = g_loops.load();
    return s && std::this_thread::get_id() == s->mainThread;
}

void RunLoop::AddLocked(std::function<void()> fn) {
    fifo_.push_back(std::move(fn));
    s_.WakeLocked(*this);
}

void RunLoop::Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(s_.m);
    AddLocked(std::move(fn));
}

void RunLoop::ScheduleLocked(int64_t due, Entry e, Key* keyOut) {
    // The sequence number keeps keys unique and items due at the same time in the order they were
    // scheduled. The key is handed back so that a timer can be taken out of the heap later.
    Key k{due, s_.seq++};
    heap_.emplace(k, std::move(e));
    if (keyOut) *keyOut = k;
    // A waiting loop recomputes its deadline; it parks again if nothing is due.
    cv_.notify_all();
    s_.activity.notify_all();
}

void RunLoop::PostDelayed(int64_t ms, std::function<void()> fn) {
    std::lock_guard<std::mutex> g(s_.m);
    // Counted until the block moves to the fifo, so that Run on a non-main thread does not end
    // before it is due.
    delayed_++;
    ScheduleLocked(s_.clock->NowMs() + std::max<int64_t>(ms, 0), Entry{std::move(fn), nullptr}, nullptr);
}

bool RunLoop::NextDueLocked(int64_t* due) const {
    if (heap_.empty()) return false;
    *due = heap_.begin()->first.first;
    return true;
}

void RunLoop::MoveDueLocked(int64_t now) {
    while (!heap_.empty() && heap_.begin()->first.first <= now) {
        auto node = heap_.extract(heap_.begin());
        Entry& e = node.mapped();
        const int64_t due = node.key().first;
        if (e.timer) {
            // The key is no longer in the heap, so Invalidate must not try to erase it. The posted
            // block holds the timer, which keeps it alive until it has fired.
            e.timer->queued_ = false;
            std::shared_ptr<Timer> t = std::move(e.timer);
            if (t->valid_) AddLocked([t, due] { t->FireFromLoop(due); });
        } else {
            delayed_--;
            AddLocked(std::move(e.fn));
        }
    }
}

// Enters and leaves with the lock held, releasing it around each item. Items that those blocks add
// are run too, so it returns only once the fifo is empty.
void RunLoop::DrainLocked(std::unique_lock<std::mutex>& lock, bool moveDue) {
    for (;;) {
        if (moveDue) MoveDueLocked(s_.clock->NowMs());
        if (fifo_.empty()) return;
        std::function<void()> fn = std::move(fifo_.front());
        fifo_.pop_front();
        lock.unlock();
        RunItem(fn);
        lock.lock();
    }
}

// Runs the calling thread's items until Stop. A non-main loop also ends by itself once it has no
// timers or delayed blocks left.
void RunLoop::Run() {
    const bool manual = s_.clock->IsManual();
    std::unique_lock<std::mutex> lock(s_.m);
    for (;;) {
        MoveDueLocked(s_.clock->NowMs());
        if (!fifo_.empty()) {
            std::function<void()> fn = std::move(fifo_.front());
            fifo_.pop_front();
            lock.unlock();
            RunItem(fn);
            lock.lock();
            continue;
        }
        // Reached only with an empty fifo, so items queued before Stop still run.
        if (stopped_ || (!isMain_ && timers_ == 0 && delayed_ == 0)) break;
        parked_ = true;
        // A pool worker that waits here gives up its slot, so that another task can run meanwhile;
        // on other threads nothing was counted.
        parkedCounted_ = t_counted && !isMain_;
        if (parkedCounted_) {
            s_.busy--;
            s_.global->running_--;
            s_.global->SpawnIfNeededLocked();
            s_.global->cv_.notify_all();
        }
        s_.activity.notify_all();
        int64_t due;
        // Under a manual clock there is no timed wait: time moves only when the clock is advanced,
        // which puts due items in the fifo and wakes the loop.
        if (!manual && NextDueLocked(&due)) {
            int64_t wait = due - s_.clock->NowMs();
            cv_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(wait, 0)));
        } else {
            cv_.wait(lock);
        }
        // Still set when the wait ended without WakeLocked, by timeout or because something was
        // scheduled; the counts are then taken back here. Doing both would count the worker twice.
        if (parked_) {
            parked_ = false;
            if (parkedCounted_) {
                s_.busy++;
                s_.global->running_++;
            }
        }
        parkedCounted_ = false;
    }
    // Cleared so that the loop can be run again.
    stopped_ = false;
}

void RunLoop::Stop() {
    std::lock_guard<std::mutex> g(s_.m);
    stopped_ = true;
    s_.WakeLocked(*this);
}

size_t RunLoop::TimerCount() const {
    std::lock_guard<std::mutex> g(s_.m);
    return timers_;
}

// ---- timers ----

std::shared_ptr<Timer> Timer::Schedule(int64_t intervalMs, bool repeats, Action action) {
    // The timer belongs to the calling thread's loop, so that thread must run its loop for it to
    // fire. The timer keeps only a weak link to the loop.
    RunLoop& loop = RunLoop::Current();
    std::shared_ptr<Timer> t(new Timer());
    t->loop_ = loop.weak_from_this();
    t->s_ = &loop.s_;
    // A repeating interval is at least 1 ms, because FireFromLoop divides by it.
    t->interval_ = std::max<int64_t>(intervalMs, repeats ? 1 : 0);
    t->repeats_ = repeats;
    t->action_ = std::move(action);
    std::lock_guard<std::mutex> g(loop.s_.m);
    loop.timers_++;
    t->queued_ = true;
    loop.ScheduleLocked(loop.s_.clock->NowMs() + t->interval_, RunLoop::Entry{nullptr, t}, &t->key_);
    return t;
}

bool Timer::IsValid() const {
    std::lock_guard<std::mutex> g(s_->m);
    return valid_;
}

void Timer::Invalidate() {
    std::lock_guard<std::mutex> g(s_->m);
    if (!valid_) return;
    valid_ = false;
    auto loop = loop_.lock();
    if (!loop) return;
    // When the timer has already moved to the fifo there is nothing to erase; the posted block
    // finds valid_ false and does nothing.
    if (queued_) {
        loop->heap_.erase(key_);
        queued_ = false;
    }
    loop->timers_--;
    // Wakes the loop so that Run can end if this was its last timer.
    s_->WakeLocked(*loop);
}

void Timer::Fire() {
    {
        std::lock_guard<std::mutex> g(s_->m);
        if (!valid_) return;
    }
    // Called without the lock, so the action may invalidate the timer. Firing by hand leaves the
    // schedule of a repeating timer as it is.
    action_(*this);
    if (!repeats_) Invalidate();
}

void Timer::FireFromLoop(int64_t due) {
    {
        std::lock_guard<std::mutex> g(s_->m);
        if (!valid_) return;
    }
    auto self = shared_from_this();
    action_(*this);
    std::lock_guard<std::mutex> g(s_->m);
    // The action may have invalidated the timer, which already lowered timers_.
    if (!valid_) return;
    auto loop = loop_.lock();
    if (!loop) return;
    if (!repeats_) {
        valid_ = false;
        loop->timers_--;
        s_->WakeLocked(*loop);
        return;
    }
    int64_t next = due + interval_;
    const int64_t now = s_->clock->NowMs();
    // Stays on the original grid and lands after now. With due 1000, interval 100 and now 1350,
    // next is 1000 + (3 + 1) * 100 = 1400.
    if (next <= now) next = due + ((now - due) / interval_ + 1) * interval_;  // skip missed fires
    queued_ = true;
    loop->ScheduleLocked(next, RunLoop::Entry{nullptr, self}, &key_);
}

// ---- global queue ----

GlobalQueue::GlobalQueue(LoopShared& s, int threads) : s_(s), max_(std::max(1, threads)) {}

GlobalQueue::~GlobalQueue() {
    Shutdown();
}

int GlobalStopFd() {
    // -1 on threads that are not pool workers. The descriptor becomes readable at Shutdown, so a
    // block that waits on others can watch it too.
    return t_stopFd;
}

GlobalQueue& Global() {
    return *Need().global;
}

void GlobalQueue::SpawnIfNeededLocked() {
    // The limit is on running tasks, not threads: a worker parked in a loop has left running_, so
    // a further thread may start. An idle worker is preferred, and the callers notify it.
    if (stop_ || tasks_.empty() || running_ >= max_ || idle_ > 0) return;
    threads_.emplace_back([this] { Worker(); });
}

void GlobalQueue::Async(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(s_.m);
    if (stop_) return;
    tasks_.push_back(std::move(fn));
    // Counted from the moment it is queued, so WaitIdle does not take a task that has not started
    // for idleness.
    s_.busy++;
    s_.activity.notify_all();
    cv_.notify_all();
    SpawnIfNeededLocked();
}

void GlobalQueue::Worker() {
    t_stopFd = s_.globalStopFd;
    std::unique_lock<std::mutex> lock(s_.m);
    for (;;) {
        // Also waits while the slots are full, which can happen when a parked task has taken its
        // slot back.
        while (!stop_ && (tasks_.empty() || running_ >= max_)) {
            idle_++;
            cv_.wait(lock);
            idle_--;
        }
        if (stop_) return;
        std::function<void()> fn = std::move(tasks_.front());
        tasks_.pop_front();
        running_++;
        lock.unlock();
        t_counted = true;
        RunItem(fn);
        t_counted = false;
        lock.lock();
        running_--;
        // Lowered only after RunItem has destroyed the block's captures, so idle means that those
        // are gone too.
        s_.busy--;
        s_.activity.notify_all();
        cv_.notify_all();
    }
}

// Drops tasks that have not started, stops the non-main loops so that parked workers return, and
// waits for running blocks to end. A second call finds no threads left to join. It must not be
// called from a worker, which would join itself.
void GlobalQueue::Shutdown() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> g(s_.m);
        stop_ = true;
        s_.busy -= static_cast<int>(tasks_.size());
        dropped.swap(tasks_);
        for (auto& w : s_.loops) {
            auto l = w.lock();
            if (l && !l->isMain_) {
                l->stopped_ = true;
                s_.WakeLocked(*l);
            }
        }
        cv_.notify_all();
        threads.swap(threads_);
    }
    if (s_.globalStopFd >= 0) {
        // An eventfd takes a write of eight bytes.
        const uint64_t one = 1;
        (void)!write(s_.globalStopFd, &one, sizeof one);
    }
    // Destroyed and joined outside the lock: captures may post as they go, and the workers need
    // the mutex to finish.
    dropped.clear();
    for (auto& t : threads) t.join();
}

// ---- main-thread helper ----

void PerformOnMain(std::function<void()> fn, bool wait) {
    // Run directly, because waiting here for the main loop would block the very thread that has to
    // run the block.
    if (RunLoop::IsMainThread()) {
        fn();
        return;
    }
    if (!wait) {
        RunLoop::Main().Post(std::move(fn));
        return;
    }
    // Shared by the caller and the block, so the promise outlives set_value even if the waiting
    // thread has already returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    RunLoop::Main().Post([fn = std::move(fn), done]() mutable {
        fn();
        done->set_value();
    });
    f.wait();
}

}  // namespace platform
