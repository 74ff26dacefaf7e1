#include "sdk/account/BlockingPool.h"

#include "sdk/runtime/CRunDriver.h"

CRunDriver* GetBlockingDriver() {
    // Never destroyed: objects on it may still be destroyed by the manager
    // while the process exits.
    static CRunDriver* pool = new CRunDriver(kBlockingPoolThreads);
    return pool;
}
