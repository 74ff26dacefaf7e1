// The one way SDK code reaches the application's main thread.
//
// The application installs the hook from its main run loop when the SDK
// starts; the result bridge and the video drawer hand work to it. Tests
// install a queue they drain themselves.
#pragma once

#include <functional>

using MainQueueJob = std::function<void()>;
// Queues |job| to run once on the main thread, later, in posting order.
using MainQueueHook = std::function<void(MainQueueJob job)>;

// Installs (or, with an empty function, removes) the hook.
void SetMainQueueHook(MainQueueHook hook);
// True while a hook is installed.
bool HasMainQueueHook();
// Hands |job| to the hook: true when it was queued, false (job dropped,
// never run) when no hook is installed.
bool RunOnMainQueue(MainQueueJob job);
