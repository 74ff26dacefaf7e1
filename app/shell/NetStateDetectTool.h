// The Wi-Fi watcher: checks the phone's Wi-Fi name every 10 s on a thread of
// its own and posts "OrvendalNetDetectNotification" once when the name
// differs from the one seen when the shared watcher was made; then it stops.
// The sports camera screen runs it while it streams.
//
// The notification is posted on the main loop, so its observers (which
// present screens) run on the main thread. A stop from another thread is
// handed to the watcher's own run loop, which invalidates its timer there.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class RunLoop;
class Timer;
}  // namespace platform

class NetStateDetectTool {
public:
    // The shared watcher, made once (any thread); it remembers the current
    // Wi-Fi name.
    static NetStateDetectTool& shrareInstance();

    // On a global-queue thread: stops a running timer, schedules a repeating
    // 10 s check on that thread's run loop and runs the loop until the
    // timer is gone. The first check comes 10 s after the start.
    void startDetectNetState();
    // Stops the check (any thread); nothing when none runs.
    void stopDetect();

    // The name seen when the shared watcher was made.
    const std::string& currentssid() const { return currentssid_; }
    // A check timer is scheduled.
    bool IsRunning() const;

    static constexpr int64_t kIntervalMs = 10000;

private:
    NetStateDetectTool();
    void detect(platform::Timer& timer);
    // The watcher's lock held: invalidates |timer_| (on any thread) and forgets it.
    void StopLocked();

    const std::string currentssid_;
    mutable std::mutex m_;
    std::shared_ptr<platform::Timer> timer_;  // none while stopped
    std::weak_ptr<platform::RunLoop> loop_;   // the run loop holding timer_
    std::thread::id thread_;                  // the thread running loop_
};
