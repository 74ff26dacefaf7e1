/*
 * Gives an object a message queue that pool workers drain, along with attributes, a child list and
 * debug text. A post goes through Enqueue, which puts the object on its driver unless it is there
 * already; the driver calls OnRun, which hands the messages to OnMsg, and AfterRun takes the
 * object off the driver if the queue is still empty. m_lock guards the queue, the maps and the
 * lists, but is not taken around OnMsg or OnDropMsg. Owner and child know each other by handle
 * only, so attaching and leaving travel as messages too.
 */
#include "sdk/runtime/CMSGObject.h"

#include <cstdio>
#include <cstring>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"
#include "sdk/runtime/XWndSink.h"

namespace {

// An object that handled a message stays in the pool this long (ms).
constexpr uint64_t kLingerMs = 501;
// The most messages one step of the pool handles.
constexpr int kStepMsgs = 16;
constexpr size_t kMaxDebugNotes = 10;

// Null gives an empty string, not null. The caller owns the copy and frees it with delete[], as
// OnSetStrAttr and ClearAttrs do.
char* DupText(const char* s) {
    size_t n = s ? strlen(s) : 0;
    char* p = new char[n + 1];
    if (n) memcpy(p, s, n);
    p[n] = 0;
    return p;
}

}  // namespace

CMSGObject::CMSGObject(CRunDriver* pDriver, int nKey1, int nKey2)
    : CRun(pDriver ? pDriver : GetSDKDriver()), m_hUser(-1), m_hObject(-1) {
    Init(pDriver, nKey1, nKey2);
}

CMSGObject::CMSGObject(int hUser, CRunDriver* pDriver, int nKey1, int nKey2)
    : CRun(pDriver ? pDriver : GetSDKDriver()), m_hUser(hUser), m_hObject(-1) {
    // Init comes first: SetUser sends m_hObject and both child keys, which Init fills in.
    Init(pDriver, nKey1, nKey2);
    SetUser(hUser);
}

void CMSGObject::Init(CRunDriver*, int nKey1, int nKey2) {
    m_hObject = RegisterObj(this);
    m_nChildKey1 = nKey1;
    m_nChildKey2 = nKey2;
}

CMSGObject::~CMSGObject() {
    PostMsg(m_hUser, new XMSG(m_hObject, EMSG_SYS_CHILD_GONE));
    UnRegisterObj(m_hObject);
    // Waits for a step still running before the containers below are emptied, since handlers use
    // them. During this destructor virtual calls stay in this class, so messages dropped here
    // reach the empty OnDropMsg, not an override.
    CMSGObject::Stop();
    ClearAttrs();
    CAutoLock al(&m_lock);
    m_debugValues.clear();
    m_debugNotes.clear();
    m_children.clear();
}

int CMSGObject::Stop() {
    // Returns only when no worker runs the object, so no step takes messages while the queue is
    // emptied. Called from the object's own handler, it would wait for that handler for ever.
    int ret = CRun::Stop();
    ClearMsgs();
    return ret;
}

void CMSGObject::ClearMsgs() {
    std::deque<XMSG*> q;
    {
        // Only the swap needs the lock; OnDropMsg may then post to other objects without this one
        // being locked.
        CAutoLock al(&m_lock);
        q.swap(m_msgQueue);
    }
    for (XMSG* m : q) {
        OnDropMsg(m);
        m->Release();
    }
}

void CMSGObject::OnDropMsg(XMSG*) {}

// The first message is taken before nMax is looked at, so one is handled even for nMax 0. With 20
// queued and nMax 16, 16 are handled, 4 stay and *pEmpty is false. A queue empty at entry returns
// 0 and also leaves *pEmpty false.
int CMSGObject::RunQueuedMsgs(int nMax, bool* pEmpty) {
    int handled = 0;
    bool empty = false;
    XMSG* msg = nullptr;
    {
        CAutoLock al(&m_lock);
        if (!m_msgQueue.empty()) {
            msg = m_msgQueue.front();
            m_msgQueue.pop_front();
        }
    }
    while (msg) {
        OnMsg(msg);
        // The queue's reference ends here: a handler that keeps the message needs one of its own.
        msg->Release();
        msg = nullptr;
        ++handled;
        CAutoLock al(&m_lock);
        empty = m_msgQueue.empty();
        if (!empty && handled < nMax) {
            msg = m_msgQueue.front();
            m_msgQueue.pop_front();
        }
    }
    if (handled) m_nLastRunTime = XClock::NowMs();
    if (pEmpty) *pEmpty = empty;
    return handled;
}

int CMSGObject::OnRun() {
    // A step handles the messages queued, one after the other, up to
    // kStepMsgs of them: a busy object then costs the pool one turn per
    // batch, not per message, and still leaves the worker to others soon.
    bool empty = false;
    if (RunQueuedMsgs(kStepMsgs, &empty)) {
        // Nothing more queued: park now for the linger time (a new message
        // pokes it) instead of taking an empty step first.
        if (empty) SetPollAt(m_nLastRunTime + kLingerMs);
        return XRUN_WORKED;
    }
    // After a last message at 1000 the object parks until 1501; that step finds 501 ms gone, not
    // less than kLingerMs, and reports idle.
    if (XClock::NowMs() - m_nLastRunTime < kLingerMs) {
        // Nothing to poll for: a new message pokes the pool.
        SetPollAt(m_nLastRunTime + kLingerMs);
        return XRUN_STAY;
    }
    return XRUN_IDLE;
}

void CMSGObject::AfterRun() {
    // A message may arrive after OnRun found the queue empty. Enqueue then still saw m_bScheduled
    // set and only poked, so the queue is checked again under the same lock; otherwise that
    // message would lie unhandled until the next post.
    CAutoLock al(&m_lock);
    if (!m_bScheduled) return;
    if (m_msgQueue.empty())
        m_bScheduled = 0;
    else
        m_pDriver->Push(this);
}

int CMSGObject::OnMsg(XMSG* pMsg) {
    switch (pMsg->id) {
        case EMSG_SYS_SET_INT_ATTR:
            OnSetIntAttr(pMsg->param1, pMsg->param3);
            break;
        case EMSG_SYS_SET_STR_ATTR:
            OnSetStrAttr(pMsg->param1, pMsg->szStr);
            break;
        case EMSG_SYS_ATTACH_CHILD:
            OnAttachChild(pMsg);
            break;
        case EMSG_SYS_CHILD_GONE:
            OnChildGone(pMsg->sender);
            break;
        default:
            break;
    }
    return 0;
}

int CMSGObject::Enqueue(XMSG* pMsg, bool bFront) {
    // Held across Push and Poke: the driver's Remove relies on pokes coming under this lock. The
    // order is object lock, then pool mutex, never the reverse.
    CAutoLock al(&m_lock);
    if (bFront)
        m_msgQueue.push_front(pMsg);
    else
        m_msgQueue.push_back(pMsg);
    if (!m_pDriver) return 0;
    if (!m_bScheduled) {
        m_bScheduled = 1;
        m_pDriver->Push(this);
    } else {
        Poke();
    }
    return 0;
}

int CMSGObject::PushMsg(XMSG* pMsg) {
    return Enqueue(pMsg, false);
}

int CMSGObject::PushMsgFront(XMSG* pMsg) {
    return Enqueue(pMsg, true);
}

void CMSGObject::OnDestory(int64_t) {}

// Reaches only messages still queued, not one a step has already taken, and keeps the order of the
// rest. Zero is an ordinary value to match: id 2000 with param1 7 and XMSG_ANY elsewhere drops the
// pending SetIntAttr calls for key 7. OnDropMsg is not called for them.
void CMSGObject::RemoveMsgs(int nSeq, int bAnswer, int nId, int nParam1, int nParam2, int nParam3) {
    auto match = [](int crit, int v) { return crit == XMSG_ANY || crit == v; };
    std::deque<XMSG*> removed;
    {
        CAutoLock al(&m_lock);
        std::deque<XMSG*> kept;
        for (XMSG* m : m_msgQueue) {
            if (match(nSeq, m->seq) && match(nId, m->id) && match(nParam1, m->param1) &&
                match(nParam2, m->param2) && match(nParam3, m->param3))
                removed.push_back(m);
            else
                kept.push_back(m);
        }
        m_msgQueue.swap(kept);
    }
    for (XMSG* m : removed) {
        if (bAnswer) {
            m->param1 = EE_MSG_CANCELLED;
            PostMsgToWnd(m->target, m);
        }
        m->Release();
    }
}

int CMSGObject::FindChild(int nKey1, int nKey2) {
    CAutoLock al(&m_lock);
    for (const SChild& c : m_children)
        if (c.nKey1 == nKey1 && c.nKey2 == nKey2) return c.hChild;
    return 0;
}

int CMSGObject::GetIntAttr(int nKey) {
    CAutoLock al(&m_lock);
    auto it = m_intAttrs.find(nKey);
    return it == m_intAttrs.end() ? 0 : it->second;
}

// The text belongs to the map and is freed when the attribute is next set or cleared, so the
// pointer must not be kept beyond that.
const char* CMSGObject::GetStrAttr(int nKey) {
    CAutoLock al(&m_lock);
    auto it = m_strAttrs.find(nKey);
    return it == m_strAttrs.end() ? "" : it->second;
}

SZString CMSGObject::CopyStrAttr(int nKey) {
    // GetStrAttr locks again, so m_lock has to be re-entrant; this outer lock keeps the text alive
    // until it is copied.
    CAutoLock al(&m_lock);
    return SZString(GetStrAttr(nKey));
}

int CMSGObject::GetAttr(int, void*) {
    return 0;
}

int CMSGObject::PushNew(XMSG* pMsg) {
    // Taken before the push, because a worker may handle and release the message before PushMsg
    // returns.
    pMsg->AddRef();
    int ret = PushMsg(pMsg);
    if (ret != 0) pMsg->Release();
    return ret;
}

int CMSGObject::SetIntAttr(int nKey, int nValue) {
    return PushNew(new XMSG(-1, EMSG_SYS_SET_INT_ATTR, nKey, 0, nValue));
}

int CMSGObject::SetStrAttr(int nKey, const char* szValue) {
    return PushNew(new XMSG(-1, EMSG_SYS_SET_STR_ATTR, nKey, 0, 0, nullptr, szValue));
}

int CMSGObject::OnSetIntAttr(int nKey, int nValue) {
    CAutoLock al(&m_lock);
    m_intAttrs[nKey] = nValue;
    return 0;
}

void CMSGObject::OnSetStrAttr(int nKey, const char* szValue) {
    CAutoLock al(&m_lock);
    auto it = m_strAttrs.find(nKey);
    if (it != m_strAttrs.end()) {
        // The old text goes before the new one is copied, so szValue must not point into the
        // stored text of this key.
        delete[] it->second;
        m_strAttrs.erase(it);
    }
    if (szValue) m_strAttrs[nKey] = DupText(szValue);
}

int CMSGObject::SetAttr(int, void*) {
    return 0;
}

int CMSGObject::SetUser(int hUser) {
    m_hUser = hUser;
    PostMsg(hUser, new XMSG(m_hObject, EMSG_SYS_ATTACH_CHILD, m_nChildKey1, m_nChildKey2));
    return 0;
}

void CMSGObject::ClearAttrs() {
    CAutoLock al(&m_lock);
    m_intAttrs.clear();
    for (auto& kv : m_strAttrs) delete[] kv.second;
    m_strAttrs.clear();
}

int CMSGObject::SendToUser(int nId, int nParam1, int nSeq) {
    return PostMsg(m_hUser, new XMSG(m_hObject, nId, nParam1, 0, 0, nullptr, nullptr, nullptr, nSeq));
}

int CMSGObject::DestroySelf() {
    // Left to the manager because destruction waits for the running step, which a handler cannot
    // do for its own.
    return PostMsg(GetManagerHandle(), new XMSG(m_hObject, EMSG_SYS_DESTROY_SELF));
}

void CMSGObject::AttachChild(int hChild, int /*nId*/, int nKey1) {
    XMSG m(hChild, EMSG_SYS_ATTACH_CHILD, nKey1, 0);
    OnAttachChild(&m);
}

void CMSGObject::OnAttachChild(XMSG* pMsg) {
    CAutoLock al(&m_lock);
    // The first record of a child stands. After AttachChild with key 5 recorded (5, 0), a later
    // message from that child with keys (5, 2) changes nothing, and FindChild(5, 2) still gives 0.
    for (const SChild& c : m_children)
        if (c.hChild == pMsg->sender) return;
    m_children.push_back(SChild{pMsg->sender, pMsg->param1, pMsg->param2});
}

void CMSGObject::OnChildGone(int hChild) {
    CAutoLock al(&m_lock);
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->hChild == hChild) {
            m_children.erase(it);
            return;
        }
    }
}

void CMSGObject::SetDebugValue(const char* szName, const char* szValue) {
    CAutoLock al(&m_lock);
    const char* name = szName ? szName : "";
    for (SDebugValue& v : m_debugValues) {
        if (strcmp(v.name.c_str(), name) == 0) {
            v.value = szValue ? szValue : "";
            return;
        }
    }
    m_debugValues.push_back(SDebugValue{SZString(name), SZString(szValue)});
}

void CMSGObject::AddDebugNote(const char* szText, const char* szSource, int nCode) {
    CAutoLock al(&m_lock);
    m_debugNotes.push_back(SDebugNote{XClock::WallMs(), SZString(szText), SZString(szSource), nCode});
    while (m_debugNotes.size() > kMaxDebugNotes) m_debugNotes.pop_front();
}

int CMSGObject::DumpDebugInfo(char* pBuf, int nSize) {
    int produced = 0;
    char line[256];
    auto put = [&](int n) {
        // n: the full length of the line just formatted into |line|.
        if (n < 0) return;
        // snprintf returns the untruncated length: a 300-character entry counts as the 255 that
        // line really holds.
        if (n > static_cast<int>(sizeof line) - 1) n = static_cast<int>(sizeof line) - 1;
        if (pBuf && produced < nSize) StrCopyN(pBuf + produced, line, nSize - produced);
        produced += n;
    };

    std::vector<int> children;
    {
        CAutoLock al(&m_lock);
        for (const SDebugValue& v : m_debugValues)
            put(snprintf(line, sizeof line, "%s=%s\r\n", v.name.c_str(), v.value.c_str()));
        for (const SDebugNote& n : m_debugNotes) {
            char when[32];
            GetTimeString(when, n.nTime);
            put(snprintf(line, sizeof line, "--Time:%s--\r\n%s:%d(%s)\r\n", when, n.source.c_str(), n.nCode,
                         n.text.c_str()));
        }
        for (const SChild& c : m_children) children.push_back(c.hChild);
    }
    // Children are looked up under the table lock, never under this object's lock.
    for (int h : children) {
        int room = nSize - produced;
        // Once the buffer is full, children are still asked, without a buffer, so that the total
        // stays complete.
        if (pBuf && room > 0)
            produced += DumpHandleDebugInfo(h, pBuf + produced, room);
        else
            produced += DumpHandleDebugInfo(h, nullptr, 0);
    }
    return produced;
}

void CMSGObject::GetDebugInfo(SZString& str) {
    char buf[1024] = {};
    DumpDebugInfo(buf, static_cast<int>(sizeof buf));
    str = buf;
}
