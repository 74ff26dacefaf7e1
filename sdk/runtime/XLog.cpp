/*
 * Formats log lines into one shared buffer, prints them and posts a copy to the log client; trace
 * lines go straight to standard output instead. The flags, the client handle and the trace switch
 * are atomics that can change while other threads log. CCallWatch logs through XLog and keeps a
 * delayed message pending for as long as its scope is open.
 */
#include "sdk/runtime/XLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XObjTable.h"

namespace {

constexpr int kLogBufSize = 81924;
constexpr int kLogLineMax = 81920;

std::atomic<int> g_nLogFlags{XLOG_FLAG_PRINT};
std::atomic<int> g_hLogClient{0};
std::atomic<int> g_nLineNumber{1};
std::atomic<bool> g_bTraceOn{true};

// The one format buffer and its lock, made at the first line and kept to the
// end of the process (lines may still be logged while statics go away).
struct SLogBuffer {
    CLock lock;
    char* buf = new char[kLogBufSize];
};

SLogBuffer& LogBuffer() {
    static SLogBuffer* b = new SLogBuffer();
    return *b;
}

int VLog(int level, int module, const char* format, va_list ap) {
    if (level < XLOG_TRACE) return 0;
    SLogBuffer& lb = LogBuffer();
    // Read once, so that the decision to make a message and the later post use the same handle
    // even if another thread changes it meanwhile.
    int hClient = g_hLogClient.load();
    XMSG* msg = nullptr;
    int n;
    {
        CAutoLock lock(&lb.lock);
        n = vsnprintf(lb.buf, kLogLineMax, format, ap);
        // A formatting error becomes an empty line, which is still handed to the client.
        if (n < 0) {
            n = 0;
            lb.buf[0] = 0;
        }
        if ((g_nLogFlags.load() & XLOG_FLAG_PRINT) && level <= XLOG_ERROR) fputs(lb.buf, stdout);
        // XMSG copies the text, so the buffer is free for the next line once the lock is released,
        // and the post can happen outside the lock.
        if (hClient != 0) msg = new XMSG(-1, XLOG_MSG_LINE, level, module, 0, nullptr, lb.buf);
    }
    // Without a client there is nobody to post to: the line is only printed.
    if (msg) PostMsg(hClient, msg);
    return n;
}

}  // namespace

int XLog(int level, int module, const char* /*tag*/, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = VLog(level, module, format, ap);
    va_end(ap);
    return n;
}

int XTrace(const char* format, ...) {
    if (!g_bTraceOn.load()) return 0;
    va_list ap;
    va_start(ap, format);
    const int n = vprintf(format, ap);
    va_end(ap);
    return n;
}

void SetTraceOn(bool on) {
    g_bTraceOn.store(on);
}

bool TraceOn() {
    return g_bTraceOn.load();
}

int GetLogFlags() {
    return g_nLogFlags.load();
}
void SetLogFlags(int flags) {
    g_nLogFlags.store(flags);
}

int GetLogClientHandle() {
    return g_hLogClient.load();
}
void SetLogClientHandle(int hClient) {
    g_hLogClient.store(hClient);
}

int TakeLogLineNumber() {
    return g_nLineNumber.fetch_add(1);
}

int FormatCallTimeOut(char* buf, int size, const char* name) {
    return snprintf(buf, size, "[Function call Time out[%s]]\n", name ? name : "");
}

CCallWatch::CCallWatch(const char* name) {
    // Start comes first because it makes the m_szName that the enter line prints.
    Start(name);
    XLog(XLOG_TRACE, 0, nullptr, "[%s--Enter]\n", m_szName);
}

CCallWatch::CCallWatch(const char* name, const char* detailFormat, ...) {
    Start(name);
    char detail[256] = "";
    if (detailFormat) {
        va_list ap;
        va_start(ap, detailFormat);
        vsnprintf(detail, sizeof detail, detailFormat, ap);
        va_end(ap);
    }
    XLog(XLOG_TRACE, 0, nullptr, "[%s--Enter][%s]\n", m_szName, detail);
}

void CCallWatch::Start(const char* name) {
    m_nStartTime = XClock::NowMs();
    m_szName = strdup(name ? name : "");
    int hClient = g_hLogClient.load();
    // Without a client m_nDelayId stays 0 and the destructor has nothing to cancel; a client
    // registered later gets no time-out message for this scope.
    if (hClient != 0)
        m_nDelayId = PostDelayMsg(hClient, new XMSG(-1, XLOG_MSG_CALL_TIMEOUT, 0, 0, 0, nullptr, m_szName),
                                  XLOG_CALL_TIMEOUT_MS);
}

CCallWatch::~CCallWatch() {
    if (!m_szName) return;
    // Withdraws the time-out message, which would otherwise still be due after the call has ended.
    if (m_nDelayId != 0) CancelDelayMsg(m_nDelayId);
    XLog(XLOG_TRACE, 0, nullptr, "[%s--Leavel[Time:%d]]\n", m_szName,
         static_cast<int>(XClock::NowMs() - m_nStartTime));
    free(m_szName);
    m_szName = nullptr;
}
