#include "sdk/runtime/XObjTable.h"

#include <atomic>
#include <mutex>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/CXManager.h"
#include "sdk/runtime/CXTimer.h"

namespace {

struct SSlot {
    uint32_t nGen;  // 16 bits used
    CMSGObject* pObj;
};

struct STable {
    // Re-enters: the attribute calls and debug dumps run object code under
    // it, which posts (a log line does) and dumps children through the table.
    CRecursiveLock lock;
    SSlot slots[XOBJ_TABLE_SIZE] = {};
    int nNextSearch = 0;
    CRunDriver* pDriver = nullptr;
};

std::atomic<STable*> g_pTable{nullptr};
std::atomic<int> g_hManager{-1};
std::atomic<int64_t> g_nDelayId{1};
std::atomic<bool> g_bStarted{false};

std::mutex& InitLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

struct SHook {
    std::mutex lock;
    std::function<int()> fn;
};

SHook& Hook() {
    static SHook* h = new SHook;
    return *h;
}

STable* Table() {
    return g_pTable.load(std::memory_order_acquire);
}

// The object of a valid handle; call under the table lock.
CMSGObject* Lookup(STable* t, int hObj) {
    uint32_t u = static_cast<uint32_t>(hObj);
    uint32_t slot = u & 0xFFFF;
    if (slot >= XOBJ_TABLE_SIZE) return nullptr;
    const SSlot& s = t->slots[slot];
    if (!s.pObj || s.nGen != (u >> 16)) return nullptr;
    return s.pObj;
}

// Frees the slot of a valid handle; call under the table lock.
void ClearSlot(STable* t, int hObj) {
    SSlot& s = t->slots[static_cast<uint32_t>(hObj) & 0xFFFF];
    s.pObj = nullptr;
    s.nGen = (s.nGen + 1) & 0xFFFF;
}

int PostToManager(XMSG* pMsg) {
    return PostMsg(g_hManager.load(), pMsg);
}

}  // namespace

int InitXBase(int nThreads) {
    std::lock_guard<std::mutex> g(InitLock());
    if (g_bStarted.load()) return 0;
    CXTimer::Init();
    InitObjTable(nThreads);
    SKT_Init();
    g_bStarted.store(true);
    return 0;
}

int InitObjTable(int nThreads) {
    if (Table()) return 0;
    STable* t = new STable;
    t->pDriver = new CRunDriver(nThreads);
    g_pTable.store(t, std::memory_order_release);
    CXManager* mgr = new CXManager(t->pDriver);
    g_hManager.store(mgr->GetHandle());
    return 0;
}

void SetSKTInitHook(std::function<int()> fn) {
    {
        std::lock_guard<std::mutex> g(Hook().lock);
        Hook().fn = std::move(fn);
    }
    std::lock_guard<std::mutex> g(InitLock());
    if (g_bStarted.load()) SKT_Init();
}

int SKT_Init() {
    std::function<int()> fn;
    {
        std::lock_guard<std::mutex> g(Hook().lock);
        fn = Hook().fn;
    }
    return fn ? fn() : 0;
}

CRunDriver* GetSDKDriver() {
    STable* t = Table();
    return t ? t->pDriver : nullptr;
}

int GetManagerHandle() {
    return g_hManager.load();
}

int RegisterObj(CMSGObject* pObj) {
    STable* t = Table();
    if (!t || !pObj) return -1;
    CAutoLock al(&t->lock);
    int i = t->nNextSearch;
    for (int n = 0; n < XOBJ_TABLE_SIZE; ++n, i = (i + 1) % XOBJ_TABLE_SIZE) {
        SSlot& s = t->slots[i];
        if (s.pObj) continue;
        s.nGen = (s.nGen + 1) & 0xFFFF;
        if (s.nGen == 0) s.nGen = 1;
        s.pObj = pObj;
        t->nNextSearch = (i + 1) % XOBJ_TABLE_SIZE;
        return static_cast<int>((s.nGen << 16) | static_cast<uint32_t>(i));
    }
    t->nNextSearch = (t->nNextSearch + 1) % XOBJ_TABLE_SIZE;
    return -1;
}

void UnRegisterObj(int hObj) {
    STable* t = Table();
    if (!t) return;
    CAutoLock al(&t->lock);
    if (Lookup(t, hObj)) ClearSlot(t, hObj);
}

int IsObjValid(int hObj) {
    STable* t = Table();
    if (!t) return 0;
    CAutoLock al(&t->lock);
    return Lookup(t, hObj) ? 1 : 0;
}

static int PostMsgImpl(int hObj, XMSG* pMsg, bool bFront) {
    if (!pMsg) return -1;
    pMsg->AddRef();
    STable* t = Table();
    if (t) {
        CRunDriver::BeginDeferWake();
        t->lock.Lock();
        CMSGObject* obj = Lookup(t, hObj);
        int ret = obj ? (bFront ? obj->PushMsgFront(pMsg) : obj->PushMsg(pMsg)) : -1;
        t->lock.Unlock();
        CRunDriver::EndDeferWake();
        if (ret == 0) return 0;
    }
    pMsg->Release();
    return -1;
}

int PostMsg(int hObj, XMSG* pMsg) {
    return PostMsgImpl(hObj, pMsg, false);
}

int PostMsgFront(int hObj, XMSG* pMsg) {
    return PostMsgImpl(hObj, pMsg, true);
}

int PostDelayMsg(int hTarget, XMSG* pMsg, int nDelayMs) {
    int id = static_cast<int>(g_nDelayId.fetch_add(1) + 1);
    PostToManager(new XMSG(hTarget, EMSG_SYS_DELAY_MSG, id, nDelayMs, 0, nullptr, nullptr, pMsg));
    return id;
}

int CancelDelayMsg(int nId) {
    return PostToManager(new XMSG(-1, EMSG_SYS_CANCEL_DELAY, nId));
}

int PostDestroyObj(int hObj) {
    STable* t = Table();
    if (!t || !g_bStarted.load()) return -1;
    {
        CAutoLock al(&t->lock);
        if (CMSGObject* obj = Lookup(t, hObj)) obj->ClearMsgs();
    }
    return PostToManager(new XMSG(hObj, EMSG_SYS_DESTROY_OBJ));
}

int AttachToManager(int hObj) {
    return PostToManager(new XMSG(hObj, EMSG_SYS_ATTACH_CHILD));
}

int DestroyObj(int hObj, int64_t nParam) {
    STable* t = Table();
    if (!t) return 0;
    CMSGObject* obj;
    {
        CAutoLock al(&t->lock);
        obj = Lookup(t, hObj);
        if (!obj) return 0;
        ClearSlot(t, hObj);
        obj->ClearMsgs();
    }
    obj->Stop();
    obj->OnDestory(nParam);
    delete obj;
    return 0;
}

int ReleaseObjHandle(int* phObj, int bDeferred) {
    if (!phObj) return 0;
    if (bDeferred)
        PostDestroyObj(*phObj);
    else
        DestroyObj(*phObj, 0);
    *phObj = 0;
    return 0;
}

// Runs |fn| on the object of |hObj| under the table lock, or gives |bad|.
template <class R, class F>
static R WithObj(int hObj, R bad, F fn) {
    STable* t = Table();
    if (!t) return bad;
    CAutoLock al(&t->lock);
    CMSGObject* obj = Lookup(t, hObj);
    if (!obj) return bad;
    return fn(obj);
}

int GetObjIntAttr(int hObj, int nKey) {
    return WithObj(hObj, EE_OBJ_NOT_EXIST, [&](CMSGObject* o) { return o->GetIntAttr(nKey); });
}

SZString GetObjStrAttr(int hObj, int nKey) {
    return WithObj(hObj, SZString(), [&](CMSGObject* o) { return o->CopyStrAttr(nKey); });
}

int SetObjIntAttr(int hObj, int nKey, int nValue) {
    return WithObj(hObj, EE_OBJ_NOT_EXIST, [&](CMSGObject* o) { return o->SetIntAttr(nKey, nValue); });
}

int SetObjStrAttr(int hObj, int nKey, const char* szValue) {
    return WithObj(hObj, EE_OBJ_NOT_EXIST, [&](CMSGObject* o) { return o->SetStrAttr(nKey, szValue); });
}

int SetObjUser(int hObj, int hUser) {
    return WithObj(hObj, EE_OBJ_NOT_EXIST, [&](CMSGObject* o) { return o->SetUser(hUser); });
}

int GetObjAttr(int hObj, int nKey, void* pBuf) {
    return WithObj(hObj, EE_OBJ_NOT_EXIST, [&](CMSGObject* o) { return o->GetAttr(nKey, pBuf); });
}

int SetObjAttr(int hObj, int nKey, void* pData) {
    return WithObj(hObj, EE_OBJ_NOT_EXIST, [&](CMSGObject* o) { return o->SetAttr(nKey, pData); });
}

int DumpHandleDebugInfo(int hObj, char* pBuf, int nSize) {
    return WithObj(hObj, 0, [&](CMSGObject* o) { return o->DumpDebugInfo(pBuf, nSize); });
}

int DumpObjDebugInfo(int hObj, SZString* pStr) {
    return WithObj(hObj, 0, [&](CMSGObject* o) {
        if (pStr) o->GetDebugInfo(*pStr);
        return 0;
    });
}
