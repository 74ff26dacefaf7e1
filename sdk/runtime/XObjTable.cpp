#include "sdk/runtime/XObjTable.h"

#include <atomic>
#include <mutex>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/CXManager.h"
#include "sdk/runtime/CXTimer.h"

namespace {

// A registered object's entry: the slot holds one reference; every
// handle-addressed call takes one under the table lock and calls the object
// after letting go of that lock, so the object may take its own locks (and
// post, and log) without ordering them against the table lock. Destruction
// clears the slot and waits for those calls before the object goes.
class CObjPin final : public IReferable {
public:
    explicit CObjPin(CMSGObject* pObj) : m_pObj(pObj) {}
    ~CObjPin() override {
        if (m_pUnpinned) m_pUnpinned->Post();
    }

    CMSGObject* const m_pObj;
    // Set by the one who cleared the slot, before it drops the slot's reference.
    XSemaphore* m_pUnpinned = nullptr;
};

using CPinRef = CAutoRelease<CObjPin>;

struct SSlot {
    uint32_t nGen;  // 16 bits used
    CObjPin* pPin;  // the slot's reference; null when free
};

struct STable {
    // Never held while object code runs.
    std::mutex lock;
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

// The pin of a valid handle; call under the table lock.
CObjPin* Lookup(STable* t, int hObj) {
    uint32_t u = static_cast<uint32_t>(hObj);
    uint32_t slot = u & 0xFFFF;
    if (slot >= XOBJ_TABLE_SIZE) return nullptr;
    const SSlot& s = t->slots[slot];
    if (!s.pPin || s.nGen != (u >> 16)) return nullptr;
    return s.pPin;
}

// A reference on the pin of |hObj| (empty for a bad handle), taken under the
// table lock and held after it.
CPinRef Pin(int hObj) {
    STable* t = Table();
    if (!t) return CPinRef();
    std::lock_guard<std::mutex> g(t->lock);
    return CPinRef(Lookup(t, hObj));
}

// Frees the slot of a valid handle and gives the slot's reference on its
// pin to the caller; call under the table lock.
CObjPin* ClearSlot(STable* t, int hObj) {
    SSlot& s = t->slots[static_cast<uint32_t>(hObj) & 0xFFFF];
    CObjPin* pin = s.pPin;
    s.pPin = nullptr;
    s.nGen = (s.nGen + 1) & 0xFFFF;
    return pin;
}

// Drops the reference that ClearSlot gave and waits until every call that
// pinned the object before the slot was cleared has ended. Not under the
// table lock, and never from such a call on the same object.
void WaitUnpinned(CObjPin* pin) {
    XSemaphore unpinned;
    pin->m_pUnpinned = &unpinned;
    pin->Release();
    unpinned.Pend();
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
    CPinRef pin(new CObjPin(pObj));
    std::lock_guard<std::mutex> g(t->lock);
    int i = t->nNextSearch;
    for (int n = 0; n < XOBJ_TABLE_SIZE; ++n, i = (i + 1) % XOBJ_TABLE_SIZE) {
        SSlot& s = t->slots[i];
        if (s.pPin) continue;
        s.nGen = (s.nGen + 1) & 0xFFFF;
        if (s.nGen == 0) s.nGen = 1;
        s.pPin = pin.Detach();
        t->nNextSearch = (i + 1) % XOBJ_TABLE_SIZE;
        return static_cast<int>((s.nGen << 16) | static_cast<uint32_t>(i));
    }
    t->nNextSearch = (t->nNextSearch + 1) % XOBJ_TABLE_SIZE;
    return -1;
}

// Frees the slot of |hObj| and waits for the calls that still use its
// object, which it returns; null when the handle named no object.
static CMSGObject* Unregister(STable* t, int hObj) {
    CObjPin* pin;
    {
        std::lock_guard<std::mutex> g(t->lock);
        if (!Lookup(t, hObj)) return nullptr;
        pin = ClearSlot(t, hObj);
    }
    CMSGObject* obj = pin->m_pObj;
    WaitUnpinned(pin);
    return obj;
}

void UnRegisterObj(int hObj) {
    if (STable* t = Table()) Unregister(t, hObj);
}

int IsObjValid(int hObj) {
    STable* t = Table();
    if (!t) return 0;
    std::lock_guard<std::mutex> g(t->lock);
    return Lookup(t, hObj) ? 1 : 0;
}

static int PostMsgImpl(int hObj, XMSG* pMsg, bool bFront) {
    if (!pMsg) return -1;
    pMsg->AddRef();
    if (Table()) {
        CRunDriver::BeginDeferWake();
        int ret = -1;
        if (CPinRef pin = Pin(hObj))
            ret = bFront ? pin->m_pObj->PushMsgFront(pMsg) : pin->m_pObj->PushMsg(pMsg);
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
    if (!Table() || !g_bStarted.load()) return -1;
    if (CPinRef pin = Pin(hObj)) pin->m_pObj->ClearMsgs();
    return PostToManager(new XMSG(hObj, EMSG_SYS_DESTROY_OBJ));
}

int DestroyObj(int hObj, int64_t nParam) {
    STable* t = Table();
    if (!t) return 0;
    CMSGObject* obj = Unregister(t, hObj);
    if (!obj) return 0;
    obj->ClearMsgs();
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

// Runs |fn| on the object of |hObj| (pinned, the table lock released), or
// gives |bad|.
template <class R, class F>
static R WithObj(int hObj, R bad, F fn) {
    CPinRef pin = Pin(hObj);
    if (!pin) return bad;
    return fn(pin->m_pObj);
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
