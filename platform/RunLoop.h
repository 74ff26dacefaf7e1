// Run loops, timers, the global queue and the clocks they read.
//
// The main loop is one thread-safe FIFO drained one item at a time on the
// main thread; delayed items and timers wait in a heap keyed by (due time,
// insertion number) and join the tail of the FIFO when they fall due. Every
// other thread that schedules a timer gets a loop of its own; such a
// background loop runs until it has no timer and no delayed item left.
// Each item (and each block of the global queue) runs in an autorelease
// pool of its own (platform/Autorelease.h).
//
// The application runs on RealClock. Tests run on ManualClock, which moves
// time only when told (Advance) and runs the due items of every loop in key
// order on the way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class RunLoop;
class Timer;
struct LoopShared;

// Time source of the platform: monotonic milliseconds for waits and timers,
// wall milliseconds since the epoch for dates.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() const = 0;
    virtual int64_t WallMs() const = 0;
    virtual bool IsManual() const { return false; }
    // The main thread stops for |ms| (a fixed wait of a screen): time moves
    // on and other threads run, but no item of the main loop runs meanwhile.
    virtual void BlockMain(int64_t ms) = 0;
};

class RealClock : public Clock {
public:
    int64_t NowMs() const override;
    int64_t WallMs() const override;
    void BlockMain(int64_t ms) override;
};

// Time moves only through Advance and BlockMain. Advance, RunUntilIdle and
// RunUntil must be called on the main thread (the thread that made the
// Platform), which they use to run the main loop's items.
class ManualClock : public Clock {
public:
    // Wall time starts at the real wall time unless given.
    explicit ManualClock(int64_t startWallMs = -1);
    int64_t NowMs() const override;
    int64_t WallMs() const override;
    bool IsManual() const override { return true; }
    void BlockMain(int64_t ms) override;

    // Moves time |ms| forward, stopping at each due item of any loop (main
    // or background) in key order and running what is due there; every
    // loop and the global queue are idle when it returns.
    void Advance(int64_t ms);
    // Runs the main loop's items and waits for other loops and the global
    // queue until all are idle, without moving time.
    void RunUntilIdle();
    // Runs the main loop's items until |pred| holds or |realTimeout| of real
    // time has passed; returns pred(). Time does not move.
    bool RunUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

private:
    friend struct LoopShared;
    mutable std::mutex m_;
    int64_t now_ = 0;
    int64_t wallBase_ = 0;
    void SetNow(int64_t ms);
    bool WaitIdle(bool drainMain, std::chrono::milliseconds bound);
};

// The installed clock (RealClock until a Platform installs another).
Clock& CurrentClock();
inline int64_t NowMs() {
    return CurrentClock().NowMs();
}
inline int64_t WallMs() {
    return CurrentClock().WallMs();
}
// A fixed wait of the main thread (see Clock::BlockMain).
inline void BlockMain(int64_t ms) {
    CurrentClock().BlockMain(ms);
}

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    ~RunLoop();
    // The main loop; fails hard when no Platform exists.
    static RunLoop& Main();
    // For threads that may outlive the Platform (SDK and decoder threads):
    // posts |fn| to the main loop while a Platform is up and not ending;
    // false when none is (|fn| is then dropped on the calling thread).
    static bool PostToMainIfUp(std::function<void()> fn);
    // The loop of the calling thread (the main loop on the main thread),
    // made on first use.
    static RunLoop& Current();
    static bool IsMainThread();

    bool IsMain() const { return isMain_; }
    // Adds |fn| to the tail of the FIFO. Any thread.
    void Post(std::function<void()> fn);
    // Runs |fn| |ms| milliseconds from now (at the FIFO's tail once due).
    void PostDelayed(int64_t ms, std::function<void()> fn);

    // Drains the loop on its own thread. A background loop returns when it
    // has no timer, no delayed item and no item left; the main loop returns
    // after Stop().
    void Run();
    void Stop();

    size_t TimerCount() const;
    // Earliest due time in the heap (any thread, shared lock held).
    bool NextDueLocked(int64_t* due) const;

private:
    friend class Timer;
    friend class ManualClock;
    friend struct LoopShared;
    friend class Platform;
    friend class GlobalQueue;
    struct Entry {
        std::function<void()> fn;
        std::shared_ptr<Timer> timer;
    };
    using Key = std::pair<int64_t, uint64_t>;

    RunLoop(LoopShared& shared, bool isMain);
    void MoveDueLocked(int64_t now);
    void AddLocked(std::function<void()> fn);
    void ScheduleLocked(int64_t due, Entry e, Key* keyOut);
    // Runs what is in the FIFO (and what is due) until it is empty; main
    // thread of a manual clock only.
    void DrainLocked(std::unique_lock<std::mutex>& lock, bool moveDue);

    LoopShared& s_;
    const bool isMain_;
    std::deque<std::function<void()>> fifo_;
    std::map<Key, Entry> heap_;
    std::condition_variable cv_;
    bool stopped_ = false;
    bool parked_ = false;
    bool parkedCounted_ = false;  // parked by a global-queue block
    size_t timers_ = 0;           // valid timers of this loop
    size_t delayed_ = 0;          // delayed items not yet due
};

// A timer belongs to the loop of the thread that scheduled it. The loop
// keeps it until it is invalidated (a one-shot timer: until it fired).
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer&)>;
    static std::shared_ptr<Timer> Schedule(int64_t intervalMs, bool repeats, Action action);
    // Runs the action now on the calling thread; a one-shot timer is then
    // invalidated, a repeating one keeps its schedule.
    void Fire();
    // Any thread; the timer's loop drops it and may end when it was the last.
    void Invalidate();
    bool IsValid() const;
    int64_t IntervalMs() const { return interval_; }

private:
    friend class RunLoop;
    Timer() = default;
    void FireFromLoop(int64_t due);
    std::weak_ptr<RunLoop> loop_;
    LoopShared* s_ = nullptr;
    int64_t interval_ = 0;
    bool repeats_ = false;
    Action action_;
    bool valid_ = true;    // guarded by the shared lock
    bool queued_ = false;  // in the heap
    std::pair<int64_t, uint64_t> key_{};
};

// Runs blocks off the main thread: up to |threads| at once (a pool in the
// application, one thread in tests). A block that waits in a background
// loop frees its place for the next block.
class GlobalQueue {
public:
    ~GlobalQueue();
    void Async(std::function<void()> fn);

private:
    friend class Platform;
    friend class RunLoop;
    friend struct LoopShared;
    GlobalQueue(LoopShared& s, int threads);
    void Worker();
    void Shutdown();
    void SpawnIfNeededLocked();
    LoopShared& s_;
    const int max_;
    int running_ = 0;
    int idle_ = 0;
    bool stop_ = false;
    std::deque<std::function<void()>> tasks_;
    std::condition_variable cv_;
    std::vector<std::thread> threads_;
};

GlobalQueue& Global();

// Runs |fn| on the main thread. On the main thread it is a direct call;
// elsewhere it is posted, and with |wait| the caller blocks until it ran.
void PerformOnMain(std::function<void()> fn, bool wait);

}  // namespace platform
