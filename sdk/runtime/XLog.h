// The SDK's one log function and the call watch.
//
// XLog formats a line, prints it on standard output when printing is on and
// hands it to the log client as message XLOG_MSG_LINE. The log client is any
// message object registered as such with SetLogClientHandle (the SDK's own
// log client does so when it is created; tests register a recording object).
// Until one is registered, lines are only printed.
#pragma once

#include <cstdarg>
#include <cstdint>

// Messages to the log client.
enum {
    // A log line: szStr = the text, param1 = level, param2 = module; sender -1.
    XLOG_MSG_LINE = 1,
    // A watched call is still running after XLOG_CALL_TIMEOUT_MS: szStr = the
    // call's name; sender -1. The client logs FormatCallTimeOut's line.
    XLOG_MSG_CALL_TIMEOUT = 6,
};

constexpr int XLOG_CALL_TIMEOUT_MS = 15000;

// Log levels. Lines below XLOG_TRACE are dropped; levels XLOG_TRACE to
// XLOG_ERROR are printed (when printing is on) and handed to the log client;
// XLOG_VERBOSE lines only go to the log client.
enum {
    XLOG_DEBUG = 1,    // development detail, dropped
    XLOG_TRACE = 3,    // what the SDK is doing
    XLOG_WARN = 4,     // something went wrong and was handled
    XLOG_ERROR = 6,    // errors and raw dumps
    XLOG_VERBOSE = 7,  // high-volume progress lines, never printed
};

// Log flags: bit 0 prints lines and forwards them to the UI receiver, bit 1
// appends them to the log file, bit 2 keeps them from the log server.
enum {
    XLOG_FLAG_PRINT = 1,
    XLOG_FLAG_FILE = 2,
    XLOG_FLAG_NO_SERVER = 4,
};

// Formats a log line; prints it (levels XLOG_TRACE to XLOG_ERROR) when
// XLOG_FLAG_PRINT is set and hands it to the log client. Lines of level
// below XLOG_TRACE are dropped. A line
// is cut to 81,919 characters. Returns the untruncated formatted length, or
// 0 when the line was dropped. The tag is not used.
int XLog(int level, int module, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Prints a trace line on standard output as it is formatted (no log client,
// no log file) while traces are on. The SDK's fixed console lines go through
// it so that tests and benchmarks can silence them.
int XTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Traces are on until switched off (process-wide).
void SetTraceOn(bool on);
bool TraceOn();

// The process-wide log flags (initially XLOG_FLAG_PRINT); every configuration
// of the log client replaces them.
int GetLogFlags();
void SetLogFlags(int flags);

// The log client's handle (0 = none).
int GetLogClientHandle();
void SetLogClientHandle(int hClient);

// Number for the next line written to the log file (1, 2, 3 ...).
int TakeLogLineNumber();

// Writes "[Function call Time out[<name>]]\n" into |buf| of |size| bytes;
// returns snprintf's result.
int FormatCallTimeOut(char* buf, int size, const char* name);

// Scope guard around one of the SDK's big handlers: logs "[name--Enter]" on
// construction and "[name--Leavel[Time:ms]]" on destruction, and has the
// manager send XLOG_MSG_CALL_TIMEOUT to the log client when the scope is
// still open after XLOG_CALL_TIMEOUT_MS.
class CCallWatch {
public:
    explicit CCallWatch(const char* name);
    // The detail (at most 255 characters) is logged with the enter line.
    CCallWatch(const char* name, const char* detailFormat, ...) __attribute__((format(printf, 3, 4)));
    CCallWatch(const CCallWatch&) = delete;
    CCallWatch& operator=(const CCallWatch&) = delete;
    ~CCallWatch();

private:
    void Start(const char* name);

    char* m_szName = nullptr;
    uint64_t m_nStartTime = 0;  // SDK clock, ms
    int m_nDelayId = 0;         // 0: no time-out message pending
};
