/*
 * The four print functions hand their arguments to Print, which formats the message, puts colour
 * and prefix before it when a new line begins, and writes the whole to stdout in one call under
 * the lock. Whether a line is still open is remembered across calls, so a message without a final
 * newline is continued by the next one, whichever function or thread sends it.
 */
#include "sdk/net/nat/ezprint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Process-wide line-start state; the lock also keeps concurrent lines apart.
struct PrintState {
    std::mutex lock;
    int lineStart = 1;
};

PrintState& P() {
    static PrintState* p = new PrintState;  // usable by threads that print during exit
    return *p;
}

std::atomic<int> g_trace{0};

constexpr size_t kMaxMessage = 4096;

int Print(bool error, bool withTime, const char* module, const char* fmt, va_list ap) {
    char msg[kMaxMessage];
    // vsnprintf returns the length before cutting: a message of 5000 characters gives n = 5000 but
    // len = 4095, and a newline lost that way leaves the line open.
    int n = vsnprintf(msg, sizeof msg, fmt ? fmt : "", ap);
    if (n < 0) n = 0;
    // A longer message is cut to the buffer.
    size_t len = static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1;

    PrintState& p = P();
    std::lock_guard<std::mutex> g(p.lock);
    std::string out;
    if (p.lineStart) {
        char prefix[96];
        int k = snprintf(prefix, sizeof prefix, "\33[%d;40m", error ? 31 : 32);
        out.append(prefix, static_cast<size_t>(k));
        if (withTime) {
            time_t t = time(nullptr);
            struct tm tmv {};
            gmtime_r(&t, &tmv);
            k = snprintf(prefix, sizeof prefix, "%02d:%02d:%02d|", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
            out.append(prefix, static_cast<size_t>(k));
        }
        out += error ? "error " : "info  ";
        out += module ? module : "";
        out += ":";
    }
    out.append(msg, len);
    // An empty message has still written the prefix if the line was new, so the line counts as
    // begun.
    if (len == 0) {
        p.lineStart = 0;
    } else if (msg[len - 1] == '\n') {
        p.lineStart = 1;
        out += "\33[0m";
    } else {
        p.lineStart = 0;
    }
    fwrite(out.data(), 1, out.size(), stdout);
    if (p.lineStart) fflush(stdout);
    return static_cast<int>(len);
}

}  // namespace

extern "C" {

#define EZ_PRINT_FUNCTION(name, error, withTime)         \
    int name(const char* module, const char* fmt, ...) { \
        va_list ap;                                      \
        va_start(ap, fmt);                               \
        int n = Print(error, withTime, module, fmt, ap); \
        va_end(ap);                                      \
        return n;                                        \
    }

EZ_PRINT_FUNCTION(ezInfoT, false, true)
EZ_PRINT_FUNCTION(ezErrorT, true, true)
EZ_PRINT_FUNCTION(ezInfoL, false, false)
EZ_PRINT_FUNCTION(ezErrorL, true, false)

void ezSetTrace(int on) {
    g_trace.store(on ? 1 : 0);
}
int ezTraceOn(void) {
    // Relaxed order is enough, as the flag guards no other data.
    return g_trace.load(std::memory_order_relaxed);
}

}  // extern "C"
