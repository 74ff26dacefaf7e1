// The runtime's one manager object: delivers delayed messages when they fall
// due and destroys objects, each on a thread of its own. It gets its work as
// the system messages 2002 to 2005 (see XObjTable.h for the calls that post them).
#pragma once

#include <list>

#include "sdk/runtime/CMSGObject.h"

class CXManager : public CMSGObject {
public:
    explicit CXManager(CRunDriver* pDriver);
    ~CXManager() override;

    // Keeps a reference on |pMsg|; due = now + delay; after every entry that
    // is not due later.
    void AddDelayMsg(int hTarget, int nId, XMSG* pMsg, int nDelayMs);
    // Drops the first entry with this id and releases its message.
    void RemoveDelayMsg(int nId);

    // Looks at the delayed list when more than 10 ms have passed since the
    // last look and posts what is due; then handles one own message. Always
    // stays ready.
    int OnRun() override;
    int OnMsg(XMSG* pMsg) override;

    // Waits (at most |nTimeoutMs| of the SDK clock) until the manager has
    // handled every message posted to it before this call, so that every
    // destruction asked for by then runs on its thread (which the SDK's
    // shut-down joins, as every thread let go). Returns how many
    // destructions the manager has started since the runtime began, or -1
    // when there is no manager or the wait timed out.
    static int64_t Sync(int nTimeoutMs);

private:
    struct SDelayMsg {
        int nId;
        uint64_t nDue;  // SDK clock, ms
        int hTarget;
        XMSG* pMsg;  // one reference
    };

    std::list<SDelayMsg> m_delayList;  // by due time; touched only by the manager's own steps
    uint64_t m_nLastCheckTime = 0;
};
