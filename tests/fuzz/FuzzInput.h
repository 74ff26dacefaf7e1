// Helpers of the fuzz targets: the SDK's runtime started once, quietly, and
// an input cut into reads the way a peer's bytes arrive.
#pragma once

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace fuzz {

// The handle table, a small worker pool and the manager; no log output.
inline void StartRuntime() {
    static const bool started = [] {
        InitXBase(2);
        SetLogFlags(0);
        return true;
    }();
    (void)started;
}

// The sizes of the reads that deliver |total| bytes. Style 0: all in one
// read; 1: one byte per read; any other: sizes of 1 to 4 * style bytes from
// a generator seeded by the style, so an input always cuts the same way.
class Reads {
public:
    Reads(uint8_t style, size_t total) : m_style(style), m_left(total), m_state(0x9E3779B9u ^ style) {}

    // The size of the next read; false when every byte has been read.
    bool Next(size_t* n) {
        if (m_left == 0) return false;
        size_t want = m_left;
        if (m_style == 1) {
            want = 1;
        } else if (m_style > 1) {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 17;
            m_state ^= m_state << 5;
            want = 1 + m_state % (4u * m_style);
        }
        *n = want < m_left ? want : m_left;
        m_left -= *n;
        return true;
    }

private:
    uint8_t m_style;
    size_t m_left;
    uint32_t m_state;
};

// A scratch file of this process for inputs that arrive as files; removed
// when the process ends.
inline const char* ScratchFile() {
    // In memory where there is a tmpfs: thousands of files a second.
    static char path[64];
    static const bool made = [] {
        snprintf(path, sizeof path, "%s/brindle-fuzz-XXXXXX",
                 access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        atexit([] { unlink(path); });
        return true;
    }();
    (void)made;
    return path;
}

// Writes the bytes to the scratch file; false when it cannot.
inline bool WriteScratch(const uint8_t* data, size_t size) {
    FILE* f = fopen(ScratchFile(), "wb");
    if (!f) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace fuzz
