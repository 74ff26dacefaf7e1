// State shared by all run loops and the global queue of one Platform
// (internal to the platform library).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"

namespace platform {

struct LoopShared {
    explicit LoopShared(std::shared_ptr<Clock> c, int globalThreads);
    ~LoopShared();

    // One lock for every loop, timer and the global queue: the lists are
    // short and this keeps the ordering rules easy to check.
    std::mutex m;
    // Signalled whenever the main loop gets an item or a thread becomes idle
    // or busy; a manual clock waits on it.
    std::condition_variable activity;
    // Blocks queued or running on the global queue, less those parked in a
    // background loop with nothing to do.
    int busy = 0;
    uint64_t seq = 0;  // insertion number of delayed items and timers
    std::shared_ptr<Clock> clock;
    std::thread::id mainThread;
    std::shared_ptr<RunLoop> main;
    std::vector<std::weak_ptr<RunLoop>> loops;
    std::unique_ptr<GlobalQueue> global;
    // Readable once the global queue shuts down (GlobalStopFd).
    int globalStopFd = -1;

    std::shared_ptr<RunLoop> NewLoop(bool isMain);
    // Unparks |loop| when it waits with nothing to do (lock held).
    void WakeLocked(RunLoop& loop);
};

// On a worker of a global queue: a descriptor that becomes readable when
// the queue shuts down (the Platform ends), for a block that waits on
// descriptors to end its wait on too; open while the block runs. -1 on any
// other thread.
int GlobalStopFd();

// The shared state of the current Platform, or null.
LoopShared* CurrentLoops();
void InstallLoops(LoopShared* s);
// Opens (the Platform is made) or closes (it starts to end) the main loop to
// RunLoop::PostToMainIfUp; closing waits for a post under way.
void SetMainPostsOpen(bool open);

}  // namespace platform
