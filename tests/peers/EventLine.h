// The writing side of peers::EventLineProcess: a peer program reports its
// events as lines on a descriptor (standard error until told otherwise).
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace peers {

inline int& EventsFd() {
    static int fd = 2;
    return fd;
}

// Writes one line (cut to 254 characters) under a lock, so lines from
// different threads never mix.
inline void Event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void Event(const char* fmt, ...) {
    static std::mutex lock;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    std::lock_guard<std::mutex> g(lock);
    for (int off = 0; off < n;) {
        ssize_t w = write(EventsFd(), line + off, static_cast<size_t>(n - off));
        if (w <= 0) return;
        off += static_cast<int>(w);
    }
}

}  // namespace peers
