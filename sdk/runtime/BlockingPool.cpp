#include "sdk/runtime/BlockingPool.h"

#include "sdk/runtime/CRunDriver.h"

CRunDriver* GetBlockingDriver() {
    // Never destroyed: objects on it may still be destroyed by the manager
    // while the process exits.
    static CRunDriver* pool = [] {
        auto* p = new CRunDriver(kBlockingPoolThreads);
        // Its steps wait on servers: what one of them posts to an object of
        // this pool must not wait for that step to end.
        p->SetLocalHandOff(false);
        return p;
    }();
    return pool;
}
