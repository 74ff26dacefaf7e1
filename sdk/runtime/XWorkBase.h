// XWorkBase: a message object that runs one long, blocking job (converting
// or cutting a media file) on a thread of its own instead of a pool worker.
//
// The start message runs DoWork on the object's thread; the stop message
// clears the working flag and waits for the thread, so a job must watch
// IsWorking() and return soon after it turns false. A finished job hands the
// result message prepared by its creator to the owner and to a UI receiver
// (SendResult). With the auto-destroy flag the object asks the manager to
// destroy it when the job is over; otherwise its creator destroys it.
//
// The destructor stops a running job and waits for its thread. A derived
// class whose job uses members of its own calls StopWork() in its own
// destructor, before those members go away.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/runtime/XMSG.h"

enum {
    EMSG_WORK_START = 124568791,  // start the job
    EMSG_WORK_STOP = 124568801,   // stop the job and wait for its thread
};

class XWorkBase : public CMSGObject {
public:
    // |hWnd|: UI receiver of the result (-1 for none); |hUser|: the owner;
    // |pResultMsg|: the result message (may be null; a reference is taken).
    XWorkBase(int hWnd, int hUser, XMSG* pResultMsg, int bAutoDestroy);
    ~XWorkBase() override;

    // EMSG_WORK_START -> StartWork; EMSG_WORK_STOP -> StopWork.
    int OnMsg(XMSG* pMsg) override;

    // The job, run on the object's own thread.
    virtual int DoWork() = 0;
    // Posts the result message to the owner (when not 0) and hands it to the
    // UI receiver (when not -1); the bridge's result, or -1 without receiver
    // or result message.
    virtual int SendResult();
    // Starts the job's thread; -1 while a job is running.
    virtual int StartWork();
    // When a job is running: clears the flag and waits for the thread; the
    // join result. 0 at once when no job runs.
    virtual int StopWork();
    // Runs DoWork, clears the flag, then asks for destruction when the
    // auto-destroy flag is set. 0.
    virtual int ThreadProc();

    bool IsWorking() const { return m_bWorking.load() != 0; }

protected:
    XThread m_workThread;
    std::atomic<uint32_t> m_bWorking{0};
    int m_hWnd;
    CAutoRelease<XMSG> m_pResultMsg;  // may be null
    uint32_t m_bAutoDestroy;

private:
    static void* ThreadEntry(void* pArg);
};

// Posts the start message to the work object: |pMsg| with its id set to
// EMSG_WORK_START (the caller keeps its reference), or a new one. 0 when
// posted, -1 otherwise.
int StartWorkObj(int hObj, XMSG* pMsg);
// The same with EMSG_WORK_STOP to *phObj; *phObj is set to 0 in every case.
int StopWorkObj(int* phObj, XMSG* pMsg);
