// CWaitMsgObject: base of the net-layer objects that send requests to a device
// and wait for the answers (the device session, media channels, the DSS
// channel). It hands out request numbers, keeps every waiting request under
// its number, and sweeps the table every 500 ms: a request whose time-out has
// passed comes back to the object itself as a time-out answer with result 1,
// so the subclass answers its requester the same way as for a real answer.
#pragma once

#include <cstdint>
#include <map>

#include "sdk/runtime/CMSGObject.h"

namespace ZIreRUV {

// One waiting request, owned by the table.
struct SWaitForResult {
    CAutoRelease<XMSG> pMsg;  // the request
    int64_t nSendTime;        // SDK clock, ms, when it was added
    int64_t nRecvTime;        // 0
};

class CWaitMsgObject : public CMSGObject {
public:
    // On the SDK's worker pool, without an owner.
    CWaitMsgObject();
    // Releases every waiting request without an answer.
    ~CWaitMsgObject() override;

    // Handles the sweep (20003); every message then goes on to CMSGObject::OnMsg.
    int OnMsg(XMSG* pMsg) override;

    // The next request number: 16, 24 ... 992, 8, 16 ...
    virtual int NewSeq();
    // Keeps |pMsg| (one reference of its own) under |key|, replacing and
    // releasing a request already there; starts the sweep timer when needed.
    int AddWait(int key, XMSG* pMsg);
    // Removes the request under |key| and hands its reference to the caller;
    // null when none. The last one stops the sweep timer.
    XMSG* TakeWait(int key);
    // Releases every waiting request and stops the timer.
    void ClearWait();

    // Time-out answer id of a request id.
    static int TimeoutAnswerId(int requestId);

protected:
    void Sweep();

    int m_nSeq = 8;
    std::map<int, SWaitForResult*> m_mapWait;
    int m_nTimerID = 0;
};

}  // namespace ZIreRUV
