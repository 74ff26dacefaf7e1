// The threads of the test's own process, for tests that check that what they
// started has been joined (a joined thread is gone from the list; one that
// was detached may still be ending).
#pragma once

#include <dirent.h>

namespace support {

inline int ThreadsOfProcess() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

}  // namespace support
