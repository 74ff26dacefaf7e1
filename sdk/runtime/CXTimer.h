// Periodic timers: the one process-wide CXTimer posts a given message to a
// handle at a fixed period, on a thread of its own. The same XMSG object is
// posted at every period (one more reference each time), so a change a
// receiver makes to it is still there at the next tick. A timer ends by
// itself when its target refuses a post (the target object is gone).
//
// Usage: int id = XSetTimer(hMe, 1000, new XMSG(-1, MY_TICK)); ...
// XKillTimer(id). The timer keeps its own reference on the message.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XThread.h"

// Small id table: ids are a 16-bit serial (never 0) over a 16-bit index, so
// a freed entry that is reused gets ids that the old ones do not match.
class CObjCenter {
public:
    CObjCenter();
    CObjCenter(const CObjCenter&) = delete;
    CObjCenter& operator=(const CObjCenter&) = delete;
    // Frees the entries, not the objects.
    virtual ~CObjCenter();

    // Stores the object with 2 uses (bTwoUses != 0) or 1; returns its id, 0 on failure.
    int AddObj(void* pObj, int bTwoUses);
    // The object of an active entry, with one use added; else null.
    void* GetObj(int nId);
    // Removes one use (active or not); at 0 uses the entry is freed. Returns
    // the object (null when the id does not match); the caller deletes it
    // when *pRemain is 0.
    void* ReleaseObj(int nId, int* pRemain);
    // As ReleaseObj, only for an active entry, which also becomes inactive.
    void* RemoveObj(int nId, int* pRemain);

private:
    struct SEntry {
        void* pObj = nullptr;
        uint32_t nSerial = 0xFFFFFFFFu;
        int nUses = 0;
        uint32_t bActive = 0;
    };
    SEntry* Match(int nId);

    CRecursiveLock m_lock;  // re-enters: RemoveObj holds it across ReleaseObj
    SEntry** m_ppEntries = nullptr;
    int m_nCount = 0;
};

struct STimerInfo {
    int nId = 0;
    uint64_t nDue = 0;  // SDK clock, ms
    int nPeriod = 0;
    XMSG* pMsg = nullptr;  // one reference
    int hTarget = -1;
};

class CXTimer {
public:
    // Creates the global timer once (called by InitXBase).
    static int Init();
    static CXTimer* Instance();

    CXTimer();
    CXTimer(const CXTimer&) = delete;
    CXTimer& operator=(const CXTimer&) = delete;
    virtual ~CXTimer();

    // Posts |pMsg| to |hTarget| at once (next pass) and then every
    // |nPeriodMs|. Returns the timer id, 0 on failure.
    int SetTimer(int hTarget, int nPeriodMs, XMSG* pMsg);
    // New period, from the next due time on.
    void ChangeTimer(int nId, int nPeriodMs);
    // Removes the timer and releases its message.
    void KillTimer(int nId);

private:
    static void* ThreadProc(void* pArg);
    void Run();
    void Wake();
    void DropTimer(std::list<STimerInfo*>::iterator it);

    XThread m_thread;
    std::atomic<uint32_t> m_bRunning{1};
    CLock m_lock;  // the list and the id table
    std::list<STimerInfo*> m_timers;
    CObjCenter m_ids;

    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCond;
    bool m_bChanged = false;
};

int XSetTimer(int hTarget, int nPeriodMs, XMSG* pMsg);
void XChangeTimer(int nId, int nPeriodMs);
void XKillTimer(int nId);
