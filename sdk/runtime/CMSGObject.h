// CMSGObject: base of every active SDK object. It registers itself in the
// handle table when built, keeps a queue of XMSG messages and is run one
// message at a time by the worker pool, so its handlers need no lock for the
// object's own state. Derived classes override OnMsg (and, rarely, OnRun,
// PushMsg, GetAttr, SetAttr, OnDestory) and pass unknown ids on to
// CMSGObject::OnMsg.
//
// Objects are never deleted directly: destroy them with DestroyObj,
// PostDestroyObj or DestroySelf (XObjTable.h).
#pragma once

#include <deque>
#include <list>
#include <map>
#include <vector>

#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

// System message ids.
enum {
    EMSG_SYS_SET_INT_ATTR = 2000,  // param1 key, param3 value
    EMSG_SYS_SET_STR_ATTR = 2001,  // param1 key, szStr text
    EMSG_SYS_DESTROY_SELF = 2002,  // to the manager, sender = the object
    EMSG_SYS_DELAY_MSG = 2003,     // to the manager
    EMSG_SYS_CANCEL_DELAY = 2004,  // to the manager, param1 = id
    EMSG_SYS_DESTROY_OBJ = 2005,   // to the manager, sender = the object
    EMSG_SYS_ATTACH_CHILD = 2006,  // to the owner, sender = the child, param1/param2 keys
    EMSG_SYS_CHILD_GONE = 2007,    // to the owner, sender = the dying child
};

// RemoveMsgs: matches any value of a criterion.
constexpr int XMSG_ANY = 0x12323347;

class CMSGObject : public CRun {
public:
    // Without owner. A null driver means the SDK's own worker pool.
    explicit CMSGObject(CRunDriver* pDriver = nullptr, int nKey1 = 0, int nKey2 = 0);
    // With owner: the owner receives 2006 now and 2007 when this object dies.
    CMSGObject(int hUser, CRunDriver* pDriver, int nKey1 = 0, int nKey2 = 0);
    ~CMSGObject() override;

    // Also releases every queued message.
    int Stop() override;
    // One message step; see the class comment.
    int OnRun() override;
    // Under the object lock: stays in the pool while messages are queued.
    void AfterRun() override;
    // System messages 2000, 2001, 2006, 2007; other ids are ignored.
    virtual int OnMsg(XMSG* pMsg);
    // Queue a message, taking over one reference; 0 when accepted.
    virtual int PushMsg(XMSG* pMsg);
    // As PushMsg, at the head of the queue.
    virtual int PushMsgFront(XMSG* pMsg);
    // Called by DestroyObj just before deletion.
    virtual void OnDestory(int64_t nParam);
    // Removes queued messages whose seq, id, param1, param2 and param3 match
    // (XMSG_ANY matches anything); with bAnswer each removed message goes to
    // its target through PostMsgToWnd with param1 = EE_MSG_CANCELLED.
    virtual void RemoveMsgs(int nSeq, int bAnswer, int nId, int nParam1, int nParam2, int nParam3);
    // Handle of the first child with both keys; 0 when none.
    virtual int FindChild(int nKey1, int nKey2);
    virtual int GetIntAttr(int nKey);          // 0 when absent
    virtual const char* GetStrAttr(int nKey);  // "" when absent
    // A copy of GetStrAttr taken under the object lock (for other threads).
    SZString CopyStrAttr(int nKey);
    virtual int GetAttr(int nKey, void* pBuf);
    // Post 2000 / 2001 to the object itself: the attribute changes when the
    // object handles the message, after every message queued before it.
    virtual int SetIntAttr(int nKey, int nValue);
    virtual int SetStrAttr(int nKey, const char* szValue);
    virtual int OnSetIntAttr(int nKey, int nValue);
    // Null only erases.
    virtual void OnSetStrAttr(int nKey, const char* szValue);
    virtual int SetAttr(int nKey, void* pData);
    // Stores the owner handle and posts it 2006.
    virtual int SetUser(int hUser);
    virtual void ClearAttrs();

    // Posts {sender = own handle, id, param1, seq} to the owner; 0 when accepted.
    int SendToUser(int nId, int nParam1, int nSeq);
    // Asks the manager to destroy this object (message 2002); 0 when posted.
    int DestroySelf();
    // Records a child at once (as if 2006 had come from it, key 2 = 0).
    void AttachChild(int hChild, int nId, int nKey1);
    void OnAttachChild(XMSG* pMsg);
    void OnChildGone(int hChild);

    // Debug values (name=value) and the last 10 debug notes.
    void SetDebugValue(const char* szName, const char* szValue);
    void AddDebugNote(const char* szText, const char* szSource, int nCode);
    // Writes the debug text (values, notes, children's texts) into the buffer;
    // returns the number of characters produced, which may exceed nSize.
    int DumpDebugInfo(char* pBuf, int nSize);
    void GetDebugInfo(SZString& str);

    // Releases every queued message (used by the destruction paths), each
    // after OnDropMsg.
    void ClearMsgs();
    // A queued message about to be released unhandled: an object whose
    // requests are owed an answer gives it here. Runs in the thread that
    // empties the queue, which may be another than the object's worker
    // (PostDestroyObj) and may be the object's destruction: it reads nothing
    // but the message and the handle. Does nothing by default.
    virtual void OnDropMsg(XMSG* pMsg);

    int GetHandle() const { return m_hObject; }
    int GetUser() const { return m_hUser; }

protected:
    // The dequeue step of OnRun, for overrides that add work of their own
    // around it: handles queued messages one after the other, at most |nMax|,
    // and notes the time when it handled any. Returns how many it handled;
    // *pEmpty (when given) tells that the queue was empty after the last.
    int RunQueuedMsgs(int nMax, bool* pEmpty = nullptr);

    int m_hUser;
    std::deque<XMSG*> m_msgQueue XGUARDED_BY(m_lock);  // one reference each
    int m_hObject;
    std::map<int, int> m_intAttrs XGUARDED_BY(m_lock);
    std::map<int, char*> m_strAttrs XGUARDED_BY(m_lock);
    uint64_t m_nLastRunTime = 0;  // SDK clock, ms

private:
    struct SDebugNote {
        uint64_t nTime;  // wall-clock ms
        SZString text;
        SZString source;
        int nCode;
    };
    struct SDebugValue {
        SZString name;
        SZString value;
    };
    struct SChild {
        int hChild;
        int nKey1;
        int nKey2;
    };

    void Init(CRunDriver* pDriver, int nKey1, int nKey2);
    int PushNew(XMSG* pMsg);
    int Enqueue(XMSG* pMsg, bool bFront);

    std::list<SDebugNote> m_debugNotes XGUARDED_BY(m_lock);
    std::list<SDebugValue> m_debugValues XGUARDED_BY(m_lock);
    std::vector<SChild> m_children XGUARDED_BY(m_lock);
    int m_nChildKey2 = 0;
    int m_nChildKey1 = 0;
};
