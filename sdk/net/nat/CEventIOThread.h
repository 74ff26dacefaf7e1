// The NAT-traversal library's event I/O thread "EventIOThread": one
// process-wide thread that waits on the sockets of all connected peer
// connections and on a wake-up pipe, and calls a connection back when its
// socket is readable, when another thread asks it to send (TouchOnce), or when
// its timer is due. A pass waits at most MIN_TIME_INTERVAL ms, and no longer
// than until the earliest timer is due; timers fire only in passes that end
// with no socket readable, once their time-out has passed (a 50 ms timer
// fires every 50 ms while the sockets are quiet).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "sdk/net/nat/CMutex.h"
#include "sdk/net/nat/CThread.h"

// Event types handed to OnEvent.
enum {
    EVENT_READABLE = 1,  // the registered socket is readable
    EVENT_TIMER = 4,     // the timer is due
    EVENT_SEND = 8,      // a send was requested with TouchOnce
};

// Base of everything that receives events.
class CEventContext {
public:
    // Makes sure the event I/O thread exists and runs (started once per process).
    CEventContext();
    virtual ~CEventContext() = default;
    virtual int OnEvent(int type) = 0;
};

// How the event thread finds the context registered under an id. The
// connection manager installs one; it holds a reference on the context from
// AcquireContext until ReleaseContext, so a context is never freed during its
// callback.
class IEventContextSource {
public:
    virtual ~IEventContextSource() = default;
    // The context for |id| with a reference held for the caller, or null.
    virtual CEventContext* AcquireContext(int id) = 0;
    virtual void ReleaseContext(int id, CEventContext* ctx) = 0;
};

class CEventIOThread : public CThread {
public:
    static constexpr int MIN_TIME_INTERVAL = 50;

    // The singleton (created on first use, never destroyed; its thread is
    // started by the first CEventContext).
    static CEventIOThread& Instance();
    // Starts the singleton's thread; only the first call does anything.
    static void StartOnce();

    // Installs the lookup of contexts by id (null: events find no context).
    void SetContextSource(IEventContextSource* source);

    // Inserts (id -> socket); an existing entry for the id stays. 0, or -1
    // for a negative descriptor.
    int AddEvent(int id, int fd);
    int DelEvent(int id);
    // Inserts (id -> {time-out, now}); an existing entry stays. The time-out
    // must be a multiple of 50 ms; another value is rounded up (and logged).
    int EnQueueTime(int id, int timeoutMs);
    int DelTimer(int id);
    // Asks the thread to call OnEvent(EVENT_SEND) for |id| at once. 0, or -1
    // when the id could not be written into the wake-up pipe.
    int TouchOnce(int id);

    // Entries currently registered (for checks).
    int GetEventCount();
    int GetTimerCount();

    void ThreadProc() override;

private:
    CEventIOThread();
    ~CEventIOThread() override;

    struct timetask {
        int timeout;    // ms
        uint32_t last;  // time of the last firing, ms
    };

    CEventContext* Acquire(int id);
    void Release(int id, CEventContext* ctx);

    int m_started = 0;
    std::map<int, int> m_events;       // id -> socket descriptor
    std::map<int, timetask> m_timers;  // id -> timer
    CMutex m_lock;                     // over both maps
    int m_pipeRead = -1;
    int m_pipeWrite = -1;
    std::atomic<IEventContextSource*> m_source{nullptr};
};
