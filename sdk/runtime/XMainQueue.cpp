/*
 * Keeps one process-wide hook behind a mutex and hands each job to a snapshot of it, so the hook
 * runs with the lock released.
 */
#include "sdk/runtime/XMainQueue.h"

#include <memory>
#include <mutex>

namespace {

struct HookState {
    std::mutex lock;
    std::shared_ptr<const MainQueueHook> hook;
};

// Never destroyed: SDK threads may still post while the process exits.
HookState& State() {
    static HookState* s = new HookState;
    return *s;
}

// The returned reference keeps the hook alive through a call even if SetMainQueueHook replaces it
// meanwhile.
std::shared_ptr<const MainQueueHook> CurrentHook() {
    std::lock_guard<std::mutex> g(State().lock);
    return State().hook;
}

}  // namespace

void SetMainQueueHook(MainQueueHook hook) {
    std::shared_ptr<const MainQueueHook> p;
    // An empty function leaves p null, which HasMainQueueHook and RunOnMainQueue read as no hook.
    if (hook) p = std::make_shared<const MainQueueHook>(std::move(hook));
    std::lock_guard<std::mutex> g(State().lock);
    State().hook = std::move(p);
}

bool HasMainQueueHook() {
    return CurrentHook() != nullptr;
}

bool RunOnMainQueue(MainQueueJob job) {
    if (!job) return false;
    std::shared_ptr<const MainQueueHook> hook = CurrentHook();
    if (!hook) return false;
    (*hook)(std::move(job));
    return true;
}
