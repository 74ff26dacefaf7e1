#include "sdk/runtime/XObjTable.h"

#include <atomic>
#include <mutex>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/CXManager.h"
#include "sdk/runtime/CXTimer.h"

namespace {

// A registered object's slot. Its word holds the generation (the upper 16
// bits of the handle) in bits 48..63, kLive while the object is registered,
// and in the low 32 bits the count of handle-addressed calls that use the
// object right now (pins). A call pins the slot in one atomic step, without
// any lock, while kLive stands and the generation matches, calls the object
// and unpins. Destruction clears kLive (no new pin then) and waits until the
// pins taken before have ended; the last of them wakes it. So the object may
// take its own locks (and post, and log) in those calls, and posting threads
// that reach different objects share no lock, nor does a post write any
// line but the slot's.
constexpr uint64_t kLive = uint64_t{1} << 47;
constexpr uint64_t kPinMask = 0xFFFFFFFFu;
constexpr int kGenShift = 48;

struct alignas(64) SSlot {
    std::atomic<uint64_t> word{0};
    // The object; null when the slot is free (changed under the table lock).
    std::atomic<CMSGObject*> pObj{nullptr};
    // The destroyer's wake-up, set before kLive falls.
    XSemaphore* pUnpinned = nullptr;
};

struct STable {
    std::mutex lock;  // changes of slots, nNextSearch; never held while object code runs
    SSlot slots[XOBJ_TABLE_SIZE];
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

// The slot a handle names, or null for a handle outside the table.
SSlot* SlotOf(STable* t, int hObj) {
    const uint32_t slot = static_cast<uint32_t>(hObj) & 0xFFFF;
    return slot < XOBJ_TABLE_SIZE ? &t->slots[slot] : nullptr;
}

// Whether |w| is the word of a registered object named by |hObj|.
bool Names(uint64_t w, int hObj) {
    return (w & kLive) && (w >> kGenShift) == (static_cast<uint32_t>(hObj) >> 16);
}

void Unpin(SSlot* s) {
    const uint64_t old = s->word.fetch_sub(1, std::memory_order_acq_rel);
    // The last call of an object that is being destroyed wakes the destroyer
    // (kLive fell with a release that this step acquires: pUnpinned is set).
    if (!(old & kLive) && (old & kPinMask) == 1) s->pUnpinned->Post();
}

// A pinned object: usable until this goes.
class CPinned {
public:
    CPinned() = default;
    CPinned(SSlot* pSlot, CMSGObject* pObj) : m_pSlot(pSlot), m_pObj(pObj) {}
    CPinned(CPinned&& o) noexcept : m_pSlot(o.m_pSlot), m_pObj(o.m_pObj) {
        o.m_pSlot = nullptr;
        o.m_pObj = nullptr;
    }
    CPinned(const CPinned&) = delete;
    CPinned& operator=(const CPinned&) = delete;
    CPinned& operator=(CPinned&&) = delete;
    ~CPinned() {
        if (m_pSlot) Unpin(m_pSlot);
    }
    explicit operator bool() const { return m_pObj != nullptr; }
    CMSGObject* get() const { return m_pObj; }
    CMSGObject* operator->() const { return m_pObj; }

private:
    SSlot* m_pSlot = nullptr;
    CMSGObject* m_pObj = nullptr;
};

// Pins the object of |hObj| (empty for a bad handle).
CPinned Pin(int hObj) {
    STable* t = Table();
    if (!t) return CPinned();
    SSlot* s = SlotOf(t, hObj);
    if (!s) return CPinned();
    uint64_t w = s->word.load(std::memory_order_acquire);
    do {
        if (!Names(w, hObj)) return CPinned();
    } while (!s->word.compare_exchange_weak(w, w + 1, std::memory_order_acquire, std::memory_order_acquire));
    return CPinned(s, s->pObj.load(std::memory_order_acquire));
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
    std::lock_guard<std::mutex> g(t->lock);
    int i = t->nNextSearch;
    for (int n = 0; n < XOBJ_TABLE_SIZE; ++n, i = (i + 1) % XOBJ_TABLE_SIZE) {
        SSlot& s = t->slots[i];
        // Free once its last object has gone (its calls all ended).
        if (s.pObj.load(std::memory_order_relaxed)) continue;
        uint64_t gen = ((s.word.load(std::memory_order_relaxed) >> kGenShift) + 1) & 0xFFFF;
        if (gen == 0) gen = 1;
        s.pObj.store(pObj, std::memory_order_relaxed);
        // No pins: every call that pinned the slot's last object has ended.
        s.word.store((gen << kGenShift) | kLive, std::memory_order_release);
        t->nNextSearch = (i + 1) % XOBJ_TABLE_SIZE;
        return static_cast<int>((gen << 16) | static_cast<uint32_t>(i));
    }
    t->nNextSearch = (t->nNextSearch + 1) % XOBJ_TABLE_SIZE;
    return -1;
}

// Closes the slot of |hObj| and waits for the calls that still use its
// object, which it returns; null when the handle named no object.
static CMSGObject* Unregister(STable* t, int hObj) {
    SSlot* s = SlotOf(t, hObj);
    if (!s) return nullptr;
    XSemaphore unpinned;
    CMSGObject* obj;
    bool wait;
    {
        std::lock_guard<std::mutex> g(t->lock);
        uint64_t w = s->word.load(std::memory_order_relaxed);
        if (!Names(w, hObj)) return nullptr;
        obj = s->pObj.load(std::memory_order_relaxed);
        s->pUnpinned = &unpinned;
        while (!s->word.compare_exchange_weak(w, w & ~kLive, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
        }
        wait = (w & kPinMask) != 0;
    }
    if (wait) unpinned.Pend();
    std::lock_guard<std::mutex> g(t->lock);
    s->pUnpinned = nullptr;
    s->pObj.store(nullptr, std::memory_order_relaxed);  // free for the next object
    return obj;
}

void UnRegisterObj(int hObj) {
    if (STable* t = Table()) Unregister(t, hObj);
}

int IsObjValid(int hObj) {
    STable* t = Table();
    if (!t) return 0;
    SSlot* s = SlotOf(t, hObj);
    return s && Names(s->word.load(std::memory_order_acquire), hObj) ? 1 : 0;
}

static int PostMsgImpl(int hObj, XMSG* pMsg, bool bFront) {
    if (!pMsg) return -1;
    pMsg->AddRef();
    if (Table()) {
        CRunDriver::BeginDeferWake();
        int ret = -1;
        if (CPinned pin = Pin(hObj)) ret = bFront ? pin->PushMsgFront(pMsg) : pin->PushMsg(pMsg);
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
    if (CPinned pin = Pin(hObj)) pin->ClearMsgs();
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
    CPinned pin = Pin(hObj);
    if (!pin) return bad;
    return fn(pin.get());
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
