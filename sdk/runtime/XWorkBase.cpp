/*
 * Runs a blocking job on its own thread, started and stopped by messages that the free functions
 * post to an object's handle. StartWork sets m_bWorking, and StopWork or the job's end clears it.
 * The thread is joined by StopWork, the next StartWork or the destructor.
 */
#include "sdk/runtime/XWorkBase.h"

XWorkBase::XWorkBase(int hWnd, int hUser, XMSG* pResultMsg, int bAutoDestroy)
    : CMSGObject(hUser, nullptr, 0, 0),
      m_hWnd(hWnd),
      m_pResultMsg(pResultMsg),
      m_bAutoDestroy(bAutoDestroy != 0 ? 1 : 0) {}

XWorkBase::~XWorkBase() {
    UnRegisterObj(m_hObject);
    Stop();
    StopWork();
    // A job that ended by itself may still be leaving its thread: wait for it,
    // so that no thread outlives the object.
    m_workThread.Join();
}

int XWorkBase::OnMsg(XMSG* pMsg) {
    switch (pMsg->id) {
        case EMSG_WORK_START:
            return StartWork();
        case EMSG_WORK_STOP:
            return StopWork();
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

int XWorkBase::SendResult() {
    if (!m_pResultMsg) return -1;
    if (m_hUser != 0) PostMsg(m_hUser, m_pResultMsg.get());
    if (m_hWnd != -1) return PostMsgToWnd(m_hWnd, m_pResultMsg.get());
    return -1;
}

int XWorkBase::StartWork() {
    if (m_bWorking.load()) return -1;
    m_workThread.Join();  // the thread of an earlier job that ended by itself
    // Set before the thread exists: set afterwards, it could overwrite the 0 stored by a very
    // short job and block later starts.
    m_bWorking.store(1);
    if (!m_workThread.CreateThread(&XWorkBase::ThreadEntry, this, 0)) {
        m_bWorking.store(0);
        return -1;
    }
    return 0;
}

int XWorkBase::StopWork() {
    // The exchange lets one of several concurrent callers see 1 and join; after a job that ended
    // by itself it yields 0.
    if (m_bWorking.exchange(0) != 1) return 0;
    return m_workThread.Join();
}

int XWorkBase::ThreadProc() {
    DoWork();
    m_bWorking.store(0);
    if (m_bAutoDestroy) DestroySelf();
    return 0;
}

void* XWorkBase::ThreadEntry(void* pArg) {
    static_cast<XWorkBase*>(pArg)->ThreadProc();
    return nullptr;
}

namespace {

int PostWorkMsg(int hObj, XMSG* pMsg, int nId) {
    if (pMsg) {
        // Overwrites the id in the caller's own message, whatever it held.
        pMsg->id = nId;
        return PostMsg(hObj, pMsg);
    }
    return PostMsg(hObj, new XMSG(-1, nId));
}

}  // namespace

int StartWorkObj(int hObj, XMSG* pMsg) {
    return PostWorkMsg(hObj, pMsg, EMSG_WORK_START);
}

int StopWorkObj(int* phObj, XMSG* pMsg) {
    if (!phObj) return -1;
    int ret = PostWorkMsg(*phObj, pMsg, EMSG_WORK_STOP);
    *phObj = 0;
    return ret;
}
