/*
 * Counts online processors through sysconf, beside an empty start-up hook.
 */
#include "sdk/runtime/XSystem.h"

#include <unistd.h>

int GetCPUCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure.
    return n < 1 ? 1 : static_cast<int>(n);
}

void InitFFmpegAndLock(void* /*unused*/) {}
