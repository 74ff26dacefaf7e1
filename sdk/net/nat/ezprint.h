// Console lines of the NAT-traversal library: colour, optional UTC time of day,
// "info  " or "error ", the module name, then the printf-formatted message.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// With the time of day ("%02d:%02d:%02d|") before the level.
int ezInfoT(const char* module, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ezErrorT(const char* module, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Without the time.
int ezInfoL(const char* module, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ezErrorL(const char* module, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Per-slice and per-message trace lines of the reliable UDP are printed only
// while tracing is on (off by default: at full speed they would be thousands
// of lines a second).
void ezSetTrace(int on);
int ezTraceOn(void);

#ifdef __cplusplus
}
#endif

// Error line with the source location, printed after an error message.
#define EZ_WHERE(module) ezErrorL((module), "at %s:%d\n", __FILE__, __LINE__)

// Info line printed only while tracing is on.
#define EZ_TRACE(module, ...)                            \
    do {                                                 \
        if (ezTraceOn()) ezInfoL((module), __VA_ARGS__); \
    } while (0)
